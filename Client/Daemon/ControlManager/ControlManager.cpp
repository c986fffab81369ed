/*
 * Records stop requests, moves commands from the IO manager's queue to the service loop, and runs
 * the sleeps in which the main thread waits. RecordStop merges a request into m_stop and signals
 * m_wakeDescriptor; CompleteDeferredStop later does the main thread's share. A command goes from
 * the queue into m_command and through HandleTakenCommand, which either finishes it or lets
 * NewMessageArrived raise m_haveCommand for GetPendingCommand. The sleeps look for work between
 * slices, so a command may wait up to one slice. InstallInPorts hands the instance to the agent's
 * other parts, and UninstallFromPorts withdraws it before destruction.
 */
#include "Client/Daemon/ControlManager/ControlManager.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/InspectorContexts/DirectoryCache/ClientActiveDirectoryInspectorContext.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Core/Threadable.h"
#include "Files/FileIO.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/Interfaces/NetworkInterfaces.h"

using MacintoshPlatform::OptionsManager;

// The numbers other parts of the agent pass without naming the reason.
static_assert(EvaluationControlPort::kStopExitRequested ==
              std::uint32_t(StopReason::ExitActionWhileEvaluating));
static_assert(EvaluationControlPort::kStopEvaluationFailed ==
              std::uint32_t(StopReason::UnexpectedErrorWhileEvaluating));
static_assert(kStopReasonFatalCommunicationError == std::uint32_t(StopReason::FatalCommunicationError));
static_assert(kRelaySelectReasonEpochChanged == std::uint32_t(RegisterOrRelaySelectReason::EpochChanged));
// The signal handler touches the stop word, which must not hide a lock.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
// The handler loads this pointer before it reaches the stop word. A hidden lock already held by
// the interrupted thread would deadlock it.
static_assert(std::atomic<ControlManager*>::is_always_lock_free);

