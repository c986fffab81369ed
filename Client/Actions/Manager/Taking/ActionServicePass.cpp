// The action manager's step of the service loop. One call per pass on the main thread: while
// the agent waits for a computer restart an action asked for, only that wait is served; while an
// action runs, it is advanced and, once its script has ended, completed; otherwise the user
// interface's answers are handled and the relevant-action list is walked from where the last
// pass stopped, within the pass's budget, and the first action that may run now is taken.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/ActionReadiness.h"
#include "Client/Actions/Manager/Taking/TakingSupport.h"
#include "Client/Actions/Records/ActionHistoryDetails.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/BootMark.h"
#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Daemon/ControlManager/Commands/UIData.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Reports/SkipForChildUI.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/UIChannel/Offers/Port/ActionOffersPort.h"
#include "Client/UIChannel/UIActionItems.h"
#include "Client/UIChannel/UIAnswerItems.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Files/SystemRoot.h"

namespace {

using Options = MacintoshPlatform::OptionsManager;
using MacintoshPlatform::GetOptionValueBoolean;
using MacintoshPlatform::IsAnyRestartPending;
using MacintoshPlatform::SetGlobalRestartPending;

// Bits of the action state's flags word the pass reads.
constexpr std::uint16_t kFailedForGood = ActionState::kRetriesExhausted;
constexpr std::uint16_t kAcceptedByUser = 0x200;
constexpr std::uint16_t kActedOn = 0x400;
constexpr std::uint16_t kWaitingForComputer = taking_codes::kRestartPending;
constexpr std::uint16_t kAwaitedIsRestart = taking_codes::kRestartIsRestart;
constexpr std::uint16_t kRetryRequested = 0x8000;
constexpr std::uint16_t kActionKind = 0x10;

constexpr std::uint32_t kRestart = 28;
constexpr std::uint32_t kShutdown = 29;
constexpr std::uint8_t kCancelledByUser = 219;
constexpr std::uint8_t kRestartCancelled = 221;
constexpr std::uint8_t kUIError = 225;
constexpr std::int64_t kRestartRetrySeconds = 90;
// While a child UI asks for acceleration, ordinary actions are passed over until this many were
// and this many minutes went by since the first.
constexpr std::uint32_t kChildUISkipCount = 100;
constexpr std::uint32_t kChildUISkipMinutes = 5;
constexpr std::uint32_t kSkipMessageDetail = 10'000;
constexpr std::uint32_t kTimeTestsPerReading = 8;
// Activity events of a session.
constexpr std::uint32_t kBecameActive = 101;
constexpr std::uint32_t kBecameIdle = 102;

// User-interface answer types.
constexpr std::uint32_t kOfferAnswer = 0;
constexpr std::uint32_t kActionAnswer = 1;
constexpr std::uint32_t kRemindTime = 8;
constexpr std::uint32_t kRemindInterval = 9;
constexpr std::uint32_t kRunAtTime = 10;
constexpr std::uint32_t kLoadRequest = 13;
constexpr std::uint32_t kBlockRequest = 15;
constexpr std::uint32_t kUserLogin = 16;
constexpr std::uint32_t kErrorMessage = 19;
constexpr std::uint32_t kSessionError = 23;
constexpr std::uint32_t kActivity = 24;
constexpr std::uint32_t kActivityLogOff = 25;
constexpr std::uint32_t kActivityLogOn = 26;
constexpr std::uint32_t kChangeConstraint = 35;
constexpr std::uint32_t kActionRetry = 41;

bool StateCodeRecorded(ActionState const& state) { return (state.StateFlags & ActionState::kWaiting) != 0; }

void RecordCode(Notation& notation, std::uint8_t code) {
  ActionState& state = notation.Action();
  if (code == 0) {
    state.StateFlags &= ~ActionState::kWaiting;
  } else {
    state.StateFlags |= ActionState::kWaiting;
  }
  state.Status = code;
}

// A recorded state code lets the action be looked at again only when it may have gone.
bool CodeAllowsAnotherLook(std::uint8_t code, bool offerNotAccepted) {
  switch (code) {
    case kCancelledByUser:
      return offerNotAccepted;
    case constraint_codes::kHashMismatchRetry:
      return GetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch);
    case 201: case 204: case 205: case 213: case 215: case 222: case 223: case 225: case 226: case 228:
      return false;
    default:
      return true;
  }
}

