// The HTTP server's trusted certificates taken from a masthead: each authorised signer chain's
// root, registrar and owner, and the custom root file the masthead's header chooses.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "Client/HttpServer/ClientMastheadTrust.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Sites/MastheadLoading/MastheadLoadErrors.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Files/FileLocation.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/support/Relay/RelayPKI.h"
#include "tests/TestRoot.h"

namespace client_masthead_trust_test {

// X509_cmp compares what the certificates contain and gives 0 for a match, so a separately loaded
// copy of the same certificate counts as held.
bool Holds(std::vector<AutoX509> const& certificates, x509_st* certificate) {
  for (auto const& held : certificates)
    if (X509_cmp(held.Get(), certificate) == 0) return true;
  return false;
}

class MastheadTrust : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    // The stores are made only after the base class has set up its folder, and TearDown releases
    // them before the base class cleans up.
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    std::string patternPath = zln_test::TestRootPattern("zntrustXXXXXX");
    // mkdtemp replaces the X's in place, so it needs this writable buffer. The name it returns
    // points into that buffer and is copied into m_folder before patternPath goes out of scope.
    char* const pattern = patternPath.data();
    m_folder = ::mkdtemp(pattern);
    ::mkdir((m_folder + "/KeyStorage").c_str(), 0700);
    // The folder is set through a static call and its name differs from test to test, so each
    // SetUp has to set it again.
    ClientMastheadTrust::SetKeyStorageFolder(FileLocation(UTF8Ref(m_folder + "/KeyStorage")));
  }
  void TearDown() override {
    m_stores.reset();
    std::system(("rm -rf " + m_folder).c_str());
    SettingStoreFolder::TearDown();
  }
  // Writes a masthead signed by m_signer and returns its path. The extra header lines are passed
  // on with the standard ones, and a second call in the same test writes to the same path.
  std::string Masthead(std::vector<std::string> extra = {}) {
    std::string const path = m_folder + "/actionsite.afxm";
    masthead_files::WriteFile(path, masthead_files::SignedMasthead(
                                        masthead_files::Headers("http://relay.example:52311/cgi-bin/zngather/actionsite",
                                                                std::move(extra)),
                                        m_signer));
    return path;
  }
  void WriteRoot(std::string const& name, x509_st* certificate) {
    masthead_files::WriteFile(m_folder + "/KeyStorage/" + name, test_relay::CertificatePEM(certificate));
  }

  masthead_files::InstalledServices m_services;
  masthead_test::Signer m_signer = masthead_files::ActionSigner();
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
  std::string m_folder;
};

TEST_F(MastheadTrust, TheSignerChainIsTrustedWithoutACustomRoot) {
  ClientMastheadTrust trust;
  auto const certificates = trust.TrustedCertificates(FileLocation(UTF8Ref(Masthead())));
  // The exact count matters as much as the three look-ups below: it shows that nothing else was
  // added and no certificate came twice, and that having no custom root file is not an error.
  ASSERT_EQ(certificates.size(), 3u);
  EXPECT_TRUE(Holds(certificates, test_built_in_roots::TestRoot(NID_sha256).certificate.Get()));
  EXPECT_TRUE(Holds(certificates, m_signer.registrar.Get()));
  EXPECT_TRUE(Holds(certificates, m_signer.certificate.Get()));
}

struct CustomCase {
  char const* name;
  std::vector<std::string> headers;
  char const* file;      // the custom root file written
  bool trusted;          // whether its certificate is added
};
// GoogleTest finds this by overload look-up and prints the case's name when a case fails.
void PrintTo(CustomCase const& c, std::ostream* os) { *os << c.name; }

class CustomRoot : public MastheadTrust, public ::testing::WithParamInterface<CustomCase> {};

TEST_P(CustomRoot, TheHeaderChoosesTheFile) {
  // This certificate has no part in signing the masthead, so it can reach the result only through
  // the file written next.
  site_pki::Party const custom = site_pki::Issue({"Custom Root", {}, ""}, nullptr, 5, true);
  WriteRoot(GetParam().file, custom.certificate.Get());
  ClientMastheadTrust trust;
  auto const certificates = trust.TrustedCertificates(FileLocation(UTF8Ref(Masthead(GetParam().headers))));
  EXPECT_EQ(Holds(certificates, custom.certificate.Get()), GetParam().trusted);
  // The signer chain gives three certificates and a chosen custom root makes four. An ignored file
  // must leave exactly three.
  EXPECT_EQ(certificates.size(), GetParam().trusted ? 4u : 3u);
}

// Both file names are tried with and without the header. Each file is trusted in just one of its
// two cases, so the header switches between the files and neither serves as a fallback for the
// other.
INSTANTIATE_TEST_SUITE_P(
    Files, CustomRoot,
    ::testing::Values(CustomCase{"legacy_without_header", {}, "__ClientCustomRootCertificateLegacy.crt", true},
                      CustomCase{"current_ignored_without_header", {}, "__ClientCustomRootCertificate.crt", false},
                      CustomCase{"current_with_header", {"x-zln-use-custom-ca: 1"}, "__ClientCustomRootCertificate.crt", true},
                      CustomCase{"legacy_ignored_with_header", {"x-zln-use-custom-ca: 1"},
                                 "__ClientCustomRootCertificateLegacy.crt", false}));

TEST_F(MastheadTrust, AnUnreadableMastheadOrCustomRootThrows) {
  ClientMastheadTrust trust;
  EXPECT_ANY_THROW(trust.TrustedCertificates(FileLocation(UTF8Ref(m_folder + "/missing.afxm"))));
  // The masthead is valid here and has no extra header, which selects the legacy file. That file
  // exists but does not parse, and the call must fail instead of returning the three chain
  // certificates.
  masthead_files::WriteFile(m_folder + "/KeyStorage/__ClientCustomRootCertificateLegacy.crt", "not a certificate");
  EXPECT_ANY_THROW(trust.TrustedCertificates(FileLocation(UTF8Ref(Masthead()))));
}

}  // namespace client_masthead_trust_test
