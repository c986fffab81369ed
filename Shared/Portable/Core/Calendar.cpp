#include "Core/Calendar.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "Core/Buffers.h"
#include "Core/Overflow.h"

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kAbsoluteDayOf1970 = 719528;
constexpr std::int64_t kLastAbsoluteDay = std::numeric_limits<std::uint32_t>::max();

// Constant tables: they are complete before any static initialiser of another file could ask
// for a name.
constexpr std::string_view kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view kFullMonthNames[] = {"January",   "February", "March",    "April",
                                                "May",       "June",     "July",     "August",
                                                "September", "October",  "November", "December"};
constexpr std::string_view kMonthDigits[] = {"01", "02", "03", "04", "05", "06",
                                             "07", "08", "09", "10", "11", "12"};
constexpr unsigned char kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr std::uint16_t kDaysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
constexpr std::string_view kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kFullDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

// The index of the month in the tables above.
unsigned MonthIndex(Month month) {
  auto const m = static_cast<unsigned>(month);
  if (m < 1 || m > 12) throw InvalidMonth();
  return m - 1;
}

unsigned DayIndex(DayOfWeek day) {
  auto const d = static_cast<unsigned>(day);
  if (d > 6) throw InvalidDay();
  return d;
}

// An absolute day computed wide, checked before it is narrowed to the 32 bits of the calendar.
std::uint32_t CheckedAbsoluteDay(std::int64_t day) {
  if (day < 0 || day > kLastAbsoluteDay) throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(day);
}

// Whole days and the remaining seconds in [0, 86399], by floor division.
struct DaysAndSeconds {
  std::int64_t days;
  std::int64_t seconds;
};

DaysAndSeconds SplitSeconds(std::int64_t seconds) {
  std::int64_t const remainder = seconds % kSecondsPerDay;
  return {DivideRoundingDown(seconds, kSecondsPerDay),
          remainder < 0 ? remainder + kSecondsPerDay : remainder};
}

// A signed count of seconds reduced to [0, 86399]: the same clock movement.
std::uint32_t ReducedSeconds(std::int64_t seconds) {
  return static_cast<std::uint32_t>(SplitSeconds(seconds).seconds);
}

}  // namespace

unsigned DaysIn(Month month, bool leap) {
  unsigned const m = MonthIndex(month);
  return kDaysInMonth[m] + (leap && month == Month::February ? 1 : 0);
}

std::uint16_t DaysBefore(Month month, bool leap) {
  unsigned const m = MonthIndex(month);
  return static_cast<std::uint16_t>(kDaysBeforeMonth[m] + (leap && month > Month::February ? 1 : 0));
}

Month MonthOf(std::uint16_t dayOfYear, bool leap) {
  unsigned const d = leap && dayOfYear > 58 ? dayOfYear - 1u : dayOfYear;
  for (unsigned m = 1; m < 12; ++m) {
    if (d < kDaysBeforeMonth[m]) return static_cast<Month>(m);
  }
  return Month::December;
}

UStringRef<UTF8> MonthToText(Month month) { return UTF8Ref(kShortMonthNames[MonthIndex(month)]); }
UStringRef<UTF8> FullNameOfMonth(Month month) { return UTF8Ref(kFullMonthNames[MonthIndex(month)]); }
UStringRef<UTF8> MonthToTwoDigits(Month month) { return UTF8Ref(kMonthDigits[MonthIndex(month)]); }
UStringRef<UTF8> DayOfWeekToText(DayOfWeek day) { return UTF8Ref(kShortDayNames[DayIndex(day)]); }
UStringRef<UTF8> FullNameOfDayOfWeek(DayOfWeek day) { return UTF8Ref(kFullDayNames[DayIndex(day)]); }

DayOfWeek TextToDayOfWeek(UStringRef<UTF8> const& text) {
  std::string_view const name = AsStringView(text);
  for (unsigned d = 0; d < 7; ++d) {
    if (name == kShortDayNames[d]) return static_cast<DayOfWeek>(d);
  }
  return DayOfWeek::Sunday;
}

