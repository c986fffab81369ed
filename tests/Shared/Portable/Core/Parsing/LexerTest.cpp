#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Core/Ascii/Ascii.h"
#include "Core/Overflow.h"
#include "Core/Parsing/Lexer.h"
#include "Feeding.h"

namespace lexer_test {

namespace {

using zln_test::Feed;
using zln_test::Pieces;
using zln_test::SameFedAnyWay;

std::string Show(Range<unsigned int> range) {
  return "[" + std::to_string(range.Start()) + "," + std::to_string(range.End()) + ")";
}

// Every acceptor at once, writing what it gets as words of a record. Text pieces are joined,
// so that the record does not depend on how the input was cut; their ranges are checked on
// the way.
class Recorder : public EndLexemeAcceptor,
                 public CharacterLexemeAcceptor,
                 public NumeralLexemeAcceptor,
                 public FloatingPointNumeralLexemeAcceptor,
                 public TextLexemeAcceptor,
                 public WordLexemeAcceptor,
                 public ReservedWordAcceptor<int>,
                 public OperatorLexemeAcceptor<int> {
 public:
  void Reset() override {
    record.clear();
    numbers.clear();
    m_text.clear();
  }
  void AcceptEnd(unsigned int position) override { Add("End(" + std::to_string(position) + ")"); }
  void AcceptCharacter(Range<unsigned int> range, unsigned char c) override {
    Add("Char" + Show(range) + "=" + std::string(1, char(c)));
  }
  void AcceptNumeral(Range<unsigned int> range, uint128 value) override {
    Add("Num" + Show(range) + "=" + value.ToString());
  }
  void AcceptNumeralOverflow(Range<unsigned int> range) override { Add("NumOverflow" + Show(range)); }
  void AcceptNumeral(double value) override {
    std::ostringstream text;
    text << "Float=" << value;
    Add(text.str());
    numbers.push_back(value);
  }
  void AcceptText(Range<unsigned int> range, ConstData piece) override {
    if (m_text.empty()) m_textStart = range.Start();
    if (range.Start() != m_textStart || range.Length() != m_text.size()) Add("BadTextRange" + Show(range));
    m_text += MakeString(piece);
  }
  void AcceptEndOfText(Range<unsigned int> range) override {
    if (range.Length() != m_text.size()) Add("BadTextRange" + Show(range));
    Add("Text" + Show(range) + "=" + m_text);
    m_text.clear();
  }
  void AcceptWord(Range<unsigned int> range, ConstData word) override {
    Add("Word" + Show(range) + "=" + MakeString(word));
  }
  // Both the word and the reserved-word acceptors report overflows here.
  void AcceptWordOverflow(Range<unsigned int> range) override { Add("WordOverflow" + Show(range)); }
  void AcceptReservedWord(Range<unsigned int> range, int const& value) override {
    Add("Reserved" + Show(range) + "=" + std::to_string(value));
  }
  void AcceptOrdinaryWord(Range<unsigned int> range, ConstData word) override {
    Add("Ordinary" + Show(range) + "=" + MakeString(word));
  }
  void AcceptOperator(Range<unsigned int> range, int const& value) override {
    Add("Op" + Show(range) + "=" + std::to_string(value));
  }
  void AcceptBadOperator(Range<unsigned int> range) override { Add("BadOp" + Show(range)); }

  std::string record;
  std::vector<double> numbers;

 private:
  void Add(std::string const& word) { record += record.empty() ? word : " " + word; }

  std::string m_text;
  unsigned int m_textStart = 0;
};

// Chooses the first lexeme whose set holds the byte, else the fallback.
class TableLexer : public Lexer {
 public:
  TableLexer(Recorder& recorder, std::vector<std::pair<ByteSet, Lexeme*>> choices, Lexeme& otherwise)
      : Lexer(recorder), m_choices(std::move(choices)), m_otherwise(otherwise) {}
  Lexeme& ChooseLexeme(unsigned char first) override {
    for (auto const& [set, lexeme] : m_choices) {
      if (set.Contains(first)) return *lexeme;
    }
    return m_otherwise;
  }

