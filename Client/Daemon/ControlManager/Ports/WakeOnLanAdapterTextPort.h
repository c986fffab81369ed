#pragma once
// The reading of the wake-on-LAN adapter text that the relay hands an agent at registration:
// its hardware address, subnet, adapter address and flag. The wake-on-LAN forwarding of the
// command listener owns the format and implements it; the inspectors' context reads through it.

#include <cstdint>

#include "Core/StringFamily/UStringRef.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Network/Address/MACAddress.h"

struct WakeOnLANAdapterInfo {
  MACAddress hardwareAddress = 0;
  IPSubnetUnified subnet;
  IPAddressUnified address;
  bool flag = false;
};

class WakeOnLanAdapterTextPort {
 public:
  WakeOnLanAdapterTextPort() = default;
  WakeOnLanAdapterTextPort(WakeOnLanAdapterTextPort const&) = delete;
  WakeOnLanAdapterTextPort& operator=(WakeOnLanAdapterTextPort const&) = delete;
  virtual ~WakeOnLanAdapterTextPort() = default;

  // Throws when the text is empty or malformed.
  virtual WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(UStringRef<UTF8> const& text) const = 0;
};
