#pragma once
// "power level": whether the machine runs on external power and how full its batteries are, as
// the service loop and content see it. The power supplies come from the kernel's
// "/sys/class/power_supply" under the system root.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace PowerFlags {
inline constexpr std::int32_t kFull = 1;
inline constexpr std::int32_t kNormal = 2;
inline constexpr std::int32_t kLow = 4;
inline constexpr std::int32_t kUps = 64;
inline constexpr std::int32_t kPlugged = 128;
}  // namespace PowerFlags

// The charge percentage that stands for no reading.
inline constexpr std::uint32_t kNoChargeReading = 255;

namespace MacintoshPlatform {

// One power source as the condensing step sees it: its state ("AC Power", "Battery Power") and
// its capacities, when both are known and fit 32 bits.
struct PowerSourceDescription {
  std::string state;
  std::optional<std::int32_t> maxCapacity;
  std::optional<std::int32_t> currentCapacity;
};

// The supplies of "/sys/class/power_supply": a mains or USB supply online is "AC Power"; a
// battery of the system (not of a peripheral) is "Battery Power" while no such supply is
// online, else "AC Power". Nothing when the folder cannot be read.
std::optional<std::vector<PowerSourceDescription>> ReadPowerSources();

// Condenses the sources into the flag word and the percentage.
void CondenseBatteryState(std::vector<PowerSourceDescription> const& sources, std::int32_t& flags,
                          std::uint32_t& percent);

}  // namespace MacintoshPlatform

// The flag word (PowerFlags) and the charge percentage of the machine now; 128 and 255 when
// there are no power sources to read.
void GetBatteryState(std::int32_t& flags, std::uint32_t& percent);

// The value of "power level".
class power_level {
 public:
  power_level(std::int32_t flags, std::uint32_t percent) : m_flags(flags), m_percent(percent) {}
  std::int32_t Flags() const { return m_flags; }
  std::uint32_t Percent() const { return m_percent; }
  // "power level".
  static char const* TypeName();

 private:
  std::int32_t m_flags;
  std::uint32_t m_percent;
};

// "normal battery power unplugged", "plugged in" ...
std::string PowerLevelText(std::int32_t flags);
