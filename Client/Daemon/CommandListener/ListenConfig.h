#pragma once
// The listener configuration the control manager builds on the main thread after every
// registration outcome and queues for the IO manager thread (kind 20), with the wake-on-LAN
// forwarding parameters inside it.

#include <array>
#include <cstdint>
#include <vector>

#include "Client/Daemon/ControlManager/Commands/UIData.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"

inline constexpr std::uint16_t kDefaultListenPort = 6603;
inline constexpr std::uint32_t kMaxWolPacketsPerSecond = 100;
// Commands a minute the listener takes from hosts other than the registered relay (the setting
// "_ZLNClient_Listener_NonRelayCommandsPerMinute", 1 to 1,000,000; a burst of ten seconds' worth
// passes at once): datagram commands need no
// credential, so any host could otherwise send the agent work as fast as it can send datagrams.
inline constexpr std::uint32_t kDefaultNonRelayCommandsPerMinute = 60;
inline constexpr std::uint32_t kMaxNonRelayCommandsPerMinute = 1'000'000;
// The relay addresses a forwarder takes wake-on-LAN requests from.
inline constexpr std::size_t kMaxRelayAddresses = 8;

struct ClientWOLForwardingParameters {
  bool forwardingEnabled = false;
  bool debugLogging = false;
  IPAddressUnified adapterAddress;
  IPAddressUnified subnetAddress;
  IPAddressUnified subnetMask;
  std::array<std::uint8_t, 8> password{};
  std::uint32_t packetsPerSecond = 10;
  // The registered relay's addresses: wake-on-LAN requests from any other sender are dropped,
  // so nobody else on the network can make this agent broadcast. Empty while unregistered.
  std::vector<IPAddressUnified> relayAddresses;
};

class UIListenConfigData : public UIData {
 public:
  UIListenConfigData() : UIData(KindNumber(UIDataKind::ListenConfigData)) {}

  bool listeningEnabled = true;
  std::uint16_t port = kDefaultListenPort;
  ClientWOLForwardingParameters forwarding;
  ResolveHostAddressesOrderingMode familyPreference = IPV4ThenIPV6;
  std::uint32_t nonRelayCommandsPerMinute = kDefaultNonRelayCommandsPerMinute;
  // Only the relay addresses of `forwarding` count: a relay was selected after the registration
  // that configured the listener, which keeps its sockets and forwarding.
  bool relayOnly = false;
};
