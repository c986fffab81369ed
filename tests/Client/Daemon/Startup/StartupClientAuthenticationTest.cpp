// The start-up step that brings the client certificate into use: loading, the renewal of an
// expired certificate through the stand-in relay, the backup masthead and the fall-back without
// client authentication.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <fstream>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/StartupClientAuthentication.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"

namespace startup_client_authentication_test {

using MacintoshPlatform::OptionsManager;
using namespace exchange_test;
using namespace KeyStorageFiles;

constexpr char kExpiredLine[] =
    "Client authentication setup failed: the current client certificate has expired. A manual certificate update is "
    "required for the client to resume operations.";

class NoLocalServices : public LocalServiceEvaluation {
 public:
  std::string EvaluateRelevanceAsString(std::string const&) override { return "False"; }
};

// A client certificate of the authority for the computer, expired a day ago and marked with the
// client-certificate version extension, without which the trust store overlooks its expiry.
site_pki::Party MakeExpiredCertificate(std::uint64_t computerId, bool versionExtension, bool expired = true) {
  site_pki::Party party;
  party.key = AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  party.certificate = AutoX509(X509_new());
  X509* const raw = party.certificate.Get();
  X509_set_version(raw, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(raw), 777);
  X509_gmtime_adj(X509_getm_notBefore(raw), -400L * 86400);
  X509_gmtime_adj(X509_getm_notAfter(raw), expired ? -86400 : 86400);
  std::string const name = "ComputerID:" + std::to_string(computerId);
  X509_NAME_add_entry_by_NID(X509_get_subject_name(raw), NID_name, MBSTRING_ASC,
                             reinterpret_cast<unsigned char const*>(name.data()), int(name.size()), -1, 0);
  X509_set_issuer_name(raw, X509_get_subject_name(Authority().certificate.Get()));
  X509_set_pubkey(raw, party.key.Get());
  if (versionExtension) AddZLNClientCertificateVersionExtension(raw);
  X509_sign(raw, Authority().key.Get(), EVP_sha256());
  return party;
}

class StartupAuthentication : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    m_services.control = &m_control;
    m_services.localServices = &m_local;
    m_services.selectedRelay.name = CopiedUString<UTF8>(UTF8Ref("localhost."));
    m_services.selectedRelay.port = auth_test::Relay().Address().httpsPort;
    m_services.updateAllowedHashAlgorithms = [this] { ++m_hashUpdates; };
  }
  FileLocation Storage() const { return OptionsManager::KeyStorageLocation(); }
  std::string StoragePath() const { return std::string(Storage().LocalPath().Get()); }
  void Store(site_pki::Party const& client) {
    PrepareKeyStorageFolder(Storage());
    WriteKeyStorageFile(Storage(), kCertificate, auth_test::PEM(client.Get()));
    WriteKeyStorageFile(Storage(), kKey, auth_test::KeyPEM(client.key.Get()));
    WriteKeyStorageFile(Storage(), kCACertificate, auth_test::PEM(Authority().certificate.Get()));
  }

  ControlManager m_control;
  NoLocalServices m_local;
  StartupAuthenticationServices m_services;
  int m_hashUpdates = 0;
};

TEST_F(StartupAuthentication, WithoutCertificateFilePreparesTheTrustedCertificatesOnly) {
  OptionsManager::SetComputerId(4242);
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::WithoutAuthentication);
  EXPECT_NE(ClientAuthentication::TrustedCertificates(), nullptr);
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_TRUE(auth_test::Relay().Requests().empty());
  EXPECT_FALSE(HasLogged("Client authentication setup failed"));
}

TEST_F(StartupAuthentication, WithoutKeysTheMailboxSiteIsDeleted) {
  zln_test::TemporaryFolder storage;
  StoragePath::SetStorageLocation(FileLocation(UTF8Ref(storage.Path())));
  ASSERT_TRUE(StoragePath::Create());
  Site* const mailbox = Site::CreateSite(SiteType(false, 0, "", "", true),
                                         URL(UTF8Ref("http://127.0.0.1:52311/cgi-bin/zngather/mailboxsite4242")),
                                         "mailboxsite", "");
  ASSERT_NE(mailbox, nullptr);
  ASSERT_EQ(Site::FindMailboxSite(), mailbox);
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::WithoutAuthentication);
  EXPECT_EQ(Site::FindMailboxSite(), nullptr);
  EXPECT_TRUE(HasLogged("Removing client mailbox site since we have no keys.")) << Logged();
  Site::DestroyAll();
  StoragePath::SetStorageLocation(FileLocation());
}

