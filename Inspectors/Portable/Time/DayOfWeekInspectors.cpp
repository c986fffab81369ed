/*
 * Implements weekday values and enters them into the inspector language as words, casts and
 * operators. A weekday is a number from 0 to 6, and the arithmetic works on that number modulo 7,
 * so results wrap around the week. Text becomes a weekday through a sorted word table and numbers
 * through FromNumber; both answer unusable input with NoSuchObject. The constants at the end tie
 * these functions to the words of the language when they are constructed at program start.
 */
#include "Inspectors/Portable/Time/DayOfWeekInspectors.h"

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/CalendarText.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

char const* day_of_week::TypeName() { return "day of week"; }

namespace {

// Both the exclusive upper bound of a weekday number and the modulus of the arithmetic below.
constexpr std::int64_t kDaysPerWeek = 7;

bool IsWeekdayNumber(std::int64_t number) { return number >= 0 && number < kDaysPerWeek; }

// Sorted bytewise for the halving search; the table's owner test checks the order.
constexpr TokenTableAssociation<DayOfWeek> kWeekdayWords[] = {
    {"fri", DayOfWeek::Friday},        {"friday", DayOfWeek::Friday},       {"mon", DayOfWeek::Monday},
    {"monday", DayOfWeek::Monday},     {"sat", DayOfWeek::Saturday},        {"saturday", DayOfWeek::Saturday},
    {"sun", DayOfWeek::Sunday},        {"sunday", DayOfWeek::Sunday},       {"thu", DayOfWeek::Thursday},
    {"thursday", DayOfWeek::Thursday}, {"tue", DayOfWeek::Tuesday},         {"tuesday", DayOfWeek::Tuesday},
    {"wed", DayOfWeek::Wednesday},     {"wednesday", DayOfWeek::Wednesday},
};

}  // namespace

TokenTable<DayOfWeek> DayOfWeekWords() { return TokenTable<DayOfWeek>(kWeekdayWords); }

day_of_week::day_of_week(DayOfWeek day) : m_day(day) {
  if (!IsWeekdayNumber(static_cast<std::int64_t>(day))) throw InspectorInternalError("day_of_week", __LINE__);
}

day_of_week day_of_week::FromNumber(std::int64_t number) {
  // Tested before the cast, so that a number such as 7 or -1 ends as NoSuchObject and not as the
  // constructor's InspectorInternalError.
  if (!IsWeekdayNumber(number)) throw NoSuchObject();
  return day_of_week(static_cast<DayOfWeek>(number));
}

day_of_week sunday_of() { return day_of_week(DayOfWeek::Sunday); }
day_of_week monday_of() { return day_of_week(DayOfWeek::Monday); }
day_of_week tuesday_of() { return day_of_week(DayOfWeek::Tuesday); }
day_of_week wednesday_of() { return day_of_week(DayOfWeek::Wednesday); }
day_of_week thursday_of() { return day_of_week(DayOfWeek::Thursday); }
day_of_week friday_of() { return day_of_week(DayOfWeek::Friday); }
day_of_week saturday_of() { return day_of_week(DayOfWeek::Saturday); }

day_of_week StringAsDayOfWeek(inspector_string const& text) {
  DayOfWeek const* const day = LookUpCalendarWord(DayOfWeekWords(), text.Bytes());
  // Null means that the word is not in the table, so it has to be tested before the dereference.
  if (day == nullptr) throw NoSuchObject();
  return day_of_week(*day);
}

inspector_string DayOfWeekAsString(day_of_week const& day) {
  return CalendarString(FullNameOfDayOfWeek(day.AsDayOfWeek()));
}

inspector_string DayOfWeekAsThreeLetters(day_of_week const& day) {
  return CalendarString(DayOfWeekToText(day.AsDayOfWeek()));
}

