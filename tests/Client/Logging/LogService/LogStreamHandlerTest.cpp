/*
 * Checks the streaming log handler without the real service, by installing a sink that records
 * what it receives. Text streamed into a handler is gathered and reaches the sink as one message
 * when the handler ends. A further test sends the base library's messages through the log port to
 * the same kind of sink. Sink and port are shared by the whole process, so each test keeps the
 * previous one and puts it back.
 */
#include "Client/Logging/LogService/LogStreamHandler.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

class RecordingSink : public LogSink {
 public:
  // Accepting just "debug" lets the tests use "trace" as the level nobody writes.
  bool HasWriter(std::string_view level) const override { return level == "debug"; }
  void Write(std::string_view level, std::string_view message) override {
    written.emplace_back(std::string(level), std::string(message));
  }
  std::vector<std::pair<std::string, std::string>> written;
};

TEST(LogStreamHandlerTest, WritesOneMessageWhenItEnds) {
  RecordingSink sink;
  LogSink* const before = SetLogSink(&sink);
  EXPECT_TRUE(IsLogging(UTF8Ref("debug")));
  EXPECT_FALSE(IsLogging(UTF8Ref("trace")));
  {
    // The inner block sets the handler's lifetime: the sink is still empty at its last line and
    // holds the message after the brace.
    LogStreamHandler log(UTF8Ref("debug"), UTF8Ref(""));
    log << "locale " << UTF8Ref("C.UTF-8") << " used, code " << std::int64_t(-3);
    EXPECT_TRUE(sink.written.empty());
  }
  ASSERT_EQ(sink.written.size(), 1u);
  EXPECT_EQ(sink.written[0].first, "debug");
  EXPECT_EQ(sink.written[0].second, "locale C.UTF-8 used, code -3");
  // SetLogSink returns the sink it replaces, which also shows that the recording one was in place
  // until now.
  EXPECT_EQ(SetLogSink(before), &sink);
}

TEST(LogStreamHandlerTest, WithoutASinkNothingIsLogged) {
  LogSink* const before = SetLogSink(nullptr);
  EXPECT_FALSE(IsLogging(UTF8Ref("debug")));
  { LogStreamHandler(UTF8Ref("debug"), UTF8Ref("")) << "dropped"; }
  SetLogSink(before);
}

}  // namespace

namespace log_service_port_test {
namespace {

TEST(LogServiceAsLogPortTest, TheBaseLibrarysMessagesReachTheServiceIndentedToTheThreadsDepth) {
  RecordingSink sink;
  LogSink* const sinkBefore = SetLogSink(&sink);
  // The port is cleared first, so the IsLogged checks show that installing the service is what
  // connects the two.
  LogPort* const portBefore = InstallLogPort(nullptr);
  EXPECT_FALSE(IsLogged("debug"));
  InstallLogServiceAsLogPort();
  LogPort* const port = InstalledLogPort();
  ASSERT_NE(port, nullptr);
  // A repeated installation has to keep the same port.
  InstallLogServiceAsLogPort();
  EXPECT_EQ(InstalledLogPort(), port);
  EXPECT_TRUE(IsLogged("debug"));
  EXPECT_FALSE(IsLogged("trace"));
  IncreaseLoggingDepth();
  { LogPortStream("debug") << "nested " << 2; }
  DecreaseLoggingDepth();
  { LogPortStream("debug") << "flat"; }
  // Port and sink go back before the assertions, since a failed ASSERT returns early and the sink
  // is a local.
  InstallLogPort(portBefore);
  SetLogSink(sinkBefore);
  ASSERT_EQ(sink.written.size(), 2u);
  EXPECT_EQ(sink.written[0], std::make_pair(std::string("debug"), std::string("  nested 2")));
  EXPECT_EQ(sink.written[1], std::make_pair(std::string("debug"), std::string("flat")));
}

}  // namespace
}  // namespace log_service_port_test
