// The trust store made from the action-site masthead's signers, the custom root and the
// administrator's file, and the readiness for a stronger-hash client certificate.

#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <optional>

#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/X509/X509Stores.h"
#include "Files/FileErrors.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"

namespace trust_store_test {

using auth_test::KeyStorage;

int CertificateCount(x509_store_st* store) {
  int count = 0;
  STACK_OF(X509_OBJECT)* const objects = X509_STORE_get0_objects(store);
  for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
    if (X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i))) ++count;
  }
  return count;
}

bool Holds(x509_store_st* store, site_pki::Party const& party) { return X509_STOREContains(store, party.Get()); }
bool Holds(x509_store_st* store, x509_st* certificate) { return X509_STOREContains(store, certificate); }

class TrustStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_services.emplace(); }
  static void TearDownTestSuite() { s_services.reset(); }
  void TearDown() override { ClientAuthentication::SetCustomTrustedCertificatesLocation(""); }

  FileLocation Masthead(std::vector<masthead_test::Signer const*> const& signers) {
    return auth_test::WriteMasthead(m_folder, auth_test::ActionMasthead(signers),
                                    "masthead" + std::to_string(++m_written) + ".avkm");
  }
  int m_written = 0;

  static inline std::optional<auth_test::InstalledServices> s_services;
  zln_test::TemporaryFolder m_folder;
  KeyStorage m_storage;
};

TEST_F(TrustStore, TwoSignersContributeBothChainsOnce) {
  FileLocation const masthead = Masthead({&auth_test::Owner256(), &auth_test::Owner384()});
  AutoX509_STORE const store = ClientAuthentication::MakeTrustedCertificates(masthead, m_storage.Location());
  EXPECT_EQ(CertificateCount(store.Get()), 6);
  for (site_pki::Party const* party : {&auth_test::Root256(), &auth_test::Registrar256(), &auth_test::Root384(),
                                       &auth_test::Registrar384()}) {
    EXPECT_TRUE(Holds(store.Get(), *party));
  }
  EXPECT_TRUE(Holds(store.Get(), auth_test::Owner256().certificate.Get()));
  EXPECT_TRUE(Holds(store.Get(), auth_test::Owner384().certificate.Get()));
  EXPECT_EQ(X509_STORE_get_verify_cb(store.Get()), &IgnoreTimeErrorsWhenVerifying);
  // The same signer twice adds its chain once.
  AutoX509_STORE const twice = ClientAuthentication::MakeTrustedCertificates(
      Masthead({&auth_test::Owner256(), &auth_test::Owner256()}), m_storage.Location());
  EXPECT_EQ(CertificateCount(twice.Get()), 3);
}

TEST_F(TrustStore, TheCustomRootAndTheLastCertificateOfTheAdministratorsFileAreAdded) {
  FileLocation const masthead = Masthead({&auth_test::Owner256()});
  site_pki::Party const custom = site_pki::Issue({"Custom Root", {}, ""}, nullptr, 1, true);
  m_storage.Write(KeyStorageFiles::kCustomRoot, auth_test::PEM(custom.Get()));
  site_pki::Party const first = site_pki::Issue({"Extra 1", {}, ""}, nullptr, 1, true);
  site_pki::Party const second = site_pki::Issue({"Extra 2", {}, ""}, nullptr, 1, true);
  site_pki::Party const third = site_pki::Issue({"Extra 3", {}, ""}, nullptr, 1, true);
  std::string const file =
      m_folder.Write("extra.pem", auth_test::PEM(first.Get()) + auth_test::PEM(second.Get()) + auth_test::PEM(third.Get()));
  ASSERT_TRUE(ClientAuthentication::SetCustomTrustedCertificatesLocation(file));
  AutoX509_STORE const store = ClientAuthentication::MakeTrustedCertificates(masthead, m_storage.Location());
  EXPECT_EQ(CertificateCount(store.Get()), 5);
  EXPECT_TRUE(Holds(store.Get(), custom));
  EXPECT_TRUE(Holds(store.Get(), third));
  EXPECT_FALSE(Holds(store.Get(), first));
  EXPECT_FALSE(Holds(store.Get(), second));

  // A file that holds no certificate adds nothing and fails nothing.
  std::string const junk = m_folder.Write("junk.pem", "no certificate here\n");
  ASSERT_TRUE(ClientAuthentication::SetCustomTrustedCertificatesLocation(junk));
  EXPECT_EQ(CertificateCount(ClientAuthentication::MakeTrustedCertificates(masthead, m_storage.Location()).Get()), 4);

  // An unreadable custom root is the caller's failure.
  m_storage.Write(KeyStorageFiles::kCustomRoot, "broken");
  EXPECT_THROW(ClientAuthentication::MakeTrustedCertificates(masthead, m_storage.Location()), PEMReadX509Failed);
}

