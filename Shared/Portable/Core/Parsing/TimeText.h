#pragma once
// The text forms of dates and times. Every date and time the agent reads from text or writes
// as text passes through here: the mail-header form "Sat, 01 Jan 2000 12:34:56 +0000" (the
// relevance language's time values, action and site-file dates, settings, saved evaluation
// states, log lines, XML and JSON records), its date-only, time-only and zoned-time-only
// variants, and a compact digits-only form. The writers also give ISO 8601 with a "T", a
// spreadsheet form, a compact digits form and the zone alone.
//
// Reading is one small language on the lexer and parser framework (Core/Parsing/Parser.h):
// TimeLexer cuts the text into day and month names, zone names, military zone letters,
// numerals of 1 to 4 digits and the characters "," ":" "+" "-"; TimeParser drives one of the
// four grammars of TimeLanguage, and a TimeAutomaton builds the result on a number stack as
// the productions complete. The grammars test no ranges: "31 Feb 2001" and "24:00" parse, then
// fail the validity checks of the readers.
//
// Errors: ParsingFailure for syntax of any kind; InvalidTime and its subclasses for a text
// that parses but names no real date or time, or names no zone where one is wanted.
//
// The grammars and the word table are built once and then only read; every reader builds its
// own automaton, parser and lexer on the stack and allocates nothing, so any thread may call
// the readers and writers at any time.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/Calendar.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Parsing/Lexer.h"
#include "Core/Parsing/Parser.h"
#include "Core/Parsing/WordAndNumeralLexer.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/Time.h"

class Buffer;

// A text that parses but names no real date or time, or lacks a zone where one is wanted.
// None carries text of its own: what() is the class name.
class InvalidTime : public DebuggableException {};
class NoTimeZone : public InvalidTime {};
class NoSuchDate : public InvalidTime {};
class NoSuchTimeOfDay : public InvalidTime {};
class WrongDayOfWeek : public InvalidTime {};

// ---------------------------------------------------------------------------------------------
// Reading.

// The whole date and time; a text without zone throws NoTimeZone. A military zone letter is
// accepted but names no zone.
TimeObject TextToTime(UStringRef<UTF8> const& text);
// A text that names a zone is converted to the given one; a text without zone is taken as a
// clock reading in it.
TimeObject TextToTime(UStringRef<UTF8> const& text, TimeZone zone);
// "Sat, 01 Jan 2000" or "1 Jan 2000": NoSuchDate, then WrongDayOfWeek.
DateRecord TextToDate(UStringRef<UTF8> const& text);
// "9:00" or "09:00:00": NoSuchTimeOfDay.
TimeOfDay TextToTimeOfDay(UStringRef<UTF8> const& text);
// "12:34:56 -0800": NoSuchTimeOfDay, then NoTimeZone.
ZonedTimeOfDay TextToZonedTimeOfDay(UStringRef<UTF8> const& text);
// A named zone is converted to the given one; a reading without zone is taken in it.
ZonedTimeOfDay TextToZonedTimeOfDay(UStringRef<UTF8> const& text, TimeZone zone);
// "YYYYMMDD", "YYYYMMDDhh", "YYYYMMDDhhmm" or "YYYYMMDDhhmmss" in the given zone; fields left
// out are 0 and none is validated. Any other length throws InvalidTime; a field that is not
// digits throws as ReadAsciiDecimalNumeral does.
TimeObject Text_YYYYMMDDhhmm_ToTimeObject(UStringRef<UTF8> const& text, TimeZone zone);

// ---------------------------------------------------------------------------------------------
// Writing. Numbers are decimal, padded on the left with "0" to their width. No writer converts
// the zone: each writes the reading as stored. The Buffer writers throw DataOverflow when a
// single separator character ("," " " ":" "-" "+" "T") does not fit and cut numbers and names
// to the room left; the ...ToText forms write into exactly the capacity of their result, so the
// text of a year past 9999 is cut at its end (no year of the calendar is long enough to push a
// separator out).

