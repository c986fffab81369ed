// The power level over fixture power supplies: how supplies condense into the flag word and the
// charge percentage, and what content reads of it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Inspectors/Mac/System/PowerLevelInspectors.h"
#include "tests/Inspectors/Mac/System/SystemTestRoot.h"

namespace power_level_inspectors_test {

using MacintoshPlatform::PowerSourceDescription;
using system_test::SystemRootTest;

// Builds supply folders under the fixture root and reads them back as a flag word and a
// percentage. In the flags 1, 2 and 4 are full, normal and low battery, 64 is ups and 128 is
// plugged in; a percentage of 255 means there is none. The fixture tests go through the files,
// while the plain tests feed source lists or flag words directly to the functions that condense
// them and turn them into text.
class PowerLevelTest : public SystemRootTest {
 protected:
  // Writes the attributes in the device tree and links to them from the class folder. The target
  // is relative and stays under "sys"; an absolute link out of the tree would be passed over, as a
  // later test shows.
  void Supply(std::string const& name, std::vector<std::pair<std::string, std::string>> const& attributes) {
    std::string const folder = "sys/devices/platform/" + name + "/power_supply/" + name;
    for (auto const& [attribute, value] : attributes) Write(folder + "/" + attribute, value + "\n");
    std::filesystem::create_directories(PathOf("sys/class/power_supply"));
    std::filesystem::create_directory_symlink("../../devices/platform/" + name + "/power_supply/" + name,
                                              PathOf("sys/class/power_supply/" + name));
  }
  static std::pair<std::int32_t, std::uint32_t> State() {
    std::int32_t flags = 0;
    std::uint32_t percent = 0;
    GetBatteryState(flags, percent);
    return {flags, percent};
  }
};

TEST_F(PowerLevelTest, ScaledEnergyKeepsTheBatteryNormal) {
  // 10778000 of 31700000 is exactly 34 percent, the lowest value that is still normal. Losing a
  // single percent while scaling these large numbers would turn the battery low.
  Supply("BAT0", {{"type", "Battery"}, {"energy_full", "31700000"}, {"energy_now", "10778000"}});
  // A mains supply that is offline adds no plugged flag, so the text ends in "unplugged".
  Supply("AC", {{"type", "Mains"}, {"online", "0"}});
  EXPECT_EQ(State(), std::make_pair(std::int32_t(2), std::uint32_t(34)));
  EXPECT_EQ(Evaluate("power level as string"), "normal battery power unplugged");
  EXPECT_EQ(Evaluate("(full of it, normal of it, low of it, plugged of it, ups of it) of power level"),
            "False, True, False, False, False");
}

TEST_F(PowerLevelTest, ReadsSuppliesOfEachKind) {
  // An online supply of either kind outweighs the battery beside it, giving 128 and no percentage.
  // Full and current charge are divided and rounded down, 2000000 of 3000000 being 66. The battery
  // with scope "Device" is left out: counted in, its 10 would pull the 90 down. A capacity of 0 or
  // one that is not a number gives neither a flag nor a percentage.
  struct Case {
    char const* what;
    std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> supplies;
    std::int32_t flags;
    std::uint32_t percent;
  } const cases[] = {
      {"AC online beside a battery", {{"AC", {{"type", "Mains"}, {"online", "1"}}},
                                      {"BAT0", {{"type", "Battery"}, {"capacity", "50"}}}}, 128, 255},
      {"USB supply online", {{"usb", {{"type", "USB"}, {"online", "1"}}}}, 128, 255},
      {"charge pair", {{"BAT1", {{"type", "Battery"}, {"charge_full", "3000000"}, {"charge_now", "2000000"}}}}, 2, 66},
      {"capacity only", {{"BAT0", {{"type", "Battery"}, {"capacity", "67"}}}}, 1, 67},
      {"peripheral battery", {{"hid", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "10"}}},
                              {"BAT0", {{"type", "Battery"}, {"capacity", "90"}}}}, 1, 90},
      {"empty battery", {{"BAT0", {{"type", "Battery"}, {"capacity", "0"}}}}, 0, 255},
      {"unreadable capacity", {{"BAT0", {{"type", "Battery"}, {"capacity", "x"}}}}, 0, 255},
      {"supply without type", {{"odd", {{"online", "1"}}}}, 128, 255},
  };
  for (Case const& c : cases) {
    // Clears the previous case. Its supplies would otherwise be counted again, and making a link
    // such as BAT0 a second time would throw.
    std::filesystem::remove_all(PathOf("sys"));
    for (auto const& [name, attributes] : c.supplies) Supply(name, attributes);
    EXPECT_EQ(State(), std::make_pair(c.flags, c.percent)) << c.what;
  }
}

