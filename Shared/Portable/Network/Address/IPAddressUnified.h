#pragma once
// The one value type for IP addresses: IPv4 or IPv6 with an optional zone, copied freely.
// An IPv4 address is stored in the last 4 of the 16 address bytes, the first 12 being zero, so
// that masks, comparisons and the fixed-size streamers treat both families alike.
//
// Two orders exist. The plain one (==, <) keeps an IPv4-mapped IPv6 address apart from its IPv4
// address, as address lists need when they drop repeats; the mapped one (mappedEQ, mappedLT)
// takes such an address as its IPv4 address, as the relevance relations need.

#include <array>
#include <cstdint>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"

union UnifiedSockAddr;

// A prefix longer than the family allows, where the caller asked for a refusal.
class NotAValidPrefixLength : public DebuggableException {};

class IPAddressUnified {
 public:
  enum Family : std::uint8_t { IPv4Family = 0, IPv6Family = 1 };
  static constexpr unsigned kZoneCapacity = 10;
  using Bytes = std::array<std::uint8_t, 16>;

  // The invalid value: every field zero.
  IPAddressUnified() = default;
  // AF_INET and AF_INET6 addresses; a non-zero IPv6 scope id becomes the zone as its decimal
  // text. Any other family gives the invalid value.
  explicit IPAddressUnified(UnifiedSockAddr const& address);

  static IPAddressUnified IPv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d);
  // The 16 bytes in network order; the zone is cut as SetZone cuts it.
  static IPAddressUnified IPv6(Bytes const& bytes, ConstData zone = ConstData());

  Family GetFamily() const { return static_cast<Family>(m_family); }
  bool IsIPv4() const { return m_family == IPv4Family; }
  bool IsIPv6() const { return m_family == IPv6Family; }
  bool IsValid() const { return m_valid != 0; }
  void SetValid(bool valid) { m_valid = valid ? 1 : 0; }
  // ::ffff:a.b.c.d
  bool IsIPv4Mapped() const;

  Bytes const& AddressBytes() const { return m_bytes; }
  // The 4 bytes of an IPv4 address, or the 16 of an IPv6 address.
  ConstData FamilyBytes() const;
  // The zone text: at most 10 bytes, up to the first zero byte.
  ConstData Zone() const;
  // Keeps the first 10 bytes of the zone, and nothing from a zero byte on, since the stored
  // zone is zero-padded text.
  void SetZone(ConstData zone);

  // ::1 for the orderings that prefer IPv6, 127.0.0.1 for the others.
  void LocalLoopbackPreferredFamily(ResolveHostAddressesOrderingMode mode);
  // The same as text, the IPv6 form in brackets when asked, for URLs to this machine.
  static ConstData LocalLoopbackPreferredFamilyString(ResolveHostAddressesOrderingMode mode, bool bracketed);

  // A valid IPv4 address becomes ::ffff:a.b.c.d; false (unchanged) for anything else.
  bool mapIPV4IntoIPV6();
  // An IPv4-mapped address becomes its IPv4 address; false (unchanged) for anything else.
  bool unmapToIPV4();
  // An IPv6 address whose first 12 bytes are zero and whose zone is empty becomes IPv4. This
  // undoes the 16-byte storage of IPv4 addresses, so :: and ::1 come back as 0.0.0.0 and 0.0.0.1.
  bool normalizeAddressToIPV4IfPossible();

  // Exactly 127.0.0.1, ::1 without a zone, or ::ffff:127.0.0.1.
  bool isLoopbackAddress() const;
  // Whether the text reads as an address (TryTextToIPAddress).
  static bool isThisAnIPAddress(ConstData text);

  // A valid address of this family whose first `prefixLength` bits are 1. A prefix beyond the
  // family's 32 or 128 bits throws NotAValidPrefixLength when asked to, else is cut to it.
  IPAddressUnified createSubnetMask(unsigned prefixLength, bool throwIfTooLong) const;
  // The leading 1 bits of this family's bytes; later 1 bits are ignored.
  unsigned prefixLengthOfMask() const;
  // A copy ANDed with the mask (or its complement); unchanged when the families differ.
  IPAddressUnified maskThisAddress(IPAddressUnified const& mask, bool complement) const;
  IPAddressUnified maskThisAddress(unsigned prefixLength, bool complement) const;
  // A copy ORed with the mask (or its complement); unchanged when the families differ.
  IPAddressUnified unifyThisAddress(IPAddressUnified const& mask, bool complement) const;
  // IPv4: this address with every host bit of an IPv4 mask set, or 255.255.255.255 when the mask
  // is not IPv4. IPv6: the multicast address ff{scope}::{group}.
  IPAddressUnified createBroadcastAddress(IPAddressUnified const& mask, std::uint8_t scope,
                                          std::uint8_t group) const;
  // The complement of the mask's last 32 bits: the number of host addresses beyond the first.
  std::uint32_t BroadcastAddressCountOfThisMask() const;
  // Adds n to the last byte, carrying towards the front but never beyond the family's first
  // byte; a carry out of that byte is lost.
  void incrementAddress(std::uint32_t n);

  bool mappedEQ(IPAddressUnified const& other) const;
  bool mappedLT(IPAddressUnified const& other) const;

  // The streamers wrap an address for a byte format: A is IPAddressUnified to read into it, or
  // IPAddressUnified const to write it. Readers throw ConstDataTooSmall, changing nothing, when
  // fewer bytes remain than they need; writers copy what the room holds.
  //
  // 4 bytes for IPv4 and 16 for IPv6, by the family the address holds (DNS address records,
  // packet headers). Reading gives a valid address without a zone; only the cursor form
  // normalises an IPv6 result to IPv4.
  template <typename A>
  struct VariableSizedAddressOnlyStreamer {
    A& address;
  };
  // The 16 address bytes; reading normalises.
  template <typename A>
  struct FixedSizeAddressOnlyStreamer {
    A& address;
  };
  // The 16 address bytes and the 10 zone bytes; reading normalises (an address with a zone
  // stays IPv6).
  template <typename A>
  struct FixedSizeAddressAndZoneIndexStreamer {
    A& address;
  };
  static constexpr unsigned kFixedSizeWithZone = 26;

 private:
  friend bool operator==(IPAddressUnified const& a, IPAddressUnified const& b);
  friend bool operator<(IPAddressUnified const& a, IPAddressUnified const& b);
  friend class IPAddressStreaming;

  // The first byte of this family within the 16.
  unsigned FirstFamilyByte() const { return IsIPv4() ? 12 : 0; }

  std::uint8_t m_family = IPv4Family;
  std::uint8_t m_valid = 0;
  Bytes m_bytes{};
  std::array<std::uint8_t, kZoneCapacity> m_zone{};
};