namespace {

// The instance the signal handlers stop.
std::atomic<ControlManager*> g_signalTarget{nullptr};
// The instance installed in the ports that take a plain function, which other threads call.
std::atomic<ControlManager*> g_installed{nullptr};

// A plain function pointer cannot carry an instance, so the directory cache asks through
// g_installed; with nothing installed the answer is that no stop was requested.
bool InstalledStopRequest() {
  ControlManager const* const installed = g_installed.load();
  return installed != nullptr && installed->GetStopRequest();
}

void LogClient(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

// The site store's save of the site's rows, with its failures passed on.
void SaveSiteRows(Site& site, std::uint64_t computerId) {
  // A site without an entry in the map has no position to save under and is passed over without an
  // exception, so SaveChangedSites does not treat it as a failed save.
  SiteMap const* const entry = SiteMapHolder::SearchForSiteName(site.Name());
  if (entry != nullptr) site.Save(entry->position, computerId);
}

}  // namespace

ControlManager& ControlManager::The() {
  static ControlManager* const instance = new ControlManager();
  return *instance;
}

// The constructing thread becomes the one OnMainThread compares with. The descriptor is
// non-blocking so that the write in the signal handler cannot hang, and close-on-exec so that
// programs the agent starts do not inherit it.
ControlManager::ControlManager()
    : m_mainThread(::pthread_self()),
      m_wakeDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_currentIPAddressList(false, false, false, [this] {
        // Looks at m_services when the list asks, not when the instance is made, so interfaces
        // installed later by SetServices are used. m_services is declared before the list and thus
        // already exists.
        return m_services.interfaces ? m_services.interfaces() : std::make_unique<IFAddrList>();
      }) {}

ControlManager::~ControlManager() {
  UninstallFromPorts();
  ControlManager* self = this;
  // Clears the target only if it is still this instance, leaving a later one in place. This comes
  // before the close, since a signal afterwards would otherwise write to a closed descriptor
  // number, or to one reused for something else.
  g_signalTarget.compare_exchange_strong(self, nullptr);
  if (m_wakeDescriptor >= 0) ::close(m_wakeDescriptor);
}

void ControlManager::SetServices(ControlManagerServices const& services) { m_services = services; }

void ControlManager::InstallInPorts() {
  // Set before InstalledStopRequest is handed out below, so that the function finds the instance
  // from its first call.
  g_installed = this;
  m_installedInPorts = true;
  OptionsManager::SetControlManager(this);
  UIConnect::SetStopRequest(this);
  ClientActiveDirectoryInspectorContext::SetStopRequestSource(&InstalledStopRequest);
  EvaluationServices::SetControl(this);
  // Gathering and the gather manager keep the rest of their services as start-up set them.
  GatherServices gather = Gather::Services();
  gather.control = this;
  Gather::SetServices(gather);
  GatherManagerServices gatherManager = GatherManager::Services();
  gatherManager.control = this;
  GatherManager::SetServices(gatherManager);
}

void ControlManager::UninstallFromPorts() {
  // Makes a second call harmless, such as the destructor's after an explicit uninstall; an
  // instance that was never installed leaves the ports alone too.
  if (!m_installedInPorts) return;
  m_installedInPorts = false;
  ControlManager* self = this;
  g_installed.compare_exchange_strong(self, nullptr);
  OptionsManager::SetControlManager(nullptr);
  UIConnect::SetStopRequest(nullptr);
  ClientActiveDirectoryInspectorContext::SetStopRequestSource(nullptr);
  EvaluationServices::SetControl(nullptr);
  // Withdraws the control only where it is still this instance; the other gather services are
  // copied back unchanged.
  if (Gather::Services().control == this) {
    GatherServices gather = Gather::Services();
    gather.control = nullptr;
    Gather::SetServices(gather);
  }
  if (GatherManager::Services().control == this) {
    GatherManagerServices gatherManager = GatherManager::Services();
    gatherManager.control = nullptr;
    GatherManager::SetServices(gatherManager);
  }
}

// ---- Stop request ----------------------------------------------------------------------------

void ControlManager::InstallStopSignalHandlers(ControlManager& target) {
  // The target is stored before the handlers go in, so the very first signal already finds it.
  g_signalTarget.store(&target);
  struct sigaction action {};
  action.sa_handler = &ControlManager::OnStopSignal;
  ::sigemptyset(&action.sa_mask);
  // Lets restartable system calls resume after the signal instead of failing with EINTR in code
  // that does not expect it; the sleeps learn of the stop through the descriptor.
  action.sa_flags = SA_RESTART;
  if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
    throw StopSignalHandlerNotInstalled();
}

void ControlManager::OnStopSignal(int) {
  // The write in RecordStop may change errno, and the signal may have interrupted code between a
  // failed call and its look at errno.
  int const saved = errno;
  if (ControlManager* const target = g_signalTarget.load()) target->RecordStop(15);
  errno = saved;
}

// With nothing stored, reason 15 turns the word from 0 into 0x1'0000'000F; a later reason 16
// changes nothing, because the low half is taken. A request with reason 0 sets just the flag, so a
// later request can still supply the reason.
void ControlManager::RecordStop(std::uint32_t reason) noexcept {
  std::uint64_t seen = m_stop.load(std::memory_order_acquire);
  for (;;) {
    std::uint64_t wanted = seen | kStopRequested;
    // The first reason stays.
    if ((seen & kReasonMask) == 0) wanted |= reason;
    // A failed exchange reloads seen, so the next round merges with whatever another thread stored
    // meanwhile. Even a request that changes nothing goes on to signal the descriptor.
    if (wanted == seen || m_stop.compare_exchange_weak(seen, wanted, std::memory_order_acq_rel)) break;
  }
  // Only a counter at its maximum refuses, and then it is readable already; without a
  // descriptor (none could be made) the write fails and the sleeps wait out their slices.
  std::uint64_t const one = 1;
  [[maybe_unused]] ssize_t const written = ::write(m_wakeDescriptor, &one, sizeof one);
}

bool ControlManager::OnMainThread() const { return ::pthread_equal(::pthread_self(), m_mainThread) != 0; }

void ControlManager::SetStopRequest(std::uint32_t reason) {
  RecordStop(reason);
  // Off the main thread the request is only recorded, because saving evaluation states belongs to
  // the main thread.
  if (OnMainThread()) CompleteStop();
}

void ControlManager::CompleteStop() {
  // Set before the states are saved, so that a sleep or ThrowIfMessage reached from the saving
  // does not start the completion again.
  m_stopCompleted = true;
  if (m_services.evaluation != nullptr) m_services.evaluation->SaveEvaluationStates();
  SetEvent(ThreadKiller::m_Event);
  ThreadKiller::m_kill = true;
}

void ControlManager::CompleteDeferredStop() {
  if (!m_stopCompleted && GetStopRequest() && OnMainThread()) CompleteStop();
}

bool ControlManager::GetStopRequest() const {
  // Tests the flag and not the reason, so a stop requested with reason 0 counts as well.
  return (m_stop.load(std::memory_order_acquire) & kStopRequested) != 0;
}

bool ControlManager::ServiceMessageLoop() {
  CompleteDeferredStop();
  return !GetStopRequest();
}

std::uint32_t ControlManager::GetStoredStopReason() const {
  return static_cast<std::uint32_t>(m_stop.load(std::memory_order_acquire) & kReasonMask);
}

std::uint32_t ControlManager::GetStopReason() const {
  std::uint32_t const reason = GetStoredStopReason();
  // A stop by the system's service manager or by a signal is a normal end.
  if (reason == std::uint32_t(StopReason::ServiceStopRequest) ||
      reason == std::uint32_t(StopReason::ServiceShutdownRequest))
    return 0;
  return reason;
}

std::string_view ControlManager::GetStopReasonDescription() const {
  // Uses the stored reason, because GetStopReason turns reasons 15 and 16 into 0 and their own
  // texts would be lost.
  return StopReasonDescription(GetStoredStopReason());
}

// ---- Sites and gathering ----------------------------------------------------------------------

void ControlManager::ClearGatherPending() {
  m_gatherAllPending = false;
  m_gatherActionPending = false;
  m_gatherMailboxPending = false;
  m_gatherSelectedPending = false;
}

void ControlManager::SaveChangedSites() {
  std::uint64_t const computerId = OptionsManager::ComputerId();
  CpuBudget* const budget = m_services.budget;
  if (budget != nullptr) budget->Balance();
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    if (site->Changed()) {
      EMsg::DebugMessage("SaveChangedSites: saving site", site->Name());
      try {
        // An installed saveSite takes the place of the row save. For either one, an exception is
        // what counts as failure.
        if (m_services.saveSite)
          m_services.saveSite(*site, computerId);
        else
          SaveSiteRows(*site, computerId);
      } catch (...) {
        EMsg::DebugMessage("Failed saving site, setup for full report.");
        OptionsManager::SetFullReportNeeded(true);
      }
    }
    // Runs for unchanged sites as well, so a long list is balanced site by site and not just
    // around the saves.
    if (budget != nullptr) budget->Balance();
  }
}


