#pragma once
// "ip version": which IP family a value, a socket or a route belongs to. A 32-bit code: 0 IPv4,
// 1 IPv6, 2 any IP version. "ip version <n>" makes any other code too; those have no name.

#include <cstdint>

#include "Network/Address/IPAddressUnified.h"

enum enumIPVersion : std::uint32_t { IPVersion4 = 0, IPVersion6 = 1, AnyIPVersion = 2 };

class ip_version {
 public:
  constexpr ip_version() = default;
  constexpr explicit ip_version(std::uint32_t code) : m_code(code) {}

  constexpr std::uint32_t Code() const { return m_code; }

  // The code of the address's kind; NoSuchObject for a value that holds no address.
  static ip_version GetIPVersionFromAddress(IPAddressUnified const& address);

  // "ip version".
  static char const* TypeName();

 private:
  std::uint32_t m_code = IPVersion4;
};

constexpr bool operator==(ip_version const& a, ip_version const& b) { return a.Code() == b.Code(); }
