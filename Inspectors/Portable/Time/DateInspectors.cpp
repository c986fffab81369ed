/*
 * Builds calendar dates, takes them apart, does arithmetic on them and registers the language's
 * phrases for them. Dates made from parts pass through the three-argument constructor, which
 * checks the day against its month. Day arithmetic goes out through AbsoluteDay to the core's day
 * numbers and back through FromAbsoluteDay. Moments take another path, through a zone-aware
 * TimeObject in DateInZone. The phrases for the current date share one per-thread cache, filled
 * from a replaceable clock. The registration objects at the end tie these functions to phrase
 * names and to what their results depend on.
 */
#include "Inspectors/Portable/Time/DateInspectors.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

#include "Core/Buffers.h"
#include "Core/Overflow.h"
#include "Core/Parsing/TimeText.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Text/ThreadLocalInspectorCache.h"
#include "Inspectors/Portable/Time/CalendarText.h"
#include "Inspectors/Portable/Time/ZonedTimeOfDayInspectors.h"

char const* inspector_date::TypeName() { return "date"; }

// The parts arrive already checked one by one, so only their combination is left to judge once the
// members are set.
inspector_date::inspector_date(day_of_month day, month_of_year month, year inYear)
    : m_day(day), m_month(month), m_year(inYear) {
  CheckValidity();
}

// The month's length depends on the year: 29 February passes for 2024, where the count is 29, and
// throws for 2023, where it is 28. The cast loses nothing, as a day_of_month is at least 1.
void inspector_date::CheckValidity() const {
  if (static_cast<unsigned>(m_day.Value()) > MonthAndYear().DayCount()) throw NoSuchObject();
}

bool operator==(inspector_date const& a, inspector_date const& b) {
  return a.MonthAndYear() == b.MonthAndYear() && a.Day() == b.Day();
}
// The day decides only within one month: 31 January 2024 comes before 1 February 2024 although 31
// is greater than 1.
bool operator<(inspector_date const& a, inspector_date const& b) {
  if (!(a.MonthAndYear() == b.MonthAndYear())) return a.MonthAndYear() < b.MonthAndYear();
  return a.Day() < b.Day();
}
bool operator<=(inspector_date const& a, inspector_date const& b) { return !(b < a); }

namespace {

// The core's day numbers run in 32 bits from 1 January of year 0.
constexpr std::int64_t kLastAbsoluteDay = std::numeric_limits<std::uint32_t>::max();

// Widened to signed 64 bits so that callers can subtract day numbers, or add a negative count of
// days, without wrapping.
std::int64_t AbsoluteDay(inspector_date const& date) { return AsDateRecord(date).AbsoluteDay(); }

// Inverse of AbsoluteDay. The 32-bit numbers reach millions of years, far past the last year a
// date can hold, so AsInspectorDate still has to refuse what lies beyond it.
inspector_date FromAbsoluteDay(std::int64_t day) {
  // Must come before the narrowing cast, which would turn -1 into 4294967295 instead of reporting
  // a day before year 0.
  if (day < 0 || day > kLastAbsoluteDay) throw NoSuchObject();
  DateRecord record;
  record.SetAbsoluteDay(static_cast<std::uint32_t>(day));
  return AsInspectorDate(record);
}

// Shared body of the twelve month phrases. The first check knows only 1 to 31; day 30 of February
// gets past it and is refused by the inspector_date constructor.
inspector_date DayOfMonthInYear(Month month, integer const& day, integer const& inYear) {
  if (!day_of_month::Holds(day.Value())) throw NoSuchObject();
  return inspector_date(day_of_month(day.Value()), month_of_year(month), year(inYear.Value()));
}

// Steps forward from the 1st by 0 to 6 days, so the result is day 1 to 7 and exists in whatever
// month is given.
inspector_date FirstOf(DayOfWeek wanted, month_and_year const& month) {
  inspector_date const first(day_of_month(1), month.Month(), month.Year());
  // Adding 7 keeps the dividend from going negative, since % would then give a negative remainder.
  // For the first Sunday of December 2026, whose 1st is a Tuesday: (0 + 7 - 2) % 7 = 5, hence 6
  // December.
  std::int64_t const ahead = (static_cast<std::int64_t>(wanted) + 7 - DayOfWeekOfDate(first).Number()) % 7;
  return inspector_date(day_of_month(1 + ahead), month.Month(), month.Year());
}

// Lets the core break the instant into calendar fields for the zone, then keeps the date and drops
// the time of day. The core's overflow exception is turned into NoSuchObject, so the phrase has no
// value instead of failing with a foreign error.
inspector_date DateInZone(moment const& time, TimeZone zone) {
  TimeObject reading;
  try {
    reading = TimeObject(AsInstant(time), zone);
  } catch (RequiredValueWouldOverflow const&) {
    // Before year 0 the calendar has no day to name.
    throw NoSuchObject();
  }
  return AsInspectorDate(reading.date);
}

}  // namespace