// ---- Commands ---------------------------------------------------------------------------------

bool ControlManager::IsPendingCommand() {
  // There is one slot for a waiting command. While it is occupied the queue is not read, so
  // m_command is not overwritten and later commands keep their order in the queue.
  if (m_haveCommand.load(std::memory_order_acquire)) return true;
  IOManQueuePort* const queue = m_services.ioManager;
  if (queue == nullptr || !queue->PeekPendingCtrlCommand()) return false;
  ControlCommand taken;
  // Reads into a local, so that a read that yields nothing leaves m_command as it was.
  if (!queue->ReadCommand(taken)) return false;
  m_command = std::move(taken);
  if (m_services.evaluation != nullptr) m_services.evaluation->SetLastCommandTime();
  // A command finished in HandleTakenCommand leaves the flag down and the answer is false, even if
  // more are queued; one call takes at most one command.
  if (HandleTakenCommand()) NewMessageArrived();
  return m_haveCommand.load(std::memory_order_acquire);
}

bool ControlManager::HandleTakenCommand() {
  ControlActionManager* const actions = m_services.actions;
  switch (m_command.id) {
    case ClientCommandID::None:
      return false;
    case ClientCommandID::GatherAction:
    case ClientCommandID::GatherActionMV: {
      Site const* const actionSite = actions != nullptr ? actions->GetActionSite() : nullptr;
      // Without an action site there is no version to compare, and the command is dropped without
      // a log line.
      if (actionSite == nullptr) return false;
      bool const many = m_command.id == ClientCommandID::GatherActionMV;
      std::uint32_t const held =
          many ? CRC(WithoutTrailingZeroes(actionSite->GetManyVersion())) : actionSite->Version();
      // Any difference passes the command on, not just a newer version: with version 57 held,
      // arguments 58 and 56 both wait for the loop, while 57 is logged and dropped. The MV form
      // compares a CRC instead, since the argument has room for 32 bits only.
      if (held != m_command.argument) return true;
      // Two blanks after the first full stop, as the lines have always read.
      LogClient(many ? "GatherActionMV command received.  Version up to date, gathering skipped."
                     : "GatherAction command received.  Version up to date, gathering skipped.");
      return false;
    }
    case ClientCommandID::GatherHash:
    case ClientCommandID::GatherHashMV: {
      bool const many = m_command.id == ClientCommandID::GatherHashMV;
      bool upToDate = false;
      std::string siteName;
      std::string siteVersion;
      // True keeps the command for the service loop. On false, upToDate chooses between the two
      // log texts, and the name and version are used only when it is set.
      if (GatherManager::The().WouldGatherMatchingSites(upToDate, siteName, siteVersion, m_command.argument,
                                                        many, m_command.argument2))
        return true;
      std::string line = many ? "GatherHashMV" : "GatherHash";
      line += " command received. ";
      line += upToDate ? "Already have site '" + siteName + "' (version " + siteVersion + ")"
                       : "No matching site";
      LogClient(line);
      return false;
    }
    case ClientCommandID::DownloadAvailable: {
      // The id is split over both arguments: argument 5 with argument2 1 gives 4294967301.
      std::uint64_t const id = m_command.Argument64();
      LogClient("DownloadPing command received (ID=" + std::to_string(id) + ")");
      if (actions != nullptr) actions->ReceivedDownloadPing(id);
      return false;
    }
    case ClientCommandID::DownloadCRC:
      LogClient("DownloadCRCPing command received");
      if (actions != nullptr) actions->ReceivedDownloadCRCPing(m_command.argument);
      return false;
    case ClientCommandID::WakeFromDeepSleep:
      LogClient("WakeFromDeepSleep command received");
      // DeepSleep ends as soon as it sees this flag, so leaving it set would cut short the
      // following deep sleeps too. The pointer was checked in IsPendingCommand, which read the
      // command through it.
      m_services.ioManager->ClearWakeFromDeepSleepCommand();
      return false;
    case ClientCommandID::PeerDownload:
      if (m_services.peers != nullptr) m_services.peers->ReceivedKintraDownloadCommand(m_command.text);
      return false;
    case ClientCommandID::PeerSiteDownload:
      if (m_services.peers != nullptr) m_services.peers->ReceivedKintraSiteDownloadCommand(m_command.text);
      return false;
    default:
      // Ids without a case above wait for the service loop, unknown ones included.
      return true;
  }
}

