/*
 * Checks how folder and certificate locations are worked out from stored setting strings. The
 * functions under test take no arguments, so a test steers them only through the strings it writes
 * into the setting stores with Set. One test leaves the stores without strings and checks which
 * setting the error names; the other fills them and compares the resulting paths.
 */
#include "Client/Settings/Storage/ConfigurationFolders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace configuration_folders_test {

namespace {

std::string Str(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

class ConfigurationFolders : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    // Built after the base SetUp and released before the base TearDown, so the stores exist only
    // while the base fixture's folder is set up.
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
  }
  void TearDown() override {
    m_stores.reset();
    SettingStoreFolder::TearDown();
  }
  // The key is the whole backslash-separated path with the string's own name last. It leaves out
  // the leading part that the error texts show.
  void Set(std::string const& key, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("UserOrMachine"), UTF8Ref(key), UTF8Ref(value), Instant::Now());
  }

  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
};

TEST_F(ConfigurationFolders, AMissingStringNamesItsSetting) {
  // A plain try block instead of EXPECT_THROW, because the text has to be checked as well as the
  // type.
  try {
    (void)StorageDirectory();
    ADD_FAILURE() << "nothing was thrown";
  } catch (MissingRegistrySetting const& error) {
    EXPECT_STREQ(error.what(), "Missing configuration setting Software\\Zelnor\\Zudazedazi Zozavi\\GlobalOptions\\StoragePath");
  }
  try {
    (void)ClientInstallDirectory();
    ADD_FAILURE() << "nothing was thrown";
  } catch (MissingRegistrySetting const& error) {
    EXPECT_STREQ(error.what(), "Missing configuration setting Software\\Zelnor\\ZaravozureDazuza\\ZaravozureDazuzaFolder");
  }
  // The key-storage files are simply absent.
  EXPECT_TRUE(ClientKeyLocation().empty());
  // The same missing string has two outcomes: the file location comes back empty, while the
  // directory it would lie in throws.
  EXPECT_THROW((void)ClientKeyStorageDirectory(), MissingRegistrySetting);
}

TEST_F(ConfigurationFolders, FoldersFollowTheirStringsOrAreDerived) {
  // Client and server use the same string name under different keys. Different values show which
  // one a folder follows: "/client" leads to the key storage, "/server" to the mirror folder.
  Set("ZaravozureDazuza\\GlobalOptions\\StoragePath", "/client");
  Set("Zudazedazi Zozavi\\GlobalOptions\\StoragePath", "/server");
  Set("Zudazedazi Zozavi\\EnterpriseServerFolder", "/install");
  Set("Zudazedazi Zozavi\\GlobalOptions\\TrustedDownloadCertsDirectory", "/certs");
  EXPECT_EQ(Str(ClientKeyStorageDirectory()), "/client/KeyStorage");
  EXPECT_EQ(Str(ClientKeyLocation()), "/client/KeyStorage/__ClientKey.pvk");
  EXPECT_EQ(Str(ClientRootCertificateLegacyLocation()),
            "/client/KeyStorage/__ClientCustomRootCertificateLegacy.crt");
  EXPECT_EQ(Str(MirrorServerDirectory()), "/server/Mirror Server");
  EXPECT_EQ(Str(TrustedDownloadCertsDirectory()), "/certs");
  EXPECT_EQ(Str(ServerReferenceDirectory()), "/install/Reference");
  EXPECT_EQ(Str(OldClientCACertificateLocation()), "/server/OriginalClientCerts/__ClientCACertificate.crt");
}

}  // namespace

}  // namespace configuration_folders_test
