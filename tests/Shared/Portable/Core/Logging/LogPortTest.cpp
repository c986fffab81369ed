/*
 * Checks the slot that holds the installed log port and the stream that feeds it. Installing a
 * port returns the one it replaces, and a stream gathers its pieces and hands them to the port as
 * one message when it is destroyed. The fixture empties the slot before each case and puts the
 * earlier port back afterwards, so a case starts with no port.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Core/Logging/LogPort.h"

namespace log_port_test {
namespace {

class RecordingPort : public LogPort {
 public:
  bool HasWriter(std::string_view logName) const override { return logName == "debug"; }
  void Write(std::string_view logName, std::string_view message) override {
    if (fail) throw std::runtime_error("the writer is gone");
    written.emplace_back(std::string(logName), std::string(message));
  }
  std::vector<std::pair<std::string, std::string>> written;
  bool fail = false;
};

// Puts back what was installed before, whatever the test leaves installed.
class LogPortTest : public ::testing::Test {
 protected:
  void SetUp() override { m_before = InstallLogPort(nullptr); }
  void TearDown() override { InstallLogPort(m_before); }

 private:
  LogPort* m_before = nullptr;
};

TEST_F(LogPortTest, WithoutAPortNothingIsLoggedAndMessagesAreDropped) {
  EXPECT_EQ(InstalledLogPort(), nullptr);
  EXPECT_FALSE(IsLogged("debug"));
  EXPECT_NO_THROW({ LogPortStream("debug") << "dropped"; });
}

TEST_F(LogPortTest, TheInstalledPortAnswersPerLogAndGetsEachMessageWholeWhenItsStreamEnds) {
  RecordingPort port;
  EXPECT_EQ(InstallLogPort(&port), nullptr);
  EXPECT_EQ(InstalledLogPort(), &port);
  EXPECT_TRUE(IsLogged("debug"));
  EXPECT_FALSE(IsLogged("client"));
  {
    // HasWriter answers no for this log, yet the message still arrives below: it decides IsLogged,
    // not what a stream passes on.
    LogPortStream message("client");
    message << "relay " << 42 << " accepted";
    EXPECT_TRUE(port.written.empty());
  }
  ASSERT_EQ(port.written.size(), 1u);
  EXPECT_EQ(port.written[0].first, "client");
  EXPECT_EQ(port.written[0].second, "relay 42 accepted");
  EXPECT_EQ(InstallLogPort(nullptr), &port);
  { LogPortStream("debug") << "after removal"; }
  EXPECT_EQ(port.written.size(), 1u);
}

TEST_F(LogPortTest, APortThatThrowsNeverReachesTheCaller) {
  RecordingPort port;
  port.fail = true;
  InstallLogPort(&port);
  // The temporary stream ends at the semicolon, so Write throws while the block is still being
  // checked.
  EXPECT_NO_THROW({ LogPortStream("debug") << "lost"; });
  EXPECT_TRUE(port.written.empty());
}

}  // namespace
}  // namespace log_port_test
