/*
 * Checks how download trust settings are read from a settings section and how an installed source
 * supplies them on demand. The fixture opens a store kept under m_root and writes settings through
 * m_section. The tests either hand that section straight to ReadClientDownloadTrust or install the
 * process-wide source and ask CurrentDownloadTrustSettings. The second way also depends on the
 * installed setting store and on the storage location.
 */
#include "Client/Downloads/ClientDownloadTrust.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Platform/Settings/SettingStore.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"
#include "tests/UStringText.h"

namespace client_download_trust_test {

using zln_test::Text;

class ClientDownloadTrust : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    m_store = Open();
    m_section = std::make_unique<MacintoshPlatform::ZLNSubsectionSettings>(*m_store, UTF8Ref("Client"));
  }
  // Both process-wide installations are cleared first, because the setting store was installed as
  // a raw pointer to the object m_store owns. The section was built on *m_store, so it goes before
  // the store.
  void TearDown() override {
    InstallDownloadTrustSource(nullptr);
    MacintoshPlatform::InstallZLNSettingStore(nullptr);
    m_section.reset();
    m_store.reset();
    SettingStoreFolder::TearDown();
  }
  void Set(char const* name, std::string const& value) const { m_section->SetString(UTF8Ref(name), UTF8Ref(value)); }
  FileLocation At(char const* path) const { return FileLocation(UTF8Ref(m_root + path)); }

  std::unique_ptr<MacintoshPlatform::CFPreferenceSettingStore> m_store;
  std::unique_ptr<MacintoshPlatform::ZLNSubsectionSettings> m_section;
};

TEST_F(ClientDownloadTrust, NothingSetTrustsOnlyTheStorageFolder) {
  DownloadTrustSettings const trust = ReadClientDownloadTrust(*m_section, At("/storage"));
  EXPECT_EQ(Text(trust.storageFolder.Path()), m_root + "/storage");
  EXPECT_FALSE(trust.allowUntrustedSites);
  // A path that was not set stays an empty optional, which a caller can tell apart from a
  // configured path.
  EXPECT_FALSE(trust.caCertDirectory.has_value());
  EXPECT_FALSE(trust.caCertFile.has_value());
  EXPECT_FALSE(trust.ignoreDefaultCaCerts);
}

TEST_F(ClientDownloadTrust, EachSettingReachesItsField) {
  Set("_ZLNClient_Download_UntrustedSites", "1");
  Set("_ZLNClient_Download_CaCertDirectory", m_root + "/cas");
  Set("_ZLNClient_Download_CaCertPath", m_root + "/ca.pem");
  Set("_ZLNClient_Download_IgnoreDefaultCaCerts", "1");
  DownloadTrustSettings const trust = ReadClientDownloadTrust(*m_section, At("/storage"));
  EXPECT_TRUE(trust.allowUntrustedSites);
  ASSERT_TRUE(trust.caCertDirectory.has_value());
  EXPECT_EQ(Text(trust.caCertDirectory->Path()), m_root + "/cas");
  ASSERT_TRUE(trust.caCertFile.has_value());
  EXPECT_EQ(Text(trust.caCertFile->Path()), m_root + "/ca.pem");
  EXPECT_TRUE(trust.ignoreDefaultCaCerts);
}

TEST_F(ClientDownloadTrust, TheInstalledSourceReadsTheClientSectionAndTheStorageFolderAtEachDownload) {
  // The source is installed before a store is. Its first read throws, and the same source works
  // once the store is there, so the store is looked up at the read and not at installation.
  InstallClientDownloadTrust();
  StoragePath::SetStorageLocation(At("/storage"));
  EXPECT_THROW(CurrentDownloadTrustSettings(), MacintoshPlatform::SettingStoreNotInstalled);

  MacintoshPlatform::InstallZLNSettingStore(m_store.get());
  EXPECT_FALSE(CurrentDownloadTrustSettings().allowUntrustedSites);
  // The value changes between two reads without a new installation; a source that kept its first
  // answer would still say false.
  Set("_ZLNClient_Download_UntrustedSites", "1");
  DownloadTrustSettings const trust = CurrentDownloadTrustSettings();
  EXPECT_TRUE(trust.allowUntrustedSites);
  EXPECT_EQ(Text(trust.storageFolder.Path()), m_root + "/storage");
}

}  // namespace client_download_trust_test
