#include "Client/Relays/Registration/AgentGatherRegistration.h"

#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/RegistrationManager.h"

bool AgentGatherRegistration::IsMailboxCompatible() { return m_registration.IsMailboxCompatible(); }

bool AgentGatherRegistration::ServerNeedsBrokenUrls() { return m_registration.ServerNeedsBrokenUrls(); }

ClientAuthenticationCredentials AgentGatherRegistration::ClientCredentials() {
  return ClientAuthentication::GetClientAuthenticationCredentials();
}
