#include "Client/Registration/AgentGatherRegistration.h"

#include "Client/ClientAuthentication/ClientAuthentication.h"
#include "Client/Registration/RegistrationManager.h"

bool AgentGatherRegistration::IsMailboxCompatible() { return m_registration.IsMailboxCompatible(); }

bool AgentGatherRegistration::ServerNeedsBrokenUrls() { return m_registration.ServerNeedsBrokenUrls(); }

ClientAuthenticationCredentials AgentGatherRegistration::ClientCredentials() {
  return ClientAuthentication::GetClientAuthenticationCredentials();
}
