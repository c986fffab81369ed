#include "Inspectors/Portable/RegExp/ContainedSearch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/RegExp/RegexEngines.h"
#include "Processes/FileDescriptor.h"
#include "Processes/ToolRunner/OwnedChildren.h"

namespace {

// How often the caller is asked whether to stop while the copy searches.
constexpr int kPollMilliseconds = 10;

// Memory both processes see: the code, then the positions.
class SharedPositions {
 public:
  explicit SharedPositions(std::size_t count) : m_bytes((count + 1) * sizeof(regmatch_t)) {
    void* const mapped = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw RegExec_Failed(boost::regex_constants::error_space);
    m_entries = static_cast<regmatch_t*>(mapped);
  }
  ~SharedPositions() { munmap(m_entries, m_bytes); }
  SharedPositions(SharedPositions const&) = delete;
  SharedPositions& operator=(SharedPositions const&) = delete;

  regoff_t& Code() { return m_entries[0].rm_so; }
  regmatch_t* Positions() { return m_entries + 1; }

 private:
  std::size_t m_bytes;
  regmatch_t* m_entries = nullptr;
};

// The forked copy, owned (so that a SIGCHLD handler leaves it to us) until it is reaped; ended
// at once when the caller gives it up.
class Copy {
 public:
  explicit Copy(pid_t pid) : m_pid(pid) {}
  ~Copy() { End(); }
  Copy(Copy const&) = delete;
  Copy& operator=(Copy const&) = delete;

  void End() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    Reap();
  }

  int Reap() {
    int status = 0;
    while (waitpid(m_pid, &status, 0) == -1 && errno == EINTR) {
    }
    owned_children::Release(m_pid);
    m_pid = -1;
    return status;
  }

 private:
  pid_t m_pid;
};

[[noreturn]] void Search(regex_t const* regex, char const* text, int eflags, std::size_t count,
                         SharedPositions& shared, int done, ContainedSearchLimits const& limits) {
  // The copy is this thread alone. It dumps no core, and a crash ends it at once rather than
  // running the parent's handlers in a process that has no other threads.
  rlimit const noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  auto const seconds = static_cast<rlim_t>(limits.processorTime.count());
  rlimit const processor{seconds, seconds + 1};
  setrlimit(RLIMIT_CPU, &processor);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  for (int const signal : {SIGSEGV, SIGBUS, SIGABRT, SIGXCPU}) sigaction(signal, &fallback, nullptr);
  // The C library's allocator is ready for use in the copy of a threaded process.
  shared.Code() = regexec(regex, text, count, shared.Positions(), eflags);
  char const answered = 1;
  ssize_t const written = write(done, &answered, 1);
  _exit(written == 1 ? 0 : 1);
}

}  // namespace

int ContainedRegExec(regex_t const* regex, char const* text, int eflags, std::size_t count,
                     regmatch_t* positions, ContainedSearchLimits const& limits) {
  SharedPositions shared(count);
  if (count != 0) std::memcpy(shared.Positions(), positions, count * sizeof(regmatch_t));
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw RegExec_Failed(boost::regex_constants::error_space);
  FileDescriptor const readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);

  std::optional<Copy> copy;
  {
    owned_children::Starting const starting;
    pid_t const pid = fork();
    if (pid == -1) throw RegExec_Failed(boost::regex_constants::error_space);
    if (pid == 0) Search(regex, text, eflags, count, shared, writeEnd.Get(), limits);
    // Ended and reaped on the way out should no place be free; giving back a place it never
    // had changes nothing.
    copy.emplace(pid);
    if (!owned_children::Own(pid)) throw RegExec_Failed(boost::regex_constants::error_space);
  }
  // Only the copy holds the write end now: the read end sees the end of the pipe when it ends.
  writeEnd.Reset();

  auto const deadline = std::chrono::steady_clock::now() + limits.wallTime;
  for (;;) {
    pollfd ready{readEnd.Get(), POLLIN, 0};
    if (poll(&ready, 1, kPollMilliseconds) > 0) break;
    Check_For_Inspector_Interruption();
    if (std::chrono::steady_clock::now() >= deadline)
      throw RegExec_Failed(boost::regex_constants::error_complexity);
  }
  char answered = 0;
  ssize_t got = 0;
  do {
    got = read(readEnd.Get(), &answered, 1);
  } while (got == -1 && errno == EINTR);
  int const status = copy->Reap();
  if (got == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    if (count != 0) std::memcpy(positions, shared.Positions(), count * sizeof(regmatch_t));
    return static_cast<int>(shared.Code());
  }
  if (WIFSIGNALED(status)) {
    int const signal = WTERMSIG(status);
    if (signal == SIGSEGV || signal == SIGBUS || signal == SIGABRT) {
      throw RegExec_Failed(boost::regex_constants::error_stack);
    }
  }
  throw RegExec_Failed(boost::regex_constants::error_complexity);
}
