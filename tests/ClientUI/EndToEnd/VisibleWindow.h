#pragma once
// The display as a person sees and uses it, through xdotool (Debian package xdotool): whether a
// window of a title shows (only visible windows, the whole title), and a key pressed in such a
// window (the window given the focus, then the key sent through XTest, as a keyboard sends it).
// Each run of xdotool is bounded: one still running after ten seconds is killed.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ui_process_test_support {

// The exit status of xdotool with these words on the display, what it printed going to the
// output; -1 when it could not run or did not end in time.
inline int RunXdotool(std::string const& display, std::vector<std::string> words, std::string* output = nullptr) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
  pid_t const child = ::fork();
  if (child == 0) {
    int const null = ::open("/dev/null", O_RDWR);
    ::dup2(ends[1], 1);
    ::dup2(null, 2);
    ::setenv("DISPLAY", display.c_str(), 1);
    words.insert(words.begin(), "xdotool");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execv("/usr/bin/xdotool", argv.data());
    ::_exit(127);
  }
  ::close(ends[1]);
  std::string printed;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    auto const left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd waiting{ends[0], POLLIN, 0};
    if (::poll(&waiting, 1, int(left.count())) != 1) break;
    char buffer[256];
    ssize_t const got = ::read(ends[0], buffer, sizeof buffer);
    if (got <= 0) break;
    printed.append(buffer, std::size_t(got));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (output != nullptr) *output = printed;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The visible windows of the whole title; none as well when xdotool cannot run.
inline std::vector<std::string> VisibleWindowsNamed(std::string const& display, std::string const& title) {
  std::string printed;
  if (RunXdotool(display, {"search", "--onlyvisible", "--name", "^" + title + "$"}, &printed) != 0) return {};
  std::vector<std::string> windows;
  std::istringstream lines(printed);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) windows.push_back(line);
  return windows;
}

// The process that owns the window (its "_NET_WM_PID"); 0 when it cannot be told.
inline pid_t WindowProcess(std::string const& display, std::string const& window) {
  std::string printed;
  if (RunXdotool(display, {"getwindowpid", window}, &printed) != 0) return 0;
  return pid_t(std::strtol(printed.c_str(), nullptr, 10));
}

// False as well when xdotool cannot run.
inline bool VisibleWindowNamed(std::string const& display, std::string const& title) {
  return !VisibleWindowsNamed(display, title).empty();
}

// The key ("Return", "space", ...) pressed in the first visible window of the title: the window
// gets the focus, then the key goes through XTest to the focused window. False when no such
// window shows or xdotool failed.
inline bool PressKeyInWindowNamed(std::string const& display, std::string const& title, std::string const& key) {
  std::vector<std::string> const windows = VisibleWindowsNamed(display, title);
  if (windows.empty()) return false;
  if (RunXdotool(display, {"windowfocus", "--sync", windows.front()}) != 0) return false;
  return RunXdotool(display, {"key", key}) == 0;
}

}  // namespace ui_process_test_support
