// The command poll's reply lines and the persistent connection's opening headers.

#include <gtest/gtest.h>

#include "Client/Relays/Registration/HeaderHandlers/CommandPollHeaderHandler.h"
#include "Client/Relays/Registration/HeaderHandlers/PersistentHeaderHandler.h"

namespace command_poll_header_handler_test {

struct Read {
  std::vector<GatherCommand> gathers;
  std::deque<PushNotificationCommand> pushes;
  std::string registerValue;
  std::string refresh;
  std::string resend;
  bool manyVersion = false;
};

Read ReadBody(std::string const& body) {
  Read read;
  CommandPollHeaderHandler handler(read.gathers, read.pushes);
  handler.ProcessResponseHeader(UTF8Ref(body));
  read.registerValue = handler.RegisterValue();
  read.refresh = handler.RefreshValue();
  read.resend = handler.ResendValue();
  read.manyVersion = handler.ManyVersion();
  return read;
}

TEST(CommandPollLines, ABodyWithoutCommandLinesLeavesEverythingEmpty) {
  Read const read = ReadBody("hello\r\nx-zln-other: 5\r\n");
  EXPECT_EQ(read.registerValue, "");
  EXPECT_EQ(read.refresh, "");
  EXPECT_EQ(read.resend, "");
  EXPECT_TRUE(read.gathers.empty());
  EXPECT_TRUE(read.pushes.empty());
  EXPECT_FALSE(read.manyVersion);
}

TEST(CommandPollLines, TheFirstOfTwoRegisterLinesCountsAndValuesAreTrimmed) {
  Read const read = ReadBody(
      "x-zln-command-register: 5 \r\nx-zln-command-register: 6\r\n"
      "x-zln-command-forcerefresh:\t7 3\t\r\nx-zln-command-resendreport: 9 1 2\n");
  EXPECT_EQ(read.registerValue, "5");
  EXPECT_EQ(read.refresh, "7 3");
  EXPECT_EQ(read.resend, "9 1 2");
  // Every ASCII white space is trimmed.
  EXPECT_EQ(CommandPollHeaderHandler::FirstValue("x-zln-command-register", "x-zln-command-register:\v\f 5\t\f\v"), "5");
}

// The next line never becomes part of an empty value.
TEST(CommandPollLines, AnEmptyValueEndsAtItsLine) {
  Read const read = ReadBody("x-zln-command-register:\r\nx-zln-command-forcerefresh: \r\nx-zln-command-resendreport:\n9 1 2");
  EXPECT_EQ(read.registerValue, "");
  EXPECT_EQ(read.refresh, "");
  EXPECT_EQ(read.resend, "");
  EXPECT_EQ(CommandPollHeaderHandler::FirstValue("x-zln-command-register", "x-zln-command-register: "), "");
  EXPECT_EQ(CommandPollHeaderHandler::FirstValue("x-zln-command-register", "x-zln-command-register:\n5"), "");
}

TEST(CommandPollLines, ANameInsideALongerWordInTheMiddleOfALineIsFound) {
  Read const read = ReadBody("junk prefixx-zln-command-register=12\r\nabcx-zln-command-pushnotification: Word pay load\r\n");
  EXPECT_EQ(read.registerValue, "12");
  ASSERT_EQ(read.pushes.size(), 1u);
  EXPECT_EQ(read.pushes[0], (PushNotificationCommand{"Word", "pay load"}));
}

TEST(CommandPollLines, ANameAtTheVeryEndHasAnEmptyValueAndNothingIsReadBeyond) {
  for (std::string const name : {"x-zln-command-register", "x-zln-command-siteversion", "x-zln-command-hasiteversion",
                                 "x-zln-command-pushnotification"}) {
    // The text handed over is a copy cut exactly at its end, so a read beyond it is caught.
    Read const read = ReadBody("a\r\n" + name);
    EXPECT_EQ(read.registerValue, "") << name;
    EXPECT_TRUE(read.gathers.empty()) << name;
    EXPECT_TRUE(read.pushes.empty()) << name;
  }
  EXPECT_TRUE(ReadBody("x-zln-command-pushnotification:").pushes.empty());
  Read const justPast = ReadBody("x-zln-command-pushnotification: ");
  ASSERT_EQ(justPast.pushes.size(), 1u);
  EXPECT_EQ(justPast.pushes[0], (PushNotificationCommand{"", ""}));
}

// The text ends where it is said to end, whatever the bytes after it.
TEST(CommandPollLines, NothingBeyondTheEndOfTheTextIsRead) {
  for (std::string const name : {"x-zln-command-siteversion", "x-zln-command-hasiteversion"}) {
    std::string const buffer = name + ":   9";
    std::vector<GatherCommand> gathers;
    std::deque<PushNotificationCommand> pushes;
    CommandPollHeaderHandler handler(gathers, pushes);
    // Cut inside the blanks: the blank and the digit behind the cut are not part of the body.
    ASSERT_NO_THROW(handler.ProcessResponseHeader(UTF8Ref(std::string_view(buffer).substr(0, name.size() + 3))));
    EXPECT_TRUE(gathers.empty()) << name;
  }
}

struct SiteCase {
  char const* what;
  std::string line;
  std::vector<GatherCommand> gathers;
  bool manyVersion;
};

void PrintTo(SiteCase const& c, std::ostream* out) { *out << c.what; }

class SiteVersionLines : public ::testing::TestWithParam<SiteCase> {};

TEST_P(SiteVersionLines, YieldTheirCommands) {
  SiteCase const& c = GetParam();
  Read const read = ReadBody(c.line);
  EXPECT_EQ(read.gathers, c.gathers);
  EXPECT_EQ(read.manyVersion, c.manyVersion);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SiteVersionLines,
    ::testing::Values(
        SiteCase{"plain", "x-zln-command-siteversion: http://r/a 42\r\n", {{"http://r/a", 42, false}}, false},
        SiteCase{"trailing blanks, blanks inside the URL kept",
                 "x-zln-command-siteversion:  http://r/my site 42 \t\r\n", {{"http://r/my site", 42, false}}, false},
        SiteCase{"version 0 ignored", "x-zln-command-siteversion: http://r/a 0\r\n", {}, false},
        SiteCase{"eleven digits ignored", "x-zln-command-siteversion: http://r/a 12345678901\r\n", {}, false},
        SiteCase{"beyond 32 bits ignored", "x-zln-command-siteversion: http://r/a 4294967296\r\n", {}, false},
        SiteCase{"largest 32-bit version", "x-zln-command-siteversion: u 4294967295\r\n", {{"u", 4294967295u, false}},
                 false},
        SiteCase{"no digits", "x-zln-command-siteversion: http://r/a\r\n", {}, false},
        SiteCase{"the value's first character is never a digit of the version", "x-zln-command-siteversion: 7\r\n", {},
                 false},
        SiteCase{"many-version flag 1", "x-zln-command-hasiteversion: http://r/a 1 77\r\n", {{"http://r/a", 77, true}},
                 true},
        SiteCase{"many-version flag 0 with tabs", "x-zln-command-hasiteversion: http://r/a 0\t\t77\r\n",
                 {{"http://r/a", 77, false}}, true},
        SiteCase{"many-version other flag ignored", "x-zln-command-hasiteversion: http://r/a x 77\r\n", {}, false},
        SiteCase{"many-version flag without a separator before it", "x-zln-command-hasiteversion: 1 77\r\n", {},
                 false},
        SiteCase{"plain lines first, then many-version lines, each in the order of the text",
                 "x-zln-command-hasiteversion: m 1 3\r\nx-zln-command-siteversion: a 1\r\n"
                 "x-zln-command-siteversion: b 2\r\n",
                 {{"a", 1, false}, {"b", 2, false}, {"m", 3, true}}, true}));

TEST(CommandPollLines, APushLineWithoutABlankIsAllCommandWord) {
  Read const read = ReadBody(
      "x-zln-command-pushnotification: ScannerCommand\r\n"
      "x-zln-command-pushnotification: Other\tx  y \r\n");
  ASSERT_EQ(read.pushes.size(), 2u);
  EXPECT_EQ(read.pushes[0], (PushNotificationCommand{"ScannerCommand", ""}));
  EXPECT_EQ(read.pushes[1], (PushNotificationCommand{"Other", "x  y "}));
}

TEST(CommandPollLines, ThePushListStopsGrowingAtItsBound) {
  std::string body;
  for (std::size_t i = 0; i < CommandPollHeaderHandler::kMaxPushNotifications + 5; ++i)
    body += "x-zln-command-pushnotification: W " + std::to_string(i) + "\r\n";
  Read const read = ReadBody(body);
  EXPECT_EQ(read.pushes.size(), CommandPollHeaderHandler::kMaxPushNotifications);
  EXPECT_EQ(read.pushes.back().payload, std::to_string(CommandPollHeaderHandler::kMaxPushNotifications - 1));
}

TEST(CommandPollNumbers, AreDecimalDigitsOfAtMost32Bits) {
  std::uint32_t value = 9;
  EXPECT_TRUE(ReadPollNumber("0", value));
  EXPECT_EQ(value, 0u);
  EXPECT_TRUE(ReadPollNumber("4294967295", value));
  EXPECT_EQ(value, 4294967295u);
  value = 9;
  for (char const* bad : {"", "4294967296", "00000000001", "1a", "-1", " 1", "+1"}) {
    EXPECT_FALSE(ReadPollNumber(bad, value)) << bad;
    EXPECT_EQ(value, 9u) << bad;
  }
}

TEST(PersistentHeaders, TheRequestCarriesTheMarkerTheIdAndKeepAlive) {
  PersistentHeaderHandler handler(4242);
  CopiedUString<UTF8> request;
  handler.ProcessRequestHeader(request);
  std::string const text(AsStringView(request.Ref()));
  EXPECT_NE(text.find("User-Agent: (Zelnor ZLNClient"), std::string::npos) << text;
  std::size_t const marker = text.find("x-zln-persistent-header: 1\r\n");
  std::size_t const id = text.find("x-zelnor-itclient-computerid: 4242\r\n");
  std::size_t const keep = text.find("Connection: Keep-Alive\r\n");
  ASSERT_NE(marker, std::string::npos) << text;
  ASSERT_NE(id, std::string::npos) << text;
  ASSERT_NE(keep, std::string::npos) << text;
  EXPECT_LT(marker, id);
  EXPECT_LT(id, keep);
}

TEST(PersistentHeaders, TheHeartbeatFrequencyIsReadOnlyAsADecimalNumber) {
  struct Case {
    char const* block;
    std::uint32_t frequency;
  } const cases[] = {{"http/1.0 200 ok\r\nx-zelnor-persistent-hb-frequency: 60\r\n", 60},
                     {"x-zelnor-persistent-hb-frequency: sixty\r\n", 0},
                     {"x-zelnor-persistent-hb-frequency: 99999999999\r\n", 0},
                     {"x-other: x-zelnor-persistent-hb-frequency: 60\r\n", 0},
                     {"date: x\r\n", 0}};
  for (Case const& c : cases) {
    PersistentHeaderHandler handler(1);
    handler.ProcessResponseHeader(UTF8Ref(c.block));
    EXPECT_EQ(handler.HeartbeatFrequency(), c.frequency) << c.block;
  }
}

}  // namespace command_poll_header_handler_test
