#pragma once
// What the client-authentication suites share, all made at test time: the stand-in relay (one
// per program: its root is this program's built-in SHA-256 root and its action-site registrar
// the built-in SHA-256 registrar), a SHA-384 root with its registrar, a SHA-1 registrar, action
// site owners under both, a client certificate authority under the relay's root, client
// certificates naming computer ids, signed action-site mastheads and key-storage folders.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"
#include "tests/support/Relay/TestRelay.h"

namespace auth_test {

// The relay, started on first use and kept for the program.
test_relay::TestRelay& Relay();

// The built-in roots and registrars of this program.
site_pki::Party const& Root256();
site_pki::Party const& Root384();
site_pki::Party const& Registrar256();
site_pki::Party const& Registrar384();
site_pki::Party const& Registrar1();

// Action-site owners ("Server:127.0.0.1") under the SHA-256 and the SHA-384 registrar.
masthead_test::Signer const& Owner256();
masthead_test::Signer const& Owner384();

// The client certificate authority under the relay's root, and a foreign one under a root of
// its own.
site_pki::Party const& ClientCA();
site_pki::Party const& ForeignCA();

// A client certificate issued by the authority whose subject has the "name" entries given.
site_pki::Party ClientCertificate(std::vector<std::string> const& names, site_pki::Party const& authority);

// The action-site masthead signed by each signer in turn.
std::string ActionMasthead(std::vector<masthead_test::Signer const*> const& signers);
// The same with more header lines ("name: value").
std::string ActionMasthead(std::vector<masthead_test::Signer const*> const& signers,
                           std::vector<std::string> const& extraHeaders);

std::string PEM(x509_st* certificate);
std::string KeyPEM(evp_pkey_st* key);

// A key-storage folder with the files given (name, content).
struct KeyStorage {
  zln_test::TemporaryFolder folder;
  FileLocation Location() const;
  FileLocation File(std::string const& name) const;
  void Write(std::string const& name, std::string const& content) const;
  bool Has(std::string const& name) const;
};

// Writes certificate, key and CA of the client identity into the folder.
void StoreIdentity(KeyStorage const& storage, site_pki::Party const& client, site_pki::Party const& authority);

// The masthead written into the folder as "actionsite.avkm".
FileLocation WriteMasthead(zln_test::TemporaryFolder const& folder, std::string const& masthead,
                           std::string const& name = "actionsite.avkm");

// One GET of the relay's root over TLS with the credentials; the reply's status. Throws what the
// request engine throws (Http_err_SSL for a refused handshake).
unsigned RelayStatus(ClientAuthenticationCredentials const& credentials);

// Installs the agent's signer services and registrars for the life of the object.
class InstalledServices {
 public:
  InstalledServices();
  ~InstalledServices();
};

}  // namespace auth_test