// The families agree and the address bytes and zone texts are equal; validity is not compared.
bool operator==(IPAddressUnified const& a, IPAddressUnified const& b);
// IPv4 before IPv6, then the bytes as a big-endian number, then the zone texts.
bool operator<(IPAddressUnified const& a, IPAddressUnified const& b);

using IPPort = std::uint16_t;

struct IPPortAddress {
  IPAddressUnified address;
  IPPort port = 0;
};

// The streamers' readers and writers.
class IPAddressStreaming {
 public:
  static ConstData ReadVariable(ConstData range, IPAddressUnified& address);
  static Data WriteVariable(Data room, IPAddressUnified const& address);
  static ConstData ReadFixed(ConstData range, IPAddressUnified& address, bool withZone);
  static Data WriteFixed(Data room, IPAddressUnified const& address, bool withZone);
};

inline ConstData operator>>(ConstData range,
                            IPAddressUnified::VariableSizedAddressOnlyStreamer<IPAddressUnified> s) {
  return IPAddressStreaming::ReadVariable(range, s.address);
}
// The cursor form also normalises an IPv6 result to IPv4.
ConstBuffer& operator>>(ConstBuffer& input,
                        IPAddressUnified::VariableSizedAddressOnlyStreamer<IPAddressUnified> s);
template <typename A>
Data operator<<(Data room, IPAddressUnified::VariableSizedAddressOnlyStreamer<A> s) {
  return IPAddressStreaming::WriteVariable(room, s.address);
}

inline ConstData operator>>(ConstData range,
                            IPAddressUnified::FixedSizeAddressOnlyStreamer<IPAddressUnified> s) {
  return IPAddressStreaming::ReadFixed(range, s.address, false);
}
template <typename A>
Data operator<<(Data room, IPAddressUnified::FixedSizeAddressOnlyStreamer<A> s) {
  return IPAddressStreaming::WriteFixed(room, s.address, false);
}

inline ConstData operator>>(ConstData range,
                            IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer<IPAddressUnified> s) {
  return IPAddressStreaming::ReadFixed(range, s.address, true);
}
template <typename A>
Data operator<<(Data room, IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer<A> s) {
  return IPAddressStreaming::WriteFixed(room, s.address, true);
}
