#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "Client/Settings/Options/InvalidOptionId.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/SettingStoreSnapshot.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

template <typename Base = ::testing::Test>
class OptionTable : public zln_test::SettingStoreFolder<Base> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<Base>::SetUp();
    m_stores = std::make_unique<AgentSettingStores>();
    OptionCache::The().MarkForReload();
  }
  void TearDown() override {
    m_stores.reset();
    zln_test::SettingStoreFolder<Base>::TearDown();
  }
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
  }
  std::optional<std::string> Stored(char const* name) const {
    CFPreferenceSetting const* setting = m_stores->Settings().Find("Client", name);
    if (setting == nullptr || setting->deleted) return std::nullopt;
    return setting->value;
  }
  std::string FileText() const {
    std::ifstream in(OptionCache::PreferencesFile(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::unique_ptr<AgentSettingStores> m_stores;
};

struct WorkIdleCase {
  std::optional<std::string> stored;
  std::uint32_t value;
  std::optional<std::string> storedAfter;
};
void PrintTo(WorkIdleCase const& c, std::ostream* out) {
  *out << '"' << c.stored.value_or("(absent)") << '"';
}

class WorkIdle : public OptionTable<::testing::TestWithParam<WorkIdleCase>> {};

TEST_P(WorkIdle, IsClampedIntoItsBoundsAndRepairedInTheStore) {
  if (GetParam().stored) Store("_ZLNClient_Resource_WorkIdle", *GetParam().stored);
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ZLNClient_Resource_WorkIdle), GetParam().value);
  EXPECT_EQ(Stored("_ZLNClient_Resource_WorkIdle"), GetParam().storedAfter);
}

INSTANTIATE_TEST_SUITE_P(Values, WorkIdle,
                         ::testing::Values(WorkIdleCase{std::nullopt, 10, std::nullopt},
                                           WorkIdleCase{"0", 1, "1"}, WorkIdleCase{"900", 500, "500"},
                                           WorkIdleCase{"ten", 10, "10"}, WorkIdleCase{" 42", 42, " 42"}));

using OptionCacheTest = OptionTable<>;

TEST_F(OptionCacheTest, TheTablesHoldEveryOptionAtTheIndexOfItsId) {
  EXPECT_NO_THROW(OptionCache::ValidateSettingTable());
  EXPECT_TRUE(OptionCache::The().UsesPreferencesFile());
  EXPECT_EQ(NumericOptions().size(), 140u);
  EXPECT_EQ(BooleanOptions().size(), 87u);
  EXPECT_EQ(StringOptions().size(), 60u);
  EXPECT_EQ(FileLocationOptions().size(), 9u);
  EXPECT_STREQ(
      GetOptionValueNumericName(NumericOptionId::ZLNClient_HTTPServer_SSLPreMasterSecretOutputFileMaxlen),
      "_ZLNClient_HTTPServer_SSLPreMasterSecretOutputFileMaxlen");
  EXPECT_STREQ(GetOptionValueStringName(StringOptionId::Zudazedazi_Zozavi_ClientRegister_ProxyPass),
               "_Zudazedazi Zozavi_ClientRegister_ProxyPass");
  NumericOption const misplaced[] = {{0, "a", 0, 0, 0, 0, false}, {2, "b", 0, 0, 0, 0, false}};
  EXPECT_THROW(OptionCache::ValidateIds<NumericOption>(misplaced, "numeric"), SettingTableError);
}

TEST_F(OptionCacheTest, AnIdBeyondItsTableIsRefused) {
  EXPECT_THROW(GetOptionValueBoolean(BooleanOptionId(87)), InvalidOptionId);
  EXPECT_THROW(GetOptionValueNumeric(NumericOptionId(140)), InvalidOptionId);
  EXPECT_THROW(GetOptionValueString(StringOptionId(60)), InvalidOptionId);
  EXPECT_THROW(GetOptionValueFileLocation(FileLocationOptionId(9)), InvalidOptionId);
  try {
    GetOptionValueBoolean(BooleanOptionId(87));
  } catch (InvalidOptionId const& error) {
    EXPECT_STREQ(error.what(),
                 "There is no boolean option with id 87: the ids of that table run from 0 to 86");
  }
}

TEST_F(OptionCacheTest, ADefaultMayLieOutsideTheBounds) {
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ZLNClient_Resource_PreferredProcessor), 0xFFFFFFFFu);
}

