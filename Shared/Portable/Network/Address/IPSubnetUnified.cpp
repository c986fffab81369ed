#include "Network/Address/IPSubnetUnified.h"

namespace {

void CheckPrefixLength(IPAddressUnified const& address, unsigned prefixLength) {
  if (prefixLength > (address.IsIPv4() ? 32u : 128u)) throw SubnetPrefixLengthTooLarge();
}

}  // namespace

IPSubnetUnified::IPSubnetUnified(IPAddressUnified const& address, unsigned prefixLength)
    : m_address(address), m_mask(address.createSubnetMask(prefixLength, false)) {
  CheckPrefixLength(address, prefixLength);
  m_prefixLength = static_cast<std::uint8_t>(prefixLength);
  if (address.IsIPv4()) {
    IPAddressUnified const hostPart = address.maskThisAddress(m_mask, true);
    for (unsigned char const hostBits : hostPart.FamilyBytes())
      if (hostBits != 0) throw NonCanonicalSubnetAddress();
  }
}

IPSubnetUnified::IPSubnetUnified(IPAddressUnified const& address, IPAddressUnified const& mask)
    : m_address(address), m_mask(mask) {
  unsigned const prefixLength = mask.prefixLengthOfMask();
  CheckPrefixLength(address, prefixLength);
  m_prefixLength = static_cast<std::uint8_t>(prefixLength);
}
