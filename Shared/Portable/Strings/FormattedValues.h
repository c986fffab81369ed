#pragma once
// The display texts of sizes, numbers, durations, dates, times, zones, day and month names and
// truth values, as logs, reports, UI messages and the relevance language's format type show
// them. Every word and every arrangement is a format string (Strings/UFormat.h) looked up in
// GlobalFormatOverrideContext first, so a translation can replace any of them; the strings
// themselves are the keys translations are written against and must not change.
//
// Results are UTF-8. The functions keep their state in the call and only read the override
// context, so they run on any thread. A translation that uses a placeholder its key does not
// bind fails with the errors of Strings/UFormat.h when the value is formatted.

#include <cstdint>

#include "Core/Calendar.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/Time.h"
#include "Strings/SharedUString.h"

// ObjectFormatter<Month> of a value outside January to December.
class CantFormatMonth : public DebuggableException {};

namespace MacintoshPlatform {

// Plain decimal digits, no grouping.
AutoUString<UTF8> FormattedNumber(unsigned long long value);
// The value written by MakeAsciiFloatingPoint with the precision (0.01 gives two places).
// Throws TooLargeForStandardNotation as that does.
AutoUString<UTF8> FormattedNumber(long double value, long double precision);
// An ASCII numeral that someone else wrote, as UTF-8; the unsigned argument has no effect.
// Throws InvalidTextEncoding for a byte above 0x7F.
AutoUString<UTF8> FormattedNumber(UStringRef<USAscii> const& text, unsigned unused);

// "Sat, 01 Jan 2000".
AutoUString<UTF8> FormattedDateRecord(DateRecord const& date);
// "12:34:56".
AutoUString<UTF8> FormattedTimeOfDay(TimeOfDay const& time);
// "Sun" to "Sat"; "???" for a value above Saturday.
AutoUString<UTF8> FormattedShortDayOfWeek(DayOfWeek day);
// "Sunday" to "Saturday"; "???" for a value above Saturday.
AutoUString<UTF8> FormattedLongDayOfWeek(DayOfWeek day);
// The instant read in the machine's zone, without the zone: "Sat, 01 Jan 2000 12:34:56".
AutoUString<UTF8> FormattedLocalTime(Instant instant);

}  // namespace MacintoshPlatform

// "1 byte", "0 bytes" ... "999 KB", "0.98 MB" ... "999 TB": the unit changes at 1000 of the
// smaller one, with two places below 100 of a unit. From 1000 TB on, the plain count alone.
AutoUString<UTF8> FormattedBytes(unsigned long long bytes);

// Whole seconds, fractions dropped: "00:01:30", "1 day", "3 days, 01:00:00", "-00:01:30".
AutoUString<UTF8> FormattedShortTimeInterval(TimeInterval interval);
// The units present, largest first: "1 minute, 1 second", "1 day, 10 minutes", "0 seconds".
AutoUString<UTF8> FormattedLongTimeInterval(TimeInterval interval);

// Six digits with the seconds, "+053000" for +19800 seconds: the display form, unlike the four
// digits of the date-and-time text.
AutoUString<UTF8> FormattedTimeZone(TimeZone zone);

// The display text of a value of type T; specialised for each type that has one.
template <typename T>
struct ObjectFormatter;

template <>
struct ObjectFormatter<unsigned long long> {
  AutoUString<UTF8> operator()(unsigned long long value) const;
};

template <>
struct ObjectFormatter<unsigned int> {
  AutoUString<UTF8> operator()(unsigned int value) const;
};

// A leading "-" for a negative value.
template <>
struct ObjectFormatter<long long> {
  AutoUString<UTF8> operator()(long long value) const;
};

// The short form.
template <>
struct ObjectFormatter<TimeInterval> {
  AutoUString<UTF8> operator()(TimeInterval interval) const;
};

// "January" to "December". Throws CantFormatMonth for any other value.
template <>
struct ObjectFormatter<Month> {
  AutoUString<UTF8> operator()(Month month) const;
};

// The long name.
template <>
struct ObjectFormatter<DayOfWeek> {
  AutoUString<UTF8> operator()(DayOfWeek day) const;
};

template <>
struct ObjectFormatter<TimeOfDay> {
  AutoUString<UTF8> operator()(TimeOfDay const& time) const;
};

template <>
struct ObjectFormatter<TimeZone> {
  AutoUString<UTF8> operator()(TimeZone zone) const;
};

template <>
struct ObjectFormatter<DateRecord> {
  AutoUString<UTF8> operator()(DateRecord const& date) const;
};

// The reading as stored, with its zone: "Sat, 01 Jan 2000 12:34:56 +000000".
template <>
struct ObjectFormatter<TimeObject> {
  AutoUString<UTF8> operator()(TimeObject const& time) const;
};

// The display text of one number, kept so that copies share it; a message argument:
//   UFormat(format, format).With(FormattedObject(count))
class FormattedObject {
 public:
  explicit FormattedObject(unsigned long long value);
  explicit FormattedObject(long long value);
  explicit FormattedObject(unsigned int value);

  UStringRef<UTF8> Ref() const { return m_text.Ref(); }
  operator UStringRef<UTF8>() const { return Ref(); }  // NOLINT: it stands for its text
  SharedUString<UTF8> const& Text() const { return m_text; }

 private:
  SharedUString<UTF8> m_text;
};

template <typename T>
struct FormattedTextExtractor;

// The translation of "true" or "false", else that word itself, without expansion. The view
// lives as long as the translation that supplied it stays installed.
template <>
struct FormattedTextExtractor<bool> {
  UStringRef<UTF8> operator()(bool value) const;
};
