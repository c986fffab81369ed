#include <gtest/gtest.h>

#include <string>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"

namespace regular_expression_inspectors_test {

namespace {

using evaluation_test::EvaluateOrError;

struct MatchCase {
  char const* expression;
  char const* values;
};

// Each search after the first begins one byte after the previous match's start. The native
// engine still sees the character before that byte, so its word anchors hold where they would in
// the whole text: the second "a" of "aa" is not at a word's start. The Boost engines see nothing
// before it.
TEST(RegularExpressionInspectorsTest, NativeWordAnchorsSeeTheCharacterBeforeEachSearch) {
  MatchCase const cases[] = {
      {R"((start of it as integer) of matches (regex "\<a") of "aa ab")", "0|3"},
      // Longer than a string holds in itself: nothing before the text's first byte is read.
      {R"((start of it as integer) of matches (regex "\<a") of "aa ab and a longer text")", "0|3|6|10"},
      {R"((start of it as integer) of matches (regex "\ba") of "aa ab")", "0|3"},
      {R"((start of it as integer) of matches (case insensitive regex "\<A") of "aa ab")", "0|3"},
      {R"((start of it as integer) of matches (regex "\Ba") of "aa ab")", "1"},
      {R"((start of it as integer) of matches (regex "a\>") of "aa ab")", "1"},
      {R"((start of it as integer) of matches (regex "\<a") of substring (1, 4) of "xaa ab")", "1|4"},
      {R"(parenthesized parts of matches (regex "(a)(b)?") of "xaab")", "a||a|b"},
      {R"((start of it as integer) of matches (perl regex "\ba") of "aa ab")", "0|1|3"},
      // The text's start is a line's start for the first search only, in both engines.
      {R"((start of it as integer) of matches (regex "^a") of "aa")", "0"},
      {R"((start of it as integer) of matches (perl regex "^a") of "aa")", "0"},
  };
  for (MatchCase const& c : cases) EXPECT_EQ(EvaluateOrError(c.expression), c.values) << c.expression;
}

// "ends with" searches from each byte in turn; only the first search starts at the text's start,
// so an anchor there holds for no later byte.
TEST(RegularExpressionInspectorsTest, EndsWithTakesOnlyTheTextsStartForALinesStart) {
  MatchCase const cases[] = {
      {R"("ab" ends with regex "^b")", "False"},
      {R"("b" ends with regex "^b")", "True"},
      {R"("ab" ends with regex "^ab")", "True"},
      {R"("xab" ends with regex "a?b$")", "True"},
  };
  for (MatchCase const& c : cases) EXPECT_EQ(EvaluateOrError(c.expression), c.values) << c.expression;
}

}  // namespace

}  // namespace regular_expression_inspectors_test