void ClearListedMark(MessageLocation& location) {
  location.SetMarks(location.Marks() & static_cast<std::uint8_t>(~kMarkRelevantActionListed));
}

// Runs the command without a shell; the parent waits for it (a successful shutdown ends the
// process with the computer). False when it could not be started.
bool RunShutdownProgram(std::vector<std::string> const& arguments) {
  std::string program;
  try {
    program = SystemRoot::Resolve("/sbin/shutdown");
  } catch (...) {
    return false;
  }
  std::vector<std::string> vector{program};
  vector.insert(vector.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : vector) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t const child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

}  // namespace

SkipForChildUI& ActionSkipForChildUI() {
  static SkipForChildUI skipper("action", kChildUISkipCount, kChildUISkipMinutes);
  return skipper;
}

class ServicePass {
 public:
  ServicePass(ActionManager& manager, std::uint64_t actionId, TimeInterval budget, ClientBusyTracker& busy)
      : m(manager), list(manager.Advice()), actionId(actionId), budget(budget), busy(busy) {}

  void Run();

 private:
  enum class Outcome { Next, TimeTest, EndPass };

  void Balance() {
    if (m.m_pass != nullptr) m.m_pass->BalanceCpu();
  }
  bool StopRequested() const { return m.StopRequested(); }
  void Queue(std::unique_ptr<UIData> item) { m.Queue(std::move(item)); }
  void BypassSleep(bool on) {
    if (m.m_pass != nullptr) m.m_pass->SetBypassSleep(on);
  }
  UILoginStatePort const* Login() const {
    return m.m_taking.login != nullptr ? m.m_taking.login : InstalledUILoginState();
  }
  void Remove(ActionManager::Position position, bool clearMark) {
    if (clearMark && position->adviceIndex < list.EntryCount()) ClearListedMark(list.Entry(position->adviceIndex));
    m.RemoveFromRelevantActionList(position);
  }

  void RunningActionStep();
  void RestartOnlyStep();
  void LeaveRestartOnly(bool unblock) {
    m.m_restartOnlyState = false;
    BypassSleep(false);
    if (unblock) busy.blocked = false;
  }
  bool AccelerateForUI() const { return m.m_pass != nullptr && m.m_pass->AccelerateForUI(); }
  void ReadAnswers();
  void HandleAnswer(UIData& item);
  void ActivityAnswer(UIData const& item);
  void RecordUserResponse(std::uint64_t actionId, ActionState const& state, ActionUserResponse response,
                          std::string const& userName);
  void OfferAnswer(UIOfferData const& answer);
  void ActionAnswer(UIActionData const& answer);
  void Walk();
  Outcome Examine(ActionManager::Position position, bool& matched);
  bool TimeUp(bool matched);
  void EndOfWalk();

  ActionManager& m;
  AdviceList& list;
  ManagerConstraintRecheck recheck{m};
  std::uint64_t const actionId;
  TimeInterval budget;
  ClientBusyTracker& busy;
  std::chrono::steady_clock::time_point started;
  std::uint32_t timeTests = 0;
  // The last page load request of the answers read.
  std::unique_ptr<UILoadRequestData> pageRequest;
};

void ServicePass::Run() {
  if (m.m_blockAction) busy.blocked = true;
  Balance();
  if (m.m_restartOnlyState) {
    RestartOnlyStep();
    return;
  }
  if (m.m_activeAction != nullptr) {
    RunningActionStep();
    return;
  }
  ReadAnswers();
  if (m.m_blockAction) {
    if (m.Now() < m.m_blockActionTimer) return;
    m.m_blockAction = false;
    busy.blocked = false;
  }
  started = std::chrono::steady_clock::now();
  if (!AccelerateForUI()) ActionSkipForChildUI().Reset();
  if (actionId != 0) m.m_relevantActionPos = m.m_relevantActionList.begin();
  Walk();
}

// ---- The walk

