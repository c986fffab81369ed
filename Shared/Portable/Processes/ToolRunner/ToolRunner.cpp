#include "Processes/ToolRunner/ToolRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "Files/SystemRoot.h"
#include "Processes/ToolRunner/OwnedChildren.h"
#include "Processes/FileDescriptors/FileDescriptors.h"

namespace {

constexpr std::size_t kChunk = 64 * 1024;
// How long a child has after SIGTERM before it is killed.
constexpr auto kTermGrace = std::chrono::milliseconds(500);
// How often a checkpoint runs while output is awaited.
constexpr auto kCheckpointEvery = std::chrono::milliseconds(100);

char const* const kEnvironment[] = {"LC_ALL=C", "PATH=/usr/bin:/bin:/usr/sbin:/sbin", nullptr};

std::string ErrnoMessage(std::string const& what, int error) {
  return what + ": " + std::strerror(error);
}

[[noreturn]] void RunChild(char const* path, char* const* argv, char* const* envp, int output,
                           int tableSize) {
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull == -1) _exit(127);
  // An agent started with standard input or error closed hands that number to /dev/null. Moved
  // onto itself it would keep close-on-exec and be closed at the exec, and on 1 the output would
  // replace it: it is moved above the three first.
  if (devNull <= STDERR_FILENO) {
    devNull = fcntl(devNull, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (devNull == -1) _exit(127);
  }
  if (dup2(devNull, STDIN_FILENO) == -1 || dup2(output, STDOUT_FILENO) == -1 ||
      dup2(devNull, STDERR_FILENO) == -1)
    _exit(127);
  CloseFileDescriptors(3, tableSize, nullptr, 0);
  execve(path, argv, envp);
  _exit(127);
}

int StatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

}  // namespace

ToolProcess::ToolProcess(std::string_view systemPath, std::vector<std::string> const& arguments)
    : ToolProcess(systemPath, arguments, {}) {}

ToolProcess::ToolProcess(std::string_view systemPath, std::vector<std::string> const& arguments,
                         std::vector<std::string> const& environment) {
  std::string const path = SystemRoot::ResolveMachine(systemPath);
  std::vector<char*> envp;
  for (char const* const* fixed = kEnvironment; *fixed != nullptr; ++fixed)
    envp.push_back(const_cast<char*>(*fixed));
  for (std::string const& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(path.c_str()));
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw ToolRunFailed(ErrnoMessage("cannot make a pipe for a tool", errno));
  FileDescriptor readEnd(ends[0]);
  FileDescriptor writeEnd(ends[1]);
  // The write end must not land on standard input or error when the child moves descriptors.
  if (writeEnd.Get() <= STDERR_FILENO) {
    writeEnd.Reset(fcntl(writeEnd.Get(), F_DUPFD_CLOEXEC, 3));
    if (!writeEnd.IsOpen()) throw ToolRunFailed(ErrnoMessage("cannot move a tool's pipe", errno));
  }
  int const tableSize = HighestFileDescriptor();
  owned_children::Starting const starting;
  pid_t const pid = fork();
  if (pid == -1) throw ToolRunFailed(ErrnoMessage("cannot start " + path, errno));
  if (pid == 0) RunChild(path.c_str(), argv.data(), envp.data(), writeEnd.Get(), tableSize);
  m_pid = pid;
  m_output = std::move(readEnd);
  if (!owned_children::Own(pid)) {
    Terminate();
    throw ToolRunFailed("cannot start " + path + ": too many tools are running at once");
  }
  m_owned = true;
}

ToolProcess::~ToolProcess() { Terminate(); }

bool ToolProcess::Reap(bool block) {
  if (m_pid == -1) return true;
  int waitStatus = 0;
  for (;;) {
    pid_t const done = waitpid(m_pid, &waitStatus, block ? 0 : WNOHANG);
    if (done == -1 && errno == EINTR) continue;
    if (done == 0) return false;
    if (done == m_pid) m_status = StatusOf(waitStatus);
    if (m_owned) owned_children::Release(m_pid);
    m_owned = false;
    m_pid = -1;
    return true;
  }
}

