#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Logging/Log.h"
#include "Client/UIChannel/IOChannelStatus.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace {

struct LogLineCase {
  std::uint64_t actionId;
  std::uint64_t groupId;
  char const* expect;  // null: nothing is logged
};
void PrintTo(LogLineCase const& c, std::ostream* os) { *os << "(action " << c.actionId << ", group " << c.groupId << ")"; }

class ActionLogLines : public ::testing::TestWithParam<LogLineCase> {};

TEST_P(ActionLogLines, NameTheActionAndItsGroup) {
  std::optional<std::string> const line = ActionLogLine(ActionLogID{GetParam().actionId, GetParam().groupId}, "x");
  if (GetParam().expect == nullptr) {
    EXPECT_FALSE(line.has_value()) << *line;
  } else {
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, GetParam().expect);
  }
}

INSTANTIATE_TEST_SUITE_P(Ids, ActionLogLines,
                         ::testing::Values(LogLineCase{42, 7, "ActionLogMessage: (group:7,action42) x"},
                                           LogLineCase{42, 0, "ActionLogMessage: (action:42) x"},
                                           LogLineCase{0, 7, "ActionLogMessage: (group:7) x"},
                                           LogLineCase{0, 0, nullptr},
                                           LogLineCase{18446744073709551615u, 0,
                                                       "ActionLogMessage: (action:18446744073709551615) x"}));

struct LoginCase {
  std::uint32_t reason;
  std::uint32_t detail;
  std::uint32_t tryCount;
  std::uint8_t launching;
  bool login;
  char const* expect;
};
void PrintTo(LoginCase const& c, std::ostream* os) {
  *os << "reason " << c.reason << " tries " << c.tryCount << " launching " << int(c.launching) << " login " << c.login;
}

class LoginMessages : public ::testing::TestWithParam<LoginCase> {};

TEST_P(LoginMessages, DescribeTheChannelStatus) {
  LoginCase const& c = GetParam();
  IOChannelStatus status;
  status.reason = c.reason;
  status.detail = c.detail;
  status.tryCount = c.tryCount;
  status.launching = c.launching;
  EXPECT_EQ(LoginMessageText(status, "ann", c.login), c.expect);
}

INSTANTIATE_TEST_SUITE_P(
    KnownCodes, LoginMessages,
    ::testing::Values(LoginCase{0, 0, 0, 0, true, "User interface process started for user 'ann'"},
                      LoginCase{0, 0, 0, 0, false, "User interface session ended for user 'ann'"},
                      LoginCase{21, 0, 0, 0, true, "User interface process disabled for user 'ann'"},
                      LoginCase{37, 0, 0, 0, false, "User interface version does not match the agent version"},
                      LoginCase{38, 0, 0, 0, true,
                                "User interface process for user 'ann' was not launched because this OS has no UI."}));

INSTANTIATE_TEST_SUITE_P(
    OtherCodes, LoginMessages,
    ::testing::Values(
        LoginCase{30, 5, 0, 0, false, "User interface process ended (30.5) for user 'ann'.  Retry in 5 minutes."},
        LoginCase{17, 2, 0, 1, true,
                  "User interface process unable to launch (17.2) for user 'ann'.  Retrying every 30 seconds."},
        LoginCase{40, 1, 0, 0, true,
                  "User interface process failed after launch (40.1) for user 'ann'.  Retry in 5 minutes."},
        LoginCase{40, 1, 2, 0, true,
                  "User interface process failed after launch (40.1) for user 'ann'.  Final attempt failed.  Retry "
                  "in 24 hours."},
        LoginCase{17, 2, 2, 1, true,
                  "User interface process unable to launch (17.2) for user 'ann'.  Final attempt failed.  Retry in "
                  "24 hours."},
        LoginCase{11, 3, 1, 1, false,
                  "User interface process ended (11.3) for user 'ann'.  Retrying every 30 seconds."}));

class ClientLogLines : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zln-actionlog-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_folder = pattern;
    m_environment = std::make_unique<zln_test::FakeEnvironment>(m_folder);
    Log::SetEnvironment(m_environment.get());
  }
  void TearDown() override {
    Log::Close();
    Log::SetEnvironment(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  std::string Written() {
    Log::Close();
    std::string all;
    for (auto const& entry : std::filesystem::recursive_directory_iterator(m_folder)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  }
  std::filesystem::path m_folder;
  std::unique_ptr<zln_test::FakeEnvironment> m_environment;
};

TEST_F(ClientLogLines, GoToTheClientLog) {
  LogActionMessage(ActionLogID{42, 7}, "first line");
  LogActionMessage(ActionLogID{0, 0}, "never written");
  LogActionMessageErrorNumber(ActionLogID{42, 0}, 13);
  IOChannelStatus status;
  LoginMessage(status, "ann", true);
  std::string const log = Written();
  EXPECT_NE(log.find("ActionLogMessage: (group:7,action42) first line"), std::string::npos) << log;
  EXPECT_EQ(log.find("never written"), std::string::npos) << log;
  EXPECT_NE(log.find("ActionLogMessage: (action:42) user interface error number: 13"), std::string::npos) << log;
  EXPECT_NE(log.find("User interface process started for user 'ann'"), std::string::npos) << log;
}

}  // namespace
