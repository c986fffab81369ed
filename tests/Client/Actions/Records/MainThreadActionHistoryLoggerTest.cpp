/*
 * Sends one line through the history logger and looks for it in the daily log file that a fake log
 * environment places under the test's root.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Client/Actions/Records/MainThreadActionHistoryLogger.h"
#include "Client/Logging/Log.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace main_thread_action_history_logger_test {

namespace {

class MainThreadActionHistoryLoggerTest : public zln_test::RecordsFolder {};

TEST_F(MainThreadActionHistoryLoggerTest, EachLineIsAnEntryOfTheDailyLog) {
  std::filesystem::create_directories(m_root + "/Logs");
  zln_test::FakeEnvironment environment(m_root + "/Logs");
  Log::SetEnvironment(&environment);
  MainThreadActionHistoryLogger logger;
  logger.Log(UTF8Ref("Action history is corrupted, backing up and resetting action history: damaged"));
  // The log holds a pointer to the local environment, so it is cleared before that object goes
  // away.
  Log::SetEnvironment(nullptr);
  std::string const text = ReadFile(m_root + "/Logs/20260305.log");
  // The newlines on both sides pin a whole line: three spaces, the text, nothing after it.
  EXPECT_NE(text.find("\n   Action history is corrupted, backing up and resetting action history: damaged\n"),
            std::string::npos)
      << text;
}

}  // namespace

}  // namespace main_thread_action_history_logger_test
