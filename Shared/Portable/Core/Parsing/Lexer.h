#pragma once
// The streaming lexer behind every small language of the agent. A Lexer is a DataReceiver: it
// cuts the bytes it receives into tokens, one Lexeme object per token shape, and each lexeme
// reports its tokens to an acceptor interface given at construction, usually the language's
// parser class (Core/Parsing/Parser.h), which derives from every acceptor its lexer needs.
//
// Streaming: a token may span any number of Receive calls, and each lexeme keeps what it needs
// across them. Only WordLexeme copies bytes, and only a word that spans two calls or passes
// through a filter; every other token is delivered as a slice of the input. Nothing here
// allocates.
//
// Positions are byte offsets in the stream, unsigned 32-bit; they wrap modulo 2^32 over a
// longer stream fed in smaller pieces, so a token's extent is a half-open Range<unsigned int>
// whose Length() is right even where IsEmpty() is not.
//
// The lexer makes no progress check: a lexeme chosen for a byte must consume it (or end a
// staged sequence) so that the next choice differs, or the lexer loops. The lexemes here do,
// provided the language chooses them by the byte sets they read.

#include <cstdint>

#include "Core/Ascii/ByteSet.h"
#include "Core/Ascii/TokenTable.h"
#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Int128.h"
#include "Core/Range.h"
#include "Core/Streams/DataReceiver.h"

// ---------------------------------------------------------------------------------------------
// Acceptors: what the lexemes report to.

class EndLexemeAcceptor {
 public:
  virtual ~EndLexemeAcceptor();
  // A new stream begins (Lexer::Start). The base does nothing.
  virtual void Reset();
  // The stream ended at the given position, after every token was delivered.
  virtual void AcceptEnd(unsigned int position) = 0;
};

class CharacterLexemeAcceptor {
 public:
  virtual ~CharacterLexemeAcceptor();
  virtual void AcceptCharacter(Range<unsigned int> range, unsigned char character) = 0;
};

class NumeralLexemeAcceptor {
 public:
  virtual ~NumeralLexemeAcceptor();
  virtual void AcceptNumeral(Range<unsigned int> range, uint128 value) = 0;
  // The digits' value does not fit; it is never delivered cut.
  virtual void AcceptNumeralOverflow(Range<unsigned int> range) = 0;
};

class FloatingPointNumeralLexemeAcceptor {
 public:
  virtual ~FloatingPointNumeralLexemeAcceptor();
  virtual void AcceptNumeral(double value) = 0;
};

class TextLexemeAcceptor {
 public:
  virtual ~TextLexemeAcceptor();
  // One piece of the run; the range is [token start, position of the piece].
  virtual void AcceptText(Range<unsigned int> range, ConstData piece) = 0;
  // The run ended; the range is the whole run. The base does nothing.
  virtual void AcceptEndOfText(Range<unsigned int> range);
};

class WordLexemeAcceptor {
 public:
  virtual ~WordLexemeAcceptor();
  // The word's bytes are valid only during the call.
  virtual void AcceptWord(Range<unsigned int> range, ConstData word) = 0;
  // A buffered word filled its storage; it is never delivered cut.
  virtual void AcceptWordOverflow(Range<unsigned int> range) = 0;
};

// T is the value stored with each reserved word (a part of speech or a parsing action).
template <typename T>
class ReservedWordAcceptor {
 public:
  virtual ~ReservedWordAcceptor() = default;
  virtual void AcceptReservedWord(Range<unsigned int> range, T const& value) = 0;
  // A word not in the table; its bytes are valid only during the call.
  virtual void AcceptOrdinaryWord(Range<unsigned int> range, ConstData word) = 0;
  virtual void AcceptWordOverflow(Range<unsigned int> range) = 0;
};

template <typename T>
class OperatorLexemeAcceptor {
 public:
  virtual ~OperatorLexemeAcceptor() = default;
  virtual void AcceptOperator(Range<unsigned int> range, T const& value) = 0;
  // Bytes that spell no operator of the table.
  virtual void AcceptBadOperator(Range<unsigned int> range) = 0;
};

// ---------------------------------------------------------------------------------------------
// Lexemes.

// One token shape.
class Lexeme {
 public:
  virtual ~Lexeme();
  // A token of this shape begins at the position. The base does nothing.
  virtual void Start(unsigned int position);
  // Consumes the token's bytes from the input, advancing its cursor; the range is [token
  // start, position of the cursor]. Stopping before the end of the input means the token is
  // complete and has been delivered; consuming all of it means it may go on in the next piece.
  virtual void Lex(Range<unsigned int> range, ConstBuffer& input) = 0;
  // The input ended inside the token; the range is [token start, end of input].
  virtual void End(Range<unsigned int> range) = 0;
};

// Exactly one byte.
class CharacterLexeme : public Lexeme {
 public:
  explicit CharacterLexeme(CharacterLexemeAcceptor& acceptor) : m_acceptor(acceptor) {}
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  CharacterLexemeAcceptor& m_acceptor;
};

