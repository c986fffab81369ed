#pragma once
// A storage folder of its own for each site store test: the data folder made fresh, no
// sites and no site map entries before or after, and the retrying file operations without
// their pauses.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"
#include "Formats/SQLite/SQLite.h"
#include "tests/TestRoot.h"

namespace zln_test {

class SiteStoreFolder : public ::testing::Test {
 public:
  struct Report {
    std::string tag, text;
    std::uint32_t level;
  };

 protected:
  void SetUp() override {
    Clear();
    m_root = MakeTestRoot("SiteStoreTest");
    ASSERT_FALSE(m_root.empty());
    m_pause = FileRetry::SetSleep(&NoPause);
    // The site records read their cache sizes from the option table.
    SystemRoot::Reset(m_root);
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(m_root)));
    ASSERT_TRUE(StoragePath::Create());
    m_data = std::string(AsStringView(StoragePath::GetDataLocation().Path()));
  }
  void TearDown() override {
    Clear();
    m_stores.reset();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    SystemRoot::Reset("");
    FileRetry::SetSleep(m_pause);
    RemoveTestRoot(m_root);
  }
  static void Clear() {
    Site::DestroyAll();
    SiteMapHolder::ReleaseAll();
    SiteMapHolder::ResetCheckedForTest();
    StoragePath::StoragePathMemManager();
  }
  static int NoPause(std::uint32_t) { return 0; }

  std::string Data(std::string const& relative = "") const { return relative.empty() ? m_data : m_data + "/" + relative; }
  bool Exists(std::string const& relative) const {
    struct stat info {};
    return ::lstat(Data(relative).c_str(), &info) == 0;
  }
  unsigned Mode(std::string const& relative) const {
    struct stat info {};
    EXPECT_EQ(::lstat(Data(relative).c_str(), &info), 0) << relative;
    return info.st_mode & 07777;
  }
  void Write(std::string const& relative, std::string const& bytes) const {
    std::ofstream out(Data(relative), std::ios::binary | std::ios::trunc);
    out << bytes;
  }
  std::string Read(std::string const& relative) const {
    std::ifstream in(Data(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void MakeFolder(std::string const& relative) const { std::filesystem::create_directories(Data(relative)); }

  SiteMapHolder::MessageCallback Recorder() {
    return [this](std::string_view tag, std::string_view text, std::uint32_t level) {
      m_reports.push_back({std::string(tag), std::string(text), level});
    };
  }
  bool Reported(std::string const& tag, std::string const& text, std::uint32_t level) const {
    for (Report const& r : m_reports)
      if (r.tag == tag && r.text == text && r.level == level) return true;
    return false;
  }
  bool ReportedStart(std::string const& tag, std::string const& start, std::uint32_t level) const {
    for (Report const& r : m_reports)
      if (r.tag == tag && r.text.rfind(start, 0) == 0 && r.level == level) return true;
    return false;
  }

  std::string m_root;
  std::string m_data;
  std::vector<Report> m_reports;
  FileRetry::SleepFunction m_pause = nullptr;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
};

}  // namespace zln_test
