#pragma once
// What the launcher's tests share: programs started as a user with an environment of the test's,
// their output read and their exit awaited within a time, and a system root whose process table
// lists only the processes a test names, so that a UI another test runs meanwhile (as root or as
// the same account) is not the launcher's to find.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace launcher_test {

// A started program: its id and, when asked for, the reading end of its standard output.
struct Child {
  pid_t pid = -1;
  int out = -1;
};

inline Child Start(std::string const& program, std::vector<std::string> const& arguments, uid_t user,
                   std::vector<std::string> const& environment, bool capture, int keepOpen = -1) {
  int pipeFds[2] = {-1, -1};
  if (capture && pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv;
  std::string const name = program;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (std::string const& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string const& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t const pid = fork();
  if (pid == 0) {
    if (capture) dup2(pipeFds[1], STDOUT_FILENO);
    if (keepOpen >= 0) fcntl(keepOpen, F_SETFD, 0);
    if (user != 0 && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (capture) close(pipeFds[1]);
  return {pid, capture ? pipeFds[0] : -1};
}

// One line of a child's output, or nothing within the time.
inline std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds limit) {
  std::string line;
  auto const end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto const left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, int(left.count())) <= 0) return std::nullopt;
    char c = 0;
    if (read(fd, &c, 1) != 1) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
}

// The exit status of a child within the time, or nothing while it still runs.
inline std::optional<int> ExitWithin(pid_t pid, std::chrono::milliseconds limit) {
  auto const end = std::chrono::steady_clock::now() + limit;
  do {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

inline void Stop(Child& child) {
  if (child.pid > 0) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, nullptr, 0);
  }
  if (child.out >= 0) close(child.out);
  child = Child();
}

// Makes `root` a system root whose process table holds only the processes given, each a link to
// its entry in the system's.
inline void ProcessTableOf(std::filesystem::path const& root, std::vector<pid_t> const& processes) {
  namespace fs = std::filesystem;
  fs::create_directories(root / "proc");
  fs::create_symlink("/proc/stat", root / "proc/stat");
  for (pid_t const process : processes)
    fs::create_directory_symlink("/proc/" + std::to_string(process), root / "proc" / std::to_string(process));
}

// The launcher's environment: the display (when there is one), the system root its process table
// is read under, and the sanitizers' options of the test's own.
inline std::vector<std::string> LauncherEnvironment(std::string const& display, std::string const& root) {
  std::vector<std::string> environment = {"HOME=/tmp", "NO_AT_BRIDGE=1", "GDK_BACKEND=x11"};
  if (!display.empty()) environment.push_back("DISPLAY=" + display);
  if (!root.empty()) environment.push_back("ZLN_ROOT=" + root);
  if (char const* options = getenv("ASAN_OPTIONS"))
    environment.push_back(std::string("ASAN_OPTIONS=") + options);
  return environment;
}

}  // namespace launcher_test
