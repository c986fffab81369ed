#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Logging/LogService/LogStreamHandler.h"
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

class CollectingSink : public LogSink {
 public:
  CollectingSink() : m_previous(SetLogSink(this)) {}
  ~CollectingSink() override { SetLogSink(m_previous); }
  bool HasWriter(std::string_view) const override { return true; }
  void Write(std::string_view, std::string_view message) override { messages.emplace_back(message); }
  std::vector<std::string> messages;

 private:
  LogSink* m_previous;
};

TEST_F(AgentSettingStoresTest, ADamagedFileSilencesNoStoreAndAKilledWritersTemporaryIsRemoved) {
  std::string const file = m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist";
  { AgentSettingStores stores; }
  ASSERT_EQ(::truncate(file.c_str(), 10), 0);
  std::string const leftover = file + ".new-K1ll3d";
  std::ofstream(leftover) << "half";
  CollectingSink log;
  {
    AgentSettingStores stores;
    EXPECT_FALSE(std::filesystem::exists(leftover));
    // Each store says why it starts empty.
    ASSERT_EQ(log.messages.size(), 4u);
    for (std::string const& message : log.messages)
      EXPECT_NE(message.find("is refused: it is not a property list"), std::string::npos) << message;
    for (SettingStore* store : {&ZLNSettingStore(), &ZLNSitesStore(), &ZLNOptionStore(), &ZLNServerStore()})
      EXPECT_TRUE(store->Set(UTF8Ref("S"), UTF8Ref("N"), UTF8Ref("kept"), Instant::Now()));
    ASSERT_EQ(log.messages.size(), 5u);
    EXPECT_NE(log.messages[4].find("set aside as \"" + file + ".damaged\""), std::string::npos);
  }
  AgentSettingStores again;
  for (CFPreferenceSettingStore* store :
       {&again.Settings(), &again.Sites(), &again.Options(), &again.Server()}) {
    ASSERT_NE(store->Find("S", "N"), nullptr);
    EXPECT_EQ(store->Find("S", "N")->value, "kept");
  }
  EXPECT_EQ(log.messages.size(), 5u);
}

}  // namespace
}  // namespace MacintoshPlatform
