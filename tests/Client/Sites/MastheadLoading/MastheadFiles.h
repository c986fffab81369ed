#pragma once
// Signed masthead files made at test time under the test program's built-in SHA-256 root (see
// tests/Client/Sites/Certificates/TestBuiltInRoots.h): a registrar of a chosen name, a site
// owner under it, and the masthead entity signed by the owner. The signer services double
// answers for the action-site and repository-site rules the way the deployment's would.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/MastheadLoading/MastheadSignerServices.h"
#include "Crypto/X509/X509Certificates.h"
#include "tests/Client/Sites/Certificates/TestBuiltInRoots.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"

namespace masthead_files {

inline std::vector<std::pair<int, std::string>> OwnerExtensions() {
  return {{NID_key_usage, "digitalSignature"}};
}

// An owner under a registrar of the name, itself under the root given (the test root unless).
inline masthead_test::Signer MakeSigner(std::string const& registrarName, site_pki::Subject const& owner,
                                        long serial = 7, bool expired = false,
                                        site_pki::Party const* root = nullptr) {
  site_pki::Party const& top = root ? *root : test_built_in_roots::TestRoot(NID_sha256);
  site_pki::Party registrar = site_pki::Issue({registrarName, {}, ""}, &top, serial + 100, true);
  AutoEVP_PKEY rsa(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(1024)));
  site_pki::Party party = site_pki::Issue(owner, &registrar, serial, false, OwnerExtensions(), std::move(rsa));
  if (expired) {
    SetNotBefore(party.Get(), NewASN1UTCTime(-90 * 86400).Get());
    SetNotAfter(party.Get(), NewASN1UTCTime(-30 * 86400).Get());
    site_pki::Resign(party.Get(), registrar.key.Get());
  }
  masthead_test::Signer signer;
  signer.key = std::move(party.key);
  signer.certificate = std::move(party.certificate);
  signer.registrar = std::move(registrar.certificate);
  return signer;
}

inline masthead_test::Signer ActionSigner(bool expired = false) {
  return MakeSigner("ActionSite Registrar: Test", {"Action Owner", {"Server:relay.example"}, "Acme"}, 7, expired);
}

// The headers of an action-site masthead whose gather URL is the one given.
inline std::vector<std::string> Headers(std::string const& gatherURL, std::vector<std::string> extra = {}) {
  std::vector<std::string> headers{"x-corvane-site-name: Action Site", "x-corvane-site-masthead-version: 2",
                                   "organization: Acme, Inc", "from: admin@relay.example"};
  if (!gatherURL.empty()) headers.push_back("x-corvane-site-gather-url: " + gatherURL);
  for (std::string& line : extra) headers.push_back(std::move(line));
  return headers;
}

inline std::string SignedMasthead(std::vector<std::string> const& headers, masthead_test::Signer const& signer,
                                  std::vector<masthead_test::Part> const& parts = {}) {
  return masthead_test::Sign(masthead_test::RelatedEntity(headers, parts), signer);
}

inline void WriteFile(std::string const& path, std::string const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Authorises action-site chains whose registrar is an "ActionSite Registrar:", and
// repository-site chains whose owner was issued by a registered certificate.
class SignerServices : public MastheadSignerServices {
 public:
  std::vector<AutoX509> RegisteredCertificates() const override {
    std::vector<AutoX509> all;
    for (X509* certificate : registered) {
      if (certificate) X509_up_ref(certificate);
      all.emplace_back(certificate);
    }
    return all;
  }
  bool IsRepositorySiteChainAuthorized(x509_st* certificate, MastheadHeaderSet const&,
                                       stack_st_X509* chain) const override {
    ++repositoryQuestions;
    return sk_X509_num(chain) >= 2 && X509_cmp(sk_X509_value(chain, 1), certificate) == 0;
  }
  bool IsActionSiteChainAuthorized(MastheadHeaderSet const& headers, stack_st_X509* chain) const override {
    ++actionQuestions;
    lastFrom = headers.from;
    if (sk_X509_num(chain) != 3) return false;
    ConstData const name = FirstCommonName(sk_X509_value(chain, 1));
    return std::string(name.begin(), name.end()).rfind("ActionSite Registrar:", 0) == 0;
  }

  std::vector<X509*> registered;
  mutable int repositoryQuestions = 0;
  mutable int actionQuestions = 0;
  mutable std::string lastFrom;
};

// Installs the double for the life of the object.
class InstalledServices {
 public:
  InstalledServices() { InstallMastheadSignerServices(&services); }
  ~InstalledServices() { InstallMastheadSignerServices(nullptr); }
  SignerServices services;
};

}  // namespace masthead_files
