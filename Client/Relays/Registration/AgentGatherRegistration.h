#pragma once
// What gathering asks of registration, answered by the registration manager's gates and client
// authentication's held identity. Start-up installs one in the gather manager's services.

#include "Client/Sites/GatherManager/GatherManagerPorts.h"

class RegistrationManager;

class AgentGatherRegistration final : public GatherRegistration {
 public:
  explicit AgentGatherRegistration(RegistrationManager const& registration) : m_registration(registration) {}

  bool IsMailboxCompatible() override;
  bool ServerNeedsBrokenUrls() override;
  // A deep copy of the held client key, certificates and trust store (main thread).
  ClientAuthenticationCredentials ClientCredentials() override;

 private:
  RegistrationManager const& m_registration;
};
