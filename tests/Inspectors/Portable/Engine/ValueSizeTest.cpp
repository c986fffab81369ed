// The bound on the bytes one value may hold: the size arithmetic, every builder that joins,
// repeats or multiplies text refusing a result past it before taking the memory, and the
// doubling expressions that once asked for gigabytes failing early in words.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"

namespace value_size_test {

namespace {

using evaluation_test::BudgetContext;
using evaluation_test::Evaluate;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The size ValueTooLarge reports, or 0 when nothing is thrown.
template <typename F>
std::uint64_t RefusedSize(F&& run) {
  try {
    run();
  } catch (ValueTooLarge const& error) {
    return error.Size();
  }
  return 0;
}

TEST(ValueSizeTest, JoinedSizesAreCheckedWithoutWrapping) {
  struct Case {
    std::uint64_t first, second;
    // 0 when the size is allowed.
    std::uint64_t refused;
  };
  Case const cases[] = {
      {0, 0, 0},
      {kMaximumValueBytes - 1, 1, 0},
      {kMaximumValueBytes, 0, 0},
      {kMaximumValueBytes, 1, kMaximumValueBytes + 1},
      {1, kMaximumValueBytes, kMaximumValueBytes + 1},
      {kMaximumValueBytes / 2 + 1, kMaximumValueBytes / 2, kMaximumValueBytes + 1},
      // A wrapped sum would land back in range.
      {UINT64_MAX, 2, UINT64_MAX},
      {UINT64_MAX, UINT64_MAX, UINT64_MAX},
  };
  for (Case const& c : cases) {
    std::uint64_t const pair = RefusedSize([&] { (void)CheckedJoinedSize(c.first, c.second); });
    std::uint64_t const list = RefusedSize([&] { (void)CheckedJoinedSize({c.first, 0, c.second}); });
    EXPECT_EQ(pair, c.refused) << c.first << " + " << c.second;
    EXPECT_EQ(list, c.refused) << c.first << " + " << c.second;
    if (c.refused == 0) {
      EXPECT_EQ(CheckedJoinedSize(c.first, c.second), c.first + c.second);
    }
  }
  EXPECT_EQ(RefusedSize([] { (void)CheckedJoinedSize({UINT64_MAX, UINT64_MAX, 3}); }), UINT64_MAX);
  EXPECT_EQ(RefusedSize([] { CheckValueSize(kMaximumValueBytes); }), 0u);
  EXPECT_EQ(RefusedSize([] { CheckValueSize(kMaximumValueBytes + 1); }), kMaximumValueBytes + 1);
}

// A refused append copies nothing: the value stays as it was, at the bound.
TEST(ValueSizeTest, AnAppendPastTheBoundLeavesTheValueAsItWas) {
  std::string text(kMaximumValueBytes - 1, 'a');
  AppendToValue(text, "b"_cd);
  EXPECT_EQ(text.size(), kMaximumValueBytes);
  EXPECT_EQ(RefusedSize([&] { AppendToValue(text, "cd"_cd); }), kMaximumValueBytes + 2);
  EXPECT_EQ(text.size(), kMaximumValueBytes);
  EXPECT_EQ(text.back(), 'b');
  AppendToValue(text, ConstData());
  EXPECT_EQ(text.size(), kMaximumValueBytes);
}

// Relevance for a string of `copies` times `unit` (written as relevance string text), doubled
// `levels` times: a rope of shared nodes flattened once, so that the large operand costs one
// allocation and no doubling of its own.
std::string Large(std::string_view unit, int copies, int levels) {
  std::string text = "(rope \"";
  for (int i = 0; i < copies; ++i) text += unit;
  text += "\")";
  for (int i = 0; i < levels; ++i) text = "((it & it) of " + text + ")";
  return "(" + text + " as string)";
}

// 513 or 512 bytes doubled sixteen times: just over or exactly half the bound.
std::string const kOverHalf = Large("<", 513, 16);
std::string const kHalf = Large("<", 512, 16);

struct Builder {
  char const* name;
  std::string text;
  // The value's text when it is allowed; empty when ValueTooLarge is expected.
  std::string answer;
};

void PrintTo(Builder const& builder, std::ostream* out) { *out << builder.name; }

class BuilderTest : public ::testing::TestWithParam<Builder> {};

// Each builder refuses its result while it is still only a size, so no case takes more memory
// than its operands and the part built before the refusal; only the decoders, whose size is
// known once they have decoded, take their result's memory first.
TEST_P(BuilderTest, RefusesAResultPastTheBound) {
  Builder const& builder = GetParam();
  BudgetContext const context(1'000'000);
  if (builder.answer.empty()) {
    EXPECT_GT(RefusedSize([&] { (void)Evaluate(context, builder.text); }), kMaximumValueBytes);
  } else {
    EXPECT_EQ(Evaluate(context, builder.text), builder.answer);
  }
}

std::string const kBound = std::to_string(kMaximumValueBytes);

INSTANTIATE_TEST_SUITE_P(
    Builders, BuilderTest,
    ::testing::Values(
        Builder{"StringAndAtTheBound", "length of (" + kHalf + " & " + kHalf + ")", kBound},
        Builder{"StringAnd", "length of (" + kOverHalf + " & " + kOverHalf + ")", ""},
        Builder{"BytesAnd",
                "length of ((" + kOverHalf + " as binary_string) & (" + kOverHalf + " as binary_string))",
                ""},
        Builder{"ConcatenationAtTheBound", "length of concatenation of (" + kHalf + "; " + kHalf + ")",
                kBound},
        Builder{"Concatenation", "length of concatenation of (" + kOverHalf + "; " + kOverHalf + ")", ""},
        // The delimiter alone takes the text past the bound.
        Builder{"DelimitedConcatenation", "length of concatenation \", \" of (" + kHalf + "; " + kHalf + ")",
                ""},
        Builder{"TupleString", "length of tuple string of (" + kHalf + "; " + kHalf + ")", ""},
        Builder{"TupleAsString", "length of ((" + kHalf + ", " + kHalf + ") as string)", ""},
        // Members that need no parentheses take exactly their text and the separator.
        Builder{"TupleAsStringAtTheBound",
                "length of ((" + kHalf + ", first " + std::to_string(kMaximumValueBytes / 2 - 2) + " of " +
                    kHalf + ") as string)",
                kBound},
        Builder{"Format", "length of ((format \"{0}{0}\" + " + kOverHalf + ") as string)", ""},
        Builder{"HTMLConcatenation",
                "length of ((concatenation of (html " + kOverHalf + "; html " + kOverHalf + ")) as string)",
                ""},
        Builder{"HTMLConcatenationOfStrings",
                "length of ((concatenation (html \"\") of (" + kHalf + "; \"x\")) as string)", ""},
        Builder{"HTMLList", "length of ((unordered list of (" + kHalf + "; \"x\")) as string)", ""},
        Builder{"HTMLElement",
                "length of ((b of (html " + kOverHalf + " & html " + kOverHalf + ")) as string)", ""},
        Builder{"HTMLEscaping", "length of ((" + kHalf + " as html) as string)", ""},
        Builder{"RopeFlattening", "length of " + Large("<", 513, 17), ""},
        Builder{"Hexadecimal", "length of (" + kOverHalf + " as hexadecimal)", ""},
        Builder{"BytesAsHexadecimal", "length of ((" + kOverHalf + " as binary_string) as hexadecimal)", ""},
        Builder{"UTF16Bytes", "length of (" + kOverHalf + " as utf16 binary_string)", ""},
        Builder{"PercentEncoding", "length of percent encode " + Large("%25", 513, 16), ""},
        Builder{"BytesPercentEncoding", "length of percent encode (" + kHalf + " as binary_string)", ""},
        Builder{"Base64", "length of base64 encode " + Large("<", 769, 16), ""},
        // Four characters for every three bytes, and four for the last one or two.
        Builder{"Base64AtTheBound", "length of base64 encode " + Large("<", 768, 16), kBound},
        Builder{"Base64OfAShortLastGroupAtTheBound",
                "length of base64 encode (first " + std::to_string(kMaximumValueBytes / 4 * 3 - 1) + " of " +
                    Large("<", 768, 16) + ")",
                kBound},
        Builder{"RegexEscape", "length of regex escape of " + Large("(", 513, 16), ""},
        // Each special character takes one more byte, every other byte none.
        Builder{"RegexEscapeAtTheBound", "length of regex escape of " + Large("(", 512, 16), kBound},
        Builder{"RegexEscapeOfOneSpecialCharacterAtTheBound",
                "length of regex escape of (\"(\" & first " + std::to_string(kMaximumValueBytes - 2) +
                    " of " + Large("a", 1024, 16) + ")",
                kBound},
        // Read as windows-1252, each byte of "é" in UTF-8 gives two: decoding again doubles again.
        Builder{"CharacterSetDecoding",
                "length of representation in \"windows-1252\" of (" + Large("\xC3\xA9", 257, 16) +
                    " as binary_string)",
                ""},
        Builder{"UTF16Decoding", "length of ((" + Large("<", 769, 16) + " as binary_string) as utf16 string)",
                ""},
        // Case mapping: a Greek iota with dialytika and tonos (two bytes) gives three characters
        // (six bytes) in upper case, a capital I with a dot (two bytes) three bytes in lower case.
        Builder{"Uppercase", "length of (" + Large("\xCE\x90", 171, 16) + " as uppercase)", ""},
        Builder{"Lowercase", "length of (" + Large("\xC4\xB0", 342, 16) + " as lowercase)", ""}),
    [](::testing::TestParamInfo<Builder> const& info) { return std::string(info.param.name); });

// Doubling a value at every level asked for 2 GB at thirty levels and ran out of memory at
// thirty-two, and a copy of one large item ran far past the time limit. The bound stops both at
// the 27th level, where the value would pass 64 MiB.
TEST(ValueSizeTest, DoublingExpressionsFailEarly) {
  // Were the folds to let a value through, these expressions would ask for gigabytes: each
  // fold's refusal is established first, at the cost of one operand.
  static_assert(kMaximumValueBytes <= 64 * kMiB, "the expressions below would take too long");
  std::string const overHalf = Large("a", 513, 16);
  struct Case {
    std::string fold;
    std::string level;
    std::string innermost;
  };
  Case const cases[] = {
      {"concatenation of (" + overHalf + "; " + overHalf + ")", "concatenation of (it; it) of ", "\"x\""},
      // Each level escapes the markup of the level below, as a fuzzing input did.
      {"concatenation (html \"<br>\") of (" + overHalf + "; " + overHalf + ")",
       "concatenation (html \"<br>\") of (it as string; it as string) of ", "(html \"x\")"},
  };
  for (Case const& c : cases) {
    BudgetContext const context(1'000'000);
    ASSERT_GT(RefusedSize([&] { (void)Evaluate(context, "length of (" + c.fold + " as string)"); }),
              kMaximumValueBytes);
    std::string text = c.innermost;
    for (int i = 0; i < 32; ++i) text = c.level + text;
    auto const started = std::chrono::steady_clock::now();
    EXPECT_GT(RefusedSize([&] { (void)Evaluate(context, "length of (" + text + " as string)"); }),
              kMaximumValueBytes)
        << c.level;
    // A release build takes 1.5 s at most, a sanitizer build some seconds, and more on a busy
    // machine; without the bound the same levels took minutes, when memory lasted.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << c.level;
  }
}

}  // namespace

}  // namespace value_size_test
