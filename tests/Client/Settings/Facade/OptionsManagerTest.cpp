#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

class OptionsManagerTest : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<>::SetUp();
    m_stores = std::make_unique<AgentSettingStores>();
    OptionCache::The().MarkForReload();
    OptionsManager::ResetForTesting();
  }
  void TearDown() override {
    m_stores.reset();
    zln_test::SettingStoreFolder<>::TearDown();
  }
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    OptionCache::The().MarkForReload();
  }

  std::unique_ptr<AgentSettingStores> m_stores;
};

TEST_F(OptionsManagerTest, PassThroughGettersReadTheOptionTable) {
  EXPECT_EQ(OptionsManager::The().GetLogDays(), 10u);
  Store("_ZLNClient_ActionManager_ForceShutdownAbandonMinutes", "0");
  EXPECT_EQ(OptionsManager::GetRestartTimeoutMinutes(), 4294967295u);
  EXPECT_EQ(OptionsManager::GetThrottleGroup(), "0");
}

}  // namespace
}  // namespace MacintoshPlatform