TEST_F(TrustStore, AFolderOrAMissingFileIsRefusedAsTheAdministratorsFile) {
  std::string const file = m_folder.Write("extra.pem", auth_test::PEM(auth_test::ClientCA().Get()));
  ASSERT_TRUE(ClientAuthentication::SetCustomTrustedCertificatesLocation(file));
  EXPECT_EQ(ClientAuthentication::CustomTrustedCertificatesLocation(), FileLocation(UTF8Ref(file)));
  // A file of one certificate adds it.
  AutoX509_STORE const withFile =
      ClientAuthentication::MakeTrustedCertificates(Masthead({&auth_test::Owner256()}), m_storage.Location());
  EXPECT_EQ(CertificateCount(withFile.Get()), 4);
  EXPECT_TRUE(Holds(withFile.Get(), auth_test::ClientCA()));
  for (std::string const& path : {m_folder.Path(), m_folder.PathOf("missing.pem"), std::string()}) {
    ASSERT_TRUE(ClientAuthentication::SetCustomTrustedCertificatesLocation(file));
    EXPECT_FALSE(ClientAuthentication::SetCustomTrustedCertificatesLocation(path)) << path;
    EXPECT_TRUE(ClientAuthentication::CustomTrustedCertificatesLocation().empty());
  }
  AutoX509_STORE const store =
      ClientAuthentication::MakeTrustedCertificates(Masthead({&auth_test::Owner256()}), m_storage.Location());
  EXPECT_EQ(CertificateCount(store.Get()), 3);
}

TEST_F(TrustStore, AMastheadThatIsMissingOrNotTrustedMakesNoStore) {
  KeyStorage const storage;
  FileLocation const missing(UTF8Ref(m_folder.PathOf("none.avkm")));
  EXPECT_THROW(ClientAuthentication::MakeTrustedCertificates(missing, storage.Location()), FileNotFoundError);
  EXPECT_FALSE(ClientAuthentication::PrepareTrustedCerts(missing, storage.Location()));
  EXPECT_EQ(ClientAuthentication::TrustedCertificates(), nullptr);
  // Signed under a root the program does not have.
  site_pki::Party const stranger = site_pki::Issue({"Stranger Root", {}, ""}, nullptr, 1, true);
  site_pki::Party const registrar = site_pki::Issue({"ActionSite Registrar: Stranger", {}, ""}, &stranger, 2, true);
  AutoEVP_PKEY key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  site_pki::Party owner = site_pki::Issue({"Owner", {"Server:127.0.0.1"}, "Acme"}, &registrar, 3, false,
                                          {{NID_key_usage, "digitalSignature"}}, std::move(key));
  masthead_test::Signer signer;
  signer.key = std::move(owner.key);
  signer.certificate = std::move(owner.certificate);
  X509_up_ref(registrar.Get());
  signer.registrar = AutoX509(registrar.Get());
  FileLocation const foreign = Masthead({&signer});
  EXPECT_ANY_THROW(ClientAuthentication::MakeTrustedCertificates(foreign, storage.Location()));
  EXPECT_FALSE(ClientAuthentication::PrepareTrustedCerts(foreign, storage.Location()));
  EXPECT_TRUE(ClientAuthentication::PrepareTrustedCerts(Masthead({&auth_test::Owner256()}), storage.Location()));
  ASSERT_NE(ClientAuthentication::TrustedCertificates(), nullptr);
  EXPECT_EQ(CertificateCount(ClientAuthentication::TrustedCertificates()), 3);
  ClientAuthentication::ResetClientAuthentication(storage.Location());
}

TEST_F(TrustStore, TheRootedStoreOfADigestHoldsOnlyChainsUnderTheBuiltInRootOfThatDigest) {
  FileLocation const both = Masthead({&auth_test::Owner256(), &auth_test::Owner384()});
  AutoX509_STORE const strong = ClientAuthentication::PrepareRootedTrustedCertsByNID(both, NID_sha384);
  EXPECT_EQ(CertificateCount(strong.Get()), 3);
  EXPECT_TRUE(Holds(strong.Get(), auth_test::Root384()));
  EXPECT_TRUE(Holds(strong.Get(), auth_test::Owner384().certificate.Get()));
  EXPECT_FALSE(Holds(strong.Get(), auth_test::Root256()));
  AutoX509_STORE const older = ClientAuthentication::PrepareRootedTrustedCertsByNID(both, NID_sha256);
  EXPECT_EQ(CertificateCount(older.Get()), 3);
  EXPECT_TRUE(Holds(older.Get(), auth_test::Root256()));

  FileLocation const sha256Only = Masthead({&auth_test::Owner256()});
  AutoX509_STORE const none = ClientAuthentication::PrepareRootedTrustedCertsByNID(sha256Only, NID_sha384);
  ASSERT_FALSE(none.IsEmpty());
  EXPECT_EQ(CertificateCount(none.Get()), 0);
  FileLocation const missing(UTF8Ref(m_folder.PathOf("none.avkm")));
  AutoX509_STORE const failed = ClientAuthentication::PrepareRootedTrustedCertsByNID(missing, NID_sha384);
  ASSERT_FALSE(failed.IsEmpty());
  EXPECT_EQ(CertificateCount(failed.Get()), 0);
  EXPECT_EQ(X509_STORE_get_verify_cb(failed.Get()), nullptr);
}

