#pragma once
// What the masthead signature policy needs of the certificate services and the action
// subsystem: the certificates of the deployment's certificate registry, the repository-site rule
// built on one of them, and the rule for action-site mastheads. Start-up installs the agent's
// implementation; until it does, the registry is empty and no repository-site or action-site
// signer is authorised.

#include <vector>

#include "Crypto/OpenSSL/OpenSSLOwners.h"

class MastheadHeaderSet;

class MastheadSignerServices {
 public:
  MastheadSignerServices() = default;
  MastheadSignerServices(MastheadSignerServices const&) = delete;
  MastheadSignerServices& operator=(MastheadSignerServices const&) = delete;
  virtual ~MastheadSignerServices() = default;

  // One entry per registered provider: its certificate, or an empty owner for a provider that
  // has none.
  virtual std::vector<AutoX509> RegisteredCertificates() const = 0;
  // Whether the chain (leaf first) is an authorised repository-site chain under the registered
  // certificate, for the masthead being read.
  virtual bool IsRepositorySiteChainAuthorized(x509_st* registered, MastheadHeaderSet const& headers,
                                               stack_st_X509* chain) const = 0;
  // Whether the chain may sign the action site's masthead being read.
  virtual bool IsActionSiteChainAuthorized(MastheadHeaderSet const& headers, stack_st_X509* chain) const = 0;
};

// Not owned; null uninstalls. Installed at start-up, before the first masthead is read.
void InstallMastheadSignerServices(MastheadSignerServices const* services);
MastheadSignerServices const* InstalledMastheadSignerServices();
