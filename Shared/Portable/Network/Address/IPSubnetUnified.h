#pragma once
// An IP subnet: an address with its prefix length and the mask that length makes.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Network/Address/IPAddressUnified.h"

// A prefix longer than the address family allows (32 bits for IPv4, 128 for IPv6).
class SubnetPrefixLengthTooLarge : public DebuggableException {};
// An IPv4 subnet address with a bit set outside its mask ("10.0.0.1/24").
class NonCanonicalSubnetAddress : public DebuggableException {};

class IPSubnetUnified {
 public:
  IPSubnetUnified() = default;
  // Throws SubnetPrefixLengthTooLarge and, for IPv4 only, NonCanonicalSubnetAddress.
  IPSubnetUnified(IPAddressUnified const& address, unsigned prefixLength);
  // The prefix length is that of the mask, which is kept as given. Throws
  // SubnetPrefixLengthTooLarge.
  IPSubnetUnified(IPAddressUnified const& address, IPAddressUnified const& mask);

  IPAddressUnified const& Address() const { return m_address; }
  std::uint8_t PrefixLength() const { return m_prefixLength; }
  IPAddressUnified const& Mask() const { return m_mask; }

 private:
  IPAddressUnified m_address;
  std::uint8_t m_prefixLength = 0;
  IPAddressUnified m_mask;
};