TEST_F(PowerLevelTest, NoSuppliesMeansPluggedIn) {
  // Without a supply folder the machine counts as running on mains power.
  EXPECT_EQ(State(), std::make_pair(std::int32_t(128), std::uint32_t(255)));
  EXPECT_EQ(Evaluate("(power level as string, plugged of power level, ups of power level)"),
            "plugged in, True, False");
}

TEST_F(PowerLevelTest, ALinkLeavingTheTreeIsNotFollowed) {
  std::string const outside = PathOf("elsewhere/BAT9");
  std::filesystem::create_directories(outside);
  Write("elsewhere/BAT9/type", "Battery\n");
  Write("elsewhere/BAT9/capacity", "50\n");
  std::filesystem::create_directories(PathOf("sys/class/power_supply"));
  // The target is a well-formed battery at 50, which would give flags 2 and percentage 50 if the
  // link were followed.
  std::filesystem::create_directory_symlink(outside, PathOf("sys/class/power_supply/BAT9"));
  EXPECT_EQ(State(), std::make_pair(std::int32_t(128), std::uint32_t(255)));
}

TEST(BatteryStateTest, CondensesSources) {
  using Sources = std::vector<PowerSourceDescription>;
  // Takes the current charge first, to match the "67 of 100" labels, but the description holds the
  // maximum first, so the two are swapped here. The literal entries below use the description's
  // order: {"AC Power", 100, 50} is 50 of 100.
  auto battery = [](std::int32_t current, std::int32_t maximum) {
    return PowerSourceDescription{"Battery Power", maximum, current};
  };
  // The bands meet between 66 and 67 and between 33 and 34. Several batteries are summed before
  // dividing: 30 and 90 of 100 each make 120 of 200, or 60. A current or maximum of 0 yields no
  // percentage, so nothing is divided by zero. Here AC power and a battery combine to 130, which
  // is 128 and 2, with the percentage kept.
  struct Case {
    char const* what;
    Sources sources;
    std::int32_t flags;
    std::uint32_t percent;
  } const cases[] = {
      {"empty list", {}, 128, 255},
      {"67 of 100", {battery(67, 100)}, 1, 67},
      {"66 of 100", {battery(66, 100)}, 2, 66},
      {"34 of 100", {battery(34, 100)}, 2, 34},
      {"33 of 100", {battery(33, 100)}, 4, 33},
      {"2 of 3", {battery(2, 3)}, 2, 66},
      {"two summed", {battery(30, 100), battery(90, 100)}, 2, 60},
      {"current 0", {battery(0, 100)}, 0, 255},
      {"maximum 0", {battery(10, 0)}, 0, 255},
      {"battery on AC power", {{"AC Power", 100, 50}}, 128, 255},
      {"unknown state", {{"Charging", 100, 50}}, 0, 255},
      {"no capacities", {{"Battery Power", std::nullopt, std::nullopt}}, 0, 255},
      {"AC and battery", {{"AC Power", std::nullopt, std::nullopt}, battery(50, 100)}, 130, 50},
      {"sum beyond 32 bits", {battery(2'000'000'000, 2'000'000'000), battery(10, 2'000'000'000)}, 1, 100},
  };
  for (Case const& c : cases) {
    // Starts from a value with all bits set, so a function that only added flags to the caller's
    // word would fail every case.
    std::int32_t flags = -1;
    std::uint32_t percent = 0;
    MacintoshPlatform::CondenseBatteryState(c.sources, flags, percent);
    EXPECT_EQ(flags, c.flags) << c.what;
    EXPECT_EQ(percent, c.percent) << c.what;
  }
}

TEST(BatteryStateTest, TextOfEachFlagWord) {
  // The text has two parts, each with its own precedence. Full comes before normal and normal
  // before low, so 1, 2 and 4 together read as full. Plugged in comes before ups, and without
  // either flag the text says "unplugged". With no battery flag the first part is left out.
  struct Case {
    std::int32_t flags;
    char const* text;
  } const cases[] = {
      {128, "plugged in"},
      {2, "normal battery power unplugged"},
      {1 | 128, "full battery power plugged in"},
      {4 | 64, "low battery power on ups"},
      {1 | 2 | 4, "full battery power unplugged"},
      {2 | 4, "normal battery power unplugged"},
      {64 | 128, "plugged in"},
      {0, "unplugged"},
  };
  for (Case const& c : cases) EXPECT_EQ(PowerLevelText(c.flags), c.text) << c.flags;
}

}  // namespace power_level_inspectors_test
