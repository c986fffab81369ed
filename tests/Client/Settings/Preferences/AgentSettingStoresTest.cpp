#include <gtest/gtest.h>

#include <filesystem>

#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/SettingsMigration.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

using AgentSettingStoresTest = zln_test::SettingStoreFolder<>;

TEST_F(AgentSettingStoresTest, InstallsTheFourStoresOfTheAgentsDomainUntilExit) {
  {
    AgentSettingStores stores;
    EXPECT_EQ(&ZLNSettingStore(), &stores.Settings());
    EXPECT_EQ(&ZLNSitesStore(), &stores.Sites());
    EXPECT_EQ(&ZLNOptionStore(), &stores.Options());
    EXPECT_EQ(&ZLNServerStore(), &stores.Server());
    Instant const now = Instant::Now();
    bool refused = false;
    // Only "Options" takes an older date.
    for (SettingStore* store : {&ZLNSettingStore(), &ZLNSitesStore(), &ZLNOptionStore(), &ZLNServerStore()}) {
      store->Set(UTF8Ref("S"), UTF8Ref("N"), UTF8Ref("new"), now);
      store->Set(UTF8Ref("S"), UTF8Ref("N"), UTF8Ref("old"), Instant(now.Microseconds() - 1), &refused);
      EXPECT_EQ(refused, store != &ZLNOptionStore());
    }
    ZLNServerClientRegister().SetString(UTF8Ref("Key"), UTF8Ref("v"));
    UpdateOptions();
    UpdateAdministartors();
    EXPECT_TRUE(ZLNGlobalOptionStore().GetBoolWithDefault(UTF8Ref("5.1_Options_Updated"), false));
  }
  EXPECT_THROW(ZLNSettingStore(), SettingStoreNotInstalled);
  EXPECT_THROW(ZLNServerStore(), SettingStoreNotInstalled);
  EXPECT_TRUE(std::filesystem::exists(m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist"));
  AgentSettingStores again;
  EXPECT_EQ(again.Server().Find("ClientRegister", "Key")->value, "v");
}

}  // namespace
}  // namespace MacintoshPlatform
