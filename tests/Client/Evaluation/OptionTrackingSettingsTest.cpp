#include "Client/Evaluation/OptionTrackingSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace option_tracking_settings_test {

class OptionTrackingSettingsTest : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }
  void TearDown() override {
    m_stores.reset();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    StoragePath::StoragePathMemManager();
    SettingStoreFolder::TearDown();
  }
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
  }
  static std::string Text(FileLocation const& file) { return std::string(AsStringView(file.Path())); }

  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
  OptionTrackingSettings source;
};

TEST_F(OptionTrackingSettingsTest, UnsetSettingsGiveTheDefaults) {
  TrackingSettings const settings = source.Read();
  EXPECT_EQ(settings.count, 10u);
  EXPECT_EQ(settings.cycleSeconds, 0u);
  EXPECT_EQ(settings.maxFiles, 10u);
  EXPECT_TRUE(settings.file.empty());
  EXPECT_FALSE(settings.evalLog);
}

TEST_F(OptionTrackingSettingsTest, ReadsEverySetting) {
  Store("_ZLNClient_Resource_TrackingCount", "3");
  Store("_ZLNClient_Resource_TrackingCycleSeconds", "60");
  Store("_ZLNClient_Resource_TrackingMaxFiles", "4");
  Store("_ZLNClient_Resource_TrackingFile", m_root + "/track.txt");
  Store("_ZLNClient_EMsg_EvalLog", "1");
  TrackingSettings const settings = source.Read();
  EXPECT_EQ(settings.count, 3u);
  EXPECT_EQ(settings.cycleSeconds, 60u);
  EXPECT_EQ(settings.maxFiles, 4u);
  EXPECT_EQ(Text(settings.file), m_root + "/track.txt");
  EXPECT_TRUE(settings.evalLog);
}

TEST_F(OptionTrackingSettingsTest, ACountOfZeroStillReadsTheEvaluationLogSwitch) {
  Store("_ZLNClient_Resource_TrackingCount", "0");
  Store("_ZLNClient_EMsg_EvalLog", "1");
  TrackingSettings const settings = source.Read();
  EXPECT_EQ(settings.count, 0u);
  EXPECT_TRUE(settings.evalLog);
}

TEST_F(OptionTrackingSettingsTest, RewritesTheTrackingFileSettingAndFindsTheStorageFolder) {
  source.SetTrackingFile(FileLocation(UTF8Ref(m_root + "/usageprofiler.txt")));
  EXPECT_EQ(Text(FileLocation(
                MacintoshPlatform::GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_Resource_TrackingFile))),
            m_root + "/usageprofiler.txt");
  StoragePath::SetStorageLocation(FileLocation(UTF8Ref(m_root)));
  EXPECT_EQ(Text(source.StorageLocation()), m_root);
}

}  // namespace option_tracking_settings_test