void ControlManager::NewMessageArrived() {
  // An evaluation running on this thread yields at its next check.
  if (auto const* port = dynamic_cast<TimingInspectorInterrupterPort const*>(Get_Generic_Inspector_Context()))
    const_cast<TimingInspectorInterrupterPort*>(port)->ResetTooSoonTimer();
  if (m_services.polling != nullptr)
    m_services.polling->NewMessageArrived(static_cast<std::uint32_t>(m_command.id), m_command.sequence,
                                          m_command.argument, m_command.argument2);
  // Raised last, with release order: whoever sees the flag through the acquiring load also sees
  // the complete m_command.
  m_haveCommand.store(true, std::memory_order_release);
}

ControlCommand ControlManager::GetPendingCommand() {
  // The empty command has the id None, which is how the caller recognizes that nothing waited.
  if (!IsPendingCommand()) return ControlCommand();
  m_haveCommand.store(false, std::memory_order_release);
  EMsg::NewCommandUsed(static_cast<std::uint32_t>(m_command.id), m_command.argument, m_command.argument2);
  // Any command proves that the relay answers again.
  if (m_unregistered && !m_forceRegister) ForceRegister(RegisterOrRelaySelectReason::ServerIsNowUp);
  // m_command keeps its contents after this; m_haveCommand alone tells whether they still wait.
  return m_command;
}

// ---- Giving way -------------------------------------------------------------------------------

void ControlManager::ThrowIfMessage() {
  CompleteDeferredStop();
  // The stop is tested first, so no command is taken from the queue once the agent is stopping. A
  // command found here stays in m_command and survives the exception. The three causes throw the
  // same kMessageWaiting, so the catcher has to ask which one applies.
  if (GetStopRequest() || IsPendingCommand() || m_accelerateForUI)
    throw ControlAction(ControlAction::kMessageWaiting);
}

void ControlManager::ThrowControlAction() { throw ControlAction(ControlAction::kMessageWaiting); }

// ---- Sleeps -----------------------------------------------------------------------------------

