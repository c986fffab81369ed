#pragma once
// The wake-on-LAN adapter text that the relay hands an agent at registration, read into its
// hardware address, subnet, adapter address and flag. Two forms:
//   subnet form        "00-1a-2b-3c-4d-5e_10.0.0.0/24_10.0.0.5_1"   (18 to 54 characters)
//   host-address form  "00-1a-2b-3c-4d-5e^10.0.0.5/24_1"            (18 to 74 characters)
// In the host-address form the subnet is the address with its host bits cleared. The hardware
// address may separate its pairs with colons instead of dashes.

#include "Client/Daemon/ControlManager/Ports/WakeOnLanAdapterTextPort.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

// The text has neither form: a wrong separator after the hardware address, a missing "_", a
// length out of range or a flag other than "0" and "1". Unparsable parts throw their parser's
// own error.
class NotAWakeOnLANAdapterInfo : public DebuggableException {
 public:
  char const* what() const noexcept override { return "The wake-on-LAN adapter text has neither of its forms."; }
};

WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(ConstData text);

class WakeOnLanAdapterText : public WakeOnLanAdapterTextPort {
 public:
  WakeOnLANAdapterInfo TextToWakeOnLANAdapterInfo(UStringRef<UTF8> const& text) const override;
};
