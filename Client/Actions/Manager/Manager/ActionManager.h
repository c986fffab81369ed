#pragma once
// ActionManager: the process-wide owner of what the agent knows about runnable actions. The
// background evaluation hands it every action that became relevant; it keeps them in the
// relevant-action list, ordered by action id and then advice index, finds them by id, drops
// them when they stop being relevant or vanish from the advice list, names them in log lines,
// and keeps the list of actions that wait for the relay to announce their downloads.
// Main thread only.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Manager/ActionEvaluationPort.h"
#include "Client/Actions/Manager/ActionManagerPort.h"
#include "Client/Actions/Manager/Manager/ActionManagerServices.h"
#include "Client/Actions/Manager/Manager/ActionPassServices.h"
#include "Client/Actions/Manager/Manager/ActionTakingServices.h"
#include "Client/Actions/Manager/Manager/PendingList.h"
#include "Client/Daemon/ControlManager/ControlManagerPorts.h"
#include "Client/Relays/Registration/Ports/RegistrationReplyPorts.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"
#include "Client/Sites/Store/SitePorts.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileLocation.h"

class ActionHistoryIO;
class ActionParameterTable;
class ClientBusyTracker;
class ActionHistoryLogger;
class ActiveAction;
class AdviceList;
class MessageLocation;
class DownloadConfiguration;
class Site;
struct IOChannelStatus;
class UIData;

// The action is not in the relevant-action list.
class RelevantActionNotFound : public DebuggableException {};
// The action is not in the advice list.
class NoSuchAction : public DebuggableException {};

// The client-log line that names the action; nothing when neither id is set.
std::optional<std::string> ActionLogLine(ActionLogID const& id, std::string_view text);
// Writes that line to the client log.
void LogActionMessage(ActionLogID const& id, std::string_view text);
void LogActionMessageErrorNumber(ActionLogID const& id, std::uint32_t number);
// The client-log line for a UI channel's start or end for the user.
std::string LoginMessageText(IOChannelStatus const& status, std::string_view user, bool login);
void LoginMessage(IOChannelStatus const& status, std::string_view user, bool login);
// The action lock holds: it has no expiry, or it expires after the apparent server date.
bool IsActionLockActive(RegistrationPort const* registration);
// As above for an action of the site: never for an action site or a site the lock omits.
bool IsActionLockActive(RegistrationPort const* registration, Site const* site);

