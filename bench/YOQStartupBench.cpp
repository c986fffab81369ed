// Starts yoq on a one-question file and times the arrival of its first answer line on the pipe
// and its exit, beside two references started the same way: /bin/true (to its exit), and a
// program that loads yoq's shared libraries and answers at once. "answer ms/start" is yoq's time
// from start to its first answer, the figure its start-up goal is about; "exit ms/start" runs on
// to its exit. "own ms/start" is what yoq adds to the floor's answer (its own loading and static
// set-up, storage probes, locale and ICU, registry and the question), and "ratio" is yoq's
// answer time over the floor's.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

struct Run {
  std::string output;
  Clock::time_point started;
  // When a line starting "A: " had arrived, or the end when none did.
  Clock::time_point answered;
  Clock::time_point ended;
};

// Runs a program with its standard output on a pipe and keeps what it wrote.
Run RunToEnd(std::vector<std::string> const& arguments) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  Run run;
  run.started = Clock::now();
  pid_t child = 0;
  int const failed = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  bool answered = false;
  if (failed == 0) {
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
      run.output.append(buffer, size_t(got));
      if (!answered && (run.output.rfind("A: ", 0) == 0 || run.output.find("\nA: ") != std::string::npos)) {
        run.answered = Clock::now();
        answered = true;
      }
    }
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  run.ended = Clock::now();
  if (!answered) run.answered = run.ended;
  ::close(pipeEnds[0]);
  if (failed != 0) throw std::runtime_error("cannot start " + arguments[0]);
  return run;
}

void YOQStartToAnswer(benchmark::State& state) {
  fs::path const folder = fs::temp_directory_path() / ("yoq-startup-" + std::to_string(::getpid()));
  fs::create_directories(folder / "root");
  fs::path const questions = folder / "questions";
  std::ofstream(questions) << "Q: 1 + 1\n";
  // The system root keeps yoq's storage probes inside the scratch folder.
  ::setenv("ZLN_ROOT", (folder / "root").c_str(), 1);
  std::vector<std::string> const yoq{ZLN_YOQ_PATH, questions.string()};
  std::vector<std::string> const empty{"/bin/true"};
  std::vector<std::string> const floor{ZLN_FLOOR_PATH};
  if (RunToEnd(yoq).output.find("A: 2") == std::string::npos) state.SkipWithError("yoq gave no answer");

  Clock::duration yoqAnswer{};
  Clock::duration yoqExit{};
  Clock::duration floorAnswer{};
  Clock::duration emptyTime{};
  for (auto _ : state) {
    Run const asked = RunToEnd(yoq);
    yoqAnswer += asked.answered - asked.started;
    yoqExit += asked.ended - asked.started;
    Run const floorRun = RunToEnd(floor);
    floorAnswer += floorRun.answered - floorRun.started;
    Run const emptyRun = RunToEnd(empty);
    emptyTime += emptyRun.ended - emptyRun.started;
  }
  double const starts = double(std::max<std::int64_t>(state.iterations(), 1));
  auto const perStart = [starts](Clock::duration total) {
    return std::chrono::duration<double, std::milli>(total).count() / starts;
  };
  state.counters["answer ms/start"] = perStart(yoqAnswer);
  state.counters["exit ms/start"] = perStart(yoqExit);
  state.counters["empty ms/start"] = perStart(emptyTime);
  state.counters["floor ms/start"] = perStart(floorAnswer);
  state.counters["own ms/start"] = perStart(yoqAnswer - floorAnswer);
  state.counters["ratio"] = double(yoqAnswer.count()) / double(std::max<Clock::rep>(floorAnswer.count(), 1));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(YOQStartToAnswer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
