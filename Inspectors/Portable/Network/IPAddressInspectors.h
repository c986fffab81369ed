#pragma once
// The language's IP address values: "ipv4or6 address" and its two derived types "ipv4 address"
// and "ipv6 address". All three hold one IPAddressUnified, so the interface, adapter, route and
// socket inspectors make them by copying an address they already hold.
//
// The registered type does not decide the kind: an "ipv6 address" read from IPv4 text holds an
// IPv4 address, and an "ipv4 address" cast to "ipv6 address" holds the mapped IPv6 address.
// Every phrase looks at the address's own kind.
//
// Two orders. Between two address values the exact one (kind, then bytes, then zone): an IPv4
// address and its mapped IPv6 form are different values, so unique values keep both. Against a
// string the mapped one, so that content may compare an address with either text of it.

#include "Core/Bytes.h"
#include "Network/Address/IPAddressUnified.h"

class inspector_string;

class ipv4or6_inspector_address {
 public:
  ipv4or6_inspector_address() = default;
  explicit ipv4or6_inspector_address(IPAddressUnified const& address) : m_address(address) {}

  IPAddressUnified const& Address() const { return m_address; }

  // "ipv4or6 address".
  static char const* TypeName();
  // Whether text of the IPv6 kind makes a value of this type.
  static constexpr bool kTakesIPv6Text = true;
  // The byte lengths of the texts worth parsing.
  static constexpr unsigned kShortestText = 2;
  static constexpr unsigned kLongestText = 50;

 private:
  IPAddressUnified m_address;
};

class ipv4_inspector_address : public ipv4or6_inspector_address {
 public:
  using ipv4or6_inspector_address::ipv4or6_inspector_address;

  // "ipv4 address".
  static char const* TypeName();
  static constexpr bool kTakesIPv6Text = false;
  static constexpr unsigned kShortestText = 7;
  static constexpr unsigned kLongestText = 31;
};

class ipv6_inspector_address : public ipv4or6_inspector_address {
 public:
  using ipv4or6_inspector_address::ipv4or6_inspector_address;

  // "ipv6 address".
  static char const* TypeName();
};

// The exact order: kind (IPv4 first), the 16 bytes, then the zone text; validity plays no part.
bool operator==(ipv4or6_inspector_address const& a, ipv4or6_inspector_address const& b);
bool operator<(ipv4or6_inspector_address const& a, ipv4or6_inspector_address const& b);
bool operator<=(ipv4or6_inspector_address const& a, ipv4or6_inspector_address const& b);

// The string read as content gives it to T: a byte length within T's bounds, an address, not of
// the IPv6 kind for "ipv4 address", and never 255.255.255.255. Throws NoSuchObject otherwise.
template <typename T>
T IPAddressFromInspectorString(ConstData text);
extern template ipv4or6_inspector_address IPAddressFromInspectorString<ipv4or6_inspector_address>(ConstData);
extern template ipv4_inspector_address IPAddressFromInspectorString<ipv4_inspector_address>(ConstData);
extern template ipv6_inspector_address IPAddressFromInspectorString<ipv6_inspector_address>(ConstData);

// ::ffff:a.b.c.d for a valid IPv4 address, with no zone; anything else unchanged.
IPAddressUnified IP4AddressAsMappedIP6Address(IPAddressUnified const& address);
