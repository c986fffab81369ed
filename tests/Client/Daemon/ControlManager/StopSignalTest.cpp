#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ostream>
#include <string>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Core/Threadable.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"

namespace stop_signal_test {

using control_doubles::FakeEvaluation;

// What the child reports once its sleep has returned.
struct Outcome {
  std::uint32_t left;
  std::uint32_t storedReason;
  std::uint32_t stopCode;
  std::uint32_t saves;
  bool savedOnMainThread;
  bool savedInAHandler;
  bool killFlag;
};

struct SignalCase {
  char const* name;
  int signal;
  std::uint32_t total;
  std::uint32_t slice;
};
void PrintTo(SignalCase const& c, std::ostream* out) { *out << c.name; }

constexpr int kBoundSeconds = 10;

bool ReadWithin(int descriptor, void* into, std::size_t size, int milliseconds) {
  pollfd watched{descriptor, POLLIN, 0};
  if (::poll(&watched, 1, milliseconds) != 1) return false;
  return ::read(descriptor, into, size) == static_cast<ssize_t>(size);
}

// The child: the agent's stop handlers over a control manager of its own, then one sleep.
[[noreturn]] void Child(SignalCase const& c, int ready, int result) {
  ::alarm(kBoundSeconds);
  FakeEvaluation evaluation;
  ControlManager control;
  ControlManagerServices services;
  services.evaluation = &evaluation;
  control.SetServices(services);
  ControlManager::InstallStopSignalHandlers(control);
  char const go = 'r';
  if (::write(ready, &go, 1) != 1) ::_exit(3);
  Outcome outcome{};
  outcome.left = control.Sleep(c.total, c.slice, true);
  outcome.storedReason = control.GetStoredStopReason();
  outcome.stopCode = control.GetStopReason();
  outcome.saves = static_cast<std::uint32_t>(evaluation.saves.size());
  outcome.savedOnMainThread = outcome.saves == 1 && evaluation.saves[0].mainThread;
  outcome.savedInAHandler = outcome.saves == 1 && evaluation.saves[0].stopSignalBlocked;
  outcome.killFlag = ThreadKiller::m_kill;
  ::_exit(::write(result, &outcome, sizeof outcome) == sizeof outcome ? 0 : 4);
}

class StopSignals : public ::testing::TestWithParam<SignalCase> {};

TEST_P(StopSignals, EndTheSleepAndLeaveTheSavingToTheMainThread) {
  SignalCase const& c = GetParam();
  int ready[2];
  int result[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(result), 0);
  pid_t const child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) Child(c, ready[1], result[1]);
  ::close(ready[1]);
  ::close(result[1]);

  char go = 0;
  bool const started = ReadWithin(ready[0], &go, 1, kBoundSeconds * 1000);
  auto const sent = std::chrono::steady_clock::now();
  if (started) ::kill(child, c.signal);
  Outcome outcome{};
  bool const reported = started && ReadWithin(result[0], &outcome, sizeof outcome, kBoundSeconds * 1000);
  auto const took = std::chrono::steady_clock::now() - sent;
  if (!reported) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);
  ::close(result[0]);

  ASSERT_TRUE(started);
  ASSERT_TRUE(reported) << "the sleep did not return";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_GT(outcome.left, 0u);
  EXPECT_EQ(outcome.storedReason, 15u);
  EXPECT_EQ(outcome.stopCode, 0u);
  // Saved once, after the handler returned, on the thread that sleeps.
  EXPECT_EQ(outcome.saves, 1u);
  EXPECT_TRUE(outcome.savedOnMainThread);
  EXPECT_FALSE(outcome.savedInAHandler);
  EXPECT_TRUE(outcome.killFlag);
  // A slice ends at once, not at its end: the bound lies far below the slice of a minute.
  EXPECT_LT(took, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Table, StopSignals,
                         ::testing::Values(SignalCase{"TermInHalfSecondSlices", SIGTERM, 10000, 500},
                                           SignalCase{"IntInHalfSecondSlices", SIGINT, 10000, 500},
                                           SignalCase{"TermInAMinutesSlice", SIGTERM, 120000, 60000}),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace stop_signal_test
