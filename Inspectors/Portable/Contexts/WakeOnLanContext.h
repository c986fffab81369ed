#pragma once
// The network identity the agent registered for wake-on-LAN, as the client and wake-on-LAN
// inspectors read it. Each operation answers false, leaving its output alone, when there is
// nothing to give.

#include "Core/UStringOfCapacity.h"

class IPAddressUnified;
class IPSubnetUnified;

class WakeOnLanContext {
 public:
  WakeOnLanContext() = default;
  WakeOnLanContext(WakeOnLanContext const&) = delete;
  WakeOnLanContext& operator=(WakeOnLanContext const&) = delete;
  virtual ~WakeOnLanContext() = default;

  // The subnet as "address/prefix length".
  virtual bool GetCidrString(USAsciiStringOfCapacity<68>& text) const = 0;
  // The adapter's hardware address as six dash-separated pairs.
  virtual bool GetMacAddress(USAsciiStringOfCapacity<17>& text) const = 0;
  virtual bool GetAddress(IPAddressUnified& address) const = 0;
  virtual bool GetSubnetAddress(IPSubnetUnified& subnet) const = 0;
};
