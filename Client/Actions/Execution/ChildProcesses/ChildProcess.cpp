#include "Client/Actions/Execution/ChildProcesses/ChildProcess.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Platform/Sessions/SessionInfo.h"
#include "Processes/FileDescriptors/FileDescriptors.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "Processes/UNIXPasswdDB.h"

namespace {

// The most supplementary groups a child is given.
constexpr int kGroupLimit = 256;

char const* ErrorText(WorkerErrorType type, bool& withErrno) {
  withErrno = false;
  switch (type) {
    case WorkerErrorNone: return "no error";
    case WorkerErrorCommandEmpty: return "command empty";
    case WorkerErrorUnexpectedSignal: return "child exited with unexpected signal";
    case WorkerErrorPipeTimeout: return "timeout reading from child pipe";
    case WorkerErrorShortRead: return "short read from child pipe";
    case WorkerErrorInternal: return "internal error";
    case WorkerErrorKilledAfterTimeout: return "process killed after timeout";
    case WorkerErrorAbandonedAfterTimeout: return "process abandoned after timeout";
    default: break;
  }
  withErrno = true;
  switch (type) {
    case WorkerErrorForkFailed: return "fork() failed";
    case WorkerErrorPipeFailed: return "pipe() failed";
    case WorkerErrorFcntlFailed: return "fcntl() failed";
    case WorkerErrorSelectFailed: return "select() failed";
    case WorkerErrorReadFailed: return "read() from child pipe failed";
    case WorkerErrorWriteFailed: return "write() to child pipe failed";
    case WorkerErrorExecFailed: return "child exec() failed";
    default: break;
  }
  withErrno = false;
  return "unknown error";
}

bool SetCloseOnExec(int fd) {
  int const flags = ::fcntl(fd, F_GETFD);
  return flags != -1 && ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) != -1;
}

}  // namespace

std::string WorkerErrorMakeErrnoString(std::string_view message, int errorNumber) {
  char buffer[256];
  char const* const text = ::strerror_r(errorNumber, buffer, sizeof buffer);
  std::string out(message);
  out += " (errno is ";
  out += std::to_string(errorNumber);
  out += ": ";
  out += text;
  return out;
}

std::string WorkerErrorMakeString(WorkerErrorType type, int errorNumber) {
  bool withErrno = false;
  char const* const text = ErrorText(type, withErrno);
  return withErrno ? WorkerErrorMakeErrnoString(text, errorNumber) : std::string(text);
}

ChildExecErrorReporter::~ChildExecErrorReporter() { CloseEnds(); }

void ChildExecErrorReporter::CloseEnds() {
  if (m_readEnd != -1) ::close(m_readEnd);
  if (m_writeEnd != -1) ::close(m_writeEnd);
  m_readEnd = m_writeEnd = -1;
}

void ChildExecErrorReporter::throwError(ErrorType kind) {
  m_errorType = kind;
  throw Error();
}

void ChildExecErrorReporter::throwErrorWithErrno(ErrorType kind) {
  m_errno = errno;
  throwError(kind);
}

void ChildExecErrorReporter::init() {
  int ends[2];
  if (::pipe(ends) != 0) throwErrorWithErrno(PipeFailed);
  CloseEnds();
  m_readEnd = ends[0];
  m_writeEnd = ends[1];
  if (!SetCloseOnExec(m_readEnd) || !SetCloseOnExec(m_writeEnd)) throwErrorWithErrno(CloseOnExecFailed);
}

bool ChildExecErrorReporter::reportChildExecFailure() noexcept {
  int const saved = errno;
  if (m_readEnd != -1) ::close(m_readEnd);
  m_readEnd = -1;
  bool written = false;
  for (;;) {
    ssize_t const n = ::write(m_writeEnd, &saved, sizeof saved);
    if (n == static_cast<ssize_t>(sizeof saved)) {
      written = true;
      break;
    }
    if (n == -1 && errno == EINTR) continue;
    m_errno = errno;
    m_errorType = WriteFailed;
    break;
  }
  if (m_writeEnd != -1) ::close(m_writeEnd);
  m_writeEnd = -1;
  return written;
}

