// The query tool kept as the agent's coprocess, beside its references:
// - round trip: one kept "yoq -qc" answers "1" 10,000 times; the median and 99th-percentile
//   microseconds per question, beside a plain yoq started on a one-question file (its time from
//   start to first answer, as the start-up benchmark measures it). "ratio" is the median over
//   that start, aimed under a tenth.
// - throughput: questions per second for "1" and for a question of 10,000 values, pacing
//   neutralised (work 500 ms, sleep 1 ms), beside the same questions evaluated in this process
//   by the query guard receiver. "ratio" is the in-process rate over the coprocess rate, aimed
//   at 1.5 or under. The two sides take turns; beside the rates, the processor time per
//   question of the tool (from the scheduler's account of it), of this process's end of the
//   pipes ("client") and of the in-process side, which a loaded machine disturbs less than wall
//   time.
// - memory: the coprocess's resident size after 10,000 requests over that after 100 ("ratio",
//   aimed within 1.1).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"
#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Client/InspectorContexts/EvalContext.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Processes/ChildWorker/Manager.h"
#include "Processes/QueryRequest/FastQuestionEvaluationData.h"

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

// The reply gathered into a buffer the caller keeps from one question to the next, as a kept
// agent does: a fresh buffer of a hundred kilobytes per question would time this process's
// allocator (its mappings, page faults and their undoing), not the tool.
void AskInto(ChildWorker::Manager& manager, std::string const& request, std::vector<unsigned char>& reply) {
  auto const* const data = reinterpret_cast<unsigned char const*>(request.data());
  std::size_t offset = 0;
  do {
    std::size_t const chunk = std::min(request.size() - offset, ChildWorker::kMaxDataBlock);
    manager.sendRequestData(data + offset, chunk, offset + chunk == request.size());
    offset += chunk;
  } while (offset < request.size());
  reply.clear();
  while (manager.fetchResponseData()) {
    std::vector<unsigned char> const& piece = manager.peekResponseData();
    reply.insert(reply.end(), piece.begin(), piece.end());
  }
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

// Nanoseconds the process has run on a processor, from the scheduler's own account.
std::int64_t RunNanoseconds(pid_t pid) {
  std::ifstream stats("/proc/" + std::to_string(pid) + "/schedstat");
  std::int64_t ran = 0;
  stats >> ran;
  return ran;
}

std::int64_t ThreadNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// The same question evaluated here, with the values taken as text as the tool takes them.
[[gnu::noinline]] std::size_t EvaluateInProcess(yoqGuardReceiver& guard, std::string const& question) {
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
  return bytes;
}

void CoprocessThroughput(benchmark::State& state) {
  std::string const question = state.range(0) == 1 ? "1" : "integers in (1, 10000)";
  ChildWorker::Manager manager;
  Prepare(manager);
  std::string const request = Request(question);
  (void)Ask(manager, request);
  pid_t const child = manager.ChildPid();
  StoragePath::SetStorageLocation(FileLocation(UTF8Ref((Scratch() / "root").c_str())));
  EvalContext context(nullptr);
  SetEvalContext(context, false);
  InspectorContextMaintainer const maintainer(&context);
  yoqGuardReceiver guard(&context, true);
  (void)EvaluateInProcess(guard, question);
  int const rounds = state.range(0) == 1 ? 2000 : 50;
  std::vector<unsigned char> reply;
  Clock::duration coprocess{};
  Clock::duration local{};
  std::int64_t coprocessRan = 0;
  std::int64_t localRan = 0;
  std::int64_t clientRan = 0;
  // The two sides take turns, so that a busy machine slows both alike.
  for (auto _ : state) {
    std::int64_t const ranBefore = RunNanoseconds(child);
    std::int64_t const clientBefore = ThreadNanoseconds();
    Clock::time_point const start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
      AskInto(manager, request, reply);
      benchmark::DoNotOptimize(reply.data());
    }
    coprocess += Clock::now() - start;
    coprocessRan += RunNanoseconds(child) - ranBefore;
    clientRan += ThreadNanoseconds() - clientBefore;
    std::int64_t const localBefore = ThreadNanoseconds();
    Clock::time_point const localStart = Clock::now();
    for (int i = 0; i < rounds; ++i) benchmark::DoNotOptimize(EvaluateInProcess(guard, question));
    local += Clock::now() - localStart;
    localRan += ThreadNanoseconds() - localBefore;
  }
  manager.terminateChild();
  double const questions = double(rounds) * double(std::max<std::int64_t>(state.iterations(), 1));
  double const coprocessRate = questions / std::chrono::duration<double>(coprocess).count();
  double const localRate = questions / std::chrono::duration<double>(local).count();
  state.counters["coprocess q/s"] = coprocessRate;
  state.counters["in-process q/s"] = localRate;
  state.counters["ratio"] = localRate / coprocessRate;
  // Processor time per question: the tool's own, and this thread's for the in-process side.
  state.counters["coprocess cpu us/q"] = double(coprocessRan) / questions / 1000.0;
  state.counters["in-process cpu us/q"] = double(localRan) / questions / 1000.0;
  state.counters["client cpu us/q"] = double(clientRan) / questions / 1000.0;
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
BENCHMARK(CoprocessThroughput)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(CoprocessResidentSize)->Unit(benchmark::kMillisecond)->Iterations(1);
