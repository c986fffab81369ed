#include "Network/Address/IPAddressUnified.h"

#include <algorithm>
#include <cstring>

#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Address/UnifiedSockAddr.h"

namespace {

constexpr unsigned kIPv4Bits = 32;
constexpr unsigned kIPv6Bits = 128;

int CompareBytes(IPAddressUnified::Bytes const& a, IPAddressUnified::Bytes const& b) {
  return std::memcmp(a.data(), b.data(), a.size());
}

}  // namespace

IPAddressUnified::IPAddressUnified(UnifiedSockAddr const& address) {
  if (address.generic.sa_family == AF_INET) {
    m_family = IPv4Family;
    std::memcpy(m_bytes.data() + 12, &address.v4.sin_addr, 4);
    m_valid = 1;
  } else if (address.generic.sa_family == AF_INET6) {
    m_family = IPv6Family;
    std::memcpy(m_bytes.data(), &address.v6.sin6_addr, 16);
    // A 32-bit scope id has at most 10 decimal digits, so its text always fits the zone.
    if (address.v6.sin6_scope_id != 0) SetZone(MakeAsciiDecimalNumeral(address.v6.sin6_scope_id));
    m_valid = 1;
  }
}

IPAddressUnified IPAddressUnified::IPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  IPAddressUnified address;
  address.m_family = IPv4Family;
  address.m_valid = 1;
  address.m_bytes[12] = a;
  address.m_bytes[13] = b;
  address.m_bytes[14] = c;
  address.m_bytes[15] = d;
  return address;
}

IPAddressUnified IPAddressUnified::IPv6(Bytes const& bytes, ConstData zone) {
  IPAddressUnified address;
  address.m_family = IPv6Family;
  address.m_valid = 1;
  address.m_bytes = bytes;
  address.SetZone(zone);
  return address;
}

bool IPAddressUnified::IsIPv4Mapped() const {
  if (!IsIPv6()) return false;
  for (unsigned i = 0; i < 10; ++i)
    if (m_bytes[i] != 0) return false;
  return m_bytes[10] == 0xFF && m_bytes[11] == 0xFF;
}

ConstData IPAddressUnified::FamilyBytes() const {
  return ConstData(m_bytes.data() + FirstFamilyByte(), m_bytes.data() + m_bytes.size());
}

ConstData IPAddressUnified::Zone() const {
  unsigned n = 0;
  while (n < kZoneCapacity && m_zone[n] != 0) ++n;
  return ConstData(m_zone.data(), n);
}

void IPAddressUnified::SetZone(ConstData zone) {
  m_zone.fill(0);
  for (unsigned i = 0; i < kZoneCapacity && i < zone.size() && zone[i] != 0; ++i) m_zone[i] = zone[i];
}

void IPAddressUnified::LocalLoopbackPreferredFamily(ResolveHostAddressesOrderingMode mode) {
  if (mode == IPV6ThenIPV4 || mode == OnlyIPV6) {
    Bytes bytes{};
    bytes[15] = 1;
    *this = IPv6(bytes);
  } else {
    *this = IPv4(127, 0, 0, 1);
  }
}

ConstData IPAddressUnified::LocalLoopbackPreferredFamilyString(ResolveHostAddressesOrderingMode mode,
                                                               bool bracketed) {
  if (mode == IPV6ThenIPV4 || mode == OnlyIPV6) return bracketed ? "[::1]"_cd : "::1"_cd;
  return "127.0.0.1"_cd;
}

bool IPAddressUnified::mapIPV4IntoIPV6() {
  if (!IsIPv4() || !IsValid()) return false;
  m_family = IPv6Family;
  std::fill(m_bytes.begin(), m_bytes.begin() + 10, 0);
  m_bytes[10] = 0xFF;
  m_bytes[11] = 0xFF;
  m_zone.fill(0);
  return true;
}

bool IPAddressUnified::unmapToIPV4() {
  if (!IsIPv4Mapped()) return false;
  m_family = IPv4Family;
  m_bytes[10] = 0;
  m_bytes[11] = 0;
  m_zone.fill(0);
  return true;
}

