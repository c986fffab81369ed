#pragma once
// An X server of the test's own on a free display, accepting every client ("-ac"), for the tests
// that run the UI program as another account. The display is empty when Xvfb (Debian package
// xvfb) is missing or did not start within ten seconds.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace ui_process_test_support {

struct XServer {
  pid_t pid = -1;
  std::string display;

  void Start() {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(ends[1], 3);
      int const null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl("/usr/bin/Xvfb", "Xvfb", "-ac", "-nolisten", "tcp", "-displayfd", "3", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(ends[1]);
    std::string number;
    pollfd waiting{ends[0], POLLIN, 0};
    char byte = 0;
    while (::poll(&waiting, 1, 10'000) == 1 && ::read(ends[0], &byte, 1) == 1 && byte != '\n') number += byte;
    ::close(ends[0]);
    if (!number.empty()) display = ":" + number;
  }
  void Stop() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

}  // namespace ui_process_test_support
