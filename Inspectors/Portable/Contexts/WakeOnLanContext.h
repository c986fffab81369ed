#pragma once
// The address the agent registered with and its subnet, as the registration and wake-on-LAN
// inspectors reach them. Each operation answers false when it has nothing to give.

#include <string>

#include "Network/Address/IPAddressUnified.h"

class WakeOnLanContext {
 public:
  WakeOnLanContext() = default;
  WakeOnLanContext(WakeOnLanContext const&) = default;
  WakeOnLanContext& operator=(WakeOnLanContext const&) = default;
  virtual ~WakeOnLanContext() = default;

  virtual bool GetAddress(IPAddressUnified& address) const = 0;
  // The subnet's address and its mask.
  virtual bool GetSubnetAddress(IPAddressUnified& address, IPAddressUnified& mask) const = 0;
  // At most 17 characters ("00:11:22:33:44:55").
  virtual bool GetMacAddress(std::string& text) const = 0;
  // At most 68 characters.
  virtual bool GetCidrString(std::string& text) const = 0;
};
