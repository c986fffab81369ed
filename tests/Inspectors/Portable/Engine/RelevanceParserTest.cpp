/*
 * Feeds short expression texts through a GuardLexer and GuardParser and compares the calls the
 * parser makes on its semantics object with an expected record. RecordingSemantics gathers those
 * calls, in order, in one log string, and a failing text ends its record with "!" and the name of
 * the error. One parameterized body serves two tables, texts that parse and texts that fail. The
 * tests after the tables check the byte an error carries, the cap on nesting, and a lexer and
 * parser used for several texts in a row.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/RelevanceParser.h"
#include "tests/CaseText.h"
#include "tests/Inspectors/Portable/RelevanceTestSupport.h"

namespace relevance_parser_test {

namespace {

using relevance_test::Parse;
using relevance_test::ParseAnyWay;

// The calls field holds the whole record: call names in the order made, one space apart, then "!"
// and the error name if the text fails. A text that fails before any call has just the error, such
// as "!ParsingFailure".
struct ParseCase {
  std::string text;
  std::string calls;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. It prints the text alone, which is enough to tell the cases apart in test output.
void PrintTo(ParseCase const& c, std::ostream* os) { zln_test::PrintCaseText(c.text, os); }

class RelevanceParserTest : public ::testing::TestWithParam<ParseCase> {};

// Both tables run through this body, so a failing text is judged by the calls made before the
// failure as well as by the error's name.
TEST_P(RelevanceParserTest, MakesTheCallsHoweverTheTextIsCut) {
  EXPECT_EQ(ParseAnyWay(GetParam().text), GetParam().calls);
}

// Puts nothing between the copies, so a caller that needs separate words includes the space in the
// piece, as in "not ". A count of zero gives an empty string.
std::string Repeat(std::string const& piece, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += piece;
  return text;
}

// Shorthands for the calls of common shapes.
std::string Global(std::string const& phrase) {
  // These three calls are what a phrase without an argument produces. There is no space at either
  // end, so the tables add their own separators when they join several of these.
  return "PushPhrase(" + phrase + ") PlainProperty GlobalProperty";
}

// The records are in postfix order, which makes precedence visible. In "p + q - r & s" the sum is
// executed first, then r and s are joined, and BinaryMinus comes last, so & binds tighter than
// minus. In "not p = q" UnaryNot comes before the comparison, so it applies to p alone, while the
// parentheses in "not (p = q)" move it to the end. Likewise MakePair before Collect shows that the
// comma binds tighter than the semicolon. The long integer is 2^128 - 1, the largest one accepted.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RelevanceParserTest,
    ::testing::Values(
        ParseCase{"x whose (it) of y",
                  "PushPhrase(x) PlainProperty PushIt ComputedProperty GlobalProperty Filter PushPhrase(y) "
                  "PlainProperty GlobalProperty ScopedProperty FinishExpression"},
        ParseCase{"p ; q , r", Global("p") + " " + Global("q") + " " + Global("r") + " MakePair Collect FinishExpression"},
        ParseCase{"p , q , r",
                  Global("p") + " " + Global("q") + " " + Global("r") + " MakePair ExtendTuple FinishExpression"},
        ParseCase{"name", Global("name") + " FinishExpression"},
        ParseCase{"name of file \"s\"",
                  "PushPhrase(name) PlainProperty PushPhrase(file) PushString(s) IndexedProperty GlobalProperty "
                  "ScopedProperty FinishExpression"},
        ParseCase{"name (x)", "PushPhrase(name) " + Global("x") + " IndexedProperty GlobalProperty FinishExpression"},
        ParseCase{"item 1 of y",
                  "PushPhrase(item) PushInteger(1) IndexedProperty " + Global("y") + " ScopedProperty FinishExpression"},
        ParseCase{"x whose it",
                  "PushPhrase(x) PlainProperty PushIt Filter GlobalProperty FinishExpression"},
        ParseCase{"x whose it > 1",
                  "PushPhrase(x) PlainProperty PushIt Filter GlobalProperty PushBinaryOperator(7,reversed) "
                  "PushInteger(1) ComputedProperty GlobalProperty ExecuteBinaryOperator FinishExpression"},
        ParseCase{"exists x as y", Global("x") + " PushPhrase(y) Cast CheckExistence FinishExpression"},
        ParseCase{"exists no x", Global("x") + " CheckNonexistence FinishExpression"},
        ParseCase{"not p = q",
                  Global("p") + " UnaryNot PushBinaryOperator(6) " + Global("q") + " ExecuteBinaryOperator FinishExpression"},
        ParseCase{"not (p = q)",
                  Global("p") + " PushBinaryOperator(6) " + Global("q") +
                      " ExecuteBinaryOperator ComputedProperty GlobalProperty UnaryNot FinishExpression"},
        ParseCase{"- p * q", Global("p") + " UnaryMinus PushBinaryOperator(2) " + Global("q") +
                                   " ExecuteBinaryOperator FinishExpression"},
        ParseCase{"p - - q", Global("p") + " " + Global("q") + " UnaryMinus BinaryMinus FinishExpression"},
        ParseCase{"1 | 2 * 3",
                  "PushInteger(1) ComputedProperty GlobalProperty PushInteger(2) ComputedProperty GlobalProperty "
                  "BinaryBar PushBinaryOperator(2) PushInteger(3) ComputedProperty GlobalProperty "
                  "ExecuteBinaryOperator FinishExpression"},
        ParseCase{"(p = q) = r",
                  Global("p") + " PushBinaryOperator(6) " + Global("q") + " ExecuteBinaryOperator ComputedProperty "
                  "GlobalProperty PushBinaryOperator(6) " + Global("r") + " ExecuteBinaryOperator FinishExpression"},
        ParseCase{"if p then q else r; s",
                  Global("p") + " " + Global("q") + " " + Global("r") + " " + Global("s") +
                      " Collect Choose FinishExpression"},
        ParseCase{"p and q or r and s",
                  Global("p") + " " + Global("q") + " BinaryAnd " + Global("r") + " " + Global("s") +
                      " BinaryAnd BinaryOr FinishExpression"},
        ParseCase{"p + q - r & s",
                  Global("p") + " PushBinaryOperator(0) " + Global("q") + " ExecuteBinaryOperator " + Global("r") +
                      " PushBinaryOperator(5) " + Global("s") + " ExecuteBinaryOperator BinaryMinus FinishExpression"},
        ParseCase{"p does not contain \"q\"",
                  Global("p") + " PushBinaryOperator(11,negated) PushString(q) ComputedProperty GlobalProperty "
                                "ExecuteBinaryOperator FinishExpression"},
        ParseCase{"340282366920938463463374607431768211455",
                  "PushInteger(340282366920938463463374607431768211455) ComputedProperty GlobalProperty "
                  "FinishExpression"},
        ParseCase{"(length of it) of files",
                  "PushPhrase(length) PlainProperty PushIt ComputedProperty GlobalProperty ScopedProperty "
                  "ComputedProperty " + Global("files") + " ScopedProperty FinishExpression"}));

// Calls made before the error stay in the record, so these cases also fix the moment of failure.
// For "1 = 1 = 1" the first comparison is executed and finished before the second "=" is refused,
// since comparisons do not chain without parentheses. "2 * 1 | 3" fails in the same way, although
// "1 | 2 * 3" parses. In "1.5" the integer gets ComputedProperty but not GlobalProperty, because
// the lexer stops at the dot. The integer here is 2^128, one more than the largest accepted.
INSTANTIATE_TEST_SUITE_P(
    Failures, RelevanceParserTest,
    ::testing::Values(
        ParseCase{"", "!ParsingFailure"}, ParseCase{"  /* only p comment */ ", "!ParsingFailure"},
        ParseCase{"1 = 1 = 1",
                  "PushInteger(1) ComputedProperty GlobalProperty PushBinaryOperator(6) PushInteger(1) "
                  "ComputedProperty GlobalProperty ExecuteBinaryOperator FinishExpression !ParsingFailure"},
        ParseCase{"2 * 1 | 3",
                  "PushInteger(2) ComputedProperty GlobalProperty PushBinaryOperator(2) PushInteger(1) "
                  "ComputedProperty GlobalProperty ExecuteBinaryOperator FinishExpression !ParsingFailure"},
        ParseCase{"1 2", "PushInteger(1) ComputedProperty GlobalProperty FinishExpression !ParsingFailure"},
        ParseCase{"(1", "PushInteger(1) ComputedProperty GlobalProperty !ParsingFailure"},
        ParseCase{"x whose", "PushPhrase(x) PlainProperty !ParsingFailure"},
        // "a" is an ignored word, so this text begins with the semicolon.
        ParseCase{"a ; b , c", "!ParsingFailure"},
        ParseCase{Repeat("w", 64), "!WordTooLong"}, ParseCase{Repeat("abcdefg ", 64), "!PhraseTooLong"},
        ParseCase{"1 ! 2", "PushInteger(1) ComputedProperty !InvalidOperator"},
        ParseCase{"\"" + Repeat("s", 2049) + "\"", "!StringConstantTooLong"},
        ParseCase{"\"abc", "!UnfinishedStringConstant"}, ParseCase{"\"%4\"", "!StringEncodingError"},
        ParseCase{"\"%G1\"", "!StringEncodingError"},
        ParseCase{"340282366920938463463374607431768211456", "!IntegerConstantTooLarge"},
        ParseCase{"\xC3\xA9", "!UnexpectedCharacter"}, ParseCase{"1.5", "PushInteger(1) ComputedProperty !UnexpectedCharacter"},
        ParseCase{"1 /* open", "PushInteger(1) ComputedProperty !UnfinishedCommentError"}));