int ChildExecErrorReporter::getChildStatus() {
  if (m_readEnd == -1) throwError(NotInitialised);
  if (m_writeEnd != -1) ::close(m_writeEnd);
  m_writeEnd = -1;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMilliseconds);
  for (;;) {
    auto const left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throwError(Timeout);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(m_readEnd, &readable);
    timeval wait{static_cast<time_t>(left.count() / 1000000), static_cast<suseconds_t>(left.count() % 1000000)};
    int const ready = ::select(m_readEnd + 1, &readable, nullptr, nullptr, &wait);
    if (ready > 0) break;
    if (ready == 0) throwError(Timeout);
    if (errno != EINTR) throwErrorWithErrno(SelectFailed);
  }
  int word = 0;
  for (;;) {
    ssize_t const n = ::read(m_readEnd, &word, sizeof word);
    if (n == 0) return 0;
    if (n == static_cast<ssize_t>(sizeof word)) return word;
    if (n > 0) throwError(ShortRead);
    if (errno != EINTR) throwErrorWithErrno(ReadFailed);
  }
}

std::pair<WorkerErrorType, int> ChildExecGetError(ChildExecErrorReporter const& reporter) {
  switch (reporter.LastError()) {
    case ChildExecErrorReporter::NotInitialised: return {WorkerErrorInternal, 0};
    case ChildExecErrorReporter::Timeout: return {WorkerErrorPipeTimeout, 0};
    case ChildExecErrorReporter::ShortRead: return {WorkerErrorShortRead, 0};
    case ChildExecErrorReporter::PipeFailed: return {WorkerErrorPipeFailed, reporter.SavedErrno()};
    case ChildExecErrorReporter::CloseOnExecFailed: return {WorkerErrorFcntlFailed, reporter.SavedErrno()};
    case ChildExecErrorReporter::SelectFailed: return {WorkerErrorSelectFailed, reporter.SavedErrno()};
    case ChildExecErrorReporter::ReadFailed: return {WorkerErrorReadFailed, reporter.SavedErrno()};
    case ChildExecErrorReporter::WriteFailed: return {WorkerErrorWriteFailed, reporter.SavedErrno()};
  }
  return {WorkerErrorInternal, 0};
}

void ChildExecSaveError(ChildExecErrorReporter const& reporter, WorkerErrorType& type, int& errorNumber) {
  std::pair<WorkerErrorType, int> const error = ChildExecGetError(reporter);
  type = error.first;
  errorNumber = error.second;
}

void ChildExecCheckWorkerStatus(ChildExecErrorReporter& reporter, WorkerErrorType& type, int& errorNumber) {
  try {
    int const status = reporter.getChildStatus();
    if (status != 0) {
      type = WorkerErrorExecFailed;
      errorNumber = status;
    }
  } catch (ChildExecErrorReporter::Error const&) {
    ChildExecSaveError(reporter, type, errorNumber);
  }
}

namespace MacintoshPlatform {

LocalUserOnConsoleInfo::LocalUserOnConsoleInfo() {
  for (SessionInfo const& session : GetLoggedOnSessions()) {
    if (!session.onConsole || session.userID < 0) continue;
    m_found = true;
    m_name = std::string(AsStringView(session.userName.Ref()));
    m_uid = static_cast<uid_t>(session.userID);
    return;
  }
}

}  // namespace MacintoshPlatform

UnixRunAs::~UnixRunAs() { Clear(); }

UnixRunAs::UnixRunAs(UnixRunAs&& other) noexcept { *this = std::move(other); }

UnixRunAs& UnixRunAs::operator=(UnixRunAs&& other) noexcept {
  if (this != &other) {
    Clear();
    runAs = std::exchange(other.runAs, AsAgent);
    completion = std::exchange(other.completion, CompletionNone);
    error = std::exchange(other.error, 0);
    entry = std::exchange(other.entry, nullptr);
  }
  return *this;
}