bool IPAddressUnified::normalizeAddressToIPV4IfPossible() {
  if (!IsIPv6() || !Zone().empty()) return false;
  for (unsigned i = 0; i < 12; ++i)
    if (m_bytes[i] != 0) return false;
  m_family = IPv4Family;
  return true;
}

bool IPAddressUnified::isLoopbackAddress() const {
  static constexpr std::uint8_t kIPv4Loopback[4] = {127, 0, 0, 1};
  ConstData const last4(m_bytes.data() + 12, 4);
  if (IsIPv4()) return last4 == ConstData(kIPv4Loopback, 4);
  if (IsIPv4Mapped()) return last4 == ConstData(kIPv4Loopback, 4);
  if (!Zone().empty()) return false;
  for (unsigned i = 0; i < 15; ++i)
    if (m_bytes[i] != 0) return false;
  return m_bytes[15] == 1;
}

bool IPAddressUnified::isThisAnIPAddress(ConstData text) { return TryTextToIPAddress(text).IsValid(); }

IPAddressUnified IPAddressUnified::createSubnetMask(unsigned prefixLength, bool throwIfTooLong) const {
  unsigned const maximum = IsIPv4() ? kIPv4Bits : kIPv6Bits;
  if (prefixLength > maximum) {
    if (throwIfTooLong) throw NotAValidPrefixLength();
    prefixLength = maximum;
  }
  IPAddressUnified mask;
  mask.m_family = m_family;
  mask.m_valid = 1;
  for (unsigned i = FirstFamilyByte(); prefixLength != 0; ++i) {
    unsigned const bits = std::min(prefixLength, 8u);
    mask.m_bytes[i] = static_cast<std::uint8_t>(0xFF00u >> bits);
    prefixLength -= bits;
  }
  return mask;
}

unsigned IPAddressUnified::prefixLengthOfMask() const {
  unsigned length = 0;
  for (unsigned i = FirstFamilyByte(); i < m_bytes.size(); ++i) {
    for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
      if ((m_bytes[i] & bit) == 0) return length;
      ++length;
    }
  }
  return length;
}

IPAddressUnified IPAddressUnified::maskThisAddress(IPAddressUnified const& mask, bool complement) const {
  IPAddressUnified result = *this;
  if (mask.m_family != m_family) return result;
  for (unsigned i = 0; i < m_bytes.size(); ++i)
    result.m_bytes[i] &= complement ? static_cast<std::uint8_t>(~mask.m_bytes[i]) : mask.m_bytes[i];
  return result;
}

IPAddressUnified IPAddressUnified::maskThisAddress(unsigned prefixLength, bool complement) const {
  return maskThisAddress(createSubnetMask(prefixLength, false), complement);
}

IPAddressUnified IPAddressUnified::unifyThisAddress(IPAddressUnified const& mask, bool complement) const {
  IPAddressUnified result = *this;
  if (mask.m_family != m_family) return result;
  for (unsigned i = 0; i < m_bytes.size(); ++i)
    result.m_bytes[i] |= complement ? static_cast<std::uint8_t>(~mask.m_bytes[i]) : mask.m_bytes[i];
  return result;
}

IPAddressUnified IPAddressUnified::createBroadcastAddress(IPAddressUnified const& mask, std::uint8_t scope,
                                                          std::uint8_t group) const {
  if (IsIPv4()) {
    if (!mask.IsIPv4()) return IPv4(255, 255, 255, 255);
    IPAddressUnified result = *this;
    for (unsigned i = 12; i < 16; ++i) result.m_bytes[i] |= static_cast<std::uint8_t>(~mask.m_bytes[i]);
    return result;
  }
  Bytes bytes{};
  bytes[0] = 0xFF;
  bytes[1] = scope;
  bytes[15] = group;
  return IPv6(bytes);
}