bool ServicePass::TimeUp(bool matched) {
  if (actionId != 0) return matched;
  // The clock is read at the first time test of a pass and at every eighth after it: reading it
  // costs more than examining an item that waits, and between readings the walk passes over at
  // most seven such items, far less than a millisecond of the budget.
  if (timeTests++ % kTimeTestsPerReading != 0) return false;
  auto const spent = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  return spent.count() > budget.Microseconds();
}

void ServicePass::Walk() {
  while (m.m_relevantActionPos != m.m_relevantActionList.end() && !StopRequested()) {
    ActionManager::Position const current = m.m_relevantActionPos++;
    bool matched = false;
    Outcome const outcome = Examine(current, matched);
    if (outcome == Outcome::EndPass) return;
    if (outcome == Outcome::TimeTest && TimeUp(matched)) return;
  }
  EndOfWalk();
}

void ServicePass::EndOfWalk() {
  m.m_relevantActionPos = m.m_relevantActionList.begin();
  m.m_scanningHighPriority = true;
  if (!m.m_stagedRestartOnlyState) return;
  for (RelevantActionItem const& item : m.m_relevantActionList) {
    if (StopRequested()) return;
    if (item.adviceIndex >= list.EntryCount()) continue;
    NotationReference notation(list.Entry(item.adviceIndex));
    ActionState const& state = notation->Action();
    // An accepted action starts before the computer restarts.
    if ((state.StateFlags & kAcceptedByUser) != 0 && !StateCodeRecorded(state)) return;
  }
  if (m.m_taking.reports != nullptr) m.m_taking.reports->ForceReport();
  m.SetRestartOnlyState(true);
  if (!IsAnyRestartPending()) SetGlobalRestartPending();
  m.m_stagedRestartOnlyState = false;
}

