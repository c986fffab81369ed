// Application usage. A refresh of the process table over a process folder of 1,000 processes
// (a fake folder under a temporary system root; aim: under 5 ms) against "ps -e" listing the
// machine's processes; and the measure log's line scan against a plain memchr line splitter
// reading the same file in blocks of the same size. Each prints "ratio" (ours over the reference).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "Client/Logging/Usage/LogLineScanner.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Files/SystemRoot.h"
#include "PairedRatio.h"

namespace {

constexpr int kProcesses = 1000;

std::string MakeRoot() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zln-usage-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  return pattern;
}

void MakeProcessFolder(std::string const& root) {
  std::filesystem::create_directories(root + "/bin");
  for (int i = 0; i < 50; ++i) std::ofstream(root + "/bin/program" + std::to_string(i)) << "executable";
  for (int pid = 100; pid < 100 + kProcesses; ++pid) {
    std::string const folder = root + "/proc/" + std::to_string(pid);
    std::filesystem::create_directories(folder);
    std::string const name = "program" + std::to_string(pid % 50);
    std::ofstream(folder + "/stat") << pid << " (" << name << ") S 1 " << pid
                                    << " 1 0 -1 0 0 0 0 0 0 0 0 0 20 0 1 0 100 1000 10\n";
    std::filesystem::create_symlink(root + "/bin/" + name, folder + "/exe");
  }
}

std::int64_t PsPass() {
  FILE* const ps = popen("ps -e", "r");
  if (ps == nullptr) return 0;
  char buffer[65536];
  std::int64_t lines = 0;
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, ps)) > 0) lines += std::count(buffer, buffer + n, '\n');
  pclose(ps);
  return lines;
}

void BM_RefreshOverThousandProcesses(benchmark::State& state) {
  std::string const root = MakeRoot();
  MakeProcessFolder(root);
  SystemRoot::Reset(root);
  ProcessTable table;
  table.BeginLoop();
  using Clock = std::chrono::steady_clock;
  Clock::duration refreshTime{};
  Clock::duration psTime{};
  std::int64_t cpuNanoseconds = 0;
  for (auto _ : state) {
    timespec cpuStart{};
    timespec cpuEnd{};
    Clock::time_point const start = Clock::now();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuStart);
    table.BeginLoop();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuEnd);
    Clock::time_point const middle = Clock::now();
    cpuNanoseconds += (cpuEnd.tv_sec - cpuStart.tv_sec) * 1'000'000'000LL + (cpuEnd.tv_nsec - cpuStart.tv_nsec);
    if (PsPass() <= 0) state.SkipWithError("ps -e listed nothing");
    psTime += Clock::now() - middle;
    refreshTime += middle - start;
  }
  if (table.Entries().empty() || table.Entries()[0].previousCount != kProcesses / 50)
    state.SkipWithError("the refresh did not count the processes");
  SystemRoot::Reset("");
  std::filesystem::remove_all(root);
  state.SetLabel("against ps -e");
  state.counters["ratio"] = double(refreshTime.count()) / double(std::max<Clock::rep>(psTime.count(), 1));
  state.counters["ms/refresh"] =
      double(std::chrono::duration_cast<std::chrono::microseconds>(refreshTime).count()) / 1000.0 /
      double(std::max<std::int64_t>(state.iterations(), 1));
  // The processor time of a refresh alone, which a loaded machine does not stretch.
  state.counters["cpu ms/refresh"] =
      double(cpuNanoseconds) / 1e6 / double(std::max<std::int64_t>(state.iterations(), 1));
}

BENCHMARK(BM_RefreshOverThousandProcesses)->Unit(benchmark::kMillisecond)->MinTime(2.0);

constexpr std::int64_t kLogLines = 200'000;

// The log's folder, removed when the program ends.
struct LogFolder {
  std::string root = MakeRoot();
  ~LogFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

std::string const& LogPath() {
  static LogFolder const folder;
  static std::string const path = [] {
    std::string const file = folder.root + "/measure.log";
    std::ofstream out(file, std::ios::binary);
    for (std::int64_t i = 0; i < kLogLines; ++i)
      out << "S " << 1700000000 + i << ",0,1600000000,0,,30,/Applications/Calculator.app/x\r\n";
    return file;
  }();
  return path;
}

__attribute__((noinline)) std::int64_t ScannerPass() {
  LogLineScanner scanner(FileLocation(UTF8Ref(LogPath())), 0);
  std::string_view line;
  std::int64_t lines = 0;
  while (scanner.Next(line)) lines += line.empty() ? 0 : 1;
  return lines;
}

__attribute__((noinline)) std::int64_t MemchrPass() {
  int const fd = open(LogPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string block(LogLineScanner::kBlockBytes, '\0');
  std::size_t kept = 0;
  std::int64_t lines = 0;
  for (;;) {
    ssize_t const got = read(fd, block.data() + kept, block.size() - kept);
    if (got <= 0) break;
    char const* at = block.data();
    char const* const end = block.data() + kept + std::size_t(got);
    while (void const* found = std::memchr(at, '\n', std::size_t(end - at))) {
      char const* const lineEnd = static_cast<char const*>(found);
      if (lineEnd > at) ++lines;
      at = lineEnd + 1;
    }
    kept = std::size_t(end - at);
    std::memmove(block.data(), at, kept);
  }
  close(fd);
  return lines;
}

void BM_MeasureLogScan(benchmark::State& state) {
  PairedRatio::Run(state, kLogLines, kLogLines, ScannerPass, MemchrPass);
  state.SetLabel("against a memchr line splitter");
}

BENCHMARK(BM_MeasureLogScan)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
