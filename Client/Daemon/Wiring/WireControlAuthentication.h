#pragma once
// The control area's share of client authentication: the masthead signer services, the built-in
// action-site registrars and the indirect revocation of computers, installed for the process.

#include <vector>

#include "Client/Sites/MastheadLoading/MastheadSignerServices.h"

// The agent's masthead signer services: the deployment's certificate registry and the
// repository-site rule of client authentication, and an action-site rule that accepts a chain
// only when the action-site rule of the signatures authorises it and its registrar is one of
// the installed action-site registrars, so that a chain under another registrar of the same
// root is refused.
class AgentMastheadSignerServices final : public MastheadSignerServices {
 public:
  std::vector<AutoX509> RegisteredCertificates() const override;
  bool IsRepositorySiteChainAuthorized(x509_st* registered, MastheadHeaderSet const& headers,
                                       stack_st_X509* chain) const override;
  bool IsActionSiteChainAuthorized(MastheadHeaderSet const& headers, stack_st_X509* chain) const override;

  static AgentMastheadSignerServices const& The();
};

// Installs the signer services, the registrars and the indirect revocation.
void InstallAgentAuthenticationServices();
