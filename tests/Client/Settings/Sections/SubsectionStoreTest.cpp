#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "Client/Settings/Sections/ZLNSettingsContext.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

UStringRef<UTF8> U(std::string_view text) { return UTF8Ref(text); }

class SubsectionStoreTest : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    m_store = Open();
    m_section = std::make_unique<ZLNSubsectionSettings>(*m_store, U("Client"));
  }
  void TearDown() override {
    m_section.reset();
    m_store.reset();
    SettingStoreFolder::TearDown();
  }
  std::string Stored(char const* name) const { return m_store->Find("Client", name)->value; }

  std::unique_ptr<CFPreferenceSettingStore> m_store;
  std::unique_ptr<ZLNSubsectionSettings> m_section;
};

TEST_F(SubsectionStoreTest, ATombstoneIsNotFoundAndReadsEmpty) {
  m_section->SetString(U("N"), U("v"));
  m_store->Clear(U("Client"), U("N"), Instant::Now());
  bool found = true;
  unsigned marker = 0;
  EXPECT_TRUE(m_section->GetString(U("N"), found, &marker).empty());
  EXPECT_FALSE(found);
  EXPECT_EQ(marker, 0u);
  m_section->SetString(U("M"), U("w"));
  EXPECT_EQ(AsStringView(m_section->GetString(U("M"), found, &marker).Ref()), "w");
  EXPECT_EQ(marker, 1u);
}

struct NumeralCase {
  char const* stored;
  bool uint32Found;
  bool int64Found;
  std::int64_t int64;
};
void PrintTo(NumeralCase const& c, std::ostream* out) { *out << '"' << c.stored << '"'; }

class StoredNumeral : public SubsectionStoreTest, public ::testing::WithParamInterface<NumeralCase> {};

TEST_P(StoredNumeral, IsReadOnlyWhenItIsDigitsWithinRange) {
  m_section->SetString(U("N"), UTF8Ref(GetParam().stored));
  bool found = false;
  m_section->GetUInt32(U("N"), found);
  EXPECT_EQ(found, GetParam().uint32Found);
  std::int64_t const value = m_section->GetInt64(U("N"), found);
  EXPECT_EQ(found, GetParam().int64Found);
  if (found) {
    EXPECT_EQ(value, GetParam().int64);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredNumeral,
                         ::testing::Values(NumeralCase{"42", true, true, 42},
                                           NumeralCase{"", false, false, 0},
                                           NumeralCase{" 42", false, false, 0},
                                           NumeralCase{"4294967296", false, true, 4294967296},
                                           NumeralCase{"-7", false, true, -7},
                                           NumeralCase{"18446744073709551615", false, false, 0}));

TEST_F(SubsectionStoreTest, MinusOneIsStoredAsItsUnsignedBitsAndReadBackOnlyWhenAsked) {
  m_section->SetInt64(U("N"), -1);
  EXPECT_EQ(Stored("N"), "18446744073709551615");
  bool found = false;
  EXPECT_EQ(m_section->GetInt64(U("N"), found, SubsectionStore::kAcceptUnsigned), -1);
  EXPECT_TRUE(found);
  m_section->GetInt64(U("N"), found, 0);
  EXPECT_FALSE(found);
  EXPECT_EQ(m_section->GetUInt64(U("N"), found), 18446744073709551615u);
}

TEST_F(SubsectionStoreTest, BoundedReadsGiveTheDefaultAndLeaveTheStoredValue) {
  m_section->SetUInt32(U("N"), 900);
  EXPECT_EQ(m_section->GetUInt32WithMinMaxDefault(U("N"), 1, 500, 10), 10u);
  EXPECT_EQ(Stored("N"), "900");
  EXPECT_EQ(m_section->GetUInt32WithMinMaxDefault(U("N"), 1, 900, 10), 900u);
  EXPECT_EQ(m_section->GetUInt64WithMinMaxDefault(U("N"), 901, 1000, 7), 7u);
  EXPECT_EQ(m_section->GetInt64WithMinMaxDefault(U("N"), -5, 899, -1), -1);
  EXPECT_EQ(m_section->GetUInt32WithDefault(U("Missing"), 3), 3u);
}

TEST_F(SubsectionStoreTest, TruthValuesAreOneAndZero) {
  m_section->SetBool(U("T"), true);
  m_section->SetBool(U("F"), false);
  EXPECT_EQ(Stored("T"), "1");
  EXPECT_EQ(Stored("F"), "0");
  EXPECT_TRUE(m_section->GetBoolWithDefault(U("T"), false));
  EXPECT_FALSE(m_section->GetBoolWithDefault(U("F"), true));
  m_section->SetString(U("Two"), U("2"));
  EXPECT_TRUE(m_section->GetBoolWithDefault(U("Two"), true));
  EXPECT_FALSE(m_section->GetBoolWithDefault(U("Two"), false));
}

TEST_F(SubsectionStoreTest, AFileLocationDefaultIsStoredOnlyWhenAsked) {
  FileLocation const fallback(U("/var/lib/agent"));
  EXPECT_EQ(AsStringView(m_section->GetFileLocationWithDefault(U("Kept"), fallback, false).Path()),
            "/var/lib/agent");
  EXPECT_EQ(m_store->Find("Client", "Kept"), nullptr);
  m_section->GetFileLocationWithDefault(U("Stored"), fallback, true);
  EXPECT_EQ(Stored("Stored"), "/var/lib/agent");
  m_section->GetFileLocationWithDefault(U("Empty"), FileLocation(), true);
  EXPECT_EQ(m_store->Find("Client", "Empty"), nullptr);
}

TEST_F(SubsectionStoreTest, ValuesAreDatedNowAndRefusedUnderALaterDate) {
  Instant const later(Instant::Now().Microseconds() + 3'600'000'000);
  m_store->Set(U("Client"), U("N"), U("future"), later);
  EXPECT_TRUE(m_section->SetString(U("N"), U("now")));
  EXPECT_EQ(Stored("N"), "future");
  m_section->ResetDates();
  EXPECT_TRUE(m_section->SetString(U("N"), U("now")));
  EXPECT_EQ(Stored("N"), "now");
}

TEST_F(SubsectionStoreTest, ProcessWideSectionsFollowTheInstalledStores) {
  auto options = Open("Options", false);
  InstallZLNSettingStore(m_store.get());
  InstallZLNOptionStore(options.get());
  ZLNClientSettingStore().SetString(U("A"), U("client"));
  ZLNAdministratorsSettingStore().SetString(U("alice"), U("1"));
  ZLNGlobalOptionStore().SetString(U("ComputerId"), U("42"));
  EXPECT_EQ(Stored("A"), "client");
  EXPECT_NE(m_store->Find("Administrators", "alice"), nullptr);
  EXPECT_EQ(options->Find("GlobalOptions", "ComputerId")->value, "42");
  ZLNSettingsContext const context;
  EXPECT_EQ(&context.GetInspectorSettingStore(), m_store.get());
  EXPECT_EQ(&context.Settings(), m_store.get());
  EXPECT_THROW(context.GetInspectorSitesStore(), SettingStoreNotInstalled);
  InstallZLNSettingStore(nullptr);
  InstallZLNOptionStore(nullptr);
  bool found = false;
  EXPECT_THROW(ZLNClientSettingStore().GetString(U("A"), found), SettingStoreNotInstalled);
  try {
    ZLNServerClientRegister().GetString(U("A"), found);
    ADD_FAILURE();
  } catch (SettingStoreNotInstalled const& error) {
    EXPECT_NE(std::string(error.what()).find("\"EnterpriseServer\" settings store is not installed"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace MacintoshPlatform
