#include "Client/Actions/Manager/Manager/ActionManager.h"

#include "Client/UIChannel/Offers/Port/ActionOffersPort.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Records/ActionHistoryAge.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/BootMark.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Client/Actions/Scripts/Messages/ActionExistsReceiver.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/IOChannelStatus.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"

namespace {

using Options = MacintoshPlatform::OptionsManager;

// Action-state bits and codes the manager reads and clears.
constexpr std::uint16_t kStateRestartPending = 0x2;
constexpr std::uint16_t kStateWaitingForRestart = 0x1000;
constexpr std::uint16_t kStateAwaitedIsRestart = 0x2000;
constexpr std::uint8_t kCodePendingRestart = 220;
// The site metadata is shown to users; a larger file is not passed on.
constexpr std::size_t kMaxSiteMetadataBytes = 4 * 1024 * 1024;

bool IsComplete(MessageLocation const& location) { return location.Flag(kMessageComplete); }

}  // namespace

// ---- Free functions

std::optional<std::string> ActionLogLine(ActionLogID const& id, std::string_view text) {
  std::string line = "ActionLogMessage: (";
  if (id.groupId != 0 && id.actionId != 0)
    line += "group:" + std::to_string(id.groupId) + ",action" + std::to_string(id.actionId);
  else if (id.actionId != 0)
    line += "action:" + std::to_string(id.actionId);
  else if (id.groupId != 0)
    line += "group:" + std::to_string(id.groupId);
  else
    return std::nullopt;
  line += ") ";
  line += text;
  return line;
}

void LogActionMessage(ActionLogID const& id, std::string_view text) {
  if (std::optional<std::string> const line = ActionLogLine(id, text)) Log::MakeEntry(UTF8Ref(*line));
}

void LogActionMessageErrorNumber(ActionLogID const& id, std::uint32_t number) {
  LogActionMessage(id, "user interface error number: " + std::to_string(number));
}

std::string LoginMessageText(IOChannelStatus const& status, std::string_view user, bool login) {
  std::string const quoted = "'" + std::string(user) + "'";
  switch (status.reason) {
    case 0:
      return login ? "User interface process started for user " + quoted
                   : "User interface session ended for user " + quoted;
    case 21:
      return "User interface process disabled for user " + quoted;
    case 37:
      return "User interface version does not match the agent version";
    case 38:
      return "User interface process for user " + quoted + " was not launched because this OS has no UI.";
    default:
      break;
  }
  bool const launchFailed = status.launching != 0;
  std::string text = !login        ? "User interface process ended ("
                     : launchFailed ? "User interface process unable to launch ("
                                    : "User interface process failed after launch (";
  text += std::to_string(status.reason) + "." + std::to_string(status.detail) + ") for user " + quoted;
  if (status.GetFinalTry())
    text += ".  Final attempt failed.  Retry in 24 hours.";
  else if (launchFailed)
    text += ".  Retrying every 30 seconds.";
  else
    text += ".  Retry in 5 minutes.";
  return text;
}

void LoginMessage(IOChannelStatus const& status, std::string_view user, bool login) {
  Log::MakeEntry(UTF8Ref(LoginMessageText(status, user, login)));
}

bool IsActionLockActive(RegistrationPort const* registration) {
  Instant expiry;
  if (!Options::GetActionLockExpireDate(expiry)) return false;
  if (expiry == Instant(0)) return true;
  // Without a server date nothing is known to have passed.
  Instant const serverDate = registration != nullptr ? registration->GetApparentServerDate() : Instant(0);
  return expiry > serverDate;
}

bool IsActionLockActive(RegistrationPort const* registration, Site const* site) {
  if (site == nullptr || site->Type().IsAction()) return false;
  if (Options::GetActionLockOmitSite(std::string(AsStringView(site->GetURL().UText())))) return false;
  return IsActionLockActive(registration);
}

// ---- The manager

ActionManager& ActionManager::The() {
  static ActionManager manager;
  return manager;
}

ActionManager::ActionManager()
    : m_relevantActionPos(m_relevantActionList.end()), m_saveRelevantActionPos(m_relevantActionList.end()) {}

ActionManager::~ActionManager() = default;

