/*
 * Gives the language its time values: reads them from text, prints them in the local zone or in
 * UTC, reads the clock and does arithmetic with time intervals. Text is parsed into a TimeObject,
 * which MomentOf turns into microseconds since 1970; printing goes the other way through TextIn.
 * Failures to read, print or hold a result come out as NoSuchObject. The clock behind "now" is a
 * replaceable function pointer, the one piece of state here that changes. The registrations at the
 * end also tell the engine what each result depends on.
 */
#include "Inspectors/Portable/Time/TimeInspectors.h"

#include <atomic>

#include "Core/Buffers.h"
#include "Core/Calendar.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Overflow.h"
#include "Core/Parsing/TimeText.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"

char const* moment::TypeName() { return "time"; }

namespace {

// Days from 1904-01-01 to 1970-01-01.
constexpr std::int64_t kDaysFrom1904To1970 = 24'107;

UStringRef<UTF8> TimeTextOf(inspector_string const& text) {
  ConstData const bytes = text.Bytes();
  return UStringRef<UTF8>(bytes.begin(), bytes.end());
}

// Takes the distance of the reading from a default TimeObject, which stands for the epoch, and
// scales it to microseconds. The language's integer does the multiplication, so a product too
// large for 64 bits throws NoSuchObject instead of wrapping.
moment MomentOf(TimeObject const& reading) {
  // Whole seconds since the epoch; their microseconds may not fit, and then there is no time.
  integer const seconds(reading - TimeObject());
  return moment((seconds * integer(TimeInterval::kMicrosecondsPerSecond)).Value());
}

// Every failure of the text, whatever its kind, means that the phrase has no value.
template <typename Read>
moment ReadTime(Read read) {
  // Declared outside the try block so that the conversion can follow it: the catch covers the
  // reading alone, and MomentOf reports its own overflow. Exceptions not derived from
  // DebuggableException pass through unchanged.
  TimeObject reading;
  try {
    reading = read();
  } catch (DebuggableException const&) {
    throw NoSuchObject();
  }
  return MomentOf(reading);
}

// Prints one instant as the wall clock of the given zone shows it. The zone's offset is applied
// while the TimeObject is built, so an instant close to the limit may have a reading in one zone
// and none in another.
inspector_string TextIn(moment const& time, TimeZone zone) {
  TimeObject reading;
  try {
    reading = TimeObject(AsInstant(time), zone);
  } catch (RequiredValueWouldOverflow const&) {
    // Before year 0 the calendar has no day to name.
    throw NoSuchObject();
  }
  // Room for the six-digit years of the far end of the count as well.
  unsigned char storage[64];
  Buffer buffer{Data(storage, sizeof storage)};
  buffer << reading;
  // Filled is the part of storage written so far, so unused bytes stay out of the string. It
  // refers to this function's own array, and the result must be made before the function returns.
  ConstData const written = buffer.Filled();
  // ASCII, so in normal form as it stands.
  return inspector_string(UStringRef<UTF8>(written.begin(), written.end()));
}

}  // namespace

namespace {
// Null stands for the system clock. The pointer is atomic, so one thread may replace the clock
// while another evaluates "now".
std::atomic<NowClock> gNowClock{nullptr};
}  // namespace

// The exchange swaps and answers in one step, so no replacement made by another thread in between
// is lost. Passing the answer to a second call puts the earlier clock back.
NowClock SetNowClock(NowClock clock) { return gNowClock.exchange(clock); }

moment moment_now() {
  // The pointer is loaded once, so the null test and the call use the same clock even if it is
  // replaced in between. Relaxed order publishes nothing but the pointer: data that a replacement
  // clock reads needs its own synchronization.
  NowClock const clock = gNowClock.load(std::memory_order_relaxed);
  return AsMoment(clock != nullptr ? clock() : Instant::Now());
}

moment january_1_1970() { return moment(); }

// 24,107 days of 86,400 seconds put this 2,082,844,800 seconds before 1970, hence the minus sign.
// In microseconds that is far within 64 bits, so plain multiplication will do.
moment january_1_1904_GMT() { return moment(-kDaysFrom1904To1970 * day_of().Value()); }

