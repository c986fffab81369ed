#include "Client/Downloads/RelayQueries/RelayQueryControl.h"

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ControlManager/StopReason.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"

bool AgentRelayQueryControl::IsUnregistered() const { return m_control.IsUnregistered(); }

IPAddressUnified AgentRelayQueryControl::ConnectedAddress() const { return m_control.GetConnectedAddress(); }

ClientAuthenticationCredentials AgentRelayQueryControl::ClientCredentials() const {
  return ClientAuthentication::GetClientAuthenticationCredentials();
}

bool AgentRelayQueryControl::StopRequested() const { return m_control.GetStopRequest(); }

void AgentRelayQueryControl::StopForFatalCommunicationError() {
  m_control.SetStopRequest(StopReason::FatalCommunicationError);
}
