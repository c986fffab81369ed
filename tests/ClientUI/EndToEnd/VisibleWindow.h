#pragma once
// Whether the display shows a window of a title, asked of xdotool (Debian package xdotool) the
// way a person would look: only visible windows, the whole title.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ui_process_test_support {

// False as well when xdotool cannot run.
inline bool VisibleWindowNamed(std::string const& display, std::string const& title) {
  pid_t const child = ::fork();
  if (child == 0) {
    int const null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::setenv("DISPLAY", display.c_str(), 1);
    std::string const pattern = "^" + title + "$";
    ::execl("/usr/bin/xdotool", "xdotool", "search", "--onlyvisible", "--name", pattern.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ui_process_test_support
