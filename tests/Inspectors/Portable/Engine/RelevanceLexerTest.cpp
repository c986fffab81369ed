#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Engine/RelevanceLexer.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "tests/BoundedRun.h"
#include "tests/CaseText.h"
#include "tests/Inspectors/Portable/RelevanceTestSupport.h"

namespace relevance_lexer_test {

namespace {

using relevance_test::LexAnyWay;

struct LexCase {
  std::string text;
  std::string tokens;
};

void PrintTo(LexCase const& c, std::ostream* os) { zln_test::PrintCaseText(c.text, os); }

class RelevanceLexerTest : public ::testing::TestWithParam<LexCase> {};

// A fault in the lexer's loop could stop its progress within a word: each text is lexed under a
// bound.
TEST_P(RelevanceLexerTest, GivesTheTokensHoweverTheTextIsCut) {
  LexCase const& c = GetParam();
  EXPECT_EXIT(zln_test::RunBounded([&] {
                std::string const tokens = LexAnyWay(c.text);
                return tokens == c.tokens ? std::string() : "lexed: " + tokens + "\nexpected: " + c.tokens;
              }),
              ::testing::ExitedWithCode(0), "");
}

std::string Repeat(std::string const& piece, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += piece;
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, RelevanceLexerTest,
    ::testing::Values(
        LexCase{"name of file", "'name' of 'file' end"},
        LexCase{"NAME Of File", "'name' of 'file' end"},
        LexCase{"the name of a file", "'name' of 'file' end"},
        LexCase{"a / an", "divide end"},
        LexCase{"\"a The\"", "\"a The\" end"},
        LexCase{"last  modification\ttime\r\nof it", "'last modification time' of it end"},
        LexCase{"x is not equal y", "'x' notEqual 'equal y' end"},
        LexCase{"is greater than or equal to", "greaterOrEqual end"},
        LexCase{"x is greater \"s\"", "'x' equal 'greater' \"s\" end"},
        LexCase{"does not (x)", "'does' logicalNot open 'x' close end"},
        LexCase{"x does not contain y", "'x' notContains 'y' end"},
        LexCase{"there exists no file whose (x)", "notExists 'file' whose open 'x' close end"},
        LexCase{"there exists a file", "exists 'file' end"},
        LexCase{"exists no file", "notExists 'file' end"},
        LexCase{"x is a y", "'x' equal 'y' end"},
        LexCase{"it item it's", "it 'item it's' end"},
        LexCase{"is /* c */ not", "equal logicalNot end"},
        LexCase{"x/*c*/y", "'x' 'y' end"},
        LexCase{"x / y", "'x' divide 'y' end"},
        LexCase{"x/y", "'x' divide 'y' end"},
        LexCase{"x mod 2", "'x' modulo 2 end"},
        LexCase{"if p then q else r", "ifKeyword 'p' thenKeyword 'q' elseKeyword 'r' end"},
        LexCase{"x as string", "'x' as 'string' end"},
        LexCase{"p starts with q and r ends with s or t is contained by u",
                "'p' startsWith 'q' logicalAnd 'r' endsWith 's' logicalOr 't' containedBy 'u' end"},
        LexCase{"is not less than or equal to is not greater than",
                "notLessOrEqual notGreater end"},
        LexCase{"x is not y", "'x' notEqual 'y' end"},
        LexCase{"there do not exist x", "notExists 'x' end"},
        LexCase{"x_1 is y2", "'x_1' equal 'y2' end"},
        LexCase{"0x10", "0 'x10' end"},
        LexCase{"-5", "minus 5 end"},
        LexCase{Repeat("w", 63), Repeat("w", 63).insert(0, "'") + "' end"},
        LexCase{Repeat("w", 64), "!word end"},
        LexCase{Repeat("abcdefg ", 63) + "of x", "'" + Repeat("abcdefg ", 62) + "abcdefg' of 'x' end"},
        LexCase{Repeat("abcdefg ", 64), "!phrase '" + Repeat("abcdefg ", 62) + "abcdefg' end"},
        // A reserved word of its own that no longer fits is an overflow too, and one that just
        // fits goes out after the ordinary words.
        LexCase{Repeat("abcdefg ", 63) + "abcd of", "!phrase '" + Repeat("abcdefg ", 63) + "abcd' end"},
        LexCase{Repeat("abcdefg ", 63) + "abc of", "'" + Repeat("abcdefg ", 63) + "abc' of end"},
        LexCase{"is it", "equal it end"},
        LexCase{"not of it", "logicalNot of it end"},
        LexCase{"x is not of y", "'x' notEqual of 'y' end"},
        LexCase{"there of", "'there' of end"}));

// Words are looked up as two machine words of their first sixteen bytes, read where the words
// of the phrase before them may have left other bytes.
INSTANTIATE_TEST_SUITE_P(
    WordLookup, RelevanceLexerTest,
    ::testing::Values(
        LexCase{"itemize of it", "'itemize' of it end"},
        LexCase{"whosever of whose", "'whosever' of whose end"},
        LexCase{"x contain y", "'x contain y' end"},
        LexCase{"x CONTAINS y", "'x' contains 'y' end"},
        LexCase{"x containsabc y", "'x containsabc y' end"},
        LexCase{"x is contained by y", "'x' containedBy 'y' end"},
        LexCase{"x is containedb y", "'x' equal 'containedb y' end"},
        LexCase{"abcdefghijklmnop of x", "'abcdefghijklmnop' of 'x' end"},
        LexCase{"abcdefghijklmnopq of x", "'abcdefghijklmnopq' of 'x' end"},
        LexCase{"containedcontaine of x", "'containedcontaine' of 'x' end"},
        LexCase{"theme of a thee", "'theme' of 'thee' end"},
        LexCase{"a and an the b", "logicalAnd 'b' end"}));

// Words are read eight bytes at a time while the bytes are lower-case letters: after each
// number of letters, a byte that goes on the word though it is not one, and a byte that ends
// it though it lies next to the letters or differs from one only in its high bit.
std::vector<LexCase> ScannedWords() {
  std::string const letters = "qwzvxkjbqwzvxkjbqa";
  std::vector<LexCase> cases;
  for (std::size_t n = 0; n <= letters.size(); ++n) {
    std::string const word = letters.substr(0, n);
    cases.push_back(LexCase{word + "z y", "'" + word + "z y' end"});
    if (n == 0) continue;
    for (std::string const body : {"A", "Z", "0", "_", "'"}) {
      std::string lowered = body;
      if (body[0] >= 'A' && body[0] <= 'Z') lowered[0] = char(body[0] - 'A' + 'a');
      cases.push_back(LexCase{word + body + "y", "'" + word + lowered + "y' end"});
    }
    for (auto const& [other, shown] :
         {std::pair<char const*, char const*>{"`", "60"}, {"{", "7b"}, {"\xE1", "e1"}, {"\xFA", "fa"}}) {
      cases.push_back(LexCase{word + other + "y", "'" + word + "' !char:" + shown + " 'y' end"});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ScannedWords, RelevanceLexerTest, ::testing::ValuesIn(ScannedWords()));

INSTANTIATE_TEST_SUITE_P(
    Operators, RelevanceLexerTest,
    ::testing::Values(LexCase{"<=", "lessOrEqual end"}, LexCase{"< =", "less equal end"},
                      LexCase{"<>", "less greater end"}, LexCase{"!=", "notEqual end"},
                      LexCase{"! =", "!operator equal end"}, LexCase{"!", "!operator end"},
                      LexCase{"!x", "!operator 'x' end"}, LexCase{"<", "less end"},
                      LexCase{">=>=<", "greaterOrEqual greaterOrEqual less end"},
                      LexCase{"x>=y", "'x' greaterOrEqual 'y' end"},
                      LexCase{"&*+,-;|()", "concatenate times plus comma minus collect bar open close end"},
                      LexCase{"/", "divide end"}, LexCase{"//", "divide divide end"},
                      LexCase{"/* x", "!unfinished-comment end"}, LexCase{"/*/", "!unfinished-comment end"},
                      LexCase{"/**/1", "1 end"}, LexCase{"/* a * / b **/", "end"}));

INSTANTIATE_TEST_SUITE_P(
    Constants, RelevanceLexerTest,
    ::testing::Values(
        LexCase{"340282366920938463463374607431768211455", "340282366920938463463374607431768211455 end"},
        LexCase{"340282366920938463463374607431768211456", "!numeral end"},
        // Eighteen digits fit 64 bits whatever they are, and are read apart.
        LexCase{"999999999999999999 x", "999999999999999999 'x' end"},
        LexCase{"9999999999999999999 x", "9999999999999999999 'x' end"},
        LexCase{"18446744073709551616)", "18446744073709551616 close end"},
        LexCase{"007+12ab", "7 plus 12 'ab' end"}, LexCase{"1.5", "1 !char:2e 5 end"},
        LexCase{"\xC3\xA9", "!char:c3 !char:a9 end"}, LexCase{"x ? y", "'x' !char:3f 'y' end"},
        LexCase{"\"\"", "\"\" end"}, LexCase{"\"%41\"", "\"A\" end"}, LexCase{"\"%4a%4A\"", "\"JJ\" end"},
        LexCase{"\"%22\"", "\"\"\" end"}, LexCase{"\"100%25 sure\"", "\"100% sure\" end"},
        LexCase{"\"%4\" x", "!encoding 'x' end"}, LexCase{"\"%G1\" x", "!encoding 'x' end"},
        LexCase{"\"%\"", "!encoding end"}, LexCase{"\"%C3%A9\"", "!encoding end"},
        LexCase{"\"caf\xC3\xA9\"", "\"caf\xC3\xA9\" end"}, LexCase{"\"abc", "!unfinished-string end"},
        LexCase{"\"a%41", "!unfinished-string end"},
        LexCase{"\"" + Repeat("s", 2048) + "\"", "\"" + Repeat("s", 2048) + "\" end"},
        LexCase{"\"" + Repeat("s", 2049) + "\"", "!long-string end"},
        LexCase{"\"a\"\"%41\"", "\"a\" \"A\" end"},
        // Escape runs between plain bytes, and escapes that fail after others were decoded.
        LexCase{"\"%41%42x%43y\"", "\"ABxCy\" end"}, LexCase{"\"a%41b%G1\" x", "!encoding 'x' end"},
        LexCase{"\"%41%2\"", "!encoding end"}, LexCase{"\"%4gx\"", "!encoding end"},
        LexCase{"\"%41%42%4", "!unfinished-string end"}, LexCase{"\"%41x42\"", "\"Ax42\" end"},
        LexCase{"\"a b\"=\"\"", "\"a b\" equal \"\" end"},
        LexCase{"\"" + Repeat("s", 2047) + "%41%41\"", "!long-string end"}));

// String constants are scanned eight bytes at a time for their closing quote or a percent
// sign: each of those at every place of the eight, after bytes that differ from them by one
// bit, and followed by bytes that would look like them to a careless scan.
std::vector<LexCase> ScannedConstants() {
  std::string const filler = "#$!&\x01\xC3\xA9'a\x7F$#b\x01!&cd";
  std::vector<LexCase> cases;
  for (std::size_t n = 0; n <= filler.size(); ++n) {
    std::string const before = filler.substr(0, n);
    cases.push_back(LexCase{"\"" + before + "\"#$ x", "\"" + before + "\" !char:23 !char:24 'x' end"});
    cases.push_back(LexCase{"\"" + before + "%41\x01\"\"\"", "\"" + before + "A\x01\" \"\" end"});
    cases.push_back(LexCase{"\"" + before, "!unfinished-string end"});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ScannedConstants, RelevanceLexerTest, ::testing::ValuesIn(ScannedConstants()));

TEST(RelevanceLexerTables, AreSortedAndComplete) {
  EXPECT_TRUE(GuardLexer::Operators().IsSorted());
  EXPECT_TRUE(GuardLexer::IgnoredWords().IsSorted());
  EXPECT_TRUE(GuardLexer::ReservedPhrases().IsSorted());
  EXPECT_EQ(GuardLexer::Operators().Size(), 16u);
  EXPECT_EQ(GuardLexer::IgnoredWords().Size(), 3u);
  EXPECT_EQ(GuardLexer::ReservedPhrases().Size(), 43u);
  for (auto const& row : GuardLexer::ReservedPhrases()) {
    std::string const text = row.token.Text();
    EXPECT_EQ(text.back(), ' ') << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
  }
}

TEST(RelevanceLexerTables, TheWordAutomatonAgreesWithThePhraseTable) {
  ReservedPhraseAutomaton const& automaton = GuardLexer::ReservedPhraseWords();
  using State = ReservedPhraseAutomaton::State;
  auto const walk = [&](std::string const& phrase) {
    State state = ReservedPhraseAutomaton::kStart;
    std::size_t start = 0;
    while (start < phrase.size()) {
      std::size_t const blank = phrase.find(' ', start);
      state = automaton.Next(state, ConstData(std::string_view(phrase).substr(start, blank - start)));
      start = blank + 1;
    }
    return state;
  };
  auto const& table = GuardLexer::ReservedPhrases();
  for (auto const* row = table.begin(); row != table.end(); ++row) {
    std::string const text = row->token.Text();
    State const state = walk(text);
    ASSERT_NE(state, ReservedPhraseAutomaton::kNone) << text;
    EXPECT_EQ(automaton.Complete(state), row->value) << text;
    // Unique exactly when no later entry extends this one (the table is sorted).
    bool const extended = row + 1 != table.end() && std::string(row[1].token.Text()).starts_with(text);
    EXPECT_EQ(automaton.Unique(state), !extended) << text;
  }
  // A prefix of longer phrases that is no phrase itself.
  ASSERT_NE(walk("is not greater "), ReservedPhraseAutomaton::kNone);
  EXPECT_EQ(automaton.Complete(walk("is not greater ")), nullptr);
  EXPECT_FALSE(automaton.Unique(walk("is not greater ")));
  for (std::string const text : {"name ", "i ", "iss ", "is nott ", "whose of ", "ends ends ", "there "}) {
    State const state = walk(text);
    if (state != ReservedPhraseAutomaton::kNone) {
      EXPECT_EQ(automaton.Complete(state), nullptr) << text;
    }
  }
  EXPECT_EQ(walk("name "), ReservedPhraseAutomaton::kNone);
  EXPECT_EQ(walk("whose of "), ReservedPhraseAutomaton::kNone);
  EXPECT_EQ(automaton.Next(ReservedPhraseAutomaton::kNone, ConstData(std::string_view("is"))),
            ReservedPhraseAutomaton::kNone);
}

// As many words as the table of known words takes (half its slots), so that their slots
// collide: each is found, with a number of its own and what is known of it.
TEST(RelevanceLexerTables, AFullWordTableFindsEveryWord) {
  using Automaton = ReservedPhraseAutomaton;
  std::vector<std::string> texts;
  for (int i = 0; i < 127; ++i) texts.push_back("w" + std::to_string(1000 + i) + " ");
  std::vector<TokenTableAssociation<GuardParsingAction const*>> rows;
  for (std::string const& text : texts) rows.push_back({text.c_str(), &GuardActions::it});
  static TokenTableAssociation<bool> const ignored[] = {{"zz", true}};
  Automaton const automaton(TokenTable<GuardParsingAction const*>(rows.data(), rows.data() + rows.size()),
                            TokenTable<bool>(ignored));
  std::set<int> numbers;
  for (std::string const& text : texts) {
    std::string const word = text.substr(0, text.size() - 1);
    int const number = automaton.WordNumber(ConstData(word));
    ASSERT_GE(number, 0) << word;
    numbers.insert(number);
    // The look-up reads kPackedLength bytes whatever the word's length.
    unsigned char storage[Automaton::kPackedLength] = {};
    std::memcpy(storage, word.data(), word.size());
    Automaton::Word const& known = automaton.StoredWord(storage, word.size());
    EXPECT_EQ(known.number, number) << word;
    EXPECT_FALSE(known.ignored) << word;
    EXPECT_EQ(known.start, automaton.Next(Automaton::kStart, number)) << word;
    EXPECT_EQ(known.alone, &GuardActions::it) << word;
  }
  EXPECT_EQ(numbers.size(), texts.size());
  unsigned char const zz[Automaton::kPackedLength] = {'z', 'z'};
  EXPECT_TRUE(automaton.StoredWord(zz, 2).ignored);
  EXPECT_EQ(automaton.WordNumber(ConstData(std::string_view("w999"))), -1);
  // Unknown words, wherever their look-up starts, among the runs of filled slots or not.
  for (int i = 0; i < 2000; ++i) {
    if (i >= 1000 && i < 1127) continue;
    std::string const word = "w" + std::to_string(i);
    EXPECT_EQ(automaton.WordNumber(ConstData(word)), -1) << word;
  }
}

// The packed look-up holds words of up to sixteen bytes: one of sixteen is known, and the words
// that differ from it only in their last byte, or go one byte further, are not.
TEST(RelevanceLexerTables, AWordOfSixteenBytesIsKnown) {
  using Automaton = ReservedPhraseAutomaton;
  static TokenTableAssociation<GuardParsingAction const*> const rows[] = {
      {"abcdefghijklmnop ", &GuardActions::it}};
  static TokenTableAssociation<bool> const ignored[] = {{"zz", true}};
  Automaton const automaton{TokenTable<GuardParsingAction const*>(rows), TokenTable<bool>(ignored)};
  unsigned char const known[Automaton::kPackedLength] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h',
                                                         'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p'};
  EXPECT_GE(automaton.StoredWord(known, 16).number, 0);
  EXPECT_EQ(automaton.StoredWord(known, 16).alone, &GuardActions::it);
  EXPECT_EQ(automaton.StoredWord(known, 15).number, -1);
  EXPECT_GE(automaton.WordNumber(ConstData(std::string_view("abcdefghijklmnop"))), 0);
  EXPECT_EQ(automaton.WordNumber(ConstData(std::string_view("abcdefghijklmnoq"))), -1);
  EXPECT_EQ(automaton.WordNumber(ConstData(std::string_view("abcdefghijklmnopq"))), -1);
}

TEST(RelevanceLexerActions, CarryTheirOperators) {
  struct Case {
    GuardOperatorAction const& action;
    std::uint32_t id;
    bool reversed;
    bool negated;
  } const cases[] = {
      {GuardActions::greater, 7, true, false},        {GuardActions::notGreaterOrEqual, 8, true, true},
      {GuardActions::notContains, 11, false, true},   {GuardActions::containedBy, 11, true, false},
      {GuardActions::concatenate, 5, false, false},   {GuardActions::modulo, 4, false, false},
      {GuardActions::notEqual, 6, false, true},       {GuardActions::notStartsWith, 9, false, true},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(c.action.Operator(), (ExtendedBinaryOperator{c.id, c.reversed, c.negated}))
        << relevance_test::ActionName(&c.action);
    EXPECT_EQ(c.action.PartOfSpeech(), c.id <= 5 && c.id != 1 && c.id != 0 ? GuardLanguage::ProductOperator
                                                                           : GuardLanguage::RelationOperator);
  }
  EXPECT_EQ(GuardActions::plus.PartOfSpeech(), GuardLanguage::PlusSymbol);
  EXPECT_EQ(GuardActions::it.PartOfSpeech(), GuardLanguage::Primary);
}

// The offsets in the whole text that each token's range gives, however the text is cut.
class RangeRecorder : public relevance_test::RecordingAcceptor {
 public:
  void AcceptOperator(Range<unsigned int> range, GuardParsingAction const* const&) override {
    Add("operator", range);
  }
  void AcceptQuotedString(Range<unsigned int> range, ConstData) override { Add("string", range); }
  void AcceptNumeral(Range<unsigned int> range, uint128) override { Add("numeral", range); }
  void AcceptCharacter(Range<unsigned int> range, unsigned char) override { Add("character", range); }
  void AcceptWordOverflow(Range<unsigned int> range) override { Add("long-word", range); }

  std::string ranges;

 private:
  void Add(char const* what, Range<unsigned int> range) {
    ranges += std::string(ranges.empty() ? "" : " ") + what + " " + std::to_string(range.Start()) + "-" +
              std::to_string(range.End());
  }
};

TEST(RelevanceLexerRanges, AreTheTokensOffsetsInTheWholeText) {
  std::string const text = "\"ab\" \"a%41b\" 123 >= ? \"%41%42\" " + Repeat("w", 64) + " <";
  std::string const ranges = zln_test::SameFedAnyWay(text, [](zln_test::Pieces const& pieces) {
    RangeRecorder recorder;
    GuardLexer lexer(recorder);
    zln_test::Feed(lexer, pieces);
    return recorder.ranges;
  });
  EXPECT_EQ(ranges,
            "string 0-4 string 5-12 numeral 13-16 operator 17-19 character 20-21 string 22-30 "
            "long-word 31-95 operator 96-97");
}

// An escape run too long for any decoding of it to fit is too long, whatever its bytes would
// decode to: none of it is decoded. (Whole only: the text is long.)
TEST(RelevanceLexerEscapes, ARunTooLongToFitIsTooLongUndecoded) {
  std::size_t const longest = 4 * GuardStringLexeme::kCapacity;
  EXPECT_EQ(relevance_test::Lex("\"" + Repeat("%FF", longest + 1) + "\""), "!long-string end");
  EXPECT_EQ(relevance_test::Lex("\"" + Repeat("%FF", longest) + "\""), "!encoding end");
}

TEST(RelevanceLexerRestart, ForgetsAPartialToken) {
  relevance_test::RecordingAcceptor acceptor;
  GuardLexer lexer(acceptor);
  lexer.Start();
  lexer.Receive(ConstData(std::string_view("x is \"unfinished")));
  lexer.Start();
  lexer.Receive(ConstData(std::string_view("y")));
  lexer.ReceiveEnd();
  EXPECT_EQ(acceptor.log, "'y' end");
}

// The content-file encoding is process-wide and chosen once at start-up: each of these checks
// runs in a child process of its own.
class RelevanceLexerEncodingDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void ExpectInEncoding(char const* encoding, std::string const& text, std::string const& tokens) {
  InitializeICU();
  InitializeEncoding(encoding, false);
  std::string const actual = relevance_test::Lex(text);
  if (actual != tokens) {
    std::fprintf(stderr, "%s: [%s], expected [%s]\n", text.c_str(), actual.c_str(), tokens.c_str());
    std::exit(1);
  }
  std::exit(0);
}

TEST_F(RelevanceLexerEncodingDeathTest, DecodesEscapeRunsInTheContentEncoding) {
  struct Case {
    char const* encoding;
    std::string text;
    std::string tokens;
  } const cases[] = {
      {"UTF-8", "\"%E2%82%AC\"", "\"\xE2\x82\xAC\" end"},
      // A character begun by escapes may end in a plain byte, once.
      {"UTF-8", "\"%E2%82\xAC!\"", "\"\xE2\x82\xAC!\" end"},
      {"UTF-8", "\"a%41%E2%82\xAC!\"", "\"aA\xE2\x82\xAC!\" end"},
      {"UTF-8", "\"%E2\x82\xAC\"", "!encoding end"},
      {"UTF-8", "\"%E2%82\"", "!encoding end"},
      {"UTF-8", "\"%C0%80\"", "!encoding end"},
      {"ISO-8859-1", "\"caf%E9\"", "\"caf\xC3\xA9\" end"},
      {"ISO-8859-1", "\"%5B%41%5D\"", "\"[A]\" end"},
      // Sets that give ASCII bytes other meanings: one byte per character, and with escapes.
      {"IBM037", "\"%5B%5A\"", "\"$!\" end"},
      {"ISO-2022-JP", "\"%1B%24%42%30%21%1B%28%42\"", "\"\xE4\xBA\x9C\" end"},
  };
  for (Case const& c : cases) {
    EXPECT_EXIT(ExpectInEncoding(c.encoding, c.text, c.tokens), ::testing::ExitedWithCode(0), "") << c.text;
  }
}

}  // namespace

}  // namespace relevance_lexer_test