// Checks each field of the record alone, before the constructors see it. Whether the day fits its
// month is left to the inspector_date constructor, so a record of 30 February passes here and
// throws there.
inspector_date AsInspectorDate(DateRecord const& date) {
  // Widened to a plain number so that a record whose month is outside 1 to 12 can be caught by
  // comparison before FromNumber is called.
  auto const month = static_cast<std::int64_t>(date.month);
  if (!day_of_month::Holds(date.day) || month < 1 || month > 12 || !year::Holds(date.year))
    throw NoSuchObject();
  return inspector_date(day_of_month(date.day), month_of_year::FromNumber(month), year(date.year));
}

// Neither cast can lose digits: a day is at most 31 and a year at most 999999.
DateRecord AsDateRecord(inspector_date const& date) {
  return DateRecord{static_cast<std::uint8_t>(date.Day().Value()), date.Month().AsMonth(),
                    static_cast<std::uint32_t>(date.Year().Value())};
}

inspector_string DateAsString(inspector_date const& date) {
  // The core's fixed text has room for four digits of year; years run to six.
  unsigned char storage[32];
  // The longest text, such as "Sun, 13 Dec 999999", takes 18 characters, so the 32 bytes leave
  // room to spare. A longer format would need the array checked again.
  Buffer buffer{Data(storage, sizeof storage)};
  buffer << AsDateRecord(date);
  return CalendarString(buffer.Filled());
}

// Failures raised by the parser pass through untranslated, unlike the overflow in DateInZone. A
// date that parses must still pass the range checks of AsInspectorDate.
inspector_date StringAsDate(inspector_string const& text) { return AsInspectorDate(TextToDate(text.Ref())); }

day_of_month DayOfMonthOfDate(inspector_date const& date) { return date.Day(); }
month_of_year MonthOfDate(inspector_date const& date) { return date.Month(); }
year YearOfDate(inspector_date const& date) { return date.Year(); }
// Day number 0, 1 January of year 0, is a Saturday. Adding 6 before the remainder gives 6 for that
// day and 0 for the Sunday after it, the numbering FirstOf counts in.
day_of_week DayOfWeekOfDate(inspector_date const& date) {
  return day_of_week::FromNumber((AbsoluteDay(date) + 6) % 7);
}
// Only month and day go in, so 1 March yields the same day_of_year in leap years and common years.
day_of_year DayOfYearOfDate(inspector_date const& date) { return day_of_year(date.Month(), date.Day()); }
month_and_year MonthAndYearOfDate(inspector_date const& date) { return date.MonthAndYear(); }

// Defines one phrase function per month, with the month fixed at compile time. The index before Of
// is the day and the object after it is the year: 5 and 2026 given to the January function make 5
// January 2026.
#define ZLN_MONTH_DAY_OF_YEAR(Name, month)                             \
  inspector_date Name(integer const& day, Of, integer const& inYear) { \
    return DayOfMonthInYear(Month::month, day, inYear);                \
  }
