/*
 * Checks times, time zones and their texts against the machine's zone, the declared dependencies
 * and the limits of the 64-bit microsecond count. Tests that need a particular zone use a fixture
 * that saves TZ before the body and restores it afterwards, while the body sets as many rules as
 * it wants. Dependencies are checked in two ways: by comparing the function a phrase declares, and
 * by running such a function into a Fingerprinter and inspecting the sum or mask. Conversions that
 * may have no result are captured as empty optionals, so that a missing value can be compared like
 * any other.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GlobalDependency.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"
#include "tests/Inspectors/Portable/BuiltinInspectorTestSupport.h"

namespace time_inspectors_test {

using namespace builtin_inspector_test;

namespace {

// Times and intervals count microseconds, so one hour is 3,600,000,000.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kHour = 3'600 * kSecond;

std::string Text(inspector_string const& value) {
  ConstData const bytes = value.Bytes();
  return std::string(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
}

// Takes a callable so that the conversion itself runs inside the try block. Only NoSuchObject
// becomes an empty result; any other exception still fails the test.
template <typename F>
std::optional<std::string> TextOrNone(F&& print) {
  try {
    return Text(print());
  } catch (NoSuchObject const&) {
    return std::nullopt;
  }
}

// Runs each test under a zone rule of its own and gives the machine's back afterwards.
class LocalZoneTest : public ::testing::Test {
 protected:
  // Saves the value without changing it. A test picks its own rule through SetZoneRule and may
  // switch rules midway, and TearDown still returns to the value saved here.
  void SetUp() override {
    char const* const zone = std::getenv("TZ");
    if (zone) m_saved = zone;
  }
  void TearDown() override {
    // Without a saved value TZ was unset, and setting it to an empty text instead would not
    // restore that state.
    if (m_saved) {
      ::setenv("TZ", m_saved->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }
  static void SetZoneRule(char const* rule) { ::setenv("TZ", rule, 1); }

 private:
  std::optional<std::string> m_saved;
};

TEST_F(LocalZoneTest, TheLocalTextsUseTheMachinesOffset) {
  SetZoneRule("XST-3");
  EXPECT_EQ(Text(asString(local_time_zone_of())), "+0300");
  EXPECT_EQ(Text(asLocalString(january_1_1970())), "Thu, 01 Jan 1970 03:00:00 +0300");
  EXPECT_EQ(Text(asString(january_1_1970())), "Thu, 01 Jan 1970 03:00:00 +0300");
  EXPECT_EQ(Text(asUniversalString(january_1_1970())), "Thu, 01 Jan 1970 00:00:00 +0000");
  // Under this rule the local 01:55 is 22:55 universal time on the day before, so the same text
  // read as universal lies three hours later.
  moment const wallClock = local_time_of(String("13 Dec 2026 01:55"));
  EXPECT_EQ((universal_time_of(String("13 Dec 2026 01:55")) - wallClock).Value(), 3 * kHour);
  // A text that names its zone means the same instant whatever the machine's zone.
  EXPECT_EQ(local_time_of(String("13 Dec 2026 01:55 +0000")), time_of(String("13 Dec 2026 01:55 +0000")));
  // Local midnight comes earlier than universal midnight in a zone to the east, hence the positive
  // difference.
  EXPECT_EQ((january_1_1904_GMT() - january_1_1904_Local()).Value(), 3 * kHour);

  // Changing the rule within one test also shows that the offset is not kept from the first use.
  // "YST7" lies seven hours west, which moves the epoch back to 17:00 on 31 December.
  SetZoneRule("YST7");
  EXPECT_EQ(Text(asString(local_time_zone_of())), "-0700");
  EXPECT_EQ(Text(asLocalString(january_1_1970())), "Wed, 31 Dec 1969 17:00:00 -0700");
}

// The offset in force now is applied to every time, also to one whose date lies in the other
// half of a daylight-saving year.
TEST_F(LocalZoneTest, OneOffsetServesEveryDate) {
  SetZoneRule("CET-1CEST,M3.5.0,M10.5.0/3");
  // The expected offset is read from the machine and not written down, so the test holds in summer
  // and in winter alike. One of the two dates below is always out of season, and its text must
  // still end in the same five characters, "+0100" or "+0200".
  std::string const zone = Text(asString(local_time_zone_of()));
  for (char const* text : {"15 Jan 2026 12:00 +0000", "15 Jul 2026 12:00 +0000"}) {
    std::string const local = Text(asLocalString(time_of(String(text))));
    EXPECT_EQ(local.substr(local.size() - 5), zone) << text;
  }
}

TEST_F(LocalZoneTest, TheZoneDependencyFollowsTheMachinesZone) {
  // Each call starts from an empty Fingerprinter, so the sums differ only through what the zone
  // contributes.
  auto sum = [] {
    Fingerprinter fingerprinter;
    DependsOnLocalTimeZone(fingerprinter);
    return fingerprinter.Sum();
  };
  SetZoneRule("XST-3");
  std::uint32_t const east = sum();
  // An unchanged zone must give the same sum again, or a stored result could never be matched.
  EXPECT_EQ(sum(), east);
  SetZoneRule("YST7");
  EXPECT_NE(sum(), east);
}

// What each phrase passes as its dependency decides whether a stored result may be reused: the
// plain "string" of a time prints the local text, so it depends on the zone as "local string"
// does, and the clock is never reused.
TEST(TimeDependenciesTest, LocalPhrasesDependOnTheZoneAndTheClockOnNothingKnown) {
  // These lines compare function addresses and evaluate nothing, so the machine's real zone has no
  // influence on them.
  EXPECT_EQ(CastFrom("time", "string").fingerprint, &DependsOnLocalTimeZone);
  EXPECT_EQ(CastFrom("time", "local string").fingerprint, &DependsOnLocalTimeZone);
  EXPECT_EQ(CastFrom("time", "universal string").fingerprint, &DependsOnlyOnParameters);
  EXPECT_EQ(CastFrom("string", "local time").fingerprint, &DependsOnLocalTimeZone);
  EXPECT_EQ(CastFrom("string", "time").fingerprint, &DependsOnlyOnParameters);
  EXPECT_EQ(Find("", "local time", "string").fingerprint, &DependsOnLocalTimeZone);
  EXPECT_EQ(Find("", "universal time", "string").fingerprint, &DependsOnlyOnParameters);
  EXPECT_EQ(Find("", "now", "").fingerprint, nullptr);
  EXPECT_EQ(CastFrom("time zone", "string").fingerprint, &DependsOnlyOnParameters);
  EXPECT_EQ(CastFrom("time interval", "string").fingerprint, &DependsOnlyOnParameters);
}

// "local time zone" records the named dependency as its mask bit and adds no data.
TEST(TimeDependenciesTest, TheLocalZoneIsRecordedAsTheNamedDependency) {
  InspectorFingerprintFunction const function = Find("", "local time zone", "").fingerprint;
  ASSERT_NE(function, nullptr);
  Fingerprinter fingerprinter;
  function(fingerprinter);
  std::optional<std::uint32_t> number;
  // The number is looked up by name, so the test does not rely on the order in which dependencies
  // are numbered. A number without an entry gives null and is skipped.
  for (std::uint32_t n = 0; n < GlobalDependencyCount(); ++n) {
    GlobalDependency const* dependency = FindGlobalDependency(n);
    if (dependency && dependency->Name() == ConstData(std::string_view("TimeZoneDependency"))) number = n;
  }
  ASSERT_TRUE(number);
  // Only numbers up to this limit have a bit in the mask; the check must come before the shift
  // below.
  ASSERT_LE(*number, Fingerprinter::kLastMaskedDependency);
  EXPECT_EQ(fingerprinter.DependencyMask(), 1u << *number);
  EXPECT_EQ(fingerprinter.Sum(), 0u);
}

// The conversions carry the raw count over unchanged in both directions, with no scaling or
// rounding, even at the two ends of the 64-bit range.
TEST(TimeConversionsTest, InstantsAndMomentsShareTheirCount) {
  for (std::int64_t count : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
                             std::numeric_limits<std::int64_t>::max(), std::int64_t{1'765'000'000'123'456}}) {
    EXPECT_EQ(AsMoment(Instant(count)).Value(), count);
    EXPECT_EQ(AsInstant(moment(count)).Microseconds(), count);
  }
  // From 1904 to 1970 there are 66 years with 17 leap days, which is 24,107 days or 2,082,844,800
  // seconds.
  EXPECT_EQ(january_1_1904_GMT().Value(), -2'082'844'800 * kSecond);
  EXPECT_EQ(Text(asUniversalString(january_1_1904_GMT())), "Fri, 01 Jan 1904 00:00:00 +0000");
  EXPECT_EQ(time_interval(TimeInterval(-5)).AsTimeInterval(), TimeInterval(-5));
}

// The far ends of the count: after the epoch the years grow to six digits and still print
// whole; before year 0 the calendar has no day, so there is no text.
TEST(TimeConversionsTest, TheEndsOfTheCountPrintOrHaveNoText) {
  moment const greatest(std::numeric_limits<std::int64_t>::max());
  moment const least(std::numeric_limits<std::int64_t>::min());
  // The count ends 0.775807 seconds after this text; the fraction is dropped, not rounded up.
  EXPECT_EQ(TextOrNone([&] { return asUniversalString(greatest); }), "Sun, 10 Jan 294247 04:00:54 +0000");
  EXPECT_EQ(TextOrNone([&] { return asUniversalString(least); }), std::nullopt);
  moment const yearZero = universal_time_of(String("1 Jan 0000 00:00"));
  EXPECT_EQ(TextOrNone([&] { return asUniversalString(yearZero); }), "Sat, 01 Jan 0000 00:00:00 +0000");
  // One second before the first printable moment the text is already gone, which pins the boundary
  // exactly.
  EXPECT_EQ(TextOrNone([&] { return asUniversalString(yearZero - second_of()); }), std::nullopt);
}

// The interval is in microseconds and leads from local to universal time, so its sign is opposite
// to secondsEast. The two optionals are independent: a zone may fit 32-bit seconds and still have
// no text.
struct ZoneCase {
  char const* name;
  std::int64_t toUniversal;
  std::optional<std::int32_t> secondsEast;
  std::optional<std::string> text;
};

// GoogleTest finds this function by argument-dependent lookup and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(ZoneCase const& c, std::ostream* os) { *os << c.name; }

class TimeZoneConversionTest : public ::testing::TestWithParam<ZoneCase> {};

// Seconds east are floored before they are narrowed, and narrowed only when they fit.
TEST_P(TimeZoneConversionTest, NarrowsOnlyWhatFits) {
  ZoneCase const& c = GetParam();
  time_zone const zone{time_interval(c.toUniversal)};
  std::optional<std::int32_t> seconds;
  // When the conversion throws, the optional stays empty and is compared with the expected
  // emptiness below.
  try {
    seconds = zone.AsTimeZone().secondsEast;
  } catch (NoSuchObject const&) {
  }
  EXPECT_EQ(seconds, c.secondsEast);
  EXPECT_EQ(TextOrNone([&] { return asString(zone); }), c.text);
  if (c.secondsEast) {
    // The way back starts from whole seconds, because flooring has already dropped any fraction of
    // the original interval.
    EXPECT_EQ(time_zone::FromTimeZone(TimeZone(*c.secondsEast)).AsTimeZone().secondsEast, *c.secondsEast);
  }
}

// One more than the greatest 32-bit signed value, 2,147,483,647.
constexpr std::int64_t kInt32Seconds = std::int64_t{1} << 31;

// Half a second west is -0.5 seconds east and floors to -1, so its text has a minus sign before
// zero minutes; half a second east floors to 0. The last printable zone is one second short of
// 10,000 hours, or 9999 hours 59 minutes. The 32-bit limits are missed by one second on each side:
// 2^31 seconds east and 2^31 + 1 seconds west. The least interval cannot even be negated in 64
// bits.
INSTANTIATE_TEST_SUITE_P(
    Zones, TimeZoneConversionTest,
    ::testing::Values(
        ZoneCase{"universal", 0, 0, "+0000"}, ZoneCase{"oneHourEast", -kHour, 3600, "+0100"},
        ZoneCase{"fiveHoursWest", 5 * kHour, -18000, "-0500"},
        ZoneCase{"halfASecondEast", -kSecond / 2, 0, "+0000"},
        ZoneCase{"halfASecondWest", kSecond / 2, -1, "-0000"},
        ZoneCase{"ninetySecondsWest", 90 * kSecond, -90, "-0001"},
        ZoneCase{"lastPrintable", -(10'000 * kHour - kSecond), 35'999'999, "+999959"},
        ZoneCase{"firstUnprintable", -10'000 * kHour, 36'000'000, std::nullopt},
        ZoneCase{"beyond32Bits", -kInt32Seconds* kSecond, std::nullopt, std::nullopt},
        ZoneCase{"justBeyond32BitsWest", (kInt32Seconds + 1) * kSecond, std::nullopt, std::nullopt},
        ZoneCase{"least", std::numeric_limits<std::int64_t>::min(), std::nullopt, std::nullopt}),
    [](::testing::TestParamInfo<ZoneCase> const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace time_inspectors_test
