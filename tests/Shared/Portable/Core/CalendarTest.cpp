/*
 * Checks the calendar types (dates, clock times, zoned readings and microsecond instants) against
 * expected values, mostly as tables of rows run through one loop. Small builders make values
 * without checking them, so rows can hold impossible dates and clocks, and text renderers turn
 * results into strings that read well when a row fails. The tests go from name and length tables
 * to day numbers, then to arithmetic, and last to conversions between instants and zoned readings.
 * Much of the weight lies on the limits: where a result has no place in the calendar, the tests
 * expect an exception, and several then check that the operand kept its old value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "Core/Buffers.h"
#include "Core/Calendar.h"
#include "Core/Overflow.h"
#include "tests/UStringText.h"

namespace calendar_test {

namespace {

// Instants count microseconds from 1970-01-01 00:00:00 UTC, while arithmetic on TimeObject counts
// whole seconds; this factor joins the two.
constexpr std::int64_t kSecond = 1'000'000;
// Day numbers start with 0 at 0000-01-01 and are held in 32 unsigned bits, so this last one falls
// on 11759221-01-19.
constexpr std::uint32_t kLastDay = std::numeric_limits<std::uint32_t>::max();
// 0000-01-01 00:00:00 UTC, the first second of the calendar.
constexpr std::int64_t kFirstSecond = -62'167'219'200;

// Performs no range check, which the tests rely on to build month 13 or day 32. Arguments are cut
// to 8 bits for the day, so 256 would arrive as 0. The braces follow the field order of the
// record: day, month, year.
DateRecord Date(std::uint32_t year, unsigned month, unsigned day) {
  return DateRecord{static_cast<std::uint8_t>(day), static_cast<Month>(month), year};
}

// Unchecked like Date, so that 24:00:00 or 12:60:00 can be built; each argument must stay below
// 256 to arrive unchanged.
TimeOfDay Clock(unsigned hour, unsigned minute, unsigned second) {
  return TimeOfDay{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                   static_cast<std::uint8_t>(second)};
}

// Widths are minimums: year 0 prints as 0000 and year 11759221 in full. The buffer holds three
// 10-digit numbers, two dashes and the terminator, 33 characters in the worst case. The month
// needs its cast because a scoped enum does not convert to a number by itself.
std::string Text(DateRecord const& d) {
  char text[40];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u", unsigned(d.year), unsigned(d.month), unsigned(d.day));
  return text;
}

std::string Text(TimeOfDay const& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(t.hour), unsigned(t.minute),
                unsigned(t.second));
  return text;
}

// Prints the reading as it stands in its own zone, followed by the offset in seconds east of UTC.
// Equal instants in different zones therefore give different texts, as 22:13:20 with 0 and
// 03:43:20 with 19800 do.
std::string Text(TimeObject const& t) {
  return Text(t.date) + " " + Text(t.time) + " " + std::to_string(t.zone.secondsEast);
}

using zln_test::Text;

// The edge cases that matter most to callers, one row each.
TEST(CalendarTest, EdgeCases) {
  // The actual text is computed while the table is being built, so an exception from one row ends
  // the test before a single row is compared.
  struct Case {
    char const* what;
    std::string actual;
    std::string expected;
  };
  auto absolute = [](std::uint32_t n) {
    DateRecord d;
    d.SetAbsoluteDay(n);
    return Text(d);
  };
  // Starts from a reading in the default zone, offset 0, so the expected texts end in 0.
  auto moved = [](DateRecord date, TimeOfDay time, std::int64_t seconds) {
    TimeObject t(date, time, TimeZone());
    t += seconds;
    return Text(t);
  };
  // The clock comes in by value and the change works on that copy through a reference; the copy is
  // what gets printed.
  auto clock = [](TimeOfDay t, auto change) {
    change(t);
    return Text(t);
  };
  // Both hold the same microsecond count but different fields: 2023-11-14 22:13:20 here,
  // 2023-11-15 03:43:20 in the zone 19800 seconds east. Equality and difference must look at the
  // instant, not at the fields.
  TimeObject const utc(Instant(1'700'000'000 * kSecond), TimeZone());
  TimeObject const east(Instant(1'700'000'000 * kSecond), TimeZone(19800));
  // Year 0 is a leap year, which is why 0001-01-01 is day 366 and not 365. Day 59 counted from
  // zero is February 29 in a leap year (31 + 28 = 59) and March 1 in a common one. Instant -1 is a
  // microsecond before 1970 and rounds toward zero, so it reads as 00:00:00, while a whole second
  // before gives 23:59:59.
  Case const cases[] = {
      {"2000-02-29 valid", std::to_string(Date(2000, 2, 29).Valid()), "1"},
      {"1900-02-29 invalid", std::to_string(Date(1900, 2, 29).Valid()), "0"},
      {"0000-02-29 valid", std::to_string(Date(0, 2, 29).Valid()), "1"},
      {"absolute 0000-01-01", std::to_string(Date(0, 1, 1).AbsoluteDay()), "0"},
      {"absolute 0001-01-01", std::to_string(Date(1, 1, 1).AbsoluteDay()), "366"},
      {"absolute 1970-01-01", std::to_string(Date(1970, 1, 1).AbsoluteDay()), "719528"},
      {"1970-01-01 is a Thursday", std::to_string(int(Date(1970, 1, 1).DayOfWeek())), "4"},
      {"SetAbsoluteDay 365", absolute(365), "0000-12-31"},
      {"SetAbsoluteDay 366", absolute(366), "0001-01-01"},
      {"MonthOf 59 leap", std::to_string(int(MonthOf(59, true))), "2"},
      {"MonthOf 59 common", std::to_string(int(MonthOf(59, false))), "3"},
      {"instant -1", Text(TimeObject(Instant(-1), TimeZone())), "1970-01-01 00:00:00 0"},
      {"instant -1 s", Text(TimeObject(Instant(-kSecond), TimeZone())), "1969-12-31 23:59:59 0"},
      {"+1 s into 2001", moved(Date(2000, 12, 31), Clock(23, 59, 59), 1), "2001-01-01 00:00:00 0"},
      {"-86401 s from March", moved(Date(2000, 3, 1), Clock(0, 0, 0), -86401), "2000-02-28 23:59:59 0"},
      {"00:00:10 -= 20", clock(Clock(0, 0, 10), [](TimeOfDay& t) { t -= 20u; }), "23:59:50"},
      {"00:00:10 += -20", clock(Clock(0, 0, 10), [](TimeOfDay& t) { t += -20; }), "23:59:50"},
      {"same instant, two zones, equal", std::to_string(utc == east && east == utc), "1"},
      {"same instant, two zones, difference", std::to_string(east - utc), "0"},
      {"TextToDayOfWeek mon", std::to_string(int(TextToDayOfWeek(UTF8Ref("mon")))), "0"},
      {"TextToDayOfWeek empty", std::to_string(int(TextToDayOfWeek(UTF8Ref("")))), "0"},
  };
  for (Case const& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;

  // Saturday is 6, so 7 is the first value past the day table.
  EXPECT_THROW(DayOfWeekToText(static_cast<DayOfWeek>(7)), InvalidDay);
  EXPECT_THROW(MonthToTwoDigits(Month::None), InvalidMonth);
}

TEST(CalendarTest, MonthTables) {
  // Both numbers are for a common year; the loop adds the leap day where it belongs.
  struct Case {
    Month month;
    char const *shortName, *fullName, *digits;
    unsigned days;
    std::uint16_t before;
  };
  Case const cases[] = {
      {Month::January, "Jan", "January", "01", 31, 0},
      {Month::February, "Feb", "February", "02", 28, 31},
      {Month::March, "Mar", "March", "03", 31, 59},
      {Month::April, "Apr", "April", "04", 30, 90},
      {Month::May, "May", "May", "05", 31, 120},
      {Month::June, "Jun", "June", "06", 30, 151},
      {Month::July, "Jul", "July", "07", 31, 181},
      {Month::August, "Aug", "August", "08", 31, 212},
      {Month::September, "Sep", "September", "09", 30, 243},
      {Month::October, "Oct", "October", "10", 31, 273},
      {Month::November, "Nov", "November", "11", 30, 304},
      {Month::December, "Dec", "December", "12", 31, 334},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.fullName);
    EXPECT_EQ(Text(MonthToText(c.month)), c.shortName);
    EXPECT_EQ(Text(FullNameOfMonth(c.month)), c.fullName);
    EXPECT_EQ(Text(MonthToTwoDigits(c.month)), c.digits);
    EXPECT_EQ(DaysIn(c.month, false), c.days);
    // Only February grows in a leap year, from 28 to 29.
    EXPECT_EQ(DaysIn(c.month, true), c.days + (c.month == Month::February ? 1 : 0));
    EXPECT_EQ(DaysBefore(c.month, false), c.before);
    // The leap day falls at the end of February, so February still has 31 days before it, while
    // March goes from 59 to 60 and the later months shift alike.
    EXPECT_EQ(DaysBefore(c.month, true), c.before + (c.month > Month::February ? 1 : 0));
  }
}

TEST(CalendarTest, DayTables) {
  char const* const shortNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  char const* const fullNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                   "Thursday", "Friday", "Saturday"};
  // The index doubles as the enum value, which pins Sunday to 0 and Saturday to 6. The weekday
  // formula on day numbers depends on that order.
  for (int d = 0; d < 7; ++d) {
    auto const day = static_cast<DayOfWeek>(d);
    EXPECT_EQ(Text(DayOfWeekToText(day)), shortNames[d]);
    EXPECT_EQ(Text(FullNameOfDayOfWeek(day)), fullNames[d]);
    EXPECT_EQ(TextToDayOfWeek(UTF8Ref(shortNames[d])), day);
  }
  // Only the short names, byte for byte.
  for (char const* other : {"Monday", "MON", "Mo", "Mon "}) {
    // Text that matches no short name yields Sunday, the same value that "Sun" gives, so the
    // result alone does not tell the two apart.
    EXPECT_EQ(TextToDayOfWeek(UTF8Ref(other)), DayOfWeek::Sunday) << other;
  }
  // The explicit length keeps the zero byte as a fourth character. Built from the plain literal,
  // the view would end after "Sat" and match Saturday.
  EXPECT_EQ(TextToDayOfWeek(UTF8Ref(std::string_view("Sat\0", 4))), DayOfWeek::Sunday);
}

TEST(CalendarTest, NamesOutsideTheTablesThrow) {
  // The neighbours on both sides of 1 to 12, and the largest value of a byte.
  for (unsigned m : {0u, 13u, 255u}) {
    auto const month = static_cast<Month>(m);
    SCOPED_TRACE(m);
    EXPECT_THROW(DaysIn(month, false), InvalidMonth);
    EXPECT_THROW(DaysBefore(month, true), InvalidMonth);
    EXPECT_THROW(MonthToText(month), InvalidMonth);
    EXPECT_THROW(FullNameOfMonth(month), InvalidMonth);
    EXPECT_THROW(MonthToTwoDigits(month), InvalidMonth);
    // Arithmetic needs the month table; a day out of range is only counted.
    EXPECT_THROW(Date(2000, m, 1).AbsoluteDay(), InvalidMonth);
    EXPECT_THROW(Date(2000, m, 1).DayOfYear(), InvalidMonth);
    // Valid answers false for a month outside the table where the arithmetic above throws, so it
    // can be called on an unchecked record first.
    EXPECT_FALSE(Date(2000, m, 1).Valid());
  }
  for (unsigned d : {7u, 255u}) {
    EXPECT_THROW(DayOfWeekToText(static_cast<DayOfWeek>(d)), InvalidDay);
    EXPECT_THROW(FullNameOfDayOfWeek(static_cast<DayOfWeek>(d)), InvalidDay);
  }
  EXPECT_STREQ(InvalidMonth().what(), "InvalidMonth");
  EXPECT_STREQ(InvalidDay().what(), "InvalidDay");
}

TEST(CalendarTest, NamesWrittenToABufferAreCutToTheRoom) {
  // Eight places take both three-letter names with two to spare, so nothing is cut.
  BufferOfSize<8> wide;
  wide << Month::September << DayOfWeek::Friday;
  EXPECT_EQ(wide.Filled().AsStringView(), "SepFri");

  BufferOfSize<4> narrow;
  // "Wed" leaves one of the four places, so just the "M" of "May" fits.
  narrow << DayOfWeek::Wednesday << Month::May;
  EXPECT_EQ(narrow.Filled().AsStringView(), "WedM");
  narrow << Month::June;  // full: nothing written, no error
  EXPECT_EQ(narrow.Filled().AsStringView(), "WedM");
  // A full buffer does not hide a bad month: the name is looked up and rejected even though
  // nothing could be written.
  EXPECT_THROW(narrow << Month::None, InvalidMonth);
}

TEST(CalendarTest, LeapYears) {
  struct Case {
    std::uint32_t year;
    bool leap;
  };
  // 1900 and 2100 divide by 100 but not by 400, while 2000 and 11759200 (400 * 29398) divide by
  // 400. The rule holds for the whole 32-bit range of years, even past 11759221, where day numbers
  // end.
  Case const cases[] = {{0, true},     {1, false},       {4, true},           {100, false}, {400, true},
                        {1900, false}, {2000, true},     {2023, false},       {2024, true}, {2100, false},
                        {2400, true},  {11759200, true}, {4294967295u, false}};
  for (Case const& c : cases) {
    EXPECT_EQ(DateRecord::IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DateRecord::DaysIn(c.year), c.leap ? 366u : 365u) << c.year;
    EXPECT_EQ(Date(c.year, 2, 29).Valid(), c.leap) << c.year;
  }
}

TEST(CalendarTest, Validity) {
  struct Case {
    DateRecord date;
    bool valid;
  };
  // A default DateRecord is not a valid date, unlike the default TimeObject checked further down.
  // Year 0 counts as an ordinary year.
  Case const cases[] = {
      {Date(2024, 1, 31), true},  {Date(2024, 4, 30), true},   {Date(2024, 4, 31), false},
      {Date(2023, 2, 28), true},  {Date(2023, 2, 29), false},  {Date(2024, 2, 30), false},
      {Date(2024, 12, 31), true}, {Date(2024, 12, 32), false}, {Date(2024, 6, 0), false},
      {DateRecord(), false},      {Date(0, 1, 1), true},
  };
  for (Case const& c : cases) EXPECT_EQ(c.date.Valid(), c.valid) << Text(c.date);

  struct TimeCase {
    TimeOfDay time;
    bool valid;
  };
  TimeCase const times[] = {{Clock(0, 0, 0), true},
                            {Clock(23, 59, 59), true},
                            {Clock(24, 0, 0), false},
                            {Clock(12, 60, 0), false},
                            {Clock(12, 0, 60), false}};
  for (TimeCase const& c : times) EXPECT_EQ(c.time.Valid(), c.valid) << Text(c.time);

  EXPECT_TRUE(TimeObject().Valid());
  // One bad part is enough: here the date is wrong and the clock right, in the next line the other
  // way round. Second 60 is refused, so leap seconds have no reading.
  EXPECT_FALSE(TimeObject(Date(2023, 2, 29), Clock(0, 0, 0), TimeZone()).Valid());
  EXPECT_FALSE(TimeObject(Date(2024, 2, 29), Clock(23, 59, 60), TimeZone()).Valid());
}

TEST(CalendarTest, DayNumbers) {
  // Both day counts start at zero: January 1 is day 0 of its year, and December 31 is 364 or 365.
  struct Case {
    DateRecord date;
    std::uint32_t absolute;
    DayOfWeek weekday;
    std::uint16_t dayOfYear;
  };
  // The weekday is (day number + 6) % 7, since day 0 is a Saturday: 719528 + 6 = 719534 leaves 4,
  // Thursday. The last row widens to 64 bits first, because 4294967295 + 6 would wrap to 5 in 32
  // bits and give Friday, while the true sum leaves 2, Tuesday.
  Case const cases[] = {
      {Date(0, 1, 1), 0, DayOfWeek::Saturday, 0},
      {Date(0, 12, 31), 365, DayOfWeek::Sunday, 365},
      {Date(1, 1, 1), 366, DayOfWeek::Monday, 0},
      {Date(1582, 10, 15), 578101, DayOfWeek::Friday, 287},
      {Date(1900, 3, 1), 694020, DayOfWeek::Thursday, 59},
      {Date(1969, 12, 31), 719527, DayOfWeek::Wednesday, 364},
      {Date(1970, 1, 1), 719528, DayOfWeek::Thursday, 0},
      {Date(2000, 2, 29), 730544, DayOfWeek::Tuesday, 59},
      {Date(2000, 3, 1), 730545, DayOfWeek::Wednesday, 60},
      {Date(2024, 2, 29), 739310, DayOfWeek::Thursday, 59},
      {Date(2024, 12, 31), 739616, DayOfWeek::Tuesday, 365},
      {Date(9999, 12, 31), 3652424, DayOfWeek::Friday, 364},
      // The last day number of the 32-bit span.
      {Date(11759221, 1, 19), kLastDay, static_cast<DayOfWeek>((std::uint64_t(kLastDay) + 6) % 7), 18},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(Text(c.date));
    EXPECT_EQ(c.date.AbsoluteDay(), c.absolute);
    EXPECT_EQ(c.date.DayOfWeek(), c.weekday);
    EXPECT_EQ(c.date.DayOfYear(), c.dayOfYear);
    EXPECT_EQ(DateRecord::YearOf(c.absolute), c.date.year);
    // Ties the two counts together. For 2000-03-01 this is 730485 days before the year plus 60,
    // giving 730545.
    EXPECT_EQ(DateRecord::DaysBefore(c.date.year) + c.dayOfYear, c.absolute);
    DateRecord back;
    back.SetAbsoluteDay(c.absolute);
    EXPECT_EQ(Text(back), Text(c.date));
    // Starts with no usable day or month, so a correct result shows that SetDayOfYear needs just
    // the year and fills in the other two.
    DateRecord sameYear{0, Month::None, c.date.year};
    sameYear.SetDayOfYear(c.dayOfYear);
    EXPECT_EQ(Text(sameYear), Text(c.date));
  }
}

// Every day from 0000-01-01 to 9999-12-31 against a date counted forward one day at a time.
TEST(CalendarTest, SetAbsoluteDayWalksTheCalendar) {
  DateRecord expected = Date(0, 1, 1);
  std::uint32_t const last = Date(9999, 12, 31).AbsoluteDay();
  for (std::uint32_t n = 0; n <= last; ++n) {
    DateRecord d;
    d.SetAbsoluteDay(n);
    // Stops at the first wrong day. A single slip would otherwise repeat for the days after it and
    // flood the output, as the walk covers over 3.6 million.
    if (!(d == expected)) {
      ADD_FAILURE() << n << ": " << Text(d) << " instead of " << Text(expected);
      break;
    }
    // The day is raised before the comparison, so it may briefly be one past the month's end, at
    // most 32, before being reset to 1.
    if (++expected.day > DaysIn(expected.month, DateRecord::IsLeapYear(expected.year))) {
      expected.day = 1;
      if (expected.month == Month::December) {
        expected.month = Month::January;
        ++expected.year;
      } else {
        expected.month = static_cast<Month>(unsigned(expected.month) + 1);
      }
    }
  }
}

TEST(CalendarTest, MonthOfDayOfYear) {
  struct Case {
    std::uint16_t day;
    bool leap;
    Month month;
  };
  // Days count from zero, so December begins at 334 in a common year and at 335 in a leap year;
  // 334 is thus November when leap. Counts past the year's end, such as 400, stay in December
  // instead of failing.
  Case const cases[] = {
      {0, false, Month::January},    {30, false, Month::January},    {31, false, Month::February},
      {58, false, Month::February},  {58, true, Month::February},    {59, true, Month::February},
      {60, true, Month::March},      {333, false, Month::November},  {334, false, Month::December},
      {334, true, Month::November},  {364, false, Month::December},  {365, true, Month::December},
      {400, false, Month::December}, {65535, true, Month::December},
  };
  for (Case const& c : cases) EXPECT_EQ(MonthOf(c.day, c.leap), c.month) << c.day << (c.leap ? " leap" : "");
}

TEST(CalendarTest, OutOfRangeDaysAreCounted) {
  // Day 0 is the last day of the month before, day 31 of April the first of May.
  EXPECT_EQ(Date(2000, 1, 0).AbsoluteDay(), Date(1999, 12, 31).AbsoluteDay());
  EXPECT_EQ(Date(2000, 3, 0).AbsoluteDay(), Date(2000, 2, 29).AbsoluteDay());
  EXPECT_EQ(Date(2000, 4, 31).AbsoluteDay(), Date(2000, 5, 1).AbsoluteDay());
  // June 31 is counted as July 1, 30 days after June 1.
  EXPECT_EQ(Date(2000, 6, 31) - Date(2000, 6, 1), 30);
  // The 16-bit day of the year wraps for day 0 of January.
  EXPECT_EQ(Date(2000, 1, 0).DayOfYear(), 65535);

  // The surplus stays in December: 400 less the 334 days before it, plus 1, gives day 67. The
  // result is not a valid date.
  DateRecord runOn{0, Month::None, 2023};
  runOn.SetDayOfYear(400);
  EXPECT_EQ(Text(runOn), "2023-12-67");
  DateRecord tooFar = Date(2023, 5, 5);
  // Day 65535 would come out as December 65202. The call throws instead and leaves the date as it
  // was.
  EXPECT_THROW(tooFar.SetDayOfYear(65535), RequiredValueWouldOverflow);
  EXPECT_EQ(Text(tooFar), "2023-05-05");
}

TEST(CalendarTest, DateArithmetic) {
  DateRecord d = Date(2000, 2, 28);
  // The suffix matters: unsigned and signed counts go to separate overloads, and this sequence
  // runs += and -= through both. Subtracting -366 further down moves the date forward.
  d += 1u;
  EXPECT_EQ(Text(d), "2000-02-29");
  d += std::int32_t{-60};
  EXPECT_EQ(Text(d), "1999-12-31");
  d -= 365u;
  EXPECT_EQ(Text(d), "1998-12-31");
  d -= std::int32_t{-366};
  EXPECT_EQ(Text(d), "2000-01-01");
  EXPECT_EQ(Text(Date(2024, 2, 28) + 2u), "2024-03-01");
  EXPECT_EQ(Text(2u + Date(2023, 2, 28)), "2023-03-02");
  EXPECT_EQ(Text(Date(1970, 1, 1) - 1u), "1969-12-31");
  // Thirty years of 365 days make 10950, and the seven leap days from 1972 to 1996 bring it to
  // 10957. The difference is signed, so swapping the dates flips the sign.
  EXPECT_EQ(Date(2000, 1, 1) - Date(1970, 1, 1), 10957);
  EXPECT_EQ(Date(1970, 1, 1) - Date(2000, 1, 1), -10957);

  struct Less {
    DateRecord a, b;
    bool less;
  };
  // The rows are decided by year, then month, then day. In the first, second and last, the day
  // alone would give the opposite answer.
  Less const order[] = {
      {Date(1999, 12, 31), Date(2000, 1, 1), true}, {Date(2000, 1, 31), Date(2000, 2, 1), true},
      {Date(2000, 2, 1), Date(2000, 2, 2), true},   {Date(2000, 2, 2), Date(2000, 2, 2), false},
      {Date(2000, 3, 1), Date(2000, 2, 29), false},
  };
  for (Less const& c : order) EXPECT_EQ(c.a < c.b, c.less) << Text(c.a) << " < " << Text(c.b);
  EXPECT_TRUE(Date(2000, 2, 2) == Date(2000, 2, 2));
  EXPECT_FALSE(Date(2000, 2, 2) == Date(2001, 2, 2));
}

TEST(CalendarTest, DateArithmeticStaysInTheCalendar) {
  DateRecord const first = Date(0, 1, 1);
  DateRecord const last = Date(11759221, 1, 19);
  DateRecord d = first;
  EXPECT_THROW(d -= 1u, RequiredValueWouldOverflow);
  EXPECT_THROW(d += std::int32_t{-1}, RequiredValueWouldOverflow);
  // Checks the lower limit at the far end of the signed range too, where a wrapped day number
  // would look like a real date.
  EXPECT_THROW(d -= std::numeric_limits<std::int32_t>::max(), RequiredValueWouldOverflow);
  EXPECT_EQ(Text(d), "0000-01-01");
  d = last;
  EXPECT_THROW(d += 1u, RequiredValueWouldOverflow);
  EXPECT_THROW(d += std::int32_t{1}, RequiredValueWouldOverflow);
  // Subtracting the most negative count means adding 2147483648, which runs past the last day.
  EXPECT_THROW(d -= std::numeric_limits<std::int32_t>::min(), RequiredValueWouldOverflow);
  EXPECT_EQ(Text(d), "11759221-01-19");
  EXPECT_THROW(Date(0, 1, 0).AbsoluteDay(), RequiredValueWouldOverflow);
  EXPECT_THROW(Date(11759221, 1, 20).AbsoluteDay(), RequiredValueWouldOverflow);
  EXPECT_THROW(DateRecord::DaysBefore(11759222), RequiredValueWouldOverflow);
  // Year 11759221 starts 18 days before the last day number, so it is the last year with a start:
  // adding its 365 days gives 4294967642, beyond 32 bits.
  EXPECT_EQ(DateRecord::DaysBefore(11759221), 4294967277u);
  // The span is wider than a signed 32-bit difference.
  EXPECT_THROW(last - first, RequiredValueWouldOverflow);
  EXPECT_THROW(first - last, RequiredValueWouldOverflow);
  EXPECT_EQ(Date(5879610, 7, 11) - first, std::numeric_limits<std::int32_t>::max());

  // The most negative count moves a date both ways.
  d = Date(2000, 1, 1);
  // Negating this count within 32 signed bits would overflow, yet the date must move forward by
  // exactly 2147483648 days.
  d -= std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(d.AbsoluteDay(), Date(2000, 1, 1).AbsoluteDay() + 2147483648u);
  d += std::numeric_limits<std::int32_t>::min();
  EXPECT_EQ(Text(d), "2000-01-01");
}

TEST(CalendarTest, TimeOfDayArithmetic) {
  // The count is 64 bits wide so one column can hold both the largest unsigned and the most
  // negative signed 32-bit value; the loop narrows it to pick the overload.
  struct Case {
    TimeOfDay start;
    char op;
    std::int64_t count;  // applied as the type below
    bool isSigned;
    char const* expected;
  };
  // Whole days drop out and the rest wraps around midnight. 4294967295 seconds are 49710 days and
  // 23295 seconds, so adding them to midnight gives 06:28:15 and subtracting them gives 86400 -
  // 23295 = 63105, or 17:31:45.
  Case const cases[] = {
      {Clock(0, 0, 10), '-', 20, false, "23:59:50"},
      {Clock(0, 0, 10), '+', -20, true, "23:59:50"},
      {Clock(0, 0, 10), '-', -20, true, "00:00:30"},
      {Clock(23, 59, 59), '+', 1, false, "00:00:00"},
      {Clock(12, 0, 0), '+', 3 * 86400 + 61, false, "12:01:01"},
      {Clock(12, 0, 0), '-', 3 * 86400 + 61, false, "11:58:59"},
      {Clock(0, 0, 0), '+', 4294967295, false, "06:28:15"},
      {Clock(0, 0, 0), '-', 4294967295, false, "17:31:45"},
      {Clock(0, 0, 0), '+', std::numeric_limits<std::int32_t>::min(), true, "20:45:52"},
      {Clock(0, 0, 0), '-', std::numeric_limits<std::int32_t>::min(), true, "03:14:08"},
      {Clock(0, 0, 0), '+', std::numeric_limits<std::int32_t>::max(), true, "03:14:07"},
      // Fields out of range are counted, then the clock is whole again.
      {Clock(25, 0, 0), '+', 0, false, "01:00:00"},
  };
  for (Case const& c : cases) {
    TimeOfDay t = c.start;
    if (c.isSigned) {
      auto const n = static_cast<std::int32_t>(c.count);
      c.op == '+' ? t += n : t -= n;
    } else {
      auto const n = static_cast<std::uint32_t>(c.count);
      c.op == '+' ? t += n : t -= n;
    }
    EXPECT_EQ(Text(t), c.expected) << Text(c.start) << " " << c.op << " " << c.count;
  }

  TimeOfDay t;
  t.SetSecondOfDay(86399);
  EXPECT_EQ(Text(t), "23:59:59");
  // A count beyond one day is reduced to its place within the day, so SecondOfDay returns 3661 and
  // not 90061.
  t.SetSecondOfDay(86400 + 3661);
  EXPECT_EQ(Text(t), "01:01:01");
  EXPECT_EQ(t.SecondOfDay(), 3661u);
  // Differences stay within the day, never wrapped.
  EXPECT_EQ(Clock(0, 0, 0) - Clock(23, 59, 59), -86399);
  EXPECT_EQ(Clock(23, 59, 59) - Clock(0, 0, 0), 86399);
  EXPECT_TRUE(Clock(9, 59, 59) < Clock(10, 0, 0));
  EXPECT_TRUE(Clock(10, 0, 59) < Clock(10, 1, 0));
  EXPECT_TRUE(Clock(10, 1, 0) < Clock(10, 1, 1));
  EXPECT_FALSE(Clock(10, 1, 1) < Clock(10, 1, 1));
  EXPECT_TRUE(Clock(10, 1, 1) == Clock(10, 1, 1));
}

TEST(CalendarTest, InstantsReadInZones) {
  struct Case {
    std::int64_t microseconds;
    std::int32_t zone;
    char const* reading;
  };
  // Parts of a second are cut toward zero on both sides of 1970: -999'999 reads as 00:00:00 and
  // -1'000'001 as 23:59:59. The range check applies to the zoned reading, so the second before the
  // calendar starts is still readable 3600 seconds east, as 00:59:59.
  Case const cases[] = {
      {0, 0, "1970-01-01 00:00:00 0"},
      {0, 19800, "1970-01-01 05:30:00 19800"},
      {0, -18000, "1969-12-31 19:00:00 -18000"},
      {999'999, 0, "1970-01-01 00:00:00 0"},
      {-999'999, 0, "1970-01-01 00:00:00 0"},
      {-1'000'001, 0, "1969-12-31 23:59:59 0"},
      {-86'400 * kSecond, 0, "1969-12-31 00:00:00 0"},
      {-86'401 * kSecond, -18000, "1969-12-30 18:59:59 -18000"},
      {-2'208'988'800 * kSecond, 0, "1900-01-01 00:00:00 0"},
      {951'782'400 * kSecond, 0, "2000-02-29 00:00:00 0"},
      {951'782'400 * kSecond, -18000, "2000-02-28 19:00:00 -18000"},
      {1'700'000'000 * kSecond, 0, "2023-11-14 22:13:20 0"},
      {1'700'000'000 * kSecond, 19800, "2023-11-15 03:43:20 19800"},
      {1'709'208'000 * kSecond + 123, -18000, "2024-02-29 07:00:00 -18000"},
      {253'402'300'799 * kSecond, 0, "9999-12-31 23:59:59 0"},
      {253'402'300'799 * kSecond, 50400, "10000-01-01 13:59:59 50400"},
      {kFirstSecond * kSecond, 0, "0000-01-01 00:00:00 0"},
      {(kFirstSecond - 1) * kSecond, 3600, "0000-01-01 00:59:59 3600"},
      {std::numeric_limits<std::int64_t>::max(), 0, "294247-01-10 04:00:54 0"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.microseconds);
    TimeObject const t(Instant(c.microseconds), TimeZone(c.zone));
    EXPECT_EQ(Text(t), c.reading);
    EXPECT_EQ(t.zone, TimeZone(c.zone));
    // Back to the instant, less its part of a second.
    EXPECT_EQ(Instant(t).Microseconds(), c.microseconds / kSecond * kSecond);
  }
}

TEST(CalendarTest, InstantsRoundTripInEveryZone) {
  std::int32_t const zones[] = {0, 19800, -18000, 50400, -43200, 1, -1};
  // The step is 90 days and 1777 seconds, so the time of day shifts by 29:37 on each pass and the
  // samples fall on varied dates and clocks, from about 1811 to 2128. Whole seconds lose nothing
  // in the reading, which lets the round trip be compared exactly.
  for (std::int64_t s = -5'000'000'000; s <= 5'000'000'000; s += 7'777'777) {
    for (std::int32_t z : zones) {
      TimeObject const t(Instant(s * kSecond), TimeZone(z));
      ASSERT_TRUE(t.Valid()) << s << " " << z;
      ASSERT_EQ(Instant(t), Instant(s * kSecond)) << s << " " << z;
      ASSERT_EQ(t - TimeObject(Instant(s * kSecond), TimeZone()), 0) << s << " " << z;
    }
  }
}

TEST(CalendarTest, InstantsOutsideTheCalendarThrow) {
  EXPECT_THROW(TimeObject(Instant((kFirstSecond - 1) * kSecond), TimeZone()), RequiredValueWouldOverflow);
  // The instant itself is the first second of the calendar, but one second west it would read as
  // the day before, which has no number.
  EXPECT_THROW(TimeObject(Instant(kFirstSecond * kSecond), TimeZone(-1)), RequiredValueWouldOverflow);
  EXPECT_THROW(TimeObject(Instant::Never(), TimeZone()), RequiredValueWouldOverflow);
  // Even the largest eastward offset does not bring Never into the calendar.
  EXPECT_THROW(TimeObject(Instant::Never(), TimeZone(std::numeric_limits<std::int32_t>::max())),
               RequiredValueWouldOverflow);

  // Readings later than the 64-bit microsecond count have no Instant.
  TimeObject const latest{Instant(std::numeric_limits<std::int64_t>::max()), TimeZone()};
  // The latest reading has lost its 775'807 microseconds, so the next whole second is already past
  // the 64-bit count.
  EXPECT_THROW((void)Instant(latest + 1), RequiredValueWouldOverflow);
  EXPECT_THROW((void)Instant(TimeObject(Date(11759221, 1, 19), Clock(23, 59, 59), TimeZone())),
               RequiredValueWouldOverflow);
  // The zone is taken off before the check: a reading past the limit whose zone brings it back.
  TimeObject const eastOfLatest(Date(294247, 1, 10), Clock(5, 0, 54), TimeZone(3600));
  // 05:00:54 at an offset of 3600 is 04:00:54 UTC, the second that holds the largest count, so the
  // result is that count without its part of a second.
  EXPECT_EQ(Instant(eastOfLatest).Microseconds(), std::numeric_limits<std::int64_t>::max() - 775'807);
  // The first second of the calendar east of UTC has an Instant before it.
  EXPECT_EQ(Instant(TimeObject(Date(0, 1, 1), Clock(0, 0, 0), TimeZone(1))).Microseconds(),
            (kFirstSecond - 1) * kSecond);
}

TEST(CalendarTest, MovingATimeObject) {
  struct Case {
    DateRecord date;
    TimeOfDay time;
    std::int64_t seconds;
    char const* expected;
  };
  // Moves cross a year's end, a leap day in both directions, and the start of 1970. From
  // 2023-03-01, 366 days are needed to reach 2024-03-01, because February 29 lies between.
  Case const cases[] = {
      {Date(2000, 12, 31), Clock(23, 59, 59), 1, "2001-01-01 00:00:00 0"},
      {Date(2000, 3, 1), Clock(0, 0, 0), -86401, "2000-02-28 23:59:59 0"},
      {Date(2000, 3, 1), Clock(0, 0, 0), -1, "2000-02-29 23:59:59 0"},
      {Date(1970, 1, 1), Clock(0, 0, 0), -86400, "1969-12-31 00:00:00 0"},
      {Date(2023, 3, 1), Clock(12, 0, 0), 366 * 86400, "2024-03-01 12:00:00 0"},
      {Date(2024, 2, 29), Clock(12, 0, 0), 86400 + 43200, "2024-03-02 00:00:00 0"},
      {Date(2024, 2, 29), Clock(12, 0, 0), 0, "2024-02-29 12:00:00 0"},
  };
  for (Case const& c : cases) {
    TimeObject const t(c.date, c.time, TimeZone());
    TimeObject moved = t;
    moved += c.seconds;
    EXPECT_EQ(Text(moved), c.expected) << Text(t) << " + " << c.seconds;
    EXPECT_EQ(Text(t + c.seconds), c.expected);
    // Moving back by the same count must restore the start, and the difference must return the
    // count itself, so +, - and += cannot drift apart.
    EXPECT_EQ(Text(moved - c.seconds), Text(t));
    EXPECT_EQ(moved - t, c.seconds);
  }

  TimeObject t(Date(2000, 1, 1), Clock(0, 0, 0), TimeZone());
  // The two smaller counts are about 4305555555 days, just more than 32 bits hold. Cut to 32 bits
  // they would leave some ten million days and pass for an ordinary move. Each count is tried with
  // both signs of movement, including the minimum, which has no positive 64-bit counterpart.
  for (std::int64_t s : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                         std::int64_t{372'000'000'000'000}, std::int64_t{-372'000'000'000'000}}) {
    EXPECT_THROW(t += s, RequiredValueWouldOverflow) << s;
    EXPECT_THROW(t - s, RequiredValueWouldOverflow) << s;
  }
  EXPECT_EQ(Text(t), "2000-01-01 00:00:00 0");
  // 730485 is the day number of 2000-01-01, so this count lands exactly on the calendar's first
  // second, and one second more has to throw.
  std::int64_t const toFirstSecond = -std::int64_t{730485} * 86400;
  EXPECT_THROW(t += toFirstSecond - 1, RequiredValueWouldOverflow);
  EXPECT_EQ(Text(t + toFirstSecond), "0000-01-01 00:00:00 0");
}

TEST(CalendarTest, ZonesOfATimeObject) {
  TimeObject t(Date(2000, 1, 1), Clock(0, 0, 0), TimeZone());
  // Taken before the zone changes, to show that SetTimeZone rewrites date and clock but keeps the
  // instant.
  Instant const instant(t);
  t.SetTimeZone(TimeZone(19800));
  EXPECT_EQ(Text(t), "2000-01-01 05:30:00 19800");
  t.SetTimeZone(TimeZone(-18000));
  EXPECT_EQ(Text(t), "1999-12-31 19:00:00 -18000");
  EXPECT_EQ(Instant(t), instant);

  TimeObject const later(Date(2000, 1, 1), Clock(1, 0, 0), TimeZone(3600));  // 00:00 UTC
  // 22:00 at an offset of -3600 is 23:00 UTC, one hour before the other time.
  TimeObject const earlier(Date(1999, 12, 31), Clock(22, 0, 0), TimeZone(-3600));
  EXPECT_TRUE(later == t);
  EXPECT_TRUE(t == later);
  EXPECT_EQ(later - earlier, 3600);
  EXPECT_EQ(earlier - later, -3600);
  EXPECT_TRUE(earlier < later);
  EXPECT_FALSE(later < earlier);
  EXPECT_FALSE(later < t);
  // The other is read in this one's zone: the dates differ, the times alone would mislead.
  TimeObject const nextDay(Date(2000, 1, 2), Clock(0, 30, 0), TimeZone(7200));  // 22:30 UTC, Jan 1
  TimeObject const lateUTC(Date(2000, 1, 1), Clock(23, 0, 0), TimeZone());
  // In UTC the times are 23:00 and 22:30 on the same day, so the one with the later date comes
  // first.
  EXPECT_FALSE(lateUTC < nextDay);
  EXPECT_TRUE(nextDay < lateUTC);
}

TEST(CalendarTest, ZonedTimesOfDay) {
  // All three mean 12:00 UTC: 17:30 less 5:30, and 7:00 plus 5:00.
  ZonedTimeOfDay noon{Clock(12, 0, 0), TimeZone()};
  ZonedTimeOfDay const india{Clock(17, 30, 0), TimeZone(19800)};
  ZonedTimeOfDay const newYork{Clock(7, 0, 0), TimeZone(-18000)};
  EXPECT_TRUE(noon == india);
  EXPECT_TRUE(india == newYork);
  // The outer parentheses are needed: the macro would otherwise take the comma between the braces
  // as the start of another argument.
  EXPECT_FALSE(noon == (ZonedTimeOfDay{Clock(12, 0, 0), TimeZone(60)}));

  // Fourteen hours west, noon UTC reads 22:00 of the day before. No date is kept, so the clock
  // just wraps.
  noon.SetTimeZone(TimeZone(-50400));
  EXPECT_EQ(Text(noon.time), "22:00:00");
  EXPECT_EQ(noon.zone, TimeZone(-50400));
  noon.SetTimeZone(TimeZone(50400));
  EXPECT_EQ(Text(noon.time), "02:00:00");
  // The most distant zones differ by more than a signed 32-bit count of seconds.
  ZonedTimeOfDay far{Clock(0, 0, 0), TimeZone(std::numeric_limits<std::int32_t>::min())};
  // The offsets are 4294967295 seconds apart, so their difference needs more than 32 signed bits;
  // its remainder of 23295 seconds gives 06:28:15.
  far.SetTimeZone(TimeZone(std::numeric_limits<std::int32_t>::max()));
  EXPECT_EQ(Text(far.time), "06:28:15");
}

TEST(CalendarTest, Now) {
  // The two outer instants bracket the calls under test, so the order of these lines must stay.
  Instant const before = Instant::Now();
  TimeObject const gmt = NowGMT();
  TimeObject const local = NowLocalTime();
  DateRecord const today = Today(TimeZone(19800));
  Instant const after = Instant::Now();

  EXPECT_EQ(gmt.zone, TimeZone());
  EXPECT_EQ(local.zone, TimeZone::Local());
  for (TimeObject const& t : {gmt, local}) {
    // The readings drop their part of a second, so the lower bound must drop it as well, or a
    // reading from the same second would seem too early. The upper bound needs no such cut.
    EXPECT_GE(Instant(t), Instant(before.Microseconds() / kSecond * kSecond));
    EXPECT_LE(Instant(t), after);
  }
  DateRecord const first = TimeObject(before, TimeZone(19800)).date;
  DateRecord const last = TimeObject(after, TimeZone(19800)).date;
  // Midnight in that zone may pass between the two instants, so the date at either end is
  // accepted.
  EXPECT_TRUE(today == first || today == last) << Text(today);
}

}  // namespace

}  // namespace calendar_test