std::uint32_t IPAddressUnified::BroadcastAddressCountOfThisMask() const {
  std::uint32_t last = 0;
  for (unsigned i = 12; i < 16; ++i) last = (last << 8) | m_bytes[i];
  return ~last;
}

void IPAddressUnified::incrementAddress(std::uint32_t n) {
  std::uint64_t carry = n;
  for (unsigned i = m_bytes.size(); carry != 0 && i-- > FirstFamilyByte();) {
    carry += m_bytes[i];
    m_bytes[i] = static_cast<std::uint8_t>(carry);
    carry >>= 8;
  }
}

bool IPAddressUnified::mappedEQ(IPAddressUnified const& other) const {
  IPAddressUnified const* mapped = nullptr;
  IPAddressUnified const* plain = nullptr;
  if (IsIPv4Mapped() && other.IsIPv4()) {
    mapped = this;
    plain = &other;
  } else if (IsIPv4() && other.IsIPv4Mapped()) {
    mapped = &other;
    plain = this;
  }
  if (mapped != nullptr)
    return plain->Zone().empty() &&
           std::memcmp(mapped->m_bytes.data() + 12, plain->m_bytes.data() + 12, 4) == 0;
  return *this == other;
}

bool IPAddressUnified::mappedLT(IPAddressUnified const& other) const {
  // A mapped address meeting an IPv4 address is compared as its IPv4 address; every other pair
  // in the plain order.
  IPAddressUnified a = *this;
  IPAddressUnified b = other;
  if (a.IsIPv4Mapped() && b.IsIPv4()) a.unmapToIPV4();
  if (a.IsIPv4() && b.IsIPv4Mapped()) b.unmapToIPV4();
  return a < b;
}

bool operator==(IPAddressUnified const& a, IPAddressUnified const& b) {
  return a.m_family == b.m_family && a.m_bytes == b.m_bytes && a.Zone() == b.Zone();
}

bool operator<(IPAddressUnified const& a, IPAddressUnified const& b) {
  if (a.m_family != b.m_family) return a.m_family < b.m_family;
  int const bytes = CompareBytes(a.m_bytes, b.m_bytes);
  if (bytes != 0) return bytes < 0;
  return a.Zone() < b.Zone();
}

// ---------------------------------------------------------------------------------------------

ConstData IPAddressStreaming::ReadVariable(ConstData range, IPAddressUnified& address) {
  unsigned const n = address.IsIPv4() ? 4 : 16;
  if (range.size() < n) throw ConstDataTooSmall();
  IPAddressUnified read;
  read.m_family = address.m_family;
  read.m_valid = 1;
  std::memcpy(read.m_bytes.data() + 16 - n, range.begin(), n);
  address = read;
  return range.From(n);
}

Data IPAddressStreaming::WriteVariable(Data room, IPAddressUnified const& address) {
  return room << address.FamilyBytes();
}

ConstData IPAddressStreaming::ReadFixed(ConstData range, IPAddressUnified& address, bool withZone) {
  unsigned const n = withZone ? IPAddressUnified::kFixedSizeWithZone : 16;
  if (range.size() < n) throw ConstDataTooSmall();
  IPAddressUnified::Bytes bytes;
  std::memcpy(bytes.data(), range.begin(), 16);
  IPAddressUnified read = IPAddressUnified::IPv6(bytes);
  if (withZone) read.SetZone(range.Middle(16, n));
  read.normalizeAddressToIPV4IfPossible();
  address = read;
  return range.From(n);
}

Data IPAddressStreaming::WriteFixed(Data room, IPAddressUnified const& address, bool withZone) {
  room = room << ConstData(address.m_bytes.data(), address.m_bytes.size());
  if (withZone) room = room << ConstData(address.m_zone.data(), address.m_zone.size());
  return room;
}

ConstBuffer& operator>>(ConstBuffer& input,
                        IPAddressUnified::VariableSizedAddressOnlyStreamer<IPAddressUnified> s) {
  ConstData const rest = input.Remaining() >> s;
  s.address.normalizeAddressToIPV4IfPossible();
  input.AdvanceTo(rest.begin());
  return input;
}
