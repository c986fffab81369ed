#include "Strings/FormattedValues.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Parsing/TimeText.h"
#include "Strings/FormatOverrides.h"
#include "Strings/Transcoder.h"
#include "Strings/UFormat.h"

namespace {

// No format below takes more: a short duration binds the sign, the days and six digits.
constexpr std::size_t kMostArguments = 8;

UStringRef<UTF8> View(ConstData ascii) { return UStringRef<UTF8>(ascii.begin(), ascii.end()); }

AutoUString<UTF8> Copy(ConstData ascii) { return AutoUString<UTF8>(UTF8(), ascii.begin(), ascii.end()); }

// Expands the text that stands for the key (its translation, or the key itself) with bindings
// already made.
AutoUString<UTF8> Expand(UStringRef<UTF8> const& key, ConstArrayOf<FormatParameterBinding> bindings) {
  UStringRef<UTF8> const text = UFormat(key, key).Text();
  return MakeUString(FormattedStringIterator(text, bindings), FormattedStringIterator::End(text, bindings));
}

// The formats of long durations are chosen at run time, and their argument count with them.
AutoUString<UTF8> FormatWithArguments(std::string_view format, ConstArrayOf<UStringRef<UTF8>> arguments) {
  UStringRef<UTF8> const key = UTF8Ref(format);
  std::array<FormatParameterBinding, kMostArguments> bindings;
  ArrayOf<FormatParameterBinding> const table(bindings.data(), arguments.size());
  MakeFormatParameterBindings(key, arguments, table);
  return Expand(key, table);
}

template <typename... Texts>
AutoUString<UTF8> Format(std::string_view format, Texts const&... arguments) {
  static_assert(sizeof...(Texts) <= kMostArguments);
  std::array<UStringRef<UTF8>, sizeof...(Texts)> const views{UStringRef<UTF8>(arguments)...};
  return FormatWithArguments(format, ConstArrayOf<UStringRef<UTF8>>(views.data(), views.size()));
}

UStringRef<UTF8> Word(char const* key) { return GlobalFormatOverrideContext().Override(UTF8Ref(key)); }

AutoUString<UTF8> TwoPlaces(unsigned long long smallerUnits) {
  return MacintoshPlatform::FormattedNumber(static_cast<long double>(smallerUnits) / 1024, 0.01L);
}

// A duration cut into the fields its texts show; fractions of a second are dropped.
struct IntervalFields {
  explicit IntervalFields(TimeInterval interval) {
    std::int64_t const count = interval.Microseconds();
    // The smallest interval's magnitude does not fit the signed count; it fits an unsigned one.
    std::uint64_t const magnitude = count < 0 ? 0 - std::uint64_t(count) : std::uint64_t(count);
    constexpr std::uint64_t kMicrosecondsPerDay =
        86'400 * std::uint64_t(TimeInterval::kMicrosecondsPerSecond);
    negative = count < 0;
    days = magnitude / kMicrosecondsPerDay;
    auto const second = unsigned((magnitude % kMicrosecondsPerDay) / TimeInterval::kMicrosecondsPerSecond);
    hours = second / 3600;
    minutes = second / 60 % 60;
    seconds = second % 60;
  }

  UStringRef<UTF8> Sign() const { return negative ? Word("-") : UTF8Ref(""); }

  bool negative;
  std::uint64_t days;
  unsigned hours;
  unsigned minutes;
  unsigned seconds;
};

// The tens and ones digits of a field below 100, each its own placeholder value.
struct DigitPair {
  explicit DigitPair(unsigned value)
      : tens(MakeAsciiDecimalNumeral(value / 10)), ones(MakeAsciiDecimalNumeral(value % 10)) {}

  UStringRef<UTF8> Tens() const { return View(tens); }
  UStringRef<UTF8> Ones() const { return View(ones); }

  ConstDataOfCapacity<10> tens;
  ConstDataOfCapacity<10> ones;
};

// One unit of a long duration; the texts of 1, of one digit and of two digits are separate
// formats so that a translation can inflect each.
AutoUString<UTF8> UnitPart(unsigned value, char const* one, char const* oneDigit, char const* twoDigits) {
  DigitPair const digits(value);
  if (value == 1) return Format(one);
  if (value < 10) return Format(oneDigit, digits.Ones());
  return Format(twoDigits, digits.Tens(), digits.Ones());
}

// Indexed by the parts present: days 8, hours 4, minutes 2, seconds 1.
constexpr std::string_view kLongIntervalCombinations[16] = {
    "{sign}0 seconds",
    "{sign}{seconds}",
    "{sign}{minutes}",
    "{sign}{minutes}, {seconds}",
    "{sign}{hours}",
    "{sign}{hours}, {seconds}",
    "{sign}{hours}, {minutes}",
    "{sign}{hours}, {minutes}, {seconds}",
    "{sign}{days}",
    "{sign}{days}, {seconds}",
    "{sign}{days}, {minutes}",
    "{sign}{days}, {minutes}, {seconds}",
    "{sign}{days}, {hours}",
    "{sign}{days}, {hours}, {seconds}",
    "{sign}{days}, {hours}, {minutes}",
    "{sign}{days}, {hours}, {minutes}, {seconds}",
};

constexpr char const* kShortDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr char const* kLongDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
constexpr char const* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

}  // namespace