// "Sat, 01 Jan 2000"
ConstDataOfCapacity<16> DateToText(DateRecord const& date);
// "2000-01-01"
ConstDataOfCapacity<10> DateToISO8601Text(DateRecord const& date);
// "20000101"
ConstDataOfCapacity<8> DateToCompactText(DateRecord const& date);
// "12:34:56"
ConstDataOfCapacity<8> TimeOfDayToText(TimeOfDay const& time);
// "123456"
ConstDataOfCapacity<6> TimeOfDayToCompactText(TimeOfDay const& time);
// "+0000", "-0500", "+0530": whole minutes, the seconds dropped.
ConstDataOfCapacity<5> TimeZoneToText(TimeZone zone);
// "Sat, 01 Jan 2000 12:34:56 +0000"
ConstDataOfCapacity<31> TimeToText(TimeObject const& time);
// The instant's reading in the zone.
ConstDataOfCapacity<31> TimeToText(Instant instant, TimeZone zone);
// "2000-01-01 12:34:56"
ConstDataOfCapacity<19> TimeToExcelText(TimeObject const& time);
// "2000-01-01T12:34:56+0000"
ConstDataOfCapacity<25> TimeToISO8601Text(TimeObject const& time);
// "20000101123456"
ConstDataOfCapacity<14> TimeToCompactText(TimeObject const& time);
// "12:34:56 -0800"
ConstDataOfCapacity<14> ZonedTimeOfDayToText(ZonedTimeOfDay const& time);

// The forms of DateToText, TimeOfDayToText, TimeZoneToText, TimeToText and
// ZonedTimeOfDayToText, appended.
Buffer& operator<<(Buffer& buffer, DateRecord const& date);
Buffer& operator<<(Buffer& buffer, TimeOfDay const& time);
Buffer& operator<<(Buffer& buffer, TimeZone const& zone);
Buffer& operator<<(Buffer& buffer, TimeObject const& time);
Buffer& operator<<(Buffer& buffer, ZonedTimeOfDay const& time);

// ---------------------------------------------------------------------------------------------
// The language. Callers outside this file need only the functions above and TimeReceiver.

// The operations the productions name, in reverse Polish order on a number stack.
class TimeRPNSemantics {
 public:
  virtual ~TimeRPNSemantics();
  virtual void Reset() = 0;
  virtual void PushNumber(std::int32_t value) = 0;
  virtual void Add1900() = 0;
  virtual void BuildDate() = 0;
  virtual void CheckDay() = 0;
  virtual void BuildTimeWithSeconds() = 0;
  virtual void BuildTimeWithNoSeconds() = 0;
  virtual void MakeNamedZone() = 0;
  virtual void MakePositiveZone() = 0;
  virtual void MakeNegativeZone() = 0;
  virtual void MakeMilitaryZone() = 0;
};

struct TimeLanguage {
  // The values index the grammars' tables.
  enum PartOfSpeech : unsigned char {
    DayName,
    MonthName,
    OneDigit,
    TwoDigits,
    ThreeDigits,
    FourDigits,
    ZoneName,
    MilitaryZone,
    Comma,
    Colon,
    Plus,
    Minus,
    HourMinute,
    Clock,
    MonthYear,
    Date,
    WeekDate,
    // No production uses it; it keeps the tables the size they have always had.
    Unused,
    N
  };

  using TimeGrammar = Grammar<TimeLanguage, TimeRPNSemantics>;

  // Each built once, at start-up or on first use.
  // The whole date and time.
  static TimeGrammar const& TheGrammar();
  // The date alone, with the optional day name.
  static TimeGrammar const& DateGrammar();
  // "h:mm" or "hh:mm", optionally ":ss".
  static TimeGrammar const& TimeOfDayGrammar();
  // The time of day and an optional zone.
  static TimeGrammar const& ZonedTimeOfDayGrammar();
};

// What a reserved word means: its part of speech, and the value pushed for it (a day of the
// week, a month, or a zone in seconds east of UTC).
struct TimeParsingAction {
  TimeLanguage::PartOfSpeech partOfSpeech;
  std::int32_t value;
};

// Builds the result. The date, time and zone fields keep their values across Reset; the flags
// do not.
class TimeAutomaton : public TimeRPNSemantics {
 public:
  // No sentence of the grammars holds more numbers at once, but a text that is no sentence can
  // stack numerals until it fails: the stack refuses more with ParsingFailure.
  static constexpr unsigned kStackDepth = 6;

  void Reset() override;
  void PushNumber(std::int32_t value) override;
  void Add1900() override;
  void BuildDate() override;
  void CheckDay() override;
  void BuildTimeWithSeconds() override;
  void BuildTimeWithNoSeconds() override;
  void MakeNamedZone() override;
  void MakePositiveZone() override;
  void MakeNegativeZone() override;
  void MakeMilitaryZone() override;

  // The day name matched, and the date and the time are real.
  bool Valid() const;

  DateRecord const& Date() const { return m_date; }
  TimeOfDay const& Time() const { return m_time; }
  TimeZone const& Zone() const { return m_zone; }
  bool HasZone() const { return m_hasZone; }
  bool IsMilitaryZone() const { return m_militaryZone; }
  bool DayMatches() const { return m_dayMatches; }
  unsigned Depth() const { return m_depth; }

