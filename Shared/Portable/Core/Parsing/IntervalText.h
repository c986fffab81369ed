#pragma once
// The text form of durations: an optional sign, a count of days, a comma, and hours, minutes
// and seconds with an optional fraction: "1 day, 02:03:04", "-00:00:01.500", "2 days". The
// relevance language's time-interval values, settings and log lines use it. Human-readable
// durations for messages ("2 hours") are written elsewhere.
//
// Reading is a small language on the lexer and parser framework (Core/Parsing/Parser.h). Any
// number may carry a fraction and any number of digits, and hours, minutes and seconds may
// exceed their usual ranges ("0:90:00" is an hour and a half); "day" and "days" are
// interchangeable. A value beyond the range of a TimeInterval saturates.
//
// Numbers are read from their digits exactly, in units of 10^-18 (an attosecond of a number of
// seconds); no double is involved, so the text a value is written as reads back as that value.
// Digits past the 18th after the point are dropped.
//
// The grammar and the word table are built once and then only read; every call builds its own
// automaton, parser and lexer on the stack and allocates nothing.

#include "Core/Bytes.h"
#include "Core/NullOr.h"
#include "Core/Parsing/Lexer.h"
#include "Core/Parsing/Parser.h"
#include "Core/Parsing/WordAndNumeralLexer.h"
#include "Core/Time.h"

class Buffer;

// The duration the text spells, in whole microseconds truncated toward zero; ParsingFailure
// for any syntax error.
TimeInterval TextToInterval(ConstData text);
// The same, with every failure turned into the empty value.
NullOr<TimeInterval> TryTextToInterval(ConstData text);

// The canonical text: "-" for a negative value, then "N day" or "N days" when there are whole
// days, then ", " and "hh:mm:ss" unless nothing remains, then ".mmm" when a fraction of a
// second remains and three more digits when a fraction of a millisecond does. 0 is
// "00:00:00"; the smallest value, "-106751991 days, 04:00:54.775808", is the longest.
ConstDataOfCapacity<33> IntervalToText(TimeInterval interval);
// The same text appended: DataOverflow when one of the single characters "-", ":" or "." does
// not fit; numbers, the day words and ", " are cut to the room left.
Buffer& operator<<(Buffer& buffer, TimeInterval interval);

// ---------------------------------------------------------------------------------------------
// The language. Callers need only the functions above.

// A number of the text, or a time in seconds, as a count of 10^-18 units. Kept within
// +-kIntervalNumberLimit, which lies far beyond the range of a TimeInterval, so that no step of
// the grammar overflows.
using IntervalNumber = __int128;
inline constexpr IntervalNumber kIntervalNumberUnit = 1'000'000'000'000'000'000;
inline constexpr IntervalNumber kIntervalNumberLimit = static_cast<IntervalNumber>(1) << 120;

// The operations the productions name, on a stack of seconds.
class IntervalRPNSemantics {
 public:
  virtual ~IntervalRPNSemantics();
  virtual void Reset() = 0;
  virtual void PushNumber(IntervalNumber value) = 0;
  virtual void MakeDays() = 0;
  virtual void MakeHoursMinutesSeconds() = 0;
  virtual void AddTimes() = 0;
  virtual void Negate() = 0;
};

struct IntervalLanguage {
  enum PartOfSpeech : unsigned char {
    Number,
    DayWord,
    Colon,
    Comma,
    Plus,
    Minus,
    Days,
    HoursMinutesSeconds,
    Magnitude,
    N
  };

  using IntervalGrammar = Grammar<IntervalLanguage, IntervalRPNSemantics>;

  // Built once, at start-up or on first use.
  static IntervalGrammar const& TheGrammar();
};

class IntervalAutomaton : public IntervalRPNSemantics {
 public:
  // No sentence of the grammar holds more numbers at once, but a text that is no sentence can
  // stack numbers until it fails: the stack refuses more with ParsingFailure.
  static constexpr unsigned kStackDepth = 4;

  void Reset() override;
  void PushNumber(IntervalNumber value) override;
  void MakeDays() override;
  void MakeHoursMinutesSeconds() override;
  void AddTimes() override;
  void Negate() override;

  // The top, in seconds, as whole microseconds truncated toward zero: 2^63 microseconds or
  // more give the largest TimeInterval, less than -2^63 the smallest. ParsingFailure when the
  // stack is empty.
  TimeInterval Result() const;

  unsigned Depth() const { return m_depth; }

 private:
  // Both throw ParsingFailure instead of leaving the stack.
  IntervalNumber Pop();
  IntervalNumber& Top();

  IntervalNumber m_stack[kStackDepth] = {};
  unsigned m_depth = 0;
};

class IntervalNumeralAcceptor {
 public:
  virtual ~IntervalNumeralAcceptor();
  virtual void AcceptNumeral(IntervalNumber value) = 0;
};

// Digits, optionally a "." and more digits, read exactly: "5." reads as 5, ".5" as 0.5, "." as
// 0, and a second "." ends the numeral ("1.2.3" is 1.2 followed by .3). A whole part too large
// for the limit delivers the limit.
class IntervalNumeralLexeme : public Lexeme {
 public:
  explicit IntervalNumeralLexeme(IntervalNumeralAcceptor& acceptor) : m_acceptor(acceptor) {}
  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  IntervalNumeralAcceptor& m_acceptor;
  IntervalNumber m_value = 0;
  // The worth of the next fraction digit; 0 once the digits pass the unit.
  IntervalNumber m_scale = 0;
  bool m_fraction = false;
};

class IntervalLexemeAcceptor : public ReservedWordAcceptor<IntervalLanguage::PartOfSpeech>,
                               public IntervalNumeralAcceptor,
                               public CharacterLexemeAcceptor,
                               public EndLexemeAcceptor {};

// Drives a Parser on the grammar with the lexer's tokens. Ordinary and over-long words and
// characters other than ":" "," "+" "-" are ParsingFailure.
class IntervalParser : public IntervalLexemeAcceptor {
 public:
  explicit IntervalParser(IntervalRPNSemantics& semantics);

  // Empties the parser's state stack and resets the semantics.
  void Reset() override;
  void AcceptReservedWord(Range<unsigned int> range, IntervalLanguage::PartOfSpeech const& kind) override;
  void AcceptOrdinaryWord(Range<unsigned int> range, ConstData word) override;
  void AcceptWordOverflow(Range<unsigned int> range) override;
  void AcceptNumeral(IntervalNumber value) override;
  void AcceptCharacter(Range<unsigned int> range, unsigned char character) override;
  void AcceptEnd(unsigned int position) override;

  bool Accepted() const { return m_parser.Accepted(); }

 private:
  Parser<IntervalLanguage, IntervalRPNSemantics> m_parser;
};

// White space is skipped; letters make words of at most 4 letters, looked up after
// lower-casing; digits and "." make numerals; any other byte is a character.
class IntervalLexer : public WordAndNumeralLexer<IntervalLanguage::PartOfSpeech, IntervalNumeralLexeme, 4> {
 public:
  explicit IntervalLexer(IntervalLexemeAcceptor& acceptor);

  // "day" and "days".
  static TokenTable<IntervalLanguage::PartOfSpeech> const& ReservedWords();
  // The bytes that start a numeral.
  static ByteSet const& NumericWithPeriod();
};
