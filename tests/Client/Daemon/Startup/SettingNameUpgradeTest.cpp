// The setting-name upgrade over a real settings store in a system root of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Daemon/Startup/SettingNameUpgrade.h"
#include "Client/Logging/Log.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace setting_name_upgrade_test {

using MacintoshPlatform::CFPreferenceSettingStore;

constexpr char kSection[] = "Client";

class SettingNameUpgrade : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<>::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    m_store = Open();
  }
  void TearDown() override {
    m_store.reset();
    Log::SetEnvironment(nullptr);
    zln_test::SettingStoreFolder<>::TearDown();
  }
  void Put(std::string const& name, std::string const& value, Instant date, bool cleared = false,
           char const* section = kSection) {
    ASSERT_TRUE(m_store->Set(UTF8Ref(section), UTF8Ref(name), UTF8Ref(value), date));
    if (cleared) ASSERT_TRUE(m_store->Clear(UTF8Ref(section), UTF8Ref(name), date));
  }
  CFPreferenceSetting const* Find(std::string const& name, char const* section = kSection) const {
    return m_store->Find(section, name);
  }
  std::vector<std::string> Names(char const* section = kSection) const {
    std::vector<std::string> names;
    auto const found = m_store->AllSections().find(section);
    if (found == m_store->AllSections().end()) return names;
    for (auto const& [name, setting] : found->second) names.push_back(name);
    return names;
  }
  int CountLogged(std::string const& text) const {
    int count = 0;
    for (std::string const& line : m_log->debug) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  std::unique_ptr<zln_test::FakeEnvironment> m_log;
  std::unique_ptr<CFPreferenceSettingStore> m_store;
};

constexpr char kUpgradedLine[] = "Setting Names upgraded in section 'Client'";

TEST_F(SettingNameUpgrade, PlainAsciiNamesAreLeftAndNoLineIsWritten) {
  Put("_ZLNClient_Plain", "1", Instant(1'000'000));
  Put("Other Name", "two", Instant(2'000'000));
  UpgradeSettingSection(*m_store, UTF8Ref(kSection));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Other Name", "_ZLNClient_Plain"}));
  EXPECT_EQ(CountLogged(kUpgradedLine), 0);
}

struct RenameCase {
  char const* label;
  std::string stored;
  std::string expected;  // empty: the name stays as stored
  bool cleared;
};
void PrintTo(RenameCase const& c, std::ostream* os) { *os << c.label; }

class SettingNameRename : public SettingNameUpgrade, public ::testing::WithParamInterface<RenameCase> {};

TEST_P(SettingNameRename, KeepsValueDateAndClearedMark) {
  RenameCase const& c = GetParam();
  Instant const date(1'700'000'000'000'000);
  Put(c.stored, "the value", date, c.cleared);
  Put("zz", "untouched", Instant(5'000'000));
  UpgradeSettingSection(*m_store, UTF8Ref(kSection));

  std::string const final = c.expected.empty() ? c.stored : c.expected;
  CFPreferenceSetting const* const setting = Find(final);
  ASSERT_NE(setting, nullptr) << final;
  EXPECT_EQ(setting->date, date);
  EXPECT_EQ(setting->deleted, c.cleared);
  if (!c.cleared) EXPECT_EQ(setting->value, "the value");
  ASSERT_NE(Find("zz"), nullptr);
  EXPECT_EQ(Find("zz")->value, "untouched");
  if (c.expected.empty()) {
    EXPECT_EQ(Names().size(), 2u);
    EXPECT_EQ(CountLogged(kUpgradedLine), 0);
  } else {
    EXPECT_EQ(Find(c.stored), nullptr) << "the old name is gone";
    EXPECT_EQ(Names().size(), 2u);
    EXPECT_EQ(CountLogged(kUpgradedLine), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SettingNameRename,
    ::testing::Values(RenameCase{"EscapedSlash", "a%2Fb", "a/b", false},
                      RenameCase{"EscapedSlashCleared", "a%2Fb", "a/b", true},
                      RenameCase{"EscapeOfAnEscapeIsDecodedAgain", "a%252Fb", "a/b", false},
                      RenameCase{"HighByteWithPercentIsNeverTouched", "caf\xc3\xa9%2F", "", false},
                      RenameCase{"PercentWithoutHexIsLeft", "100%", "", false}));

TEST_F(SettingNameUpgrade, ADateAtTheEpochIsKeptAndAnUndatedOneStaysUndated) {
  Put("a%2Fb", "epoch", Instant(0));
  Put("c%2Fd", "undated", Instant::Never());
  UpgradeSettingSection(*m_store, UTF8Ref(kSection));
  ASSERT_NE(Find("a/b"), nullptr);
  EXPECT_EQ(Find("a/b")->date, Instant(0));
  ASSERT_NE(Find("c/d"), nullptr);
  EXPECT_TRUE(Find("c/d")->date.IsNever());
  EXPECT_EQ(Find("c/d")->value, "undated");
}

TEST_F(SettingNameUpgrade, AnAbsentSectionDoesNothing) {
  UpgradeSettingSection(*m_store, UTF8Ref("Administrators"));
  EXPECT_TRUE(Names("Administrators").empty());
  EXPECT_EQ(CountLogged("Setting Names upgraded"), 0);
}

TEST_F(SettingNameUpgrade, OnceUpgradesTheFourSectionsSetsTheMarkAndFlushes) {
  for (char const* section : {"Client", "Administrators", "CustomSites", "UserOrMachine", "Other"})
    Put("x%2Fy", section, Instant(3'000'000), false, section);
  EXPECT_TRUE(UpgradeSettingNamesOnce(*m_store));
  for (char const* section : {"Client", "Administrators", "CustomSites", "UserOrMachine"}) {
    ASSERT_NE(Find("x/y", section), nullptr) << section;
    EXPECT_EQ(Find("x/y", section)->value, section);
    EXPECT_EQ(CountLogged(std::string("Setting Names upgraded in section '") + section + "'"), 1);
  }
  EXPECT_NE(Find("x%2Fy", "Other"), nullptr) << "other sections are not upgraded";
  ASSERT_NE(Find(kUpgradeUTF8SettingsName), nullptr);
  EXPECT_EQ(Find(kUpgradeUTF8SettingsName)->value, "true");
  EXPECT_FALSE(m_store->Changed()) << "the store was flushed";

  // What was written is what a fresh store reads.
  m_store = Open();
  ASSERT_NE(Find("x/y", "UserOrMachine"), nullptr);
  EXPECT_EQ(Find("x%2Fy", "UserOrMachine"), nullptr);
}

TEST_F(SettingNameUpgrade, AMarkAlreadyTrueSkipsAllAndDoesNotFlush) {
  Put(kUpgradeUTF8SettingsName, "true", Instant(1'000'000));
  ASSERT_TRUE(m_store->Flush());
  Put("x%2Fy", "v", Instant::Never());  // an undated change stays in memory until a flush
  bool const changedBefore = m_store->Changed();
  EXPECT_FALSE(UpgradeSettingNamesOnce(*m_store));
  EXPECT_NE(Find("x%2Fy"), nullptr);
  EXPECT_EQ(Find("x/y"), nullptr);
  EXPECT_EQ(m_store->Changed(), changedBefore);
  EXPECT_EQ(CountLogged("Setting Names upgraded"), 0);
}

}  // namespace setting_name_upgrade_test