TEST_F(StartupAuthentication, AStoredValidSetIsLoaded) {
  Store(MakeExpiredCertificate(4242, true, false));
  OptionsManager::SetComputerId(4242);
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::Authenticated);
  EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_TRUE(auth_test::Relay().Requests().empty());
}

TEST_F(StartupAuthentication, ACertificateWithoutComputerIdIsReset) {
  Store(MakeExpiredCertificate(4242, true, false));
  OptionsManager::SetComputerId(0);
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::WithoutAuthentication);
  EXPECT_FALSE(IsFile(StoragePath() + "/" + kCertificate));
  EXPECT_FALSE(IsFile(StoragePath() + "/" + kKey));
  EXPECT_NE(ClientAuthentication::TrustedCertificates(), nullptr);
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
}

struct ExpiredCase {
  char const* what;
  bool token;
  bool tokenFails;
  bool automaticFails;
  StartupAuthenticationOutcome outcome;
  int tokenRequests;
  int automaticRequests;
};

void PrintTo(ExpiredCase const& c, std::ostream* out) { *out << c.what; }

class ExpiredCertificate : public StartupAuthentication, public ::testing::WithParamInterface<ExpiredCase> {};

TEST_P(ExpiredCertificate, IsRenewedThroughTheSelectedRelayOrStopsTheAgent) {
  ExpiredCase const& c = GetParam();
  site_pki::Party const expired = MakeExpiredCertificate(4242, true);
  Store(expired);
  if (c.token) WriteKeyStorageFile(Storage(), kToken, "tok123");
  OptionsManager::SetComputerId(4242);
  Routes().Configure([&](test_relay::CertificateRouteSettings& settings) {
    settings.knownCertificate = expired.Get();
    settings.token = "tok123";
  });
  if (c.tokenFails) Routes().SetFault("/token-update-client-certificate", test_relay::CertificateFault::NotFound);
  if (c.automaticFails) Routes().SetFault("/update-client-certificate", test_relay::CertificateFault::NotFound);

  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), c.outcome) << Logged();
  // A token request the relay takes is answered with a challenge first.
  EXPECT_EQ(CountRequests("/token-update-client-certificate"), c.tokenRequests);
  EXPECT_EQ(CountRequests("/update-client-certificate"), c.automaticRequests);
  bool const stopped = c.outcome == StartupAuthenticationOutcome::Stopped;
  EXPECT_EQ(HasLogged(kExpiredLine), stopped);
  EXPECT_EQ(m_control.GetStopRequest(), stopped);
  if (stopped) {
    EXPECT_EQ(m_control.GetStopReason(), 36u);
  } else {
    EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
    EXPECT_EQ(ReadFile(StoragePath() + "/" + kCertificateLegacy), auth_test::PEM(expired.Get()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Renewals, ExpiredCertificate,
    ::testing::Values(
        ExpiredCase{"token first", true, false, false, StartupAuthenticationOutcome::Authenticated, 2, 0},
        ExpiredCase{"no token: automatic only", false, false, false, StartupAuthenticationOutcome::Authenticated, 0, 1},
        ExpiredCase{"token refused, automatic next", true, true, false, StartupAuthenticationOutcome::Authenticated, 1, 1},
        ExpiredCase{"both refused", true, true, true, StartupAuthenticationOutcome::Stopped, 1, 1},
        ExpiredCase{"no token, refused", false, false, true, StartupAuthenticationOutcome::Stopped, 0, 1}));

TEST_F(StartupAuthentication, AnExpiredCertificateWithoutTheVersionExtensionStillLoads) {
  Store(MakeExpiredCertificate(4242, false));
  OptionsManager::SetComputerId(4242);
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::Authenticated);
  EXPECT_TRUE(auth_test::Relay().Requests().empty());
}

TEST_F(StartupAuthentication, AnotherFailureWithoutBackupMastheadResetsTheStoredSet) {
  Store(MakeExpiredCertificate(4242, true, false));
  OptionsManager::SetComputerId(99);
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::WithoutAuthentication);
  EXPECT_TRUE(HasLogged("Client authentication setup failed: The stored client certificate does not name this "
                        "computer's id")) << Logged();
  EXPECT_FALSE(HasLogged("Trying backup masthead."));
  EXPECT_FALSE(IsFile(StoragePath() + "/" + kCertificate));
  EXPECT_NE(ClientAuthentication::TrustedCertificates(), nullptr);
  EXPECT_EQ(m_hashUpdates, 0);
}

