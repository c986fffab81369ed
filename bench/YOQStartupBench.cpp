// Starts yoq on a one-question file and times the arrival of its first answer line on the pipe
// and its exit, beside two references started the same way: /bin/true (to its exit), and a
// program that loads yoq's shared libraries and answers at once. "answer ms/start" is yoq's time
// from start to its first answer, the figure its start-up goal is about; "exit ms/start" runs on
// to its exit. "own ms/start" is what yoq adds to the floor's answer (its own loading and static
// set-up, storage probes, locale and ICU, registry and the question), and "ratio" is yoq's
// answer time over the floor's. From the same runs it prints both programs' page faults, their
// ratio, and their instructions where the machine counts them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  // Minor and major page faults of the child, from its resource usage.
  long pageFaults = 0;
  // User-space instructions of the child from exec to exit; -1 where the machine has no counter.
  long long instructions = -1;
};

// A counter of the child's user-space instructions, enabled at its exec; -1 where the machine
// (a virtual one, often) offers none.
int OpenInstructionCounter(pid_t child) {
  perf_event_attr attributes;
  std::memset(&attributes, 0, sizeof attributes);
  attributes.size = sizeof attributes;
  attributes.type = PERF_TYPE_HARDWARE;
  attributes.config = PERF_COUNT_HW_INSTRUCTIONS;
  attributes.disabled = 1;
  attributes.enable_on_exec = 1;
  attributes.exclude_kernel = 1;
  attributes.exclude_hv = 1;
  return int(::syscall(SYS_perf_event_open, &attributes, child, -1, -1, PERF_FLAG_FD_CLOEXEC));
}

// Runs a program with its standard output on a pipe and keeps what it wrote. The child waits on
// a second pipe until its counter is open, so that the count starts exactly at its exec.
Run RunToEnd(std::vector<std::string> const& arguments) {
  int output[2];
  int go[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(go, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> argv;
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int const devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  Run run;
  pid_t const child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls between fork and exec.
    char ready;
    if (::read(go[0], &ready, 1) != 1) ::_exit(127);
    ::dup2(output[1], STDOUT_FILENO);
    if (devNull >= 0) ::dup2(devNull, STDERR_FILENO);
    ::execve(argv[0], argv.data(), environ);
    ::_exit(127);
  }
  if (devNull >= 0) ::close(devNull);
  ::close(go[0]);
  ::close(output[1]);
  if (child < 0) {
    ::close(go[1]);
    ::close(output[0]);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  int const counter = OpenInstructionCounter(child);
  run.started = Clock::now();
  (void)!::write(go[1], "g", 1);
  ::close(go[1]);
  bool answered = false;
  char buffer[4096];
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) {
    run.output.append(buffer, size_t(got));
    if (!answered && (run.output.rfind("A: ", 0) == 0 || run.output.find("\nA: ") != std::string::npos)) {
      run.answered = Clock::now();
      answered = true;
    }
  }
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  run.ended = Clock::now();
  if (!answered) run.answered = run.ended;
  ::close(output[0]);
  run.pageFaults = usage.ru_minflt + usage.ru_majflt;
  if (counter >= 0) {
    long long count = 0;
    if (::read(counter, &count, sizeof count) == sizeof count) run.instructions = count;
    ::close(counter);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) == 127) throw std::runtime_error("cannot run " + arguments[0]);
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
  long long yoqFaults = 0;
  long long floorFaults = 0;
  long long yoqInstructions = 0;
  long long floorInstructions = 0;
  bool counted = true;
  for (auto _ : state) {
    Run const asked = RunToEnd(yoq);
    yoqAnswer += asked.answered - asked.started;
    yoqExit += asked.ended - asked.started;
    Run const floorRun = RunToEnd(floor);
    floorAnswer += floorRun.answered - floorRun.started;
    yoqFaults += asked.pageFaults;
    floorFaults += floorRun.pageFaults;
    counted = counted && asked.instructions >= 0 && floorRun.instructions >= 0;
    yoqInstructions += asked.instructions;
    floorInstructions += floorRun.instructions;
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
  // The same runs' page faults, and instructions where the machine counts them.
  state.counters["yoq faults/start"] = double(yoqFaults) / starts;
  state.counters["floor faults/start"] = double(floorFaults) / starts;
  state.counters["faults ratio"] = double(yoqFaults) / double(std::max<long long>(floorFaults, 1));
  if (counted) {
    state.counters["yoq instructions/start"] = double(yoqInstructions) / starts;
    state.counters["floor instructions/start"] = double(floorInstructions) / starts;
  } else {
    state.SetLabel("instructions: no hardware counter on this machine");
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

BENCHMARK(YOQStartToAnswer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