bool ControlManager::WaitingWork() {
  IOManQueuePort* const queue = m_services.ioManager;
  // This may take and finish a command in the middle of a sleep. A download ping, for example, is
  // handled here and by itself does not end the sleep.
  if (IsPendingCommand()) return true;
  if (queue != nullptr && (queue->PeekPendingUIMainCommand() || queue->PeekPendingFastQMessage()))
    return true;
  return m_services.fastQueries != nullptr && m_services.fastQueries->HasOutstandingQueries();
}

std::uint32_t ControlManager::Sleep(std::uint32_t total, std::uint32_t slice, bool interruptible) {
  return SleepInSlices(total, slice, interruptible && m_accelerateForPendingMessage);
}

std::uint32_t ControlManager::SleepInSlices(std::uint32_t total, std::uint32_t slice, bool endOnWork) {
  // Bypassed sleeps report the whole time as not slept.
  if (m_bypassSleep) return total;
  SetAccelerateForUI(m_services.ioManager != nullptr && m_services.ioManager->HasChildUIActive());
  ControlEvaluation* const evaluation = m_services.evaluation;
  std::uint32_t const previous =
      evaluation != nullptr ? evaluation->StartEvaluationTimeInterval(kSleepCategory) : 0;
  ControlSleeper& sleeper = m_services.sleeper != nullptr ? *m_services.sleeper : m_descriptorSleeper;
  // A slice of 0 would never use the time up.
  if (slice == 0) slice = total;
  // A total of 600 with slice 250 sleeps 250, 250 and 100 and returns 0; work found after the
  // second slice ends it with 100 returned. A slice cut short by the descriptor is still
  // subtracted in full.
  while (total != 0 && !GetStopRequest()) {
    if (endOnWork && WaitingWork()) break;
    sleeper.Sleep(std::min(total, slice), m_wakeDescriptor);
    total -= std::min(total, slice);
  }
  if (evaluation != nullptr) evaluation->StartEvaluationTimeInterval(previous);
  CompleteDeferredStop();
  return total;
}

void ControlManager::Sleep(std::uint32_t milliseconds) { SleepInSlices(milliseconds, kDefaultSlice, true); }

// Goes through the three-argument Sleep, so waiting work ends it only while
// m_accelerateForPendingMessage is set, unlike the overload above.
void ControlManager::DoSleep(unsigned milliseconds) { Sleep(milliseconds, kDefaultSlice, true); }

std::uint32_t ControlManager::DeepSleep(std::uint32_t total, std::uint32_t slice) {
  ControlSleeper& sleeper = m_services.sleeper != nullptr ? *m_services.sleeper : m_descriptorSleeper;
  IOManQueuePort* const queue = m_services.ioManager;
  if (slice == 0) slice = total;
  while (total != 0) {
    // Looks at the wake flag and not at the command queue, so ordinary commands stay queued until
    // the deep sleep is over. The flag is left set here; HandleTakenCommand clears it.
    if (GetStopRequest() || (queue != nullptr && queue->HasWakeFromDeepSleepCommand())) break;
    sleeper.Sleep(std::min(total, slice), m_wakeDescriptor);
    total -= std::min(total, slice);
  }
  CompleteDeferredStop();
  return total;
}

bool ControlManager::UpdateAccelerateForPendingMessage() {
  bool accelerate = false;
  MacintoshPlatform::GetSettingValueBoolean("_ZLNClient_Resource_AccelerateForPendingMessage", accelerate,
                                            false);
  bool const changed = accelerate != m_accelerateForPendingMessage;
  m_accelerateForPendingMessage = accelerate;
  return changed;
}

void ControlManager::SetAccelerateForUI(bool accelerate) {
  // Only a change acts, so the calls at the start of successive sleeps do not repeat the child UI
  // check or the reset.
  if (accelerate == m_accelerateForUI) return;
  if (accelerate) {
    m_accelerateForUI = true;
    if (m_services.childUI != nullptr) m_services.childUI->ClientUICheck();
    EMsg::DebugMessage("Starting childUI acceleration.");
  } else {
    EMsg::DebugMessage("Ending childUI acceleration.");
    // The reset runs before the flag drops, just as ClientUICheck runs after it is raised, so both
    // calls see acceleration switched on.
    if (m_services.childUI != nullptr) m_services.childUI->ResetAllSkipForChildUI();
    m_accelerateForUI = false;
  }
}
