#pragma once
// IOChannel: the agent's connection to the UI process of one user session. The channel makes two
// Unix-domain sockets in a folder of that user's, starts the UI application as the user, accepts
// one connection on each socket, and then runs a reader thread (documents from the UI to the IO
// manager's inbound queue) and a writer thread (documents from its own outgoing queue to the UI).
//
// Each document travels as one frame: a 4-byte length in host byte order, then that many bytes
// of UTF-8 XML. The agent reads frames of up to 2,097,152 bytes.
//
// Every failure ends in a kill with an IOChannelStatus; the IO manager logs it and may start the
// channel again. A channel is shared by the IO manager's list and by its two threads, each
// holding an IOChannelRef; the last one to let go destroys it.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "Client/UIChannel/IOChannelOwner.h"
#include "Client/UIChannel/IOChannelStatus.h"
#include "Client/UIChannel/Queues/UIMessageQueue.h"
#include "Core/AccessLock.h"
#include "Core/PortableThread.h"
#include "Core/Time.h"
#include "Platform/Sessions/SessionInfo.h"

// Owns one descriptor variable: closes it when not 0, and sets it to 0.
class PipeCloser {
 public:
  explicit PipeCloser(int& descriptor) : m_descriptor(&descriptor) {}
  ~PipeCloser();
  PipeCloser(PipeCloser const&) = delete;
  PipeCloser& operator=(PipeCloser const&) = delete;

 private:
  int* m_descriptor;
};

class IOChannel {
 public:
  // The frame lengths the agent reads; 0 is an empty document.
  static constexpr std::uint32_t kMaximumFrameLength = 0x200000;
  // Documents the UI's reader would refuse; the writer logs and drops them instead.
  static constexpr std::uint64_t kMaximumSentLength = 64ull * 1024 * 1024;
  static constexpr std::int64_t cLogFailedBeforeUILaunchIntervalSeconds = 3600;

  IOChannel(std::uint32_t channelID, UIMessageQueue& inbound, IOChannelOwner& owner, std::string userName,
            bool childUI);
  ~IOChannel();
  IOChannel(IOChannel const&) = delete;
  IOChannel& operator=(IOChannel const&) = delete;

  // Starts the UI as the session's user and returns reason 0, or why it could not. May block up
  // to the connection time-out (60 seconds). Enable mode 2 starts nothing (reason 21). The UI
  // folder and the start flag play no part in the start.
  IOChannelStatus Start(SessionInfo const& session, std::string const& uiApplication, std::string const& uiFolder,
                        std::string const& uiArgument, bool startFlag, std::uint32_t enableMode);
  // Idempotent: a second kill keeps the first status.
  void Kill(IOChannelStatus status);
  void Unkill();
  void Reset();

  bool Killed();
  IOChannelStatus GetKillReason();
  Instant GetStateChangeTime();
  bool GetKillEventLogged();
  void SetKillEventLogged();
  std::uint32_t GetChildAppState();
  // Answers the change flag and clears it.
  bool ChildAppStateChanged();
  void SetInitialized() { m_state.store(2); }
  void SetReady() { m_state.store(1); }
  std::uint32_t GetState() const { return m_state.load(); }
  void SetDisabled(bool disabled);
  bool Disabled();
  bool Started();
  // Between the start's beginning and the fork of the UI process; a start that ends before the
  // fork leaves it set.
  bool Launching() const { return m_launching.load(); }
  bool Remote() const { return false; }

  std::uint32_t ChannelID() const { return m_channelID; }
  std::uint32_t RoutingNumber() const { return 0; }
  std::string const& UserName() const { return m_userName; }
  std::uint32_t TryCount() const { return m_tryCount.load(); }
  void SetTryCount(std::uint32_t count) { m_tryCount.store(count); }
  std::uint64_t UIProcessID() const { return m_uiProcessID.load(); }
  void SetUIProcessID(std::uint64_t pid) { m_uiProcessID.store(pid); }
  bool MainDialogVisible() const { return m_mainDialogVisible.load(); }
  void SetMainDialogVisible(bool visible) { m_mainDialogVisible.store(visible); }
  // The process started for the UI (0 before the first start); for the owner's reaping.
  pid_t LaunchedProcess() const { return m_launched.load(); }

