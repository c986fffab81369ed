#include "Core/Parsing/TimeText.h"

#include <cstddef>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Buffers.h"
#include "Core/Parsing/SignsAndSeparators.h"

namespace {

using L = TimeLanguage;
using S = TimeRPNSemantics;
using G = TimeLanguage::TimeGrammar;

// ---- Writing

void Separator(Buffer& buffer, char c) { buffer << static_cast<unsigned char>(c); }

void Digits(Buffer& buffer, std::uint32_t value, unsigned width) {
  buffer << ConstData(MakeAsciiDecimalNumeral(value, width));
}

void WriteISODate(Buffer& buffer, DateRecord const& date) {
  Digits(buffer, date.year, 4);
  Separator(buffer, '-');
  Digits(buffer, static_cast<std::uint32_t>(date.month), 2);
  Separator(buffer, '-');
  Digits(buffer, date.day, 2);
}

void WriteCompactDate(Buffer& buffer, DateRecord const& date) {
  Digits(buffer, date.year, 4);
  Digits(buffer, static_cast<std::uint32_t>(date.month), 2);
  Digits(buffer, date.day, 2);
}

void WriteCompactTime(Buffer& buffer, TimeOfDay const& time) {
  Digits(buffer, time.hour, 2);
  Digits(buffer, time.minute, 2);
  Digits(buffer, time.second, 2);
}

// The text a writer leaves in exactly N bytes of room.
template <std::size_t N, typename Write>
ConstDataOfCapacity<N> Written(Write write) {
  unsigned char storage[N];
  Buffer buffer(Data(storage, N));
  write(buffer);
  return ConstDataOfCapacity<N>(buffer.Filled());
}

// ---- Reading

void Parse(UStringRef<UTF8> const& text, G const& grammar, TimeAutomaton& automaton) {
  TimeParser parser(automaton, grammar);
  TimeLexer lexer(parser);
  lexer.Start();
  lexer.Receive(ConstData(text));
  lexer.ReceiveEnd();
}

void CheckDate(TimeAutomaton const& automaton) {
  if (!automaton.Date().Valid()) throw NoSuchDate();
}

void CheckTimeOfDay(TimeAutomaton const& automaton) {
  if (!automaton.Time().Valid()) throw NoSuchTimeOfDay();
}

void CheckDayOfWeek(TimeAutomaton const& automaton) {
  if (!automaton.DayMatches()) throw WrongDayOfWeek();
}

// The order of the checks decides which failure a text with several faults reports.
void CheckDateAndTime(TimeAutomaton const& automaton) {
  CheckDate(automaton);
  CheckTimeOfDay(automaton);
  CheckDayOfWeek(automaton);
}

TimeAutomaton ParsedTime(UStringRef<UTF8> const& text) {
  TimeAutomaton automaton;
  Parse(text, TimeLanguage::TheGrammar(), automaton);
  CheckDateAndTime(automaton);
  return automaton;
}

TimeAutomaton ParsedZonedTimeOfDay(UStringRef<UTF8> const& text) {
  TimeAutomaton automaton;
  Parse(text, TimeLanguage::ZonedTimeOfDayGrammar(), automaton);
  CheckTimeOfDay(automaton);
  return automaton;
}

constexpr std::int32_t kHour = 3600;

// hhmm of at most 4 digits: at most 99 hours and 99 minutes, which the grammar does not refuse.
constexpr std::int32_t ZoneOffset(std::int32_t hhmm) { return hhmm / 100 * kHour + hhmm % 100 * 60; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// The language

namespace {

// The productions of a date with an optional day name, which stands as `result`. One object
// per grammar: the productions link the grammar's states to themselves, so they stay in place.
struct DateProductions {
  DateProductions(G& grammar, L::PartOfSpeech result)
      : makeMonthYear4(grammar, L::MonthName, L::FourDigits, nullptr, L::MonthYear),
        makeMonthYear3(grammar, L::MonthName, L::ThreeDigits, nullptr, L::MonthYear),
        makeMonthYear2(grammar, L::MonthName, L::TwoDigits, &S::Add1900, L::MonthYear),
        makeDate1(grammar, L::OneDigit, L::MonthYear, &S::BuildDate, L::Date),
        makeDate2(grammar, L::TwoDigits, L::MonthYear, &S::BuildDate, L::Date),
        checkDay(grammar, L::DayName, L::Comma, L::Date, &S::CheckDay, result),
        noDay(grammar, L::Date, nullptr, result) {}

  Production2<L, S> makeMonthYear4, makeMonthYear3, makeMonthYear2, makeDate1, makeDate2;
  Production3<L, S> checkDay;
  Production1<L, S> noDay;
};

// The productions of a time of day with a one- or two-digit hour and optional seconds, which
// stands as `result`.
struct ClockProductions {
  ClockProductions(G& grammar, L::PartOfSpeech result)
      : addMinutes1(grammar, L::OneDigit, L::Colon, L::TwoDigits, nullptr, L::HourMinute),
        addMinutes2(grammar, L::TwoDigits, L::Colon, L::TwoDigits, nullptr, L::HourMinute),
        addSeconds(grammar, L::HourMinute, L::Colon, L::TwoDigits, &S::BuildTimeWithSeconds, result),
        noSeconds(grammar, L::HourMinute, &S::BuildTimeWithNoSeconds, result) {}

  Production3<L, S> addMinutes1, addMinutes2, addSeconds;
  Production1<L, S> noSeconds;
};

}  // namespace

G const& TimeLanguage::TheGrammar() {
  static G grammar;
  // The order matters: at each point the first alternative constructed decides between
  // completing a production and reading on.
  static DateProductions const date(grammar, WeekDate);
  static Production3<L, S> addMinutes(grammar, TwoDigits, Colon, TwoDigits, nullptr, HourMinute);
  static Production3<L, S> addSeconds(grammar, HourMinute, Colon, TwoDigits, &S::BuildTimeWithSeconds, Clock);
  static Production1<L, S> noSeconds(grammar, HourMinute, &S::BuildTimeWithNoSeconds, Clock);
  static Production4<L, S> plusZonedTime(grammar, WeekDate, Clock, Plus, FourDigits, &S::MakePositiveZone, N);
  static Production4<L, S> minusZonedTime(grammar, WeekDate, Clock, Minus, FourDigits, &S::MakeNegativeZone,
                                          N);
  static Production3<L, S> nameZonedTime(grammar, WeekDate, Clock, ZoneName, &S::MakeNamedZone, N);
  // A military letter is read and dropped: it sets no zone.
  static Production3<L, S> milZonedTime(grammar, WeekDate, Clock, MilitaryZone, nullptr, N);
  static Production2<L, S> unzonedTime(grammar, WeekDate, Clock, nullptr, N);
  return grammar;
}

G const& TimeLanguage::DateGrammar() {
  static G grammar;
  static DateProductions const date(grammar, N);
  return grammar;
}

G const& TimeLanguage::TimeOfDayGrammar() {
  static G grammar;
  static ClockProductions const timeOfDay(grammar, N);
  return grammar;
}

G const& TimeLanguage::ZonedTimeOfDayGrammar() {
  static G grammar;
  static ClockProductions const timeOfDay(grammar, Clock);
  static Production3<L, S> plusZonedTime(grammar, Clock, Plus, FourDigits, &S::MakePositiveZone, N);
  static Production3<L, S> minusZonedTime(grammar, Clock, Minus, FourDigits, &S::MakeNegativeZone, N);
  static Production2<L, S> nameZonedTime(grammar, Clock, ZoneName, &S::MakeNamedZone, N);
  static Production2<L, S> milZonedTime(grammar, Clock, MilitaryZone, nullptr, N);
  static Production1<L, S> unzonedTime(grammar, Clock, nullptr, N);
  return grammar;
}

TokenTable<TimeParsingAction> const& TimeLexer::ReservedWords() {
  // Sorted by byte value for the bisection. Zones are seconds east of UTC; "j" was never a
  // zone letter.
  static TokenTableAssociation<TimeParsingAction> const words[] = {
      {"a", {L::MilitaryZone, 1 * kHour}},
      {"apr", {L::MonthName, 4}},
      {"aug", {L::MonthName, 8}},
      {"b", {L::MilitaryZone, 2 * kHour}},
      {"c", {L::MilitaryZone, 3 * kHour}},
      {"cdt", {L::ZoneName, -5 * kHour}},
      {"cst", {L::ZoneName, -6 * kHour}},
      {"d", {L::MilitaryZone, 4 * kHour}},
      {"dec", {L::MonthName, 12}},
      {"e", {L::MilitaryZone, 5 * kHour}},
      {"edt", {L::ZoneName, -4 * kHour}},
      {"est", {L::ZoneName, -5 * kHour}},
      {"f", {L::MilitaryZone, 6 * kHour}},
      {"feb", {L::MonthName, 2}},
      {"fri", {L::DayName, 5}},
      {"g", {L::MilitaryZone, 7 * kHour}},
      {"gmt", {L::ZoneName, 0}},
      {"h", {L::MilitaryZone, 8 * kHour}},
      {"i", {L::MilitaryZone, 9 * kHour}},
      {"jan", {L::MonthName, 1}},
      {"jul", {L::MonthName, 7}},
      {"jun", {L::MonthName, 6}},
      {"k", {L::MilitaryZone, 10 * kHour}},
      {"l", {L::MilitaryZone, 11 * kHour}},
      {"m", {L::MilitaryZone, 12 * kHour}},
      {"mar", {L::MonthName, 3}},
      {"may", {L::MonthName, 5}},
      {"mdt", {L::ZoneName, -6 * kHour}},
      {"mon", {L::DayName, 1}},
      {"mst", {L::ZoneName, -7 * kHour}},
      {"n", {L::MilitaryZone, -1 * kHour}},
      {"nov", {L::MonthName, 11}},
      {"o", {L::MilitaryZone, -2 * kHour}},
      {"oct", {L::MonthName, 10}},
      {"p", {L::MilitaryZone, -3 * kHour}},
      {"pdt", {L::ZoneName, -7 * kHour}},
      {"pst", {L::ZoneName, -8 * kHour}},
      {"q", {L::MilitaryZone, -4 * kHour}},
      {"r", {L::MilitaryZone, -5 * kHour}},
      {"s", {L::MilitaryZone, -6 * kHour}},
      {"sat", {L::DayName, 6}},
      {"sep", {L::MonthName, 9}},
      {"sun", {L::DayName, 0}},
      {"t", {L::MilitaryZone, -7 * kHour}},
      {"thu", {L::DayName, 4}},
      {"tue", {L::DayName, 2}},
      {"u", {L::MilitaryZone, -8 * kHour}},
      {"ut", {L::ZoneName, 0}},
      {"v", {L::MilitaryZone, -9 * kHour}},
      {"w", {L::MilitaryZone, -10 * kHour}},
      {"wed", {L::DayName, 3}},
      {"x", {L::MilitaryZone, -11 * kHour}},
      {"y", {L::MilitaryZone, -12 * kHour}},
      {"z", {L::MilitaryZone, 0}},
  };
  static TokenTable<TimeParsingAction> const table(words);
  return table;
}

namespace {
// Built during static initialisation, so that readers on many threads find them ready.
[[maybe_unused]] bool const kTablesBuilt =
    (TimeLanguage::TheGrammar(), TimeLanguage::DateGrammar(), TimeLanguage::TimeOfDayGrammar(),
     TimeLanguage::ZonedTimeOfDayGrammar(), TimeLexer::ReservedWords(), true);
}  // namespace

// ---- TimeAutomaton

TimeRPNSemantics::~TimeRPNSemantics() = default;

void TimeAutomaton::Reset() {
  m_depth = 0;
  m_dayMatches = true;
  m_hasZone = false;
  m_militaryZone = false;
}

void TimeAutomaton::PushNumber(std::int32_t value) {
  if (m_depth >= kStackDepth) throw ParsingFailure();
  m_stack[m_depth++] = value;
}

std::int32_t TimeAutomaton::Pop() {
  if (m_depth == 0) throw ParsingFailure();
  return m_stack[--m_depth];
}

std::int32_t& TimeAutomaton::Top() {
  if (m_depth == 0) throw ParsingFailure();
  return m_stack[m_depth - 1];
}

void TimeAutomaton::Add1900() { Top() += 1900; }

void TimeAutomaton::BuildDate() {
  // The values come from numerals of at most 4 digits and from the month table.
  std::int32_t const year = Pop();
  std::int32_t const month = Pop();
  std::int32_t const day = Pop();
  m_date.year = static_cast<std::uint32_t>(year);
  m_date.month = static_cast<Month>(month);
  m_date.day = static_cast<std::uint8_t>(day);
}

void TimeAutomaton::CheckDay() {
  std::int32_t const day = Pop();
  // A date that does not exist has no day of the week; the readers report it as NoSuchDate
  // first.
  if (m_date.Valid()) m_dayMatches = static_cast<std::int32_t>(m_date.DayOfWeek()) == day;
}

void TimeAutomaton::BuildTimeWithSeconds() {
  std::int32_t const second = Pop();
  std::int32_t const minute = Pop();
  std::int32_t const hour = Pop();
  m_time = TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                     static_cast<std::uint8_t>(second)};
}

void TimeAutomaton::BuildTimeWithNoSeconds() {
  std::int32_t const minute = Pop();
  std::int32_t const hour = Pop();
  m_time = TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute), 0};
}