TEST_F(OptionCacheTest, ABooleanStoredAsTwoReadsTrueAndIsRewritten) {
  Store("_ZLNClient_Comm_ListenEnable", "2");
  EXPECT_TRUE(GetOptionValueBoolean(BooleanOptionId::ZLNClient_Comm_ListenEnable));
  EXPECT_EQ(Stored("_ZLNClient_Comm_ListenEnable"), "1");
  EXPECT_FALSE(GetOptionValueBoolean(BooleanOptionId::ZLNClient_Comm_EnableConnectionTriggers));
  EXPECT_TRUE(SetOptionValueBoolean(BooleanOptionId::ZLNClient_Comm_EnableConnectionTriggers, true));
  EXPECT_EQ(Stored("_ZLNClient_Comm_EnableConnectionTriggers"), "1");
}

TEST_F(OptionCacheTest, AllowedValuesAreCheckedIgnoringCaseAndStoredAsSpelled) {
  auto const id = StringOptionId::ZLNClient_Report_Encryption;
  EXPECT_EQ(GetOptionValueString(id), "optional");
  EXPECT_TRUE(SetOptionValueString(id, "REQUIRED"));
  EXPECT_EQ(Stored("_ZLNClient_Report_Encryption"), "REQUIRED");
  EXPECT_FALSE(SetOptionValueString(id, "maybe"));
  EXPECT_EQ(GetOptionValueString(id), "REQUIRED");
  EXPECT_EQ(Stored("_ZLNClient_Report_Encryption"), "REQUIRED");
  // A setting without a list takes anything.
  EXPECT_TRUE(SetOptionValueString(StringOptionId::ZLNClient_Comm_ProxyUser, "anyone"));
}

TEST_F(OptionCacheTest, APlainSecretReadsBackPlainAndIsThenKeptObfuscated) {
  Store("_ZLNClient_Comm_ProxyPass", "secret");
  m_stores->Settings().SetValueOnly(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Comm_ProxyPass"),
                                    UTF8Ref("secret"));
  ASSERT_EQ(Stored("_ZLNClient_Comm_ProxyPass"), "secret");
  bool found = false;
  EXPECT_EQ(GetOptionValueString(StringOptionId::ZLNClient_Comm_ProxyPass, found), "secret");
  EXPECT_TRUE(found);
  EXPECT_EQ(Stored("_ZLNClient_Comm_ProxyPass"), "{obf}c2VjcmV0");
  EXPECT_NE(FileText().find("{obf}c2VjcmV0"), std::string::npos);
  EXPECT_EQ(FileText().find(">secret<"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(OptionCache::PreferencesFile().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // Read again from the store: the obfuscated form still reads plain.
  OptionCache::The().MarkForReload();
  EXPECT_EQ(GetOptionValueString(StringOptionId::ZLNClient_Comm_ProxyPass), "secret");
}

// A program that installed only readers of the stores (the query tool) reads a plain secret as it
// is and leaves its protection to the agent.
TEST_F(OptionCacheTest, WithOnlyReadersInstalledAPlainSecretIsReadAndLeftAsItIs) {
  Store("_ZLNClient_Comm_ProxyPass", "secret");
  m_stores->Settings().SetValueOnly(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Comm_ProxyPass"),
                                    UTF8Ref("secret"));
  m_stores.reset();
  std::string const before = FileText();
  ASSERT_NE(before.find(">secret<"), std::string::npos);
  {
    AgentSettingSnapshots const snapshots(ZLNAgentPreferencesDomain());
    OptionCache::The().MarkForReload();
    bool found = false;
    EXPECT_EQ(GetOptionValueString(StringOptionId::ZLNClient_Comm_ProxyPass, found), "secret");
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(FileText(), before);
}

TEST_F(OptionCacheTest, AbsentStringsAndLocationsGiveTheirDefaults) {
  bool found = true;
  EXPECT_EQ(GetOptionValueString(StringOptionId::PathToDownloadRelayUrl, found), "znmirror/downloads");
  EXPECT_FALSE(found);
  EXPECT_TRUE(GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_EMsg_File, found).empty());
  EXPECT_FALSE(found);
  EXPECT_TRUE(SetOptionValueFileLocation(FileLocationOptionId::ZLNClient_EMsg_File,
                                         FileLocation(UTF8Ref("/var/emsg"))));
  EXPECT_EQ(Stored("_ZLNClient_EMsg_File"), "/var/emsg");
  OptionCache::The().MarkForReload();
  EXPECT_EQ(AsStringView(GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_EMsg_File, found).Path()),
            "/var/emsg");
  EXPECT_TRUE(found);
}

struct ValidityCase {
  char const* name;
  char const* value;
  bool valid;
  bool known;
};
void PrintTo(ValidityCase const& c, std::ostream* out) { *out << c.name << '=' << c.value; }

class ValueValidity : public OptionTable<::testing::TestWithParam<ValidityCase>> {};

TEST_P(ValueValidity, FollowsTheRowOfTheNameIgnoringCase) {
  bool known = !GetParam().known;
  EXPECT_EQ(IsValidOptionValue(GetParam().name, GetParam().value, known), GetParam().valid);
  EXPECT_EQ(known, GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(Cases, ValueValidity,
                         ::testing::Values(ValidityCase{"_ZLNClient_Log_Days", "367", false, true},
                                           ValidityCase{"_ZLNClient_Log_Days", "366", true, true},
                                           ValidityCase{"_zlnclient_log_days", "0", true, true},
                                           ValidityCase{"_ZLNClient_Log_Days", "", false, true},
                                           ValidityCase{"_ZLNClient_Log_Days", " 5", false, true},
                                           ValidityCase{"_ZLNClient_Log_MaxSize", "4294967296", false, true},
                                           ValidityCase{"_ZLNClient_Comm_ListenEnable", "2", false, true},
                                           ValidityCase{"_ZLNClient_Comm_ListenEnable", "1", true, true},
                                           ValidityCase{"_ZLNClient_Report_Encryption", "None", true, true},
                                           ValidityCase{"_ZLNClient_Report_Encryption", "maybe", false, true},
                                           ValidityCase{"_ZLNClient_EMsg_File", "anything", true, true},
                                           ValidityCase{"NoSuchSetting", "x", true, false}));

TEST_F(OptionCacheTest, AChangedNameInOtherCaseIsReadAgain) {
  Store("_ZLNClient_Log_Days", "20");
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ZLNClient_Log_Days), 20u);
  Store("_ZLNClient_Log_Days", "30");
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ZLNClient_Log_Days), 20u);
  EXPECT_TRUE(SetOptionChanged("_zlnclient_log_days"));
  EXPECT_EQ(GetOptionValueNumeric(NumericOptionId::ZLNClient_Log_Days), 30u);
  EXPECT_FALSE(SetOptionChanged("NoSuchSetting"));
}

