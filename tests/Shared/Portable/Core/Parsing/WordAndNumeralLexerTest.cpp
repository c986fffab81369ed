/*
 * Fixes how the lexer cuts a text into words, numerals and single characters. Recorder receives
 * each token through the acceptor interfaces and appends it to one string, and Lex builds a new
 * recorder and lexer for each way of cutting the text, so the table can compare whole token
 * sequences.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Parsing/WordAndNumeralLexer.h"
#include "Feeding.h"

namespace word_and_numeral_lexer_test {

namespace {

using zln_test::Feed;
using zln_test::Pieces;
using zln_test::SameFedAnyWay;

// Every token as one word of a line.
class Recorder : public ReservedWordAcceptor<int>,
                 public NumeralLexemeAcceptor,
                 public CharacterLexemeAcceptor,
                 public EndLexemeAcceptor {
 public:
  void AcceptReservedWord(Range<unsigned int>, int const& value) override {
    Add("word" + std::to_string(value));
  }
  void AcceptOrdinaryWord(Range<unsigned int>, ConstData word) override {
    Add("ordinary:" + MakeString(word));
  }
  // No text comes with an overflow, for words as for numerals, so the record can show just that it
  // happened.
  void AcceptWordOverflow(Range<unsigned int>) override { Add("too-long"); }
  void AcceptNumeral(Range<unsigned int>, uint128 value) override { Add("numeral" + value.ToString()); }
  void AcceptNumeralOverflow(Range<unsigned int>) override { Add("numeral-overflow"); }
  void AcceptCharacter(Range<unsigned int>, unsigned char character) override {
    Add(std::string("char:") + char(character));
  }
  void AcceptEnd(unsigned int) override { Add("end"); }

  std::string record;

 private:
  void Add(std::string const& token) { record += record.empty() ? token : " " + token; }
};

TokenTable<int> const& Words() {
  // The table is built on this array, so the array comes first and is static like the table. The
  // values show up in the record as word1 and word2.
  static TokenTableAssociation<int> const words[] = {{"day", 1}, {"days", 2}};
  static TokenTable<int> const table(words);
  return table;
}

// Words of at most four letters are looked up.
using FourLetterLexer = WordAndNumeralLexer<int, NumeralLexeme, 4>;

std::string Lex(std::string_view text) {
  return SameFedAnyWay(text, [](Pieces const& pieces) {
    Recorder recorder;
    // The last argument is the set of characters that can start a numeral; signs and points are
    // outside it and arrive as characters.
    FourLetterLexer lexer(recorder, Words(), Ascii::Numeric());
    Feed(lexer, pieces);
    return recorder.record;
  });
}

TEST(WordAndNumeralLexerTest, CutsWordsNumeralsAndCharacters) {
  struct Case {
    std::string_view text;
    std::string tokens;
  };
  Case const cases[] = {
      {"", "end"},
      {" \t\r\n", "end"},
      {"2 days", "numeral2 word2 end"},
      {"1DAY", "numeral1 word1 end"},  // looked up lower-cased
      {"abcd", "ordinary:abcd end"},
      {"dayss", "too-long end"},  // one letter past the storage: never looked up, never cut
      {"x,12:y", "ordinary:x char:, numeral12 char:: ordinary:y end"},
      {"-.5", "char:- char:. numeral5 end"},  // only the numeral set starts a numeral
  };
  for (Case const& c : cases) EXPECT_EQ(Lex(c.text), c.tokens) << c.text;
}

}  // namespace

}  // namespace word_and_numeral_lexer_test