ServicePass::Outcome ServicePass::Examine(ActionManager::Position position, bool& matched) {
  RelevantActionItem& item = *position;
  std::uint32_t const index = item.adviceIndex;
  if (index >= list.EntryCount()) {
    Remove(position, false);
    return Outcome::Next;
  }
  m.m_adviceListIndex = index;
  MessageLocation& location = list.Entry(index);
  MessageFile* const file = location.File();
  if (!location.Flag(kMessageComplete) || file == nullptr || !AdviceList::IsActionSite(*file)) {
    Remove(position, true);
    return Outcome::Next;
  }
  bool const group = !location.Flag(kMessageLeaf);
  if (group && !list.IsMultiActionGroupLeader(index)) {
    Remove(position, false);
    return Outcome::Next;
  }

  std::uint64_t const id = item.actionId;
  // One reference for the whole examination: the walk reads the notation of every item.
  NotationReference notation(location);
  {
    ActionState const& state = notation->Action();
    if (!location.Flag(kMessageRelevant) && (state.StateFlags & kWaitingForComputer) == 0) {
      // No longer relevant: the action ends here.
      if (group) {
        if (state.ActiveLineNumber != 0)
          LogActionMessage(m.ComputeActionIdentifier(index), "ending group action (no longer relevant)");
        notation.Mutable().Action().SetGroupInactive();
        list.ClearAllChildBecameApplicable(index);
        m.SendCompletionMessage(id);
      }
      if (location.Flag(kMessageOffer)) Queue(std::make_unique<UIRemoveOfferData>(id, m.m_services.offerManager == nullptr));
      if (notation->Action().ActiveCount == 0) Queue(std::make_unique<UIRemoveActionData>(id));
      Remove(position, true);
      return Outcome::Next;
    }
    if ((state.StateFlags & kFailedForGood) != 0 && (state.StateFlags & kWaitingForComputer) == 0) {
      Remove(position, false);
      return Outcome::Next;
    }
    if (item.held) return Outcome::Next;
    if (StateCodeRecorded(state) && m.m_stagedRestartOnlyState && group &&
        state.Status == taking_codes::kWaitingForRestart)
      return Outcome::Next;
  }

  // Eligibility.
  if (!location.Flag(kMessageBeenReceived)) return Outcome::Next;
  if (actionId != 0) {
    if (id != actionId) return Outcome::TimeTest;
    matched = true;
    m.m_relevantActionPos = m.m_relevantActionList.begin();
  } else if (!location.Flag(kMessageUrgent) && !m.m_scanningHighPriority) {
    return Outcome::TimeTest;
  }
  bool const autoAnswered = item.autoAnswered;
  item.autoAnswered = false;
  // A run the history holds and the notation does not: looked at again on the next walk, under
  // the counts taken over.
  if ((notation->Action().StateFlags & kWaitingForComputer) == 0 && m.TakeOverRunFromHistory(index, notation)) {
    item.constraint.Reset();
    return Outcome::TimeTest;
  }

  // Deciding to take.
  ActionState const& state = notation->Action();
  std::uint16_t const kind = state.StateFlags & ActionState::kContentKind;
  if (!group && kind != 0 && (kind & kActionKind) == 0) {
    Remove(position, false);
    return Outcome::TimeTest;
  }
  if ((kind & (ActionState::kMonitoredAction | ActionState::kAnalysisContent)) != 0) return Outcome::TimeTest;
  if (StateCodeRecorded(state)) {
    bool const offerNotAccepted = location.Flag(kMessageOffer) && (state.StateFlags & ActionState::kOfferAccepted) == 0;
    if (!CodeAllowsAnotherLook(state.Status, offerNotAccepted)) return Outcome::TimeTest;
  }
  if (item.awaitRegistration) return Outcome::TimeTest;
  if (item.constraint.ConstraintNotChanged(notation, index, item.downloads, recheck)) return Outcome::TimeTest;

  // A child UI driving the agent hard gets its own offers and requests examined first.
  bool const offerNotAccepted = location.Flag(kMessageOffer) && (state.StateFlags & ActionState::kOfferAccepted) == 0;
  if (AccelerateForUI() && !offerNotAccepted && !item.childUIRequest && ActionSkipForChildUI().Skip()) {
    if (EMsg::GetLogDetail() >= kSkipMessageDetail)
      EMsg::DebugMessage("Skipping action " + std::to_string(id) + " for child UI acceleration.");
    return Outcome::Next;
  }

  bool needsConfirmation = false;
  bool confirmed = false;
  std::uint32_t restartType = 0;
  if ((state.StateFlags & kWaitingForComputer) != 0) {
    restartType = (state.StateFlags & kAwaitedIsRestart) != 0 ? kRestart : kShutdown;
  } else {
    // An offer a user accepted is answered: it is not put to the users a second time.
    bool const offerAccepted = location.Flag(kMessageOffer) && (state.StateFlags & ActionState::kOfferAccepted) != 0;
    confirmed = autoAnswered || (state.StateFlags & kAcceptedByUser) != 0 || offerAccepted;
    needsConfirmation = !confirmed;
  }
  bool removeItem = false;
  if (m.TakeAction(index, needsConfirmation, confirmed, false, false, 0, restartType, &item, removeItem, false, busy))
    return Outcome::EndPass;
  if (removeItem) {
    // Taking may have changed the list; the item is found again by its key.
    ActionManager::Position const again = m.Find(id, index);
    if (again != m.m_relevantActionList.end()) Remove(again, true);
  }
  return Outcome::TimeTest;
}

// ---- The running action