void TimeAutomaton::SetZone(std::int32_t secondsEast) {
  m_zone = TimeZone(secondsEast);
  m_hasZone = true;
}

void TimeAutomaton::MakeNamedZone() { SetZone(Pop()); }

void TimeAutomaton::MakePositiveZone() { SetZone(ZoneOffset(Pop())); }

void TimeAutomaton::MakeNegativeZone() { SetZone(-ZoneOffset(Pop())); }

void TimeAutomaton::MakeMilitaryZone() {
  SetZone(Pop());
  m_militaryZone = true;
}

bool TimeAutomaton::Valid() const { return m_dayMatches && m_date.Valid() && m_time.Valid(); }

// ---- TimeNumeralLexeme

TimeNumeralLexemeAcceptor::~TimeNumeralLexemeAcceptor() = default;

void TimeNumeralLexeme::Start(unsigned int) {
  m_value = 0;
  m_digits = 0;
}

void TimeNumeralLexeme::Lex(Range<unsigned int>, ConstBuffer& input) {
  unsigned char const* p = input.Cursor();
  unsigned char const* const end = input.End();
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    if (m_digits < 5) {
      m_value = m_value * 10 + (*p - '0');
      ++m_digits;
    }
  }
  input.AdvanceTo(p);
  if (!input.AtEnd()) Deliver();
}