// Returns the byte carried by the exception, or 0 if the text raises nothing. The expected bytes
// are nonzero, so a text that is accepted fails the comparison. Errors of other types pass through
// and fail the calling test.
unsigned char UnexpectedByte(std::string const& text) {
  try {
    // The parser is built on the semantics and the lexer on the parser, so they are declared in
    // this order and destroyed in the reverse one.
    relevance_test::RecordingSemantics semantics;
    GuardParser parser(semantics);
    GuardLexer lexer(parser);
    zln_test::Feed(lexer, {ConstData(text)});
  } catch (UnexpectedCharacter const& e) {
    return e.Character();
  }
  return 0;
}

TEST(RelevanceParserErrors, UnexpectedCharacterCarriesTheByte) {
  // The two bytes are one character in UTF-8, and the error reports the first of them. Returning
  // unsigned char keeps 0xC3 at 195; a signed char would turn it negative and the comparison would
  // fail.
  EXPECT_EQ(UnexpectedByte("\xC3\xA9"), 0xC3);
  EXPECT_EQ(UnexpectedByte("1.5"), 0x2E);
}

// Trees are bound, evaluated and destroyed recursively, so nesting is capped in the parser.
TEST(RelevanceParserDepth, RefusesNestingBeyondTheCap) {
  // Both pieces open a level without completing an operand, and UnaryNot is recorded only after
  // its operand. That is why the expected record has no calls before the error.
  for (std::string const& piece : {std::string("("), std::string("not ")}) {
    std::string const text = Repeat(piece, 100000) + "1";
    EXPECT_EQ(Parse(text), "!ParsingTooDeep") << piece;
    zln_test::Pieces bytes;
    // Cuts the same text into single bytes, so "not " arrives as four pieces and the cap has to
    // hold across feeds too.
    for (std::size_t i = 0; i < text.size(); ++i) bytes.push_back(ConstData(text).Middle(i, i + 1));
    EXPECT_EQ(relevance_test::Parse(bytes), "!ParsingTooDeep") << piece;
  }
  // A handler for ParsingFailure can catch the depth error only while this inheritance stands.
  static_assert(std::is_base_of_v<ParsingFailure, ParsingTooDeep>);
}

