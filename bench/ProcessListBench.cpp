// The process table: our /proc scan (stat, status, command line and executable of every process)
// against "ps -e", which reads the same folder and prints one line per process, run as a child
// and read to its end; where "ps" is missing, against a bare readdir of /proc that opens each
// process's stat file. Both sides run in alternating passes and the counter "ratio" is the scan's
// time over the reference's. The number of processes is whatever the machine runs.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Platform/Sessions/ProcessList.h"

namespace {

bool HavePs() { return std::system("ps -e > /dev/null 2>&1") == 0; }

// The number of lines "ps -e" writes, without its heading.
std::int64_t PsPass() {
  FILE* const ps = popen("ps -e", "r");
  if (ps == nullptr) return 0;
  char buffer[65536];
  std::int64_t lines = 0;
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, ps)) > 0) lines += std::count(buffer, buffer + n, '\n');
  pclose(ps);
  return lines - 1;
}

// The processes whose stat file opens and reads.
std::int64_t ReaddirPass() {
  DIR* const proc = opendir("/proc");
  if (proc == nullptr) return 0;
  std::int64_t count = 0;
  char buffer[4096];
  while (dirent const* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
    std::string const path = std::string("/proc/") + entry->d_name + "/stat";
    int const fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    if (read(fd, buffer, sizeof buffer) > 0) ++count;
    close(fd);
  }
  closedir(proc);
  return count;
}

std::int64_t ScanPass() {
  std::vector<ProcessRecord> processes;
  if (ScanProcessFolder("/proc", processes) != 0) return 0;
  return std::int64_t(processes.size());
}

void BM_ProcessScan(benchmark::State& state) {
  bool const ps = HavePs();
  state.SetLabel(ps ? "against ps -e" : "against a readdir of /proc (no ps)");
  using Clock = std::chrono::steady_clock;
  Clock::duration scanTime{};
  Clock::duration referenceTime{};
  std::int64_t processes = 0;
  bool scanFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      bool const isScan = (side == 0) == scanFirst;
      Clock::time_point const start = Clock::now();
      std::int64_t const got = isScan ? ScanPass() : ps ? PsPass() : ReaddirPass();
      (isScan ? scanTime : referenceTime) += Clock::now() - start;
      if (got <= 0)
        state.SkipWithError(isScan ? "the scan found no process" : "the reference found no process");
      if (isScan) processes = got;
    }
    scanFirst = !scanFirst;
  }
  state.counters["ratio"] = double(scanTime.count()) / double(std::max<Clock::rep>(referenceTime.count(), 1));
  state.counters["processes"] = double(processes);
  state.counters["us/process"] =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(scanTime).count()) / 1000.0 /
      double(std::max<std::int64_t>(std::int64_t(state.iterations()) * processes, 1));
}

BENCHMARK(BM_ProcessScan)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
