#pragma once
// Starting a program in a child process for the action engine: as the agent, as the user at the
// console or as a named local user, with the outcome of the child's exec reported back through
// a close-on-exec pipe, so the parent knows without polling whether the program started.
//
// Programs start without a shell: a program named by a path is executed as it is (a file that
// is no executable fails, it is never handed to a shell); a bare name is searched on the
// agent's PATH. Between fork and exec the child calls async-signal-safe system calls only.
//
// Every started child is owned (owned_children) from its fork on: the agent's SIGCHLD reaper
// leaves its exit status to whoever collects it, who releases it after the collecting wait.

#include <pwd.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The error of starting or waiting for a child; WorkerErrorMakeString gives its text.
enum WorkerErrorType : std::uint32_t {
  WorkerErrorNone = 0,
  WorkerErrorCommandEmpty = 2,
  WorkerErrorNoCommand = 3,
  WorkerErrorForkFailed = 4,
  WorkerErrorUnexpectedSignal = 5,
  WorkerErrorPipeTimeout = 6,
  WorkerErrorShortRead = 7,
  WorkerErrorPipeFailed = 8,
  WorkerErrorFcntlFailed = 9,
  WorkerErrorSelectFailed = 10,
  WorkerErrorReadFailed = 11,
  WorkerErrorWriteFailed = 12,
  WorkerErrorInternal = 13,
  WorkerErrorExecFailed = 14,
  WorkerErrorNoUserEntry = 15,
  WorkerErrorKilledAfterTimeout = 16,
  WorkerErrorAbandonedAfterTimeout = 17,
};

// "{msg} (errno is {num}: {str}" with the system's text of the error number; no closing
// parenthesis.
std::string WorkerErrorMakeErrnoString(std::string_view message, int errorNumber);
// The error's text; the kinds that come from a failed system call carry the error number.
std::string WorkerErrorMakeString(WorkerErrorType type, int errorNumber);

// The two ends of the exec-failure pipe of one child start.
class ChildExecErrorReporter {
 public:
  enum ErrorType : std::uint32_t {
    NotInitialised = 1,
    Timeout = 2,
    ShortRead = 3,
    PipeFailed = 4,
    CloseOnExecFailed = 5,
    SelectFailed = 6,
    ReadFailed = 7,
    WriteFailed = 8,
  };
  // Raised after the kind (and the error number) are stored.
  class Error {};

  static constexpr std::uint32_t kDefaultTimeoutMilliseconds = 120000;

  ChildExecErrorReporter() = default;
  // For callers that cannot wait the full two minutes for a silent child.
  explicit ChildExecErrorReporter(std::uint32_t timeoutMilliseconds) : m_timeoutMilliseconds(timeoutMilliseconds) {}
  ~ChildExecErrorReporter();
  ChildExecErrorReporter(ChildExecErrorReporter const&) = delete;
  ChildExecErrorReporter& operator=(ChildExecErrorReporter const&) = delete;

  // Parent, before fork: a new pipe, both ends close-on-exec.
  void init();
  // Parent, after fork: 0 when the child executed its program, else the error number it
  // reported. Closes the parent's write end. Raises Error on pipe trouble.
  int getChildStatus();
  // Child, after a failed set-up or exec: writes errno as one 4-byte word. Async-signal-safe;
  // a failed write stores kind 8 and answers false.
  bool reportChildExecFailure() noexcept;
  [[noreturn]] void throwError(ErrorType kind);
  [[noreturn]] void throwErrorWithErrno(ErrorType kind);

  int ReadEnd() const { return m_readEnd; }
  int WriteEnd() const { return m_writeEnd; }
  ErrorType LastError() const { return m_errorType; }
  int SavedErrno() const { return m_errno; }
  std::uint32_t TimeoutMilliseconds() const { return m_timeoutMilliseconds; }

 private:
  void CloseEnds();

  int m_readEnd = -1;
  int m_writeEnd = -1;
  std::uint32_t m_timeoutMilliseconds = kDefaultTimeoutMilliseconds;
  ErrorType m_errorType = NotInitialised;
  int m_errno = 0;
};

// The reporter's last failure as a worker error: the error number only for the kinds that come
// from a system call.
std::pair<WorkerErrorType, int> ChildExecGetError(ChildExecErrorReporter const& reporter);
void ChildExecSaveError(ChildExecErrorReporter const& reporter, WorkerErrorType& type, int& errorNumber);
// Asks for the exec outcome: a reported failure stores type 14 and the child's error number,
// pipe trouble its mapped pair; success leaves both as they are.
void ChildExecCheckWorkerStatus(ChildExecErrorReporter& reporter, WorkerErrorType& type, int& errorNumber);

// The user logged in at the console: the active session of "seat0".
namespace MacintoshPlatform {
class LocalUserOnConsoleInfo {
 public:
  // Throws MacUnableToGetSessionList when the sessions cannot be read.
  LocalUserOnConsoleInfo();
  bool Found() const { return m_found; }
  std::string const& Name() const { return m_name; }
  uid_t UserID() const { return m_uid; }

 private:
  bool m_found = false;
  std::string m_name;
  uid_t m_uid = 0;
};
}  // namespace MacintoshPlatform

// As whom a child runs and whether it leads a job of its own.
class UnixRunAs {
 public:
  enum RunAs : std::uint32_t { AsAgent = 9, AsConsoleUser = 10, AsLocalUser = 11 };
  enum Completion : std::uint32_t { CompletionNone = 0, CompletionProcess = 1, CompletionJob = 2 };
  // The error when asking for the console user or looking the user up threw.
  static constexpr int kLookupException = 78;

  UnixRunAs() = default;
  ~UnixRunAs();
  // Takes the other's entry; the other is left running as the agent without one.
  UnixRunAs(UnixRunAs&& other) noexcept;
  UnixRunAs& operator=(UnixRunAs&& other) noexcept;
  UnixRunAs(UnixRunAs const&) = delete;
  UnixRunAs& operator=(UnixRunAs const&) = delete;

  // True when the user's password-database entry was found.
  bool setupAsCurrentUser(std::uint32_t completionValue);
  bool setupAsLocalUser(std::uint32_t completionValue, std::string_view userName);

  std::uint32_t runAs = AsAgent;
  std::uint32_t completion = CompletionNone;
  // 0 found, -1 no entry, else the system's error number or kLookupException.
  int error = 0;
  passwd* entry = nullptr;

 private:
  void Clear();
};

// Starts argv[0] with argv (null-terminated; the caller keeps it). Answers the child's process
// id, owned (owned_children::Own) until the caller releases it after reaping it, or 0 with the
// error pair set. `reporter` must have had a successful init; ask it for the exec outcome next.
pid_t CreateUnixProcess(char* const* argv, UnixRunAs const& runAs, std::pair<WorkerErrorType, int>& error,
                        ChildExecErrorReporter& reporter);
// The same with the argument vector as strings.
pid_t CreateUnixProcess(std::vector<std::string> const& arguments, UnixRunAs const& runAs,
                        std::pair<WorkerErrorType, int>& error, ChildExecErrorReporter& reporter);

// Whether any process of the process group with this id exists.
bool JobProcessIsRunning(pid_t processGroup);

// The process-contract hooks of process creation: this platform has no process contracts, so
// there is no template to activate (-1) and nothing to free or abandon.
inline int ActivateContractTemplate() { return -1; }
inline void FreeContractTemplate(int) {}
inline void AbandonChildContract(pid_t) {}
