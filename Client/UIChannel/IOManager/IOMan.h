#pragma once
// IOMan: the agent's IO manager, one object with one thread. The thread keeps one UI channel for
// every graphical user session, starts and restarts the UI processes under fixed retry rules,
// routes documents to the channels, hands the UI's answers back to the main loop, returns the
// actions whose users are gone or whose deadlines passed, reports logins, logouts and UI
// failures, and runs the UDP command listener, turning its commands into work for the control
// manager and the fast-query manager.
//
// Retry rules: a UI that fails before its process is forked is tried again every 30 seconds
// (reported at most once an hour); a UI that fails after its launch is restarted after 5
// minutes, twice, and after the third failure only once 24 hours have passed since the last
// kill, as a new channel with a fresh try count; a UI that then stays alive for more than an
// hour starts again from a try count of 0.
//
// Only the IO manager thread touches the channel list, the pending actions, the deadlines, the
// modes and the refresh timers; the login counts are written under a lock and read from the
// main thread.

#include <atomic>
#include <climits>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/ActionHistoryLogger.h"
#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/UIChannel/IOChannel.h"
#include "Client/UIChannel/IOManager/IOManPorts.h"
#include "Client/UIChannel/IOManager/Texts/IOManTexts.h"
#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/RemoveRequestSender.h"
#include "Client/UIChannel/UIActionItems.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Client/UIChannel/UserSettings/UserSettings.h"

class IOMan;
class PortableThread;

// The action history's reports while it is opened on the IO manager's thread go to the main
// loop as client-log lines.
class IOManActionHistoryLogger : public ActionHistoryLogger {
 public:
  explicit IOManActionHistoryLogger(IOMan& manager) : m_manager(manager) {}
  void Log(UStringRef<UTF8> const& line) override;

 private:
  IOMan& m_manager;
};

using PendingActionList = std::list<std::unique_ptr<UIActionData>>;
using OfferList = std::list<std::unique_ptr<UIOfferData>>;
using ProgressList = std::list<std::unique_ptr<UIActionProgressData>>;
using ActionScriptList = std::list<std::unique_ptr<UIActionScriptData>>;
using MessageMap = std::map<std::uint64_t, MessageRequestElement>;

// Whether a file of the UI cache goes to a starting UI: every name not beginning with "_", every
// "_" name not ending in ".html", and of the "_….html" pages only "_noselection.html",
// "_currentDashboard.html" and "_currentTechnician.html" (ignoring case).
bool ShouldSendToClient(FileLocation const& file);
// The part of an action's state text after its first colon, one blank after it skipped; empty
// without a colon.
std::string ActionStateAfterColon(std::string const& text);
// Whether a dashboard tab is not one of "Offers", "Progress", "Dashboard" and "Technician".
bool IsExtendedTab(std::string const& tab);

class IOMan : public IOManagerPort, public IOChannelOwner, public ListenerIOPort, public IOChannelsSender {
 public:
  static constexpr unsigned cIOChannelTerminateWaitMsec = 4000;
  static constexpr unsigned cIOChannelTerminateSleepMsec = 100;
  // The longest text a listener log line keeps: the texts come from the network.
  static constexpr std::size_t kMaxLogText = 4096;
  static constexpr Instant kNoDeadline = Instant(INT64_MAX);

  // Reads the modes, opens the action history (when asked) and the user settings, and starts
  // the thread unless the services say otherwise.
  IOMan(IOManQueues const& queues, UIMainArguments const& arguments, IOManServices services = {});
  IOMan(IOMan const&) = delete;
  IOMan& operator=(IOMan const&) = delete;
  // Stops the thread and waits for it to end.
  ~IOMan() override;

  // IOManagerPort.
  std::uint32_t LocalLoginCount() override { return GetLocalLoginCount(); }
  std::uint32_t RemoteLoginCount() override { return GetRemoteLoginCount(); }
  bool AnyMainDialogVisible() override { return ExistsMDVisible(); }
  void SetUseLocale(bool useLocale) override;
  bool GetUseLocale() override;
  bool ThreadFinished() override { return m_threadFinished.load(); }

  // IOChannelOwner.
  UIMessageQueue& InboundQueue() override { return m_inbound; }
  bool IsPowerSaveMode() override { return m_powerSaveMode.load() != 0; }
  void LogLine(std::string const& line) override { ITListenerLog(line, false); }

  // The thread.
  static void IOManThreadFunction(void* manager);
  void Run();
  // One pass of the loop with the listener, as the thread makes it (without the sleep).
  void RunPass(ITListener& listener, Instant now);
  void SleepLogic();

  void RefreshIOChannels(Instant now);
  void TryToStartChannelHelper(IOChannel& channel, SessionInfo const& session);
  void InitializeNewIOChannels();
  void FindEarliestDeadline();
  void EnforceDeadlines(Instant now);
  Instant EarliestDeadline() const { return m_earliestDeadline; }

