#pragma once
// time_zone: a fixed offset from universal time, held as the interval to add to a wall-clock
// reading in the zone to get universal time (minus the offset east: +0100 is minus one hour).
// The machine's local zone is its offset now, daylight saving included; every conversion through
// local time applies that one offset whatever the date converted, and records the dependency
// with DependsOnLocalTimeZone.

#include <cstdint>
#include <string>

#include "Core/Time.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

class Fingerprinter;
class inspector_string;

class time_zone {
 public:
  constexpr time_zone() = default;
  constexpr explicit time_zone(time_interval toUniversal) : m_toUniversal(toUniversal) {}

  // The zone of a core offset, and back; the core offset is whole seconds east in 32 bits, so
  // that way throws NoSuchObject for a zone beyond it.
  static time_zone FromTimeZone(TimeZone zone);
  TimeZone AsTimeZone() const;

  constexpr time_interval ToUniversal() const { return m_toUniversal; }

  // "time zone".
  static char const* TypeName();

 private:
  time_interval m_toUniversal;
};

constexpr bool operator==(time_zone const& a, time_zone const& b) {
  return a.ToUniversal() == b.ToUniversal();
}
// Only to sort unique values: the zone farthest east first. The language has no "<" of zones.
constexpr bool operator<(time_zone const& a, time_zone const& b) { return a.ToUniversal() < b.ToUniversal(); }

// The whole seconds east of UTC, floored: a zone a fraction of a second east counts as that
// second. Never overflows, whatever the interval.
std::int64_t SecondsEastOf(time_zone const& zone);

// "+hhmm" or "-hhmm" of the whole minutes east, the seconds dropped: the hours with at least two
// digits and as many as the offset needs.
std::string ZoneOffsetText(time_zone const& zone);

time_zone universal_time_zone_of();
// The machine's current offset, read afresh on every call.
time_zone local_time_zone_of();

// "+hhmm" or "-hhmm" alone, or one of gmt, ut, est, edt, cst, cdt, mst, mdt, pst, pdt, with white
// space around it; only the first 14 bytes are read. NoSuchObject for anything else.
time_zone time_zone_of(inspector_string const& text);
time_zone asTimeZone(inspector_string const& text);
// "+0100", "-0500": whole minutes, the seconds dropped. NoSuchObject for an offset of 10,000
// hours or more either way.
inspector_string asString(time_zone const& zone);

// Each throws NoSuchObject on overflow. Adding an hour moves a zone an hour west.
time_zone operator+(time_zone const& zone, time_interval const& interval);
time_zone operator+(time_interval const& interval, time_zone const& zone);
time_zone operator-(time_zone const& zone, time_interval const& interval);
time_interval operator-(time_zone const& a, time_zone const& b);

Fingerprinter& operator<<(Fingerprinter& fingerprinter, time_zone const& zone);

// The fingerprint function of every phrase whose result depends on the local zone: adds the
// local zone's interval, read now.
void DependsOnLocalTimeZone(Fingerprinter& fingerprinter);
// The same dependency recorded as the named global dependency "TimeZoneDependency": one mask bit
// in a stored fingerprint, the zone itself read when the fingerprint is checked.
void DependsOnTimeZoneDependency(Fingerprinter& fingerprinter);