void TimeNumeralLexeme::End(Range<unsigned int>) { Deliver(); }

void TimeNumeralLexeme::Deliver() {
  switch (m_digits) {
    case 1:
      m_acceptor.AcceptOneDigit(m_value);
      break;
    case 2:
      m_acceptor.AcceptTwoDigits(m_value);
      break;
    case 3:
      m_acceptor.AcceptThreeDigits(m_value);
      break;
    case 4:
      m_acceptor.AcceptFourDigits(m_value);
      break;
    default:
      m_acceptor.AcceptOtherNumeral();
      break;
  }
}

// ---- TimeParser

TimeParser::TimeParser(TimeRPNSemantics& semantics, G const& grammar) : m_parser(grammar, semantics) {}

void TimeParser::Reset() {
  m_parser.Reset();
  m_parser.Semantics().Reset();
}

void TimeParser::Token(L::PartOfSpeech kind, std::int32_t value) {
  m_parser.Append(kind);
  m_parser.Semantics().PushNumber(value);
  m_parser.Shift();
}

void TimeParser::AcceptReservedWord(Range<unsigned int>, TimeParsingAction const& action) {
  Token(action.partOfSpeech, action.value);
}

void TimeParser::AcceptOrdinaryWord(Range<unsigned int>, ConstData) { throw ParsingFailure(); }
void TimeParser::AcceptWordOverflow(Range<unsigned int>) { throw ParsingFailure(); }

