#pragma once
// The agent's settings store in a system root of the test's own, so that the directory trace's
// setting can be set and removed as an administrator would.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Mac/ActiveDirectory/ActiveDirectoryServer.h"
#include "Platform/CFValues.h"
#include "Platform/Preferences.h"

namespace trace_setting {

class TraceSetting {
 public:
  TraceSetting() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-adtrace.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "no temporary folder";
    m_folder = pattern;
    std::filesystem::create_directories(m_folder + "/root");
    SystemRoot::Reset(m_folder + "/root");
    m_store = std::make_unique<MacintoshPlatform::CFPreferenceSettingStore>(
        MakeCFString(UTF8Ref("Settings")).get(), MakeCFString(UTF8Ref("com.example.agent")).get(),
        PreferencesAnyUser(), PreferencesAnyHost(), false);
    MacintoshPlatform::InstallZLNSettingStore(m_store.get());
  }
  ~TraceSetting() {
    MacintoshPlatform::InstallZLNSettingStore(nullptr);
    m_store.reset();
    SystemRoot::Reset("");
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  TraceSetting(TraceSetting const&) = delete;
  TraceSetting& operator=(TraceSetting const&) = delete;

  // A folder outside the system root for the trace files.
  std::string const& Folder() const { return m_folder; }
  void Set(std::string const& path) {
    EXPECT_TRUE(MacintoshPlatform::SetSettingValueFileLocation(kActiveDirectoryTraceSetting,
                                                               FileLocation(UTF8Ref(path))));
  }
  void Remove() { m_store->Clear(UTF8Ref("Client"), UTF8Ref(kActiveDirectoryTraceSetting), Instant::Now()); }

 private:
  std::string m_folder;
  std::unique_ptr<MacintoshPlatform::CFPreferenceSettingStore> m_store;
};

}  // namespace trace_setting
