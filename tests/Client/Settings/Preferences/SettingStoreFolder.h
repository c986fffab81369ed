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

namespace zln_test {

template <typename Base = ::testing::Test>
class SettingStoreFolder : public Base {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "SettingStoreTest.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    SystemRoot::Reset(m_root);
  }
  void TearDown() override {
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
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
