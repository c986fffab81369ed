#pragma once
// The start-up step that brings the agent's client certificate into use before the first
// registration: the stored key and certificate are loaded; an expired certificate is renewed
// through the selected relay (with the stored token first, then automatically), or the agent
// stops with reason 36; a certificate that fails to load for another reason falls back to the
// backup action-site masthead; otherwise the agent goes on without client authentication but
// with its trusted certificates prepared (and without a mailbox site, which needs the keys).
// Main thread, once per start.

#include <functional>

#include "Network/HostSelection/HostInfo.h"

class ControlManager;
class LocalServiceEvaluation;

struct StartupAuthenticationServices {
  ControlManager* control = nullptr;
  // Whether the machine runs the main gather service or a relay itself.
  LocalServiceEvaluation* localServices = nullptr;
  // The relay the renewal of an expired certificate goes through.
  HostSelectorEntry selectedRelay;
  // Brings the allowed hash algorithms in line with the subscribed mastheads again after the
  // backup masthead changed them.
  std::function<void()> updateAllowedHashAlgorithms;
};

enum class StartupAuthenticationOutcome {
  // The key and certificate are held.
  Authenticated,
  // The agent goes on without client authentication.
  WithoutAuthentication,
  // The expired certificate could not be renewed: stop reason 36 is raised.
  Stopped,
};

StartupAuthenticationOutcome SetUpStartupClientAuthentication(StartupAuthenticationServices const& services);
