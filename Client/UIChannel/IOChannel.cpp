#include "Client/UIChannel/IOChannel.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Core/Threadable.h"
#include "Files/OwnedFolders.h"
#include "Files/SystemRoot.h"
#include "Formats/XML/XMLTreeParser.h"
#include "Platform/Sessions/ProcessList.h"
#include "Processes/FileDescriptors/FileDescriptors.h"

namespace {

std::atomic<std::int64_t> gConnectTimeoutMicroseconds{60'000'000};
std::atomic<Instant (*)()> gChannelClock{nullptr};

Instant ChannelNow() {
  Instant (*const clock)() = gChannelClock.load();
  return clock != nullptr ? clock() : Instant::Now();
}

constexpr char kUIProcessName[] = "ZLNClientUI";

constexpr std::uint32_t kReasonToChild = 11;
constexpr std::uint32_t kReasonFromChild = 12;
constexpr std::uint32_t kReasonWriterThread = 13;
constexpr std::uint32_t kReasonReaderThread = 14;
constexpr std::uint32_t kReasonFork = 17;
constexpr std::uint32_t kReasonUnknownUser = 18;
constexpr std::uint32_t kReasonDisabled = 21;
constexpr std::uint32_t kReasonCloseRequest = 24;
constexpr std::uint32_t kReasonWriteOne = 25;
constexpr std::uint32_t kReasonWriteLoop = 26;
constexpr std::uint32_t kReasonReadLoop = 27;
constexpr std::uint32_t kReasonReadLength = 30;
constexpr std::uint32_t kReasonFrameTooLong = 31;
constexpr std::uint32_t kReasonReadPayload = 32;
constexpr std::uint32_t kReasonWriteLength = 34;
constexpr std::uint32_t kReasonWritePayload = 35;
constexpr std::uint32_t kReasonProcessCheck = 40;

constexpr std::uint32_t kDetailCreate = 1;
constexpr std::uint32_t kDetailBind = 2;
constexpr std::uint32_t kDetailListen = 3;
constexpr std::uint32_t kDetailMissing = 4;

void CloseDescriptor(int& descriptor) {
  if (descriptor > 0) close(descriptor);
  descriptor = 0;
}

struct UserAccount {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
  std::string shell;
  std::vector<gid_t> groups;
};

bool LookUpUser(std::string const& name, UserAccount& account) {
  passwd entry{};
  passwd* found = nullptr;
  std::vector<char> buffer(16384);
  if (name.empty() || getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr)
    return false;
  account.uid = found->pw_uid;
  account.gid = found->pw_gid;
  account.home = found->pw_dir != nullptr ? found->pw_dir : "/";
  account.shell = found->pw_shell != nullptr ? found->pw_shell : "/bin/sh";
  int count = 64;
  for (int attempt = 0; attempt < 4; ++attempt) {
    account.groups.resize(std::size_t(count));
    int wanted = count;
    if (getgrouplist(name.c_str(), account.gid, account.groups.data(), &wanted) >= 0) {
      account.groups.resize(std::size_t(wanted));
      return true;
    }
    count = wanted > count ? wanted : count * 2;
  }
  account.groups.assign(1, account.gid);
  return true;
}

// Splits the UI argument text at its blanks; each word is one argument of the UI.
std::vector<std::string> Words(std::string const& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t const start = text.find_first_not_of(' ', at);
    if (start == std::string::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    words.push_back(text.substr(start, end - start));
    at = end;
  }
  return words;
}

int MakeListeningSocket(int pipes, char const* name, std::string const& path, UserAccount const& user,
                        std::uint32_t& detail) {
  int const listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    detail = kDetailCreate;
    return -1;
  }
  // The folder is the agent's and no user can write it, so nobody can swap the file between
  // the bind and these two calls.
  if (IOChannel::SetupSocketWithFilePath(listener, path) != 0 ||
      fchownat(pipes, name, user.uid, user.gid, AT_SYMLINK_NOFOLLOW) != 0 || fchmodat(pipes, name, 0600, 0) != 0) {
    close(listener);
    detail = kDetailBind;
    return -1;
  }
  if (listen(listener, 2) != 0) {
    close(listener);
    detail = kDetailListen;
    return -1;
  }
  return listener;
}

