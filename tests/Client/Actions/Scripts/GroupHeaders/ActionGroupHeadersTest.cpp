#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"
#include "Files/FileLocation.h"
#include "tests/TestRoot.h"

namespace {

constexpr char kRelated[] = "multipart/related; type=\"application/x-zelnor-itclient-action\"; boundary=\"b\"";

class GroupHeaderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("groupheaders-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }

  // A message file with a prefix of another message before it, read over the action's range.
  ActionGroupHeaderSet Read(std::string const& fields, std::string const& contentType = kRelated,
                            std::string const& body = "\r\n--b\r\n\r\nscript\r\n--b--\r\n") {
    std::string const before = "Subject: the message before\r\n\r\nbody\r\n";
    std::string const message = "Content-Type: " + contentType + "\r\n" + fields + body;
    std::string const path = m_folder + "/site.fxf";
    std::ofstream(path, std::ios::binary) << before << message << "Subject: after\r\n\r\n";
    ActionGroupHeaderSet set;
    ActionGroupHeaderSetMaker maker;
    ReadActionGroup(FileLocation(UTF8Ref(path)), {before.size(), before.size() + message.size()}, maker(set));
    return set;
  }

  std::string m_folder;
};

TEST_F(GroupHeaderFiles, CountsAreDigitsWithBlanksAndBadValuesKeepTheirMember) {
  struct Row {
    char const* value;
    std::uint32_t limit;
    bool flag;
  };
  for (Row const& row : {Row{"3", 3, true}, Row{"3x", 0, false}, Row{"1 0", 10, true}, Row{"\t7 ", 7, true},
                         Row{"4294967295", 4294967295u, true}, Row{"4294967296", 0, false}, Row{"", 0, false},
                         Row{"-1", 0, false}}) {
    ActionGroupHeaderSet const set = Read(std::string("Action-Retry-Limit: ") + row.value + "\r\n");
    EXPECT_EQ(set.retryLimit, row.limit) << row.value;
    EXPECT_EQ(set.hasRetryLimit, row.flag) << row.value;
  }
  // The flag follows the last occurrence; a later bad value keeps the earlier number.
  ActionGroupHeaderSet const twice = Read("action-try-limit: 4\r\naction-try-limit: 9z\r\n");
  EXPECT_EQ(twice.tryLimit, 4u);
  EXPECT_FALSE(twice.hasTryLimit);
  ActionGroupHeaderSet const both = Read("action-try-limit: 2\r\naction-retry-limit: 5\r\nsubject: x\r\n");
  EXPECT_TRUE(both.hasTryLimit);
  EXPECT_TRUE(both.hasRetryLimit);
  EXPECT_EQ(Read("offer-announce: 1\r\ntrivial-action: 1\r\naction-use-utc: 2\r\n").useUtc, 2u);
}

TEST_F(GroupHeaderFiles, RetryPeriods) {
  struct Row {
    char const* value;
    std::int64_t microseconds;
    bool reboot;
  };
  for (Row const& row : {Row{"2 hours", 7'200'000'000, false}, Row{"2 HOURS", 7'200'000'000, false},
                         Row{"1 week", 604'800'000'000, false}, Row{"45 seconds", 45'000'000, false},
                         Row{"3 day", 259'200'000'000, false}, Row{"2hours", 900'000'000, false},
                         Row{"2  hours", 900'000'000, false}, Row{"2 fortnights", 900'000'000, false},
                         Row{"2 hours later", 900'000'000, false}, Row{"minutes", 900'000'000, false},
                         Row{"after reboot", 0, true}, Row{"After Reboot", 900'000'000, false}}) {
    ActionGroupHeaderSet const set = Read(std::string("action-retry-delay: ") + row.value + "\r\n");
    EXPECT_EQ(set.ActionRetryDelay().Microseconds(), row.microseconds) << row.value;
    EXPECT_EQ(set.ActionRetryDelayIsAfterReboot(), row.reboot) << row.value;
  }
  ActionGroupHeaderSet none;
  EXPECT_EQ(none.ActionRetryDelay().Microseconds(), 0);

  // No digits count as 0; the number wraps at 32 bits; only the first 32 bytes are read.
  auto period = [](std::string const& text) {
    TimeInterval result{-1};
    ActionRetryPeriodMaker maker;
    maker(result);
    maker.Start();
    maker.Receive(ConstData(text));
    maker.ReceiveEnd();
    return result.Microseconds();
  };
  EXPECT_EQ(period(" minute"), 0);
  EXPECT_EQ(period("4294967297 seconds"), 1'000'000);
  EXPECT_EQ(period("1 minute" + std::string(30, ' ')), 900'000'000);
  EXPECT_EQ(period("2 week" + std::string(26, 's') + "xyz"), 900'000'000);
}

TEST_F(GroupHeaderFiles, TextsTagsAndUnknownFields) {
  std::string const forty(40, 'x');
  ActionGroupHeaderSet const set = Read(
      "action-start-time: " + forty +
      "\r\n"
      "action-ui-message-text: " +
      forty + forty +
      "\r\n"
      "action-tag: one\r\nX-Other: 1\r\naction-tag: two\r\naction-tag: %41bc\r\naction-tag: %6f%6F%7a%2g%\r\n"
      "action-ui-end-user-group: staff%20users\r\n"
      "action-ui-name: Name%20Kept\r\n"
      "action-ui-metadata: {\"m\":1}\r\n"
      "x-corvane-correlation: 42\r\n");
  EXPECT_EQ(set.startTime, std::string(32, 'x'));
  EXPECT_EQ(set.messageText.size(), 80u);
  EXPECT_EQ(set.tags, (std::vector<std::string>{"one", "two", "Abc", "ooz%2g%"}));
  EXPECT_EQ(set.endUserGroup, "staff users");
  EXPECT_EQ(set.uiName, "Name%20Kept");
  EXPECT_EQ(set.ActionUIMetaData(), "{\"m\":1}");
  EXPECT_EQ(set.ActionUIMetaData(), "{\"m\":1}");
  EXPECT_TRUE(set.uiMetadataRaw.empty());
  EXPECT_EQ(set.CorvaneCorrelation(), "42");
}

TEST_F(GroupHeaderFiles, OnlyAnActionOrAGroupHasAGroupHeader) {
  EXPECT_EQ(Read("action-ui-1: yes\r\n",
                 "multipart/related; type=\"Application/X-Zelnor-ITClient-Action\"; boundary=\"b\"")
                .ui1,
            "yes");
  EXPECT_EQ(Read("action-ui-1: group\r\n", "multipart/digest; boundary=\"b\"").ui1, "group");
  for (std::string const type : {std::string("multipart/related; boundary=\"b\""),
                                 std::string("multipart/related; type=\"application/x-zelnor-itclient-other\""),
                                 std::string("multipart/mixed; boundary=\"b\""), std::string("text/plain")}) {
    EXPECT_THROW(Read("action-ui-1: x\r\n", type), ActionGroupHeaderError) << type;
  }
  // A header without a body, and a range that ends inside the header.
  EXPECT_THROW(Read("action-ui-1: x\r\n", kRelated, ""), ActionGroupHeaderError);
  std::string const path = m_folder + "/cut.fxf";
  std::ofstream(path, std::ios::binary) << "Content-Type: " << kRelated << "\r\naction-ui-1: x\r\n\r\nbody";
  ActionGroupHeaderSet set;
  ActionGroupHeaderSetMaker maker;
  EXPECT_THROW(ReadActionGroup(FileLocation(UTF8Ref(path)), {0, 20}, maker(set)), ActionGroupHeaderError);
}

}  // namespace
