#include "Client/UIChannel/IOManager/IOMan.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cctype>

#include "Core/PortableThread.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/Threadable.h"
#include "Crypto/Base/ThreadCryptoState.h"
#include "Files/FileLocation.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kPurgeInterval = 600 * kSecond;
constexpr std::int64_t kGroupCacheAge = 3600 * kSecond;
constexpr std::int64_t kKilledCheckInterval = 3 * kSecond;
constexpr std::int64_t kRecentKill = 120 * kSecond;
constexpr std::int64_t kRefreshInterval = 30 * kSecond;
constexpr std::int64_t kLaunchRetry = 30 * kSecond;
constexpr std::int64_t kFailureRetry = 300 * kSecond;
constexpr std::int64_t kTryCountReset = 3600 * kSecond;
constexpr std::int64_t kRemovalAge = 86'400 * kSecond;
constexpr std::uint8_t kConstraintSession = 217;
constexpr std::uint8_t kConstraintNoSession = 4;

// Whether more than the interval passed from then to now, or the clock went back.
bool Passed(Instant now, Instant then, std::int64_t interval) {
  std::int64_t const elapsed = (now - then).Microseconds();
  return elapsed < 0 || elapsed > interval;
}

// Whether less than the interval passed and the clock did not go back.
bool Within(Instant now, Instant then, std::int64_t interval) {
  std::int64_t const elapsed = (now - then).Microseconds();
  return elapsed >= 0 && elapsed < interval;
}