void ServicePass::RunningActionStep() {
  ActiveAction& running = *m.m_activeAction;
  running.DoWork(budget);
  Balance();
  if (!running.ActionIsComplete()) return;
  if (m.m_pass != nullptr) m.m_pass->SetActionCompleted();
  std::uint64_t const id = running.ActionId();
  std::uint32_t const index = running.AdviceIndex();
  EMsg::ActionDebugMessage(id, "DoWork: Action completed.");
  std::uint32_t const restartType = running.RestartCommandType();
  m.m_unixSecondsDelay = running.RestartDelaySeconds();
  m.m_unixUseDelay = running.RestartDelayGiven();
  bool const fromScript = !running.IsClientRestartAction();
  bool const failed = running.Failed();
  busy.ClearRunningAction();
  m.ProcessActionCompletion(false, id);
  Balance();

  if (restartType != 0 && !failed && index < list.EntryCount()) {
    MessageLocation& marked = list.IsSubAction(index) ? list.GetMultiActionGroupLeader(index) : list.Entry(index);
    NotationReference notation(marked);
    Notation& written = notation.Mutable();
    ActionState& state = written.Action();
    state.StateFlags |= kWaitingForComputer;
    if (restartType == kRestart)
      state.StateFlags |= kAwaitedIsRestart;
    else
      state.StateFlags &= ~kAwaitedIsRestart;
    written.SetActionTime(Instant(0));
    SetGlobalRestartPending();
    bool removeItem = false;
    m.TakeAction(index, false, false, false, m.m_unixUseDelay, m.m_unixSecondsDelay, restartType, nullptr, removeItem,
                 !fromScript, busy);
  }

  if (m.m_pass != nullptr && m.m_pass->FipsChangedSince(m.m_desiredFipsModeAtStart, m.m_winningFipsConfigurationAtStart)) {
    if (!m.m_pass->RestartAgent() && m.m_services.control != nullptr)
      m.m_services.control->SetStopRequest(28, "FIPS mode changed");
  }
  if (Options::GetTranscodeRestartNeeded()) {
    Options::SetTranscodeRestartNeeded(false);
    if (m.m_pass == nullptr || !m.m_pass->RestartAgent())
      Log::MakeL8BitEntry(
          "Unable to restart to accept new masthead transcoder settings - continuing with existing settings");
  }
}

// ---- Restart-only mode

void ServicePass::RestartOnlyStep() {
  ActionManager::RestartRequest& restart = m.m_restart;
  if (!IsAnyRestartPending()) {
    Log::MakeL8BitEntry("Exiting restart only state; no restart pending");
    LeaveRestartOnly(false);
    return;
  }
  if (restart.commandType != kRestart && restart.commandType != kShutdown) {
    std::string line = "Exiting restart only state; invalid command: " + std::to_string(restart.commandType);
    if (restart.actionId != 0) line += " from ActionID " + std::to_string(restart.actionId);
    Log::MakeL8BitEntry(line.c_str());
    LeaveRestartOnly(true);
    return;
  }
  if (restart.actionId != 0) {
    bool valid = false;
    for (std::uint32_t i = 0; i < list.EntryCount(); ++i) {
      MessageLocation const& location = list.Entry(i);
      if (location.Id() != restart.actionId || !location.Flag(kMessageComplete) || location.File() == nullptr ||
          !AdviceList::IsActionSite(*location.File()) || !list.IsLeafOrGroupLeader(location, i))
        continue;
      valid = location.Flag(kMessageHasBeenRelevant) && location.Flag(kMessageBeenTargeted);
    }
    if (!valid) {
      Log::MakeL8BitEntry(("Exiting restart only state; invalid ActionID: " + std::to_string(restart.actionId)).c_str());
      LeaveRestartOnly(true);
      return;
    }
  }
  busy.blocked = true;
  if (!m.m_sendFinalReport) {
    if (m.m_pass != nullptr) m.m_pass->ClearRestartCommand();
    m.m_sendFinalReport = true;
    if (restart.commandType == kShutdown ||
        !GetOptionValueBoolean(BooleanOptionId::ZLNClient_ActionManager_SkipFinalRestartReport)) {
      if (m.m_taking.reports != nullptr) m.m_taking.reports->ForceReport();
      if (m.m_pass != nullptr) m.m_pass->SendReportNow();
    }
  }

  Instant const now = m.Now();
  bool const attempted = restart.lastAttempt.Microseconds() != 0;
  TimeInterval const since = now - restart.lastAttempt;
  bool const withinRetry = attempted && since.Microseconds() >= 0 &&
                           since.Microseconds() <= kRestartRetrySeconds * 1'000'000;
  UILoginStatePort const* const login = Login();
  bool const userPresent = login != nullptr && (login->ExistsUILocalLogin() || login->ExistsUIRemoteLogin());
  if (userPresent && !restart.force && attempted) {
    if (withinRetry) return;
    // The user kept the computer running: ask again.
    LeaveRestartOnly(false);
    std::uint32_t index = 0;
    try {
      m.FindActionLocation(restart.actionId, index);
    } catch (...) {
      return;
    }
    bool removeItem = false;
    m.TakeAction(index, false, false, true, false, 0, restart.commandType, nullptr, removeItem, false, busy);
    return;
  }
  if (withinRetry) return;

  if (m.m_restartTryCount >= Options::GetRestartTimeoutMinutes()) {
    m.m_restartTryCount = 0;
    m.m_sendFinalReport = false;
    m.m_restartOnlyState = false;
    restart.lastAttempt = Instant(0);
    BypassSleep(false);
    return;
  }
  Options::SetRestartAttempted(true);
  restart.lastAttempt = now;
  if (m.m_services.control != nullptr) m.m_services.control->SaveChangedSites();
  if (restart.force) ++m.m_restartTryCount;

  std::string line = restart.commandType == kShutdown ? "Zelnor Shutdown" : "Zelnor Restart";
  if (restart.force) line += " (Force count:" + std::to_string(m.m_restartTryCount) + ")";
  if (restart.actionId != 0) line += " from ActionID " + std::to_string(restart.actionId);
  Log::MakeL8BitEntry(line.c_str());
  std::uint32_t const quotient = m.m_unixSecondsDelay / 60;
  std::uint32_t const minutes = m.m_unixUseDelay && quotient >= 2 ? quotient : 1;
  std::vector<std::string> const arguments{restart.commandType == kShutdown ? "-h" : "-r",
                                           "+" + std::to_string(minutes), line};
  EMsg::DebugMessage("Attempting shutdown/restart /sbin/shutdown " + arguments[0] + " " + arguments[1] + " \"" +
                     line + "\"");
  RunShutdownProgram(arguments);
  m.m_unixUseDelay = false;
  m.m_unixSecondsDelay = 0;
}

