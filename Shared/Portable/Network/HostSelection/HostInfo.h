#pragma once
// The candidate hosts of relay selection: HostInfo, one host as a relay list names it, and
// HostSelectorEntry, the same with what probing learned of the path to it. The agent keeps its
// selected relay between runs in the byte form of an entry; records already stored depend on
// that form, the 4 bytes of room it asks for beyond what it writes and its 32-bit expiry
// included.

#include <array>
#include <cstdint>
#include <vector>

#include "Core/Buffers.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Network/Address/IPAddressUnified.h"

struct HostInfo {
  // The relay's DNS name as dotted text ending with ".", UTF-8.
  CopiedUString<UTF8> name;
  Instant expiry;
  IPAddressUnified address;
  IPPort port = 0;
  // Relay selection takes lower priorities first.
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  // The largest time-to-live at which this host is pinged; 255 when none is given.
  std::uint8_t probeHopLimit = 255;
};

class HostSelectorEntry : public HostInfo {
 public:
  static constexpr unsigned kGatewayCapacity = 20;

  // An entry that stands for no host: the lowest rank, nothing measured, no expiry.
  HostSelectorEntry();
  // The host with no router known yet and its distance not measured.
  explicit HostSelectorEntry(HostInfo const& host);

  // The routers recorded on the path: the first min(known hops, 20) gateway addresses.
  ConstArrayOf<IPAddressUnified> GatewayAddresses() const;

  // The number of routers on the path recorded below (255: more than can be recorded).
  std::uint8_t knownHops = 255;
  // Router hops to the host: 0 on the local subnet, 255 until measured.
  std::uint8_t distance = 255;
  // The entries that share this entry's priority and the sum of their weights.
  std::uint32_t priorityGroupSize = 0;
  std::uint32_t priorityGroupWeight = 0;
  // The routers at hops 1, 2, … in order.
  std::array<IPAddressUnified, kGatewayCapacity> gatewayAddresses;
};

// The room writing asks for: 44 + the name's length, and 530 more for an entry.
std::uint64_t FlattenedLength(HostInfo const& host);
std::uint64_t FlattenedLength(HostSelectorEntry const& entry);

// Throw DataTooSmall, writing nothing, when the room is shorter than FlattenedLength.
Buffer& operator<<(Buffer& out, HostInfo const& host);
Buffer& operator<<(Buffer& out, HostSelectorEntry const& entry);
// Throw ConstDataTooSmall, leaving the cursor and the value as they were, when the input ends
// early. The probe hop limit is not stored and reads as 255; an entry keeps at most 20 gateways.
// Addresses are stored in 16 bytes, so an IPv6 address whose first 12 bytes are zero (::1)
// reads back as IPv4 (0.0.0.1).
ConstBuffer& operator>>(ConstBuffer& in, HostInfo& host);
ConstBuffer& operator>>(ConstBuffer& in, HostSelectorEntry& entry);