AdviceList& ActionManager::Advice() const {
  return m_adviceList != nullptr ? *m_adviceList : AdviceList::TheAdviceList();
}

bool ActionManager::StopRequested() const {
  return m_services.control != nullptr && m_services.control->GetStopRequest();
}

void ActionManager::Queue(std::unique_ptr<UIData> item) {
  if (m_services.ioman != nullptr) m_services.ioman->WriteToIOMan(std::move(item));
}

bool ActionManager::IsListedAction(MessageLocation const& location, std::uint32_t index) const {
  return IsComplete(location) && location.File() != nullptr && AdviceList::IsActionSite(*location.File()) &&
         Advice().IsLeafOrGroupLeader(location, index);
}

void ActionManager::AddRelevantAction(MessageLocation& location, std::uint32_t adviceIndex, bool resetConstraint) {
  // The insert is in memory and short: it is finished in order even when a stop is requested,
  // so that the list never holds one action twice.
  auto const key = std::make_pair(location.Id(), adviceIndex);
  location.SetMarks(location.Marks() | kMarkRelevantActionListed);
  auto const found = m_byKey.lower_bound(key);
  if (found != m_byKey.end() && found->first == key) {
    if (resetConstraint) found->second->constraint.Reset();
    return;
  }
  Position const before = found != m_byKey.end() ? found->second : m_relevantActionList.end();
  Position const inserted = m_relevantActionList.emplace(before, adviceIndex, location.Id());
  m_byKey.emplace_hint(found, key, inserted);
}

void ActionManager::ClearRelevantActionList() {
  m_byKey.clear();
  m_relevantActionList.clear();
  m_relevantActionPos = m_relevantActionList.end();
  m_saveRelevantActionPos = m_relevantActionList.end();
}

void ActionManager::PurgeActivationConstraintOptimization(MessageLocation&, std::uint32_t adviceIndex) {
  PurgeActivationConstraintOptimization(adviceIndex);
}

void ActionManager::PurgeActivationConstraintOptimization(std::uint32_t adviceIndex) {
  for (RelevantActionItem& item : m_relevantActionList) {
    if (item.adviceIndex != adviceIndex) continue;
    item.constraint.Reset();
    return;
  }
}

ActionManager::Position ActionManager::Erase(Position position) {
  Position const next = std::next(position);
  if (m_relevantActionPos == position) m_relevantActionPos = next;
  if (m_saveRelevantActionPos == position) m_saveRelevantActionPos = next;
  m_byKey.erase(std::make_pair(position->actionId, position->adviceIndex));
  m_relevantActionList.erase(position);
  return next;
}

void ActionManager::Reindex() {
  m_byKey.clear();
  for (Position it = m_relevantActionList.begin(); it != m_relevantActionList.end(); ++it)
    m_byKey.emplace(std::make_pair(it->actionId, it->adviceIndex), it);
}

void ActionManager::CancelDownloads(std::uint64_t actionId, MessageLocation const& location) {
  if (m_services.downloads == nullptr || location.File() == nullptr) return;
  Site const* const site = AdviceList::SiteOf(*location.File());
  m_services.downloads->Cancel(actionId, site != nullptr ? site->Name() : std::string());
}

void ActionManager::RemoveFromRelevantActionList(Position& position) {
  AdviceList& list = Advice();
  if (position->adviceIndex < list.EntryCount()) {
    MessageLocation const& location = list.Entry(position->adviceIndex);
    if (list.IsMultiActionGroupLeader(position->adviceIndex) && !location.Flag(kMessageLeaf)) {
      for (std::uint32_t index = position->adviceIndex + 1;
           list.IsSubAction(index) && list.GetMultiActionGroupLeaderIndex(index) == position->adviceIndex; ++index)
        if (list.Entry(index).Flag(kMessageLeaf)) CancelDownloads(list.Entry(index).Id(), list.Entry(index));
    }
    CancelDownloads(position->actionId, location);
  }
  position = Erase(position);
}