ZLN_MONTH_DAY_OF_YEAR(JanuaryIntegerOfInteger, January)
ZLN_MONTH_DAY_OF_YEAR(FebruaryIntegerOfInteger, February)
ZLN_MONTH_DAY_OF_YEAR(MarchIntegerOfInteger, March)
ZLN_MONTH_DAY_OF_YEAR(AprilIntegerOfInteger, April)
ZLN_MONTH_DAY_OF_YEAR(MayIntegerOfInteger, May)
ZLN_MONTH_DAY_OF_YEAR(JuneIntegerOfInteger, June)
ZLN_MONTH_DAY_OF_YEAR(JulyIntegerOfInteger, July)
ZLN_MONTH_DAY_OF_YEAR(AugustIntegerOfInteger, August)
ZLN_MONTH_DAY_OF_YEAR(SeptemberIntegerOfInteger, September)
ZLN_MONTH_DAY_OF_YEAR(OctoberIntegerOfInteger, October)
ZLN_MONTH_DAY_OF_YEAR(NovemberIntegerOfInteger, November)
ZLN_MONTH_DAY_OF_YEAR(DecemberIntegerOfInteger, December)
#undef ZLN_MONTH_DAY_OF_YEAR

inspector_date FirstDayOfWeek(day_of_week const& weekday, Of, month_and_year const& month) {
  return FirstOf(weekday.AsDayOfWeek(), month);
}
inspector_date FirstSunday(month_and_year const& month) { return FirstOf(DayOfWeek::Sunday, month); }
inspector_date FirstMonday(month_and_year const& month) { return FirstOf(DayOfWeek::Monday, month); }
inspector_date FirstTuesday(month_and_year const& month) { return FirstOf(DayOfWeek::Tuesday, month); }
inspector_date FirstWednesday(month_and_year const& month) { return FirstOf(DayOfWeek::Wednesday, month); }
inspector_date FirstThursday(month_and_year const& month) { return FirstOf(DayOfWeek::Thursday, month); }
inspector_date FirstFriday(month_and_year const& month) { return FirstOf(DayOfWeek::Friday, month); }
inspector_date FirstSaturday(month_and_year const& month) { return FirstOf(DayOfWeek::Saturday, month); }

// The zone can change the day: 23:30 universal time on 31 December is already 1 January in a zone
// one hour ahead.
inspector_date DateOfMoment(time_zone const& zone, Of, moment const& time) {
  return DateInZone(time, zone.AsTimeZone());
}
// Reads the machine's zone at the call, so the result depends on more than the argument; its cast
// is registered with DependsOnLocalTimeZone for that reason.
inspector_date asLocalDate(moment const& time) { return DateInZone(time, TimeZone::Local()); }
inspector_date asUniversalDate(moment const& time) { return DateInZone(time, TimeZone()); }

namespace {

// Atomic because one thread may replace the clock while others load it in CurrentDate.
std::atomic<CurrentDateClock> currentDateClock{&moment_now};

// The day each thread saw first since its caches were last cleared.
ThreadLocalInspectorCache<inspector_date> currentDateCache;

}  // namespace

// Leaves the caches alone: a thread that already holds a date keeps it until its cache is cleared,
// and only then asks the new clock. The pointer is called without a null check, so it must name a
// function. Keep the answer to put the former clock back.
CurrentDateClock SetCurrentDateClock(CurrentDateClock clock) { return currentDateClock.exchange(clock); }

// A hit returns without touching the clock, which keeps the day steady across midnight. Threads
// fill their caches separately, so two of them can hold different days.
inspector_date CurrentDate() {
  if (inspector_date const* const cached = currentDateCache.Get()) return *cached;
  // If the clock's time has no date in the local zone, this throws before anything is stored, and
  // the next call tries again.
  inspector_date const today = DateOfMoment(local_time_zone_of(), Of{}, currentDateClock.load()());
  // The cache takes ownership of the heap copy; the caller gets a date by value, which outlives a
  // later clearing.
  return currentDateCache.Set(std::make_unique<inspector_date>(today));
}

// This and the other parts below start from CurrentDate instead of the clock, so they agree with
// one another: around New Year's midnight a thread cannot pair December with the new year while
// its cache stands.
day_of_week CurrentDayOfWeek() { return DayOfWeekOfDate(CurrentDate()); }
day_of_month CurrentDayOfMonth() { return CurrentDate().Day(); }
month_of_year CurrentMonth() { return CurrentDate().Month(); }
year CurrentYear() { return CurrentDate().Year(); }
day_of_year CurrentDayOfYear() { return DayOfYearOfDate(CurrentDate()); }
month_and_year CurrentMonthAndYear() { return CurrentDate().MonthAndYear(); }

