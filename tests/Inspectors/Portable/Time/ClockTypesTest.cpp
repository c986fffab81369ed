/*
 * Exercises zoned times of day, time ranges, timed values, formats and the current date through
 * their texts, their operators and the dependency that phrases declare. Small helpers turn C
 * strings into values and values back into std::string, so that expectations compare plain text.
 * Local results depend on the TZ environment variable, which is process-wide state: a ZoneRule
 * object sets it and puts it back on destruction. The current-date tests also swap the clock for a
 * function that reads a global moment, and clear the caches around each test because a day, once
 * read, is kept.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorCallbacks.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Inspectors/Portable/Text/FormatInspectors.h"
#include "Inspectors/Portable/Time/DateInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeOfDayInspectors.h"
#include "Inspectors/Portable/Time/TimeRangeInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"
#include "Inspectors/Portable/Time/TimedValueInspectors.h"
#include "Inspectors/Portable/Time/ZonedTimeOfDayInspectors.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"

namespace clock_types_test {

using namespace builtin_inspector_test;

namespace {

// Copies the bytes, so the result outlives the temporary inspector_string that callers usually
// pass.
std::string Text(inspector_string const& value) { return std::string(value.Bytes().AsStringView()); }

zoned_time_of_day Zoned(char const* text) { return StringAsZonedTimeOfDay(String(text)); }

// Sets a zone rule for one test and gives the machine's back afterwards.
class ZoneRule {
 public:
  // The old value must be copied before setenv runs, because the pointer from getenv may no longer
  // be valid once the variable is changed.
  explicit ZoneRule(char const* rule) {
    if (char const* const saved = std::getenv("TZ")) m_saved = saved;
    ::setenv("TZ", rule, 1);
  }
  ~ZoneRule() {
    // An empty optional means TZ was not set at all, which differs from TZ set to an empty text;
    // the first is restored by unsetting the variable.
    if (m_saved) {
      ::setenv("TZ", m_saved->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }
  // A copy would restore the variable a second time, perhaps in the middle of another rule's life.
  ZoneRule(ZoneRule const&) = delete;
  ZoneRule& operator=(ZoneRule const&) = delete;

 private:
  std::optional<std::string> m_saved;
};

// The language's "<" of zoned readings compares across zones and is no order: the unique values
// sort by the universal reading and the zone, which must be a strict weak order over any set,
// the readings of one instant in several zones and the readings that wrap around midnight
// included.
TEST(ClockTypesTest, ZonedUniqueValuesSortByAStrictWeakOrder) {
  // Several entries share one universal reading on purpose: "00:00 +0000", "23:59 -0001" and
  // "22:00 -0200" all fall on 00:00. The last two entries carry the extreme zone intervals, where
  // careless arithmetic would overflow.
  std::vector<zoned_time_of_day> const readings = {
      Zoned("12:00 +0000"),
      Zoned("13:00 +0100"),
      Zoned("23:00 +0000"),
      Zoned("00:30 +0100"),
      Zoned("12:00 gmt"),
      Zoned("00:00 +0000"),
      Zoned("23:59 -0001"),
      Zoned("12:00 +9999"),
      Zoned("12:00 -9999"),
      Zoned("22:00 -0200"),
      zoned_time_of_day(Noon(), time_zone(least_time_interval_of())),
      zoned_time_of_day(Noon(), time_zone(greatest_time_interval_of()))};
  // The language's relation runs in a circle here, which an ordered map must never see.
  EXPECT_TRUE(Zoned("23:00 +0000") < Zoned("00:30 +0100"));
  // In universal terms the three readings are 23:00, 23:30 and 00:00. Each is less than the next,
  // and the last is less than the first again, because 22:00 -0200 wraps past midnight.
  EXPECT_TRUE(Zoned("00:30 +0100") < Zoned("22:00 -0200"));
  EXPECT_TRUE(Zoned("22:00 -0200") < Zoned("23:00 +0000"));
  UniversalReadingOrder const less;
  // Twelve readings give 1,728 triples, so every combination is tried, including those that name
  // the same reading two or three times.
  for (auto const& a : readings) {
    EXPECT_FALSE(less(a, a)) << Text(ZonedTimeOfDayAsString(a));
    for (auto const& b : readings) {
      if (less(a, b)) {
        EXPECT_FALSE(less(b, a));
      }
      for (auto const& c : readings) {
        if (less(a, b) && less(b, c)) {
          EXPECT_TRUE(less(a, c));
        }
        // Incomparability is transitive as well.
        bool const abEquivalent = !less(a, b) && !less(b, a);
        bool const bcEquivalent = !less(b, c) && !less(c, b);
        if (abEquivalent && bcEquivalent) {
          EXPECT_TRUE(!less(a, c) && !less(c, a));
        }
      }
    }
  }
  // The same instant in two zones stays two values; the same reading twice is one.
  EXPECT_TRUE(less(Zoned("13:00 +0100"), Zoned("12:00 +0000")) ||
              less(Zoned("12:00 +0000"), Zoned("13:00 +0100")));
  // "gmt" and "+0000" name the same zone, so neither reading sorts before the other and a set
  // keeps just one of them.
  EXPECT_FALSE(less(Zoned("12:00 gmt"), Zoned("12:00 +0000")));
  EXPECT_FALSE(less(Zoned("12:00 +0000"), Zoned("12:00 gmt")));
}

// "+9999" is read as 99 hours and 99 minutes, which makes 100 hours 39 minutes and prints as
// "+10039". The hours take as many digits as they need, and the last two digits are always the
// minutes.
TEST(ClockTypesTest, ZonesOfAHundredHoursAndMorePrintEveryDigit) {
  struct Case {
    zoned_time_of_day value;
    char const* text;
  };
  // A zone holds the interval that leads from local to universal time, so a negative interval lies
  // east and prints with "+". The least interval is -2^63 microseconds, whose magnitude does not
  // fit a signed 64-bit count; it comes to 2562047788 hours and 54 seconds, hence the minutes
  // "00".
  time_interval const hours = hour_of() * integer(100'000);
  for (Case const& c :
       {Case{Zoned("12:00 +9999"), "12:00:00 +10039"}, Case{Zoned("12:00 -9999"), "12:00:00 -10039"},
        Case{zoned_time_of_day(Noon(), time_zone(-hours)), "12:00:00 +10000000"},
        Case{zoned_time_of_day(Noon(), time_zone(least_time_interval_of())), "12:00:00 +256204778800"},
        Case{zoned_time_of_day(Noon(), time_zone(greatest_time_interval_of())), "12:00:00 -256204778800"}}) {
    EXPECT_EQ(Text(ZonedTimeOfDayAsString(c.value)), c.text);
  }
}

// POSIX rules count the offset westwards, so "XST-3" is three hours east of universal time. A
// reading without a zone takes the local one unchanged, while 13:05 +0000 is converted to 16:05
// +0300.
TEST(ClockTypesTest, LocalZonedReadingsFollowTheMachinesZone) {
  ZoneRule const rule("XST-3");
  EXPECT_EQ(Text(ZonedTimeOfDayAsString(StringAsLocalZonedTimeOfDay(String("13:05")))), "13:05:00 +0300");
  EXPECT_EQ(Text(ZonedTimeOfDayAsString(StringAsLocalZonedTimeOfDay(String("13:05 +0000")))),
            "16:05:00 +0300");
  EXPECT_EQ(Text(asString(CurrentTime().Zone())), "+0300");
}

TEST(ClockTypesTest, RangeTextShowsBothEndsInTheLocalZone) {
  time_range const firstDay(january_1_1970(), january_1_1970() + day_of());
  {
    // The inner scope ends this rule before the next one starts, so the second object saves the
    // machine's own value and not "UTC0". The range itself is built once; only its text follows
    // the zone.
    ZoneRule const rule("UTC0");
    EXPECT_EQ(Text(asString(firstDay)), "Thu, 01 Jan 1970 00:00:00 +0000 to Fri, 02 Jan 1970 00:00:00 +0000");
  }
  ZoneRule const rule("XST-3");
  EXPECT_EQ(Text(asString(firstDay)), "Thu, 01 Jan 1970 03:00:00 +0300 to Fri, 02 Jan 1970 03:00:00 +0300");
}

TEST(ClockTypesTest, TimedValuesAreTaggedPairsOfRangeAndValue) {
  EXPECT_STREQ(TimedValue<integer>::TypeName(), "timed( time range, integer )");
  EXPECT_STREQ(TimedValue<boolean>::TypeName(), "timed( time range, boolean )");
  GuardType const& range = builtin_inspector_test::Type("time range");
  // Types are compared by address, so the product must yield the very type object registered under
  // that name. The range may stand on either side of the operator, and the pair still lists it
  // first.
  EXPECT_EQ(range.BinaryOperator(BinaryOperatorID::Times, builtin_inspector_test::Type("integer")).resultType,
            &builtin_inspector_test::Type("timed( time range, integer )"));
  EXPECT_EQ(builtin_inspector_test::Type("boolean").BinaryOperator(BinaryOperatorID::Times, range).resultType,
            &builtin_inspector_test::Type("timed( time range, boolean )"));
}

// Whatever reads the machine's zone or clock says so, or its result would be reused after the
// zone or the time changed.
TEST(ClockTypesTest, PhrasesThatReadTheMachineRecordIt) {
  EXPECT_EQ(CastFrom("time range", "string").fingerprint, &DependsOnTimeZoneDependency);
  EXPECT_EQ(builtin_inspector_test::Type("format")
                .BinaryOperator(BinaryOperatorID::Plus, builtin_inspector_test::Type("time"))
                .fingerprint,
            &DependsOnTimeZoneDependency);
  // Adding a string to a format involves no zone, whereas adding a time prints it in local form.
  // The two overloads therefore declare different dependencies.
  EXPECT_EQ(builtin_inspector_test::Type("format")
                .BinaryOperator(BinaryOperatorID::Plus, builtin_inspector_test::Type("string"))
                .fingerprint,
            &DependsOnlyOnParameters);
  // The local cast offers no dependency function at all, while its universal twin depends on
  // nothing but its input.
  EXPECT_EQ(CastFrom("string", "local zoned time_of_day").fingerprint, nullptr);
  EXPECT_EQ(CastFrom("string", "universal zoned time_of_day").fingerprint, &DependsOnlyOnParameters);
  EXPECT_EQ(Find("", "current time_of_day", "").fingerprint, nullptr);
  EXPECT_EQ(Find("", "current time_of_day", "time zone").fingerprint, nullptr);
  EXPECT_EQ(CastFrom("time of day", "string").fingerprint, &DependsOnlyOnParameters);
}

TEST(ClockTypesTest, FormatErrorsNameTheirCause) {
  EXPECT_EQ(std::string(InvalidFormatKey(UTF8Ref("name")).what()), "Invalid non-numeric format key: name");
  EXPECT_EQ(std::string(InvalidFormatArgumentCount(3, 2).what()),
            "Invalid format argument count: expected 3, found 2");
  // Keys count from zero, so the highest key 4294967295 needs 4294967296 arguments. That count is
  // one more than 32 bits can hold and would wrap to 0 there.
  EXPECT_EQ(format(String("{4294967295}")).ExpectedCount(), std::uint64_t{4294967296});
}

// The clock of the current-date tests: moved by hand across midnight.
moment fakeNow;
// A plain function, since the clock is installed by function pointer and cannot carry state of its
// own; the moment has to be global.
moment FakeNow() { return fakeNow; }

class CurrentDateTest : public ::testing::Test {
 protected:
  // Clearing first drops a day that an earlier test may have left on this thread, which would
  // otherwise hide the fake clock.
  void SetUp() override {
    Clear_Inspector_Caches(nullptr, true);
    m_previous = SetCurrentDateClock(&FakeNow);
  }
  // The former clock returns before the caches are cleared, so no day taken from the fake clock is
  // left for the next test.
  void TearDown() override {
    SetCurrentDateClock(m_previous);
    Clear_Inspector_Caches(nullptr, true);
  }

  static std::string Today() { return Text(DateAsString(CurrentDate())); }

 private:
  CurrentDateClock m_previous = nullptr;
  // As a member, the rule is in force before SetUp and until after TearDown, so both run under
  // UTC, as does the test body.
  ZoneRule const m_rule{"UTC0"};
};

// Every phrase of one evaluation, and of the evaluations up to the next clearing, sees the same
// day; each thread keeps its own until its own caches are cleared.
TEST_F(CurrentDateTest, TheDayStaysOverMidnightUntilTheCachesAreCleared) {
  fakeNow = time_of(String("13 Dec 2026 23:59:59 +0000"));
  EXPECT_EQ(Today(), "Sun, 13 Dec 2026");
  // Two seconds after 23:59:59 is 00:00:01 on the 14th, yet the day already read must stay the
  // 13th.
  fakeNow = fakeNow + second_of() * integer(2);
  EXPECT_EQ(Today(), "Sun, 13 Dec 2026");
  EXPECT_EQ(CurrentDayOfMonth().Value(), 13);
  EXPECT_EQ(CurrentDayOfWeek().Number(), 0);
  std::string seenElsewhere;
  // The new thread has not read a day yet, so it asks the clock and gets the 14th. Joining at once
  // keeps the string and fakeNow from being used by two threads at the same time.
  std::thread([&] { seenElsewhere = Today(); }).join();
  EXPECT_EQ(seenElsewhere, "Mon, 14 Dec 2026");
  Clear_Inspector_Caches(nullptr, false);
  EXPECT_EQ(Today(), "Mon, 14 Dec 2026");
  // Weekdays count from Sunday as 0, so the number moves from 0 to 1 with the new day.
  EXPECT_EQ(CurrentDayOfWeek().Number(), 1);
  EXPECT_EQ(CurrentMonthAndYear(), month_and_year(december_of(), year(2026)));
}

// The parts of the current date depend on it as much as the date itself, or a stored "current
// day_of_week" would still be reused after midnight.
TEST_F(CurrentDateTest, EveryCurrentPhraseRecordsTheDateDependency) {
  for (char const* phrase : {"current date", "current day_of_week", "current day_of_month", "current month",
                             "current year", "current day_of_year", "current month_and_year"}) {
    EXPECT_EQ(Find("", phrase, "").fingerprint, &DependsOnCurrentDateDependency) << phrase;
  }
  // A fresh Fingerprinter for each call makes the sum reflect the date dependency alone, so two
  // sums can be compared.
  auto sum = [] {
    Fingerprinter fingerprinter;
    DependsOnCurrentDate(fingerprinter);
    return fingerprinter.Sum();
  };
  fakeNow = time_of(String("13 Dec 2026 12:00 +0000"));
  std::uint32_t const thirteenth = sum();
  fakeNow = time_of(String("14 Dec 2026 12:00 +0000"));
  // Moving the clock alone leaves the sum as it was, because the dependency follows the kept day;
  // only clearing lets the 14th in.
  EXPECT_EQ(sum(), thirteenth);
  Clear_Inspector_Caches(nullptr, false);
  EXPECT_NE(sum(), thirteenth);
  EXPECT_EQ(CastFrom("time", "local date").fingerprint, &DependsOnLocalTimeZone);
  EXPECT_EQ(CastFrom("time", "universal date").fingerprint, &DependsOnlyOnParameters);
}

// Years run from 0, padded to four digits, up to 999,999. A year beyond that, a missing month or a
// day the month lacks, such as 29 February in the common year 2023, throws NoSuchObject.
TEST(ClockTypesTest, DateYearsPastFourDigitsPrintWhole) {
  EXPECT_EQ(Text(DateAsString(AsInspectorDate(DateRecord{31, Month::December, 999'999}))),
            "Fri, 31 Dec 999999");
  EXPECT_EQ(Text(DateAsString(AsInspectorDate(DateRecord{1, Month::January, 0}))), "Sat, 01 Jan 0000");
  EXPECT_THROW(AsInspectorDate(DateRecord{1, Month::January, 1'000'000}), NoSuchObject);
  EXPECT_THROW(AsInspectorDate(DateRecord{1, Month::None, 2026}), NoSuchObject);
  EXPECT_THROW(AsInspectorDate(DateRecord{29, Month::February, 2023}), NoSuchObject);
}

}  // namespace

}  // namespace clock_types_test
