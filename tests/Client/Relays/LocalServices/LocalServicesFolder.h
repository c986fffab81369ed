#pragma once
// A settings folder with the agent's stores and the debug log in a file, for the local
// services and address list.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Files/FileLocation.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace zln_test {

template <typename Base = ::testing::Test>
class LocalServicesFolder : public SettingStoreFolder<Base> {
 protected:
  void SetUp() override {
    SettingStoreFolder<Base>::SetUp();
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    MacintoshPlatform::OptionsManager::ResetForTesting();
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(LogFile())));
  }
  void TearDown() override {
    EMsg::Configure(0, 0, FileLocation());
    m_stores.reset();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    MacintoshPlatform::OptionsManager::ResetForTesting();
    SettingStoreFolder<Base>::TearDown();
  }
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }
  std::string LogFile() const { return this->m_root + "/emsg.log"; }
  int DebugLogged(std::string const& text) const {
    std::ifstream in(LogFile(), std::ios::binary);
    std::string const log(std::istreambuf_iterator<char>(in), {});
    int count = 0;
    for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
  }

  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
};

}  // namespace zln_test