moment january_1_1904_Local() {
  // A zone east of Greenwich reaches midnight earlier, so its offset is subtracted: with
  // secondsEast at 3,600 the result is 23:00 UTC of the day before.
  return january_1_1904_GMT() - second_of() * integer(std::int64_t{TimeZone::Local().secondsEast});
}

moment time_of(inspector_string const& text) {
  return ReadTime([&] { return TextToTime(TimeTextOf(text)); });
}

moment local_time_of(inspector_string const& text) {
  // The local zone is fetched inside the callable, hence within ReadTime's try block, and anew on
  // each call.
  return ReadTime([&] { return TextToTime(TimeTextOf(text), TimeZone::Local()); });
}

moment universal_time_of(inspector_string const& text) {
  return ReadTime([&] { return TextToTime(TimeTextOf(text), TimeZone()); });
}

moment asTime(inspector_string const& text) { return time_of(text); }
moment asLocalTime(inspector_string const& text) { return local_time_of(text); }
moment asUniversalTime(inspector_string const& text) { return universal_time_of(text); }

inspector_string asLocalString(moment const& time) { return TextIn(time, TimeZone::Local()); }
inspector_string asUniversalString(moment const& time) { return TextIn(time, TimeZone()); }
inspector_string asString(moment const& time) { return asLocalString(time); }

moment operator+(moment const& time, time_interval const& interval) {
  // Going through integer makes the sum checked; adding the raw 64-bit counts would be undefined
  // behaviour on overflow.
  return moment((integer(time.Value()) + integer(interval.Value())).Value());
}
moment operator+(time_interval const& interval, moment const& time) { return time + interval; }
moment operator-(moment const& time, time_interval const& interval) {
  return moment((integer(time.Value()) - integer(interval.Value())).Value());
}
// The result is signed: a time 3 microseconds before b gives -3. Two times far apart on either
// side of 1970 can differ by more than an interval holds, and then there is no value.
time_interval operator-(moment const& a, moment const& b) {
  return time_interval((integer(a.Value()) - integer(b.Value())).Value());
}

// Covers the full count of microseconds, so two times that print as the same text can still have
// different fingerprints.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, moment const& time) {
  return fingerprinter << integer(time.Value());
}

namespace {

// Registered in this order; unregistered in reverse at exit. Whatever prints or reads through
// the local zone depends on it, the plain "string" cast included: it prints the local text.
Type<moment, Fingerprintable> const timeType;
ComparableInspectorRegistration<moment> const timeComparable(DependsOnlyOnParameters);
// Depends on its parameter alone because the text names its own zone; the local form below takes
// the machine's zone for a text without one.
NamedGlobalProperty<moment> const timeOfText("time", "times", time_of, DependsOnlyOnParameters);
NamedGlobalProperty<moment> const localTimeOfText("local time", "local times", local_time_of,
                                                  DependsOnLocalTimeZone);
NamedGlobalProperty<moment> const universalTimeOfText("universal time", "universal times", universal_time_of,
                                                      DependsOnlyOnParameters);
// The clock: a result never to be reused on a matching fingerprint.
GlobalProperty<moment> const now("now", "nows", moment_now, nullptr);
Cast<inspector_string, moment> const stringAsTime("time", asTime, DependsOnlyOnParameters);
Cast<inspector_string, moment> const stringAsLocalTime("local time", asLocalTime, DependsOnLocalTimeZone);
Cast<inspector_string, moment> const stringAsUniversalTime("universal time", asUniversalTime,
                                                           DependsOnlyOnParameters);
Cast<moment, inspector_string> const timeAsString("string", asString, DependsOnLocalTimeZone);
Cast<moment, inspector_string> const timeAsLocalString("local string", asLocalString, DependsOnLocalTimeZone);
Cast<moment, inspector_string> const timeAsUniversalString("universal string", asUniversalString,
                                                           DependsOnlyOnParameters);
// An interval may stand on either side of the plus, but for the minus the time comes first. Two
// times can be subtracted, not added.
OperatorPlus<moment, time_interval, moment> const timePlusInterval(DependsOnlyOnParameters);
OperatorPlus<time_interval, moment, moment> const intervalPlusTime(DependsOnlyOnParameters);
BinaryOperatorMinus<moment, time_interval, moment> const timeMinusInterval(DependsOnlyOnParameters);
BinaryOperatorMinus<moment, moment, time_interval> const timeDifference(DependsOnlyOnParameters);

}  // namespace
