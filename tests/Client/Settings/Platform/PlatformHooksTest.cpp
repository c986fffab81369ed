#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Platform/PlatformHooks.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace platform_hooks_test {

namespace {

namespace fs = std::filesystem;
using MacintoshPlatform::ActionMasthead;

class PlatformHooksTest : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    MacintoshPlatform::OptionsManager::ResetForTesting();
    fs::create_directories(m_root + "/logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/logs");
    Log::SetEnvironment(m_log.get());
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(m_root + "/storage")));
    fs::create_directories(Text(ActionMasthead().Parent()));
  }
  void TearDown() override {
    ReleaseOnlyInstance();
    Log::SetEnvironment(nullptr);
    StoragePath::StoragePathMemManager();
    m_stores.reset();
    SettingStoreFolder::TearDown();
  }

  static std::string Text(FileLocation const& location) {
    return std::string(AsStringView(location.GetDisplayPath().Ref()));
  }
  void StoreGlobal(char const* name, std::string const& value) {
    m_stores->Options().Set(UTF8Ref("GlobalOptions"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
  }
  std::optional<std::string> Global(char const* name) {
    auto const* setting = m_stores->Options().Find("GlobalOptions", name);
    if (setting == nullptr || setting->deleted) return std::nullopt;
    return setting->value;
  }
  std::string Masthead() const {
    std::ifstream in(Text(ActionMasthead()), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string LogText() const {
    std::ifstream in(m_root + "/logs/20260305.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void FakeProcess(int pid, std::string const& name) const {
    fs::create_directories(m_root + "/proc/" + std::to_string(pid));
    std::ofstream(m_root + "/proc/" + std::to_string(pid) + "/comm") << name << "\n";
  }

  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

TEST_F(PlatformHooksTest, WithoutMastheadOrSettingNothingHappens) {
  EXPECT_FALSE(InitializeMacintosh());
  EXPECT_FALSE(fs::exists(Text(ActionMasthead())));
}

TEST_F(PlatformHooksTest, ADeliveredMastheadBecomesTheFileAndLeavesThePreferences) {
  StoreGlobal("ActionMasthead", "MIME-Version%3A 1.0%0D%0A%25done");
  EXPECT_TRUE(InitializeMacintosh());
  EXPECT_EQ(Masthead(), "MIME-Version: 1.0\r\n%done");
  EXPECT_EQ(Global("ActionMasthead"), std::nullopt);
  std::string const log = LogText();
  EXPECT_NE(log.find("   Found masthead data in the preferences plist. Writing to file.\n"
                     "   Removing ActionMasthead from GlobalOptions.\n"),
            std::string::npos)
      << log;
}

// The agent dies while it writes a delivered masthead (here: the file size limit kills it at the
// first write beyond 64 KiB). The preferences copy is still there, and the next start must
// write the whole masthead from it, not take a part of a file for the masthead and drop the copy.
TEST_F(PlatformHooksTest, ADeathWhileTheMastheadIsWrittenLeavesNoPartOfIt) {
  std::string const masthead(256 * 1024, 'm');
  StoreGlobal("ActionMasthead", masthead);
  // The child is a fork of this process: it writes into this test's folders.
  std::string const style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "fast");
  auto const dieWhileWriting = [] {
    ::alarm(5);
    rlimit const small = {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    InitializeMacintosh();
    std::_Exit(0);
  };
  EXPECT_EXIT(dieWhileWriting(), ::testing::KilledBySignal(SIGXFSZ), "");
  GTEST_FLAG_SET(death_test_style, style);
  ASSERT_TRUE(Global("ActionMasthead") == masthead);

  EXPECT_TRUE(InitializeMacintosh());
  std::string const written = Masthead();
  EXPECT_EQ(written.size(), masthead.size());
  EXPECT_TRUE(written == masthead);
  EXPECT_EQ(Global("ActionMasthead"), std::nullopt);
}

TEST_F(PlatformHooksTest, AProfileDrivenMarkerStopsOnlyWhenItSaysTrue) {
  std::ofstream(Text(ActionMasthead())) << "kept";
  StoreGlobal("ProfileDriven", "yes");
  StoreGlobal("ActionMasthead", "replacement");
  EXPECT_FALSE(InitializeMacintosh());
  EXPECT_EQ(Global("ProfileDriven"), "yes");
  EXPECT_EQ(Global("ActionMasthead"), std::nullopt);
  EXPECT_EQ(Masthead(), "kept");

  StoreGlobal("ProfileDriven", "TRUE");
  EXPECT_TRUE(InitializeMacintosh());
  EXPECT_EQ(Global("ProfileDriven"), std::nullopt);
  EXPECT_NE(LogText().find("   Found ProfileDriven in the preferences plist, stopping.\n"),
            std::string::npos);
}

TEST_F(PlatformHooksTest, TheProcessTableCountsOnlyProcessesNamedExactlyLikeTheAgent) {
  FakeProcess(1, "init");
  FakeProcess(40, "ZLNAgent");
  FakeProcess(41, "ZLNAgentHelper");
  EXPECT_TRUE(IsOnlyInstanceByProcessName());
  FakeProcess(77, "ZLNAgent");
  EXPECT_FALSE(IsOnlyInstanceByProcessName());
}

TEST_F(PlatformHooksTest, TheInstanceLockIsHeldUntilReleased) {
  FakeProcess(40, "ZLNAgent");
  FakeProcess(77, "ZLNAgent");  // a foreign process of that name no longer blocks the agent
  mode_t const mask = ::umask(0);  // the folders' modes must not rely on the caller's mask
  bool const only = IsOnlyInstance();
  ::umask(mask);
  ASSERT_TRUE(only);
  EXPECT_EQ(fs::status(Text(StoragePath::GetDataLocation())).permissions(), fs::perms(0755));
  std::string const lock = Text(StoragePath::GetDataLocation()) + "/__InstanceLock";
  int const other = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);  // a second agent would be refused
  EXPECT_TRUE(ReleaseOnlyInstance());
  EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
}

}  // namespace

}  // namespace platform_hooks_test