bool EqualsIgnoringCase(std::string const& a, char const* b) {
  std::size_t const length = std::char_traits<char>::length(b);
  if (a.size() != length) return false;
  for (std::size_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string PayloadText(ControlCommand const& command) {
  std::size_t const length = std::min<std::size_t>(command.argument2, ControlCommand::kPayloadSize);
  return std::string(reinterpret_cast<char const*>(command.payload.data()), length);
}

std::string PercentEncoded(std::string const& text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  AutoUString<UTF8> const encoded =
      PercentEncodeUTF8(UStringRef<UTF8>(bytes, bytes + text.size()), URLEncoder::Unreserved());
  return std::string(AsStringView(encoded.Ref()));
}

std::string UserName(SessionInfo const& session) { return std::string(AsStringView(session.userName.Ref())); }

std::uint32_t EnableModeOf(std::string const& text) {
  if (EqualsIgnoringCase(text, "local")) return 1;
  if (EqualsIgnoringCase(text, "none")) return 2;
  return 0;
}

std::uint32_t HoldModeOf(std::string const& text) {
  if (EqualsIgnoringCase(text, "all")) return 2;
  if (EqualsIgnoringCase(text, "none")) return 0;
  return 1;
}

WinVersion AgentQuadVersion() {
  return WinVersion(ZLN_AGENT_VERSION_MAJOR, ZLN_AGENT_VERSION_MINOR, ZLN_AGENT_VERSION_PATCH, 0, 4);
}

}  // namespace

void IOManActionHistoryLogger::Log(UStringRef<UTF8> const& line) {
  try {
    m_manager.ITListenerLog(std::string(AsStringView(line)), false);
  } catch (...) {
  }
}

IOMan::IOMan(IOManQueues const& queues, UIMainArguments const& arguments, IOManServices services)
    : m_queues(queues), m_arguments(arguments), m_services(std::move(services)), m_settings(arguments.initialSettings) {
  m_useLocale.store(m_settings.useLocale);
  m_trayMode = std::int32_t(m_settings.trayMode);
  m_balloonMode = std::int32_t(m_settings.balloonMode);
  m_mainDialogEnabled = m_settings.hasMainDialog;
  m_idleThreshold = m_settings.idleThreshold.Microseconds();
  m_enableMode = EnableModeOf(arguments.uiEnableMode);
  m_missingHoldMode = HoldModeOf(arguments.uiMissingHoldMode);

  NullOr<WinVersion> version;
  try {
    version = m_services.versionReader ? m_services.versionReader(arguments.uiApplication)
                                       : TryGetFileQuadVersion(FileLocation(UTF8Ref(arguments.uiApplication)));
  } catch (...) {
    version = NullOr<WinVersion>();
  }
  m_versionMatches = version.IsNull() || *version == AgentQuadVersion();

  if (arguments.openActionHistory) {
    try {
      m_historyLogger = std::make_unique<IOManActionHistoryLogger>(*this);
      m_actionHistory =
          std::make_unique<ActionHistoryIO>(FileLocation(UTF8Ref(arguments.actionHistoryLocation)), *m_historyLogger);
    } catch (...) {
      ITListenerLog("ActionHistoryIO failed to initialize: " + std::string(AsStringView(MakeDiagnosticMessage().Ref())),
                    false);
      m_actionHistory.reset();
    }
  }
  try {
    m_userSettings = std::make_unique<UserSettings>(FileLocation(UTF8Ref(arguments.userSettingsLocation)));
  } catch (...) {
    ITListenerLog("UserSettings failed to initialize: " + std::string(AsStringView(MakeDiagnosticMessage().Ref())),
                  false);
    m_userSettings.reset();
  }
  if (m_services.startThread) m_thread = PortableThread::CreatePortableThread(&IOMan::IOManThreadFunction, this);
  if (m_thread == nullptr) m_threadFinished.store(true);
}

IOMan::~IOMan() {
  m_stop.store(true);
  // The thread uses this object until it ends; it is never left running over freed memory.
  if (m_thread != nullptr) {
    while (!m_threadFinished.load()) usleep(cIOChannelTerminateSleepMsec * 1000);
    m_thread->Abandon();
  }
}

Instant IOMan::Now() const { return m_services.clock ? m_services.clock() : Instant::Now(); }

bool IOMan::Stopping() const { return ThreadKiller::m_kill.load() || m_stop.load(); }

void IOMan::SetUseLocale(bool useLocale) {
  m_useLocale.store(useLocale);
  m_refreshNow.store(true);
}

bool IOMan::GetUseLocale() { return m_useLocale.load(); }

void IOMan::IOManThreadFunction(void* argument) {
  auto* const manager = static_cast<IOMan*>(argument);
  SessionInfo::Initialize();
  try {
    manager->Run();
  } catch (...) {
  }
  SessionInfo::Shutdown();
  // Once finished, the process may end before this thread does: what OpenSSL holds for the
  // thread (the random generator its peer messages drew from) is released first.
  ReleaseThreadCryptoState();
  manager->m_threadFinished.store(true);
}

void IOMan::RunPass(ITListener& listener, Instant now) {
  RefreshIOChannels(now);
  InitializeNewIOChannels();
  if (Stopping()) return;
  Process_UIMain_To_IOMan(listener, now);
  if (Stopping()) return;
  Process_IThread_To_IOMan(now);
  if (Stopping()) return;
  Process_UDP_Messages(listener, now);
  if (Stopping()) return;
  EnforceDeadlines(now);
}

void IOMan::Run() {
  auto listener = std::make_unique<ITListener>(*this, m_services.listener);
  while (!Stopping()) {
    RunPass(*listener, Now());
    if (!Stopping()) SleepLogic();
  }
  StopChannels();
  listener->Shutdown();
  listener.reset();
}

void IOMan::StopChannels() {
  for (IOChannelRef const& channel : m_channels) {
    channel->Kill(IOChannelStatus{0, 0, channel->TryCount(), std::uint8_t(channel->Launching() ? 1 : 0)});
  }
  for (unsigned waited = 0; waited < cIOChannelTerminateWaitMsec / cIOChannelTerminateSleepMsec; ++waited) {
    bool const held = std::any_of(m_channels.begin(), m_channels.end(),
                                  [](IOChannelRef const& channel) { return channel->GetRefCount() > 1; });
    if (!held) break;
    usleep(cIOChannelTerminateSleepMsec * 1000);
  }
  for (IOChannelRef const& channel : m_channels)
    if (channel->GetRefCount() > 1) channel->TerminateUIProcess();
}

void IOMan::SleepLogic() {
  unsigned const slices = m_powerSaveMode.load() != 0 ? 10 : 1;
  for (unsigned slice = 0; slice < slices && !Stopping(); ++slice) usleep(100'000);
}

void IOMan::ToUIMain(std::unique_ptr<UIData> item) { m_queues.ioManToUIMain.WriteMessage(item); }

void IOMan::RefreshIOChannels(Instant now) {
  if (Passed(now, m_lastPurge, kPurgeInterval)) {
    m_lastPurge = now;
    PurgeOldDomainGroupCacheEntries(now - TimeInterval(kGroupCacheAge), now);
  }
  if (Within(now, m_lastKilledCheck, kKilledCheckInterval)) return;
  m_lastKilledCheck = now;
  ReapUIProcesses();
  bool forced = false;
  for (IOChannelRef const& channel : m_channels) {
    if (channel->ExitCheckTimeout()) {
      channel->KillIfMissingPid();
      channel->KillIfPipesDied();
    }
    if (channel->Killed()) {
      LogKillEvent(*channel);
      // A kill this recent is followed at once; a start that keeps failing before its launch waits
      // for the next refresh.
      if (m_refreshNow.load() ||
          (!channel->Launching() && (now - channel->GetStateChangeTime()).Microseconds() < kRecentKill))
        forced = true;
    }
  }
  if (!forced && Within(now, m_lastRefresh, kRefreshInterval)) return;

  m_lastRefresh = now;
  SessionInfo::RefreshList();
  std::uint32_t console = 0;
  std::uint32_t others = 0;
  SessionInfo::GetLoginCounts(console, others);
  SetLoginCounts(console, others);
  std::list<SessionInfo> const sessions = SessionInfo::GetList();

  bool changed = false;
  for (auto it = m_channels.begin(); it != m_channels.end();) {
    IOChannelRef const channel = *it;
    auto const session = std::find_if(sessions.begin(), sessions.end(), [&](SessionInfo const& entry) {
      return entry.sessionID == std::int64_t(channel->ChannelID()) && entry.userID != 0;
    });
    bool remove = false;
    if (session == sessions.end()) {
      ClosePipeMessage(*channel);
      remove = true;
    } else if (channel->Killed()) {
      remove = m_refreshNow.load() || Passed(now, channel->GetStateChangeTime(), kRemovalAge);
    } else if (channel->TryCount() != 0 && Passed(now, channel->GetStateChangeTime(), kTryCountReset)) {
      channel->SetTryCount(0);
    }
    if (channel->ChildAppStateChanged()) changed = true;
    if (!remove) {
      ++it;
      continue;
    }
    PurgeDomainGroupCacheEntries(-1, channel->ChannelID());
    LogSessionRemoval(*channel);
    it = m_channels.erase(it);
    changed = true;
    SendActivityTrackingLogOff(channel->ChannelID());
  }
  m_refreshNow.store(false);

  for (SessionInfo const& session : sessions) {
    std::string const user = UserName(session);
    if (user == "root" || user == "_mbsetupuser") continue;
    // A greeter or a text console cannot show a UI.
    if (!session.IsGraphicalUserSession()) continue;
    if (session.sessionID <= 0 || session.sessionID > std::int64_t(UINT32_MAX)) continue;
    IOChannel* const existing = FindIOChannel(std::uint32_t(session.sessionID));
    if (existing == nullptr) {
      auto* const created = new IOChannel(std::uint32_t(session.sessionID), m_inbound, *this, user,
                                          m_settings.ozkV2Mode == 1);
      m_channels.emplace_back(created);
      TryToStartChannelHelper(*created, session);
      SendActivityTrackingLogOn(created->ChannelID());
      changed = true;
      continue;
    }
    if (!existing->Killed()) continue;
    Instant const killed = existing->GetStateChangeTime();
    if (existing->Launching()) {
      if (!Passed(now, killed, kLaunchRetry)) continue;
    } else {
      if (existing->TryCount() >= cMaxIOChannelRetryCount) continue;
      if (!Passed(now, killed, kFailureRetry)) continue;
      existing->SetTryCount(existing->TryCount() + 1);
    }
    existing->Unkill();
    TryToStartChannelHelper(*existing, session);
    changed = true;
  }

  if (changed) {
    std::uint32_t const local = GetLocalLoginCount();
    std::uint32_t const remote = GetRemoteLoginCount();
    for (auto it = m_pendingActions.begin(); it != m_pendingActions.end();) {
      UIActionData& action = **it;
      if (action.needsLoggedInUser) {
        if (GetLoginCountOfInterest(false) == 0 &&
            (!action.includeRemoteSessions || GetLoginCountOfInterest(true) == 0)) {
          std::unique_ptr<UIActionData> gone = std::move(*it);
          it = m_pendingActions.erase(it);
          ReturnAction(std::move(gone));
          continue;
        }
      } else {
        bool const someSession = local != 0 || (action.includeRemoteSessions && remote != 0);
        std::uint8_t const code = action.watchesSessionConstraint && someSession && HasApplicableInitialisedChannel(action)
                                      ? kConstraintSession
                                      : kConstraintNoSession;
        if (!action.constraintCode || *action.constraintCode != code) {
          action.constraintCode = code;
          ToUIMain(std::make_unique<UIChangeActionConstraintData>(action.actionID, code, action.postActionCommand));
        }
      }
      ++it;
    }
    FindEarliestDeadline();
  }
  m_lastRefresh = Now();
}

void IOMan::ReapUIProcesses() {
  for (auto it = m_uiProcesses.begin(); it != m_uiProcesses.end();) {
    int status = 0;
    pid_t const done = waitpid(*it, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) {
      ++it;
      continue;
    }
    it = m_uiProcesses.erase(it);
  }
}

void IOMan::TryToStartChannelHelper(IOChannel& channel, SessionInfo const& session) {
  channel.Reset();
  IOChannelStatus status;
  if (m_versionMatches) {
    status = channel.Start(session, m_arguments.uiApplication, m_arguments.uiFolder, m_arguments.uiArgument,
                           m_arguments.startFlag, m_enableMode);
    if (status.reason == 21)
      channel.SetDisabled(true);
    else if (status.reason != 0 && !channel.Killed())
      channel.Kill(status);
  } else {
    channel.SetDisabled(true);
    status = IOChannelStatus{37, 0, 0, 1};
  }
  // Every UI process started is waited for once it ends, so none is left a zombie.
  pid_t const launched = channel.LaunchedProcess();
  if (launched > 0 && std::find(m_uiProcesses.begin(), m_uiProcesses.end(), launched) == m_uiProcesses.end())
    m_uiProcesses.push_back(launched);
  if (channel.ShouldLogUIUserLogin()) ToUIMain(std::make_unique<UIUserLoginData>(status, UserName(session)));
}

void IOMan::InitializeNewIOChannels() {
  for (IOChannelRef const& channel : m_channels) {
    std::uint32_t const state = channel->GetState();
    if (state == 2) continue;
    if (!(state == 1 || (state == 0 && (channel->Killed() || channel->Disabled())))) continue;
    InitializeIOChannel(*channel);
    if (channel->GetState() != 2) continue;
    for (auto it = m_pendingActions.begin(); it != m_pendingActions.end();) {
      UIActionData& action = **it;
      if (action.availabilityCheckOnly &&
          IsApplicableChannel(channel.Get(), action.includeRemoteSessions, action.userGroup)) {
        std::unique_ptr<UIActionData> answered = std::move(*it);
        it = m_pendingActions.erase(it);
        answered->userAccepted = true;
        ToUIMain(std::move(answered));
        continue;
      }
      ++it;
    }
  }
}

void IOMan::ReturnAction(std::unique_ptr<UIActionData> action) {
  if (action->CarriesCommandType())
    action->userAccepted = true;
  else
    action->noUser = true;
  ToUIMain(std::move(action));
}

bool IOMan::HasApplicableInitialisedChannel(UIActionData const& action) {
  return std::any_of(m_channels.begin(), m_channels.end(), [&](IOChannelRef const& channel) {
    return channel->GetState() == 2 &&
           IsApplicableChannel(channel.Get(), action.includeRemoteSessions, action.userGroup);
  });
}

bool IOMan::HasApplicableStartingChannel(UIActionData const& action) {
  // Killing a channel clears its started flag, and a disabled channel is never started.
  return std::any_of(m_channels.begin(), m_channels.end(), [&](IOChannelRef const& channel) {
    return channel->GetState() != 2 && channel->Started() &&
           IsApplicableChannel(channel.Get(), action.includeRemoteSessions, action.userGroup);
  });
}

bool IOMan::MustEnforceDeadline(UIActionData const& action) {
  if (!action.watchesSessionConstraint || !action.hasDeadlineBehaviour) return false;
  if (GetLocalLoginCount() == 0 && !(action.includeRemoteSessions && GetRemoteLoginCount() != 0)) return false;
  bool applicable = false;
  for (IOChannelRef const& channel : m_channels) {
    if (channel->GetState() != 2 || !IsApplicableChannel(channel.Get(), action.includeRemoteSessions, action.userGroup))
      continue;
    if (!channel->Killed() && !channel->Disabled()) return false;
    applicable = true;
  }
  return applicable;
}

void IOMan::FindEarliestDeadline() {
  m_earliestDeadline = kNoDeadline;
  for (auto const& action : m_pendingActions)
    if (action->HasDeadline() && MustEnforceDeadline(*action))
      m_earliestDeadline = std::min(m_earliestDeadline, Instant(action->deadline));
}

void IOMan::EnforceDeadlines(Instant now) {
  if (now < m_earliestDeadline) return;
  m_earliestDeadline = kNoDeadline;
  TimeObject const localNow(now, TimeZone::Local());
  for (auto it = m_pendingActions.begin(); it != m_pendingActions.end();) {
    UIActionData const& action = **it;
    if (!action.HasDeadline() || !MustEnforceDeadline(action)) {
      ++it;
      continue;
    }
    if (localNow < action.deadline) {
      m_earliestDeadline = std::min(m_earliestDeadline, Instant(action.deadline));
      ++it;
      continue;
    }
    std::unique_ptr<UIActionData> due = std::move(*it);
    it = m_pendingActions.erase(it);
    ReturnAction(std::move(due));
  }
}

void IOMan::SetLoginCounts(std::uint32_t local, std::uint32_t remote) {
  bool fell = false;
  {
    std::lock_guard<std::mutex> const hold(m_loginLock);
    fell = (m_localLogins != 0 && local == 0) || (m_remoteLogins != 0 && remote == 0);
    m_localLogins = local;
    m_remoteLogins = remote;
  }
  if (fell) ToUIMain(std::make_unique<UIUserLogoutData>());
}

std::uint32_t IOMan::GetLocalLoginCount() {
  std::lock_guard<std::mutex> const hold(m_loginLock);
  return m_localLogins;
}

std::uint32_t IOMan::GetRemoteLoginCount() {
  std::lock_guard<std::mutex> const hold(m_loginLock);
  return m_remoteLogins;
}

std::uint32_t IOMan::GetLoginCountOfInterest(bool remote) {
  std::uint32_t count = 0;
  for (IOChannelRef const& channel : m_channels) {
    if (channel->Remote() != remote) continue;
    if (m_missingHoldMode == 2)
      ++count;
    else if (m_missingHoldMode == 1) {
      if (channel->Started() || channel->Killed()) ++count;
    } else if (channel->Started()) {
      std::uint32_t const state = channel->GetChildAppState();
      if (state == 0 || state == 1 || state == 3) ++count;
    }
  }
  return count;
}

std::uint32_t IOMan::GetKilledOrDisabledChannelCount(bool remote) {
  std::uint32_t count = 0;
  for (IOChannelRef const& channel : m_channels) {
    if (channel->Remote() != remote) continue;
    if (m_missingHoldMode == 2 && (channel->Killed() || channel->Disabled())) ++count;
    if (m_missingHoldMode == 1 && channel->Killed()) ++count;
  }
  return count;
}

void IOMan::LogKillEvent(IOChannel& channel) {
  if (channel.GetKillEventLogged()) return;
  channel.SetKillEventLogged();
  ToUIMain(std::make_unique<UISessionErrorData>(channel.GetKillReason(), channel.UserName()));
}

void IOMan::LogSessionRemoval(IOChannel& channel) {
  ToUIMain(std::make_unique<UISessionErrorData>(IOChannelStatus{}, channel.UserName()));
}

void IOMan::SendActivityTrackingLogOn(std::uint32_t channelID) {
  ToUIMain(std::make_unique<UIActivityTrackingLogOn>(channelID));
}

void IOMan::SendActivityTrackingLogOff(std::uint32_t channelID) {
  ToUIMain(std::make_unique<UIActivityTrackingLogOff>(channelID));
}

void IOMan::Process_IThread_To_IOMan(Instant /*now*/) {
  UIMessageList messages;
  m_inbound.ReadMessages(messages);
  for (UIMessage const& message : messages) {
    // An empty message is invalid and dropped; the next one is handled.
    if (message.text.empty()) continue;
    try {
      // The child program's state is the channel's, whoever handles the other documents.
      IOChannel* const channel = FindIOChannel(message.channelID);
      if (channel != nullptr && channel->UpdateChildAppState(message)) continue;
      if (m_services.documents != nullptr) {
        m_services.documents->ProcessInputMessage(*this, message);
        continue;
      }
      if (!m_documentsDropLogged) {
        m_documentsDropLogged = true;
        ITListenerLog("UI documents from session " + std::to_string(message.channelID) +
                          " dropped: this agent handles no UI documents.",
                      true);
      }
    } catch (...) {
      ITListenerLog("A UI document from session " + std::to_string(message.channelID) +
                        " could not be handled: " + std::string(AsStringView(MakeDiagnosticMessage().Ref())),
                    true);
    }
  }
}

void IOMan::QueueCommand(UIDataQueue& queue, ControlCommand const& command, std::string text) {
  std::unique_ptr<UIData> item = std::make_unique<UICommandData>(
      static_cast<std::uint32_t>(command.id), command.argument, command.argument2, command.sequence, std::move(text));
  queue.WriteMessage(item);
}

void IOMan::DroppedCommand(ControlCommand const& command, char const* owner) {
  ITListenerLog("Command " + std::to_string(static_cast<std::uint32_t>(command.id)) + " dropped: " + owner +
                    " does not run in this process.",
                true);
}

void IOMan::ITListenerCommand(ControlCommand const& command) {
  if (m_powerSaveMode.load() == 2 && command.id != ClientCommandID::WakeFromDeepSleep) return;
  IOManCommandPorts* const ports = m_services.commands;
  switch (command.id) {
    case ClientCommandID::WakeFromDeepSleep:
      m_queues.ioManToCtrlMan.SetWakeFromDeepSleepCommand(true);
      QueueCommand(m_queues.ioManToCtrlMan, command, command.text);
      return;
    case ClientCommandID::FastQuery:
      QueueCommand(m_queues.ioManToFastQMan, command, command.text);
      return;
    case ClientCommandID::PushNotification: {
      std::string const name = command.text.substr(0, std::min<std::size_t>(command.argument, command.text.size()));
      std::string const payload = PayloadText(command);
      ITListenerLog(name + " received: " + payload, false);
      if (name == "ScannerCommand") {
        if (m_services.scanner != nullptr)
          m_services.scanner->ForwardScannerNotification(payload, 0);
        else
          DroppedCommand(command, "the scanner");
      }
      if (ports != nullptr)
        ports->LastPayloadReceived(payload);
      else
        DroppedCommand(command, "command polling");
      if (name == "ModhubDiscovery") {
        QueueCommand(m_queues.ioManToCtrlMan, command, "StartDiscovery?plugins=" + PercentEncoded(payload));
      } else if (name == "ModhubDisablePlugin" || name == "ModhubEnablePlugin" || name == "ModhubRefreshPluginConfig") {
        QueueCommand(m_queues.ioManToCtrlMan, command,
                     "DynamicRegister?plugins=" + PercentEncoded(payload) + "&action=" + name);
      }
      return;
    }
    case ClientCommandID::PersistentForward:
      if (ports == nullptr) return DroppedCommand(command, "the persistent connection");
      ports->ForwardMessage(command.text, command.argument2, PayloadText(command));
      return;
    case ClientCommandID::OpenPersistentConnection:
      ITListenerLog("Open Persistent Connection command received.", true);
      if (ports == nullptr) return DroppedCommand(command, "the persistent connection");
      ports->PreparePersistentConnection();
      return;
    case ClientCommandID::PeerCommand:
      if (ports == nullptr) return DroppedCommand(command, "peer sharing");
      ports->ReceivedCommand(command.text, command.argument, command.argument2, PayloadText(command));
      return;
    case ClientCommandID::PeerDownload:
    case ClientCommandID::PeerSiteDownload:
      QueueCommand(m_queues.ioManToCtrlMan, command, PayloadText(command));
      return;
    default:
      QueueCommand(m_queues.ioManToCtrlMan, command, command.text);
      return;
  }
}

void IOMan::ITListenerLog(std::string const& text, bool debug) {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>(EscapedLogText(text, kMaxLogText), debug);
  m_queues.ioManToCtrlMan.WriteMessage(item);
}

bool IOMan::SendToSingleIOChannel(std::string const& text, IOChannel* channel) {
  if (channel == nullptr || channel->GetState() != 2 || channel->Killed() || channel->Disabled()) return false;
  channel->Send(UIMessage{channel->ChannelID(), text});
  return true;
}

bool IOMan::SendToIOChannels(std::string const& text, std::string const& group, bool includeRemote,
                             bool& disabledSeen, IOChannel const* skip) {
  bool sent = false;
  for (IOChannelRef const& channel : m_channels) {
    if (channel.Get() == skip || !IsApplicableChannel(channel.Get(), includeRemote, group)) continue;
    disabledSeen = disabledSeen || channel->Disabled();
    if (SendToSingleIOChannel(text, channel.Get())) sent = true;
  }
  return sent;
}

void IOMan::SendToIOChannels(std::string const& document, std::string const& group, bool includeRemote,
                             std::optional<std::uint32_t> excludedChannel) {
  bool disabledSeen = false;
  SendToIOChannels(document, group, includeRemote, disabledSeen,
                   excludedChannel ? FindIOChannel(*excludedChannel) : nullptr);
}

bool IOMan::SendToIOChannel(std::uint32_t routingNumber, std::string const& text) {
  for (IOChannelRef const& channel : m_channels)
    if (channel->RoutingNumber() == routingNumber) return SendToSingleIOChannel(text, channel.Get());
  return false;
}

bool IOMan::IsApplicableChannel(IOChannel* channel, bool includeRemote, std::string const& group) {
  if (channel == nullptr || (channel->Remote() && !includeRemote)) return false;
  if (group.empty()) return true;
  return IsGroupMember(*channel, group);
}

IOChannel* IOMan::FindIOChannel(std::uint32_t channelID) {
  for (IOChannelRef const& channel : m_channels)
    if (channel->ChannelID() == channelID) return channel.Get();
  return nullptr;
}

void IOMan::ClosePipeMessage(IOChannel& channel) { channel.Send(UIMessage{channel.ChannelID(), std::string()}); }

bool IOMan::IsGroupMember(IOChannel& channel, std::string const& group) {
  if (group.empty()) return true;
  std::vector<LocalGroupInfo> groups;
  GetLocalGroupList(-1, groups);
  return MatchGroupFilter(group, groups, [&](std::u16string const& second) {
    return IsDomainGroupMember(-1, channel.ChannelID(), second);
  });
}

void IOMan::AlertClient() {
  if (m_powerSaveMode.load() == 2) m_queues.ioManToCtrlMan.SetWakeFromDeepSleepCommand(true);
}

void IOMan::SetChildUIActive() { m_queues.ioManToCtrlMan.SetChildUIActiveOneShot(); }

void IOMan::GetLocalGroupList(std::int64_t /*sessionID*/, std::vector<LocalGroupInfo>& groups) { groups.clear(); }

bool IOMan::IsDomainGroupMember(std::int64_t /*sessionID*/, std::uint32_t /*channelID*/,
                                std::u16string const& /*group*/) {
  return false;
}

void IOMan::PurgeDomainGroupCacheEntries(std::int64_t /*sessionID*/, std::uint32_t /*channelID*/) {}

void IOMan::PurgeOldDomainGroupCacheEntries(Instant /*oldest*/, Instant /*now*/) {}

namespace {

IOManServices gFactoryServices;

std::unique_ptr<IOManagerPort> MakeIOMan(IOManQueues const& queues, UIMainArguments const& arguments) {
  return std::make_unique<IOMan>(queues, arguments, gFactoryServices);
}

}  // namespace

void InstallIOManFactory(IOManServices services) {
  gFactoryServices = std::move(services);
  SetIOManagerFactory(&MakeIOMan);
}
