// The peer-sharing options as the agent's settings hold them, within their bounds.

#include <gtest/gtest.h>

#include <memory>

#include "Client/Kintra/KintraOptionsEnvironment.h"
#include "Client/Kintra/KintraTargetRequest.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace kintra_options_test {

// The options part of the agent's environment; the rest answers nothing.
class AgentEnvironment : public KintraOptionsEnvironment {
 public:
  bool HaveLocalServices() override { return false; }
  bool IsKintraStatsCompatible() override { return true; }
  FileLocation CacheFolder() override { return FileLocation(); }
  // No deployment id is known here; the option tests depend only on the stored settings.
  std::optional<std::uint32_t> LoadDeploymentId() override { return std::nullopt; }
  void SendCacheInfo() override {}
  void Sleep(std::chrono::milliseconds, bool) override {}
};

class KintraOptions : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    // The folder is set up before the stores are opened. The option cache and the options manager
    // live as long as the process, so both are reset here; otherwise values from an earlier test
    // would show up in the next.
    zln_test::SettingStoreFolder<>::SetUp();
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    MacintoshPlatform::OptionsManager::ResetForTesting();
  }
  void TearDown() override {
    // The stores are closed before the base class takes their folder down.
    m_stores.reset();
    zln_test::SettingStoreFolder<>::TearDown();
  }
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    // Without this mark the cache could go on answering with the value it read before the change.
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
};

TEST_F(KintraOptions, DefaultsBeforeAnySetting) {
  AgentEnvironment environment;
  // The controls are refreshed before they are read, so the values below come from the reset
  // stores rather than from an earlier refresh.
  environment.RefreshPeerControls();
  KintraOptionValues const values = environment.ReadSettings();
  EXPECT_FALSE(values.enabled);
  EXPECT_TRUE(values.statisticsEnabled);
  EXPECT_EQ(values.priority, 100u);
  EXPECT_EQ(values.multicastIntervalMilliseconds, 10u);
  EXPECT_EQ(values.responseTimeoutSeconds, 30u);
  EXPECT_EQ(values.waitingRemoteTimeoutSeconds, 300u);
  EXPECT_EQ(values.sendDownloadTimeoutSeconds, 120u);
  // 4194304 bytes are 4 * 1024 * 1024, which is 4 MB.
  EXPECT_EQ(values.maxLogSize, 4194304u);
  EXPECT_EQ(values.downloadRetryLimit, 6u);
}

TEST_F(KintraOptions, SettingsAreReadWithinTheirBounds) {
  Store("_ZLNClient_Kintra_Enabled", "1");
  Store("_ZLNClient_Kintra_DisableMulticast", "1");
  Store("_ZLNClient_Kintra_UseBroadcast", "1");
  Store("_ZLNClient_Kintra_EnableGather", "1");
  Store("_ZLNClient_Kintra_ExcludedSubnetList", "10.0.0.0/8;192.168.1.0/24");
  Store("_ZLNClient_Kintra_Priority", "5000");
  Store("_ZLNClient_Kintra_IsPassive", "1");
  Store("_ZLNClient_Kintra_MulticastIntervalMilliseconds", "0");
  Store("_ZLNClient_Kintra_MaxLogSize", "0");
  // Storing a value only marks the cache; this call is what brings the new values into the
  // controls that ReadKintraOptions reads.
  MacintoshPlatform::OptionsManager::RefreshPeerControls();
  KintraOptionValues const values = ReadKintraOptions();
  EXPECT_TRUE(values.enabled);
  EXPECT_TRUE(values.disableMulticast);
  EXPECT_TRUE(values.useBroadcast);
  EXPECT_TRUE(values.gatherEnabled);
  EXPECT_TRUE(values.passive);
  EXPECT_EQ(values.excludedSubnetList, "10.0.0.0/8;192.168.1.0/24");
  // Values out of range are moved to the nearest bound, not replaced by the default: 5000 becomes
  // 1000, and an interval of 0 becomes 1 millisecond. A log size of 0 is within its bounds and
  // stays 0.
  EXPECT_EQ(values.priority, 1000u);
  EXPECT_EQ(values.multicastIntervalMilliseconds, 1u);
  EXPECT_EQ(values.maxLogSize, 0u);
}

}  // namespace kintra_options_test

namespace kintra_options_test {

TEST_F(KintraOptions, TheRelayRequestsTakeTheProxyInEffect) {
  Store("_ZLNClient_Comm_ProxyUser", "agent");
  MacintoshPlatform::OptionsManager::RefreshCommunicationControls();
  // The server and port come from the locked proxy configuration, while the user name comes from
  // the stored setting, so both sources have to meet in one result.
  MacintoshPlatform::OptionsManager::LockProxyConfiguration("proxy.example", 8080);
  MacintoshPlatform::OptionsManager::SetRequireTLS13(true);
  KintraTransportSettings const settings = ReadKintraTransportOptions();
  EXPECT_EQ(settings.proxyUser, "agent");
  EXPECT_EQ(settings.proxyServer, "proxy.example");
  EXPECT_EQ(settings.proxyPort, 8080);
  EXPECT_TRUE(settings.requireTls13);
  EXPECT_FALSE(settings.encryptedProxyCredentials);
  EXPECT_TRUE(settings.credentials.privateKey.Get() == nullptr);
  // The flag is held by the options manager and not by this fixture, so it is put back for the
  // tests that follow.
  MacintoshPlatform::OptionsManager::SetRequireTLS13(false);
}

}  // namespace kintra_options_test

namespace kintra_options_test {

TEST_F(KintraOptions, ThePeerCacheLimitsComeFromTheSettings) {
  KintraSpaceLimits const defaults = ReadKintraSpaceLimits();
  EXPECT_EQ(defaults.cacheLimitMB, 2048u);
  EXPECT_EQ(defaults.minimumDiskFreeMB, 20u);
  // The limits also carry a function that finds the free space; the cast is there because only its
  // presence is checked, not its result.
  EXPECT_TRUE(static_cast<bool>(defaults.freeSpace));
  Store("_ZLNClient_Kintra_DownloadsCacheLimitMB", "0");
  Store("_ZLNClient_Kintra_MinimumDiskFreeMB", "7");
  // No refresh is needed here, unlike for the peer controls: the limits are read anew after each
  // store. A cache limit of 0 is kept as 0 and does not fall back to 2048.
  KintraSpaceLimits const set = ReadKintraSpaceLimits();
  EXPECT_EQ(set.cacheLimitMB, 0u);
  EXPECT_EQ(set.minimumDiskFreeMB, 7u);
}

}  // namespace kintra_options_test
