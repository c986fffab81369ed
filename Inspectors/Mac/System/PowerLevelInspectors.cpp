/*
 * Works out whether the machine is plugged in and how full its batteries are, from the power
 * supplies the kernel lists in sysfs. ReadPowerSources turns the supply folders into descriptions,
 * CondenseBatteryState reduces these to a set of flags and one percentage, and GetBatteryState
 * joins the two steps. The "power level" phrase stores that result in a value, and its properties
 * and its text are derived from the stored flags without another reading.
 */
#include "Inspectors/Mac/System/PowerLevelInspectors.h"

#include <charconv>
#include <limits>

#include "Inspectors/Mac/System/Readers/SysfsFiles.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* power_level::TypeName() { return "power level"; }

namespace MacintoshPlatform {

namespace {

constexpr char kSupplies[] = "/sys/class/power_supply";

// The whole text must be one decimal number that fits 64 bits: "85" and "-5" are read, while
// "85%", "+5" and an empty text give nothing.
std::optional<std::int64_t> NumberOf(std::optional<std::string> const& text) {
  if (!text || text->empty()) return std::nullopt;
  std::int64_t value = 0;
  auto const [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

// A value outside 32 bits, such as 3000000000, gives nothing instead of being cut to a wrong
// number.
std::optional<std::int32_t> Fits(std::optional<std::int64_t> value) {
  if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(*value);
}

struct Supply {
  std::string folder;
  std::string type;
};

// Energy in µWh or charge in µAh, scaled down by 1,000 so that the single-precision division
// that follows is exact for real batteries; else the kernel's own percentage.
void ReadCapacities(std::string const& folder, PowerSourceDescription& source) {
  // Energy is tried before charge, and a pair counts only when both of its files hold a number, so
  // a full amount in one unit is never set against a present amount in the other.
  static constexpr char const* kPairs[][2] = {{"/energy_full", "/energy_now"}, {"/charge_full", "/charge_now"}};
  for (auto const& pair : kPairs) {
    std::optional<std::int64_t> const full = NumberOf(ReadSysfsValue(folder + pair[0]));
    std::optional<std::int64_t> const now = NumberOf(ReadSysfsValue(folder + pair[1]));
    if (full && now) {
      source.maxCapacity = Fits(*full / 1000);
      source.currentCapacity = Fits(*now / 1000);
      // Once a pair has been read, the percentage file is not consulted, even if an amount did not
      // fit 32 bits.
      return;
    }
  }
  if (std::optional<std::int64_t> const capacity = NumberOf(ReadSysfsValue(folder + "/capacity"))) {
    // A full amount of 100 lets the kernel's percentage go through the same division as real
    // amounts.
    source.maxCapacity = 100;
    source.currentCapacity = Fits(*capacity);
  }
}

}  // namespace

// Nothing means that the supply folder failed the path check; an empty list means that no usable
// supply was found there.
std::optional<std::vector<PowerSourceDescription>> ReadPowerSources() {
  if (!StaysInsideSysfs(kSupplies)) return std::nullopt;
  std::vector<Supply> supplies;
  for (std::string const& name : SysfsSubfolders(kSupplies)) {
    std::string folder = std::string(kSupplies) + "/" + name;
    std::optional<std::string> type = ReadSysfsValue(folder + "/type");
    if (type) supplies.push_back({std::move(folder), std::move(*type)});
  }
  // External power has to be settled before any battery is described, because folders may list a
  // battery ahead of the mains supply. Hence two passes over the supplies.
  bool externalPower = false;
  std::vector<PowerSourceDescription> sources;
  for (Supply const& supply : supplies) {
    if (supply.type != "Mains" && supply.type != "USB") continue;
    // A missing or unreadable "online" file compares unequal to 1, so that supply is passed over.
    if (NumberOf(ReadSysfsValue(supply.folder + "/online")) != 1) continue;
    externalPower = true;
    sources.push_back({"AC Power", std::nullopt, std::nullopt});
  }
  for (Supply const& supply : supplies) {
    // Scope "Device" marks the battery of a peripheral, such as a wireless mouse, which does not
    // power the machine. A battery without a scope file is counted.
    if (supply.type != "Battery" || ReadSysfsValue(supply.folder + "/scope") == "Device") continue;
    // The state tells what the machine runs on, not what this battery does: with external power
    // present, each battery is labelled "AC Power" as well.
    PowerSourceDescription source{externalPower ? "AC Power" : "Battery Power", std::nullopt, std::nullopt};
    ReadCapacities(supply.folder, source);
    sources.push_back(std::move(source));
  }
  return sources;
}

// Adds up all batteries before dividing, so larger ones weigh more: 40000 of 50000 and 10000 of
// 30000 make 50000 of 80000, which is 62.5, cut to 62 and thus normal. Sources on "AC Power" set
// only the plugged flag, and their amounts are not added.
void CondenseBatteryState(std::vector<PowerSourceDescription> const& sources, std::int32_t& flags,
                          std::uint32_t& percent) {
  flags = 0;
  percent = kNoChargeReading;
  std::int32_t maximum = 0;
  std::int32_t current = 0;
  for (PowerSourceDescription const& source : sources) {
    if (source.state == "AC Power") {
      flags |= PowerFlags::kPlugged;
    } else if (source.state == "Battery Power" && source.maxCapacity && source.currentCapacity) {
      std::int32_t sumMaximum = 0;
      std::int32_t sumCurrent = 0;
      // A sum beyond 32 bits is no battery; it is left out rather than wrapped.
      if (__builtin_add_overflow(maximum, *source.maxCapacity, &sumMaximum) ||
          __builtin_add_overflow(current, *source.currentCapacity, &sumCurrent))
        continue;
      // Both sums are stored together, after both were checked, so the totals always cover the
      // same batteries.
      maximum = sumMaximum;
      current = sumCurrent;
    }
  }
  // A machine that lists no supply at all is taken to run from the mains.
  if (sources.empty()) flags = PowerFlags::kPlugged;
  // Avoids a division by zero; in either case percent stays kNoChargeReading and no level flag is
  // set.
  if (maximum == 0 || current == 0) return;
  float const share = static_cast<float>(current) * 100.0f / static_cast<float>(maximum);
  // Converting a float outside the range of the unsigned type is undefined, so negative shares and
  // those from 2^32 up are refused. The negated comparison would also catch a NaN.
  if (!(share >= 0.0f) || share >= 4294967296.0f) return;
  percent = static_cast<std::uint32_t>(share);
  // The fraction is already cut off: 66.9 counts as 66 and is normal. Full starts at 67, normal
  // covers 34 to 66 and low 0 to 33.
  if (percent > 66) {
    flags |= PowerFlags::kFull;
  } else if (percent >= 34) {
    flags |= PowerFlags::kNormal;
  } else {
    flags |= PowerFlags::kLow;
  }
}

}  // namespace MacintoshPlatform

void GetBatteryState(std::int32_t& flags, std::uint32_t& percent) {
  // These stand when the supplies cannot be read: plugged in, with no charge reading.
  flags = PowerFlags::kPlugged;
  percent = kNoChargeReading;
  std::optional<std::vector<MacintoshPlatform::PowerSourceDescription>> const sources =
      MacintoshPlatform::ReadPowerSources();
  if (!sources) return;
  MacintoshPlatform::CondenseBatteryState(*sources, flags, percent);
}

// Words at most one level, the highest set, followed by the supply, where plugged wins over ups.
// The level texts end in a space to join the second part: a normal level alone gives "normal
// battery power unplugged", and no flags give "unplugged".
std::string PowerLevelText(std::int32_t flags) {
  std::string text;
  if (flags & PowerFlags::kFull) {
    text = "full battery power ";
  } else if (flags & PowerFlags::kNormal) {
    text = "normal battery power ";
  } else if (flags & PowerFlags::kLow) {
    text = "low battery power ";
  }
  if (flags & PowerFlags::kPlugged) {
    text += "plugged in";
  } else if (flags & PowerFlags::kUps) {
    text += "on ups";
  } else {
    text += "unplugged";
  }
  return text;
}

namespace {

// The supplies are read once here, so all properties asked of one value agree with each other.
power_level power_level_of_world() {
  std::int32_t flags = PowerFlags::kPlugged;
  std::uint32_t percent = kNoChargeReading;
  GetBatteryState(flags, percent);
  return power_level(flags, percent);
}

inspector_string power_level_as_string(power_level const& level) {
  std::string const text = PowerLevelText(level.Flags());
  return string_of(reinterpret_cast<unsigned char const*>(text.data()), static_cast<unsigned int>(text.size()));
}

// In values made from ReadPowerSources, a level flag and the plugged flag do not occur together,
// since its sources share one state and only those on "Battery Power" lead to a level.
boolean full_of(power_level const& level) { return boolean((level.Flags() & PowerFlags::kFull) != 0); }
boolean normal_of(power_level const& level) { return boolean((level.Flags() & PowerFlags::kNormal) != 0); }
boolean low_of(power_level const& level) { return boolean((level.Flags() & PowerFlags::kLow) != 0); }
boolean plugged_of(power_level const& level) { return boolean((level.Flags() & PowerFlags::kPlugged) != 0); }
boolean ups_of(power_level const& level) { return boolean((level.Flags() & PowerFlags::kUps) != 0); }

Type<power_level, NotFingerprintable> const powerLevelType;
GlobalProperty<power_level> const powerLevelOfWorld("power level", "power levels", power_level_of_world,
                                                    DependsOnlyOnParameters);
Cast<power_level, inspector_string> const powerLevelAsString("string", power_level_as_string,
                                                             DependsOnlyOnParameters);
Property<power_level, boolean> const fullOfLevel("full", "fulls", full_of, DependsOnlyOnParameters);
Property<power_level, boolean> const normalOfLevel("normal", "normals", normal_of, DependsOnlyOnParameters);
Property<power_level, boolean> const lowOfLevel("low", "lows", low_of, DependsOnlyOnParameters);
Property<power_level, boolean> const pluggedOfLevel("plugged", "pluggeds", plugged_of, DependsOnlyOnParameters);
Property<power_level, boolean> const upsOfLevel("ups", "upss", ups_of, DependsOnlyOnParameters);

}  // namespace