TEST_F(TrustStore, AStrongerClientCertificateIsDueOnceTheMastheadCarriesASha384Signer) {
  site_pki::Party const client = auth_test::ClientCertificate({"ComputerID:42"}, auth_test::ClientCA());
  m_storage.Write(KeyStorageFiles::kCACertificate, auth_test::PEM(auth_test::ClientCA().Get()));
  FileLocation const both = Masthead({&auth_test::Owner256(), &auth_test::Owner384()});
  FileLocation const sha256Only = Masthead({&auth_test::Owner256()});
  // Without a client certificate nothing is due.
  EXPECT_FALSE(ClientAuthentication::ReadyForShaNextClientCert(m_storage.Location(), both));
  ClientAuthentication::SetClientKeyAndCert(client.key.Get(), client.Get(), auth_test::ClientCA().Get(), nullptr);
  EXPECT_TRUE(ClientAuthentication::ReadyForShaNextClientCert(m_storage.Location(), both));
  EXPECT_FALSE(ClientAuthentication::ReadyForShaNextClientCert(m_storage.Location(), sha256Only));
  // Without the CA file the answer is no.
  KeyStorage const empty;
  EXPECT_FALSE(ClientAuthentication::ReadyForShaNextClientCert(empty.Location(), both));
  ClientAuthentication::ResetClientAuthentication(empty.Location());
}

TEST_F(TrustStore, ACertificateOfTheCustomAuthorityIsDueUnlessSignedWithTheStrongestAllowedHash) {
  // Neither the masthead nor the CA file is read for such a certificate.
  FileLocation const missing(UTF8Ref(m_folder.PathOf("none.avkm")));
  std::string const strongest = AllowableHashAlgorithms::The().StrongestSignatureAlgorithm();
  ASSERT_TRUE(strongest == "sha256" || strongest == "sha384") << strongest;
  struct Case {
    char const* name;
    EVP_MD const* digest;
  };
  for (Case const c : {Case{"sha256", EVP_sha256()}, Case{"sha384", EVP_sha384()}}) {
    EVP_MD const* const digest = c.digest;
    // Under an RSA issuer, whose signature names its hash the way the agent reads it.
    site_pki::Party client = auth_test::ClientCertificate({"ComputerID:42"}, auth_test::Root256());
    AddZLNCustomCertificateAuthorityExtension(client.Get());
    X509_sign(client.Get(), auth_test::Root256().key.Get(), digest);
    ClientAuthentication::SetClientKeyAndCert(client.key.Get(), client.Get(), auth_test::Root256().Get(), nullptr);
    ASSERT_TRUE(ClientAuthentication::HasZLNCustomCertificateAuthorityExtension());
    EXPECT_EQ(ClientAuthentication::ReadyForShaNextClientCert(m_storage.Location(), missing), c.name != strongest)
        << c.name;
  }
  KeyStorage const empty;
  ClientAuthentication::ResetClientAuthentication(empty.Location());
}

TEST_F(TrustStore, ASha384AuthorityIsDueOnlyWhenTheStoresServerIsNotItsIssuer) {
  // The CA is signed with SHA-384 by an owner that names a server.
  site_pki::Party server = site_pki::Issue({"Server Signer", {"Server:127.0.0.1"}, "Acme"}, &auth_test::Root384(), 31, true);
  X509_sign(server.Get(), auth_test::Root384().key.Get(), EVP_sha384());
  site_pki::Party ca = site_pki::Issue({"Client Certificate Authority 384", {}, ""}, &server, 32, true);
  X509_sign(ca.Get(), server.key.Get(), EVP_sha384());
  site_pki::Party const client = auth_test::ClientCertificate({"ComputerID:42"}, ca);
  m_storage.Write(KeyStorageFiles::kCACertificate, auth_test::PEM(ca.Get()));
  FileLocation const both = Masthead({&auth_test::Owner256(), &auth_test::Owner384()});
  ClientAuthentication::SetClientKeyAndCert(client.key.Get(), client.Get(), ca.Get(), nullptr);
  // The store's first server-naming certificate is the masthead's SHA-384 owner, not the CA's
  // issuer: due.
  EXPECT_TRUE(ClientAuthentication::ReadyForShaNextClientCert(m_storage.Location(), both));
  // The CA's issuer is that owner: not due.
  site_pki::Party caUnderOwner;
  caUnderOwner.key = zln_test::ECKey();
  AutoX509_NAME const name = site_pki::MakeName({"Client Certificate Authority 384b", {}, ""});
  caUnderOwner.certificate =
      zln_test::Certificate(name.Get(), X509_get_subject_name(auth_test::Owner384().certificate.Get()),
                            caUnderOwner.key.Get(), auth_test::Owner384().key.Get(), 33, {});
  X509_sign(caUnderOwner.Get(), auth_test::Owner384().key.Get(), EVP_sha384());
  m_storage.Write(KeyStorageFiles::kCACertificate, auth_test::PEM(caUnderOwner.Get()));
  EXPECT_FALSE(ClientAuthentication::ReadyForShaNextClientCert(m_storage.Location(), both));
  KeyStorage const empty;
  ClientAuthentication::ResetClientAuthentication(empty.Location());
}

}  // namespace trust_store_test
