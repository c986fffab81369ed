#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Downloads/Restartable/ContentRange.h"
#include "Client/Downloads/Restartable/HttpHandler.h"

namespace restartable_header_parsing_test {

namespace {

using namespace RestartableDownload;

struct ValueCase {
  char const* name;
  std::string block;
  char const* field;
  char const* value;
};

void PrintTo(ValueCase const& c, std::ostream* out) { *out << c.name; }

class HeaderValues : public ::testing::TestWithParam<ValueCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderValues,
    ::testing::Values(
        ValueCase{"at_the_start", "content-range: bytes 1-2/3\r\n", "content-range:", "bytes 1-2/3"},
        ValueCase{"after_a_line", "http/1.1 206 x\r\ncontent-range:\t bytes 1-2/3\r\n", "content-range:", "bytes 1-2/3"},
        ValueCase{"inside_another_value_first",
                  "http/1.1 206 x\r\nx-note: content-range: bogus\r\ncontent-range: bytes 5-9/10\r\n", "content-range:",
                  "bytes 5-9/10"},
        ValueCase{"after_a_bare_lf", "a: b\ncontent-range: v\n", "content-range:", "v"},
        ValueCase{"ends_at_nul", std::string("content-range: v\0w", 18), "content-range:", "v"},
        ValueCase{"ends_at_the_block", "content-range: v", "content-range:", "v"},
        ValueCase{"only_inside_a_value", "x-note: content-range: bogus\r\n", "content-range:", ""},
        ValueCase{"absent", "http/1.1 200 ok\r\n", "content-range:", ""},
        ValueCase{"empty_value", "content-range:\r\n", "content-range:", ""},
        ValueCase{"empty_name", "content-range: v\r\n", "", ""}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(HeaderValues, AreFoundOnlyAtTheStartOfALine) {
  EXPECT_EQ(HttpHandler::FindHeaderValue(GetParam().block, GetParam().field), GetParam().value);
}

struct RangeCase {
  char const* text;
  bool valid;
  std::uint64_t first, last, total;
};

void PrintTo(RangeCase const& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ContentRanges : public ::testing::TestWithParam<RangeCase> {};

INSTANTIATE_TEST_SUITE_P(Cases, ContentRanges,
                         ::testing::Values(RangeCase{"bytes 30000-99999/100000", true, 30000, 99999, 100000},
                                           RangeCase{"bytes30000-99999/100000", true, 30000, 99999, 100000},
                                           RangeCase{"bytes \t 1-2/3; extra", true, 1, 2, 3},
                                           RangeCase{"bytes -/", true, 0, 0, 0},
                                           RangeCase{"bytes 9999999999999999999-9999999999999999999/1", true,
                                                     9999999999999999999ull, 9999999999999999999ull, 1},
                                           RangeCase{"bytes 10000000000000000000-1/2", false, 0, 0, 0},
                                           RangeCase{"bytes 1-2/30000000000000000000", false, 0, 0, 0},
                                           RangeCase{"bytes */100", false, 0, 0, 0},
                                           RangeCase{"bytes 1-2", false, 0, 0, 0},
                                           RangeCase{"bytes 1/2", false, 0, 0, 0},
                                           RangeCase{"byte 1-2/3", false, 0, 0, 0},
                                           RangeCase{" bytes 1-2/3", false, 0, 0, 0},
                                           RangeCase{"", false, 0, 0, 0}));

TEST_P(ContentRanges, ReadTheirThreeNumbers) {
  ContentRange range{11, 12, 13};
  ASSERT_EQ(ParseContentRange(GetParam().text, range), GetParam().valid);
  if (GetParam().valid) {
    EXPECT_EQ(range.first, GetParam().first);
    EXPECT_EQ(range.last, GetParam().last);
    EXPECT_EQ(range.total, GetParam().total);
  } else {
    EXPECT_EQ(range.first, 11u);
  }
}

// Values that end right after a digit run, in buffers of exactly their length: the reader must
// not look past the end for the "-" or "/" it expects.
TEST(ContentRangeEnds, AreNotReadPast) {
  for (std::string const text : {"bytes 1", "bytes 1-2", "bytes", "bytes 12-"}) {
    std::vector<char> const exact(text.begin(), text.end());
    ContentRange range;
    EXPECT_FALSE(ParseContentRange(std::string_view(exact.data(), exact.size()), range)) << text;
  }
  std::string const whole = "bytes 1-2/3";
  std::vector<char> const exact(whole.begin(), whole.end());
  ContentRange range;
  EXPECT_TRUE(ParseContentRange(std::string_view(exact.data(), exact.size()), range));
  EXPECT_EQ(range.total, 3u);
}

TEST(SizeTexts, AreDigitsOnlyAndBounded) {
  std::uint64_t size = 7;
  EXPECT_TRUE(ParseSizeText("100000", size));
  EXPECT_EQ(size, 100000u);
  EXPECT_TRUE(ParseSizeText("9999999999999999999", size));
  EXPECT_EQ(size, 9999999999999999999ull);
  for (char const* text : {"", "abc", "12a", "-1", "+1", " 1", "10000000000000000000"}) {
    size = 7;
    EXPECT_FALSE(ParseSizeText(text, size)) << text;
    EXPECT_EQ(size, 7u) << text;
  }
}

}  // namespace

}  // namespace restartable_header_parsing_test
