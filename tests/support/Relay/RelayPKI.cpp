#include "tests/support/Relay/RelayPKI.h"

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <utility>

namespace test_relay {

namespace {

using Entries = std::vector<std::pair<int, std::string>>;
using Extensions = std::vector<std::pair<int, std::string>>;

void Check(bool ok, char const* what) {
  if (!ok) throw std::runtime_error(std::string("test relay PKI: ") + what + " failed");
}

AutoEVP_PKEY ECKey() {
  AutoEVP_PKEY key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
  Check(!key.IsEmpty(), "making an EC key");
  return key;
}

// The system's signed messages carry RSA signatures, so every key that signs content is RSA.
AutoEVP_PKEY RSAKey() {
  AutoEVP_PKEY key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  Check(!key.IsEmpty(), "making an RSA key");
  return key;
}

Extensions CAExtensions() {
  return {{NID_basic_constraints, "critical,CA:TRUE"}, {NID_key_usage, "critical,keyCertSign,cRLSign"}};
}

// Each entry in a relative distinguished name of its own, in order.
Identity Issue(AutoEVP_PKEY key, Entries const& subject, Identity const* issuer, long serial,
               Extensions const& extensions, long notBefore = -3600, long notAfter = 7L * 86400) {
  Identity made{std::move(key), AutoX509(X509_new())};
  x509_st* const x = made.certificate.Get();
  Check(x != nullptr, "making a certificate");
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_NAME* const name = X509_get_subject_name(x);
  for (auto const& [nid, text] : subject) {
    Check(X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8,
                                     reinterpret_cast<unsigned char const*>(text.data()), int(text.size()),
                                     -1, 0) == 1,
          "naming a certificate");
  }
  x509_st* const signer = issuer != nullptr ? issuer->certificate.Get() : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  X509_gmtime_adj(X509_getm_notBefore(x), notBefore);
  X509_gmtime_adj(X509_getm_notAfter(x), notAfter);
  X509_set_pubkey(x, made.key.Get());
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, signer, x, nullptr, nullptr, 0);
  Extensions all = extensions;
  all.emplace_back(NID_subject_key_identifier, "hash");
  if (issuer != nullptr) all.emplace_back(NID_authority_key_identifier, "keyid:always");
  for (auto const& [nid, value] : all) {
    X509_EXTENSION* const extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    Check(extension != nullptr, "making an extension");
    X509_add_ext(x, extension, -1);
    X509_EXTENSION_free(extension);
  }
  EVP_PKEY* const signingKey = issuer != nullptr ? issuer->key.Get() : made.key.Get();
  Check(X509_sign(x, signingKey, EVP_sha256()) > 0, "signing a certificate");
  return made;
}

// A relay's TLS leaf: loopback, and the relay's host when it is another address.
Extensions TLSLeafExtensions(std::string const& host) {
  return {{NID_basic_constraints, "critical,CA:FALSE"},
          {NID_key_usage, "critical,digitalSignature"},
          {NID_ext_key_usage, "serverAuth"},
          {NID_subject_alt_name,
           "IP:127.0.0.1,DNS:localhost" + (host == "127.0.0.1" ? std::string() : ",IP:" + host)}};
}

Entries OwnerEntries(OwnerNames const& names) {
  return {{NID_commonName, names.siteName + " Owner"},
          {NID_organizationName, names.organization},
          {NID_name, "GatherURL:" + names.gatherURL},
          {NID_name, "Sitename:" + names.siteName},
          {NID_name, "Server:" + names.server}};
}

Extensions OwnerExtensions() {
  return {{NID_basic_constraints, "critical,CA:TRUE"},
          {NID_key_usage, "critical,digitalSignature,nonRepudiation,keyCertSign,cRLSign"}};
}

}  // namespace

RelayPKI::RelayPKI(std::string const& host) {
  m_root = Issue(RSAKey(), {{NID_commonName, "Test Relay Root SHA-256"}}, nullptr, 1, CAExtensions());
  m_actionRegistrar =
      Issue(ECKey(), {{NID_commonName, "ActionSite Registrar: Test Relay"}}, &m_root, 2, CAExtensions());
  m_enterpriseRegistrar =
      Issue(ECKey(), {{NID_commonName, "EnterpriseSite Registrar: Test Relay"}}, &m_root, 3, CAExtensions());
  m_serverSigning =
      Issue(ECKey(), {{NID_commonName, "ServerSigningCertificate: Test Relay"}}, &m_root, 4, CAExtensions());
  m_serverTLS = Issue(ECKey(), {{NID_commonName, "127.0.0.1"}}, &m_serverSigning, 5, TLSLeafExtensions(host));
  m_foreignRoot = Issue(ECKey(), {{NID_commonName, "Test Relay Root SHA-256"}}, nullptr, 1, CAExtensions());
  m_foreignActionRegistrar = Issue(ECKey(), {{NID_commonName, "ActionSite Registrar: Test Relay"}},
                                   &m_foreignRoot, 2, CAExtensions());
  m_foreignEnterpriseRegistrar = Issue(ECKey(), {{NID_commonName, "EnterpriseSite Registrar: Test Relay"}},
                                       &m_foreignRoot, 3, CAExtensions());
  m_foreignServerSigning = Issue(ECKey(), {{NID_commonName, "ServerSigningCertificate: Test Relay"}},
                                 &m_foreignRoot, 4, CAExtensions());
  m_foreignServerTLS = Issue(ECKey(), {{NID_commonName, "127.0.0.1"}}, &m_foreignServerSigning, 5, TLSLeafExtensions(host));
}

