// Starts yoq on a one-question file and waits for its answer and exit, beside two references
// started the same way: /bin/true, and a program that loads yoq's shared libraries and answers at
// once. "ms/start" is yoq's whole start-to-answer time; "own ms/start" is what yoq adds to that
// floor (its static set-up, storage probes, registry and the question), and "ratio" is yoq's time
// over the floor's.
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

// Runs a program with its standard output on a pipe and returns what it wrote.
std::string RunToEnd(std::vector<std::string> const& arguments) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int const failed = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string output;
  if (failed == 0) {
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, size_t(got));
    int status = 0;
    ::waitpid(child, &status, 0);
  }
  ::close(pipeEnds[0]);
  if (failed != 0) throw std::runtime_error("cannot start " + arguments[0]);
  return output;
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
  if (RunToEnd(yoq).find("A: 2") == std::string::npos) state.SkipWithError("yoq gave no answer");

  using Clock = std::chrono::steady_clock;
  Clock::duration yoqTime{};
  Clock::duration emptyTime{};
  Clock::duration floorTime{};
  for (auto _ : state) {
    Clock::time_point const start = Clock::now();
    RunToEnd(yoq);
    Clock::time_point const afterYoq = Clock::now();
    RunToEnd(floor);
    Clock::time_point const afterFloor = Clock::now();
    RunToEnd(empty);
    emptyTime += Clock::now() - afterFloor;
    floorTime += afterFloor - afterYoq;
    yoqTime += afterYoq - start;
  }
  double const starts = double(std::max<std::int64_t>(state.iterations(), 1));
  state.counters["ms/start"] = std::chrono::duration<double, std::milli>(yoqTime).count() / starts;
  state.counters["empty ms/start"] = std::chrono::duration<double, std::milli>(emptyTime).count() / starts;
  state.counters["floor ms/start"] = std::chrono::duration<double, std::milli>(floorTime).count() / starts;
  state.counters["own ms/start"] = std::chrono::duration<double, std::milli>(yoqTime - floorTime).count() / starts;
  state.counters["ratio"] = double(yoqTime.count()) / double(std::max<Clock::rep>(floorTime.count(), 1));
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(YOQStartToAnswer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