// At most 4 digits: the values fit.
void TimeParser::AcceptOneDigit(std::uint32_t value) { Token(L::OneDigit, static_cast<std::int32_t>(value)); }
void TimeParser::AcceptTwoDigits(std::uint32_t value) {
  Token(L::TwoDigits, static_cast<std::int32_t>(value));
}
void TimeParser::AcceptThreeDigits(std::uint32_t value) {
  Token(L::ThreeDigits, static_cast<std::int32_t>(value));
}
void TimeParser::AcceptFourDigits(std::uint32_t value) {
  Token(L::FourDigits, static_cast<std::int32_t>(value));
}
void TimeParser::AcceptOtherNumeral() { throw ParsingFailure(); }

void TimeParser::AcceptCharacter(Range<unsigned int>, unsigned char character) {
  AppendSignOrSeparator(m_parser, character);
}

void TimeParser::AcceptEnd(unsigned int) { m_parser.Flush(); }

// ---- TimeLexer

TimeLexer::TimeLexer(TimeLexemeAcceptor& acceptor)
    : WordAndNumeralLexer(acceptor, ReservedWords(), Ascii::Numeric()) {}

// ---- TimeReceiver

TimeReceiver::TimeReceiver() : m_parser(m_automaton, TimeLanguage::TheGrammar()), m_lexer(m_parser) {}