void ActionManager::RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) {
  if (end <= first) return;
  if (m_services.offerManager != nullptr) m_services.offerManager->RemoveAdviceIndices(first, end);
  if (m_activeAction != nullptr && m_activeAction->RemoveAdviceIndices(first, end)) StopActiveAction(false);
  std::uint32_t const removed = end - first;
  for (Position it = m_relevantActionList.begin(); it != m_relevantActionList.end();) {
    if (it->adviceIndex < first) {
      ++it;
    } else if (it->adviceIndex < end) {
      std::uint64_t const id = it->actionId;
      Queue(std::make_unique<UIRemoveAllData>(id));
      PendingList::RemoveFromList(id);
      if (m_services.downloads != nullptr) m_services.downloads->DeleteActionFromCache(id);
      it = Erase(it);
    } else {
      it->adviceIndex -= removed;
      ++it;
    }
  }
  Reindex();
}

void ActionManager::LocationRelevant(SiteMessageLocation& location, bool relevant) {
  if (auto const* const message = dynamic_cast<MessageLocation const*>(&location))
    LocationRelevant(*message, relevant);
}

void ActionManager::LocationRelevant(MessageLocation const& location, bool relevant) {
  if (!relevant && location.File() != nullptr && AdviceList::IsActionSite(*location.File())) {
    std::uint64_t const id = location.Id();
    if (PendingList::RemoveFromList(id)) {
      if (location.Flag(kMessageExpired) && m_services.downloads != nullptr)
        m_services.downloads->NotifyActionExpiration(id);
      EMsg::ActionDebugMessage(id, "removed from pending list (no longer relevant)");
    }
    if (m_services.downloads != nullptr) m_services.downloads->DeleteActionFromCache(id);
  }
  if (m_services.reports != nullptr) m_services.reports->SetReportPending();
}

RelevantActionItem* ActionManager::FindRelevantActionInSet(std::uint64_t actionId) {
  AdviceList& list = Advice();
  for (RelevantActionItem& item : m_relevantActionList) {
    if (StopRequested()) break;
    if (item.actionId != actionId || item.adviceIndex >= list.EntryCount()) continue;
    if (IsListedAction(list.Entry(item.adviceIndex), item.adviceIndex)) return &item;
  }
  throw RelevantActionNotFound();
}

RelevantActionItem* ActionManager::FindRelevantActionInSet(std::uint32_t adviceIndex, std::uint64_t actionId) {
  Position const found = Find(actionId, adviceIndex);
  if (found == m_relevantActionList.end()) throw RelevantActionNotFound();
  return &*found;
}

void ActionManager::FindActionAndAdjustRelevantActionItem(std::uint64_t actionId, bool clearHold, bool autoAnswered,
                                                          std::uint32_t commandType, MessageLocation*& location,
                                                          std::uint32_t& index) {
  RelevantActionItem* item = nullptr;
  try {
    item = FindRelevantActionInSet(actionId);
  } catch (RelevantActionNotFound const&) {
    if (commandType != 0) location = SearchAdviceList(actionId, index);
    return;
  }
  index = item->adviceIndex;
  location = &Advice().Entry(index);
  if (clearHold && location->Flag(kMessageRelevant)) item->held = false;
  item->autoAnswered = autoAnswered;
}

MessageLocation* ActionManager::SearchAdviceList(std::uint64_t actionId, std::uint32_t& index) {
  AdviceList& list = Advice();
  for (std::uint32_t at = 0; at < list.EntryCount() && !StopRequested(); ++at) {
    MessageLocation& location = list.Entry(at);
    if (location.Id() == actionId && IsListedAction(location, at)) {
      index = at;
      return &location;
    }
  }
  throw NoSuchAction();
}

MessageLocation* ActionManager::FindActionLocation(std::uint64_t actionId, std::uint32_t& index) {
  for (RelevantActionItem const& item : m_relevantActionList) {
    if (item.actionId != actionId) continue;
    index = item.adviceIndex;
    return &Advice().Entry(index);
  }
  return SearchAdviceList(actionId, index);
}

bool ActionManager::HasRunnableAction() {
  AdviceList& list = Advice();
  for (RelevantActionItem const& item : m_relevantActionList) {
    if (!item.autoAnswered || item.adviceIndex >= list.EntryCount()) continue;
    NotationReference notation(list.Entry(item.adviceIndex));
    if (notation->Action().Status == 0) return true;
  }
  return false;
}