TEST(RelevanceParserDepth, AcceptsDeepButRealisticNesting) {
  std::string const parentheses = Repeat("(", 400) + "1" + Repeat(")", 400);
  // Each closing parenthesis ends the inner expression with GlobalProperty and turns it into an
  // operand with ComputedProperty. For "(1)" that gives PushInteger(1) ComputedProperty
  // GlobalProperty ComputedProperty GlobalProperty FinishExpression, and 400 levels repeat the
  // middle pair 400 times. Together with the test above, this places the cap somewhere between 400
  // and 100000 levels.
  EXPECT_EQ(Parse(parentheses), "PushInteger(1) ComputedProperty " + Repeat("GlobalProperty ComputedProperty ", 400) +
                                    "GlobalProperty FinishExpression");
  std::string const negations = Repeat("not ", 400) + "x";
  EXPECT_EQ(Parse(negations), Global("x") + Repeat(" UnaryNot", 400) + " FinishExpression");
}

TEST(RelevanceParserReuse, StartsAfreshAfterAFailure) {
  relevance_test::RecordingSemantics semantics;
  GuardParser parser(semantics);
  GuardLexer lexer(parser);
  // This text fails only after its first integer has gone through FinishExpression, so the log is
  // not empty when the next text starts. The final comparison therefore also shows that nothing of
  // the failed text is left in it.
  EXPECT_THROW(zln_test::Feed(lexer, {ConstData(std::string_view("1 2"))}), ParsingFailure);
  zln_test::Feed(lexer, {ConstData(std::string_view("x"))});
  EXPECT_TRUE(parser.Finished());
  EXPECT_EQ(semantics.log, Global("x") + " FinishExpression");
}

// A parser remembers how chains of renamings ended before the same tokens; one that has parsed
// other texts must make the same calls as a fresh one.
TEST(RelevanceParserReuse, MakesTheSameCallsAsAFreshParserAfterOtherTexts) {
  std::string_view const texts[] = {
      "x whose (it > 1 and it < 5 or it = 3) of y",
      "(p, q, r) = (1, 2, 3)",
      "if exists x then (1 + 2 * 3 - 4) else -(5 mod 2)",
      "name of file \"s\" as lowercase contains \"a\" & \"b\"",
      "p ; q , r ; not s | t",
      "(((x)))",
      "number of items whose (it is not greater than (2, 3)) of y = 0",
  };
  relevance_test::RecordingSemantics semantics;
  GuardParser parser(semantics);
  GuardLexer lexer(parser);
  // In the first round the first text meets an unused parser. The second round gives it, and the
  // others, a parser that has already seen the whole list.
  for (int round = 0; round < 2; ++round) {
    for (std::string_view const text : texts) {
      std::string record;
      try {
        zln_test::Feed(lexer, {ConstData(text)});
        record = semantics.log;
      } catch (ParsingFailure const&) {
        // Builds the same form of record that Parse returns, with the space left out when no call
        // came before the error. The name is fixed, so a text added to the list must not raise a
        // derived error such as ParsingTooDeep, which Parse reports under its own name.
        record = semantics.log + (semantics.log.empty() ? "!" : " !") + "ParsingFailure";
      }
      // Parse gives the reference record, made apart from the lexer and parser shared by this
      // loop.
      EXPECT_EQ(record, relevance_test::Parse(text)) << text;
    }
  }
}

}  // namespace

}  // namespace relevance_parser_test
