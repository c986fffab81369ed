// The stored credentials' test, the held key and certificates and the credentials handed to the
// request engine.

#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <limits>
#include <optional>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/X509/X509Stores.h"
#include "Files/FileErrors.h"
#include "Inspectors/Portable/Contexts/InspectorCertificateData.h"
#include "Network/HTTP/HttpErrors.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"

namespace client_credentials_test {

using auth_test::KeyStorage;

enum class Outcome { Accepted, WrongComputerId, WrongKey, NotVerified, Unreadable };

char const* Name(Outcome outcome) {
  switch (outcome) {
    case Outcome::Accepted:
      return "accepted";
    case Outcome::WrongComputerId:
      return "IncorrectComputerId";
    case Outcome::WrongKey:
      return "IncorrectPrivateKey";
    case Outcome::NotVerified:
      return "unable to get local issuer certificate";
    case Outcome::Unreadable:
      return "unreadable";
  }
  return "?";
}

struct StoredCase {
  char const* what;
  std::vector<std::string> names;
  bool foreignCA;
  bool otherKey;
  bool withoutCA;
  std::uint64_t agentId;
  Outcome outcome;
  std::uint64_t idAfter;
};

void PrintTo(StoredCase const& c, std::ostream* out) { *out << c.what << " -> " << Name(c.outcome); }

class StoredCredentials : public ::testing::TestWithParam<StoredCase> {
 protected:
  static void SetUpTestSuite() {
    s_services.emplace();
    s_mastheadFolder.emplace();
    s_masthead = auth_test::WriteMasthead(*s_mastheadFolder, auth_test::ActionMasthead({&auth_test::Owner256()}));
  }
  static void TearDownTestSuite() {
    s_services.reset();
    s_mastheadFolder.reset();
  }
  static inline std::optional<auth_test::InstalledServices> s_services;
  static inline std::optional<zln_test::TemporaryFolder> s_mastheadFolder;
  static inline FileLocation s_masthead;
};

Outcome TestStored(std::uint64_t& id, FileLocation const& masthead, KeyStorage const& storage,
            ClientAuthentication::Setter const& setter) {
  try {
    ClientAuthentication::TestAndSetClientAuthentication(id, masthead, storage.Location(), setter);
    return Outcome::Accepted;
  } catch (IncorrectComputerId const&) {
    return Outcome::WrongComputerId;
  } catch (IncorrectPrivateKey const&) {
    return Outcome::WrongKey;
  } catch (X509VerifyGenericError const& error) {
    EXPECT_EQ(error.Code(), X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    return Outcome::NotVerified;
  } catch (BIO_read_filenameFailed const&) {
    return Outcome::Unreadable;
  }
}

TEST_P(StoredCredentials, AreJudgedInOrderAndHandedOnOnlyWhenEveryCheckPassed) {
  StoredCase const& c = GetParam();
  site_pki::Party const& authority = c.foreignCA ? auth_test::ForeignCA() : auth_test::ClientCA();
  site_pki::Party const client = auth_test::ClientCertificate(c.names, authority);
  KeyStorage const storage;
  auth_test::StoreIdentity(storage, client, authority);
  if (c.otherKey) {
    site_pki::Party const other = auth_test::ClientCertificate(c.names, authority);
    storage.Write(KeyStorageFiles::kKey, auth_test::KeyPEM(other.key.Get()));
  }
  if (c.withoutCA) std::remove(storage.folder.PathOf(KeyStorageFiles::kCACertificate).c_str());

  int calls = 0;
  ClientAuthentication::Setter const setter = [&](evp_pkey_st* key, x509_st* certificate, x509_st* ca, x509_st* root) {
    ++calls;
    EXPECT_EQ(EVP_PKEY_eq(key, client.key.Get()), 1);
    EXPECT_EQ(X509_cmp(certificate, client.Get()), 0);
    EXPECT_EQ(X509_cmp(ca, authority.Get()), 0);
    EXPECT_EQ(root, nullptr);
  };
  std::uint64_t id = c.agentId;
  EXPECT_EQ(TestStored(id, s_masthead, storage, setter), c.outcome);
  EXPECT_EQ(id, c.idAfter);
  EXPECT_EQ(calls, c.outcome == Outcome::Accepted ? 1 : 0);
  // Without a setter the same answer, and nothing held changes.
  std::uint64_t again = c.agentId;
  EXPECT_EQ(ClientAuthentication::TestClientAuthentication(again, s_masthead, storage.Location()),
            c.outcome == Outcome::Accepted);
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StoredCredentials,
    ::testing::Values(StoredCase{"valid, agent without id", {"ComputerID:42"}, false, false, false, 0, Outcome::Accepted, 42},
                      StoredCase{"valid, same id", {"ComputerID:42"}, false, false, false, 42, Outcome::Accepted, 42},
                      StoredCase{"spaces in the id", {"ComputerID: 4 2"}, false, false, false, 42, Outcome::Accepted, 42},
                      StoredCase{"another id", {"ComputerID:7"}, false, false, false, 42, Outcome::WrongComputerId, 42},
                      StoredCase{"id 0", {"ComputerID:0"}, false, false, false, 0, Outcome::WrongComputerId, 0},
                      StoredCase{"no id entry", {"Other:5"}, false, false, false, 0, Outcome::WrongComputerId, 0},
                      StoredCase{"another certificate's key, foreign CA", {"ComputerID:42"}, true, true, false, 0,
                                 Outcome::WrongKey, 0},
                      StoredCase{"CA under a foreign root", {"ComputerID:42"}, true, false, false, 0,
                                 Outcome::NotVerified, 0},
                      StoredCase{"no CA file", {"ComputerID:42"}, false, false, true, 0, Outcome::Unreadable, 0}));

TEST_F(StoredCredentials, AFolderWithoutCertificateFailsTheTestAndChangesNothing) {
  KeyStorage const storage;
  std::uint64_t id = 0;
  EXPECT_FALSE(ClientAuthentication::TestClientAuthentication(id, s_masthead, storage.Location()));
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_THROW(ClientAuthentication::TestAndSetClientAuthentication(id, s_masthead, storage.Location(), {}),
               BIO_read_filenameFailed);
}

// With the agent's settings stores in place, as the credentials read two settings.
class HeldWithSettings : public zln_test::LocalServicesFolder<> {
 protected:
  void SetUp() override {
    zln_test::LocalServicesFolder<>::SetUp();
    m_services.emplace();
    s_masthead = auth_test::WriteMasthead(m_folder, auth_test::ActionMasthead({&auth_test::Owner256()}));
  }
  void TearDown() override {
    m_services.reset();
    MacintoshPlatform::OptionsManager::SetAuthenticationRequired(false);
    zln_test::LocalServicesFolder<>::TearDown();
  }
  std::optional<auth_test::InstalledServices> m_services;
  zln_test::TemporaryFolder m_folder;
  FileLocation s_masthead;
};

TEST_F(HeldWithSettings, SetUpHoldsCopiesThatServeAHandshakeAndResetForgetsThem) {
  site_pki::Party const client = auth_test::ClientCertificate({"ComputerID:42"}, auth_test::ClientCA());
  KeyStorage const storage;
  auth_test::StoreIdentity(storage, client, auth_test::ClientCA());
  for (char const* name : {KeyStorageFiles::kToken, KeyStorageFiles::kRequest, KeyStorageFiles::kCertificateLegacy,
                           KeyStorageFiles::kCACertificateLegacy, KeyStorageFiles::kCustomRootLegacy}) {
    storage.Write(name, "kept or not");
  }
  storage.Write(KeyStorageFiles::kCustomRoot, auth_test::PEM(auth_test::Root256().Get()));
  ClientAuthentication::ConfigurationChanged(true);

  std::uint64_t id = 0;
  ClientAuthentication::SetupForClientAuthentication(id, s_masthead, storage.Location());
  EXPECT_EQ(id, 42u);
  ASSERT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_EQ(X509_cmp(ClientAuthentication::GetAuthenticationCertificate().Get(), client.Get()), 0);
  ASSERT_NE(ClientAuthentication::TrustedCertificates(), nullptr);
  // Reported once per change; without reset never cleared.
  EXPECT_TRUE(ClientAuthentication::ConfigurationChanged(false));
  EXPECT_TRUE(ClientAuthentication::ConfigurationChanged(false));
  EXPECT_TRUE(ClientAuthentication::ConfigurationChanged(true));
  EXPECT_FALSE(ClientAuthentication::ConfigurationChanged(true));

  std::optional<ClientAuthenticationCredentials> original(ClientAuthentication::GetClientAuthenticationCredentials());
  EXPECT_NE(original->certificate.Get(), client.Get());
  EXPECT_NE(original->trustedCertificates.Get(), ClientAuthentication::TrustedCertificates());
  EXPECT_EQ(X509_cmp(original->rootCertificate.Get(), auth_test::Root256().Get()), 0);
  EXPECT_FALSE(original->relayCertificateAccepted);
  original->useHttps = true;
  original->useClientAuthentication = true;
  original->authenticationRequired = true;
  ClientAuthenticationCredentials const copy(*original);
  original.reset();

  ClientAuthentication::ResetClientAuthentication(storage.Location());
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_EQ(ClientAuthentication::TrustedCertificates(), nullptr);
  EXPECT_TRUE(ClientAuthentication::ConfigurationChanged(true));
  for (char const* name : {KeyStorageFiles::kCACertificate, KeyStorageFiles::kCertificate,
                           KeyStorageFiles::kCACertificateLegacy, KeyStorageFiles::kCertificateLegacy,
                           KeyStorageFiles::kKey, KeyStorageFiles::kCustomRoot, KeyStorageFiles::kCustomRootLegacy}) {
    EXPECT_FALSE(storage.Has(name)) << name;
  }
  EXPECT_TRUE(storage.Has(KeyStorageFiles::kToken));
  EXPECT_TRUE(storage.Has(KeyStorageFiles::kRequest));

  // The copy outlives both the original and the held objects, and a relay that requires client
  // certificates takes it; the same request without the certificate fails its handshake.
  auth_test::Relay().RequireClientCertificates();
  EXPECT_EQ(auth_test::RelayStatus(copy), 404u);
  ClientAuthenticationCredentials anonymous(copy);
  anonymous.privateKey = AutoEVP_PKEY();
  anonymous.certificate = AutoX509();
  // Refused in the handshake (or, under TLS 1.3, at the first read after it).
  EXPECT_ANY_THROW(auth_test::RelayStatus(anonymous));
  EXPECT_EQ(auth_test::RelayStatus(copy), 404u);
}

TEST_F(StoredCredentials, AFailedSetUpHoldsOnlyAFreshTrustStore) {
  KeyStorage const storage;
  std::uint64_t id = 0;
  EXPECT_THROW(ClientAuthentication::SetupForClientAuthentication(id, s_masthead, storage.Location()),
               BIO_read_filenameFailed);
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
  ASSERT_NE(ClientAuthentication::TrustedCertificates(), nullptr);
  EXPECT_TRUE(X509_STOREContains(ClientAuthentication::TrustedCertificates(), auth_test::Root256().Get()));
  FileLocation const missing(UTF8Ref(storage.folder.PathOf("none.avkm")));
  auth_test::StoreIdentity(storage, auth_test::ClientCertificate({"ComputerID:42"}, auth_test::ClientCA()),
                           auth_test::ClientCA());
  EXPECT_THROW(ClientAuthentication::SetupForClientAuthentication(id, missing, storage.Location()), FileNotFoundError);
  EXPECT_EQ(ClientAuthentication::TrustedCertificates(), nullptr);
  ClientAuthentication::ResetClientAuthentication(storage.Location());
}

TEST_F(HeldWithSettings, TheCredentialsFlagsFollowTheTwoSettings) {
  struct Case {
    bool required;
    char const* forceHttps;
    bool useHttps;
    bool authenticationRequired;
  };
  Case const cases[] = {{false, "0", false, false}, {false, "1", true, false}, {true, "0", true, true}, {true, "1", true, true}};
  for (Case const& c : cases) {
    Store("_ZLNClient_Comm_ForceHttpsOnRelay", c.forceHttps);
    MacintoshPlatform::OptionsManager::SetAuthenticationRequired(c.required);
    ClientAuthenticationCredentials const credentials = ClientAuthentication::GetClientAuthenticationCredentials();
    EXPECT_EQ(credentials.useHttps, c.useHttps) << c.required << c.forceHttps;
    EXPECT_EQ(credentials.useClientAuthentication, c.useHttps) << c.required << c.forceHttps;
    EXPECT_EQ(credentials.authenticationRequired, c.authenticationRequired) << c.required << c.forceHttps;
    EXPECT_FALSE(credentials.relayCertificateAccepted);
  }
}

TEST_F(HeldWithSettings, WithoutCertificateAnswerTheirDefaults) {
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_EQ(ClientAuthentication::ClientCertNotAfter().Microseconds(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ClientAuthentication::ClientCertValidityPeriod().Microseconds(), 0);
  EXPECT_EQ(ClientAuthentication::ClientCertDns(), "");
  EXPECT_FALSE(ClientAuthentication::HasZLNCustomCertificateAuthorityExtension());
  AutoX509 const empty = ClientAuthentication::GetAuthenticationCertificate();
  ASSERT_FALSE(empty.IsEmpty());
  EXPECT_EQ(X509_get_subject_name(empty.Get()) != nullptr && X509_NAME_entry_count(X509_get_subject_name(empty.Get())), 0);
  ClientAuthenticationCredentials const credentials = ClientAuthentication::GetClientAuthenticationCredentials();
  EXPECT_TRUE(credentials.privateKey.IsEmpty());
  EXPECT_TRUE(credentials.certificate.IsEmpty());
  EXPECT_TRUE(credentials.trustedCertificates.IsEmpty());
  EXPECT_FALSE(ClientAuthenticationContext().HasCertificate());
}

TEST(HeldCredentials, TheQueriesReadTheHeldCertificate) {
  site_pki::Party const client = site_pki::Issue({"Client", {"ComputerID:9"}, ""}, &auth_test::ClientCA(), 77, false,
                                                 {{NID_subject_alt_name, "DNS:first.example,DNS:second.example"}});
  ClientAuthentication::SetClientKeyAndCert(client.key.Get(), client.Get(), auth_test::ClientCA().Get(), nullptr);
  EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_EQ(ClientAuthentication::ClientCertDns(), "first.example");
  // The test certificates are valid from an hour ago for a day.
  EXPECT_EQ(ClientAuthentication::ClientCertValidityPeriod().Microseconds(), std::int64_t(90000) * 1'000'000);
  EXPECT_EQ(ClientAuthentication::ClientCertNotAfter(), NotAfter(client.Get()));
  EXPECT_FALSE(ClientAuthentication::HasZLNCustomCertificateAuthorityExtension());
  ClientAuthenticationContext const context;
  EXPECT_TRUE(context.HasCertificate());
  InspectorCertificateData data;
  context.GetAuthenticationCertificate(data);
  EXPECT_EQ(AsStringView(data.serialNumber.Ref()), "4d");
  bool const on = true;
  bool const off = false;
  EXPECT_TRUE(ClientAuthentication::GetSetClientUsingAuthentication(&on));
  EXPECT_TRUE(context.IsAuthenticating());
  EXPECT_FALSE(ClientAuthentication::GetSetClientUsingAuthentication(&off));
  EXPECT_FALSE(context.IsAuthenticating());
  KeyStorage const storage;
  ClientAuthentication::ResetClientAuthentication(storage.Location());
  EXPECT_FALSE(context.HasCertificate());
}

TEST(HeldCredentials, TheStopTestIsTheControlManagersStopRequest) {
  EXPECT_FALSE(ClientAuthentication::GetStop());
  ControlManager::The().SetStopRequest(StopReason(15));
  EXPECT_TRUE(ClientAuthentication::GetStop());
}

}  // namespace client_credentials_test