// Feeds in the date itself, so the fingerprint changes when a cleared cache is refilled on another
// day. With an empty cache, this call is what fills it.
void DependsOnCurrentDate(Fingerprinter& fingerprinter) { fingerprinter << CurrentDate(); }

// The two parts may each be valid and still not fit: day 31 with April 2026 throws in the
// constructor.
inspector_date DayAndMonthAndYear(day_of_month const& day, month_and_year const& month) {
  return inspector_date(day, month.Month(), month.Year());
}
inspector_date MonthAndYearAndDay(month_and_year const& month, day_of_month const& day) {
  return DayAndMonthAndYear(day, month);
}
// A day_of_year carries a month and a day, not a running count, so no leap-year arithmetic is
// needed. 29 February joined to 2023 is refused by the constructor.
inspector_date DayOfYearAndYear(day_of_year const& day, year const& inYear) {
  return inspector_date(day.Day(), day.Month(), inYear);
}
inspector_date YearAndDayOfYear(year const& inYear, day_of_year const& day) {
  return DayOfYearAndYear(day, inYear);
}
// The month is given twice and must agree; 5 March with April 2026 has no value. After the check,
// only the year is still needed from the second operand.
inspector_date DayOfYearAndMonthAndYear(day_of_year const& day, month_and_year const& month) {
  if (!(day.Month() == month.Month())) throw NoSuchObject();
  return DayOfYearAndYear(day, month.Year());
}
inspector_date MonthAndYearAndDayOfYear(month_and_year const& month, day_of_year const& day) {
  return DayOfYearAndMonthAndYear(day, month);
}

// The day is never clamped to the month's end: 31 January plus one month throws, while plus two
// months gives 31 March. Adding months in steps can therefore fail where a single addition
// succeeds.
inspector_date operator+(inspector_date const& date, month_count const& months) {
  month_and_year const moved = date.MonthAndYear() + months;
  return inspector_date(date.Day(), moved.Month(), moved.Year());
}
inspector_date operator+(month_count const& months, inspector_date const& date) { return date + months; }
inspector_date operator-(inspector_date const& date, month_count const& months) { return date + -months; }

// The division floors to whole days before the day number moves: 13 December plus 36 hours is 14
// December.
inspector_date operator+(inspector_date const& date, time_interval const& interval) {
  // At most about 10^8 days either way, so the sum cannot overflow.
  return FromAbsoluteDay(AbsoluteDay(date) + (interval / day_of()).Value());
}
inspector_date operator+(time_interval const& interval, inspector_date const& date) {
  return date + interval;
}
// The interval is negated first and floored afterwards, so part of a day counts as a full day
// back: 14 December minus 36 hours is 12 December. Adding an interval and subtracting it again
// need not return to the start.
inspector_date operator-(inspector_date const& date, time_interval const& interval) {
  return date + -interval;
}

// Leap days are counted because day numbers are subtracted: 1 March 2024 minus 28 February 2024 is
// 2 days.
time_interval operator-(inspector_date const& a, inspector_date const& b) {
  return day_of() * integer(AbsoluteDay(a) - AbsoluteDay(b));
}

// Sums the days since 1970, the time since midnight and the zone's shift to universal time. For 2
// January 1970 at 01:00, two hours ahead of universal time: 1 day + 1 hour - 2 hours, which is
// 23:00 on 1 January.
moment DateAndTime(inspector_date const& date, zoned_time_of_day const& time) {
  // Both numbers come from the core's calendar, so its starting day cancels out. A date before
  // 1970 gives a negative count.
  std::int64_t const daysSince1970 = AbsoluteDay(date) - DateRecord{1, Month::January, 1970}.AbsoluteDay();
  return january_1_1970() + day_of() * integer(daysSince1970) + time.Time().SinceMidnight() +
         time.Zone().ToUniversal();
}
moment TimeAndDate(zoned_time_of_day const& time, inspector_date const& date) {
  return DateAndTime(date, time);
}

// The order is part of the result: swapping the two parts would change the fingerprint of every
// date.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, inspector_date const& date) {
  return fingerprinter << date.Day() << date.MonthAndYear();
}

