// The start-up delay: nothing at 0, and a long delay ended by a stop request from another
// thread well before its end.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "Client/Daemon/Startup/StartupSleep.h"
#include "Client/Logging/Log.h"
#include "Core/Event.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace startup_sleep_test {

// The delay in seconds is appended to this text, and CountLines compares whole lines, so the
// wording and the final space must match exactly.
constexpr char kLine[] = "Initialize: Performing StartupSleep per setting _ZLNClient_Resource_StartupSleepSeconds = ";

class StartupDelay : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place and so needs a writable string; the resulting
    // name is unique, which keeps parallel runs apart.
    std::string pattern = (std::filesystem::temp_directory_path() / "StartupSleep.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_folder);
    Log::SetEnvironment(m_log.get());
  }
  void TearDown() override {
    // The log must let go of the environment before m_log is destroyed with the fixture, or it
    // would keep a dangling pointer.
    Log::SetEnvironment(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  int CountLines(std::string const& text) const {
    int count = 0;
    for (std::string const& line : m_log->debug) count += line == text ? 1 : 0;
    return count;
  }

  std::string m_folder;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
  MacintoshPlatform::EventMaster m_stop;
};

TEST_F(StartupDelay, ZeroWritesNoLineAndDoesNotWaitEvenForASetStop) {
  // The stop is set beforehand so that a delay of 0 that still looked at the event would answer
  // true; the expected false shows that it was not consulted.
  m_stop.SetEvent();
  EXPECT_FALSE(StartupSleep(0, m_stop));
  EXPECT_TRUE(m_log->debug.empty());
}

TEST_F(StartupDelay, AStopRequestEndsALongDelayEarly) {
  // The clock is read before the thread starts, so the measured time includes the stopper's full
  // second; the lower bound of 900 ms leaves some slack.
  auto const start = std::chrono::steady_clock::now();
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    m_stop.SetEvent();
  });
  bool const stopped = StartupSleep(30, m_stop);
  auto const waited = std::chrono::steady_clock::now() - start;
  // Joining comes before the checks and the end of the scope, since destroying a joinable
  // std::thread ends the process.
  stopper.join();
  EXPECT_TRUE(stopped);
  // Well short of the 30 seconds asked; a wait that ignored the stop would take them all.
  EXPECT_LT(waited, std::chrono::seconds(15));
  EXPECT_GE(waited, std::chrono::milliseconds(900)) << "the wait began before the stop";
  EXPECT_EQ(CountLines(std::string(kLine) + "30"), 1);
}

TEST_F(StartupDelay, WithoutAStopTheWholeDelayPasses) {
  auto const start = std::chrono::steady_clock::now();
  // The event stays unset, so the answer is false: the result tells a delay that ran out from one
  // that was stopped.
  EXPECT_FALSE(StartupSleep(1, m_stop));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
  EXPECT_EQ(CountLines(std::string(kLine) + "1"), 1);
}

}  // namespace startup_sleep_test
