#include "Client/Downloads/Plugins/DownloadPluginBaseProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <thread>

#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"
#include "Processes/FileDescriptors/FileDescriptors.h"
#include "Processes/ToolRunner/OwnedChildren.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsEscapedQuote(std::string_view text, std::size_t position) {
  return text[position] == '\\' && position + 1 < text.size() && text[position + 1] == '"';
}

// The descriptor itself when it lies above standard input, output and error, else a
// close-on-exec copy that does: the child moves the input pipe onto standard input, which must
// not overwrite another of its descriptors.
void MoveAboveStandard(FileDescriptor& fd) {
  if (fd.Get() > STDERR_FILENO) return;
  int const moved = fcntl(fd.Get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (moved == -1) throw ExceptionPL("Failed to create pipe");
  fd.Reset(moved);
}

struct PipeEnds {
  FileDescriptor read;
  FileDescriptor write;
};

PipeEnds MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw ExceptionPL("Failed to create pipe");
  PipeEnds pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
  MoveAboveStandard(pipe.read);
  MoveAboveStandard(pipe.write);
  return pipe;
}

// --- The forked child: async-signal-safe calls only. ---
[[noreturn]] void RunChild(char const* path, char* const* argv, int input, int errorReport, int tableSize) {
  setpgid(0, 0);
  if (input != -1 && dup2(input, STDIN_FILENO) == -1) {
    int const error = errno;
    while (write(errorReport, &error, sizeof error) == -1 && errno == EINTR) {
    }
    _exit(1);
  }
  // The error pipe is close-on-exec already: it stays open until the exec, and no longer.
  CloseFileDescriptors(STDERR_FILENO + 1, tableSize, &errorReport, 1);
  execv(path, argv);
  int const error = errno;
  while (write(errorReport, &error, sizeof error) == -1 && errno == EINTR) {
  }
  _exit(1);
}

// The error number the child reported, or 0 once the exec closed the pipe.
int ReadExecOutcome(int readEnd) {
  int error = 0;
  std::size_t got = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&error);
  while (got < sizeof error) {
    ssize_t const n = read(readEnd, bytes + got, sizeof error - got);
    if (n == -1 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  return got == sizeof error ? error : 0;
}

// The plug-in's group, or the plug-in alone when it has none.
void Signal(pid_t leader, int signal) {
  if (kill(-leader, signal) != 0) kill(leader, signal);
}

}  // namespace

DownloadPluginOwnedFile::~DownloadPluginOwnedFile() {
  if (m_location.empty()) return;
  struct stat info {};
  if (lstat(m_location.LocalPath().Get(), &info) != 0) return;
  try {
    DeleteFileWithRetry(m_location, FileRetryLog());
  } catch (...) {
    // A file that cannot be deleted stays; the job folder goes with its job.
  }
}

DownloadPluginBaseProcess::~DownloadPluginBaseProcess() { Stop(); }

void DownloadPluginBaseProcess::Stop() noexcept {
  m_inputPipe.Reset();
  if (Running()) Kill();
}

std::size_t DownloadPluginBaseProcess::SkipBlank(std::string_view text, std::size_t position) {
  while (position < text.size() && IsBlank(text[position])) ++position;
  return position;
}

std::size_t DownloadPluginBaseProcess::SkipArg(std::string_view text, std::size_t position) {
  bool quoted = false;
  while (position < text.size()) {
    if (IsEscapedQuote(text, position)) {
      position += 2;
      continue;
    }
    char const c = text[position];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c)) {
      break;
    }
    ++position;
  }
  return position;
}

std::string DownloadPluginBaseProcess::CopyStringRemovingMarks(std::string_view span) {
  std::string value;
  value.reserve(span.size());
  for (std::size_t i = 0; i < span.size(); ++i) {
    if (IsEscapedQuote(span, i)) {
      value += '"';
      ++i;
    } else if (span[i] != '"') {
      value += span[i];
    }
  }
  return value;
}

std::vector<std::string> DownloadPluginBaseProcess::ComputeArgv(std::string_view program,
                                                                std::string_view parameters) {
  try {
    std::size_t count = 0;
    for (std::size_t at = SkipBlank(parameters, 0); at < parameters.size();
         at = SkipBlank(parameters, SkipArg(parameters, at)))
      ++count;
    std::vector<std::string> argv;
    argv.reserve(count + 1);
    argv.emplace_back(program);
    for (std::size_t at = SkipBlank(parameters, 0); at < parameters.size();) {
      std::size_t const end = SkipArg(parameters, at);
      argv.push_back(CopyStringRemovingMarks(parameters.substr(at, end - at)));
      at = SkipBlank(parameters, end);
    }
    return argv;
  } catch (std::bad_alloc const&) {
    throw ExceptionPL("Out of memory processing argv");
  }
}

