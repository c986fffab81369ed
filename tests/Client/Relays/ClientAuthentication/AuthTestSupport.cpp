#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"

#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <memory>

#include "Client/Relays/ClientAuthentication/ActionSiteRegistrar.h"
#include "Client/Relays/ClientAuthentication/CertificateRegistry.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/ClientAuthentication/RegistrarData/BuiltInRegistrarData.h"
#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Crypto/X509/X509Certificates.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "Network/Sockets/HttpHandlerBase.h"

namespace auth_test {

namespace {

AutoEVP_PKEY RSAKey() { return AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048))); }

site_pki::Party Share(test_relay::Identity const& identity) {
  site_pki::Party party;
  EVP_PKEY_up_ref(identity.key.Get());
  X509_up_ref(identity.certificate.Get());
  party.key = AutoEVP_PKEY(identity.key.Get());
  party.certificate = AutoX509(identity.certificate.Get());
  return party;
}

site_pki::Party SignedWith(site_pki::Subject const& subject, site_pki::Party const* issuer, long serial,
                           EVP_MD const* digest, AutoEVP_PKEY key = RSAKey()) {
  site_pki::Party party = site_pki::Issue(subject, issuer, serial, true, {}, std::move(key));
  X509_sign(party.Get(), issuer ? issuer->key.Get() : party.key.Get(), digest);
  return party;
}

masthead_test::Signer MakeOwner(site_pki::Party const& registrar, long serial) {
  site_pki::Party owner =
      site_pki::Issue({"Action Owner " + std::to_string(serial), {"Server:127.0.0.1", "Sitename:Action Site"}, "Acme"},
                      &registrar, serial, true, {{NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign"}},
                      RSAKey());
  masthead_test::Signer signer;
  signer.key = std::move(owner.key);
  signer.certificate = std::move(owner.certificate);
  X509_up_ref(registrar.Get());
  signer.registrar = AutoX509(registrar.Get());
  return signer;
}

std::vector<unsigned char> DER(x509_st* certificate) { return WriteX509(certificate); }

}  // namespace

test_relay::TestRelay& Relay() {
  static test_relay::TestRelay relay;
  return relay;
}

site_pki::Party const& Root256() {
  static site_pki::Party const root = Share(Relay().PKI().Root());
  return root;
}
site_pki::Party const& Root384() {
  static site_pki::Party const root = SignedWith({"Test Root SHA-384", {}, ""}, nullptr, 1, EVP_sha384());
  return root;
}
site_pki::Party const& Registrar256() {
  static site_pki::Party const registrar = Share(Relay().PKI().Registrar(test_relay::SiteKind::Action));
  return registrar;
}
site_pki::Party const& Registrar384() {
  static site_pki::Party const registrar =
      SignedWith({"ActionSite Registrar: SHA-384", {}, ""}, &Root384(), 2, EVP_sha384());
  return registrar;
}
site_pki::Party const& Registrar1() {
  static site_pki::Party const root = SignedWith({"Test Root SHA-1", {}, ""}, nullptr, 1, EVP_sha1());
  static site_pki::Party const registrar = SignedWith({"ActionSite Registrar: SHA-1", {}, ""}, &root, 3, EVP_sha1());
  return registrar;
}

masthead_test::Signer const& Owner256() {
  static masthead_test::Signer const owner = MakeOwner(Registrar256(), 11);
  return owner;
}
masthead_test::Signer const& Owner384() {
  static masthead_test::Signer const owner = MakeOwner(Registrar384(), 12);
  return owner;
}

site_pki::Party const& ClientCA() {
  static site_pki::Party const authority = site_pki::Issue({"Client Certificate Authority", {}, ""}, &Root256(), 21, true);
  return authority;
}
site_pki::Party const& ForeignCA() {
  static site_pki::Party const root = site_pki::Issue({"Foreign Root", {}, ""}, nullptr, 1, true);
  static site_pki::Party const authority = site_pki::Issue({"Client Certificate Authority", {}, ""}, &root, 22, true);
  return authority;
}

site_pki::Party ClientCertificate(std::vector<std::string> const& names, site_pki::Party const& authority) {
  static long serial = 100;
  return site_pki::Issue({"Client", names, ""}, &authority, ++serial, false);
}

std::string ActionMasthead(std::vector<masthead_test::Signer const*> const& signers) {
  return ActionMasthead(signers, {});
}

std::string ActionMasthead(std::vector<masthead_test::Signer const*> const& signers,
                           std::vector<std::string> const& extraHeaders) {
  std::string const gather = "http://127.0.0.1:52311/cgi-bin/zngather/actionsite";
  std::vector<std::string> headers{"x-corvane-site-name: Action Site", "x-corvane-site-masthead-version: 2",
                                   "organization: Acme", "from: " + gather, "x-corvane-site-gather-url: " + gather};
  headers.insert(headers.end(), extraHeaders.begin(), extraHeaders.end());
  return masthead_test::SignedByEach(masthead_test::RelatedEntity(headers, {}), signers);
}

std::string PEM(x509_st* certificate) { return zln_test::PEMText(certificate); }

std::string KeyPEM(evp_pkey_st* key) { return test_relay::PrivateKeyPEM(key); }

FileLocation KeyStorage::Location() const { return FileLocation(UTF8Ref(folder.Path())); }
FileLocation KeyStorage::File(std::string const& name) const { return FileLocation(UTF8Ref(folder.PathOf(name))); }
void KeyStorage::Write(std::string const& name, std::string const& content) const { folder.Write(name, content); }
bool KeyStorage::Has(std::string const& name) const {
  struct stat info {};
  return ::lstat(folder.PathOf(name).c_str(), &info) == 0;
}

void StoreIdentity(KeyStorage const& storage, site_pki::Party const& client, site_pki::Party const& authority) {
  storage.Write(KeyStorageFiles::kCertificate, PEM(client.Get()));
  storage.Write(KeyStorageFiles::kKey, KeyPEM(client.key.Get()));
  storage.Write(KeyStorageFiles::kCACertificate, PEM(authority.Get()));
}

FileLocation WriteMasthead(zln_test::TemporaryFolder const& folder, std::string const& masthead,
                           std::string const& name) {
  return FileLocation(UTF8Ref(folder.Write(name, masthead)));
}

namespace {

class StatusHandler : public HttpHandlerBase {
 public:
  explicit StatusHandler(std::string url) : m_url(std::move(url)) {}
  UStringRef<UTF8> GetURL() const override { return UTF8Ref(m_url); }
  void ProcessRequestHeader(MessageReceiver&) override {}
  void ProcessResponseHeader(UStringRef<UTF8> const&) override {}
  void SetHttpStatus(unsigned value) override { status = value; }
  void SetContentLength(unsigned long long) override {}
  void SetHeadersProcessed() override {}
  void ReceiveStart() override {}
  void Receive(ConstData) override {}
  void ReceiveEnd() override {}
  void ReportProgress(UStringRef<UTF8> const&) override {}
  bool GetStop() override { return false; }
  unsigned status = 0;

 private:
  std::string m_url;
};

}  // namespace

unsigned RelayStatus(ClientAuthenticationCredentials const& credentials) {
  StatusHandler handler(Relay().HttpsBase() + "/");
  AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0, false,
                             false, IPV4ThenIPV6, UTF8Ref(""));
  auth.Credentials() = credentials;
  HttpGet(handler, auth, TimeInterval(10'000'000), false);
  return handler.status;
}