TEST_F(StartupAuthentication, ABackupMastheadWhoseSetUpThrowsIsDeleted) {
  Store(MakeExpiredCertificate(4242, true, false));
  OptionsManager::SetComputerId(99);
  std::string const backup = std::string(MacintoshPlatform::ActionMastheadBackup().LocalPath().Get());
  {
    std::ofstream out(backup, std::ios::binary);
    out << auth_test::ActionMasthead({&auth_test::Owner256()});
  }
  ASSERT_TRUE(IsFile(backup));
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::WithoutAuthentication);
  EXPECT_TRUE(HasLogged("Trying backup masthead.")) << Logged();
  EXPECT_TRUE(HasLogged("Backup authentication setup failed: The stored client certificate does not name this "
                        "computer's id")) << Logged();
  EXPECT_FALSE(HasLogged("Backup client authentication setup succeeded."));
  EXPECT_FALSE(IsFile(backup));
  EXPECT_EQ(m_hashUpdates, 1);
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
}

TEST_F(StartupAuthentication, TheBackupMastheadIsReadWithTheDefaultAlgorithms) {
  Store(MakeExpiredCertificate(4242, true, false));
  OptionsManager::SetComputerId(99);
  std::string const backup = std::string(MacintoshPlatform::ActionMastheadBackup().LocalPath().Get());
  {
    std::ofstream out(backup, std::ios::binary);
    out << auth_test::ActionMasthead({&auth_test::Owner256()});
  }
  // Left from the running masthead: a signature list the backup's sha256 signature is not on.
  AllowableHashAlgorithms& allowed = AllowableHashAlgorithms::The();
  allowed.SetAlgorithms({"sha512"}, {"sha512"}, false);
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::WithoutAuthentication);
  HashAlgorithms download;
  HashAlgorithms signature;
  AllowableHashAlgorithms::PushDefaultDownloadAllowed(download);
  AllowableHashAlgorithms::PushDefaultSignatureAllowed(signature);
  EXPECT_EQ(allowed.GetDownloadAlgorithms(), download);
  EXPECT_EQ(allowed.GetSignatureAlgorithms(), signature);
  // The backup was read (its signature verified) and only the set-up that followed failed.
  EXPECT_TRUE(HasLogged("Backup authentication setup failed: The stored client certificate does not name this "
                        "computer's id")) << Logged();
  allowed.ResetAllowableHashAlgorithms();
}

// A backup masthead that reads brings its own signature algorithms for the set-up under it (with
// the default download algorithms, and never SHA-1 for signatures); the running masthead's come
// back with the update that follows, which this fixture only counts.
TEST_F(StartupAuthentication, TheBackupMastheadsSignatureAlgorithmsHoldForTheSetUpUnderIt) {
  Store(MakeExpiredCertificate(4242, true, false));
  OptionsManager::SetComputerId(99);
  std::string const backup = std::string(MacintoshPlatform::ActionMastheadBackup().LocalPath().Get());
  {
    std::ofstream out(backup, std::ios::binary);
    out << auth_test::ActionMasthead({&auth_test::Owner256()},
                                     {"x-corvane-site-signature-hash-algorithms: sha512;sha1;sha256"});
  }
  AllowableHashAlgorithms& allowed = AllowableHashAlgorithms::The();
  allowed.SetAlgorithms({"sha256"}, {"sha384"}, false);
  EXPECT_EQ(SetUpStartupClientAuthentication(m_services), StartupAuthenticationOutcome::WithoutAuthentication);
  EXPECT_TRUE(HasLogged("Trying backup masthead.")) << Logged();
  HashAlgorithms download;
  AllowableHashAlgorithms::PushDefaultDownloadAllowed(download);
  EXPECT_EQ(allowed.GetDownloadAlgorithms(), download);
  HashAlgorithms signature;
  signature.push_back("sha512");
  signature.push_back("sha256");
  EXPECT_EQ(allowed.GetSignatureAlgorithms(), signature);
  EXPECT_EQ(m_hashUpdates, 1);
  allowed.ResetAllowableHashAlgorithms();
}

}  // namespace startup_client_authentication_test