  void SetLoginCounts(std::uint32_t local, std::uint32_t remote);
  std::uint32_t GetLocalLoginCount();
  std::uint32_t GetRemoteLoginCount();
  std::uint32_t GetLoginCountOfInterest(bool remote);
  std::uint32_t GetKilledOrDisabledChannelCount(bool remote);
  // Whether a UI the action applies to runs but has not been brought up to date yet (its process
  // connected, its start-up data not sent): the action is shown to it once it is.
  bool HasApplicableStartingChannel(UIActionData const& action);

  void LogKillEvent(IOChannel& channel);
  void LogSessionRemoval(IOChannel& channel);
  void SendActivityTrackingLogOn(std::uint32_t channelID);
  void SendActivityTrackingLogOff(std::uint32_t channelID);

  void Process_UIMain_To_IOMan(ITListener& listener, Instant now);
  // Shows an action request or answers it at once.
  void LocalUIDataeAction(std::unique_ptr<UIActionData>& action);

  // The records replayed to every UI that starts later.
  UIOfferData* FindOffer(std::uint64_t offerID);
  // Unlinks the offer (deleting its page file), else with remove the action script of that ID,
  // else forgets the users' records of the offer in the action history. Each Remove hands the
  // unlinked item to the caller unless remove is set, which destroys it.
  std::unique_ptr<UIOfferData> RemoveOffer(std::uint64_t offerID, bool remove);
  UIActionData* FindAction(std::uint64_t actionID);
  std::unique_ptr<UIActionData> RemoveAction(std::uint64_t actionID, bool remove);
  UIActionProgressData* FindProgress(std::uint64_t actionID);
  std::unique_ptr<UIActionProgressData> RemoveProgress(std::uint64_t actionID, bool remove);
  // Whether the user sees the offer for the first time (recording that he now has), and whether
  // he hid it. Without an action history: neither.
  void GetOfferInfo(std::uint64_t offerID, std::string const& userName, bool& isNew, bool& hidden);
  void UpdateActionStateInOfferList(std::uint64_t actionID, std::string const& state);
  // "_offer{ID}.html" in the UI cache folder.
  FileLocation CreateOfferHtmlLoc(std::uint64_t offerID) const;
  // The folder the UI support files and the offer pages are in.
  std::string UICacheFolder() const;
  OfferList const& Offers() const { return m_offers; }
  ProgressList const& ProgressEntries() const { return m_progress; }
  ActionScriptList const& ActionScripts() const { return m_actionScripts; }
  MessageMap const& Messages() const { return m_messages; }
  UIStartQuietModeData const* QuietMode() const { return m_quietMode.get(); }
  std::int32_t TrayMode() const { return m_trayMode; }
  std::int32_t BalloonMode() const { return m_balloonMode; }
  bool MainDialogEnabled() const { return m_mainDialogEnabled; }

  // Sends a ready channel its start-up data and every record, then moves it to state 2; a killed
  // or disabled one (not started) only gets the deadlines it could have shown fixed.
  void InitializeIOChannel(IOChannel& channel);
  // The stored messages not yet expired, to one initialised channel.
  void ResendCurrentMessages(IOChannel& channel);
  void Process_IThread_To_IOMan(Instant now);
  void Process_UDP_Messages(ITListener& listener, Instant now) { listener.GetPendingMessage(now); }

  // ListenerIOPort: the listener's commands and (debug) log lines.
  void ITListenerCommand(ControlCommand const& command) override;
  void ITListenerLog(std::string const& text) override { ITListenerLog(text, true); }
  // From any thread. Line breaks and control characters are escaped, at most 4 KiB kept.
  void ITListenerLog(std::string const& text, bool debug);

  // Routing.
  bool SendToSingleIOChannel(std::string const& text, IOChannel* channel);
  bool SendToIOChannels(std::string const& text, std::string const& group, bool includeRemote, bool& disabledSeen,
                        IOChannel const* skip);
  void SendToIOChannels(std::string const& document, std::string const& group, bool includeRemote,
                        std::optional<std::uint32_t> excludedChannel) override;
  bool SendToIOChannel(std::uint32_t routingNumber, std::string const& text);
  bool IsApplicableChannel(IOChannel* channel, bool includeRemote, std::string const& group);
  IOChannel* FindIOChannel(std::uint32_t channelID);
  void ClosePipeMessage(IOChannel& channel);
  bool IsGroupMember(IOChannel& channel, std::string const& group);

  void AlertClient();
  void SetChildUIActive();
  bool ExistsMDVisible() const { return m_mainDialogVisible.load(); }
  void SetMainDialogVisible(bool visible) { m_mainDialogVisible.store(visible); }

  // The membership test's platform hooks: on this platform no group list and no directory.
  void GetLocalGroupList(std::int64_t sessionID, std::vector<LocalGroupInfo>& groups);
  bool IsDomainGroupMember(std::int64_t sessionID, std::uint32_t channelID, std::u16string const& group);
  void PurgeDomainGroupCacheEntries(std::int64_t sessionID, std::uint32_t channelID);
  void PurgeOldDomainGroupCacheEntries(Instant oldest, Instant now);