// A run of bytes of the set, delivered to nobody (white space).
class IgnoredTextLexeme : public Lexeme {
 public:
  explicit IgnoredTextLexeme(ByteSet const& set) : m_set(set) {}
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  ByteSet m_set;
};

// The digits of a numeral lexeme: Value holds the numeral, IsDigit tells a digit, and Add
// appends one to the value, or answers false and leaves it when the result would not fit.
struct DecimalNumeralDigits {
  using Value = uint128;
  static bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool Add(Value& value, unsigned char digit);
  // The usual numeral is short: eighteen digits fit 64 bits whatever they are, and are read
  // without a test of overflow at each. Reads the digits from p on, at most eighteen and none
  // at or past end, into value; answers the byte after them.
  static unsigned char const* ReadShort(unsigned char const* p, unsigned char const* end,
                                        std::uint64_t& value) {
    unsigned char const* const stop = end - p > 18 ? p + 18 : end;
    std::uint64_t v = 0;
    for (; p < stop && IsDigit(*p); ++p) v = v * 10 + unsigned(*p - '0');
    value = v;
    return p;
  }
};

struct HexNumeralDigits {
  using Value = std::uint64_t;
  static bool IsDigit(unsigned char c);
  static bool Add(Value& value, unsigned char digit);
};

// A run of digits, delivered as a uint128. Once the value overflows, the rest of the run is
// consumed and the numeral is reported as an overflow.
template <typename Digits>
class DigitRunLexeme : public Lexeme {
 public:
  explicit DigitRunLexeme(NumeralLexemeAcceptor& acceptor) : m_acceptor(acceptor) {}
  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  void Deliver(Range<unsigned int> range);

  NumeralLexemeAcceptor& m_acceptor;
  typename Digits::Value m_value{};
  bool m_overflow = false;
};

extern template class DigitRunLexeme<DecimalNumeralDigits>;
extern template class DigitRunLexeme<HexNumeralDigits>;

// A run of decimal digits, read into 128 bits.
class NumeralLexeme : public DigitRunLexeme<DecimalNumeralDigits> {
 public:
  using DigitRunLexeme::DigitRunLexeme;
};

// A run of hexadecimal digits of either case, read into 64 bits and delivered as a uint128.
class HexNumeralLexeme : public DigitRunLexeme<HexNumeralDigits> {
 public:
  using DigitRunLexeme::DigitRunLexeme;
};

// Digits, optionally a "." and more digits: "5." reads as 5, ".5" as 0.5, and a second "."
// ends the numeral ("1.2.3" is 1.2 followed by .3).
class FloatingPointNumeralLexeme : public Lexeme {
 public:
  explicit FloatingPointNumeralLexeme(FloatingPointNumeralLexemeAcceptor& acceptor) : m_acceptor(acceptor) {}
  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  FloatingPointNumeralLexemeAcceptor& m_acceptor;
  double m_value = 0;
  double m_scale = 1;
  bool m_fraction = false;
};

// A run of bytes of the set, delivered piece by piece as it arrives (also an empty piece).
class TextLexeme : public Lexeme {
 public:
  TextLexeme(ByteSet const& set, TextLexemeAcceptor& acceptor) : m_set(set), m_acceptor(acceptor) {}
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  ByteSet m_set;
  TextLexemeAcceptor& m_acceptor;
};

// A run of bytes of the set, delivered whole. A word that ends in the piece it began in and
// needs no filter is delivered straight from the input, whatever its length. Otherwise it is
// collected in the caller's storage (through the filter, e.g. lower-casing): such a word must
// be at least one byte shorter than the storage, and a longer one is reported as an overflow,
// never cut.
class WordLexeme : public Lexeme {
 public:
  WordLexeme(ByteSet const& set, Data storage, WordLexemeAcceptor& acceptor);
  WordLexeme(ByteSet const& set, Data storage, DataFilter& filter, WordLexemeAcceptor& acceptor);
  WordLexeme(WordLexeme const&) = delete;
  WordLexeme& operator=(WordLexeme const&) = delete;

  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  void Deliver(Range<unsigned int> range);

  ByteSet m_set;
  Buffer m_word;
  WordLexemeAcceptor& m_acceptor;
  DataFilter* m_filter = nullptr;
};

// A word looked up in a table of reserved words, after the filter: found, it is delivered with
// its value; not found, as an ordinary word.
template <typename T>
class ReservedWordLexeme : private WordLexemeAcceptor, public WordLexeme {
 public:
  ReservedWordLexeme(ByteSet const& set, Data storage, TokenTable<T> const& table,
                     ReservedWordAcceptor<T>& acceptor)
      : WordLexeme(set, storage, static_cast<WordLexemeAcceptor&>(*this)),
        m_acceptor(acceptor),
        m_table(table) {}
  ReservedWordLexeme(ByteSet const& set, Data storage, DataFilter& filter, TokenTable<T> const& table,
                     ReservedWordAcceptor<T>& acceptor)
      : WordLexeme(set, storage, filter, static_cast<WordLexemeAcceptor&>(*this)),
        m_acceptor(acceptor),
        m_table(table) {}