DataReceiver& TimeReceiver::operator()() {
  m_parser.Reset();
  return m_lexer;
}

void TimeReceiver::Reset() { m_parser.Reset(); }

TimeObject TimeReceiver::Time() const {
  if (!m_parser.Accepted()) throw ParsingFailure();
  CheckDateAndTime(m_automaton);
  return TimeObject(m_automaton.Date(), m_automaton.Time(),
                    m_automaton.HasZone() ? m_automaton.Zone() : TimeZone());
}

// ---------------------------------------------------------------------------------------------
// Reading

TimeObject TextToTime(UStringRef<UTF8> const& text) {
  TimeAutomaton const automaton = ParsedTime(text);
  if (!automaton.HasZone()) throw NoTimeZone();
  return TimeObject(automaton.Date(), automaton.Time(), automaton.Zone());
}

TimeObject TextToTime(UStringRef<UTF8> const& text, TimeZone zone) {
  TimeAutomaton const automaton = ParsedTime(text);
  if (!automaton.HasZone()) return TimeObject(automaton.Date(), automaton.Time(), zone);
  TimeObject time(automaton.Date(), automaton.Time(), automaton.Zone());
  time.SetTimeZone(zone);
  return time;
}

DateRecord TextToDate(UStringRef<UTF8> const& text) {
  TimeAutomaton automaton;
  Parse(text, TimeLanguage::DateGrammar(), automaton);
  CheckDate(automaton);
  CheckDayOfWeek(automaton);
  return automaton.Date();
}

TimeOfDay TextToTimeOfDay(UStringRef<UTF8> const& text) {
  TimeAutomaton automaton;
  Parse(text, TimeLanguage::TimeOfDayGrammar(), automaton);
  CheckTimeOfDay(automaton);
  return automaton.Time();
}

ZonedTimeOfDay TextToZonedTimeOfDay(UStringRef<UTF8> const& text) {
  TimeAutomaton const automaton = ParsedZonedTimeOfDay(text);
  if (!automaton.HasZone()) throw NoTimeZone();
  return ZonedTimeOfDay{automaton.Time(), automaton.Zone()};
}

ZonedTimeOfDay TextToZonedTimeOfDay(UStringRef<UTF8> const& text, TimeZone zone) {
  TimeAutomaton const automaton = ParsedZonedTimeOfDay(text);
  if (!automaton.HasZone()) return ZonedTimeOfDay{automaton.Time(), zone};
  ZonedTimeOfDay time{automaton.Time(), automaton.Zone()};
  time.SetTimeZone(zone);
  return time;
}

TimeObject Text_YYYYMMDDhhmm_ToTimeObject(UStringRef<UTF8> const& text, TimeZone zone) {
  ConstData const digits(text);
  std::uint64_t const length = digits.size();
  if (length != 8 && length != 10 && length != 12 && length != 14) throw InvalidTime();
  auto const field = [&](std::uint64_t from) -> std::uint32_t {
    return from < length ? ReadAsciiDecimalNumeral(digits.Middle(from, from + 2)) : 0;
  };
  // Two-digit fields fit their 8-bit targets.
  DateRecord const date{static_cast<std::uint8_t>(field(6)), static_cast<Month>(field(4)),
                        ReadAsciiDecimalNumeral(digits.First(4))};
  TimeOfDay const time{static_cast<std::uint8_t>(field(8)), static_cast<std::uint8_t>(field(10)),
                       static_cast<std::uint8_t>(field(12))};
  return TimeObject(date, time, zone);
}