Instant At(std::int64_t seconds) { return Instant(seconds * 1'000'000); }

TEST_F(OptionCacheTest, WithoutAFileTheTableReloadsAtMostHourlyOrWhenTheClockGoesBack) {
  ASSERT_FALSE(std::filesystem::exists(OptionCache::PreferencesFile()));
  // Stored beside the watched file, so that it stays absent.
  auto store = Open("Settings");
  InstallZLNSettingStore(store.get());
  auto const id = NumericOptionId::ZLNClient_Log_MaxSize;
  auto const storeValue = [&](char const* value) {
    store->Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Log_MaxSize"), UTF8Ref(value), Instant::Now());
  };
  std::int64_t const start = 4'000'000'000;  // after any time an earlier test gave
  OptionCache::The().Update(At(start));
  storeValue("1");
  EXPECT_EQ(GetOptionValueNumeric(id), 1u);
  storeValue("2");
  OptionCache::The().Update(At(start + 600));
  EXPECT_EQ(GetOptionValueNumeric(id), 1u);
  OptionCache::The().Update(At(start + 3600));
  EXPECT_EQ(GetOptionValueNumeric(id), 2u);
  storeValue("3");
  OptionCache::The().Update(At(start + 3599));
  EXPECT_EQ(GetOptionValueNumeric(id), 3u);
  InstallZLNSettingStore(&m_stores->Settings());
}

TEST_F(OptionCacheTest, TheTableReloadsWhenThePreferencesFileChanges) {
  auto const id = NumericOptionId::ZLNClient_Log_MaxSize;
  std::string const file = OptionCache::PreferencesFile();
  auto const touch = [&](std::int64_t seconds) {
    timespec const times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  Store("_ZLNClient_Log_MaxSize", "1");
  touch(1'000'000'001);
  OptionCache::The().Update(At(5'000'000'000));
  EXPECT_EQ(GetOptionValueNumeric(id), 1u);
  Store("_ZLNClient_Log_MaxSize", "2");
  touch(1'000'000'001);
  OptionCache::The().Update(At(5'000'000'000));
  EXPECT_EQ(GetOptionValueNumeric(id), 1u);
  touch(1'000'000'002);
  OptionCache::The().Update(At(5'000'000'000));
  EXPECT_EQ(GetOptionValueNumeric(id), 2u);
}

}  // namespace
}  // namespace MacintoshPlatform