namespace MacintoshPlatform {

AutoUString<UTF8> FormattedNumber(unsigned long long value) { return Copy(MakeAsciiDecimalNumeral64(value)); }

AutoUString<UTF8> FormattedNumber(long double value, long double precision) {
  FloatingPointText const text = MakeAsciiFloatingPoint(double(value), double(precision));
  return Copy(ConstData(text.begin(), text.end()));
}

AutoUString<UTF8> FormattedNumber(UStringRef<USAscii> const& text, unsigned) {
  return Transcoder<UTF8, USAscii>()(text);
}

AutoUString<UTF8> FormattedDateRecord(DateRecord const& date) { return Copy(DateToText(date)); }

AutoUString<UTF8> FormattedTimeOfDay(TimeOfDay const& time) { return Copy(TimeOfDayToText(time)); }

AutoUString<UTF8> FormattedShortDayOfWeek(DayOfWeek day) {
  auto const index = unsigned(day);
  return Format(index < 7 ? kShortDayNames[index] : "???");
}

AutoUString<UTF8> FormattedLongDayOfWeek(DayOfWeek day) {
  auto const index = unsigned(day);
  return Format(index < 7 ? kLongDayNames[index] : "???");
}

AutoUString<UTF8> FormattedLocalTime(Instant instant) {
  TimeObject const local(instant, TimeZone::Local());
  return Format("{date} {time}", FormattedDateRecord(local.date), FormattedTimeOfDay(local.time));
}

}  // namespace MacintoshPlatform

AutoUString<UTF8> FormattedBytes(unsigned long long bytes) {
  using MacintoshPlatform::FormattedNumber;
  constexpr unsigned long long kKB = 1ull << 10;
  constexpr unsigned long long kMB = 1ull << 20;
  constexpr unsigned long long kGB = 1ull << 30;
  constexpr unsigned long long kTB = 1ull << 40;
  if (bytes == 1) return Format("{x} byte", FormattedNumber(bytes));
  if (bytes < kKB) return Format("{x} bytes", FormattedNumber(bytes));
  if (bytes < 1000 * kKB) return Format("{x} KB", FormattedNumber(bytes / kKB));
  if (bytes < 100 * kMB) return Format("{x} MB", TwoPlaces(bytes / kKB));
  if (bytes < 1000 * kMB) return Format("{x} MB", FormattedNumber(bytes / kMB));
  if (bytes < 100 * kGB) return Format("{x} GB", TwoPlaces(bytes / kMB));
  if (bytes < 1000 * kGB) return Format("{x} GB", FormattedNumber(bytes / kGB));
  if (bytes < 100 * kTB) return Format("{x} TB", TwoPlaces(bytes / kGB));
  if (bytes < 1000 * kTB) return Format("{x} TB", FormattedNumber(bytes / kTB));
  return FormattedNumber(bytes);
}

AutoUString<UTF8> FormattedShortTimeInterval(TimeInterval interval) {
  IntervalFields const fields(interval);
  UStringRef<UTF8> const sign = fields.Sign();
  if (fields.hours == 0 && fields.minutes == 0 && fields.seconds == 0) {
    if (fields.days == 1) return Format("{sign}1 day", sign);
    return Format("{sign}{days} days", sign, MacintoshPlatform::FormattedNumber(fields.days));
  }
  DigitPair const h(fields.hours);
  DigitPair const m(fields.minutes);
  DigitPair const s(fields.seconds);
  if (fields.days == 0) {
    return Format("{sign}{hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}", sign, h.Tens(),
                  h.Ones(), m.Tens(), m.Ones(), s.Tens(), s.Ones());
  }
  if (fields.days == 1) {
    return Format("{sign}1 day, {hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}", sign,
                  h.Tens(), h.Ones(), m.Tens(), m.Ones(), s.Tens(), s.Ones());
  }
  return Format("{sign}{days} days, {hours10}{hours1}:{minutes10}{minutes1}:{seconds10}{seconds1}", sign,
                MacintoshPlatform::FormattedNumber(fields.days), h.Tens(), h.Ones(), m.Tens(), m.Ones(),
                s.Tens(), s.Ones());
}

