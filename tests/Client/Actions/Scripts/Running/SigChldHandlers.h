#pragma once
// The agent's SIGCHLD handler as a test installs it before an action: put in place for the
// test's scope and the previous one given back afterwards, with the handler seen right now.

#include <gtest/gtest.h>
#include <signal.h>

namespace running_action_test {

class InstalledSigChldHandler {
 public:
  explicit InstalledSigChldHandler(void (*handler)(int)) {
    struct sigaction installed {};
    installed.sa_handler = handler;
    sigemptyset(&installed.sa_mask);
    installed.sa_flags = SA_RESTART;
    EXPECT_EQ(::sigaction(SIGCHLD, &installed, &m_previous), 0);
  }
  ~InstalledSigChldHandler() { ::sigaction(SIGCHLD, &m_previous, nullptr); }
  InstalledSigChldHandler(InstalledSigChldHandler const&) = delete;
  InstalledSigChldHandler& operator=(InstalledSigChldHandler const&) = delete;

  static void (*Current())(int) {
    struct sigaction now {};
    ::sigaction(SIGCHLD, nullptr, &now);
    return now.sa_handler;
  }

 private:
  struct sigaction m_previous {};
};

}  // namespace running_action_test