day_of_week operator+(day_of_week const& day, time_interval const& interval) {
  // Both floored, so that the offset is 0..6 whichever way the interval points.
  integer const offset = (interval / day_of()) % integer(kDaysPerWeek);
  // Both terms are 0 to 6, so the sum is at most 12 and one remainder brings it back into range.
  // Saturday plus minus 12 hours: the interval floors to -1 day, the offset is 6, and (6 + 6) % 7
  // is 5, Friday.
  return day_of_week::FromNumber((day.Number() + offset.Value()) % kDaysPerWeek);
}

day_of_week operator+(time_interval const& interval, day_of_week const& day) { return day + interval; }

// The interval is negated before it is floored, so a partial day counts as a whole day back:
// Monday minus 36 hours becomes -2 days, offset 5, and (1 + 5) % 7 is 6, Saturday.
day_of_week operator-(day_of_week const& day, time_interval const& interval) { return day + -interval; }

time_interval operator-(day_of_week const& a, day_of_week const& b) {
  // The floored remainder keeps the result from going negative: sunday - monday is -1, which
  // becomes 6 days; equal weekdays give 0 days.
  return day_of() * (integer(a.Number() - b.Number()) % integer(kDaysPerWeek));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, day_of_week const& day) {
  // A weekday number is at most 6, so the narrowing loses nothing.
  unsigned char const byte = static_cast<unsigned char>(day.Number());
  Fingerprint_Byte_Range(fingerprinter, &byte, &byte + 1);
  return fingerprinter;
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<day_of_week, Fingerprintable> const dayOfWeekType;
UniqueValuesInspectorRegistration<day_of_week> const dayOfWeekUniqueValues(DependsOnlyOnParameters);
GlobalProperty<day_of_week> const sunday("sunday", "sundays", sunday_of, DependsOnlyOnParameters);
GlobalProperty<day_of_week> const monday("monday", "mondays", monday_of, DependsOnlyOnParameters);
GlobalProperty<day_of_week> const tuesday("tuesday", "tuesdays", tuesday_of, DependsOnlyOnParameters);
GlobalProperty<day_of_week> const wednesday("wednesday", "wednesdays", wednesday_of, DependsOnlyOnParameters);
GlobalProperty<day_of_week> const thursday("thursday", "thursdays", thursday_of, DependsOnlyOnParameters);
GlobalProperty<day_of_week> const friday("friday", "fridays", friday_of, DependsOnlyOnParameters);
GlobalProperty<day_of_week> const saturday("saturday", "saturdays", saturday_of, DependsOnlyOnParameters);
// The same reader stands behind this named property and the cast below, so both accept and refuse
// the same texts.
NamedGlobalProperty<day_of_week> const dayOfWeekOfText("day_of_week", "days_of_week", StringAsDayOfWeek,
                                                       DependsOnlyOnParameters);
Cast<inspector_string, day_of_week> const stringAsDayOfWeek("day_of_week", StringAsDayOfWeek,
                                                            DependsOnlyOnParameters);
Cast<day_of_week, inspector_string> const dayOfWeekAsString("string", DayOfWeekAsString,
                                                            DependsOnlyOnParameters);
Cast<day_of_week, inspector_string> const dayOfWeekAsThreeLetters("three letters", DayOfWeekAsThreeLetters,
                                                                  DependsOnlyOnParameters);
RelationEqual<day_of_week, day_of_week> const dayOfWeekEqual(DependsOnlyOnParameters);
// Plus is registered once for each order of its operands; minus takes an interval only on the
// right.
OperatorPlus<day_of_week, time_interval, day_of_week> const dayPlusInterval(DependsOnlyOnParameters);
OperatorPlus<time_interval, day_of_week, day_of_week> const intervalPlusDay(DependsOnlyOnParameters);
BinaryOperatorMinus<day_of_week, time_interval, day_of_week> const dayMinusInterval(DependsOnlyOnParameters);
BinaryOperatorMinus<day_of_week, day_of_week, time_interval> const dayDifference(DependsOnlyOnParameters);

}  // namespace