class ActionManager final : public ActionManagerPort,
                            public ActionEvaluationPort,
                            public GatherActionManager,
                            public SiteActionHooks,
                            public ActionParsingManager,
                            public ControlActionManager,
                            public RegistrationSuccessPort {
 public:
  using ItemList = std::list<RelevantActionItem>;
  using Position = ItemList::iterator;

  static ActionManager& The();

  // Tests make their own; the agent uses The().
  ActionManager();
  ~ActionManager() override;
  ActionManager(ActionManager const&) = delete;
  ActionManager& operator=(ActionManager const&) = delete;

  void SetServices(ActionManagerServices const& services) { m_services = services; }
  ActionManagerServices const& Services() const { return m_services; }
  // The advice list the locations are read from; the agent's own unless a test gives one.
  void SetAdviceList(AdviceList* list) { m_adviceList = list; }
  AdviceList& Advice() const;

  // ---- The relevant-action list
  void AddRelevantAction(MessageLocation& location, std::uint32_t adviceIndex, bool resetConstraint) override;
  void ClearRelevantActionList() override;
  void PurgeActivationConstraintOptimization(MessageLocation& leader, std::uint32_t adviceIndex) override;
  void PurgeActivationConstraintOptimization(std::uint32_t adviceIndex);
  // The advice entries [first, end) are gone and the later ones moved down.
  void RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) override;
  void LocationRelevant(SiteMessageLocation& location, bool relevant) override;
  void LocationRelevant(MessageLocation const& location, bool relevant);
  // The first complete leaf or group leader on an action site with the id; throws
  // RelevantActionNotFound.
  RelevantActionItem* FindRelevantActionInSet(std::uint64_t actionId);
  // The first item with that index and id; throws RelevantActionNotFound.
  RelevantActionItem* FindRelevantActionInSet(std::uint32_t adviceIndex, std::uint64_t actionId);
  // The item's location and index, with its hold and auto-answer updated; without an item, for
  // a command type other than 0 the advice list is searched (throwing NoSuchAction).
  void FindActionAndAdjustRelevantActionItem(std::uint64_t actionId, bool clearHold, bool autoAnswered,
                                             std::uint32_t commandType, MessageLocation*& location,
                                             std::uint32_t& index);
  bool HasRunnableAction();
  bool IsRelevantAction(std::uint64_t actionId);
  // The first complete leaf or group leader on an action site with the id, in index order;
  // throws NoSuchAction.
  MessageLocation* SearchAdviceList(std::uint64_t actionId, std::uint32_t& index);
  MessageLocation* FindActionLocation(std::uint64_t actionId, std::uint32_t& index);
  void NotifyRegistrationSuccess() override;
  // Cancels the downloads of the item (and of a group's members) and unlinks it; the position
  // moves to the next item.
  void RemoveFromRelevantActionList(Position& position);
  Position Find(std::uint64_t actionId, std::uint32_t adviceIndex);

  ItemList const& RelevantActions() const { return m_relevantActionList; }
  Position WalkPosition() const { return m_relevantActionPos; }
  void SetWalkPosition(Position position) { m_relevantActionPos = position; }
  Position SavedWalkPosition() const { return m_saveRelevantActionPos; }
  void SetSavedWalkPosition(Position position) { m_saveRelevantActionPos = position; }
  Position ListEnd() { return m_relevantActionList.end(); }

  // ---- The running action
  bool IsActiveAction() const override { return m_activeAction != nullptr; }
  // Takes ownership of the action that was started.
  void SetActiveAction(std::unique_ptr<ActiveAction> action);
  void StopActiveAction(bool interruptedByShutdown);
  void StopActiveAction() override { StopActiveAction(false); }
  bool GetActionOfInterestIndex(std::uint32_t& index) const override;
  bool GetActionOfInterest(ActiveActionInfo& action) override;

  // ---- The action site
  Site* GetActionSite() override { return m_actionSite; }
  void SetActionSite(Site* site) { m_actionSite = site; }
  void ClearActionSite() override { m_actionSite = nullptr; }
  bool IsActionSite(Site const* site) const { return site != nullptr && site == m_actionSite; }
  bool IsActionOriginSite(Site const& site) override;
  bool AnyActionSiteIsOriginSite() override;
  void NotifyDeletionAction(std::uint64_t actionId, Site& site) override;
  void ProcessSiteCorvaneTags(Site& site) override;
  // Queues the site's "__metadata" to the user interface when it changed; true when queued.
  bool ProcessSiteCorvaneTags(FileLocation const& siteFolder);
  bool ActionExists(FileLocation const& messageFile, std::uint64_t actionId) override;

  // ---- Walk and evaluation bookkeeping
  void SetScanForHighPriorityActions() override;
  bool ScanningHighPriority() const { return m_scanningHighPriority; }
  void GatherAfterAction() override { m_gatherAfterAction = true; }
  bool GatherAfterActionPending() const { return m_gatherAfterAction; }
  std::uint32_t CreateDeleteCount() const override { return m_createDeleteCount; }
  void ResetCreateDeleteCount() { m_createDeleteCount = 0; }
  TimeInterval TryDelay(std::string_view text) const override;
  void SetRestartOnlyState(bool value);
  bool RestartOnlyState() const { return m_restartOnlyState; }
  void StartBlockActionTimer();
  bool ActionBlocked(Instant& until) const {
    until = m_blockActionTimer;
    return m_blockAction;
  }
  // Whether offers can be shown at all: a self-service program is named or the UI has its main
  // dialog (set by the UI start-up).
  void SetCanDisplayOffers(bool value) { m_canDisplayOffers = value; }
  bool CanDisplayOffers() const { return m_canDisplayOffers; }
  void SetPendingLogin() {}
  void UpdatePendingLogin() {}

  // ---- Taking and completing an action (Client/Actions/Manager/Taking)
  // The restart or shutdown an action asked for, staged until it is carried out.
  struct RestartRequest {
    std::uint64_t actionId = 0;
    // 28 restart, 29 shutdown.
    std::uint32_t commandType = 0;
    bool force = false;
    Instant lastAttempt;
  };
  void SetTakingServices(ActionTakingServices const& services) { m_taking = services; }
  // Tries to make the action at the index the running one; see ActionTaking.cpp. The restart
  // command type is 0 for an ordinary action, 28 or 29 when a restart or shutdown is taken.
  bool TakeAction(std::uint32_t adviceIndex, bool needsConfirmation, bool confirmed, bool restartRetry, bool useDelay,
                  std::uint32_t delaySeconds, std::uint32_t restartCommandType, RelevantActionItem* item,
                  bool& removeItem, bool scriptRestart, ClientBusyTracker& busyTracker);
  // The history rows of an action a user accepted, written before it runs.
  void CreatePreliminaryActionHistory(RelevantActionItem const& item);
  // Records the end of the running action, or after a restart of the agent the end of the
  // action it was running (`actionId`, from the persisted options).
  void ProcessActionCompletion(bool clientRestarted, std::uint64_t actionId);
  void UpdateActionState(std::uint32_t index, bool failed, bool keepGroup, bool updateFailedFlag, bool resample,
                         bool notAGroupStep);
  void SendCompletionMessage(std::uint64_t actionId);
  void SetCompletionStrings(std::uint32_t index, std::uint64_t actionId, std::string const& title,
                            std::string const& text, std::string const& encoding);
  RestartRequest const& StagedRestart() const { return m_restart; }
  // The parameter table of the action being taken, for inspectors; null outside TakeAction.
  ActionParameterTable* CurrentParameterTable() const { return m_currentParameterTable; }
  // The action whose take the current parameter table belongs to.
  std::uint64_t CurrentParameterOwner() const { return m_currentParameterOwner; }
  ActiveAction* RunningAction() const { return m_activeAction.get(); }
  bool DesiredFipsModeAtStart() const { return m_desiredFipsModeAtStart; }
  int WinningFipsConfigurationAtStart() const { return m_winningFipsConfigurationAtStart; }

  // ---- The service pass (Client/Actions/Manager/Taking/ActionServicePass.cpp)
  void SetPassServices(ActionPassPort* services) { m_pass = services; }
  // The clock the pass, the block timer and restart-only mode read (Instant::Now by default);
  // answers the one before. For tests.
  using Clock = Instant (*)();
  Clock SetClockForTesting(Clock clock);
  Instant Now() const { return m_clock(); }
  // One pass of the service loop: advances the running action, or waits in restart-only mode,
  // or reads the user interface's answers and walks the relevant actions within `budget`,
  // taking at most one. `actionId` names an action to try now (0: none).
  void DoWork(std::uint64_t actionId, TimeInterval budget, ClientBusyTracker& busy);
  // Before a report is built: a walk of its own from the head of the list (1 s, then 1 ms more when
  // it started an action), so that the report carries the action states of now; the pass's advice
  // index and walk position are kept. Nothing in restart-only mode. (ActionReportPreparation.cpp)
  void PrepareForReport(ClientBusyTracker& busy);
  // The restart or shutdown a user accepted waits for the walk to find no accepted action.
  bool RestartStaged() const { return m_stagedRestartOnlyState; }

  // ---- History and restarts
  // Opens the history database ("ActionHistory.db") in the folder and purges what is older than the kept days;
  // false (keeping the previous database) on any error.
  bool InitializeActionHistory(FileLocation const& folder, ActionHistoryLogger& logger);
  ActionHistoryIO* History() { return m_actionHistoryIO.get(); }
  void UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t activeCount,
                                         std::uint16_t totalCount, Instant time, std::uint16_t state,
                                         std::string const& text);
  // An action whose notation knows of no run (its message came back after it was gone from the
  // site, or its state was lost) while the history holds one: the notation takes over the run's
  // count, and an action without its own retry rule is marked as tried, so that the run is not
  // repeated unless the action's settings ask for another. True when it did.
  bool TakeOverRunFromHistory(std::uint32_t adviceIndex, NotationReference& notation);
  // A run closed at start without its completion: a report is asked for, with the action's
  // state analysis evaluated again.
  void ReportClosedRun(std::uint32_t adviceIndex);
  // After a reboot, forgets the restart every action waited for.
  void InitPendingRestart();

  // ---- Log lines (ActionParsingManager)
  ActionLogID ComputeActionIdentifier(std::uint32_t adviceIndex) override;
  void LogActionMessage(ActionLogID const& id, std::string_view text) override;
  void RemoveFromPendingList(std::uint64_t actionId) override { RemoveFromDownloadPendingList(actionId); }
  void ResetTestConstraint(RelevantActionItem& item, std::uint64_t actionId, std::uint8_t code) override;

  // ---- The download-pending list
  void AddToDownloadPendingList(std::uint64_t actionId, TimeInterval const& interval,
                                std::vector<RelevantDownloadItem> const& downloads, PendingDownloadStatus status);
  bool RemoveFromDownloadPendingList(std::uint64_t actionId);
  void TriggerDownloadsBlockedByBusy();
  void ReceivedDownloadPing(std::uint64_t actionId) override;
  void ReceivedDownloadCRCPing(std::uint32_t crc) override;
  bool HasDownloadWaiting() const;
  void NonTimerTriggerPendingDownloads() override;
  bool NonTimerTrigger() const { return m_nonTimerTrigger; }
  void ClearNonTimerTrigger() { m_nonTimerTrigger = false; }

  // ---- Downloads of relevant actions (ActionDownloads.cpp)
  // Whether the relay (or a peer) has the downloads; asked again only when the action's wait on
  // the pending list allows it, and a no puts the action back on the list.
  // The relay's answer decides the configuration's sources; item by item, the items it has
  // leave the list.
  bool DownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                          std::vector<RelevantDownloadItem>& items);
  bool AllDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration& configuration,
                             std::vector<RelevantDownloadItem>& items, std::uint32_t& status);
  // The status of the action's newest pending entry; 5 (no job) without one.
  PendingDownloadStatus DownloadStatus(std::uint64_t actionId) const;
  // Start-up: removes what the download folders hold for actions that are not relevant.
  void PurgeNonRelevantPreCacheDownloads();
  // The record "removed" that a download of the group left in a sub-action's folder (the files
  // it removed to make room), under the download folder's `folderName`: logged for the
  // sub-action and deleted.
  void LogRemovedFiles(std::uint32_t groupIndex, std::string const& folderName);

 private:
  bool StopRequested() const;
  void Queue(std::unique_ptr<UIData> item);
  void CancelDownloads(std::uint64_t actionId, MessageLocation const& location);
  // Unlinks the item, moving either walk position on it to the next item.
  Position Erase(Position position);
  void Reindex();
  bool IsListedAction(MessageLocation const& location, std::uint32_t index) const;

  ActionManagerServices m_services;
  AdviceList* m_adviceList = nullptr;
  Site* m_actionSite = nullptr;
  bool m_nonTimerTrigger = false;
  OpenSSLHashValue m_siteMetadataHash;
  bool m_siteMetadataHashSet = false;

  ItemList m_relevantActionList;
  // Every item by (id, index), so that an insert finds its place without a walk.
  std::map<std::pair<std::uint64_t, std::uint32_t>, Position> m_byKey;
  Position m_relevantActionPos;
  Position m_saveRelevantActionPos;
  std::unique_ptr<ActiveAction> m_activeAction;
  std::uint32_t m_adviceListIndex = 0;
  bool m_scanningHighPriority = false;
  bool m_gatherAfterAction = false;
  std::unique_ptr<ActionHistoryIO> m_actionHistoryIO;
  friend class ActionTaker;
  friend class ActionCompleter;
  friend class ServicePass;
  ActionPassPort* m_pass = nullptr;
  bool m_stagedRestartOnlyState = false;
  bool m_unixUseDelay = false;
  std::uint32_t m_unixSecondsDelay = 0;
  std::uint32_t m_restartTryCount = 0;
  bool m_sendFinalReport = false;
  ActionTakingServices m_taking;
  RestartRequest m_restart;
  ActionParameterTable* m_currentParameterTable = nullptr;
  std::uint64_t m_currentParameterOwner = 0;
  // The FIPS mode wanted and the configuration that won when the running action started.
  bool m_desiredFipsModeAtStart = false;
  int m_winningFipsConfigurationAtStart = 0;
  std::uint32_t m_createDeleteCount = 0;
  bool m_restartOnlyState = false;
  bool m_blockAction = false;
  bool m_canDisplayOffers = true;
  Instant m_blockActionTimer;
  Clock m_clock = &Instant::Now;
};
