#pragma once
// The certificate hierarchy the stand-in relay signs with, made at each run: a root signed with
// SHA-256, the two site registrars, a site owner per site (with the "GatherURL:", "Sitename:" and
// "Server:" name entries and the site's organization), an operator of the action site, the relay's
// TLS chain under a server signing certificate, and, for the fault tests, a foreign hierarchy
// with the same names and a revoked owner. Nothing of it is ever kept in the repository.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Crypto/OpenSSL/OpenSSLOwners.h"

namespace test_relay {

struct Identity {
  AutoEVP_PKEY key;
  AutoX509 certificate;
};

enum class SiteKind { Enterprise, Action };

// What a site owner's certificate names.
struct OwnerNames {
  std::string siteName;
  std::string gatherURL;
  std::string organization;
  std::string server;
};

class RelayPKI {
 public:
  // `host`: the address the relay's URLs name; its TLS leaf names it too.
  explicit RelayPKI(std::string const& host = "127.0.0.1");
  RelayPKI(RelayPKI const&) = delete;
  RelayPKI& operator=(RelayPKI const&) = delete;

  Identity const& Root() const { return m_root; }
  Identity const& Registrar(SiteKind kind) const {
    return kind == SiteKind::Action ? m_actionRegistrar : m_enterpriseRegistrar;
  }
  // "ServerSigningCertificate: ..." under the root, and the TLS leaf it issues for 127.0.0.1
  // and localhost (and the host given, when another).
  Identity const& ServerSigning() const { return m_serverSigning; }
  Identity const& ServerTLS() const { return m_serverTLS; }
  // The root of the foreign hierarchy, whose registrars bear the same names as ours.
  Identity const& ForeignRoot() const { return m_foreignRoot; }
  Identity const& ForeignRegistrar(SiteKind kind) const {
    return kind == SiteKind::Action ? m_foreignActionRegistrar : m_foreignEnterpriseRegistrar;
  }
  // The server signing certificate and TLS leaf of the same names under the foreign root.
  Identity const& ForeignServerSigning() const { return m_foreignServerSigning; }
  Identity const& ForeignServerTLS() const { return m_foreignServerTLS; }

  // A site owner under the registrar of the kind; it may sign operator certificates.
  Identity MakeOwner(SiteKind kind, OwnerNames const& names, long serial) const;
  // The same names under the foreign hierarchy.
  Identity MakeForeignOwner(SiteKind kind, OwnerNames const& names, long serial) const;
  // An operator under the owner: "Type:Operator", its serial the operator's number.
  static Identity MakeOperator(Identity const& owner, std::string const& siteName, long number);
  // An administrator under the owner ("Type:Administrator"), with a "DBName:" entry unless the
  // name is empty; an expired one's validity ended a day ago.
  static Identity MakeAdministrator(Identity const& owner, std::string const& commonName, std::string const& dbName,
                                    long serial, bool expired = false);
  // The deployment's encryption certificate, under the root.
  Identity MakeEncryptionCertificate() const;
  // An agent's certificate as the relay issues it, "ComputerID:{id}" in its name, under the
  // server signing certificate: it serves the agent's peer files and presents the agent to a
  // peer's file server (server and client use). It names the address given, when one is.
  Identity MakeComputerCertificate(std::uint64_t computerId, std::string const& address = "") const;
  // The relay's authority of agents' client certificates, "Client Certificate Authority" under
  // the root: agents take a peer's server certificate that it signs.
  Identity MakeClientAuthority(long serial) const;
  // An agent's client certificate under the issuer, as the relay's key exchange issues it: the
  // name entry "ComputerID:{id}", for TLS clients and servers alike.
  static Identity MakeClientCertificate(Identity const& issuer, std::uint64_t computerId, long serial);
  // A revocation list of the registrar of the kind naming the serial numbers.
  AutoX509_CRL RevocationList(SiteKind kind, std::vector<long> const& serials) const;
  // The same signed by any issuer, an owner among them.
  static AutoX509_CRL RevocationListOf(Identity const& issuer, std::vector<long> const& serials);

 private:
  Identity m_root;
  Identity m_actionRegistrar;
  Identity m_enterpriseRegistrar;
  Identity m_serverSigning;
  Identity m_serverTLS;
  Identity m_foreignRoot;
  Identity m_foreignActionRegistrar;
  Identity m_foreignEnterpriseRegistrar;
  Identity m_foreignServerSigning;
  Identity m_foreignServerTLS;
};

// PEM texts.
std::string CertificatePEM(x509_st* certificate);
std::string PrivateKeyPEM(evp_pkey_st* key);
std::string RevocationListPEM(X509_crl_st* list);

}  // namespace test_relay