  // What the UI documents' code reads and changes.
  std::list<IOChannelRef>& Channels() { return m_channels; }
  PendingActionList& PendingActions() { return m_pendingActions; }
  void AppendPendingAction(std::unique_ptr<UIActionData> action) { m_pendingActions.push_back(std::move(action)); }
  // Hands an item to the main loop.
  void ToUIMain(std::unique_ptr<UIData> item);
  std::uint32_t PowerSaveMode() const { return m_powerSaveMode.load(); }
  void SetPowerSaveMode(std::uint32_t mode) { m_powerSaveMode.store(mode); }
  std::uint32_t UIEnableMode() const { return m_enableMode; }
  std::uint32_t UIMissingHoldMode() const { return m_missingHoldMode; }
  bool UIVersionMatches() const { return m_versionMatches; }
  UserSettings* GetUserSettings() { return m_userSettings.get(); }
  ActionHistoryIO* GetActionHistory() { return m_actionHistory.get(); }
  // The start-up settings with the locale flag as last set.
  InitialUISettings StartupSettings() const {
    InitialUISettings settings = m_settings;
    settings.useLocale = m_useLocale.load();
    return settings;
  }
  // The reminder a user chose, for every channel initialised later.
  void SetRemindInterval(TimeInterval interval) { m_settings.remindInterval = interval; }
  void SetRemindTime(TimeObject const& time) { m_settings.remindTime = NullOr<TimeObject>(time); }
  // The self-service application's version-3 mode.
  bool OZKV3Enabled() const { return m_settings.ozkV3Enable; }
  UIMainArguments const& Arguments() const { return m_arguments; }
  IOManQueues const& Queues() const { return m_queues; }
  Instant Now() const;
  // Ends the loop at its next check, as the process-wide stop flag does.
  void RequestStop() { m_stop.store(true); }

 private:
  bool Stopping() const;
  void ReturnAction(std::unique_ptr<UIActionData> action);
  bool MustEnforceDeadline(UIActionData const& action);
  bool HasApplicableInitialisedChannel(UIActionData const& action);
  void HandleUIMainItem(std::unique_ptr<UIData>& item, ITListener& listener, Instant now);
  void HandleOffer(std::unique_ptr<UIData>& item);
  void HandleProgress(std::unique_ptr<UIData>& item);
  void HandleMessage(std::unique_ptr<UIData>& item);
  // Sends to every channel.
  void Broadcast(std::string const& document);
  // Gives a waiting action without deadline its deadline (reported to the main loop) and lowers
  // the earliest deadline to it.
  TimeObject FixDeadline(UIActionData& action);
  void InitializeReadyChannel(IOChannel& channel);
  void QueueCommand(UIDataQueue& queue, ControlCommand const& command, std::string text);
  void DroppedCommand(ControlCommand const& command, char const* owner);
  void StopChannels();
  void ReapUIProcesses();

  std::mutex m_loginLock;
  std::uint32_t m_localLogins = 0;
  std::uint32_t m_remoteLogins = 0;
  std::atomic<bool> m_refreshNow{false};
  bool m_versionMatches = true;
  std::atomic<bool> m_mainDialogVisible{false};
  UIMessageQueue m_inbound;
  IOManQueues m_queues;
  UIMainArguments m_arguments;
  IOManServices m_services;
  std::list<IOChannelRef> m_channels;
  PendingActionList m_pendingActions;
  OfferList m_offers;
  ProgressList m_progress;
  ActionScriptList m_actionScripts;
  MessageMap m_messages;
  std::unique_ptr<UIStartQuietModeData> m_quietMode;
  std::int32_t m_trayMode = 2;
  std::int32_t m_balloonMode = 1;
  bool m_mainDialogEnabled = true;
  std::int64_t m_idleThreshold = 0;
  Instant m_earliestDeadline = kNoDeadline;
  InitialUISettings m_settings;
  std::atomic<bool> m_useLocale{false};
  std::atomic<bool> m_threadFinished{false};
  std::atomic<bool> m_stop{false};
  std::atomic<std::uint32_t> m_powerSaveMode{0};
  std::uint32_t m_enableMode = 0;
  std::uint32_t m_missingHoldMode = 1;
  std::unique_ptr<IOManActionHistoryLogger> m_historyLogger;
  std::unique_ptr<ActionHistoryIO> m_actionHistory;
  std::unique_ptr<UserSettings> m_userSettings;
  Instant m_lastRefresh{0};
  Instant m_lastKilledCheck{0};
  Instant m_lastPurge{0};
  bool m_documentsDropLogged = false;
  // The UI processes started and not yet waited for.
  std::vector<pid_t> m_uiProcesses;
  PortableThread* m_thread = nullptr;
};

// Installs IOMan as the IO manager UIMainInitialize creates, with these services (their ports
// must outlive it).
void InstallIOManFactory(IOManServices services);