 private:
  void AcceptWord(Range<unsigned int> range, ConstData word) override {
    if (T const* value = m_table.LookFor(word)) {
      m_acceptor.AcceptReservedWord(range, *value);
    } else {
      m_acceptor.AcceptOrdinaryWord(range, word);
    }
  }
  void AcceptWordOverflow(Range<unsigned int> range) override { m_acceptor.AcceptWordOverflow(range); }

  ReservedWordAcceptor<T>& m_acceptor;
  TokenTable<T> m_table;
};

// The longest operator text of the table that the input spells: with "<" and "<=" in the
// table, "<=" is one operator and "<<" two. Bytes that begin no operator at all are delivered
// one at a time as bad operators, so that the lexer always moves on.
template <typename T>
class OperatorLexeme : public Lexeme {
 public:
  OperatorLexeme(TokenTable<T> const& table, OperatorLexemeAcceptor<T>& acceptor)
      : m_cursor(table), m_acceptor(acceptor) {}

  void Start(unsigned int) override { m_cursor.Reset(); }

  void Lex(Range<unsigned int> range, ConstBuffer& input) override {
    unsigned char const* const begin = input.Cursor();
    bool const recognised = m_cursor.LookFor(input);
    if (input.AtEnd()) return;
    auto const consumed = static_cast<unsigned int>(input.Cursor() - begin);
    if (m_cursor.Depth() == 0) {
      // Taken alone; a token that took its byte at the end of the previous piece is complete.
      if (range.Length() != 0) return;
      input.Advance(1);
      m_acceptor.AcceptBadOperator(Range<unsigned int>(range.Start(), range.Start() + 1));
    } else if (recognised) {
      m_acceptor.AcceptOperator(Range<unsigned int>(range.Start(), range.End() + consumed),
                                m_cursor.Current().value);
    } else {
      m_acceptor.AcceptBadOperator(Range<unsigned int>(range.Start(), range.End() + consumed));
    }
  }

  void End(Range<unsigned int> range) override {
    // A byte taken alone was delivered when it was read.
    if (m_cursor.Depth() == 0) return;
    if (m_cursor.CurrentEndsHere()) {
      m_acceptor.AcceptOperator(range, m_cursor.Current().value);
    } else {
      m_acceptor.AcceptBadOperator(range);
    }
  }

 private:
  TokenTableCursor<T> m_cursor;
  OperatorLexemeAcceptor<T>& m_acceptor;
};

// A token made of sub-tokens read by other lexemes one after another; the derived class chooses
// each next sub-lexeme by the byte it begins with. The sub-lexemes deliver to their own
// acceptors.
class StagedLexeme : public Lexeme {
 public:
  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 protected:
  // The lexeme of the next sub-token, which begins with the byte at the range's end; null ends
  // the staged token there.
  virtual Lexeme* NextLexeme(Range<unsigned int> range, unsigned char next) = 0;

 private:
  Lexeme* m_current = nullptr;
  unsigned int m_start = 0;
};

// The lexemes of a null-terminated array, one after another.
class SequenceLexeme : public StagedLexeme {
 public:
  explicit SequenceLexeme(Lexeme* const* lexemes) : m_lexemes(lexemes), m_next(lexemes) {}
  void Start(unsigned int position) override;

 protected:
  Lexeme* NextLexeme(Range<unsigned int> range, unsigned char next) override;

 private:
  Lexeme* const* m_lexemes;
  Lexeme* const* m_next;
};

// ---------------------------------------------------------------------------------------------

// Cuts a byte stream into tokens. A language's lexer holds its lexeme objects as members and
// chooses among them by the first byte of each token.
class Lexer : public DataReceiver {
 public:
  explicit Lexer(EndLexemeAcceptor& acceptor) : m_acceptor(acceptor) {}
  Lexer(Lexer const&) = delete;
  Lexer& operator=(Lexer const&) = delete;

  using DataReceiver::Receive;
  // No token under way, nothing consumed; resets the acceptor.
  void Start() override;
  // Tokens may continue into the next piece. A piece of 2^32 bytes or more throws
  // RequiredValueWouldOverflow before anything is read.
  void Receive(ConstData data) override;
  // Ends the token under way, then reports the end of the stream.
  void ReceiveEnd() override;

  // The lexeme for a token whose first byte is the given one.
  virtual Lexeme& ChooseLexeme(unsigned char first) = 0;

  // Bytes received since Start (modulo 2^32).
  unsigned int Consumed() const { return m_consumed; }

 protected:
  // A language whose tokens are a few bytes long may replace Receive with a loop of its own
  // that calls its lexemes directly. It keeps these three as Receive does, so that ReceiveEnd
  // and the next piece carry on where it stopped: the token under way (null before the first
  // byte), the position it began at, and the bytes received before the piece.
  Lexeme* m_lexeme = nullptr;
  unsigned int m_tokenStart = 0;
  unsigned int m_consumed = 0;

 private:
  void Begin(unsigned char first, unsigned int position);

  EndLexemeAcceptor& m_acceptor;
};
