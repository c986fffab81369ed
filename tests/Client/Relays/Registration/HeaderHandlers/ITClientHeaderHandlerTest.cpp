// The relay requests' header handlers: what they capture from a reply and what they add to a
// request.

#include <gtest/gtest.h>

#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"

namespace it_client_header_handler_test {

// Feeds reply header blocks written as literals to the handlers and compares what they kept with
// the expected text; no connection is opened. The CaptureCase rows drive the static GetHeader
// search on its own. The later tests put whole blocks through ProcessResponseHeader, where values
// stay in the handler from one reply to the next. The lines written for a POST are checked by
// comparing the end of the request text.
struct CaptureCase {
  char const* what;
  std::string block;
  std::optional<std::string> value;
};

void PrintTo(CaptureCase const& c, std::ostream* out) { *out << c.what; }

class HeaderCapture : public ::testing::TestWithParam<CaptureCase> {};

// The result is an optional, so a missing header (nullopt) and a header with nothing after its
// colon (an empty string) are different answers, and the table holds both.
TEST_P(HeaderCapture, TakesAValueOnlyFromALineThatBeginsWithTheName) {
  CaptureCase const& c = GetParam();
  EXPECT_EQ(ITClientHeaderHandler::GetHeader("x-zelnor-itclient-status:", c.block), c.value);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, HeaderCapture,
    ::testing::Values(
        CaptureCase{"first line", "x-zelnor-itclient-status: 1\r\ndate: x\r\n", std::string("1")},
        CaptureCase{"after CR LF, trimmed", "http/1.0 200 ok\r\nx-zelnor-itclient-status: \t 12 \t\r\n",
                    std::string("12")},
        CaptureCase{"after a bare LF", "a: b\nx-zelnor-itclient-status:7", std::string("7")},
        CaptureCase{"inside another header's value", "x-other: x-zelnor-itclient-status: 1\r\n", std::nullopt},
        CaptureCase{"the first of two lines", "x-zelnor-itclient-status: 2\r\nx-zelnor-itclient-status: 3\r\n",
                    std::string("2")},
        CaptureCase{"an empty value", "x-zelnor-itclient-status:\r\n", std::string()},
        CaptureCase{"absent", "date: today\r\n", std::nullopt}));

TEST(ITClientHeaderHandler, CapturesItsNamesAndTheDateAndKeepsValuesThatAReplyLacks) {
  ITClientHeaderHandler handler("x-a:", "x-b:", "x-c:");
  handler.ProcessResponseHeader(UTF8Ref("x-a: 1\r\nx-c: three\r\ndate: Sat, 19 Dec 2026 10:00:00 GMT\r\n"));
  EXPECT_EQ(handler.Value(0), "1");
  EXPECT_EQ(handler.Value(1), "");
  EXPECT_EQ(handler.Value(2), "three");
  EXPECT_EQ(handler.DateValue(), "Sat, 19 Dec 2026 10:00:00 GMT");
  handler.ProcessResponseHeader(UTF8Ref("x-b: 2\r\n"));
  EXPECT_EQ(handler.Value(0), "1");
  EXPECT_EQ(handler.Value(1), "2");
  EXPECT_EQ(handler.DateValue(), "Sat, 19 Dec 2026 10:00:00 GMT");
}

TEST(ITClientHeaderHandler, FillsAllTenSlotsAndLeavesTheDateToItsOwn) {
  std::array<std::string, ITClientHeaderHandler::kNames> names;
  std::string block;
  for (std::size_t slot = 0; slot < names.size(); ++slot) {
    names[slot] = "x-" + std::to_string(slot) + ":";
    block += names[slot] + " v" + std::to_string(slot) + "\r\n";
  }
  ITClientHeaderHandler handler(names);
  handler.ProcessResponseHeader(UTF8Ref(block + "date: d1\r\n"));
  // There is no date line here, but a line that starts with the date's stored value d1: that value
  // must not be taken for a name to look up. Slot 0 is overwritten, so the loop below starts at 1.
  handler.ProcessResponseHeader(UTF8Ref("d1 other\r\nx-0: again\r\n"));
  for (std::size_t slot = 1; slot < names.size(); ++slot) EXPECT_EQ(handler.Value(slot), "v" + std::to_string(slot));
  EXPECT_EQ(handler.Value(0), "again");
  EXPECT_EQ(handler.DateValue(), "d1");
}

TEST(ITClientHeaderHandler, TheDefaultOneReadsTheRelayStatus) {
  ITClientHeaderHandler handler;
  EXPECT_EQ(handler.Name(0), "x-zelnor-itclient-status:");
  EXPECT_EQ(handler.Name(1), "");
  EXPECT_EQ(AsStringView(handler.agentName.Ref()), "Zelnor ZLNClient");
  EXPECT_EQ(handler.StatusValue(), 0u);
  handler.ProcessResponseHeader(UTF8Ref("x-zelnor-itclient-status: 1\r\n"));
  EXPECT_EQ(handler.StatusValue(), 1u);
}

TEST(RelayStatusValue, ReadsOnlyDecimalNumbersOfThirtyTwoBits) {
  EXPECT_EQ(ReadRelayStatusValue("1"), 1u);
  EXPECT_EQ(ReadRelayStatusValue("10"), 10u);
  EXPECT_EQ(ReadRelayStatusValue("0909"), 909u);
  // The characters on either side of the digits in ASCII, '/' before 0 and ':' after 9, catch a
  // range check that is off by one.
  EXPECT_EQ(ReadRelayStatusValue("1:"), 0u);
  EXPECT_EQ(ReadRelayStatusValue("1/"), 0u);
  EXPECT_EQ(ReadRelayStatusValue("4294967295"), 4294967295u);
  EXPECT_EQ(ReadRelayStatusValue("4294967296"), 0u);
  // 4294967296 would also come out as 0 by wrapping at 32 bits; this one would wrap to 4294967286,
  // so its 0 shows that the overflow is detected.
  EXPECT_EQ(ReadRelayStatusValue("42949672950"), 0u);
  EXPECT_EQ(ReadRelayStatusValue("1a"), 0u);
  EXPECT_EQ(ReadRelayStatusValue("-1"), 0u);
  EXPECT_EQ(ReadRelayStatusValue(""), 0u);
}

TEST(PostHeaderHandler, AddsThePostLinesAndTheContentType) {
  PostHeaderHandler handler("x-zelnor-certificate-request");
  CopiedUString<UTF8> request;
  handler.ProcessRequestHeader(request);
  std::string const text(AsStringView(request.Ref()));
  std::string const tail =
      "x-zelnor-itclient: 1\r\nPragma: no-cache\r\nCache-Control: no-cache\r\ncontent-type:x-zelnor-certificate-request\r\n";
  // Sizes are unsigned, so a request shorter than the tail would make the subtraction below wrap;
  // the assertion stops the test first.
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_NE(text.find("Zelnor ZLNClient"), std::string::npos);

  // An empty type and one holding a line break both leave the content-type line out, so the text
  // after the break cannot become a header of its own.
  for (char const* type : {"", "a\r\nx-injected: 1"}) {
    PostHeaderHandler other(type);
    CopiedUString<UTF8> lines;
    other.ProcessRequestHeader(lines);
    std::string const sent(AsStringView(lines.Ref()));
    EXPECT_EQ(sent.find("content-type"), std::string::npos) << type;
    // 25 is the length of the Cache-Control line with its CR LF, which is then the last line.
    EXPECT_EQ(sent.substr(sent.size() - 25), "Cache-Control: no-cache\r\n") << type;
  }
}

}  // namespace it_client_header_handler_test
