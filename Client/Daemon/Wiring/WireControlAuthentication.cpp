/*
 * Puts one more condition in front of the signer rules of ClientMastheadSignerServices and
 * installs the result for the process. Certificate lookup and repository-site chains are forwarded
 * as they come, but an action-site chain must also have its registrar among the installed ones.
 * The check reads the registrars back through InstalledActionSiteRegistrars, so action-site chains
 * are refused for as long as none are installed.
 */
#include "Client/Daemon/Wiring/WireControlAuthentication.h"

#include <openssl/x509.h>

#include "Client/Relays/ClientAuthentication/ActionSiteRegistrar.h"
#include "Client/Relays/ClientAuthentication/CertificateRegistry.h"
#include "Client/Relays/ClientAuthentication/ComputersRevoked.h"
#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Network/HTTP/Get/IndirectRevocationPort.h"

// Named, so that the unity build's other wiring files cannot meet these names.
namespace wire_control_authentication {
namespace {

// The registrar of a chain (leaf first: owner, registrar, root) is one of the installed ones.
bool RegistrarIsInstalled(stack_st_X509* chain) {
  ActionSiteRegistrars const* const registrars = InstalledActionSiteRegistrars();
  // Missing registrars mean refusal, not a pass. The length must be exactly 3: a chain of 2 or 4
  // is refused even if its certificate at index 1 is a known registrar.
  if (registrars == nullptr || chain == nullptr || sk_X509_num(chain) != 3) return false;
  x509_st* const registrar = sk_X509_value(chain, 1);
  return registrar != nullptr && (registrars->IsActionSiteRegistrarSha256Certificate(registrar) ||
                                  registrars->IsActionSiteRegistrarSha384Certificate(registrar) ||
                                  registrars->IsActionSiteRegistrarCertificate(registrar));
}

}  // namespace
}  // namespace wire_control_authentication


std::vector<AutoX509> AgentMastheadSignerServices::RegisteredCertificates() const {
  return ClientMastheadSignerServices::The().RegisteredCertificates();
}

bool AgentMastheadSignerServices::IsRepositorySiteChainAuthorized(x509_st* registered, MastheadHeaderSet const& headers,
                                                                  stack_st_X509* chain) const {
  return ClientMastheadSignerServices::The().IsRepositorySiteChainAuthorized(registered, headers, chain);
}

bool AgentMastheadSignerServices::IsActionSiteChainAuthorized(MastheadHeaderSet const& headers,
                                                              stack_st_X509* chain) const {
  // Both conditions must hold. The registrar check comes first, so a chain it refuses never
  // reaches the signature rule.
  return wire_control_authentication::RegistrarIsInstalled(chain) && ClientMastheadSignerServices::The().IsActionSiteChainAuthorized(headers, chain);
}

AgentMastheadSignerServices const& AgentMastheadSignerServices::The() {
  // Built on first use and kept until the process exits, so the address given to
  // InstallMastheadSignerServices stays valid.
  static AgentMastheadSignerServices const services;
  return services;
}

void InstallAgentAuthenticationServices() {
  InstallActionSiteRegistrars(&BuiltInActionSiteRegistrars::The());
  InstallMastheadSignerServices(&AgentMastheadSignerServices::The());
  IndirectRevocationPort::Install(&ClientIndirectRevocation::The());
}