// ---- User-interface answers

void ServicePass::ReadAnswers() {
  if (m.m_services.ioman == nullptr) return;
  std::list<std::unique_ptr<UIData>> answers;
  m.m_services.ioman->ReadFromIOMan(answers);
  for (std::unique_ptr<UIData>& answer : answers) {
    try {
      HandleAnswer(*answer);
    } catch (...) {
      // One answer that cannot be handled is dropped; the others still are.
    }
    answer.reset();
  }
  if (pageRequest != nullptr && m.m_pass != nullptr) {
    try {
      m.m_pass->MakePageAvailable(pageRequest->reference, pageRequest->tab, pageRequest->routingNumber);
    } catch (...) {
      // A page that cannot be made is not sent; the pass goes on.
    }
  }
  pageRequest.reset();
}

void ServicePass::ActivityAnswer(UIData const& item) {
  if (m.m_pass == nullptr) return;
  if (auto const* activity = dynamic_cast<UIActivityTracking const*>(&item)) {
    if (activity->eventType == kBecameActive) m.m_pass->ActiveEventTriggered(activity->eventTime, activity->channelID);
    if (activity->eventType == kBecameIdle) m.m_pass->IdleEventTriggered(activity->eventTime, activity->channelID);
  } else if (auto const* logOff = dynamic_cast<UIActivityTrackingLogOff const*>(&item)) {
    m.m_pass->LogOffEventTriggered(logOff->channelID);
  } else if (auto const* logOn = dynamic_cast<UIActivityTrackingLogOn const*>(&item)) {
    m.m_pass->LogOnEventTriggered(logOn->channelID);
  }
}