bool ActionManager::IsRelevantAction(std::uint64_t actionId) {
  auto const listed = [this](std::uint64_t id) {
    auto const found = m_byKey.lower_bound(std::make_pair(id, std::uint32_t{0}));
    return found != m_byKey.end() && found->first.first == id;
  };
  if (listed(actionId)) return true;
  AdviceList& list = Advice();
  for (std::uint32_t at = 0; at < list.EntryCount(); ++at) {
    MessageLocation const& location = list.Entry(at);
    if (location.Id() != actionId || !location.Flag(kMessageLeaf) || !IsComplete(location) ||
        !location.Flag(kMessageMultiActionGroup) || location.File() == nullptr ||
        !AdviceList::IsActionSite(*location.File()))
      continue;
    return listed(list.Entry(list.GetMultiActionGroupLeaderIndex(at)).Id());
  }
  return false;
}

ActionManager::Position ActionManager::Find(std::uint64_t actionId, std::uint32_t adviceIndex) {
  auto const found = m_byKey.find(std::make_pair(actionId, adviceIndex));
  return found != m_byKey.end() ? found->second : m_relevantActionList.end();
}

void ActionManager::NotifyRegistrationSuccess() {
  for (RelevantActionItem& item : m_relevantActionList) item.awaitRegistration = false;
}

// ---- The running action

void ActionManager::SetActiveAction(std::unique_ptr<ActiveAction> action) { m_activeAction = std::move(action); }

void ActionManager::StopActiveAction(bool interruptedByShutdown) {
  if (m_activeAction == nullptr) return;
  ActionLogID const id{m_activeAction->ActionId(), 0};
  EMsg::ActionDebugMessage(id.actionId, "StopActiveAction: deleting action.");
  try {
    if (interruptedByShutdown) {
      ActiveAction& running = *m_activeAction;
      // A "wait" whose program has ended by now gives this run its exit code; one still running
      // is left as it is.
      if (running.State() == ActiveAction::Waiting) {
        TimeInterval unused{0};
        running.DoWork(unused);
      }
      // A "client restart" being carried out is done: this stop is the restart it asked for.
      if (running.Executor() != nullptr && running.Executor()->commandType == ActionShellParser::CmdClientRestart)
        running.AdjustActiveActionLine(1);
      // The next start completes the action as interrupted, from this run's outcome; the
      // values go to disk in one write, which a stop has no time to wait for six times.
      {
        Options::GlobalOptionWrites const together;
        Options::SetActiveActionComplete(running.Complete());
        Options::SetActiveActionId(running.ActionId(), 233);
        Options::SetActiveActionFailedState(true);
        Options::SetActiveActionLastWaitExitCode(running.ExitCode(), running.ExitCodeValid());
      }
      if (m_services.control != nullptr) m_services.control->SaveChangedSites();
    } else {
      Options::SetActiveActionId(0, 0);
      bool const member = m_activeAction->AdviceIndex() < Advice().EntryCount() &&
                          Advice().IsSubAction(m_activeAction->AdviceIndex());
      ::LogActionMessage(id, member ? "ending sub action (aborted)" : "ending action (aborted)");
    }
  } catch (...) {
  }
  m_activeAction.reset();
}

bool ActionManager::GetActionOfInterestIndex(std::uint32_t& index) const {
  if (m_activeAction == nullptr) return false;
  index = m_activeAction->AdviceIndex();
  return true;
}

bool ActionManager::GetActionOfInterest(ActiveActionInfo& action) {
  if (m_activeAction == nullptr) return false;
  action.id = m_activeAction->ActionId();
  action.site = m_activeAction->GetActionSite();
  std::uint32_t const index = m_activeAction->AdviceIndex();
  if (index < Advice().EntryCount() && Advice().Entry(index).File() != nullptr)
    action.messageFile = Advice().Entry(index).File()->Location();
  return true;
}

// ---- The action site

bool ActionManager::IsActionOriginSite(Site const& site) {
  return m_activeAction != nullptr && m_activeAction->GetActionSite() == &site;
}

bool ActionManager::AnyActionSiteIsOriginSite() {
  if (m_activeAction == nullptr) return false;
  Site const* const site = m_activeAction->GetActionSite();
  return site != nullptr && site->Type().IsAction();
}