 private:
  std::vector<std::pair<ByteSet, Lexeme*>> m_choices;
  Lexeme& m_otherwise;
};

// What the lexer reports for the text, which must be the same however the text is cut.
std::string Lexed(TableLexer& lexer, Recorder& recorder, std::string const& text) {
  return SameFedAnyWay(text, [&](Pieces const& pieces) {
    Feed(lexer, pieces);
    return recorder.record;
  });
}

struct Case {
  std::string text;
  std::string expected;
};

class LexerTest : public ::testing::Test {
 protected:
  Recorder recorder;
  CharacterLexeme character{recorder};
  IgnoredTextLexeme space{Ascii::WhiteSpace()};
};

TEST_F(LexerTest, DecimalNumeralsOverflowInsteadOfBeingCut) {
  NumeralLexeme numeral(recorder);
  TableLexer lexer(recorder, {{Ascii::Numeric(), &numeral}, {Ascii::WhiteSpace(), &space}}, character);
  std::string const max = "340282366920938463463374607431768211455";
  Case const cases[] = {
      {"", "End(0)"},
      {"0", "Num[0,1)=0 End(1)"},
      {"12 345", "Num[0,2)=12 Num[3,6)=345 End(6)"},
      {"007x+", "Num[0,3)=7 Char[3,4)=x Char[4,5)=+ End(5)"},
      // Across the end of the 64-bit arithmetic of short numerals.
      {"999999999999999999", "Num[0,18)=999999999999999999 End(18)"},
      // Eighteen digits are read in 64 bits without a test of overflow, the rest one by one.
      {"1234567890123456789", "Num[0,19)=1234567890123456789 End(19)"},
      {"12345678901234567x", "Num[0,17)=12345678901234567 Char[17,18)=x End(18)"},
      {"0000000000000000000000000000000000000000000012", "Num[0,46)=12 End(46)"},
      {"000000000000000000340282366920938463463374607431768211456", "NumOverflow[0,57) End(57)"},
      {"10000000000000000009", "Num[0,20)=10000000000000000009 End(20)"},
      {"18446744073709551616", "Num[0,20)=18446744073709551616 End(20)"},
      {"99999999999999999999", "Num[0,20)=99999999999999999999 End(20)"},
      {max, "Num[0,39)=" + max + " End(39)"},
      {"340282366920938463463374607431768211456", "NumOverflow[0,39) End(39)"},
      {"340282366920938463463374607431768211460", "NumOverflow[0,39) End(39)"},
      // 40 digits: above the largest 128-bit value, all of them consumed.
      {"1000000000000000000000000000000000000000 7", "NumOverflow[0,40) Num[41,42)=7 End(42)"},
  };
  for (Case const& c : cases) EXPECT_EQ(Lexed(lexer, recorder, c.text), c.expected) << c.text;
}

TEST_F(LexerTest, HexadecimalNumeralsFitSixtyFourBits) {
  HexNumeralLexeme numeral(recorder);
  TableLexer lexer(recorder, {{Ascii::HexDigits(), &numeral}, {Ascii::WhiteSpace(), &space}}, character);
  Case const cases[] = {
      {"ff DeadBeef", "Num[0,2)=255 Num[3,11)=3735928559 End(11)"},
      {"ffffffffffffffff", "Num[0,16)=18446744073709551615 End(16)"},
      {"10000000000000000", "NumOverflow[0,17) End(17)"},
      {"1fg", "Num[0,2)=31 Char[2,3)=g End(3)"},
  };
  for (Case const& c : cases) EXPECT_EQ(Lexed(lexer, recorder, c.text), c.expected) << c.text;
}

TEST_F(LexerTest, FloatingPointNumeralsTakeOnePoint) {
  FloatingPointNumeralLexeme numeral(recorder);
  ByteSet numericWithPeriod = Ascii::Numeric();
  numericWithPeriod.Add('.');
  TableLexer lexer(recorder, {{numericWithPeriod, &numeral}, {Ascii::WhiteSpace(), &space}}, character);
  Case const cases[] = {
      {"1.2.3", "Float=1.2 Float=0.3 End(5)"},
      {".5 5.", "Float=0.5 Float=5 End(5)"},
      {"2.50x", "Float=2.5 Char[4,5)=x End(5)"},
      {"42", "Float=42 End(2)"},
  };
  for (Case const& c : cases) EXPECT_EQ(Lexed(lexer, recorder, c.text), c.expected) << c.text;

  Feed(lexer, {ConstData(std::string_view("1.2.3"))});
  ASSERT_EQ(recorder.numbers.size(), 2u);
  EXPECT_DOUBLE_EQ(recorder.numbers[0], 1.2);
  EXPECT_DOUBLE_EQ(recorder.numbers[1], 0.3);
}

TEST_F(LexerTest, FilteredWordsMustBeShorterThanTheirStorage) {
  unsigned char storage[16];
  WordLexeme word(Ascii::Alphabetic(), Data(storage, sizeof storage), Ascii::LowerCase(), recorder);
  TableLexer lexer(recorder, {{Ascii::Alphabetic(), &word}, {Ascii::WhiteSpace(), &space}}, character);
  Case const cases[] = {
      {"Hello WORLD!", "Word[0,5)=hello Word[6,11)=world Char[11,12)=! End(12)"},
      {"ABCDEFGHIJKLMNO", "Word[0,15)=abcdefghijklmno End(15)"},
      {"ABCDEFGHIJKLMNOP", "WordOverflow[0,16) End(16)"},
      {"abcdefghijklmnopqrstuvwxyz a", "WordOverflow[0,26) Word[27,28)=a End(28)"},
  };
  for (Case const& c : cases) EXPECT_EQ(Lexed(lexer, recorder, c.text), c.expected) << c.text;
}

TEST_F(LexerTest, UnfilteredWordsInOnePieceHaveNoLimit) {
  unsigned char storage[16];
  WordLexeme word(Ascii::Alphabetic(), Data(storage, sizeof storage), recorder);
  TableLexer lexer(recorder, {{Ascii::Alphabetic(), &word}}, character);
  EXPECT_EQ(Lexed(lexer, recorder, "ABCDEFGHIJKLMNO."), "Word[0,15)=ABCDEFGHIJKLMNO Char[15,16)=. End(16)");

  // Sixteen bytes: delivered straight from a piece in which the word ends, but a word that
  // must be collected, across pieces or up to the end of the input, has only the storage.
  std::string const sixteen = "ABCDEFGHIJKLMNOP";
  Feed(lexer, {ConstData(sixteen + ".")});
  EXPECT_EQ(recorder.record, "Word[0,16)=ABCDEFGHIJKLMNOP Char[16,17)=. End(17)");
  Feed(lexer, {ConstData(sixteen)});
  EXPECT_EQ(recorder.record, "WordOverflow[0,16) End(16)");
  Feed(lexer, {ConstData(sixteen + ".").First(3), ConstData(sixteen + ".").From(3)});
  EXPECT_EQ(recorder.record, "WordOverflow[0,16) Char[16,17)=. End(17)");
}

TEST_F(LexerTest, ReservedWordsAreLookedUpAfterTheFilter) {
  static TokenTableAssociation<int> const words[] = {{"in", 1}, {"int", 2}, {"integer", 3}};
  unsigned char storage[8];
  ReservedWordLexeme<int> word(Ascii::Alphabetic(), Data(storage, sizeof storage), Ascii::LowerCase(),
                               TokenTable<int>(words), recorder);
  TableLexer lexer(recorder, {{Ascii::Alphabetic(), &word}, {Ascii::WhiteSpace(), &space}}, character);
  EXPECT_EQ(Lexed(lexer, recorder, "INT x Integer integers in"),
            "Reserved[0,3)=2 Ordinary[4,5)=x Reserved[6,13)=3 WordOverflow[14,22) Reserved[23,25)=1 End(25)");
}

TEST_F(LexerTest, OperatorsAreTheLongestTextTheInputSpells) {
  static TokenTableAssociation<int> const operators[] = {{"!=", 1}, {"<", 2}, {"<=", 3}, {"<>", 4}, {"=", 5}};
  OperatorLexeme<int> op(TokenTable<int>(operators), recorder);
  ByteSet const operatorBytes(ConstData(std::string_view("!<=>")));
  TableLexer lexer(recorder, {{operatorBytes, &op}, {Ascii::WhiteSpace(), &space}}, character);
  Case const cases[] = {
      {"<<", "Op[0,1)=2 Op[1,2)=2 End(2)"},
      {"<=<>", "Op[0,2)=3 Op[2,4)=4 End(4)"},
      {"<>=", "Op[0,2)=4 Op[2,3)=5 End(3)"},
      {"=< <", "Op[0,1)=5 Op[1,2)=2 Op[3,4)=2 End(4)"},
      {"!=", "Op[0,2)=1 End(2)"},
      // A beginning that no operator completes; a byte that begins none is taken alone.
      {"!x", "BadOp[0,1) Char[1,2)=x End(2)"},
      {"!", "BadOp[0,1) End(1)"},
      {">>=", "BadOp[0,1) BadOp[1,2) Op[2,3)=5 End(3)"},
      {"<>>", "Op[0,2)=4 BadOp[2,3) End(3)"},
  };
  for (Case const& c : cases) EXPECT_EQ(Lexed(lexer, recorder, c.text), c.expected) << c.text;
}

TEST_F(LexerTest, TextIsDeliveredInPiecesAndEnded) {
  TextLexeme text(Ascii::Alphabetic(), recorder);
  TableLexer lexer(recorder, {{Ascii::Alphabetic(), &text}, {Ascii::WhiteSpace(), &space}}, character);
  EXPECT_EQ(Lexed(lexer, recorder, "abc de;f"), "Text[0,3)=abc Text[4,6)=de Char[6,7)=; Text[7,8)=f End(8)");
}

TEST_F(LexerTest, SequencesReadTheirLexemesInTurn) {
  NumeralLexeme numeral(recorder);
  Lexeme* const parts[] = {&numeral, &character, &numeral, nullptr};
  SequenceLexeme sequence(parts);
  TableLexer lexer(recorder, {{Ascii::Numeric(), &sequence}, {Ascii::WhiteSpace(), &space}}, character);
  EXPECT_EQ(Lexed(lexer, recorder, "1.25 3"), "Num[0,1)=1 Char[1,2)=. Num[2,4)=25 Num[5,6)=3 End(6)");
  EXPECT_EQ(Lexed(lexer, recorder, "7-8x"), "Num[0,1)=7 Char[1,2)=- Num[2,3)=8 Char[3,4)=x End(4)");
}

TEST_F(LexerTest, PiecesOfFourGigabytesAreRefusedBeforeAnythingIsRead) {
  NumeralLexeme numeral(recorder);
  TableLexer lexer(recorder, {{Ascii::Numeric(), &numeral}}, character);
  lexer.Start();
  lexer.Receive(ConstData(std::string_view("12")));
  // Never read: the size alone is refused.
  auto const* const somewhere = reinterpret_cast<unsigned char const*>(std::uintptr_t(0x10000));
  EXPECT_THROW(lexer.Receive(ConstData(somewhere, somewhere + 0x100000000ULL)), RequiredValueWouldOverflow);
  EXPECT_EQ(lexer.Consumed(), 2u);
  lexer.ReceiveEnd();
  EXPECT_EQ(recorder.record, "Num[0,2)=12 End(2)");
}

}  // namespace

}  // namespace lexer_test