void ServicePass::HandleAnswer(UIData& item) {
  switch (item.Type()) {
    case kOfferAnswer:
      if (auto const* answer = dynamic_cast<UIOfferData const*>(&item)) OfferAnswer(*answer);
      return;
    case kActionAnswer:
      if (auto const* answer = dynamic_cast<UIActionData const*>(&item)) ActionAnswer(*answer);
      return;
    case kRemindTime:
      if (auto const* answer = dynamic_cast<UIRemindTimeData const*>(&item))
        Options::SetPostponedActionRemindTime(static_cast<Instant>(answer->remindTime));
      return;
    case kRemindInterval:
      if (auto const* answer = dynamic_cast<UIRemindIntervalData const*>(&item))
        Options::SetPostponedActionRemindIntervalSeconds(
            static_cast<std::uint32_t>(answer->remindInterval.Microseconds() / 1'000'000));
      return;
    case kRunAtTime:
      if (auto const* answer = dynamic_cast<UISetRunAtTimeData const*>(&item)) {
        std::uint32_t index = 0;
        MessageLocation* const location = m.FindActionLocation(answer->actionID, index);
        NotationReference notation(*location);
        notation.Mutable().SetActionTime(static_cast<Instant>(answer->deadline));
      }
      return;
    case kLoadRequest:
      if (auto const* request = dynamic_cast<UILoadRequestData const*>(&item))
        pageRequest = std::make_unique<UILoadRequestData>(request->reference, request->tab, request->routingNumber);
      return;
    case kActivity:
    case kActivityLogOff:
    case kActivityLogOn:
      ActivityAnswer(item);
      return;
    case kBlockRequest:
      m.StartBlockActionTimer();
      return;
    case kUserLogin:
      if (auto const* answer = dynamic_cast<UIUserLoginData const*>(&item))
        LoginMessage(answer->status, answer->userName, true);
      return;
    case kSessionError:
      if (auto const* answer = dynamic_cast<UISessionErrorData const*>(&item))
        LoginMessage(answer->status, answer->userName, false);
      return;
    case kErrorMessage:
      if (auto const* answer = dynamic_cast<UIErrorMessageData const*>(&item)) {
        if (answer->errorCode == 2) Log::MakeL8BitEntry(("TranscodeError -- " + answer->debugText).c_str());
        if (answer->errorCode == 1) Log::MakeL8BitEntry(("UI FontError -- " + answer->debugText).c_str());
      }
      return;
    case kChangeConstraint:
      if (auto const* answer = dynamic_cast<UIChangeActionConstraintData const*>(&item)) {
        if (answer->command != 0) return;
        MessageLocation* location = nullptr;
        std::uint32_t index = 0;
        m.FindActionAndAdjustRelevantActionItem(answer->actionID, false, false, 0, location, index);
        if (location == nullptr) return;
        NotationReference notation(*location);
        RecordCode(notation.Mutable(), answer->code);
        notation.Mutable().Action().StateFlags |= kActedOn;
        if (m.m_services.reports != nullptr) m.m_services.reports->SetReportPending();
      }
      return;
    case kActionRetry:
      if (auto const* answer = dynamic_cast<UIActionRetryData const*>(&item)) {
        if (m.m_services.offerManager == nullptr) return;
        RelevantActionItem* const listed = m.FindRelevantActionInSet(answer->offerID);
        NotationReference notation(list.Entry(listed->adviceIndex));
        ActionState const& state = notation->Action();
        if (!StateCodeRecorded(state) || state.Status != constraint_codes::kRetryDelay) return;
        listed->held = false;
        listed->childUIRequest = true;
        notation.Mutable().Action().StateFlags |= kRetryRequested;
      }
      return;
    default:
      EMsg::DebugMessage("Unexpected UI message");
      return;
  }
}

// The user's answer in the action history, for the run the answer leads to: a run not started
// yet is the next one. History writes never stop the pass.
void ServicePass::RecordUserResponse(std::uint64_t actionId, ActionState const& state, ActionUserResponse response,
                                     std::string const& userName) {
  ActionHistoryIO* const history = m.History();
  if (history == nullptr) return;
  auto const instance = static_cast<std::uint16_t>(state.FirstActiveCount + (state.ActiveCount == 0 ? 1 : 0));
  try {
    history->UpdatePerActionInstantiationUserResponse(actionId, instance, response, UTF8Ref(userName));
  } catch (...) {
  }
}