void ActionManager::NotifyDeletionAction(std::uint64_t actionId, Site& site) {
  if (m_services.downloads != nullptr) m_services.downloads->Cancel(actionId, site.Name());
}

void ActionManager::ProcessSiteCorvaneTags(Site& site) { ProcessSiteCorvaneTags(site.SiteFolder()); }

bool ActionManager::ProcessSiteCorvaneTags(FileLocation const& siteFolder) {
  FileLocation const file = siteFolder.Child(FileName(UTF8Ref("__metadata")));
  std::string const path(AsStringView(file.Path()));
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  // Read once and hash what was read, so that the text queued is the text hashed.
  std::ifstream in(path, std::ios::binary);
  std::string text;
  char buffer[4096];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxSiteMetadataBytes) return false;
  }
  if (in.bad()) return false;
  OpenSSLHashValue const hash = HashData(ConstData(text), Sha256());
  if (m_siteMetadataHashSet && hash == m_siteMetadataHash) return false;
  m_siteMetadataHash = hash;
  m_siteMetadataHashSet = true;
  Queue(std::make_unique<UISiteCorvaneTagsData>(std::move(text)));
  return true;
}

bool ActionManager::ActionExists(FileLocation const& messageFile, std::uint64_t actionId) {
  return ActionExistsInMessageFile(messageFile, actionId);
}

// ---- Walk and evaluation bookkeeping

void ActionManager::SetScanForHighPriorityActions() {
  m_scanningHighPriority = false;
  m_relevantActionPos = m_relevantActionList.begin();
  m_saveRelevantActionPos = m_relevantActionList.begin();
}

TimeInterval ActionManager::TryDelay(std::string_view text) const {
  TimeInterval delay{0};
  ActionRetryPeriodMaker maker;
  maker(delay);
  maker.Start();
  maker.Receive(ConstData(text));
  maker.ReceiveEnd();
  return delay;
}

void ActionManager::SetRestartOnlyState(bool value) {
  if (value) EMsg::DebugMessage("Set RestartOnly state on");
  m_restartOnlyState = value;
  // The service loop does not sleep while the agent waits for the restart.
  if (m_pass != nullptr) m_pass->SetBypassSleep(value);
}

ActionManager::Clock ActionManager::SetClockForTesting(Clock clock) {
  Clock const before = m_clock;
  m_clock = clock != nullptr ? clock : &Instant::Now;
  return before;
}

void ActionManager::StartBlockActionTimer() {
  m_blockActionTimer = Now() + TimeInterval::FromSeconds(Options::GetBlockActionIntervalSeconds());
  m_blockAction = true;
}

// ---- History and restarts

bool ActionManager::InitializeActionHistory(FileLocation const& folder, ActionHistoryLogger& logger) {
  try {
    auto history = std::make_unique<ActionHistoryIO>(folder.Child(FileName(UTF8Ref("ActionHistory.db"))), logger);
    Instant const now = m_services.registration != nullptr ? m_services.registration->GetApparentServerDate()
                                                           : Instant::Now();
    PurgeExpiredActionHistory(*history, now);
    m_actionHistoryIO = std::move(history);
    return true;
  } catch (...) {
    return false;
  }
}

void ActionManager::UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t activeCount,
                                                      std::uint16_t totalCount, Instant time, std::uint16_t state,
                                                      std::string const& text) {
  if (m_actionHistoryIO == nullptr) return;
  auto const instance = static_cast<std::uint16_t>(totalCount == 0 ? activeCount + 1 : activeCount);
  try {
    m_actionHistoryIO->UpdatePerActionInstantiationState(actionId, instance, activeCount, time, state,
                                                         UTF8Ref(text));
  } catch (...) {
  }
}

