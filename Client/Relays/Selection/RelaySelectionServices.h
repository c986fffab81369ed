#pragma once
// What relay selection asks of the rest of the agent, and of the subsystems that come later
// (the local relay's answers, the report manager). Tests give their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Relays/Candidates/HostSelector.h"
#include "Client/Relays/Registration/Ports/RegistrationReplyPorts.h"
#include "Core/RetryTimer.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/HostSelection/HostList.h"

class ControlManager;
class LocalServiceEvaluation;
class RegistrationManager;
class URLInfo;

// The local relay's answers about relays.
class RelayInfoPort {
 public:
  RelayInfoPort() = default;
  RelayInfoPort(RelayInfoPort const&) = delete;
  RelayInfoPort& operator=(RelayInfoPort const&) = delete;
  virtual ~RelayInfoPort() = default;
  // Whether the relay at the address-and-port text (or logical name) is a relay of the deployment.
  virtual bool GetRelayInfo(std::string const& relay, URLInfo const& deployment) = 0;
  // The relay's computer id; 0 when it cannot be learnt.
  virtual std::uint64_t GetIdOfRelay(std::string const& relay) = 0;
  // Whether the computer id is a descendant of the local relay.
  virtual bool IsDescendant(std::uint64_t computerId) = 0;
};

struct RelaySelectionServices {
  // Both required.
  RegistrationManager* registration = nullptr;
  ControlManager* control = nullptr;
  // Null: no relay answers (the local relay probe finds none, no candidate is looked up).
  RelayInfoPort* relayInfo = nullptr;
  // Null: nothing to reset.
  ReportFailureTimePort* reports = nullptr;
  // Told after every successful selection, as other managers tell it of changed agent state.
  std::function<void()> evaluationStateChanged;
  // The clock of the retry timers and of the delayed start; null: the system's.
  RetryTimer::Environment const* clock = nullptr;
  // The host selectors' sockets, processor budget and log.
  HostSelectorServices hostSelector;
  // Whether this machine runs the main gather service or a relay; null: neither.
  LocalServiceEvaluation* localServices = nullptr;
  // This machine's addresses, left out of the automatic candidates; empty: none.
  std::function<std::vector<IPAddressUnified>()> ownAddresses;
  // The instant of the last change of this machine's addresses that counts, asked with the
  // current instant; empty: ControlManager::IPChanged.
  std::function<Instant(Instant)> ipChanged;
  // The resolution of relays named in the relay list; empty: the system's resolver.
  HostNameResolver resolve;
  // A relevance expression as text, for the gateway's subnet; empty: none.
  std::function<std::optional<std::string>(std::string_view)> evaluate;
};
