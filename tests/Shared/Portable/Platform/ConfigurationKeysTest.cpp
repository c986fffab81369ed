/*
 * Checks how configuration values are turned into a section and a key, read from the settings
 * store and written back. A typical test puts a FakeSettingStore on the stack, which installs it,
 * seeds or inspects its map, and builds a holder from a type, three name parts and a default. The
 * store has to exist before the holder, since building a holder with none installed throws.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "Platform/Settings/SettingStore.h"
#include "Platform/ConfigurationKeys.h"
#include "tests/CaseText.h"
#include "tests/Shared/Portable/Platform/FakeSettingStore.h"

namespace {

using MacintoshPlatform::Setting;
using MacintoshPlatform::SettingIterator;

using zln_test::FakeSettingStore;

std::string Str(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// The type is a plain int, cast in the test, so that the table can include 7, which yields an
// empty section and an empty key.
struct KeyCase {
  int type;
  char const* first;
  char const* second;
  char const* third;
  char const* section;
  char const* key;
};

void PrintTo(KeyCase const& c, std::ostream* out) { *out << c.type << " " << zln_test::CaseText(c.key); }

class ConfigurationKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ConfigurationKey, AddressesOneSetting) {
  KeyCase const& c = GetParam();
  auto const type = static_cast<ConfigurationType>(c.type);
  auto const [section, key] =
      MacintoshPlatform::ConfigurationKey(type, UTF8Ref(c.first), UTF8Ref(c.second), UTF8Ref(c.third));
  EXPECT_EQ(Str(section), c.section);
  EXPECT_EQ(Str(key), c.key);

  // The value is stored under the expected pair and read through a holder, which shows that the
  // holder uses the same address as ConfigurationKey. The default differs from it, so a miss
  // cannot pass for a hit.
  FakeSettingStore store;
  store.values[{c.section, c.key}] = "stored";
  ConfigurationString const holder(type, UTF8Ref(c.first), UTF8Ref(c.second), UTF8Ref(c.third),
                                   UTF8Ref("default"));
  EXPECT_EQ(Str(holder.Value()), "stored");
}

// Types 2 and 3 put one or two underscores in front and join all three parts with underscores, so
// an empty third part still leaves the last separator: _HTTPServer_ThreadLimit_. Types 0 and 1
// join the first two parts with a backslash and drop the third.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationKey,
    ::testing::Values(KeyCase{2, "HTTPServer", "ThreadLimit", "", "Client", "_HTTPServer_ThreadLimit_"},
                      KeyCase{3, "HTTPServer", "ThreadLimit", "", "Client", "__HTTPServer_ThreadLimit_"},
                      KeyCase{2, "HTTPServer", "ThreadLimit", "/plug/in", "Client",
                              "_HTTPServer_ThreadLimit_/plug/in"},
                      KeyCase{1, "Zudazedazi Zozavi", "GlobalOptions", "StoragePath", "UserOrMachine",
                              "Zudazedazi Zozavi\\GlobalOptions"},
                      KeyCase{0, "a_b", "C\\d", "ignored", "UserOrMachine", "a_b\\C\\d"},
                      KeyCase{7, "a", "b", "c", "", ""}));

struct NumberCase {
  char const* stored;
  std::uint32_t expected32;
  std::uint64_t expected64;
};

void PrintTo(NumberCase const& c, std::ostream* out) { *out << zln_test::CaseText(c.stored); }

class ConfigurationNumberRead : public ::testing::TestWithParam<NumberCase> {};

// No row of the number table stores 250, so reading it back means that the text was rejected.
constexpr std::uint32_t kDefault = 250;

TEST_P(ConfigurationNumberRead, LoadsOnlyPlainDigits) {
  NumberCase const& c = GetParam();
  FakeSettingStore store;
  store.values[{"Client", "_HTTPServer_ThreadLimit_"}] = c.stored;
  ConfigurationNumber const limit(kConfigurationClient, UTF8Ref("HTTPServer"), UTF8Ref("ThreadLimit"),
                                  UTF8Ref(""), kDefault);
  ConfigurationNumber64 const wide(kConfigurationClient, UTF8Ref("HTTPServer"), UTF8Ref("ThreadLimit"),
                                   UTF8Ref(""), kDefault);
  EXPECT_EQ(limit.Value(), c.expected32);
  EXPECT_EQ(wide.Value(), c.expected64);
}

// Whitespace around the digits is dropped, but a sign, a letter or an inner space rejects the
// whole text. 4294967296 is 2^32, one beyond 32 bits, so the narrow read falls back while the wide
// one succeeds; 18446744073709551616 is 2^64 and fails both.
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigurationNumberRead,
    ::testing::Values(NumberCase{" 42 ", 42, 42}, NumberCase{"\t7\r\n", 7, 7},
                      NumberCase{"42x", kDefault, kDefault}, NumberCase{"-1", kDefault, kDefault},
                      NumberCase{"+5", kDefault, kDefault}, NumberCase{"", kDefault, kDefault},
                      NumberCase{"4 2", kDefault, kDefault}, NumberCase{"4294967296", kDefault, 4294967296u},
                      NumberCase{"18446744073709551616", kDefault, kDefault}));

TEST(ConfigurationNumber, AnAbsentKeyKeepsTheDefault) {
  FakeSettingStore store;
  ConfigurationNumber const limit(kConfigurationClient, UTF8Ref("HTTPServer"), UTF8Ref("ThreadLimit"),
                                  UTF8Ref("/p"), kDefault);
  EXPECT_EQ(limit.Value(), kDefault);
  ConfigurationFileLocation const folder(kConfigurationMachine, UTF8Ref("Zudazedazi Zozavi"),
                                         UTF8Ref("GlobalOptions"), UTF8Ref("StoragePath"),
                                         FileLocation(UTF8Ref("/var/default")));
  EXPECT_EQ(Str(folder.Value().Path()), "/var/default");
}

TEST(ConfigurationNumber, WritesTheDigitsAndReadsThemBack) {
  FakeSettingStore store;
  ConfigurationNumber limit(kConfigurationClientInternal, UTF8Ref("A"), UTF8Ref("B"), UTF8Ref("C"), 1);
  // 4000000000 is above the signed 32-bit maximum of 2147483647, so a signed conversion on either
  // path would show.
  limit.Set(4000000000u);
  EXPECT_EQ((store.values[{"Client", "__A_B_C"}]), "4000000000");
  EXPECT_TRUE(store.lastDate.IsNever());
  // A second holder has to fetch the number from the store; asking the first one could merely
  // return what it keeps in memory.
  EXPECT_EQ(
      ConfigurationNumber(kConfigurationClientInternal, UTF8Ref("A"), UTF8Ref("B"), UTF8Ref("C"), 1).Value(),
      4000000000u);
  ConfigurationFileLocation folder(kConfigurationMachine, UTF8Ref("Z"), UTF8Ref("G"), UTF8Ref("S"),
                                   FileLocation());
  folder.Set(FileLocation(UTF8Ref("/var/store")));
  EXPECT_EQ((store.values[{"UserOrMachine", "Z\\G"}]), "/var/store");
}

// A store that returns false and one that throws must look the same to the caller: the holder
// raises its own error type and goes on returning its old value.
TEST(ConfigurationNumber, ARefusedWriteRaisesAndKeepsTheValue) {
  for (auto const failure : {FakeSettingStore::Failure::Report, FakeSettingStore::Failure::Raise}) {
    FakeSettingStore store;
    store.failure = failure;
    ConfigurationNumber64 number(kConfigurationClient, UTF8Ref("A"), UTF8Ref("B"), UTF8Ref("C"), 9);
    EXPECT_THROW(number.Set(10), ConfigurationNumberWriteError);
    EXPECT_EQ(number.Value(), 9u);
    ConfigurationString text(kConfigurationClient, UTF8Ref("A"), UTF8Ref("B"), UTF8Ref("C"), UTF8Ref("old"));
    EXPECT_THROW(text.Set(UTF8Ref("new")), ConfigurationStringWriteError);
    EXPECT_EQ(Str(text.Value()), "old");
    ConfigurationFileLocation folder(kConfigurationUser, UTF8Ref("A"), UTF8Ref("B"), UTF8Ref("C"),
                                     FileLocation());
    EXPECT_THROW(folder.Set(FileLocation(UTF8Ref("/x"))), ConfigurationFileLocationWriteError);
    // The free function differs from the holders: it reports either failure by returning false,
    // even when the store throws.
    EXPECT_FALSE(MacintoshPlatform::WriteString(kConfigurationClient, UTF8Ref("A"), UTF8Ref("B"),
                                                UTF8Ref("C"), UTF8Ref("v")));
  }
}

// No store is made here, and those of other tests uninstall themselves on destruction, so the
// constructor itself has to throw.
TEST(ConfigurationNumber, WithoutAnInstalledStoreTheCauseIsSaid) {
  try {
    ConfigurationNumber const limit(kConfigurationClient, UTF8Ref("HTTPServer"), UTF8Ref("ThreadLimit"),
                                    UTF8Ref(""), 250);
    FAIL();
  } catch (MacintoshPlatform::SettingStoreNotInstalled const& error) {
    EXPECT_NE(std::string(error.what()).find("settings store is not installed"), std::string::npos);
  }
}

}  // namespace
