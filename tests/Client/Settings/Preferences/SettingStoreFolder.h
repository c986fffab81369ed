#pragma once
// A system root of its own for each test, so that its preferences files start absent and are
// removed when the test ends.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"
#include "Files/SystemRoot.h"
#include "Platform/CFValues.h"
#include "tests/TestRoot.h"

namespace zln_test {

template <typename Base = ::testing::Test>
class SettingStoreFolder : public Base {
 protected:
  void SetUp() override {
    m_root = MakeTestRoot("SettingStoreTest");
    ASSERT_FALSE(m_root.empty());
    SystemRoot::Reset(m_root);
  }
  void TearDown() override {
    SystemRoot::Reset("");
    RemoveTestRoot(m_root);
  }

  static std::unique_ptr<MacintoshPlatform::CFPreferenceSettingStore> Open(
      std::string const& key = "Settings", bool checkDates = true) {
    return std::make_unique<MacintoshPlatform::CFPreferenceSettingStore>(
        MakeCFString(UTF8Ref(key)).get(), MakeCFString(UTF8Ref("com.example.agent")).get(),
        PreferencesAnyUser(), PreferencesAnyHost(), checkDates);
  }
  std::string File() const { return m_root + "/Library/Preferences/com.example.agent.plist"; }

  std::string m_root;
};

}  // namespace zln_test
