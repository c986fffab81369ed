#include "Client/Daemon/ServiceLoop/Processes/ClientProcesses.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "Files/SystemRoot.h"
#include "Platform/Sessions/ProcessList.h"
#include "Processes/FileDescriptors/FileDescriptors.h"
#include "Processes/ToolRunner/OwnedChildren.h"

namespace {

constexpr std::uint32_t kQueryPauseMilliseconds = 1000;
constexpr auto kExecRetryPause = std::chrono::seconds(30);

[[noreturn]] void RunChild(char const* path, char const* argument, int tableSize) {
  // Between fork and exec: system calls only.
  if (close_range(3, ~0U, 0) != 0) CloseFileDescriptors(3, tableSize, nullptr, 0);
  char* const argv[] = {const_cast<char*>(path), const_cast<char*>(argument), nullptr};
  execv(path, argv);
  _exit(1);
}

// Takes the child's end without blocking: 1 ended (`exited` tells how), 0 still running, -1 the
// query failed.
int Query(pid_t child, bool& exited) {
  int status = 0;
  pid_t const done = waitpid(child, &status, WNOHANG);
  if (done == 0 || (done == -1 && errno == EINTR)) return 0;
  if (done != child) return -1;
  exited = WIFEXITED(status);
  return 1;
}

bool ReplaceWithControlScript(char const* argument, std::function<void()> const& retryWait) {
  std::string const script = SystemRoot::Resolve(kClientControlScript);
  char* const argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>(argument), nullptr};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 1) {
      if (retryWait) retryWait();
      else std::this_thread::sleep_for(kExecRetryPause);
    }
    execv(script.c_str(), argv);
  }
  return false;
}

}  // namespace

bool ClientIsRunning(bool& running) {
  running = false;
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::Names) != 0) return false;
  pid_t const self = getpid();
  for (ProcessRecord const& process : processes) {
    if (process.name == kClientProcessName && process.pid != self) {
      running = true;
      break;
    }
  }
  return true;
}

bool LaunchProcessAndJoin(std::string const& path, std::string const& argument, LaunchWait const& wait) {
  int const tableSize = HighestFileDescriptor();
  pid_t child = -1;
  {
    owned_children::Starting const starting;
    child = fork();
    if (child == -1) return false;
    if (child == 0) RunChild(path.c_str(), argument.c_str(), tableSize);
    if (!owned_children::Own(child)) {
      // Nobody would wait for it: the reaper takes it once the start is settled.
      return false;
    }
  }
  bool result = false;
  for (std::uint32_t attempt = 1;; ++attempt) {
    bool exited = false;
    int const state = Query(child, exited);
    if (state == 1) {
      result = exited;
      break;
    }
    if (state == -1 || attempt >= wait.attempts) break;
    if (wait.sleep) wait.sleep(kQueryPauseMilliseconds);
    else std::this_thread::sleep_for(std::chrono::milliseconds(kQueryPauseMilliseconds));
  }
  // Given up or done: from here on the daemon's reaper may collect it.
  owned_children::Release(child);
  return result;
}

bool StopClient(LaunchWait const& wait) {
  return LaunchProcessAndJoin(SystemRoot::Resolve(kClientControlScript), "-selfstop", wait);
}

bool StartClient(std::function<void()> const& retryWait) { return ReplaceWithControlScript("-selfstart", retryWait); }

bool RestartClient(std::function<void()> const& retryWait) {
  return ReplaceWithControlScript("-selfrestart", retryWait);
}