void DownloadPluginBaseProcess::StartProcess(FileLocation const& program, UStringRef<UTF8> const& parameters,
                                             UnixDownloadPluginBaseProcessFailureHandler& failureHandler,
                                             bool wantPipe) {
  std::string const path(AsStringView(program.LocalPath().Ref()));
  std::vector<std::string> const arguments = ComputeArgv(path, AsStringView(parameters));
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  PipeEnds input;
  if (wantPipe) input = MakePipe();
  PipeEnds report = MakePipe();
  int const tableSize = HighestFileDescriptor();
  pid_t pid = 0;
  {
    owned_children::Starting const starting;
    pid = fork();
    if (pid == 0)
      RunChild(argv[0], argv.data(), input.read.Get(), report.write.Get(), tableSize);
    if (pid == -1) throw ExceptionPL("Failed to create plugin process");
    if (!owned_children::Own(pid)) {
      kill(pid, SIGKILL);
      while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
      }
      throw ExceptionPL("Failed to create plugin process");
    }
  }
  // Also here, so that the group exists before the agent signals it.
  setpgid(pid, pid);
  m_pid = pid;
  input.read.Reset();
  report.write.Reset();
  int const error = ReadExecOutcome(report.read.Get());
  if (error != 0) {
    Collect(true);
    failureHandler(ErrorNumberText(error).Ref());
    return;
  }
  m_inputPipe = std::move(input.write);
}

bool DownloadPluginBaseProcess::Collect(bool block) {
  if (m_pid == 0) return true;
  for (;;) {
    int status = 0;
    pid_t const done = waitpid(m_pid, &status, block ? 0 : WNOHANG);
    if (done == -1 && errno == EINTR) continue;
    if (done == 0) return false;
    if (done == -1 && errno != ECHILD) return false;
    Forget();
    return true;
  }
}

void DownloadPluginBaseProcess::Forget() {
  owned_children::Release(m_pid);
  m_pid = 0;
}

bool DownloadPluginBaseProcess::Wait(ClientDownloadPluginStatus const& status, std::uint32_t count) {
  // Counted in 32 bits: the limit of kNoLimit wraps to 0, which sets none.
  std::uint32_t const looks = count + 1;
  for (std::uint32_t done = 1;; ++done) {
    if (m_pid == 0) return true;
    int exitStatus = 0;
    pid_t const ended = waitpid(m_pid, &exitStatus, WNOHANG);
    if (ended == m_pid || (ended == -1 && errno == ECHILD)) {
      Forget();
      return true;
    }
    if (ended == -1 && errno != EINTR) return false;
    if (looks != 0 && done >= looks) return false;
    std::this_thread::sleep_for(m_timings.poll);
    if (status.load() != kKeepGoing) return false;
  }
}

bool DownloadPluginBaseProcess::Notify(std::string_view text) {
  if (!m_inputPipe.IsOpen()) return false;
  std::string line(text);
  line += '\n';
  // A plug-in that has closed its input must not take the agent down with SIGPIPE: the signal
  // is blocked for this thread and one the write raised is taken back.
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
  sigset_t pendingBefore;
  sigpending(&pendingBefore);
  bool const wasPending = sigismember(&pendingBefore, SIGPIPE) == 1;
  ssize_t written = -1;
  do {
    written = write(m_inputPipe.Get(), line.data(), line.size());
  } while (written == -1 && errno == EINTR);
  if (written == -1 && errno == EPIPE && !wasPending) {
    timespec const noWait{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &noWait) == -1 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return written == static_cast<ssize_t>(line.size());
}

bool DownloadPluginBaseProcess::HasEnded() const {
  siginfo_t info{};
  // Looks without collecting: an ended child keeps its process id, and with it its group's,
  // until it is collected.
  while (waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == -1) {
    if (errno != EINTR) return true;
  }
  return info.si_pid == m_pid;
}

void DownloadPluginBaseProcess::Kill() {
  if (m_pid == 0) return;
  // The child leads its own group from its first instruction on, or the agent made it so
  // before it could run: the group holds the plug-in and whatever it started.
  Signal(m_pid, SIGTERM);
  auto const giveUp = std::chrono::steady_clock::now() + m_timings.killGrace;
  while (!HasEnded() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The plug-in is not collected yet, so its process id and group cannot have passed to
  // another process: what is left of the group goes now.
  Signal(m_pid, SIGKILL);
  Collect(true);
}