bool ActionManager::TakeOverRunFromHistory(std::uint32_t adviceIndex, NotationReference& notation) {
  if (m_actionHistoryIO == nullptr || adviceIndex >= Advice().EntryCount()) return false;
  ActionState const& state = notation->Action();
  if (state.FirstActiveCount != 0 || state.ActiveCount != 0) return false;
  MessageLocation& location = Advice().Entry(adviceIndex);
  std::optional<ActionHistoryRun> run;
  try {
    run = m_actionHistoryIO->ReadLatestRun(location.Id());
  } catch (...) {
    return false;
  }
  if (!run || run->totalActiveCount == 0) return false;
  ActionState& written = notation.Mutable().Action();
  written.FirstActiveCount = run->totalActiveCount;
  written.ActiveCount = 1;
  // The rule the completion applies to an action without group headers.
  if (!location.Flag(kMessageActionContent70) && location.Flag(kMessageLeaf) && !Advice().IsSubAction(adviceIndex))
    written.StateFlags = std::uint16_t(written.StateFlags | ActionState::kRetriesExhausted);
  ::LogActionMessage(ComputeActionIdentifier(adviceIndex),
                     "ran before (run " + std::to_string(run->totalActiveCount) + " in the action history)");
  return true;
}

void ActionManager::InitPendingRestart() {
  bool const pending = MacintoshPlatform::IsAnyRestartPending();
  if (pending && !Options::GetRestartAttempted() && MacintoshPlatform::GetGlobalRestartPending()) return;
  Options::SetRestartAttempted(false);
  AdviceList& list = Advice();
  for (std::uint32_t index = 0; index < list.EntryCount(); ++index) {
    try {
      MessageLocation& location = list.Entry(index);
      if (!IsListedAction(location, index)) continue;
      NotationReference notation(location);
      ActionState const before = notation->Action();
      std::uint16_t flags = before.StateFlags;
      std::uint8_t code = before.Status;
      if (!pending) {
        flags &= ~kStateRestartPending;
        if (code == kCodePendingRestart) code = 0;
      }
      flags &= ~(kStateWaitingForRestart | kStateAwaitedIsRestart);
      if (flags == before.StateFlags && code == before.Status) continue;
      ActionState& state = notation.Mutable().Action();
      state.StateFlags = flags;
      state.Status = code;
      if (!pending && location.Flag(kMessageMultiActionGroup) && list.IsSubAction(index)) {
        NotationReference leader(list.GetMultiActionGroupLeader(index));
        leader.Mutable();
      }
    } catch (...) {
    }
  }
}

// ---- Log lines

ActionLogID ActionManager::ComputeActionIdentifier(std::uint32_t adviceIndex) {
  AdviceList& list = Advice();
  ActionLogID id;
  if (adviceIndex >= list.EntryCount()) return id;
  id.actionId = list.Entry(adviceIndex).Id();
  if (list.IsSubAction(adviceIndex)) id.groupId = list.GetMultiActionGroupLeader(adviceIndex).Id();
  return id;
}

void ActionManager::LogActionMessage(ActionLogID const& id, std::string_view text) { ::LogActionMessage(id, text); }

void ActionManager::ResetTestConstraint(RelevantActionItem& item, std::uint64_t, std::uint8_t code) {
  item.constraint.Reset();
  item.constraint.Record(code);
}

// ---- The download-pending list

void ActionManager::AddToDownloadPendingList(std::uint64_t actionId, TimeInterval const& interval,
                                             std::vector<RelevantDownloadItem> const& downloads,
                                             PendingDownloadStatus status) {
  Instant since;
  TimeInterval waited;
  bool triggered = false;
  bool ready = false;
  if (PendingList::InList(actionId, since, waited, triggered, ready)) return;
  EMsg::ActionDebugMessage(actionId, "Adding to pending list.");
  PendingList::Add(actionId, Instant::Now(), interval, downloads, status);
}

bool ActionManager::RemoveFromDownloadPendingList(std::uint64_t actionId) {
  return PendingList::RemoveFromList(actionId);
}

void ActionManager::TriggerDownloadsBlockedByBusy() { PendingList::TriggerBlockedByBusy(); }

void ActionManager::ReceivedDownloadPing(std::uint64_t actionId) { PendingList::SetReceivedPing(actionId); }

void ActionManager::ReceivedDownloadCRCPing(std::uint32_t crc) { PendingList::SetReceivedCRCPing(crc); }

bool ActionManager::HasDownloadWaiting() const { return PendingList::AnyPinged(); }

void ActionManager::NonTimerTriggerPendingDownloads() {
  m_nonTimerTrigger = true;
  PendingList::TriggerAll();
}
