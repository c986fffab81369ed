#include "Inspectors/Portable/Time/TimeZoneInspectors.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Parsing/TimeText.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* time_zone::TypeName() { return "time zone"; }

namespace {

constexpr std::int64_t kSecond = TimeInterval::kMicrosecondsPerSecond;
// An offset of this many seconds or more prints with five digits of hours, which a zone's own
// text has no room for (its buffer holds 8 bytes).
constexpr std::int64_t kUnprintableSeconds = 10'000 * 3'600;

}  // namespace

std::int64_t SecondsEastOf(time_zone const& zone) {
  std::int64_t const toUniversal = zone.ToUniversal().Value();
  std::int64_t const whole = toUniversal / kSecond;
  bool const roundUp = toUniversal % kSecond > 0;
  return -(roundUp ? whole + 1 : whole);
}

std::string ZoneOffsetText(time_zone const& zone) {
  std::int64_t const east = SecondsEastOf(zone);
  // Taken unsigned, so that no magnitude overflows.
  std::uint64_t magnitude = static_cast<std::uint64_t>(east);
  if (east < 0) magnitude = 0u - magnitude;
  std::uint64_t const minutes = magnitude / 60 % 60;
  std::string const hours = std::to_string(magnitude / 3'600);
  std::string text(east < 0 ? "-" : "+");
  if (hours.size() < 2) text += '0';
  text += hours;
  text += static_cast<char>('0' + minutes / 10);
  text += static_cast<char>('0' + minutes % 10);
  return text;
}

time_zone time_zone::FromTimeZone(TimeZone zone) {
  return time_zone(time_interval(-std::int64_t{zone.secondsEast} * kSecond));
}

TimeZone time_zone::AsTimeZone() const {
  // Narrowed only once it is known to fit: a plain conversion would wrap a far zone into a
  // near one.
  std::int64_t const seconds = SecondsEastOf(*this);
  if (seconds < std::numeric_limits<std::int32_t>::min() ||
      seconds > std::numeric_limits<std::int32_t>::max()) {
    throw NoSuchObject();
  }
  return TimeZone(static_cast<std::int32_t>(seconds));
}

time_zone universal_time_zone_of() { return time_zone(); }

time_zone local_time_zone_of() { return time_zone::FromTimeZone(TimeZone::Local()); }

time_zone time_zone_of(inspector_string const& text) {
  // The zone is read as the zone of a fixed time, so that it follows the time grammar exactly.
  static constexpr char kPrefix[] = "09 Mar 1999 00:00 ";
  static constexpr std::uint64_t kBytesRead = 14;
  ConstData const bytes = text.Bytes();
  std::string time(kPrefix);
  time.append(reinterpret_cast<char const*>(bytes.begin()),
              std::min<std::uint64_t>(bytes.size(), kBytesRead));
  try {
    return time_zone::FromTimeZone(TextToTime(UTF8Ref(time)).zone);
  } catch (DebuggableException const&) {
    throw NoSuchObject();
  }
}

time_zone asTimeZone(inspector_string const& text) { return time_zone_of(text); }

inspector_string asString(time_zone const& zone) {
  std::int64_t const seconds = SecondsEastOf(zone);
  if (seconds <= -kUnprintableSeconds || seconds >= kUnprintableSeconds) throw NoSuchObject();
  std::string const text = ZoneOffsetText(zone);
  // ASCII, so in normal form as it stands.
  return inspector_string(UTF8Ref(text));
}

time_zone operator+(time_zone const& zone, time_interval const& interval) {
  return time_zone(zone.ToUniversal() + interval);
}
time_zone operator+(time_interval const& interval, time_zone const& zone) { return zone + interval; }
time_zone operator-(time_zone const& zone, time_interval const& interval) {
  return time_zone(zone.ToUniversal() - interval);
}
time_interval operator-(time_zone const& a, time_zone const& b) { return a.ToUniversal() - b.ToUniversal(); }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, time_zone const& zone) {
  return fingerprinter << zone.ToUniversal();
}

void DependsOnLocalTimeZone(Fingerprinter& fingerprinter) { fingerprinter << local_time_zone_of(); }

namespace {

GlobalDependencyDefinition const timeZoneDependency("TimeZoneDependency", DependsOnLocalTimeZone);

}  // namespace

void DependsOnTimeZoneDependency(Fingerprinter& fingerprinter) {
  Fingerprint_Global(fingerprinter, timeZoneDependency.Block());
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<time_zone, Fingerprintable> const timeZoneType;
UniqueValuesInspectorRegistration<time_zone> const timeZoneUniqueValues(DependsOnlyOnParameters);
GlobalProperty<time_zone> const universalTimeZone("universal time zone", "universal time zones",
                                                  universal_time_zone_of, DependsOnlyOnParameters);
GlobalProperty<time_zone> const localTimeZone("local time zone", "local time zones", local_time_zone_of,
                                              DependsOnTimeZoneDependency);
NamedGlobalProperty<time_zone> const timeZoneOfText("time zone", "time zones", time_zone_of,
                                                    DependsOnlyOnParameters);
Cast<inspector_string, time_zone> const stringAsTimeZone("time zone", asTimeZone, DependsOnlyOnParameters);
Cast<time_zone, inspector_string> const timeZoneAsString("string", asString, DependsOnlyOnParameters);
RelationEqual<time_zone, time_zone> const timeZoneEqual(DependsOnlyOnParameters);
OperatorPlus<time_zone, time_interval, time_zone> const zonePlusInterval(DependsOnlyOnParameters);
OperatorPlus<time_interval, time_zone, time_zone> const intervalPlusZone(DependsOnlyOnParameters);
BinaryOperatorMinus<time_zone, time_interval, time_zone> const zoneMinusInterval(DependsOnlyOnParameters);
BinaryOperatorMinus<time_zone, time_zone, time_interval> const zoneDifference(DependsOnlyOnParameters);

}  // namespace
