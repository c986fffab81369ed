#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "Formats/CSV/CSVWriter.h"

namespace {

// Runs one document through a writer and answers the bytes it produced.
std::string Write(std::function<void(CSVWriter&)> const& body, int bom = CSVWriter::WithoutBOM,
                  int ending = CSVWriter::WithFinalLineEnding) {
  UStringBuilder<UTF8> builder;
  CSVWriter writer(builder);
  writer.BeginDocument(bom);
  body(writer);
  writer.EndDocument(ending);
  return std::string(AsStringView(builder.Ref()));
}

struct QuotingCase {
  char const* field;
  char const* written;
};
void PrintTo(QuotingCase const& c, std::ostream* os) { *os << '"' << c.field << '"'; }

class CSVQuotingTest : public testing::TestWithParam<QuotingCase> {};

TEST_P(CSVQuotingTest, FieldIsQuotedOnlyWhereNeeded) {
  QuotingCase const& c = GetParam();
  EXPECT_EQ(Write([&](CSVWriter& w) { w.BeginRow(), w.WriteString(UTF8Ref(c.field)); }, CSVWriter::WithoutBOM,
                  CSVWriter::WithoutFinalLineEnding),
            c.written);
  EXPECT_EQ(CSVWriter::RequiresQuotes(UTF8Ref(c.field)), std::string(c.field) != c.written);
}

INSTANTIATE_TEST_SUITE_P(Fields, CSVQuotingTest,
                         testing::Values(QuotingCase{"", ""}, QuotingCase{"b c", "b c"},
                                         QuotingCase{"x,y", "\"x,y\""}, QuotingCase{"5\"", "\"5\"\"\""},
                                         QuotingCase{"\"", "\"\"\"\""}, QuotingCase{" a", "\" a\""},
                                         QuotingCase{"a ", "\"a \""}, QuotingCase{"\ta", "\"\ta\""},
                                         QuotingCase{"a\t", "\"a\t\""}, QuotingCase{"a\nb", "\"a\nb\""},
                                         QuotingCase{"a\rb", "\"a\rb\""}, QuotingCase{"a\tb", "a\tb"}));

TEST(CSVWriterTest, FieldsOfARowAreSeparatedByCommas) {
  EXPECT_EQ(Write([](CSVWriter& w) {
              w.BeginRow();
              w.WriteString(UTF8Ref("a"));
              w.WriteString(UTF8Ref("b c"));
              w.WriteInteger(3);
            }),
            "a,b c,3\r\n");
}

TEST(CSVWriterTest, RowsAndTheFinalLineEnding) {
  auto twoRows = [](CSVWriter& w) {
    w.BeginRow();
    w.WriteString(UTF8Ref("one"));
    w.BeginRow();
    w.WriteString(UTF8Ref("two"));
  };
  EXPECT_EQ(Write(twoRows, CSVWriter::WithoutBOM, CSVWriter::WithFinalLineEnding), "one\r\ntwo\r\n");
  EXPECT_EQ(Write(twoRows, CSVWriter::WithoutBOM, CSVWriter::WithoutFinalLineEnding), "one\r\ntwo");
  // A row without a field leaves an empty line and gets no final separator.
  EXPECT_EQ(Write([](CSVWriter& w) { w.BeginRow(), w.WriteInteger(1), w.BeginRow(); }), "1\r\n");
}

TEST(CSVWriterTest, ByteOrderMarkOnRequest) {
  EXPECT_EQ(Write([](CSVWriter& w) { w.BeginRow(), w.WriteInteger(1); }, CSVWriter::WithBOM,
                  CSVWriter::WithoutFinalLineEnding),
            "\xEF\xBB\xBF"
            "1");
}

TEST(CSVWriterTest, MultilineFieldIsQuoted) {
  std::vector<CopiedUString<UTF8>> lines{UTF8Ref("one"), UTF8Ref("two")};
  std::vector<CopiedUString<UTF8>> single{UTF8Ref("one")};
  EXPECT_EQ(Write([&](CSVWriter& w) {
              w.BeginRow();
              w.WriteMultilineString(lines);
              w.WriteMultilineString(single);
            }),
            "\"one\r\ntwo\",one\r\n");
}

TEST(CSVWriterTest, NumbersAndEmptyCells) {
  EXPECT_EQ(Write([](CSVWriter& w) {
              w.BeginRow();
              w.WriteInteger(-42);
              w.BeginCell();
              w.BeginCell();
              w.WriteFloat(2.5L);
              w.WriteFloat(100.0L);
              w.WriteFloat(3.14159L, 0.01L);
            }),
            "-42,,,2.5,100,3.14\r\n");
}

}  // namespace