void ServicePass::OfferAnswer(UIOfferData const& answer) {
  RelevantActionItem* const item = m.FindRelevantActionInSet(answer.offerID);
  item->held = false;
  item->childUIRequest = answer.childUIAccepted;
  std::uint32_t const index = item->adviceIndex;
  MessageLocation& location = list.Entry(index);
  {
    NotationReference notation(location);
    if (answer.errorNumber != 0) {
      LogActionMessageErrorNumber(m.ComputeActionIdentifier(index), answer.errorNumber);
      RecordCode(notation.Mutable(), kUIError);
      notation.Mutable().Action().PersistentConstraint = static_cast<std::uint8_t>(answer.errorNumber);
    } else if (answer.acceptedByUser) {
      EMsg::DebugMessage("Offer accepted by user");
      Notation& written = notation.Mutable();
      written.Action().StateFlags |= ActionState::kOfferAccepted;
      if (!location.Flag(kMessageBeenAccepted)) location.SetBeenAccepted();
      if (StateCodeRecorded(written.Action())) RecordCode(written, 0);
      written.Action().StateFlags |= kActedOn;
      if (m.m_services.offerManager != nullptr) m.m_services.offerManager->OfferAccepted(location, index);
      RecordUserResponse(answer.offerID, written.Action(), kActionAccepted, answer.acceptingUser);
      m.CreatePreliminaryActionHistory(*item);
    }
  }
  MarkActionAnalysisForEvaluation(list, index, answer.offerID);
  if (m.m_services.control != nullptr) m.m_services.control->SaveChangedSites();
}

void ServicePass::ActionAnswer(UIActionData const& answer) {
  MessageLocation* location = nullptr;
  std::uint32_t index = 0;
  m.FindActionAndAdjustRelevantActionItem(answer.actionID, true, answer.noUser, std::uint32_t(answer.postActionCommand),
                                          location, index);
  if (location == nullptr) return;
  NotationReference notation(*location);
  Notation& written = notation.Mutable();
  ActionState& state = written.Action();
  std::uint32_t const restartType = std::uint32_t(answer.postActionCommand);
  if (answer.errorNumber != 0) {
    LogActionMessageErrorNumber(m.ComputeActionIdentifier(index), answer.errorNumber);
    RecordCode(written, kUIError);
    state.PersistentConstraint = static_cast<std::uint8_t>(answer.errorNumber);
    return;
  }
  if (answer.cancelled) {
    if (m.m_services.reports != nullptr) m.m_services.reports->SetReportPending();
    EMsg::DebugMessage("Action cancelled by user");
    state.StateFlags |= kActedOn;
    if (restartType == kRestart || restartType == kShutdown) {
      RecordCode(written, kRestartCancelled);
      state.StateFlags &= ~(kWaitingForComputer | kAwaitedIsRestart);
    } else {
      if (location->Flag(kMessageOffer)) state.StateFlags &= ~ActionState::kOfferAccepted;
      RecordCode(written, kCancelledByUser);
      RecordUserResponse(answer.actionID, state, kActionCancelled, answer.respondingUser);
    }
    MarkActionAnalysisForEvaluation(list, index, answer.actionID);
    return;
  }
  if (!answer.userAccepted) return;
  state.StateFlags |= kActedOn;
  if (restartType == kRestart || restartType == kShutdown) {
    // A restart staged first is kept: a later shutdown does not replace it.
    if (m.m_stagedRestartOnlyState && m.m_restart.commandType == kRestart) return;
    m.m_restart.actionId = answer.actionID;
    m.m_restart.commandType = restartType;
    m.m_restart.force = answer.ForcesRestart();
    m.m_restart.lastAttempt = Instant(0);
    m.m_stagedRestartOnlyState = true;
    return;
  }
  RelevantActionItem* const item = m.FindRelevantActionInSet(index, answer.actionID);
  if (answer.GroupFilterSatisfied()) {
    // A session of the end-user group can take it: the next take asks that session's user.
    item->groupFilterTime = m.Now();
    item->groupFilterSatisfied = true;
    EMsg::DebugMessage("Action group filter satisfied");
    return;
  }
  EMsg::DebugMessage("Action OK with user");
  state.StateFlags |= kAcceptedByUser;
  // An answer made for nobody (no user, answered automatically) is not a user's response.
  if (!(answer.respondingUser.empty() && answer.noUser))
    RecordUserResponse(answer.actionID, state, kActionAccepted, answer.respondingUser);
  m.CreatePreliminaryActionHistory(*item);
}

void ActionManager::DoWork(std::uint64_t actionId, TimeInterval budget, ClientBusyTracker& busy) {
  ServicePass(*this, actionId, budget, busy).Run();
}