  // Documents for the UI; an empty text asks the channel to close.
  void Send(UIMessage const& message) { m_outgoing.WriteMessage(message); }
  // The documents its writer has not taken yet, in order; a channel without a UI process keeps
  // every one.
  void TakeUnsent(UIMessageList& messages) { m_outgoing.ReadMessages(messages); }

  std::uint32_t AddReference();
  // The new count; the caller that brings it to 0 destroys the channel.
  std::uint32_t RemoveReference();
  std::uint32_t GetRefCount();

  bool ShouldLogUIUserLogin();
  // Liveness checks the IO manager runs.
  bool ExitCheckTimeout();
  void KillIfMissingPid();
  void KillIfPipesDied();

  // Consumes a "ChildUIAppState" report and notes the child program's state; false for any other
  // document. Throws when a document that names it is not well-formed XML.
  bool UpdateChildAppState(UIMessage const& message);

  void SleepLogic();
  // The UI ends on its own once its sockets close.
  void TerminateUIProcess() {}

  // Binds the socket to the path; the result of bind.
  static int SetupSocketWithFilePath(int socket, std::string const& path);
  // How long a start waits for the UI to connect (60 seconds; tests shorten it).
  static void SetConnectTimeout(TimeInterval timeout);
  // The clock of the kill times and of the hourly start-failure report (null: the system clock);
  // the IO manager's retry rules read both against its own clock, and tests install one.
  static void SetClock(Instant (*now)());

  // The thread bodies; each owns the reference it is given.
  static void UIReadThreadFunction(void* reference);
  static void UIWriteThreadFunction(void* reference);

 private:
  friend class IOChannelRef;
  void ServiceReadLoop(std::uint64_t generation, int descriptor);
  void ServiceWriteLoop(std::uint64_t generation, int descriptor);
  bool Running(std::uint64_t generation);
  IOChannelStatus StatusOf(std::uint32_t reason, std::uint32_t detail, bool launching) const;
  void QueueLog(std::string const& line);
  IOChannelStatus Fail(IOChannelStatus status, int& first, int& second);

  std::atomic<std::uint32_t> m_state{0};
  bool m_killed = false;
  bool m_disabled = false;
  bool m_started = false;
  bool m_killEventLogged = false;
  std::atomic<bool> m_launching{false};
  std::uint32_t m_childAppState;
  bool m_childAppStateChanged = false;
  std::atomic<std::uint64_t> m_uiProcessID{0};
  std::uint32_t const m_channelID;
  std::atomic<std::uint32_t> m_tryCount{0};
  Instant m_stateChangeTime{0};
  Instant m_lastFailedLaunchLog{0};
  PortableThread* m_writeThread = nullptr;
  PortableThread* m_readThread = nullptr;
  // The threads of a start read and write only while the channel is at that start.
  std::atomic<std::uint64_t> m_generation{0};
  int m_inbound = 0;
  int m_outbound = 0;
  std::atomic<pid_t> m_launched{0};
  UIMessageQueue& m_inboundQueue;
  UIMessageQueue m_outgoing;
  IOChannelOwner& m_owner;
  std::string const m_userName;
  IOChannelStatus m_killStatus;
  AccessLock m_stateLock;
  std::atomic<bool> m_mainDialogVisible{false};
  std::string m_toChild;
  std::string m_fromChild;
  std::string m_pipesFolder;
  std::uint64_t m_exitCheckCounter = 0;
  std::uint32_t m_refCount = 0;
  AccessLock m_refLock;
  bool m_peerRefusalLogged = false;
};

// A counted handle: creating or copying it adds a reference, destroying it removes one and
// destroys the channel at 0.
class IOChannelRef {
 public:
  IOChannelRef() = default;
  explicit IOChannelRef(IOChannel* channel);
  IOChannelRef(IOChannelRef const& other) : IOChannelRef(other.m_channel) {}
  IOChannelRef& operator=(IOChannelRef other);
  ~IOChannelRef();

  IOChannel* operator->() const { return m_channel; }
  IOChannel& operator*() const { return *m_channel; }
  IOChannel* Get() const { return m_channel; }
  explicit operator bool() const { return m_channel != nullptr; }

 private:
  IOChannel* m_channel = nullptr;
};
