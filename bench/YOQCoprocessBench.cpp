// The query tool kept as the agent's coprocess, beside its references:
// - round trip: one kept "yoq -qc" answers "1" 10,000 times; the median and 99th-percentile
//   microseconds per question, beside a plain yoq started on a one-question file (its time from
//   start to first answer, as the start-up benchmark measures it). "ratio" is the median over
//   that start, aimed under a tenth.
// - throughput: questions per second for "1" and for a question of 10,000 values, pacing
//   neutralised (work 500 ms, sleep 1 ms), beside the same questions evaluated in this process
//   by the query guard receiver. "ratio" is the in-process rate over the coprocess rate, aimed
//   at 1.5 or under.
// - memory: the coprocess's resident size after 10,000 requests over that after 100 ("ratio",
//   aimed within 1.1).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/GuardReceivers/yoqGuardReceiver.h"
#include "Client/InspectorContexts/EvalContext.h"
#include "Client/Questions/RawInspectorEvaluator.h"
#include "Client/Storage/StoragePath.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Processes/ChildWorker/Manager.h"
#include "QueryTool/Coprocess/FastQuestionEvaluationData.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

fs::path const& Scratch() {
  static fs::path const folder = [] {
    fs::path const path = fs::temp_directory_path() / ("yoq-coprocess-bench-" + std::to_string(::getpid()));
    fs::create_directories(path / "root");
    // The system root keeps yoq's storage inside the scratch folder.
    ::setenv("ZLN_ROOT", (path / "root").c_str(), 1);
    return path;
  }();
  return folder;
}

std::string Request(std::string const& question) {
  FastQuestionEvaluationData data;
  data.question = question;
  data.workTime = 500;
  data.sleepTime = 1;
  return data.Encode();
}

std::string Ask(ChildWorker::Manager& manager, std::string const& request) {
  std::vector<unsigned char> const reply =
      ChildWorker::RoundTrip(manager, reinterpret_cast<unsigned char const*>(request.data()), request.size());
  return std::string(reply.begin(), reply.end());
}

void Prepare(ChildWorker::Manager& manager) {
  (void)Scratch();
  manager.setChildPath(ZLN_YOQ_PATH);
  manager.addOneCmdLineArg("-qc");
}

// Milliseconds from the start of a plain yoq on a one-question file to its first answer line.
double PlainStartToAnswerMs() {
  fs::path const questions = Scratch() / "questions";
  std::ofstream(questions) << "Q: 1\n";
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string const program = ZLN_YOQ_PATH;
  std::string const file = questions.string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
  Clock::time_point const started = Clock::now();
  Clock::time_point answered = started;
  pid_t child = 0;
  int const failed = ::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  std::string output;
  bool seen = false;
  char buffer[4096];
  for (ssize_t got; failed == 0 && (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
    output.append(buffer, std::size_t(got));
    if (!seen && output.find("A: ") != std::string::npos) {
      answered = Clock::now();
      seen = true;
    }
  }
  ::close(ends[0]);
  if (failed == 0) ::waitpid(child, nullptr, 0);
  if (!seen) throw std::runtime_error("yoq gave no answer");
  return std::chrono::duration<double, std::milli>(answered - started).count();
}

long ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

void CoprocessRoundTrip(benchmark::State& state) {
  ChildWorker::Manager manager;
  Prepare(manager);
  std::string const request = Request("1");
  if (Ask(manager, request) != "\r\nA: 1\r\n") state.SkipWithError("yoq -qc gave another answer");
  std::vector<double> micros;
  for (auto _ : state) {
    micros.clear();
    micros.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      Clock::time_point const start = Clock::now();
      benchmark::DoNotOptimize(Ask(manager, request));
      micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
  }
  manager.terminateChild();
  std::sort(micros.begin(), micros.end());
  double const median = micros[micros.size() / 2];
  double const p99 = micros[micros.size() * 99 / 100];
  double startMs = 0;
  for (int i = 0; i < 5; ++i) startMs += PlainStartToAnswerMs() / 5;
  state.counters["median us"] = median;
  state.counters["p99 us"] = p99;
  state.counters["answer ms/start"] = startMs;
  state.counters["ratio"] = median / (startMs * 1000.0);
}

void CoprocessThroughput(benchmark::State& state) {
  std::string const question = state.range(0) == 1 ? "1" : "integers in (1, 10000)";
  ChildWorker::Manager manager;
  Prepare(manager);
  std::string const request = Request(question);
  (void)Ask(manager, request);
  int const rounds = state.range(0) == 1 ? 2000 : 50;
  Clock::duration coprocess{};
  Clock::duration local{};
  for (auto _ : state) {
    Clock::time_point const start = Clock::now();
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(Ask(manager, request));
    coprocess += Clock::now() - start;
  }
  manager.terminateChild();
  // The same questions evaluated here, with the values taken as text as the tool takes them.
  {
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref((Scratch() / "root").c_str())));
    EvalContext context(nullptr);
    SetEvalContext(context, false);
    InspectorContextMaintainer const maintainer(&context);
    yoqGuardReceiver guard(&context, true);
    std::int64_t const iterations = std::max<std::int64_t>(state.iterations(), 1);
    Clock::time_point const start = Clock::now();
    for (std::int64_t n = 0; n < iterations; ++n) {
      for (int i = 0; i < rounds; ++i) {
        guard.Reset();
        guard.Start();
        guard.ReceiveUTF8(UStringRef<UTF8>(reinterpret_cast<unsigned char const*>(question.data()),
                                           reinterpret_cast<unsigned char const*>(question.data()) + question.size()));
        guard.ReceiveEnd();
        guard.CloseExpression();
        guard.Evaluator().Coerce("string", "string");
        // Each value's text is read, as the tool reads it to write its line.
        std::size_t bytes = 0;
        for (void const* value = guard.Evaluator().FirstValue(); value; value = guard.Evaluator().NextValue()) {
          ConstData const text(static_cast<inspector_string const*>(value)->Ref());
          bytes += text.size();
          benchmark::DoNotOptimize(text.begin());
        }
        benchmark::DoNotOptimize(bytes);
      }
    }
    local = Clock::now() - start;
  }
  double const questions = double(rounds) * double(std::max<std::int64_t>(state.iterations(), 1));
  double const coprocessRate = questions / std::chrono::duration<double>(coprocess).count();
  double const localRate = questions / std::chrono::duration<double>(local).count();
  state.counters["coprocess q/s"] = coprocessRate;
  state.counters["in-process q/s"] = localRate;
  state.counters["ratio"] = localRate / coprocessRate;
}

void CoprocessResidentSize(benchmark::State& state) {
  for (auto _ : state) {
    ChildWorker::Manager manager;
    Prepare(manager);
    std::string const request = Request("1");
    for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(Ask(manager, request));
    long const after100 = ResidentKilobytes(manager.ChildPid());
    for (int i = 100; i < 10000; ++i) benchmark::DoNotOptimize(Ask(manager, request));
    long const after10000 = ResidentKilobytes(manager.ChildPid());
    manager.terminateChild();
    state.counters["rss kB after 100"] = double(after100);
    state.counters["rss kB after 10000"] = double(after10000);
    state.counters["ratio"] = double(after10000) / double(std::max(after100, 1L));
  }
}

}  // namespace

BENCHMARK(CoprocessRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CoprocessThroughput)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CoprocessResidentSize)->Unit(benchmark::kMillisecond)->Iterations(1);
