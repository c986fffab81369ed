#pragma once
// The agent's registration state as the registration inspectors reach it.

#include <cstdint>
#include <string>

#include "Core/Time.h"

struct InspectorRegistrationData {
  // The current relay requires client authentication.
  bool relayAuthenticating = false;
  // 0 when none is stored.
  Instant lastRelaySelectTime{0};
  // The server's clock as last learnt at registration, advanced by the monotonic time since;
  // 0 when none.
  Instant apparentServerTime{0};
  std::uint64_t computerId = 0;
  std::uint32_t rootServerId = 0;
  std::string registrationServerVersion;
  std::string registrationServerName;
  std::string relayVersion;
  std::string rootServerHostName;
  // Always empty in the agent.
  std::string downloadServerName;
};

class InspectorRegistrationContext {
 public:
  InspectorRegistrationContext() = default;
  InspectorRegistrationContext(InspectorRegistrationContext const&) = default;
  InspectorRegistrationContext& operator=(InspectorRegistrationContext const&) = default;
  virtual ~InspectorRegistrationContext() = default;

  // False for a null record.
  virtual bool GetRegistrationData(InspectorRegistrationData* data) const = 0;
};