 private:
  // Both throw ParsingFailure instead of leaving the stack.
  std::int32_t Pop();
  std::int32_t& Top();
  void SetZone(std::int32_t secondsEast);

  std::int32_t m_stack[kStackDepth] = {};
  unsigned m_depth = 0;
  DateRecord m_date{0, Month::None, 0};
  TimeOfDay m_time;
  TimeZone m_zone;
  bool m_hasZone = false;
  bool m_militaryZone = false;
  bool m_dayMatches = true;
};

// Reports the numerals of 1 to 4 digits by their count.
class TimeNumeralLexemeAcceptor {
 public:
  virtual ~TimeNumeralLexemeAcceptor();
  virtual void AcceptOneDigit(std::uint32_t value) = 0;
  virtual void AcceptTwoDigits(std::uint32_t value) = 0;
  virtual void AcceptThreeDigits(std::uint32_t value) = 0;
  virtual void AcceptFourDigits(std::uint32_t value) = 0;
  virtual void AcceptOtherNumeral() = 0;
};

// A run of decimal digits; leading zeros count ("0500" is four digits, value 500).
class TimeNumeralLexeme : public Lexeme {
 public:
  explicit TimeNumeralLexeme(TimeNumeralLexemeAcceptor& acceptor) : m_acceptor(acceptor) {}
  void Start(unsigned int position) override;
  void Lex(Range<unsigned int> range, ConstBuffer& input) override;
  void End(Range<unsigned int> range) override;

 private:
  void Deliver();

  TimeNumeralLexemeAcceptor& m_acceptor;
  std::uint32_t m_value = 0;
  // Stops counting past 5: every longer run is the same error.
  std::uint32_t m_digits = 0;
};

class TimeLexemeAcceptor : public ReservedWordAcceptor<TimeParsingAction>,
                           public TimeNumeralLexemeAcceptor,
                           public CharacterLexemeAcceptor,
                           public EndLexemeAcceptor {};

// Drives a Parser on one of the grammars with the lexer's tokens. Ordinary and over-long
// words, numerals of 5 or more digits and characters other than "," ":" "+" "-" are
// ParsingFailure.
class TimeParser : public TimeLexemeAcceptor {
 public:
  TimeParser(TimeRPNSemantics& semantics, TimeLanguage::TimeGrammar const& grammar);

  // Empties the parser's state stack and resets the semantics.
  void Reset() override;
  void AcceptReservedWord(Range<unsigned int> range, TimeParsingAction const& action) override;
  void AcceptOrdinaryWord(Range<unsigned int> range, ConstData word) override;
  void AcceptWordOverflow(Range<unsigned int> range) override;
  void AcceptOneDigit(std::uint32_t value) override;
  void AcceptTwoDigits(std::uint32_t value) override;
  void AcceptThreeDigits(std::uint32_t value) override;
  void AcceptFourDigits(std::uint32_t value) override;
  void AcceptOtherNumeral() override;
  void AcceptCharacter(Range<unsigned int> range, unsigned char character) override;
  void AcceptEnd(unsigned int position) override;

  bool Accepted() const { return m_parser.Accepted(); }

 private:
  void Token(TimeLanguage::PartOfSpeech kind, std::int32_t value);

  Parser<TimeLanguage, TimeRPNSemantics> m_parser;
};

// White space is skipped; letters make words of at most 3 letters, looked up after
// lower-casing; digits make numerals; any other byte is a character.
class TimeLexer : public WordAndNumeralLexer<TimeParsingAction, TimeNumeralLexeme, 3> {
 public:
  explicit TimeLexer(TimeLexemeAcceptor& acceptor);

  // The 54 reserved words, lower case, sorted by byte value.
  static TokenTable<TimeParsingAction> const& ReservedWords();
};

// Reads the whole date and time from text that arrives in pieces: call it, feed the receiver
// it returns (Start, Receive..., ReceiveEnd), then take Time. Unlike TextToTime, a time without
// zone comes back in zone +0.
class TimeReceiver {
 public:
  TimeReceiver();
  TimeReceiver(TimeReceiver const&) = delete;
  TimeReceiver& operator=(TimeReceiver const&) = delete;

  // Resets the parser and answers the receiver to feed.
  DataReceiver& operator()();
  void Reset();
  // NoSuchDate, NoSuchTimeOfDay, WrongDayOfWeek; ParsingFailure when the text was not
  // accepted.
  TimeObject Time() const;

 private:
  TimeAutomaton m_automaton;
  TimeParser m_parser;
  TimeLexer m_lexer;
};