// ---------------------------------------------------------------------------------------------
// Writing

Buffer& operator<<(Buffer& buffer, DateRecord const& date) {
  buffer << date.DayOfWeek();
  Separator(buffer, ',');
  Separator(buffer, ' ');
  Digits(buffer, date.day, 2);
  Separator(buffer, ' ');
  buffer << date.month;
  Separator(buffer, ' ');
  Digits(buffer, date.year, 4);
  return buffer;
}

Buffer& operator<<(Buffer& buffer, TimeOfDay const& time) {
  Digits(buffer, time.hour, 2);
  Separator(buffer, ':');
  Digits(buffer, time.minute, 2);
  Separator(buffer, ':');
  Digits(buffer, time.second, 2);
  return buffer;
}

Buffer& operator<<(Buffer& buffer, TimeZone const& zone) {
  // Taken unsigned: the most negative offset has no signed magnitude.
  std::uint32_t magnitude = static_cast<std::uint32_t>(zone.secondsEast);
  if (zone.secondsEast < 0) magnitude = 0u - magnitude;
  Separator(buffer, zone.secondsEast < 0 ? '-' : '+');
  Digits(buffer, magnitude / 3600, 2);
  Digits(buffer, magnitude / 60 % 60, 2);
  return buffer;
}

Buffer& operator<<(Buffer& buffer, TimeObject const& time) {
  buffer << time.date;
  Separator(buffer, ' ');
  buffer << time.time;
  Separator(buffer, ' ');
  return buffer << time.zone;
}

Buffer& operator<<(Buffer& buffer, ZonedTimeOfDay const& time) {
  buffer << time.time;
  Separator(buffer, ' ');
  return buffer << time.zone;
}

ConstDataOfCapacity<16> DateToText(DateRecord const& date) {
  return Written<16>([&](Buffer& buffer) { buffer << date; });
}

ConstDataOfCapacity<10> DateToISO8601Text(DateRecord const& date) {
  return Written<10>([&](Buffer& buffer) { WriteISODate(buffer, date); });
}

ConstDataOfCapacity<8> DateToCompactText(DateRecord const& date) {
  return Written<8>([&](Buffer& buffer) { WriteCompactDate(buffer, date); });
}

ConstDataOfCapacity<8> TimeOfDayToText(TimeOfDay const& time) {
  return Written<8>([&](Buffer& buffer) { buffer << time; });
}

ConstDataOfCapacity<6> TimeOfDayToCompactText(TimeOfDay const& time) {
  return Written<6>([&](Buffer& buffer) { WriteCompactTime(buffer, time); });
}

ConstDataOfCapacity<5> TimeZoneToText(TimeZone zone) {
  return Written<5>([&](Buffer& buffer) { buffer << zone; });
}

ConstDataOfCapacity<31> TimeToText(TimeObject const& time) {
  return Written<31>([&](Buffer& buffer) { buffer << time; });
}

ConstDataOfCapacity<31> TimeToText(Instant instant, TimeZone zone) {
  return TimeToText(TimeObject(instant, zone));
}

ConstDataOfCapacity<19> TimeToExcelText(TimeObject const& time) {
  return Written<19>([&](Buffer& buffer) {
    WriteISODate(buffer, time.date);
    Separator(buffer, ' ');
    buffer << time.time;
  });
}

ConstDataOfCapacity<25> TimeToISO8601Text(TimeObject const& time) {
  return Written<25>([&](Buffer& buffer) {
    WriteISODate(buffer, time.date);
    Separator(buffer, 'T');
    buffer << time.time << time.zone;
  });
}

ConstDataOfCapacity<14> TimeToCompactText(TimeObject const& time) {
  return Written<14>([&](Buffer& buffer) {
    WriteCompactDate(buffer, time.date);
    WriteCompactTime(buffer, time.time);
  });
}

ConstDataOfCapacity<14> ZonedTimeOfDayToText(ZonedTimeOfDay const& time) {
  return Written<14>([&](Buffer& buffer) { buffer << time; });
}