Buffer& operator<<(Buffer& buffer, Month month) { return buffer << ConstData(MonthToText(month)); }
Buffer& operator<<(Buffer& buffer, DayOfWeek day) { return buffer << ConstData(DayOfWeekToText(day)); }

// ---------------------------------------------------------------------------------------------
// DateRecord

bool DateRecord::IsLeapYear(std::uint32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned DateRecord::DaysIn(std::uint32_t year) { return IsLeapYear(year) ? 366 : 365; }

std::uint32_t DateRecord::DaysBefore(std::uint32_t year) {
  if (year == 0) return 0;
  std::uint64_t const y = year, p = y - 1;
  std::uint64_t const days = y * 365 + p / 4 + p / 400 - p / 100 + 1;
  if (days > static_cast<std::uint64_t>(kLastAbsoluteDay)) throw RequiredValueWouldOverflow();
  return static_cast<std::uint32_t>(days);
}

std::uint32_t DateRecord::YearOf(std::uint32_t absoluteDay) {
  // Taking out the leap days of each 400-, 100- and 4-year cycle leaves 365-day years. The
  // steps run in 64 bits because a + a / 36524 passes 2^32 in the last days of the 32-bit span.
  std::uint64_t a = absoluteDay == 0 ? 0 : absoluteDay - 1u;
  a -= a / 146097;
  a += a / 36524;
  a -= a / 1461;
  return static_cast<std::uint32_t>(a / 365);
}

bool DateRecord::Valid() const {
  if (month < Month::January || month > Month::December) return false;
  return day >= 1 && day <= ::DaysIn(month, IsLeapYear(year));
}

std::uint16_t DateRecord::DayOfYear() const {
  return static_cast<std::uint16_t>(day + ::DaysBefore(month, IsLeapYear(year)) - 1);
}

void DateRecord::SetDayOfYear(std::uint16_t dayOfYear) {
  bool const leap = IsLeapYear(year);
  Month const m = MonthOf(dayOfYear, leap);
  unsigned const d = dayOfYear - ::DaysBefore(m, leap) + 1u;
  if (d > std::numeric_limits<std::uint8_t>::max()) throw RequiredValueWouldOverflow();
  month = m;
  day = static_cast<std::uint8_t>(d);
}

std::uint32_t DateRecord::AbsoluteDay() const {
  // Counted wide rather than through the 16-bit DayOfYear, so that day 0 of January is the last
  // day of the year before.
  std::int64_t const dayOfYear = std::int64_t(day) + ::DaysBefore(month, IsLeapYear(year)) - 1;
  return CheckedAbsoluteDay(std::int64_t(DaysBefore(year)) + dayOfYear);
}

void DateRecord::SetAbsoluteDay(std::uint32_t absoluteDay) {
  std::uint32_t const y = YearOf(absoluteDay);
  DateRecord date{0, Month::None, y};
  date.SetDayOfYear(static_cast<std::uint16_t>(absoluteDay - DaysBefore(y)));
  *this = date;
}

DayOfWeek DateRecord::DayOfWeek() const {
  // Day 0 was a Saturday.
  return static_cast<::DayOfWeek>((std::uint64_t(AbsoluteDay()) + 6) % 7);
}

DateRecord& DateRecord::operator+=(std::uint32_t days) {
  std::uint32_t const n = AbsoluteDay();
  if (!CanAdd(n, days)) throw RequiredValueWouldOverflow();
  SetAbsoluteDay(n + days);
  return *this;
}

DateRecord& DateRecord::operator+=(std::int32_t days) {
  std::uint32_t const n = AbsoluteDay();
  if (!CanAddUnsigned(days, n)) throw RequiredValueWouldOverflow();
  SetAbsoluteDay(static_cast<std::uint32_t>(n + static_cast<std::uint32_t>(days)));
  return *this;
}

DateRecord& DateRecord::operator-=(std::uint32_t days) {
  std::uint32_t const n = AbsoluteDay();
  if (!CanSubtract(n, days)) throw RequiredValueWouldOverflow();
  SetAbsoluteDay(n - days);
  return *this;
}

DateRecord& DateRecord::operator-=(std::int32_t days) {
  std::uint32_t const n = AbsoluteDay();
  if (!CanSubtractUnsigned(n, days)) throw RequiredValueWouldOverflow();
  SetAbsoluteDay(static_cast<std::uint32_t>(n - static_cast<std::uint32_t>(days)));
  return *this;
}

std::int32_t DateRecord::operator-(DateRecord const& other) const {
  std::uint32_t const a = AbsoluteDay(), b = other.AbsoluteDay();
  if (!CanSubtractSigned(a, b)) throw RequiredValueWouldOverflow();
  return static_cast<std::int32_t>(std::int64_t(a) - std::int64_t(b));
}

bool DateRecord::operator<(DateRecord const& other) const {
  if (year != other.year) return year < other.year;
  if (month != other.month) return month < other.month;
  return day < other.day;
}

DateRecord operator+(DateRecord date, std::uint32_t days) { return date += days; }
DateRecord operator+(std::uint32_t days, DateRecord date) { return date += days; }
DateRecord operator-(DateRecord date, std::uint32_t days) { return date -= days; }

// ---------------------------------------------------------------------------------------------
// TimeOfDay

bool TimeOfDay::Valid() const { return hour <= 23 && minute <= 59 && second <= 59; }

std::uint32_t TimeOfDay::SecondOfDay() const { return (hour * 60u + minute) * 60u + second; }

void TimeOfDay::SetSecondOfDay(std::uint32_t seconds) {
  std::uint32_t const s = seconds % 86400u;
  hour = static_cast<std::uint8_t>(s / 3600);
  minute = static_cast<std::uint8_t>(s / 60 % 60);
  second = static_cast<std::uint8_t>(s % 60);
}

TimeOfDay& TimeOfDay::operator+=(std::uint32_t seconds) {
  SetSecondOfDay(SecondOfDay() + seconds % 86400u);
  return *this;
}

TimeOfDay& TimeOfDay::operator-=(std::uint32_t seconds) {
  SetSecondOfDay(SecondOfDay() + 86400u - seconds % 86400u);
  return *this;
}

// The magnitude of a negative count is taken unsigned, so that the most negative count moves
// the clock like any other.
TimeOfDay& TimeOfDay::operator+=(std::int32_t seconds) {
  auto const magnitude = static_cast<std::uint32_t>(seconds);
  return seconds < 0 ? *this -= static_cast<std::uint32_t>(0u - magnitude) : *this += magnitude;
}

TimeOfDay& TimeOfDay::operator-=(std::int32_t seconds) {
  auto const magnitude = static_cast<std::uint32_t>(seconds);
  return seconds < 0 ? *this += static_cast<std::uint32_t>(0u - magnitude) : *this -= magnitude;
}

std::int32_t TimeOfDay::operator-(TimeOfDay const& other) const {
  return static_cast<std::int32_t>(SecondOfDay()) - static_cast<std::int32_t>(other.SecondOfDay());
}

bool TimeOfDay::operator<(TimeOfDay const& other) const {
  if (hour != other.hour) return hour < other.hour;
  if (minute != other.minute) return minute < other.minute;
  return second < other.second;
}

// ---------------------------------------------------------------------------------------------
// TimeObject

TimeObject::TimeObject() = default;

TimeObject::TimeObject(DateRecord date, TimeOfDay time, TimeZone zone) : date(date), time(time), zone(zone) {}

TimeObject::TimeObject(Instant instant, TimeZone readIn) {
  // One move for both, so that a reading near day 0 that the zone brings back into the
  // calendar is not refused on the way.
  *this += instant.Microseconds() / TimeInterval::kMicrosecondsPerSecond + readIn.secondsEast;
  zone = readIn;
}

TimeObject& TimeObject::operator+=(std::int64_t seconds) {
  DaysAndSeconds const split = SplitSeconds(seconds);
  std::uint32_t const secondOfDay = time.SecondOfDay();
  bool const carry = split.seconds + secondOfDay >= kSecondsPerDay;
  std::uint32_t const absoluteDay =
      CheckedAbsoluteDay(std::int64_t(date.AbsoluteDay()) + split.days + (carry ? 1 : 0));
  date.SetAbsoluteDay(absoluteDay);
  if (carry) {
    time -= static_cast<std::uint32_t>(kSecondsPerDay - split.seconds);
  } else {
    time += static_cast<std::uint32_t>(split.seconds);
  }
  return *this;
}

TimeObject TimeObject::operator+(std::int64_t seconds) const { return TimeObject(*this) += seconds; }

TimeObject TimeObject::operator-(std::int64_t seconds) const {
  // The most negative count has no negation; it lies outside the calendar in either direction.
  if (seconds == std::numeric_limits<std::int64_t>::min()) throw RequiredValueWouldOverflow();
  return TimeObject(*this) += -seconds;
}

void TimeObject::SetTimeZone(TimeZone newZone) {
  *this += std::int64_t(newZone.secondsEast) - std::int64_t(zone.secondsEast);
  zone = newZone;
}

bool TimeObject::Valid() const { return date.Valid() && time.Valid(); }

std::int64_t TimeObject::operator-(TimeObject const& other) const {
  TimeObject there = other;
  there.SetTimeZone(zone);
  std::int64_t const days = std::int64_t(date.AbsoluteDay()) - std::int64_t(there.date.AbsoluteDay());
  return days * kSecondsPerDay + (time - there.time);
}

bool TimeObject::operator==(TimeObject const& other) const {
  TimeObject there = other;
  there.SetTimeZone(zone);
  return date == there.date && time == there.time;
}

bool TimeObject::operator<(TimeObject const& other) const {
  TimeObject there = other;
  there.SetTimeZone(zone);
  if (date == there.date) return time < there.time;
  return date < there.date;
}

TimeObject::operator Instant() const {
  constexpr std::int64_t kMicro = TimeInterval::kMicrosecondsPerSecond;
  // Well inside 64 bits: fewer than 2^32 days of 86400 seconds.
  std::int64_t const localSeconds =
      (std::int64_t(date.AbsoluteDay()) - kAbsoluteDayOf1970) * kSecondsPerDay + time.SecondOfDay();
  // The offset is taken off in whole seconds before the scaling, so that a reading just beyond
  // the 64-bit microsecond count that its zone brings back inside is not refused.
  std::int64_t const offset = zone.offset.Microseconds();
  std::int64_t const seconds = localSeconds - offset / kMicro;
  std::int64_t const rest = offset % kMicro;
  if (!CanMultiply(seconds, kMicro)) throw RequiredValueWouldOverflow();
  std::int64_t const microseconds = seconds * kMicro;
  if (!CanSubtract(microseconds, rest)) throw RequiredValueWouldOverflow();
  return Instant(microseconds - rest);
}

TimeObject NowGMT() { return TimeObject(Instant::Now(), TimeZone()); }

TimeObject NowLocalTime() { return TimeObject(Instant::Now(), TimeZone::Local()); }

DateRecord Today(TimeZone zone) { return TimeObject(Instant::Now(), zone).date; }

// ---------------------------------------------------------------------------------------------
// ZonedTimeOfDay

void ZonedTimeOfDay::SetTimeZone(TimeZone newZone) {
  time += ReducedSeconds(std::int64_t(newZone.secondsEast) - std::int64_t(zone.secondsEast));
  zone = newZone;
}

bool operator==(ZonedTimeOfDay const& a, ZonedTimeOfDay const& b) {
  ZonedTimeOfDay there = a;
  there.SetTimeZone(b.zone);
  return there.time == b.time;
}
