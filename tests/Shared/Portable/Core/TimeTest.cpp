/*
 * Checks the time types, where Instant and TimeInterval count whole microseconds in a signed
 * 64-bit number, along with time zones and the conversions to and from Core Foundation's seconds
 * held as double. Many tests run tables of exact values at the edges of sign, rounding and range.
 * The zone tests change the TZ variable of the whole process, so they go through ScopedZone, which
 * restores it.
 */
#include <gtest/gtest.h>
#include <time.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "Core/Time.h"

namespace time_test {

namespace {

constexpr std::int64_t kSecond = 1'000'000;

TEST(TimeTest, IntervalAndInstantArithmetic) {
  Instant const t(10 * kSecond);
  EXPECT_EQ(t + TimeInterval(5), Instant(10 * kSecond + 5));
  EXPECT_EQ(TimeInterval(5) + t, Instant(10 * kSecond + 5));
  EXPECT_EQ(t - TimeInterval::FromSeconds(11), Instant(-kSecond));
  EXPECT_EQ(Instant(3) - Instant(10), TimeInterval(-7));
  // Division truncates toward zero, so -7 / 2 is -3, and the remainder takes the sign of the
  // dividend: -3 * 2 - 1 = -7.
  EXPECT_EQ(TimeInterval(-7) / 2, TimeInterval(-3));
  EXPECT_EQ(TimeInterval(-7) % TimeInterval(2), TimeInterval(-1));
  EXPECT_EQ(TimeInterval::FromSeconds(3) / TimeInterval::FromMilliseconds(250), 12);
  EXPECT_EQ(-TimeInterval(4) * 3, TimeInterval(-12));
  EXPECT_LT(Instant(-1), Instant(0));
}

TEST(TimeTest, NeverIsEarlierThanEveryInstant) {
  Instant const never = Instant::Never();
  EXPECT_EQ(never.Microseconds(), std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(never.IsNever());
  EXPECT_FALSE(Instant().IsNever());
  EXPECT_LT(never, Instant(std::numeric_limits<std::int64_t>::min() + 1));
  // Schedules add delays to the never instant and still land far in the past.
  EXPECT_LT(never + TimeInterval::FromSeconds(3600), Instant(0));
  // Arithmetic wraps instead of overflowing.
  EXPECT_EQ(never - TimeInterval(1), Instant(std::numeric_limits<std::int64_t>::max()));
}

TEST(TimeTest, MachineLocationWord) {
  struct Case {
    std::int64_t gmtDelta;
    std::int32_t secondsEast;
    bool savingDaylight;
  };
  // The low 24 bits hold a signed offset in seconds and the top bit of the 32-bit word is the
  // daylight flag. 0x00FFFFF0 is 16 below 0x1000000 and so means -16, and 0x80000E10 is the flag
  // with 0xE10 = 3600. 0x7FFFFF and 0x800000 are the two ends of the signed range.
  Case const cases[] = {
      {0x00FF'FFF0, -16, false},
      {static_cast<std::int32_t>(0x8000'0E10u), 3600, true},
      {0x0000'0E10, 3600, false},
      {0x007F'FFFF, 8'388'607, false},
      {0x0080'0000, -8'388'608, false},
      {static_cast<std::int32_t>(0xFFFF'FFF0u), -16, true},
      // Only the low 32 bits count.
      {0x1234'0000'0000'0010, 16, false},
  };
  for (Case const& c : cases) {
    MachineLocationObject const location(1, 2, c.gmtDelta);
    EXPECT_EQ(location.SecondsEastOfGMT(), c.secondsEast) << std::hex << c.gmtDelta;
    EXPECT_EQ(location.SavingDaylight(), c.savingDaylight) << std::hex << c.gmtDelta;
  }
}

TEST(TimeTest, MachineLocationSetters) {
  MachineLocationObject location(7, 8, 0);
  location.SetSavingDaylight();
  location.SetSecondsFromGMT(-3600);
  EXPECT_EQ(location.SecondsEastOfGMT(), -3600);
  EXPECT_TRUE(location.SavingDaylight());
  // The 32-bit word is stored sign-extended.
  EXPECT_EQ(location.GMTDelta(), static_cast<std::int32_t>(0x80FF'F1F0u));

  location.ClearSavingDaylight();
  EXPECT_FALSE(location.SavingDaylight());
  EXPECT_EQ(location.SecondsEastOfGMT(), -3600);
  // With the flag cleared the top byte is zero, so the stored number is positive although the
  // offset it holds is negative.
  EXPECT_EQ(location.GMTDelta(), 0x00FF'F1F0);

  // Bits above the low 24 of the argument are dropped; the flag byte is kept.
  location.SetSavingDaylight(true);
  location.SetSecondsFromGMT(0x0100'0010);
  EXPECT_EQ(location.SecondsEastOfGMT(), 16);
  EXPECT_TRUE(location.SavingDaylight());
  location.SetSavingDaylight(false);
  EXPECT_EQ(location.GMTDelta(), 16);
  EXPECT_EQ(location.Latitude(), 7);
  EXPECT_EQ(location.Longitude(), 8);
}

TEST(TimeTest, ZoneFieldsAgree) {
  TimeZone const zone(-16);
  EXPECT_EQ(zone.secondsEast, -16);
  EXPECT_EQ(zone.offset, TimeInterval(-16 * kSecond));
  EXPECT_EQ(TimeZone(), TimeZone(0));
}

// Sets TZ for one test and puts the old value back, so that other tests see the machine's zone.
class ScopedZone {
 public:
  explicit ScopedZone(char const* zone) {
    // The old value is copied because the setenv that follows may invalidate the string from
    // getenv. If TZ was not set, m_old stays empty and the destructor removes the variable instead
    // of setting it to an empty text.
    if (char const* old = std::getenv("TZ")) m_old = old;
    setenv("TZ", zone, 1);
    RefreshTimeZoneInfo();
  }
  ~ScopedZone() {
    if (m_old) {
      setenv("TZ", m_old->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    RefreshTimeZoneInfo();
  }

 private:
  std::optional<std::string> m_old;
};

TEST(TimeTest, LocalZoneIsReadOnEveryCall) {
  {
    // POSIX zone strings count hours west of Greenwich, so -5:30 lies east and gives 5.5 * 3600 =
    // 19,800 seconds. The 3 in the next block lies west and gives -10,800.
    ScopedZone const zone("<+0530>-5:30");
    EXPECT_EQ(TimeZone::Local(), TimeZone(19'800));
    EXPECT_FALSE(MachineLocationObject::Read().SavingDaylight());
  }
  {
    ScopedZone const zone("<-03>3");
    EXPECT_EQ(TimeZone::Local(), TimeZone(-10'800));
  }
  EXPECT_EQ(&MachineLocationObject::The(), &MachineLocationObject::The());
}

TEST(TimeTest, CFAbsoluteTimeZero) {
  EXPECT_EQ(kCFAbsoluteTimeIntervalSince1970, 978307200.0);
  EXPECT_EQ(CFAbsoluteTimeZero(), Instant(978307200000000));
  EXPECT_EQ(AsCFAbsoluteTime(CFAbsoluteTimeZero()), 0.0);
  EXPECT_EQ(CFAbsoluteTimeToInstant(0.0), CFAbsoluteTimeZero());
}

TEST(TimeTest, CFAbsoluteTimeConversions) {
  struct Case {
    double absoluteTime;
    std::int64_t microsecondsAfterZero;
  };
  // Half a microsecond is added and the sum is truncated toward zero, which is not symmetric: -1.5
  // seconds become -1,500,000 + 0.5 = -1,499,999.5 and so -1,499,999.
  Case const cases[] = {
      {1.5, 1'500'000},
      {-1.5, -1'499'999},
      {0.0000015, 2},
      {-0.0000015, -1},
      {-978307200.0, -978307200000000 + 1},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(CFAbsoluteTimeToInstant(c.absoluteTime),
              CFAbsoluteTimeZero() + TimeInterval(c.microsecondsAfterZero))
        << c.absoluteTime;
  }
  EXPECT_EQ(AsCFAbsoluteTime(CFAbsoluteTimeZero() + TimeInterval(2'500'000)), 2.5);
  EXPECT_EQ(AsCFAbsoluteTime(Instant(0)), -978307200.0);
}

TEST(TimeTest, CFIntervalConversions) {
  struct Case {
    double seconds;
    std::int64_t microseconds;
  };
  // 0.5 microsecond is added before truncation toward zero, whatever the sign.
  Case const cases[] = {
      {0.0000015, 2},
      {-0.0000015, -1},
      {0.0, 0},
      {1.0, 1'000'000},
      {-1.0, -999'999},
      {0.0000004, 0},
      {-0.0000004, 0},
      {std::nan(""), 0},
      {1e300, std::numeric_limits<std::int64_t>::max()},
      {-1e300, std::numeric_limits<std::int64_t>::min()},
  };
  // Results that 64 bits cannot hold are clamped to the nearer end and NaN gives 0, since C++
  // leaves a plain conversion of such values to an integer undefined.
  for (Case const& c : cases) {
    EXPECT_EQ(CFTimeIntervalToTimeInterval(c.seconds), TimeInterval(c.microseconds)) << c.seconds;
  }
  EXPECT_EQ(AsCFTimeInterval(TimeInterval(-2'500'000)), -2.5);
  EXPECT_EQ(AsCFTimeInterval(TimeInterval(1)), 0.000001);
}

TEST(TimeTest, NowFollowsTheSystemClock) {
  std::int64_t const before = time(nullptr);
  Instant const now = Instant::Now();
  std::int64_t const after = time(nullptr);
  EXPECT_GE(now.Microseconds(), before * kSecond);
  // time() drops the fraction of the second, so now may lie up to a second beyond after; hence the
  // bound of after + 1.
  EXPECT_LT(now.Microseconds(), (after + 1) * kSecond);
  EXPECT_GE(CFAbsoluteTimeToInstant(CFAbsoluteTimeGetCurrent()), now);
}

TEST(TimeTest, MarksNeverGoBack) {
  TimeMark const first = TimeMark::Now();
  TimeMark const second = TimeMark::Now();
  EXPECT_GE(first, TimeMark(0));
  EXPECT_GE(second - first, TimeInterval(0));
  EXPECT_EQ(first + (second - first), second);
}

}  // namespace

}  // namespace time_test
