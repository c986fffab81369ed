// The query tool refreshes its table of running programs before every typed question. With 2,000
// extra "sleep" processes running, one refresh of the tool's table (YOQProcessTable::BeginLoop)
// is timed beside a bare walk of /proc that reads the same files for every process (its "stat",
// the "exe" link and the executable's status) and the machine's "stat" once. Both sides run in
// alternating passes; "ratio" is the refresh's time over the walk's, "ms/refresh" the refresh's
// own time. The extra processes are started before the first pass and killed at the end.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "QueryTool/AgentState/YOQProcessTable.h"

extern char** environ;

namespace {

constexpr int kExtraProcesses = 2000;

class Sleepers {
 public:
  Sleepers() {
    char program[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {program, seconds, nullptr};
    for (int i = 0; i < kExtraProcesses; ++i) {
      pid_t child = 0;
      if (::posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0) break;
      m_children.push_back(child);
    }
  }
  Sleepers(Sleepers const&) = delete;
  Sleepers& operator=(Sleepers const&) = delete;
  ~Sleepers() {
    for (pid_t child : m_children) ::kill(child, SIGKILL);
    for (pid_t child : m_children) ::waitpid(child, nullptr, 0);
  }
  std::size_t Count() const { return m_children.size(); }

 private:
  std::vector<pid_t> m_children;
};

bool ReadSmall(int folder, char const* name, char* buffer, std::size_t size) {
  int const fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t const got = ::read(fd, buffer, size);
  ::close(fd);
  return got > 0;
}

// The processes whose stat file reads, each with its executable looked at as the table does.
std::int64_t BareWalk() {
  DIR* const proc = ::opendir("/proc");
  if (proc == nullptr) return 0;
  char buffer[4096];
  ReadSmall(dirfd(proc), "stat", buffer, sizeof buffer);
  std::int64_t count = 0;
  while (dirent const* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    int const process = ::openat(dirfd(proc), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (process < 0) continue;
    if (ReadSmall(process, "stat", buffer, sizeof buffer)) {
      char path[4096];
      ssize_t const length = ::readlinkat(process, "exe", path, sizeof path);
      struct stat executable {};
      if (length > 0) ::fstatat(process, "exe", &executable, 0);
      benchmark::DoNotOptimize(executable);
      ++count;
    }
    ::close(process);
  }
  ::closedir(proc);
  return count;
}

void BM_RefreshPerTypedQuestion(benchmark::State& state) {
  Sleepers const sleepers;
  if (sleepers.Count() < std::size_t(kExtraProcesses)) {
    state.SkipWithError("could not start the extra processes");
    return;
  }
  YOQProcessTable table;
  table.BeginLoop();
  using Clock = std::chrono::steady_clock;
  Clock::duration refreshTime{};
  Clock::duration walkTime{};
  std::int64_t processes = 0;
  bool refreshFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      bool const isRefresh = (side == 0) == refreshFirst;
      Clock::time_point const start = Clock::now();
      if (isRefresh) {
        table.BeginLoop();
      } else {
        processes = BareWalk();
      }
      (isRefresh ? refreshTime : walkTime) += Clock::now() - start;
    }
    refreshFirst = !refreshFirst;
  }
  std::size_t sleeping = 0;
  for (ProcessEntry const& entry : table.Entries())
    if (entry.key == "sleep") sleeping += entry.previousCount;
  if (sleeping < std::size_t(kExtraProcesses)) state.SkipWithError("the table did not see the extra processes");
  state.counters["ratio"] = double(refreshTime.count()) / double(std::max<Clock::rep>(walkTime.count(), 1));
  state.counters["ms/refresh"] =
      double(std::chrono::duration_cast<std::chrono::microseconds>(refreshTime).count()) / 1000.0 /
      double(std::max<std::int64_t>(std::int64_t(state.iterations()), 1));
  state.counters["processes"] = double(processes);
}

BENCHMARK(BM_RefreshPerTypedQuestion)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