InstalledServices::InstalledServices() {
  InstallMastheadSignerServices(&ClientMastheadSignerServices::The());
  InstallActionSiteRegistrars(&BuiltInActionSiteRegistrars::The());
}

InstalledServices::~InstalledServices() {
  InstallMastheadSignerServices(nullptr);
  InstallActionSiteRegistrars(nullptr);
}

}  // namespace auth_test

// The relay's root is the SHA-256 root of this program; the SHA-384 root is made here.
BuiltInRootBytes ZelnorRootDER(int digestNID) {
  static std::vector<unsigned char> const sha256 = auth_test::DER(auth_test::Root256().Get());
  static std::vector<unsigned char> const sha384 = auth_test::DER(auth_test::Root384().Get());
  if (digestNID == NID_sha256) return {sha256.data(), sha256.size()};
  if (digestNID == NID_sha384) return {sha384.data(), sha384.size()};
  return {};
}

BuiltInRegistrarBytes ActionSiteRegistrarDER(int digestNID) {
  static std::vector<unsigned char> const sha1 = auth_test::DER(auth_test::Registrar1().Get());
  static std::vector<unsigned char> const sha256 = auth_test::DER(auth_test::Registrar256().Get());
  static std::vector<unsigned char> const sha384 = auth_test::DER(auth_test::Registrar384().Get());
  if (digestNID == NID_sha1) return {sha1.data(), sha1.size()};
  if (digestNID == NID_sha256) return {sha256.data(), sha256.size()};
  if (digestNID == NID_sha384) return {sha384.data(), sha384.size()};
  return {};
}
