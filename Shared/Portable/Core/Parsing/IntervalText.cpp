#include "Core/Parsing/IntervalText.h"

#include <cstdint>
#include <limits>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Buffers.h"
#include "Core/Parsing/SignsAndSeparators.h"

namespace {

using L = IntervalLanguage;
using S = IntervalRPNSemantics;

constexpr std::uint64_t kMicrosecondsPerDay = 86'400'000'000;
constexpr std::uint64_t kMicrosecondsPerHour = 3'600'000'000;
constexpr std::uint64_t kMicrosecondsPerMinute = 60'000'000;
constexpr std::uint64_t kMicrosecondsPerSecond = 1'000'000;

constexpr IntervalNumber kUnitsPerMicrosecond = kIntervalNumberUnit / 1'000'000;

IntervalNumber Clamp(IntervalNumber value) {
  if (value > kIntervalNumberLimit) return kIntervalNumberLimit;
  if (value < -kIntervalNumberLimit) return -kIntervalNumberLimit;
  return value;
}

// Both operands within the limit, so neither step can overflow 127 bits.
IntervalNumber Times(IntervalNumber value, unsigned factor) {
  if (value > kIntervalNumberLimit / factor) return kIntervalNumberLimit;
  if (value < -kIntervalNumberLimit / factor) return -kIntervalNumberLimit;
  return value * factor;
}

IntervalNumber Plus(IntervalNumber a, IntervalNumber b) { return Clamp(a + b); }

void Separator(Buffer& buffer, char c) { buffer << static_cast<unsigned char>(c); }

void TwoDigits(Buffer& buffer, std::uint64_t value) {
  buffer << ConstData(MakeAsciiDecimalNumeral(static_cast<std::uint32_t>(value), 2));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The language

L::IntervalGrammar const& IntervalLanguage::TheGrammar() {
  static IntervalGrammar grammar;
  // The order matters: at each point the first alternative constructed decides between
  // completing a production and reading on.
  static Production2<L, S> makeDays(grammar, Number, DayWord, &S::MakeDays, Days);
  static Production5<L, S> makeHMS(grammar, Number, Colon, Number, Colon, Number, &S::MakeHoursMinutesSeconds,
                                   HoursMinutesSeconds);
  static Production3<L, S> addHMS(grammar, Days, Comma, HoursMinutesSeconds, &S::AddTimes, Magnitude);
  static Production1<L, S> noHMS(grammar, Days, nullptr, Magnitude);
  static Production1<L, S> noDays(grammar, HoursMinutesSeconds, nullptr, Magnitude);
  static Production2<L, S> negative(grammar, Minus, Magnitude, &S::Negate, N);
  static Production2<L, S> positive(grammar, Plus, Magnitude, nullptr, N);
  static Production1<L, S> noSign(grammar, Magnitude, nullptr, N);
  return grammar;
}

TokenTable<L::PartOfSpeech> const& IntervalLexer::ReservedWords() {
  // Sorted by byte value.
  static TokenTableAssociation<L::PartOfSpeech> const words[] = {{"day", L::DayWord}, {"days", L::DayWord}};
  static TokenTable<L::PartOfSpeech> const table(words);
  return table;
}

ByteSet const& IntervalLexer::NumericWithPeriod() {
  static ByteSet const set = Ascii::Numeric() | ByteSet("."_cd);
  return set;
}

namespace {
// Built during static initialisation, so that readers on many threads find them ready.
[[maybe_unused]] bool const kTablesBuilt = (IntervalLanguage::TheGrammar(), IntervalLexer::ReservedWords(),
                                            IntervalLexer::NumericWithPeriod(), true);
}  // namespace

// ---- IntervalAutomaton

IntervalRPNSemantics::~IntervalRPNSemantics() = default;

void IntervalAutomaton::Reset() { m_depth = 0; }

void IntervalAutomaton::PushNumber(IntervalNumber value) {
  if (m_depth >= kStackDepth) throw ParsingFailure();
  m_stack[m_depth++] = Clamp(value);
}

IntervalNumber IntervalAutomaton::Pop() {
  if (m_depth == 0) throw ParsingFailure();
  return m_stack[--m_depth];
}

IntervalNumber& IntervalAutomaton::Top() {
  if (m_depth == 0) throw ParsingFailure();
  return m_stack[m_depth - 1];
}

void IntervalAutomaton::MakeDays() { Top() = Times(Top(), 86400); }

void IntervalAutomaton::MakeHoursMinutesSeconds() {
  IntervalNumber const s = Pop();
  IntervalNumber const m = Pop();
  IntervalNumber const h = Pop();
  PushNumber(Plus(Times(Plus(Times(h, 60), m), 60), s));
}

void IntervalAutomaton::AddTimes() {
  IntervalNumber const t = Pop();
  Top() = Plus(Top(), t);
}

void IntervalAutomaton::Negate() { Top() = -Top(); }

TimeInterval IntervalAutomaton::Result() const {
  if (m_depth == 0) throw ParsingFailure();
  // Integer division truncates toward zero, as the microseconds are defined to.
  IntervalNumber const microseconds = m_stack[m_depth - 1] / kUnitsPerMicrosecond;
  if (microseconds > std::numeric_limits<std::int64_t>::max()) {
    return TimeInterval(std::numeric_limits<std::int64_t>::max());
  }
  if (microseconds < std::numeric_limits<std::int64_t>::min()) {
    return TimeInterval(std::numeric_limits<std::int64_t>::min());
  }
  return TimeInterval(static_cast<std::int64_t>(microseconds));
}

// ---- IntervalNumeralLexeme

IntervalNumeralAcceptor::~IntervalNumeralAcceptor() = default;

void IntervalNumeralLexeme::Start(unsigned int) {
  m_value = 0;
  m_scale = 0;
  m_fraction = false;
}

void IntervalNumeralLexeme::Lex(Range<unsigned int>, ConstBuffer& input) {
  while (!input.AtEnd()) {
    unsigned char const c = *input.Cursor();
    if (c >= '0' && c <= '9') {
      unsigned const digit = c - '0';
      if (m_fraction) {
        m_value += digit * m_scale;
        m_scale /= 10;
      } else {
        m_value = Plus(Times(m_value, 10), digit * kIntervalNumberUnit);
      }
    } else if (c == '.' && !m_fraction) {
      m_fraction = true;
      m_scale = kIntervalNumberUnit / 10;
    } else {
      m_acceptor.AcceptNumeral(m_value);
      return;
    }
    input.Advance(1);
  }
}

void IntervalNumeralLexeme::End(Range<unsigned int>) { m_acceptor.AcceptNumeral(m_value); }

// ---- IntervalParser

IntervalParser::IntervalParser(IntervalRPNSemantics& semantics)
    : m_parser(IntervalLanguage::TheGrammar(), semantics) {}

void IntervalParser::Reset() {
  m_parser.Reset();
  m_parser.Semantics().Reset();
}

void IntervalParser::AcceptReservedWord(Range<unsigned int>, L::PartOfSpeech const& kind) {
  m_parser.Append(kind);
  m_parser.Shift();
}

void IntervalParser::AcceptOrdinaryWord(Range<unsigned int>, ConstData) { throw ParsingFailure(); }
void IntervalParser::AcceptWordOverflow(Range<unsigned int>) { throw ParsingFailure(); }

void IntervalParser::AcceptNumeral(IntervalNumber value) {
  m_parser.Append(L::Number);
  m_parser.Semantics().PushNumber(value);
  m_parser.Shift();
}

void IntervalParser::AcceptCharacter(Range<unsigned int>, unsigned char character) {
  AppendSignOrSeparator(m_parser, character);
}

void IntervalParser::AcceptEnd(unsigned int) { m_parser.Flush(); }

// ---- IntervalLexer

IntervalLexer::IntervalLexer(IntervalLexemeAcceptor& acceptor)
    : WordAndNumeralLexer(acceptor, ReservedWords(), NumericWithPeriod()) {}

// ---------------------------------------------------------------------------------------------

TimeInterval TextToInterval(ConstData text) {
  IntervalAutomaton automaton;
  IntervalParser parser(automaton);
  IntervalLexer lexer(parser);
  lexer.Start();
  lexer.Receive(text);
  lexer.ReceiveEnd();
  return automaton.Result();
}

NullOr<TimeInterval> TryTextToInterval(ConstData text) {
  try {
    return NullOr<TimeInterval>(TextToInterval(text));
  } catch (...) {
    return NullOr<TimeInterval>();
  }
}

Buffer& operator<<(Buffer& buffer, TimeInterval interval) {
  std::int64_t const v = interval.Microseconds();
  // Taken unsigned: the smallest interval, -2^63, has no signed magnitude.
  std::uint64_t magnitude = static_cast<std::uint64_t>(v);
  if (v < 0) {
    Separator(buffer, '-');
    magnitude = 0 - magnitude;
  }
  std::uint64_t const days = magnitude / kMicrosecondsPerDay;
  std::uint64_t const rest = magnitude % kMicrosecondsPerDay;
  if (days > 0) {
    buffer << ConstData(MakeAsciiDecimalNumeral64(days));
    buffer << (days == 1 ? " day"_cd : " days"_cd);
    if (rest == 0) return buffer;
    buffer << ", "_cd;
  }
  TwoDigits(buffer, rest / kMicrosecondsPerHour);
  Separator(buffer, ':');
  TwoDigits(buffer, rest / kMicrosecondsPerMinute % 60);
  Separator(buffer, ':');
  TwoDigits(buffer, rest / kMicrosecondsPerSecond % 60);
  std::uint64_t const fraction = rest % kMicrosecondsPerSecond;
  if (fraction != 0) {
    Separator(buffer, '.');
    buffer << ConstData(MakeAsciiDecimalNumeral(static_cast<std::uint32_t>(fraction / 1000), 3));
    if (fraction % 1000 != 0) {
      buffer << ConstData(MakeAsciiDecimalNumeral(static_cast<std::uint32_t>(fraction % 1000), 3));
    }
  }
  return buffer;
}

ConstDataOfCapacity<33> IntervalToText(TimeInterval interval) {
  unsigned char storage[33];
  Buffer buffer(Data(storage, sizeof storage));
  buffer << interval;
  return ConstDataOfCapacity<33>(buffer.Filled());
}