void ToolProcess::Terminate() {
  m_output.Reset();
  if (m_pid == -1 || Reap(false)) return;
  kill(m_pid, SIGTERM);
  auto const giveUp = Clock::now() + kTermGrace;
  while (Clock::now() < giveUp) {
    if (Reap(false)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(m_pid, SIGKILL);
  Reap(true);
}

bool ToolProcess::Fill(Clock::time_point deadline) {
  if (m_ended) return false;
  for (;;) {
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      Terminate();
      throw ToolTimedOut("the tool did not finish in time and was ended");
    }
    if (m_checkpoint) m_checkpoint();
    pollfd entry{m_output.Get(), POLLIN, 0};
    long long const slice = m_checkpoint ? kCheckpointEvery.count() : 60 * 1000;
    int const ready = poll(&entry, 1, int(std::min<long long>(left.count() + 1, slice)));
    if (ready == -1 && errno == EINTR) continue;
    if (ready == -1) throw ToolRunFailed(ErrnoMessage("cannot wait for a tool's output", errno));
    if (ready == 0) continue;
    std::size_t const had = m_buffer.size();
    m_buffer.resize(had + kChunk);
    ssize_t const got = read(m_output.Get(), m_buffer.data() + had, kChunk);
    if (got == -1) {
      m_buffer.resize(had);
      if (errno == EINTR || errno == EAGAIN) continue;
      throw ToolRunFailed(ErrnoMessage("cannot read a tool's output", errno));
    }
    m_buffer.resize(had + std::size_t(got));
    if (got == 0) {
      m_ended = true;
      m_output.Reset();
      return false;
    }
    return true;
  }
}

bool ToolProcess::ReadLine(std::string& line, std::size_t maxLineLength, Clock::time_point deadline) {
  for (;;) {
    std::size_t const newline = m_buffer.find('\n', m_start);
    if (newline != std::string::npos) {
      bool const drop = m_dropping || newline - m_start > maxLineLength;
      std::size_t const from = m_start;
      m_start = newline + 1;
      m_dropping = false;
      if (drop) continue;
      line.assign(m_buffer, from, newline - from);
      return true;
    }
    // No end of line yet: keep memory flat by discarding what is consumed, and an over-long
    // line's bytes as they come.
    if (m_buffer.size() - m_start > maxLineLength) {
      m_dropping = true;
      m_buffer.clear();
      m_start = 0;
    } else if (m_start > 0) {
      m_buffer.erase(0, m_start);
      m_start = 0;
    }
    if (!Fill(deadline)) {
      bool const drop = m_dropping || m_buffer.empty();
      m_dropping = false;
      if (drop) {
        m_buffer.clear();
        return false;
      }
      line = std::move(m_buffer);
      m_buffer.clear();
      return true;
    }
  }
}

int ToolProcess::Finish(Clock::time_point deadline) {
  while (m_pid != -1) {
    if (Reap(false)) break;
    if (Clock::now() >= deadline) {
      Terminate();
      throw ToolTimedOut("the tool did not exit in time and was ended");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return m_status;
}

bool ToolProcess::ReadSome(std::string& piece, Clock::time_point deadline) {
  m_buffer.clear();
  m_start = 0;
  if (!Fill(deadline)) return false;
  piece.swap(m_buffer);
  m_buffer.clear();
  return true;
}

ToolOutput RunTool(std::string_view systemPath, std::vector<std::string> const& arguments,
                   std::size_t outputLimit, std::chrono::milliseconds timeLimit) {
  return RunTool(systemPath, arguments, {}, outputLimit, timeLimit);
}

ToolOutput RunTool(std::string_view systemPath, std::vector<std::string> const& arguments,
                   std::vector<std::string> const& environment, std::size_t outputLimit,
                   std::chrono::milliseconds timeLimit) {
  auto const deadline = ToolProcess::Clock::now() + timeLimit;
  ToolProcess process(systemPath, arguments, environment);
  ToolOutput result;
  std::string piece;
  // Past the limit the output is read and discarded, so that the tool is not left blocked on
  // a full pipe.
  while (process.ReadSome(piece, deadline)) {
    std::size_t const room = outputLimit - result.output.size();
    if (piece.size() > room) {
      result.output.append(piece, 0, room);
      result.truncated = true;
    } else {
      result.output += piece;
    }
  }
  result.exitStatus = process.Finish(deadline);
  return result;
}