std::int64_t MonotonicMicroseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return std::int64_t(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000;
}

// Reads exactly `size` bytes; false at the end of input or on an error (errno then says which,
// 0 at the end).
bool ReadAll(int descriptor, void* buffer, std::size_t size) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t const got = read(descriptor, bytes, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    bytes += got;
    size -= std::size_t(got);
  }
  return true;
}

// Writes every byte: a signal or a short write mid-frame must not cut a healthy channel.
bool WriteAll(int descriptor, void const* buffer, std::size_t size) {
  auto const* bytes = static_cast<unsigned char const*>(buffer);
  while (size > 0) {
    ssize_t const put = send(descriptor, bytes, size, MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= std::size_t(put);
  }
  return true;
}

// A boolean value of a UI document: false only for "0" and "false".
bool ReadBoolean(XMLElement const& element) {
  std::string_view const text = AsStringView(element.GetValue());
  return !(text == "0" || text == "false");
}

// What a reader or writer thread is started with: its own reference to the channel, the start it
// belongs to and the connection it serves.
struct ThreadLaunch {
  IOChannelRef reference;
  std::uint64_t generation;
  int descriptor;
};

}  // namespace

PipeCloser::~PipeCloser() { CloseDescriptor(*m_descriptor); }

IOChannel::IOChannel(std::uint32_t channelID, UIMessageQueue& inbound, IOChannelOwner& owner, std::string userName,
                     bool childUI)
    : m_childAppState(childUI ? 1 : 0),
      m_channelID(channelID),
      m_inboundQueue(inbound),
      m_owner(owner),
      m_userName(std::move(userName)) {}

IOChannel::~IOChannel() {
  // Kill only shuts the connections down; the descriptors close here, once no thread of the
  // channel can be inside a read or write of them any more.
  PipeCloser const inbound(m_inbound);
  PipeCloser const outbound(m_outbound);
}

void IOChannel::SetConnectTimeout(TimeInterval timeout) { gConnectTimeoutMicroseconds.store(timeout.Microseconds()); }
void IOChannel::SetClock(Instant (*now)()) { gChannelClock.store(now); }

IOChannelStatus IOChannel::StatusOf(std::uint32_t reason, std::uint32_t detail, bool launching) const {
  return IOChannelStatus{reason, detail, m_tryCount.load(), std::uint8_t(launching ? 1 : 0)};
}

void IOChannel::QueueLog(std::string const& line) { m_owner.LogLine(line); }

int IOChannel::SetupSocketWithFilePath(int socket, std::string const& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return bind(socket, reinterpret_cast<sockaddr const*>(&address), socklen_t(sizeof address));
}

IOChannelStatus IOChannel::Fail(IOChannelStatus status, int& first, int& second) {
  if (first >= 0) close(first);
  if (second >= 0) close(second);
  first = second = -1;
  return status;
}