Identity RelayPKI::MakeOwner(SiteKind kind, OwnerNames const& names, long serial) const {
  return Issue(RSAKey(), OwnerEntries(names), &Registrar(kind), serial, OwnerExtensions());
}

Identity RelayPKI::MakeForeignOwner(SiteKind kind, OwnerNames const& names, long serial) const {
  Identity const& registrar =
      kind == SiteKind::Action ? m_foreignActionRegistrar : m_foreignEnterpriseRegistrar;
  return Issue(RSAKey(), OwnerEntries(names), &registrar, serial, OwnerExtensions());
}

Identity RelayPKI::MakeOperator(Identity const& owner, std::string const& siteName, long number) {
  return Issue(RSAKey(),
               {{NID_commonName, "Operator " + std::to_string(number) + " of " + siteName},
                {NID_name, "Type:Operator"}},
               &owner, number,
               {{NID_basic_constraints, "critical,CA:FALSE"}, {NID_key_usage, "critical,digitalSignature"}});
}

Identity RelayPKI::MakeAdministrator(Identity const& owner, std::string const& commonName, std::string const& dbName,
                                     long serial, bool expired) {
  Entries entries{{NID_commonName, commonName}, {NID_name, "Type:Administrator"}};
  if (!dbName.empty()) entries.emplace_back(NID_name, "DBName:" + dbName);
  return Issue(RSAKey(), entries, &owner, serial,
               {{NID_basic_constraints, "critical,CA:FALSE"}, {NID_key_usage, "critical,digitalSignature"}},
               expired ? -30L * 86400 : -3600, expired ? -86400 : 7L * 86400);
}

Identity RelayPKI::MakeClientAuthority(long serial) const {
  return Issue(RSAKey(), {{NID_commonName, "Client Certificate Authority"}}, &m_root, serial, CAExtensions());
}

Identity RelayPKI::MakeClientCertificate(Identity const& issuer, std::uint64_t computerId, long serial) {
  return Issue(RSAKey(),
               {{NID_commonName, "Agent " + std::to_string(computerId)},
                {NID_name, "ComputerID:" + std::to_string(computerId)}},
               &issuer, serial,
               {{NID_basic_constraints, "critical,CA:FALSE"},
                {NID_key_usage, "critical,digitalSignature,keyEncipherment"},
                {NID_ext_key_usage, "clientAuth,serverAuth"}});
}

Identity RelayPKI::MakeEncryptionCertificate() const {
  return Issue(RSAKey(), {{NID_commonName, "Test Relay Encryption Certificate"}}, &m_root, 6,
               {{NID_basic_constraints, "critical,CA:FALSE"}, {NID_key_usage, "critical,keyEncipherment"}});
}

Identity RelayPKI::MakeComputerCertificate(std::uint64_t computerId, std::string const& address) const {
  Extensions extensions{{NID_basic_constraints, "critical,CA:FALSE"},
                        {NID_key_usage, "critical,digitalSignature"},
                        {NID_ext_key_usage, "serverAuth,clientAuth"}};
  if (!address.empty()) extensions.emplace_back(NID_subject_alt_name, "IP:" + address);
  return Issue(ECKey(), {{NID_commonName, "Agent " + std::to_string(computerId)}, {NID_name, "ComputerID:" + std::to_string(computerId)}},
               &m_serverSigning, long(7000 + computerId % 100000), extensions);
}

AutoX509_CRL RelayPKI::RevocationList(SiteKind kind, std::vector<long> const& serials) const {
  return RevocationListOf(Registrar(kind), serials);
}

AutoX509_CRL RelayPKI::RevocationListOf(Identity const& issuer, std::vector<long> const& serials) {
  AutoX509_CRL list(X509_CRL_new());
  Check(!list.IsEmpty(), "making a revocation list");
  X509_CRL_set_version(list.Get(), 1);
  X509_CRL_set_issuer_name(list.Get(), X509_get_subject_name(issuer.certificate.Get()));
  ASN1_TIME* const now = X509_gmtime_adj(nullptr, -60);
  ASN1_TIME* const next = X509_gmtime_adj(nullptr, 7L * 86400);
  X509_CRL_set1_lastUpdate(list.Get(), now);
  X509_CRL_set1_nextUpdate(list.Get(), next);
  for (long const serial : serials) {
    X509_REVOKED* const revoked = X509_REVOKED_new();
    ASN1_INTEGER* const number = ASN1_INTEGER_new();
    ASN1_INTEGER_set(number, serial);
    X509_REVOKED_set_serialNumber(revoked, number);
    X509_REVOKED_set_revocationDate(revoked, now);
    X509_CRL_add0_revoked(list.Get(), revoked);
    ASN1_INTEGER_free(number);
  }
  ASN1_TIME_free(now);
  ASN1_TIME_free(next);
  X509_CRL_sort(list.Get());
  Check(X509_CRL_sign(list.Get(), issuer.key.Get(), EVP_sha256()) > 0, "signing a revocation list");
  return list;
}

namespace {

template <typename Write>
std::string PEM(Write write) {
  BIO* const bio = BIO_new(BIO_s_mem());
  Check(bio != nullptr && write(bio) == 1, "writing PEM");
  char* data = nullptr;
  long const length = BIO_get_mem_data(bio, &data);
  std::string text(data, std::size_t(length));
  BIO_free(bio);
  return text;
}

}  // namespace

std::string CertificatePEM(x509_st* certificate) {
  return PEM([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); });
}

std::string PrivateKeyPEM(evp_pkey_st* key) {
  return PEM(
      [&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

std::string RevocationListPEM(X509_crl_st* list) {
  return PEM([&](BIO* bio) { return PEM_write_bio_X509_CRL(bio, list); });
}

}  // namespace test_relay
