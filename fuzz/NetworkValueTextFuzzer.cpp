// The relevance language's readers of address and subnet text, as content hands them any string:
// the first byte chooses the reader, the rest is the text. An address read for a type keeps that
// type's promises (its kind, never the limited broadcast address) and reads back from its text;
// a subnet keeps its prefix within its address's width, reads back from its text, and its
// normalised form is the network that holds the address as written.

#include <cstdint>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Network/CidrSubnetInspectors.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Network/Address/IPAddressText.h"
#include "fuzz/FuzzInput.h"

namespace {

template <typename T>
void CheckAddress(ConstData text) {
  IPAddressUnified address;
  try {
    address = IPAddressFromInspectorString<T>(text).Address();
  } catch (NoSuchObject const&) {
    return;
  }
  fuzz::Check(text.size() >= T::kShortestText && text.size() <= T::kLongestText, "text beyond the bounds was read");
  fuzz::Check(address.IsValid(), "an address that is not valid was read");
  fuzz::Check(T::kTakesIPv6Text || address.IsIPv4(), "an IPv6 address was read as an ipv4 address");
  fuzz::Check(!(address == IPAddressUnified::IPv4(255, 255, 255, 255)), "the limited broadcast address was read");
  for (int format = 0; format < 5; ++format) {
    IPAddressText const written = IPAddressToText(address, false, enumIPAddressToTextFormat(format), 0, true);
    fuzz::Check(TextToIPAddress(written) == address, "an address does not read back from its text");
  }
}

void CheckSubnet(ConstData text) {
  IPSubnetUnified asWritten;
  try {
    asWritten = CidrSubnetFromText(text, false);
  } catch (DebuggableException const&) {
    return;
  }
  IPSubnetUnified const normalised = CidrSubnetFromText(text, true);
  unsigned const width = asWritten.Address().IsIPv4() ? 32 : 128;
  fuzz::Check(asWritten.PrefixLength() <= width, "a prefix beyond the address's width was read");
  fuzz::Check(normalised.PrefixLength() == asWritten.PrefixLength(), "normalising changed the prefix");
  fuzz::Check(asWritten.Mask() == normalised.Mask(), "normalising changed the mask");
  cidr_inspector_subnet const network(normalised);
  fuzz::Check(Contains(network, ipv4or6_inspector_address(asWritten.Address())),
              "the network does not hold the address it was read from");
  fuzz::Check(ContainsCidrSubnet(network, network), "a subnet does not contain itself");
  fuzz::Check(ContainsCidrSubnet(network, cidr_inspector_subnet(asWritten)),
              "the network does not contain the subnet as written");
  IPSubnetText const written = IPSubnetToText(normalised, false, Compressed, 0, true);
  fuzz::Check(cidr_inspector_subnet(CidrSubnetFromText(written, true)) == network,
              "a subnet does not read back from its text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  ConstData const text = input.Rest();
  switch (choice % 4u) {
    case 0:
      CheckSubnet(text);
      break;
    case 1:
      CheckAddress<ipv4_inspector_address>(text);
      break;
    case 2:
      CheckAddress<ipv6_inspector_address>(text);
      break;
    default:
      CheckAddress<ipv4or6_inspector_address>(text);
      break;
  }
  return 0;
}