namespace {

// Stands ahead of the registrations because objects in one file are constructed in order, and the
// current-date phrases name a function that uses this block.
GlobalDependencyDefinition const currentDateDependency("CurrentDateDependency", DependsOnCurrentDate);

}  // namespace

// The phrases below are given this function, which records the shared dependency, and not
// DependsOnCurrentDate, which writes the date's value.
void DependsOnCurrentDateDependency(Fingerprinter& fingerprinter) {
  Fingerprint_Global(fingerprinter, currentDateDependency.Block());
}

namespace {

// For results fixed by the operands alone; a phrase that reads the clock or the machine's zone
// must not carry it.
constexpr auto kPure = DependsOnlyOnParameters;
using Date = inspector_date;

// Registered in this order; unregistered in reverse at exit. Every phrase that reads the current
// date carries its dependency, the parts of it as much as the date itself.
Type<Date, Fingerprintable> const dateType;
ComparableInspectorRegistration<Date> const dateComparable(kPure);
// Property lists the object type first and the result second. PropertyByIndexOfObject below puts
// the result first, then the index, then the object, so the two are easy to mix up.
Property<Date, day_of_month> const dayOfMonthOfDate("day_of_month", "days_of_month", DayOfMonthOfDate, kPure);
Property<Date, month_of_year> const monthOfDate("month", "months", MonthOfDate, kPure);
Property<Date, year> const yearOfDate("year", "years", YearOfDate, kPure);
Property<Date, day_of_week> const dayOfWeekOfDate("day_of_week", "days_of_week", DayOfWeekOfDate, kPure);
Property<Date, day_of_year> const dayOfYearOfDate("day_of_year", "days_of_year", DayOfYearOfDate, kPure);
Property<Date, month_and_year> const monthAndYearOfDate("month_and_year", "months_and_years",
                                                        MonthAndYearOfDate, kPure);
// Both integers have the same type, so nothing but their position tells the day, as index, from
// the year, as object.
PropertyByIndexOfObject<Date, integer, integer> const januaryDate("january", "januarys",
                                                                  JanuaryIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, integer, integer> const februaryDate("february", "februarys",
                                                                   FebruaryIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, integer, integer> const marchDate("march", "marchs", MarchIntegerOfInteger,
                                                                kPure);
PropertyByIndexOfObject<Date, integer, integer> const aprilDate("april", "aprils", AprilIntegerOfInteger,
                                                                kPure);
PropertyByIndexOfObject<Date, integer, integer> const mayDate("may", "mays", MayIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, integer, integer> const juneDate("june", "junes", JuneIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, integer, integer> const julyDate("july", "julys", JulyIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, integer, integer> const augustDate("august", "augusts", AugustIntegerOfInteger,
                                                                 kPure);
PropertyByIndexOfObject<Date, integer, integer> const septemberDate("september", "septembers",
                                                                    SeptemberIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, integer, integer> const octoberDate("october", "octobers",
                                                                  OctoberIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, integer, integer> const novemberDate("november", "novembers",
                                                                   NovemberIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, integer, integer> const decemberDate("december", "decembers",
                                                                   DecemberIntegerOfInteger, kPure);
PropertyByIndexOfObject<Date, day_of_week, month_and_year> const firstWeekday("first", "firsts",
                                                                              FirstDayOfWeek, kPure);
Property<month_and_year, Date> const firstSunday("first sunday", "first sundays", FirstSunday, kPure);
Property<month_and_year, Date> const firstMonday("first monday", "first mondays", FirstMonday, kPure);
Property<month_and_year, Date> const firstTuesday("first tuesday", "first tuesdays", FirstTuesday, kPure);
Property<month_and_year, Date> const firstWednesday("first wednesday", "first wednesdays", FirstWednesday,
                                                    kPure);
Property<month_and_year, Date> const firstThursday("first thursday", "first thursdays", FirstThursday, kPure);
Property<month_and_year, Date> const firstFriday("first friday", "first fridays", FirstFriday, kPure);
Property<month_and_year, Date> const firstSaturday("first saturday", "first saturdays", FirstSaturday, kPure);
// Shares the phrase "date" with the next entry; the operands tell them apart, a text here, a zone
// and a time there.
NamedGlobalProperty<Date> const dateOfText("date", "dates", StringAsDate, kPure);
// Pure although zones matter, because the zone is an operand; compare "local date" below, which
// takes the zone from the machine.
PropertyByIndexOfObject<Date, time_zone, moment> const dateOfMoment("date", "dates", DateOfMoment, kPure);
GlobalProperty<Date> const currentDate("current date", "current dates", CurrentDate,
                                       DependsOnCurrentDateDependency);
GlobalProperty<day_of_week> const currentDayOfWeek("current day_of_week", "current days_of_week",
                                                   CurrentDayOfWeek, DependsOnCurrentDateDependency);
GlobalProperty<day_of_month> const currentDayOfMonth("current day_of_month", "current days_of_month",
                                                     CurrentDayOfMonth, DependsOnCurrentDateDependency);
GlobalProperty<month_of_year> const currentMonth("current month", "current months", CurrentMonth,
                                                 DependsOnCurrentDateDependency);
GlobalProperty<year> const currentYear("current year", "current years", CurrentYear,
                                       DependsOnCurrentDateDependency);
GlobalProperty<day_of_year> const currentDayOfYear("current day_of_year", "current days_of_year",
                                                   CurrentDayOfYear, DependsOnCurrentDateDependency);
GlobalProperty<month_and_year> const currentMonthAndYear("current month_and_year", "current months_and_years",
                                                         CurrentMonthAndYear, DependsOnCurrentDateDependency);
Cast<inspector_string, Date> const stringAsDate("date", StringAsDate, kPure);
Cast<Date, inspector_string> const dateAsString("string", DateAsString, kPure);
Cast<moment, Date> const timeAsLocalDate("local date", asLocalDate, DependsOnLocalTimeZone);
Cast<moment, Date> const timeAsUniversalDate("universal date", asUniversalDate, kPure);
// Concatenation is registered once per operand order, so each pair of types needs two entries and
// a function whose parameters follow that order.
BinaryOperator<day_of_month, month_and_year, Date> const dayAndMonth(BinaryOperatorID::Concatenate,
                                                                     DayAndMonthAndYear, kPure);
BinaryOperator<month_and_year, day_of_month, Date> const monthAndDay(BinaryOperatorID::Concatenate,
                                                                     MonthAndYearAndDay, kPure);
BinaryOperator<day_of_year, year, Date> const dayOfYearAndYear(BinaryOperatorID::Concatenate,
                                                               DayOfYearAndYear, kPure);
BinaryOperator<year, day_of_year, Date> const yearAndDayOfYear(BinaryOperatorID::Concatenate,
                                                               YearAndDayOfYear, kPure);
BinaryOperator<day_of_year, month_and_year, Date> const dayOfYearAndMonth(BinaryOperatorID::Concatenate,
                                                                          DayOfYearAndMonthAndYear, kPure);
BinaryOperator<month_and_year, day_of_year, Date> const monthAndDayOfYear(BinaryOperatorID::Concatenate,
                                                                          MonthAndYearAndDayOfYear, kPure);
// The plus and minus entries are given no function: their operand types select the operators
// defined above.
OperatorPlus<Date, month_count, Date> const datePlusMonths(kPure);
OperatorPlus<month_count, Date, Date> const monthsPlusDate(kPure);
BinaryOperatorMinus<Date, month_count, Date> const dateMinusMonths(kPure);
OperatorPlus<Date, time_interval, Date> const datePlusInterval(kPure);
OperatorPlus<time_interval, Date, Date> const intervalPlusDate(kPure);
BinaryOperatorMinus<Date, time_interval, Date> const dateMinusInterval(kPure);
// The one minus entry here whose result is an interval, not a date.
BinaryOperatorMinus<Date, Date, time_interval> const dateDifference(kPure);
BinaryOperator<Date, zoned_time_of_day, moment> const dateAndTime(BinaryOperatorID::Concatenate, DateAndTime,
                                                                  kPure);
BinaryOperator<zoned_time_of_day, Date, moment> const timeAndDate(BinaryOperatorID::Concatenate, TimeAndDate,
                                                                  kPure);

}  // namespace
