// The wake-on-LAN adapter text a relay gives the agent at registration. What reads must read
// the same from the text written back in the same form, and must keep within the forms' bounds.

#include <string>

#include "Client/Daemon/CommandListener/WakeOnLanAdapterText.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Address/MACAddress.h"
#include "fuzz/FuzzInput.h"

namespace {

void AppendText(std::string& to, ConstData text) { to.append(reinterpret_cast<char const*>(text.begin()), text.size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const text = input.Rest();
  WakeOnLANAdapterInfo info;
  try {
    info = TextToWakeOnLANAdapterInfo(text);
  } catch (DebuggableException const&) {
    return 0;
  }
  fuzz::Check(text.size() >= 18 && text.size() <= 74, "a text outside the forms' lengths was read");
  fuzz::Check(info.subnet.PrefixLength() <= (info.subnet.Address().IsIPv4() ? 32 : 128), "a prefix too long");
  // A zone is not part of a subnet's text: such an address is not written back.
  if (!info.address.Zone().empty() || !info.subnet.Address().Zone().empty()) return 0;
  std::string again;
  AppendText(again, MACAddressToText(info.hardwareAddress));
  again += '_';
  AppendText(again, IPSubnetToText(info.subnet));
  again += '_';
  AppendText(again, IPAddressToText(info.address));
  again += info.flag ? "_1" : "_0";
  if (again.size() > 54) return 0;
  WakeOnLANAdapterInfo const reread = TextToWakeOnLANAdapterInfo(ConstData(std::string_view(again)));
  fuzz::Check(reread.hardwareAddress == info.hardwareAddress && reread.address == info.address &&
                  reread.subnet.Address() == info.subnet.Address() &&
                  reread.subnet.PrefixLength() == info.subnet.PrefixLength() && reread.flag == info.flag,
              "an adapter text does not read back from its subnet form");
  return 0;
}