IOChannelStatus IOChannel::Start(SessionInfo const& session, std::string const& uiApplication,
                                 std::string const& /*uiFolder*/, std::string const& uiArgument, bool /*startFlag*/,
                                 std::uint32_t enableMode) {
  m_launching.store(true);
  if (enableMode == 2) return StatusOf(kReasonDisabled, 0, true);

  // Every id the start needs, before any folder is touched.
  UserAccount user;
  if (!LookUpUser(m_userName, user)) return StatusOf(kReasonUnknownUser, 0, true);

  // "/var/tmp/ZLN" (0755) and "ClientUI" (01777) are root's; ".{uid}" and ".namedPipes" are root's
  // and 0755, so the user can reach the sockets but nobody but the agent can change them. Each is
  // opened from the one above without following a link; what another user planted at a name is
  // refused and moved aside, and the refusal logged with its path.
  std::string const temporaryPath = SystemRoot::Resolve("/var/tmp");
  std::string const& root = SystemRoot::Path();
  std::vector<OwnedFolders::Refusal> refusals;
  // "/var" 0755 and "/var/tmp" 01777 when this start makes them; the system's own links there
  // are followed.
  int const var = OwnedFolders::OpenPath(root, "var", true, 0755, refusals);
  if (var >= 0) close(var);
  int temporary = var >= 0 ? OwnedFolders::OpenPath(root, "var/tmp", true, 01777, refusals) : -1;
  std::string const perUser = "." + std::to_string(user.uid);
  std::string const zlnPath = temporaryPath + "/ZLN";
  std::string const basePath = zlnPath + "/ClientUI";
  int zln = temporary >= 0 ? OwnedFolders::OpenChild(temporary, temporaryPath, "ZLN", 0755, true, refusals) : -1;
  int base = zln >= 0 ? OwnedFolders::OpenChild(zln, zlnPath, "ClientUI", 01777, true, refusals) : -1;
  int userFolder = base >= 0 ? OwnedFolders::OpenChild(base, basePath, perUser, 0755, true, refusals) : -1;
  int pipes = userFolder >= 0 ? OwnedFolders::OpenChild(userFolder, basePath + "/" + perUser, ".namedPipes", 0755, true, refusals) : -1;
  for (int* folder : {&temporary, &zln, &base, &userFolder})
    if (*folder >= 0) close(*folder);
  for (OwnedFolders::Refusal const& refusal : refusals) QueueLog("User interface folder: " + OwnedFolders::Describe(refusal));
  if (pipes < 0) return StatusOf(kReasonToChild, kDetailCreate, true);

  std::string const folderPath = basePath + "/" + perUser + "/.namedPipes";
  {
    AccessLocker const hold(m_stateLock);
    m_pipesFolder = folderPath;
    m_toChild = folderPath + "/.toChild";
    m_fromChild = folderPath + "/.fromChild";
  }
  unlinkat(pipes, ".toChild", 0);
  unlinkat(pipes, ".fromChild", 0);

  int toListener = -1;
  int fromListener = -1;
  std::uint32_t detail = 0;
  toListener = MakeListeningSocket(pipes, ".toChild", m_toChild, user, detail);
  if (toListener < 0) {
    close(pipes);
    return Fail(StatusOf(kReasonToChild, detail, true), toListener, fromListener);
  }
  fromListener = MakeListeningSocket(pipes, ".fromChild", m_fromChild, user, detail);
  close(pipes);
  if (fromListener < 0) return Fail(StatusOf(kReasonFromChild, detail, true), toListener, fromListener);

  // Everything the new process needs is made before the fork: between fork and exec only system
  // calls run. No shell and no login program: the UI is started as the user directly, so it
  // adds no login session of its own.
  std::vector<std::string> arguments = {uiApplication, std::to_string(getpid()), m_toChild, m_fromChild};
  for (std::string& word : Words(uiArgument)) arguments.push_back(std::move(word));
  std::string const runtime = "/run/user/" + std::to_string(user.uid);
  std::vector<std::string> environment = {"HOME=" + user.home, "USER=" + m_userName, "LOGNAME=" + m_userName,
                                          "SHELL=" + user.shell, "PATH=/usr/local/bin:/usr/bin:/bin",
                                          "XDG_RUNTIME_DIR=" + runtime};
  if (!session.display.empty()) environment.push_back("DISPLAY=" + session.display);
  struct stat wayland {};
  if (stat(SystemRoot::Resolve(runtime + "/wayland-0").c_str(), &wayland) == 0 && S_ISSOCK(wayland.st_mode))
    environment.push_back("WAYLAND_DISPLAY=wayland-0");
  if (!SystemRoot::Path().empty()) environment.push_back("ZLN_ROOT=" + SystemRoot::Path());
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& variable : environment) envp.push_back(variable.data());
  envp.push_back(nullptr);
  int const highest = HighestFileDescriptor();

  // The launcher reveals the UI with SIGUSR1, whose default action ends a process; the UI takes it
  // only once its handler is installed, some tens of milliseconds after its start. So the UI
  // starts with SIGUSR1 blocked, from the fork on: a reveal sent meanwhile waits, and the UI
  // unblocks it once it can take it. Everything else starts unblocked.
  sigset_t reveal;
  sigemptyset(&reveal);
  sigaddset(&reveal, SIGUSR1);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &reveal, &previous);
  pid_t const child = fork();
  if (child == 0) {
    if (setgroups(user.groups.size(), user.groups.data()) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)
      _exit(1);
    CloseFileDescriptors(3, highest, nullptr, 0);
    sigprocmask(SIG_SETMASK, &reveal, nullptr);
    execve(argv[0], argv.data(), envp.data());
    _exit(1);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (child < 0) return Fail(StatusOf(kReasonFork, 0, true), toListener, fromListener);
  m_launched.store(child);
  m_launching.store(false);

  // One deadline for both connections.
  std::int64_t const deadline = MonotonicMicroseconds() + gConnectTimeoutMicroseconds.load();
  auto accept_one = [&](int listener) {
    for (;;) {
      std::int64_t const left = deadline - MonotonicMicroseconds();
      if (left <= 0) return -1;
      pollfd waiting{listener, POLLIN, 0};
      int const wait = int(left < 100'000 ? (left + 999) / 1000 : 100);
      if (poll(&waiting, 1, wait) <= 0) continue;
      int const connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      // Only the session's user may speak for its UI.
      ucred peer{};
      socklen_t length = sizeof peer;
      if (getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == user.uid)
        return connection;
      close(connection);
      if (!m_peerRefusalLogged) {
        m_peerRefusalLogged = true;
        QueueLog("User interface connection refused: it came from user id " + std::to_string(peer.uid) +
                 ", not from user '" + m_userName + "'.");
      }
    }
  };
  int toChild = accept_one(toListener);
  int fromChild = accept_one(fromListener);
  close(toListener);
  close(fromListener);

  {
    AccessLocker const hold(m_stateLock);
    CloseDescriptor(m_outbound);
    CloseDescriptor(m_inbound);
    m_outbound = toChild >= 0 ? toChild : 0;
    m_inbound = fromChild >= 0 ? fromChild : 0;
  }
  std::uint64_t const generation = ++m_generation;
  auto launch = [&](void (*body)(void*), int descriptor, PortableThread*& slot) {
    auto* record = new ThreadLaunch{IOChannelRef(this), generation, descriptor};
    PortableThread* const thread = PortableThread::CreatePortableThreadSuspended(body, record);
    if (thread == nullptr || !thread->Start()) {
      delete thread;
      delete record;
      return false;
    }
    AccessLocker const hold(m_stateLock);
    slot = thread;
    return true;
  };
  // A connection that was not made is served as -1, so its first read or write fails and kills
  // the channel.
  if (!launch(&IOChannel::UIReadThreadFunction, fromChild, m_readThread)) return StatusOf(kReasonReaderThread, 0, false);
  if (!launch(&IOChannel::UIWriteThreadFunction, toChild, m_writeThread))
    return StatusOf(kReasonWriterThread, 0, false);

  AccessLocker const hold(m_stateLock);
  m_started = true;
  return StatusOf(0, 0, false);
}

void IOChannel::UIReadThreadFunction(void* record) {
  std::unique_ptr<ThreadLaunch> const launch(static_cast<ThreadLaunch*>(record));
  try {
    launch->reference->ServiceReadLoop(launch->generation, launch->descriptor);
  } catch (...) {
  }
}

void IOChannel::UIWriteThreadFunction(void* record) {
  std::unique_ptr<ThreadLaunch> const launch(static_cast<ThreadLaunch*>(record));
  try {
    launch->reference->ServiceWriteLoop(launch->generation, launch->descriptor);
  } catch (...) {
  }
}

bool IOChannel::Running(std::uint64_t generation) {
  AccessLocker const hold(m_stateLock);
  return !m_killed && m_generation.load() == generation && !ThreadKiller::m_kill.load();
}

void IOChannel::ServiceReadLoop(std::uint64_t generation, int descriptor) {
  while (Running(generation)) {
    try {
      std::uint32_t length = 0;
      if (!ReadAll(descriptor, &length, sizeof length))
        throw IOChannelError(StatusOf(kReasonReadLength, std::uint32_t(errno), false));
      if (length > kMaximumFrameLength) throw IOChannelError(StatusOf(kReasonFrameTooLong, 0, false));
      UIMessage message;
      message.channelID = m_channelID;
      message.text.resize(length);
      if (length > 0 && !ReadAll(descriptor, message.text.data(), length))
        throw IOChannelError(StatusOf(kReasonReadPayload, std::uint32_t(errno), false));
      if (UpdateChildAppState(message)) continue;
      m_inboundQueue.WriteMessage(message);
    } catch (IOChannelError const& error) {
      Kill(error.Status());
    } catch (...) {
      Kill(StatusOf(kReasonReadLoop, 0, false));
    }
  }
}

void IOChannel::ServiceWriteLoop(std::uint64_t generation, int descriptor) {
  if (Killed()) return;
  try {
    while (Running(generation)) {
      UIMessageList messages;
      m_outgoing.ReadMessages(messages);
      for (UIMessage const& message : messages) {
        if (message.text.empty()) {
          Kill(StatusOf(kReasonCloseRequest, 0, false));
          return;
        }
        try {
          if (message.text.size() > kMaximumSentLength) {
            QueueLog("User interface message of " + std::to_string(message.text.size()) +
                     " bytes not sent to user '" + m_userName + "': the user interface reads at most " +
                     std::to_string(kMaximumSentLength) + " bytes.");
            continue;
          }
          std::uint32_t const length = std::uint32_t(message.text.size());
          if (!WriteAll(descriptor, &length, sizeof length))
            throw IOChannelError(StatusOf(kReasonWriteLength, std::uint32_t(errno), false));
          if (!WriteAll(descriptor, message.text.data(), length))
            throw IOChannelError(StatusOf(kReasonWritePayload, std::uint32_t(errno), false));
        } catch (IOChannelError const& error) {
          Kill(error.Status());
          break;
        } catch (...) {
          Kill(StatusOf(kReasonWriteOne, 0, false));
          break;
        }
      }
      if (Killed()) break;
      SleepLogic();
    }
  } catch (IOChannelError const& error) {
    Kill(error.Status());
  } catch (...) {
    Kill(StatusOf(kReasonWriteLoop, 0, false));
  }
}

void IOChannel::SleepLogic() { usleep(m_owner.IsPowerSaveMode() ? 1'000'000 : 100'000); }

void IOChannel::Kill(IOChannelStatus status) {
  AccessLocker const hold(m_stateLock);
  if (m_killed) return;
  // Shut down rather than closed: a reader blocked in its read wakes at once, and the numbers
  // stay taken until the channel goes, so no thread reads or writes a reused descriptor.
  if (m_outbound > 0) shutdown(m_outbound, SHUT_RDWR);
  if (m_inbound > 0) shutdown(m_inbound, SHUT_RDWR);
  if (!m_toChild.empty()) unlink(m_toChild.c_str());
  if (!m_fromChild.empty()) unlink(m_fromChild.c_str());
  if (!m_pipesFolder.empty()) rmdir(m_pipesFolder.c_str());
  for (PortableThread** thread : {&m_readThread, &m_writeThread}) {
    if (*thread != nullptr) (*thread)->Abandon();
    *thread = nullptr;
  }
  m_killed = true;
  m_killEventLogged = !m_started;
  m_killStatus = status;
  m_started = false;
  m_stateChangeTime = ChannelNow();
  m_state.store(0);
}

void IOChannel::Unkill() {
  AccessLocker const hold(m_stateLock);
  m_killed = false;
}

void IOChannel::Reset() {
  AccessLocker const hold(m_stateLock);
  m_state.store(0);
  m_killed = false;
  m_disabled = false;
  m_started = false;
  m_uiProcessID.store(0);
  m_mainDialogVisible.store(false);
  m_exitCheckCounter = 0;
}

bool IOChannel::Killed() {
  AccessLocker const hold(m_stateLock);
  return m_killed;
}

IOChannelStatus IOChannel::GetKillReason() {
  AccessLocker const hold(m_stateLock);
  return m_killStatus;
}

Instant IOChannel::GetStateChangeTime() {
  AccessLocker const hold(m_stateLock);
  return m_stateChangeTime;
}

bool IOChannel::GetKillEventLogged() {
  AccessLocker const hold(m_stateLock);
  return m_killEventLogged;
}

void IOChannel::SetKillEventLogged() {
  AccessLocker const hold(m_stateLock);
  m_killEventLogged = true;
}

std::uint32_t IOChannel::GetChildAppState() {
  AccessLocker const hold(m_stateLock);
  return m_childAppState;
}

bool IOChannel::ChildAppStateChanged() {
  AccessLocker const hold(m_stateLock);
  bool const changed = m_childAppStateChanged;
  m_childAppStateChanged = false;
  return changed;
}

void IOChannel::SetDisabled(bool disabled) {
  AccessLocker const hold(m_stateLock);
  m_disabled = disabled;
}

bool IOChannel::Disabled() {
  AccessLocker const hold(m_stateLock);
  return m_disabled;
}

bool IOChannel::Started() {
  AccessLocker const hold(m_stateLock);
  return m_started;
}

std::uint32_t IOChannel::AddReference() {
  AccessLocker const hold(m_refLock);
  return ++m_refCount;
}

std::uint32_t IOChannel::RemoveReference() {
  AccessLocker const hold(m_refLock);
  if (m_refCount > 0) --m_refCount;
  return m_refCount;
}

std::uint32_t IOChannel::GetRefCount() {
  AccessLocker const hold(m_refLock);
  return m_refCount;
}

bool IOChannel::ShouldLogUIUserLogin() {
  AccessLocker const hold(m_stateLock);
  if (!(m_killed && m_launching.load())) return true;
  Instant const now = ChannelNow();
  TimeInterval const since = now - m_lastFailedLaunchLog;
  if (since.Microseconds() >= 0 && since.Microseconds() <= cLogFailedBeforeUILaunchIntervalSeconds * 1'000'000)
    return false;
  m_lastFailedLaunchLog = now;
  return true;
}

bool IOChannel::ExitCheckTimeout() {
  if (++m_exitCheckCounter <= 20) return false;
  m_exitCheckCounter = 0;
  return true;
}

void IOChannel::KillIfMissingPid() {
  std::uint64_t const pid = m_uiProcessID.load();
  if (pid == 0) return;
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::Full) != 0) return;
  for (ProcessRecord const& process : processes) {
    if (std::uint64_t(process.pid) != pid) continue;
    if (process.name != kUIProcessName) Kill(StatusOf(kReasonProcessCheck, 2, false));
    return;
  }
  Kill(StatusOf(kReasonProcessCheck, 1, false));
}

void IOChannel::KillIfPipesDied() {
  std::string toChild;
  std::string fromChild;
  {
    AccessLocker const hold(m_stateLock);
    toChild = m_toChild;
    fromChild = m_fromChild;
  }
  struct stat info {};
  if (toChild.empty() || stat(toChild.c_str(), &info) != 0) Kill(StatusOf(kReasonToChild, kDetailMissing, false));
  if (fromChild.empty() || stat(fromChild.c_str(), &info) != 0)
    Kill(StatusOf(kReasonFromChild, kDetailMissing, false));
}

bool IOChannel::UpdateChildAppState(UIMessage const& message) {
  if (message.text.find("ChildUIAppState") == std::string::npos) return false;
  std::unique_ptr<XMLElement> const root = SimpleXML::ParseXMLToTree(UTF8Ref(message.text));
  if (!root || root->Children().empty() || AsStringView(root->Children().front().Name()) != "ChildUIAppState")
    return false;
  XMLElement const& report = root->Children().front();
  bool const failed = report.HasChildElement(UTF8Ref("failed")) && ReadBoolean(report.GetChildElement(UTF8Ref("failed")));
  AccessLocker const hold(m_stateLock);
  std::uint32_t const state = failed ? 2 : 3;
  m_childAppStateChanged = state != m_childAppState;
  m_childAppState = state;
  return true;
}

IOChannelRef::IOChannelRef(IOChannel* channel) : m_channel(channel) {
  if (m_channel != nullptr) m_channel->AddReference();
}

IOChannelRef& IOChannelRef::operator=(IOChannelRef other) {
  std::swap(m_channel, other.m_channel);
  return *this;
}

IOChannelRef::~IOChannelRef() {
  if (m_channel != nullptr && m_channel->RemoveReference() == 0) delete m_channel;
}
