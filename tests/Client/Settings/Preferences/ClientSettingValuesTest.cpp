#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>

#include "Client/Settings/Preferences/ClientSettingValues.h"
#include "SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

struct NumericCase {
  std::optional<std::string> stored;
  std::uint32_t value;
  std::optional<std::string> storedAfter;
};
void PrintTo(NumericCase const& c, std::ostream* out) { *out << '"' << c.stored.value_or("(absent)") << '"'; }

class WorkIdleRead : public zln_test::SettingStoreFolder<::testing::TestWithParam<NumericCase>> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    m_store = Open();
  }
  void TearDown() override {
    m_store.reset();
    SettingStoreFolder::TearDown();
  }
  std::unique_ptr<CFPreferenceSettingStore> m_store;
};

TEST_P(WorkIdleRead, ClampsOrFallsBackAndRepairsTheStoredText) {
  constexpr char kName[] = "_ZLNClient_Resource_WorkIdle";
  Instant const date(1'000'000);
  if (GetParam().stored) SetSettingValueString(*m_store, kName, *GetParam().stored, date);
  std::uint32_t value = 0;
  GetSettingValueNumeric(*m_store, kName, value, 1, 500, 10);
  EXPECT_EQ(value, GetParam().value);
  std::string after;
  if (GetParam().storedAfter) {
    ASSERT_TRUE(GetSettingValueString(*m_store, kName, after));
    EXPECT_EQ(after, *GetParam().storedAfter);
    EXPECT_EQ(m_store->Find("Client", kName)->date.Microseconds(), date.Microseconds());
  } else {
    EXPECT_FALSE(GetSettingValueString(*m_store, kName, after));
  }
}

INSTANTIATE_TEST_SUITE_P(Values, WorkIdleRead,
                         ::testing::Values(NumericCase{std::nullopt, 10, std::nullopt},
                                           NumericCase{"0", 1, "1"}, NumericCase{"900", 500, "500"},
                                           NumericCase{"ten", 10, "10"}, NumericCase{" 42", 42, " 42"},
                                           NumericCase{"12abc", 10, "10"}, NumericCase{"", 10, ""},
                                           NumericCase{"  ", 10, "  "}));

TEST_F(WorkIdleRead, ABooleanStoredAsTwoReadsTrueAndIsRewrittenAsOne) {
  SetSettingValueString(*m_store, "Flag", "2", Instant(1));
  bool value = false;
  EXPECT_TRUE(GetSettingValueBoolean(*m_store, "Flag", value, false));
  EXPECT_TRUE(value);
  std::string after;
  GetSettingValueString(*m_store, "Flag", after);
  EXPECT_EQ(after, "1");
}

}  // namespace
}  // namespace MacintoshPlatform
