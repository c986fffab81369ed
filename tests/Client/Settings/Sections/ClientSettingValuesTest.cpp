#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "Client/Settings/Sections/ClientSettingValues.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

struct NumericCase {
  std::optional<std::string> stored;
  std::uint32_t value;
  std::optional<std::string> storedAfter;
};
void PrintTo(NumericCase const& c, std::ostream* out) { *out << '"' << c.stored.value_or("(absent)") << '"'; }

template <typename Base = ::testing::Test>
class ClientSection : public zln_test::SettingStoreFolder<Base> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<Base>::SetUp();
    m_store = this->Open();
    m_client = std::make_unique<ZLNSubsectionSettings>(*m_store, UTF8Ref("Client"));
  }
  void TearDown() override {
    m_client.reset();
    m_store.reset();
    zln_test::SettingStoreFolder<Base>::TearDown();
  }
  std::unique_ptr<CFPreferenceSettingStore> m_store;
  std::unique_ptr<ZLNSubsectionSettings> m_client;
};

class WorkIdleRead : public ClientSection<::testing::TestWithParam<NumericCase>> {};

TEST_P(WorkIdleRead, ClampsOrFallsBackAndRepairsTheStoredTextKeepingItsDate) {
  constexpr char kName[] = "_ZLNClient_Resource_WorkIdle";
  Instant const date(1'000'000);
  if (GetParam().stored) m_store->Set(UTF8Ref("Client"), UTF8Ref(kName), UTF8Ref(*GetParam().stored), date);
  std::uint32_t value = 0;
  GetSettingValueNumeric(kName, value, 1, 500, 10, *m_client);
  EXPECT_EQ(value, GetParam().value);
  std::string after;
  bool found = false;
  if (GetParam().storedAfter) {
    ASSERT_TRUE(GetSettingValueString(kName, after, found, *m_client));
    EXPECT_EQ(after, *GetParam().storedAfter);
    EXPECT_EQ(m_store->Find("Client", kName)->date.Microseconds(), date.Microseconds());
  } else {
    EXPECT_FALSE(GetSettingValueString(kName, after, found, *m_client));
  }
}

INSTANTIATE_TEST_SUITE_P(Values, WorkIdleRead,
                         ::testing::Values(NumericCase{std::nullopt, 10, std::nullopt},
                                           NumericCase{"0", 1, "1"}, NumericCase{"900", 500, "500"},
                                           NumericCase{"ten", 10, "10"}, NumericCase{" 42", 42, " 42"},
                                           NumericCase{"12abc", 10, "10"}, NumericCase{"4 2", 10, "10"},
                                           NumericCase{"", 10, ""}, NumericCase{"  ", 10, "  "}));

using ClientSettingValues = ClientSection<>;

TEST_F(ClientSettingValues, ABooleanStoredAsTwoReadsTrueAndIsRewrittenAsOne) {
  SetSettingValueString("Flag", "2", *m_client);
  bool found = false;
  EXPECT_FALSE(m_client->GetBool(UTF8Ref("Flag"), found));
  EXPECT_FALSE(found);
  bool value = false;
  EXPECT_TRUE(GetSettingValueBoolean("Flag", value, false, *m_client));
  EXPECT_TRUE(value);
  std::string after;
  GetSettingValueString("Flag", after, found, *m_client);
  EXPECT_EQ(after, "1");
}

TEST_F(ClientSettingValues, DateTextsReadAndDateExistingEntriesOnly) {
  m_store->Set(UTF8Ref("Client"), UTF8Ref("Dated"), UTF8Ref("v"), Instant(946'684'800'000'000));
  m_store->Set(UTF8Ref("Client"), UTF8Ref("Undated"), UTF8Ref("v"), Instant::Never());
  m_store->Clear(UTF8Ref("Client"), UTF8Ref("Gone"), Instant(946'684'800'000'000));
  std::string text;
  bool exists = false;
  EXPECT_TRUE(GetSettingDateString("Dated", text, exists, *m_store));
  EXPECT_EQ(text, "Sat, 01 Jan 2000 00:00:00 +0000");
  EXPECT_TRUE(GetSettingDateString("Gone", text, exists, *m_store));
  EXPECT_TRUE(exists);
  EXPECT_FALSE(GetSettingDateString("Undated", text, exists, *m_store));
  EXPECT_TRUE(exists);
  EXPECT_FALSE(GetSettingDateString("Missing", text, exists, *m_store));
  EXPECT_FALSE(exists);

  EXPECT_TRUE(SetSettingDateString("Undated", "Sun, 02 Jan 2000 01:00:00 +0100", *m_store));
  EXPECT_EQ(m_store->Find("Client", "Undated")->date.Microseconds(), 946'771'200'000'000);
  EXPECT_FALSE(SetSettingDateString("Missing", "Sun, 02 Jan 2000 00:00:00 +0000", *m_store));
  EXPECT_EQ(m_store->Find("Client", "Missing"), nullptr);
  EXPECT_ANY_THROW(SetSettingDateString("Undated", "not a time", *m_store));
}

TEST_F(ClientSettingValues, FileLocationsFallBackToTheDefault) {
  FileLocation const fallback(UTF8Ref("/var/fallback"));
  FileLocation location;
  EXPECT_FALSE(GetSettingValueFileLocation("Path", location, fallback, *m_client));
  EXPECT_EQ(AsStringView(location.Path()), "/var/fallback");
  SetSettingValueFileLocation("Path", FileLocation(UTF8Ref("/var/stored")), *m_client);
  EXPECT_TRUE(GetSettingValueFileLocation("Path", location, fallback, *m_client));
  EXPECT_EQ(AsStringView(location.Path()), "/var/stored");
}

}  // namespace
}  // namespace MacintoshPlatform
