#include <gtest/gtest.h>

#include <string>

#include "Processes/ChildWorker/MsgFraming.h"

namespace {

using ChildWorker::HeaderWriter;
using ChildWorker::ParsedHeader;

std::string Write(std::string const& name, std::vector<std::pair<std::string, std::string>> const& attributes,
                  std::size_t capacity = ChildWorker::kMaxHeaderLength) {
  std::string buffer(capacity, '\0');
  HeaderWriter writer(buffer.data(), buffer.size());
  writer.Begin(name.data(), name.size());
  for (auto const& [key, value] : attributes)
    writer.Attribute(key.data(), key.size(), value.data(), value.size());
  buffer.resize(writer.Finish());
  return buffer;
}

bool Parse(std::string const& text, ParsedHeader& header) {
  return ChildWorker::ParseHeaderText(text.data(), text.data() + text.size(), header);
}

TEST(MsgFraming, WritesNameAndAttributesInOrder) {
  EXPECT_EQ(Write("requestMsgChunk", {{"size", "12"}, {"last", "true"}}),
            "<requestMsgChunk size=\"12\" last=\"true\"/>");
  EXPECT_EQ(Write("die", {}), "<die/>");
}

TEST(MsgFraming, ValuesThatCouldEndTheHeaderAreEscapedAndComeBack) {
  std::string const value = "a \"quoted\" text > 50% = / done";
  std::string const text = Write("error", {{"debugInfo", value}});
  EXPECT_EQ(text, "<error debugInfo=\"a %22quoted%22 text %3E 50%25 = / done\"/>");
  ParsedHeader header;
  ASSERT_TRUE(Parse(text.substr(1, text.size() - 3), header));
  ASSERT_EQ(header.attributes.size(), 1u);
  EXPECT_EQ(header.attributes[0].second, value);
}

TEST(MsgFraming, InvalidNamesAreNotWritten) {
  for (std::string const name : {"", "1abc", "_abc", "a-b", "a b", "a\"b"}) {
    EXPECT_EQ(Write(name, {}), "") << name;
    EXPECT_EQ(Write("ok", {{name, "v"}}), "") << name;
  }
  EXPECT_NE(Write("a_1Z", {{"b2_", "v"}}), "");
}

TEST(MsgFraming, TheWholeHeaderMustFitTheBuffer) {
  std::string const value(256 - std::string("<a b=\"\"/>").size(), 'v');
  EXPECT_EQ(Write("a", {{"b", value}}).size(), 256u);
  EXPECT_EQ(Write("a", {{"b", value + "v"}}), "");
}

TEST(MsgFraming, ATruncatedAttributeStopsWhereTheHeaderEnds) {
  char buffer[32];
  HeaderWriter writer(buffer, sizeof buffer);
  writer.Begin("error", 5);
  std::string const text(100, '"');
  writer.TruncatedAttribute("debugInfo", 9, text.data(), text.size());
  std::size_t const length = writer.Finish();
  ASSERT_NE(length, 0u);
  std::string const written(buffer, length);
  EXPECT_EQ(written, "<error debugInfo=\"%22%22%22\"/>");
}

struct ParseCase {
  char const* text;
  bool valid;
};

void PrintTo(ParseCase const& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class HeaderParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(HeaderParsing, AcceptsOnlyWellFormedText) {
  ParsedHeader header;
  EXPECT_EQ(Parse(GetParam().text, header), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderParsing,
    testing::Values(ParseCase{"bye", true}, ParseCase{"a x=\"\"", true},
                    ParseCase{"a x=\"1\" y=\"a b=c/\"", true}, ParseCase{"a x=\"1\" x=\"2\"", true},
                    ParseCase{"a x=\"%41%6a\"", true}, ParseCase{"", false}, ParseCase{" a", false},
                    ParseCase{"a ", false}, ParseCase{"a x=\"1\" ", false}, ParseCase{"a x", false},
                    ParseCase{"a x=1", false}, ParseCase{"a x=\"1", false},
                    ParseCase{"a x=\"1\"y=\"2\"", false}, ParseCase{"a x=\"1\"  y=\"2\"", false},
                    ParseCase{"a =\"1\"", false}, ParseCase{"a 9=\"1\"", false}, ParseCase{"9a", false},
                    ParseCase{"a x=\"%4\"", false}, ParseCase{"a x=\"%zz\"", false}));

TEST(MsgFraming, DuplicateAttributesStayInOrder) {
  ParsedHeader header;
  ASSERT_TRUE(Parse("set x=\"1\" x=\"2\"", header));
  EXPECT_EQ(header.name, "set");
  ASSERT_EQ(header.attributes.size(), 2u);
  EXPECT_EQ(header.attributes[0].second, "1");
  EXPECT_EQ(header.attributes[1].second, "2");
}

TEST(MsgFraming, NumbersAreWholeUnsignedDecimalsOf32Bits) {
  struct Case {
    char const* text;
    bool valid;
    std::uint32_t value;
  } const cases[] = {{"0", true, 0},           {"65536", true, 65536}, {"4294967295", true, 4294967295u},
                     {"4294967296", false, 0}, {"", false, 0},         {"-1", false, 0},
                     {"+1", false, 0},         {" 1", false, 0},       {"1x", false, 0}};
  for (Case const& c : cases) {
    std::uint32_t value = 7;
    EXPECT_EQ(ChildWorker::stringToUint32(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

}  // namespace
