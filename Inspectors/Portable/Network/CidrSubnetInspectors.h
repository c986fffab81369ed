#pragma once
// "cidr subnet": an IPv4 or IPv6 network written as 10.0.0.0/8, with its text form, equality and
// containment of subnets and addresses; and the functions with which the interface, adapter and
// route inspectors (and the agent itself) make subnets and subnet texts from an address and a
// mask.

#include "Core/Bytes.h"
#include "Network/Address/IPSubnetUnified.h"

class inspector_string;
class ipv4or6_inspector_address;

class cidr_inspector_subnet {
 public:
  cidr_inspector_subnet() = default;
  explicit cidr_inspector_subnet(IPSubnetUnified const& subnet) : m_subnet(subnet) {}

  IPSubnetUnified const& Subnet() const { return m_subnet; }

  // "cidr subnet".
  static char const* TypeName();

 private:
  IPSubnetUnified m_subnet;
};

// The same kind, address bytes, zone text and prefix length; the masks are not compared.
bool operator==(cidr_inspector_subnet const& a, cidr_inspector_subnet const& b);

// Whether b's range of addresses lies within a's, judged on the stored addresses; subnets of
// different kinds never contain each other.
bool ContainsCidrSubnet(cidr_inspector_subnet const& a, cidr_inspector_subnet const& b);
// Whether the address, masked with the subnet's mask, is the subnet's masked address. An
// IPv4-mapped address is not in an IPv4 subnet, nor an IPv4 address in an IPv6 one; zones play
// no part.
bool Contains(cidr_inspector_subnet const& subnet, ipv4or6_inspector_address const& address);

// "address/prefix length" as content writes it: an IPv4 or IPv6 address (an IPv6 zone kept) and
// a decimal prefix length within the address's width. With `normalise` the address becomes the
// network address: "10.1.2.3/8" is 10.0.0.0/8. Throws NotAnIPSubnet (empty, over 60 bytes, no
// "/"), NotAnIPAddress, NotANumeral or NumeralTooLarge (the prefix length) and
// NotAValidPrefixLength (a length beyond the address's width).
IPSubnetUnified CidrSubnetFromText(ConstData text, bool normalise);

// The subnet text of an address and its mask, in the compressed form without zone
// ("192.168.1.0/24"); with `normalise` the address is masked first. Throws
// SubnetPrefixLengthTooLarge for a mask longer than the address's width.
inspector_string IPSubnetInspectorString(IPAddressUnified const& address, IPAddressUnified const& mask,
                                         bool normalise);