AutoUString<UTF8> FormattedLongTimeInterval(TimeInterval interval) {
  IntervalFields const fields(interval);
  std::array<AutoUString<UTF8>, 4> parts;
  std::array<UStringRef<UTF8>, 5> arguments;
  std::size_t count = 0;
  arguments[count++] = fields.Sign();
  unsigned present = 0;
  auto const add = [&](unsigned bit, AutoUString<UTF8> text) {
    present |= bit;
    parts[count - 1] = text;
    arguments[count] = parts[count - 1].Ref();
    ++count;
  };
  if (fields.days != 0) {
    add(8, fields.days == 1 ? Format("1 day")
                            : Format("{days} days", MacintoshPlatform::FormattedNumber(fields.days)));
  }
  if (fields.hours != 0)
    add(4, UnitPart(fields.hours, "1 hour", "{hours1} hours", "{hours10}{hours1} hours"));
  if (fields.minutes != 0)
    add(2, UnitPart(fields.minutes, "1 minute", "{minutes1} minutes", "{minutes10}{minutes1} minutes"));
  if (fields.seconds != 0)
    add(1, UnitPart(fields.seconds, "1 second", "{seconds1} seconds", "{seconds10}{seconds1} seconds"));
  return FormatWithArguments(kLongIntervalCombinations[present],
                             ConstArrayOf<UStringRef<UTF8>>(arguments.data(), count));
}

AutoUString<UTF8> FormattedTimeZone(TimeZone zone) {
  using MacintoshPlatform::FormattedNumber;
  std::int64_t const east = zone.secondsEast;
  auto const s = static_cast<unsigned long long>(east < 0 ? -east : east);
  AutoUString<UTF8> const hoursTens = FormattedNumber(s / 36000);
  AutoUString<UTF8> const hoursOnes = FormattedNumber(s / 3600 % 10);
  AutoUString<UTF8> const minutesTens = FormattedNumber(s / 600 % 6);
  AutoUString<UTF8> const minutesOnes = FormattedNumber(s / 60 % 10);
  AutoUString<UTF8> const secondsTens = FormattedNumber(s / 10 % 6);
  AutoUString<UTF8> const secondsOnes = FormattedNumber(s % 10);
  if (east < 0) {
    return Format("-{hoursWestTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}{secondsOnes}",
                  hoursTens, hoursOnes, minutesTens, minutesOnes, secondsTens, secondsOnes);
  }
  return Format("+{hoursEastTens}{hoursOnes}{minutesTens}{minutesOnes}{secondsTens}{secondsOnes}", hoursTens,
                hoursOnes, minutesTens, minutesOnes, secondsTens, secondsOnes);
}

AutoUString<UTF8> ObjectFormatter<unsigned long long>::operator()(unsigned long long value) const {
  return MacintoshPlatform::FormattedNumber(value);
}

AutoUString<UTF8> ObjectFormatter<unsigned int>::operator()(unsigned int value) const {
  return Copy(MakeAsciiDecimalNumeral(value));
}

AutoUString<UTF8> ObjectFormatter<long long>::operator()(long long value) const {
  return Copy(MakeAsciiSignedDecimalNumeral64(value));
}

AutoUString<UTF8> ObjectFormatter<TimeInterval>::operator()(TimeInterval interval) const {
  return FormattedShortTimeInterval(interval);
}

AutoUString<UTF8> ObjectFormatter<Month>::operator()(Month month) const {
  auto const number = unsigned(month);
  if (number < 1 || number > 12) throw CantFormatMonth();
  return Format(kMonthNames[number - 1]);
}

AutoUString<UTF8> ObjectFormatter<DayOfWeek>::operator()(DayOfWeek day) const {
  return MacintoshPlatform::FormattedLongDayOfWeek(day);
}

AutoUString<UTF8> ObjectFormatter<TimeOfDay>::operator()(TimeOfDay const& time) const {
  return MacintoshPlatform::FormattedTimeOfDay(time);
}

AutoUString<UTF8> ObjectFormatter<TimeZone>::operator()(TimeZone zone) const {
  return FormattedTimeZone(zone);
}

AutoUString<UTF8> ObjectFormatter<DateRecord>::operator()(DateRecord const& date) const {
  return MacintoshPlatform::FormattedDateRecord(date);
}

AutoUString<UTF8> ObjectFormatter<TimeObject>::operator()(TimeObject const& time) const {
  AutoUString<UTF8> const date = MacintoshPlatform::FormattedDateRecord(time.date);
  AutoUString<UTF8> const clock = MacintoshPlatform::FormattedTimeOfDay(time.time);
  AutoUString<UTF8> const zone = FormattedTimeZone(time.zone);
  // Translations are keyed on this string, "time_zone" and all, although an ordinary
  // placeholder name may not hold "_" and so cannot be bound by its occurrences. It is bound by
  // name instead, in the order binding would sort it; expansion looks names up without
  // judging them, so a translation may still use and reorder all three.
  FormatParameterBinding const bindings[] = {
      {UTF8Ref("date"), date.Ref()},
      {UTF8Ref("time"), clock.Ref()},
      {UTF8Ref("time_zone"), zone.Ref()},
  };
  return Expand(UTF8Ref("{date} {time} {time_zone}"), bindings);
}

FormattedObject::FormattedObject(unsigned long long value)
    : m_text(ObjectFormatter<unsigned long long>()(value)) {}

FormattedObject::FormattedObject(long long value) : m_text(ObjectFormatter<long long>()(value)) {}

FormattedObject::FormattedObject(unsigned int value) : m_text(ObjectFormatter<unsigned int>()(value)) {}

UStringRef<UTF8> FormattedTextExtractor<bool>::operator()(bool value) const {
  return Word(value ? "true" : "false");
}
