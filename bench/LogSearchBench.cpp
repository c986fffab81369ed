// A system log search over 100,000 journal lines (about 25 MB) beside reading the same tool's
// output lines and doing nothing with them. Both run the same stand-in journal tool from a
// scratch system root, so the ratio is what parsing, matching and retaining the entries add to
// the pipe and the line split. "peak MB" is the process's peak resident size after the passes:
// it stays near its start, since neither side holds more than one line and the retained 1000.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Log/LogFilter.h"
#include "Inspectors/Mac/Log/LogStore.h"
#include "PairedRatio.h"
#include "Processes/ToolRunner/ToolRunner.h"

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 100'000;

double PeakMegabytes() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// A scratch root whose journal tool prints the lines: sshd logins, a long message each.
fs::path MakeRoot() {
  fs::path const root = fs::temp_directory_path() / ("log-search-bench-" + std::to_string(::getpid()));
  fs::create_directories(root / "usr" / "bin");
  fs::copy_file(ZLN_BENCH_JOURNAL, root / "usr" / "bin" / "journalctl", fs::copy_options::overwrite_existing);
  std::ofstream out(root / "journal.jsonl", std::ios::binary);
  std::string const padding(80, 'x');
  for (int i = 0; i < kLines; ++i) {
    out << R"({"__REALTIME_TIMESTAMP":")" << 1700000000000000LL + i << R"(","_COMM":"sshd","_PID":")" << 800 + i % 50
        << R"(","PRIORITY":"6","SYSLOG_IDENTIFIER":"sshd","_SYSTEMD_UNIT":"ssh.service","SYSLOG_FACILITY":"4",)"
        << R"("MESSAGE":"Accepted publickey for root from 10.0.)" << i % 256 << '.' << i % 200 << " port "
        << 40000 + i % 20000 << " ssh2: " << padding << "\"}\n";
  }
  return root;
}

void LogSearchBeside(benchmark::State& state) {
  fs::path const root = MakeRoot();
  SystemRoot::Reset(root.string());
  LogSearch search;
  long long seconds = 0;
  if (!ParseLogFilter("sshd;c;accepted", FilterFormat::SinceBoot, search, seconds)) {
    state.SkipWithError("filter not read");
    return;
  }
  std::vector<std::string> const arguments = JournalSource::Arguments(search, SearchStart::SinceBoot, 0, 0);
  double const peakBefore = PeakMegabytes();
  // Both sides answer the entries a search retains: 1000 of the 100,000.
  auto const measured = [&]() -> std::int64_t {
    OsLogStoreIteratorWrapper store("local");
    store.initialize();
    store.setupWithTimeIntervalSinceBoot(search);
    std::int64_t handed = 0;
    try {
      for (;;) {
        benchmark::DoNotOptimize(store.nextLog());
        ++handed;
      }
    } catch (OsLogStoreNoMoreEntries const&) {
    }
    return handed;
  };
  auto const reference = [&]() -> std::int64_t {
    ToolProcess tool("/usr/bin/journalctl", arguments);
    auto const deadline = ToolProcess::Clock::now() + std::chrono::seconds(60);
    std::string line;
    std::int64_t lines = 0;
    while (tool.ReadLine(line, 1 << 20, deadline)) {
      benchmark::DoNotOptimize(line.data());
      ++lines;
    }
    tool.Finish(deadline);
    return lines / 100;
  };
  PairedRatio::Run(state, kLines, 1000, measured, reference);
  state.counters["peak MB"] = PeakMegabytes();
  state.counters["peak MB growth"] = PeakMegabytes() - peakBefore;
  SystemRoot::Reset("");
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

}  // namespace

BENCHMARK(LogSearchBeside)->Unit(benchmark::kMillisecond)->MinTime(3.0);