void UnixRunAs::Clear() {
  runAs = AsAgent;
  error = 0;
  std::free(entry);
  entry = nullptr;
}

bool UnixRunAs::setupAsCurrentUser(std::uint32_t completionValue) {
  Clear();
  runAs = AsConsoleUser;
  completion = completionValue;
  try {
    MacintoshPlatform::LocalUserOnConsoleInfo const console;
    // Nobody at the console: no entry to run as.
    error = console.Found() ? UNIXPasswdDB::lookupPW(static_cast<unsigned int>(console.UserID()), &entry) : -1;
  } catch (...) {
    error = kLookupException;
  }
  return error == 0;
}

bool UnixRunAs::setupAsLocalUser(std::uint32_t completionValue, std::string_view userName) {
  Clear();
  runAs = AsLocalUser;
  completion = completionValue;
  try {
    std::string const name(userName);
    // A name with a NUL byte in it names nobody.
    error = name.find('\0') != std::string::npos ? -1 : UNIXPasswdDB::lookupPW(name.c_str(), &entry);
  } catch (...) {
    error = kLookupException;
  }
  return error == 0;
}

pid_t CreateUnixProcess(char* const* argv, UnixRunAs const& runAs, std::pair<WorkerErrorType, int>& error,
                        ChildExecErrorReporter& reporter) {
  if (argv == nullptr || argv[0] == nullptr) {
    error = {WorkerErrorNoCommand, 0};
    return 0;
  }
  bool const switchUser = runAs.runAs != UnixRunAs::AsAgent;
  uid_t uid = 0;
  gid_t gid = 0;
  gid_t groups[kGroupLimit];
  int groupCount = kGroupLimit;
  if (switchUser) {
    if (runAs.entry == nullptr) {
      error = {WorkerErrorNoUserEntry, 0};
      return 0;
    }
    uid = runAs.entry->pw_uid;
    gid = runAs.entry->pw_gid;
    // The user's own groups, resolved before the fork: the database look-up allocates. A user
    // in more groups than the limit gets the first of them.
    if (::getgrouplist(runAs.entry->pw_name, gid, groups, &groupCount) == -1) groupCount = kGroupLimit;
  }
  bool const newSession = runAs.completion == UnixRunAs::CompletionJob;
  bool const hasSlash = std::strchr(argv[0], '/') != nullptr;
  int const highest = HighestFileDescriptor();
  int const keep[2] = {reporter.ReadEnd(), reporter.WriteEnd()};
  owned_children::Starting const starting;
  pid_t const pid = ::fork();
  if (pid == 0) {
    // Async-signal-safe calls only until exec.
    bool ready = !newSession || ::setsid() != -1;
    if (ready && switchUser)
      ready = ::setgroups(static_cast<size_t>(groupCount), groups) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0;
    if (ready) {
      CloseFileDescriptors(3, highest, keep, 2);
      // A path runs as it is; execvp would hand a file it cannot execute to the shell.
      if (hasSlash)
        ::execv(argv[0], argv);
      else
        ::execvp(argv[0], argv);
    }
    reporter.reportChildExecFailure();
    ::_exit(1);
  }
  if (pid == -1) {
    error = {WorkerErrorForkFailed, errno};
    return 0;
  }
  if (!owned_children::Own(pid)) {
    // Too many owned children: its end could not be kept for the caller.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
    error = {WorkerErrorForkFailed, EAGAIN};
    return 0;
  }
  return pid;
}

pid_t CreateUnixProcess(std::vector<std::string> const& arguments, UnixRunAs const& runAs,
                        std::pair<WorkerErrorType, int>& error, ChildExecErrorReporter& reporter) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return CreateUnixProcess(argv.data(), runAs, error, reporter);
}

bool JobProcessIsRunning(pid_t processGroup) {
  if (processGroup <= 0) return false;
  // A group whose members we may not signal still exists.
  int const answer = ::kill(-processGroup, 0);
  return answer == 0 || (answer == -1 && errno == EPERM);
}
