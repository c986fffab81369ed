/*
 * Checks the text produced for byte counts, numbers, time intervals, time zones, dates and truth
 * values, first in plain English and then under translations. Most tests walk a table of values
 * and expected strings chosen around the points where the wording or unit changes. The Translation
 * helper parses its lines and installs them in the process-wide context, so formatting done during
 * its life picks them up without being handed anything. Translations reach both single words and
 * the arrangement of the parts, and a faulty one shows itself when a value is formatted, not when
 * it is installed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <typeinfo>
#include <utility>

#include "Strings/FormatOverrides.h"
#include "Strings/FormattedValues.h"
#include "Strings/Transcoder.h"
#include "Strings/UFormat.h"
#include "tests/UStringText.h"

namespace formatted_values_test {

namespace {

using zln_test::Text;

TimeInterval Seconds(std::int64_t seconds) { return TimeInterval::FromSeconds(seconds); }

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// Installs a translation in the process-wide context for as long as it lives.
class Translation {
 public:
  explicit Translation(std::string contents)
      : m_contents(std::move(contents)),
        m_set(UTF8Ref(m_contents), UTF8Ref("xx")),
        m_scope(m_set, GlobalFormatOverrideContext()) {}

 private:
  // The order of these members matters. They are initialised from top to bottom, so the text
  // exists before the set parses it and the set before the scope installs it. Destruction runs the
  // other way and takes the translation out of the context first.
  std::string m_contents;
  FormatOverrideSet m_set;
  FormatOverrideScope m_scope;
};

TEST(FormattedValuesTest, Bytes) {
  struct Case {
    unsigned long long bytes;
    char const* expected;
  };
  constexpr unsigned long long kKB = 1ull << 10, kMB = 1ull << 20, kGB = 1ull << 30, kTB = 1ull << 40;
  // Units are powers of 1024, but the next unit takes over at 1000: 1023999 bytes is "999 KB",
  // while 1024000 bytes is 1000 KB and becomes 1024000 / 1048576, or "0.98 MB". From MB up, values
  // below 100 are rounded to two decimals, which is why 104857599 gives "100.00 MB", and larger
  // ones are cut to whole numbers. From 1000 TB on, the bare count of bytes is shown.
  Case const cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {2, "2 bytes"},
      {1023, "1023 bytes"},
      {1024, "1 KB"},
      {2 * kKB - 1, "1 KB"},
      {1023999, "999 KB"},
      {1024000, "0.98 MB"},
      {1572864, "1.50 MB"},
      {104857599, "100.00 MB"},
      {104857600, "100 MB"},
      {1000 * kMB - 1, "999 MB"},
      {1000 * kMB, "0.98 GB"},
      {5 * kGB / 2, "2.50 GB"},
      {100 * kGB, "100 GB"},
      {1000 * kGB, "0.98 TB"},
      {100 * kTB, "100 TB"},
      {1000 * kTB - 1, "999 TB"},
      {1000 * kTB, "1099511627776000"},
      {~0ull, "18446744073709551615"},
  };
  for (Case const& c : cases) EXPECT_EQ(Text(FormattedBytes(c.bytes)), c.expected) << c.bytes;
}

TEST(FormattedValuesTest, Numbers) {
  using MacintoshPlatform::FormattedNumber;
  EXPECT_EQ(Text(FormattedNumber(1234567ull)), "1234567");
  // The second argument sets the step to round to, so 0.9765625 becomes "0.98" at a step of 0.01.
  EXPECT_EQ(Text(FormattedNumber(0.9765625L, 0.01L)), "0.98");
  EXPECT_EQ(Text(FormattedNumber(2.5L, 0.1L)), "2.5");
  // Digits given as text are kept as they are, leading zeros included.
  std::string const digits = "00123";
  auto const* const p = reinterpret_cast<unsigned char const*>(digits.data());
  EXPECT_EQ(Text(FormattedNumber(UStringRef<USAscii>(p, p + digits.size()), 7)), "00123");
  // The byte 0xB0 lies above 0x7F and so is not ASCII. The constructor itself has to throw, since
  // nothing reads the text afterwards.
  std::string const high = "12\xB0";
  auto const* const h = reinterpret_cast<unsigned char const*>(high.data());
  EXPECT_THROW(FormattedNumber(UStringRef<USAscii>(h, h + high.size()), 0), InvalidTextEncoding);

  EXPECT_EQ(Text(ObjectFormatter<unsigned long long>()(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(Text(ObjectFormatter<unsigned int>()(4294967295u)), "4294967295");
  EXPECT_EQ(Text(ObjectFormatter<long long>()(-42)), "-42");
  // The magnitude of INT64_MIN does not fit in a signed 64-bit integer, so a formatter that simply
  // negated the value would overflow here.
  EXPECT_EQ(Text(ObjectFormatter<long long>()(INT64_MIN)), "-9223372036854775808");
  // The literal suffixes pick the argument type: unsigned long long, long long and unsigned int.
  EXPECT_EQ(Text(FormattedObject(0ull)), "0");
  EXPECT_EQ(Text(FormattedObject(-7ll)), "-7");
  EXPECT_EQ(Text(FormattedObject(7u)), "7");

  FormattedObject const original(123456789012345ull);
  FormattedObject const copy = original;
  EXPECT_EQ(Text(copy), "123456789012345");
}

TEST(FormattedValuesTest, ShortTimeInterval) {
  struct Case {
    TimeInterval interval;
    char const* expected;
  };
  // An interval splits into whole days and a clock part, and the clock is left out when it is
  // zero. With no whole day the clock stands alone, except that less than a second gives "0 days".
  // Fractions of a second are dropped, and the plain constructor counts microseconds, so
  // TimeInterval(500000) is half a second.
  Case const cases[] = {
      {Seconds(0), "0 days"},
      {TimeInterval(500000), "0 days"},
      {Seconds(90), "00:01:30"},
      {-Seconds(90), "-00:01:30"},
      {Seconds(23 * kHour + 59 * 60 + 59), "23:59:59"},
      {Seconds(kDay), "1 day"},
      {Seconds(kDay + 1), "1 day, 00:00:01"},
      {Seconds(2 * kDay), "2 days"},
      {Seconds(3 * kDay), "3 days"},
      {Seconds(3 * kDay + kHour), "3 days, 01:00:00"},
      {-Seconds(3 * kDay + kHour), "-3 days, 01:00:00"},
      {Seconds(kDay) + TimeInterval(999999), "1 day"},
      // The magnitude of the smallest interval is one more than the largest.
      {TimeInterval(INT64_MAX), "106751991 days, 04:00:54"},
      {TimeInterval(INT64_MIN), "-106751991 days, 04:00:54"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Text(FormattedShortTimeInterval(c.interval)), c.expected) << c.interval.Microseconds();
    // The general formatter for intervals has to give the short form, not the long one.
    EXPECT_EQ(Text(ObjectFormatter<TimeInterval>()(c.interval)), c.expected) << c.interval.Microseconds();
  }
}

TEST(FormattedValuesTest, LongTimeInterval) {
  struct Case {
    TimeInterval interval;
    char const* expected;
  };
  // Parts that are zero are left out and a count of one takes the singular, so 7205 seconds reads
  // "2 hours, 5 seconds". "0 seconds" appears when no part is left. The smallest interval has
  // 14454 seconds beyond its whole days, which is 4 hours and 54 seconds, so its minutes are
  // missing.
  Case const cases[] = {
      {Seconds(0), "0 seconds"},
      {TimeInterval(999999), "0 seconds"},
      {Seconds(1), "1 second"},
      {-Seconds(3), "-3 seconds"},
      {Seconds(59), "59 seconds"},
      {Seconds(60), "1 minute"},
      {Seconds(61), "1 minute, 1 second"},
      {Seconds(10 * 60 + 10), "10 minutes, 10 seconds"},
      {Seconds(kHour), "1 hour"},
      {Seconds(2 * kHour + 5), "2 hours, 5 seconds"},
      {Seconds(12 * kHour), "12 hours"},
      {Seconds(3 * kHour + 4 * 60), "3 hours, 4 minutes"},
      {Seconds(23 * kHour + 59 * 60 + 59), "23 hours, 59 minutes, 59 seconds"},
      {Seconds(kDay), "1 day"},
      {Seconds(kDay + 10 * 60), "1 day, 10 minutes"},
      {Seconds(kDay + 2), "1 day, 2 seconds"},
      {Seconds(2 * kDay + 10 * 60 + 1), "2 days, 10 minutes, 1 second"},
      {Seconds(5 * kDay + kHour), "5 days, 1 hour"},
      {Seconds(5 * kDay + kHour + 1), "5 days, 1 hour, 1 second"},
      {Seconds(5 * kDay + kHour + 60), "5 days, 1 hour, 1 minute"},
      {-Seconds(5 * kDay + 11 * kHour + 60 + 12), "-5 days, 11 hours, 1 minute, 12 seconds"},
      {TimeInterval(INT64_MIN), "-106751991 days, 4 hours, 54 seconds"},
  };
  for (Case const& c : cases)
    EXPECT_EQ(Text(FormattedLongTimeInterval(c.interval)), c.expected) << c.interval.Microseconds();
}

TEST(FormattedValuesTest, TimeZones) {
  struct Case {
    std::int32_t secondsEast;
    char const* expected;
  };
  // The offset is written as hours, minutes and seconds of two digits: 19800 is 5 * 3600 + 30 *
  // 60, hence "+053000". The hours widen when they must, so 360000 seconds, or 100 hours, gives
  // seven digits.
  Case const cases[] = {
      {0, "+000000"},     {19800, "+053000"},  {3661, "+010101"},   {-18000, "-050000"},  {-1, "-000001"},
      {50400, "+140000"}, {-43200, "-120000"}, {359999, "+995959"}, {360000, "+1000000"},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Text(FormattedTimeZone(TimeZone(c.secondsEast))), c.expected) << c.secondsEast;
    EXPECT_EQ(Text(ObjectFormatter<TimeZone>()(TimeZone(c.secondsEast))), c.expected) << c.secondsEast;
  }
}

TEST(FormattedValuesTest, DayAndMonthNames) {
  char const* const shortNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "???", "???"};
  char const* const longNames[] = {"Sunday", "Monday",   "Tuesday", "Wednesday", "Thursday",
                                   "Friday", "Saturday", "???",     "???"};
  for (unsigned day : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 255u}) {
    // Maps the day to a row of the nine-entry tables. Days 0 to 6 are their own row, 7 takes row 7
    // and 255 takes row 8, which keeps the index inside the arrays.
    unsigned const row = day < 7 ? day : day == 7 ? 7 : 8;
    auto const d = static_cast<DayOfWeek>(day);
    EXPECT_EQ(Text(MacintoshPlatform::FormattedShortDayOfWeek(d)), shortNames[row]) << day;
    EXPECT_EQ(Text(MacintoshPlatform::FormattedLongDayOfWeek(d)), longNames[row]) << day;
    EXPECT_EQ(Text(ObjectFormatter<DayOfWeek>()(d)), longNames[row]) << day;
  }

  char const* const months[] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
  for (unsigned month = 1; month <= 12; ++month)
    EXPECT_EQ(Text(ObjectFormatter<Month>()(static_cast<Month>(month))), months[month - 1]);
  for (unsigned month : {0u, 13u, 255u}) {
    try {
      ObjectFormatter<Month>()(static_cast<Month>(month));
      ADD_FAILURE() << month;
    } catch (CantFormatMonth const& e) {
      EXPECT_STREQ(e.what(), "CantFormatMonth");
    }
  }
}

TEST(FormattedValuesTest, DatesAndTimes) {
  // The record is given just a day, a month and a year, so the "Sat" in the expected text has to
  // be worked out from them.
  DateRecord const date{1, Month::January, 2000};
  TimeOfDay const time{12, 34, 56};
  EXPECT_EQ(Text(MacintoshPlatform::FormattedDateRecord(date)), "Sat, 01 Jan 2000");
  EXPECT_EQ(Text(ObjectFormatter<DateRecord>()(date)), "Sat, 01 Jan 2000");
  EXPECT_EQ(Text(MacintoshPlatform::FormattedTimeOfDay(time)), "12:34:56");
  EXPECT_EQ(Text(ObjectFormatter<TimeOfDay>()(time)), "12:34:56");
  EXPECT_EQ(Text(ObjectFormatter<TimeObject>()(TimeObject(date, time, TimeZone()))),
            "Sat, 01 Jan 2000 12:34:56 +000000");
  // The reading as stored: the zone is shown, not applied.
  EXPECT_EQ(Text(ObjectFormatter<TimeObject>()(TimeObject(date, time, TimeZone(-18000)))),
            "Sat, 01 Jan 2000 12:34:56 -050000");

  // 2000-01-01 12:34:56 UTC.
  Instant const instant(946730096LL * 1000000);
  // The local zone depends on the machine, so the expected text is built from the local reading
  // instead of being fixed. Its length can still be checked, because the fields have the same
  // width in any zone.
  TimeObject const local(instant, TimeZone::Local());
  std::string const expected = Text(MacintoshPlatform::FormattedDateRecord(local.date)) + " " +
                               Text(MacintoshPlatform::FormattedTimeOfDay(local.time));
  EXPECT_EQ(Text(MacintoshPlatform::FormattedLocalTime(instant)), expected);
  EXPECT_EQ(expected.size(), std::string("Sat, 01 Jan 2000 12:34:56").size());
}

TEST(FormattedValuesTest, TruthValues) {
  EXPECT_EQ(Text(FormattedTextExtractor<bool>()(true)), "true");
  EXPECT_EQ(Text(FormattedTextExtractor<bool>()(false)), "false");
  // Installed halfway through the test, and it covers "true" alone, so "false" must stay in
  // English.
  Translation const translation("true\tvrai\n");
  EXPECT_EQ(Text(FormattedTextExtractor<bool>()(true)), "vrai");
  EXPECT_EQ(Text(FormattedTextExtractor<bool>()(false)), "false");
}

TEST(FormattedValuesTest, TranslationsReplaceWordsAndArrangements) {
  // Some lines translate a single piece, such as "1 minute", and others rearrange pieces that are
  // already formatted. A replacement may reorder variables or leave some out.
  Translation const translation(
      "{x} MB\t{x} Mo\n"
      "{x} bytes\t{x} octets\n"
      "-\tmoins \n"
      "1 minute\tune minute\n"
      "{seconds1} seconds\t{seconds1} secondes\n"
      "{sign}{minutes}, {seconds}\t{seconds} après {minutes}{sign}\n"
      "{sign}{hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}\t"
      "{sign}{hours1}{hours10}h{minutes10}{minutes1}\n"
      "+{hoursEastTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}{secondsOnes}\tUTC+{hoursOnes}\n"
      "January\tjanvier\n"
      "Sat\tsam\n"
      "{date} {time} {time_zone}\t{time_zone}|{time}|{date}\n");
  EXPECT_EQ(Text(FormattedBytes(1572864)), "1.50 Mo");
  EXPECT_EQ(Text(FormattedBytes(2)), "2 octets");
  // The singular has a text of its own, so the translation of "{x} bytes" does not touch it.
  EXPECT_EQ(Text(FormattedBytes(1)), "1 byte");
  // 62 seconds is one minute and two seconds. The pieces become "une minute" and "2 secondes", and
  // the arrangement then puts the seconds first and the translated sign, with its trailing space,
  // last.
  EXPECT_EQ(Text(FormattedLongTimeInterval(-Seconds(62))), "2 secondes après une minutemoins ");
  // Ten hours gives the digits 1 and 0, which the translation swaps to "01". The seconds are not
  // named in it and vanish.
  EXPECT_EQ(Text(FormattedShortTimeInterval(-Seconds(10 * kHour + 5 * 60))), "moins 01h05");
  EXPECT_EQ(Text(FormattedTimeZone(TimeZone(19800))), "UTC+5");
  EXPECT_EQ(Text(ObjectFormatter<Month>()(Month::January)), "janvier");
  EXPECT_EQ(Text(MacintoshPlatform::FormattedShortDayOfWeek(DayOfWeek::Saturday)), "sam");
  TimeObject const time(DateRecord{1, Month::January, 2000}, TimeOfDay{12, 34, 56}, TimeZone(3661));
  // The zone of 3661 seconds has 1 as its hour digit, hence "UTC+1". The date keeps "Sat" although
  // the short day name on its own is translated to "sam".
  EXPECT_EQ(Text(ObjectFormatter<TimeObject>()(time)), "UTC+1|12:34:56|Sat, 01 Jan 2000");
}

TEST(FormattedValuesTest, TheLaterTranslationWins) {
  Translation const first("{x} KB\t{x} Ko\n{x} GB\t{x} Go\n");
  {
    // This set has no line for GB, so 200 GB still uses the earlier translation while KB uses the
    // later one.
    Translation const second("{x} KB\t{x} kilo\n");
    EXPECT_EQ(Text(FormattedBytes(2048)), "2 kilo");
    EXPECT_EQ(Text(FormattedBytes(200ull << 30)), "200 Go");
  }
  EXPECT_EQ(Text(FormattedBytes(2048)), "2 Ko");
}

TEST(FormattedValuesTest, BadTranslationFailsWhenFormatting) {
  // Installing these lines raises no error. The first two name variables that their formats do not
  // supply, and the third never closes its brace, so each throws once a value needs it.
  Translation const translation(
      "{x} KB\t{y} KB\n"
      "{days} days\t{x} jours\n"
      "{sign}0 seconds\t{sign}{oops\n");
  EXPECT_THROW(FormattedBytes(2048), UndefinedFormatVariable);
  EXPECT_THROW(FormattedLongTimeInterval(Seconds(3 * kDay)), UndefinedFormatVariable);
  EXPECT_THROW(FormattedLongTimeInterval(Seconds(0)), BadFormatStringError);
  // The short form of three days does not go through the faulty "{days} days" line, so it still
  // formats normally.
  EXPECT_EQ(Text(FormattedShortTimeInterval(Seconds(3 * kDay))), "3 days");
}

}  // namespace

}  // namespace formatted_values_test
