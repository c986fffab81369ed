#include "Network/HostSelection/HostInfo.h"

#include <algorithm>

namespace {

// Name length, expiry, address with zone, port, priority and weight, and 4 bytes more that
// the first stored records asked for and every reader since expects to be free.
constexpr std::uint64_t kHostInfoFixedLength = 4 + 4 + IPAddressUnified::kFixedSizeWithZone + 2 + 2 + 2 + 4;
// Known hops, distance, group size and weight, gateway count and 20 gateways, less the 4 bytes
// the host part already asks for beyond what it writes.
constexpr std::uint64_t kEntryExtraLength =
    1 + 1 + 4 + 4 + 4 + HostSelectorEntry::kGatewayCapacity * IPAddressUnified::kFixedSizeWithZone - 4;

using AddressWithZone = IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer<IPAddressUnified const>;
using AddressWithZoneIn = IPAddressUnified::FixedSizeAddressAndZoneIndexStreamer<IPAddressUnified>;

IPAddressUnified AnyIPv4() { return IPAddressUnified::IPv4(0, 0, 0, 0); }

Data WriteHostInfo(Data room, HostInfo const& host) {
  ConstData const name(host.name.Ref());
  // Whole seconds since 1970, cut to 32 bits as the stored records hold them.
  auto const seconds =
      static_cast<std::uint32_t>(host.expiry.Microseconds() / TimeInterval::kMicrosecondsPerSecond);
  room = room << BigEndian<4>(static_cast<std::uint32_t>(name.size())) << name << BigEndian<4>(seconds);
  room = room << AddressWithZone{host.address};
  return room << BigEndian<2>(host.port) << BigEndian<2>(host.priority) << BigEndian<2>(host.weight);
}

ConstData ReadHostInfo(ConstData in, HostInfo& host) {
  HostInfo read;
  std::uint32_t nameLength = 0;
  in = in >> BigEndian<4>(nameLength);
  if (in.size() < nameLength) throw ConstDataTooSmall();
  ConstData const name = in.First(nameLength);
  read.name = CopiedUString<UTF8>(UStringRef<UTF8>(name.begin(), name.end()));
  in = in.From(nameLength);
  std::uint32_t seconds = 0;
  in = in >> BigEndian<4>(seconds) >> AddressWithZoneIn{read.address};
  in = in >> BigEndian<2>(read.port) >> BigEndian<2>(read.priority) >> BigEndian<2>(read.weight);
  read.expiry = Instant(std::int64_t(seconds) * TimeInterval::kMicrosecondsPerSecond);
  read.probeHopLimit = 255;
  host = read;
  return in;
}

void RequireRoom(Buffer const& out, std::uint64_t length) {
  if (out.RoomLength() < length) throw DataTooSmall();
}

}  // namespace

HostSelectorEntry::HostSelectorEntry() {
  expiry = Instant::Never();
  address = AnyIPv4();
  priority = 0xFFFF;
  gatewayAddresses.fill(AnyIPv4());
}

HostSelectorEntry::HostSelectorEntry(HostInfo const& host) : HostInfo(host), knownHops(0) {
  gatewayAddresses.fill(AnyIPv4());
}

ConstArrayOf<IPAddressUnified> HostSelectorEntry::GatewayAddresses() const {
  return ConstArrayOf<IPAddressUnified>(gatewayAddresses.data(),
                                        std::min<unsigned>(knownHops, kGatewayCapacity));
}

std::uint64_t FlattenedLength(HostInfo const& host) { return kHostInfoFixedLength + host.name.SizeInBytes(); }

std::uint64_t FlattenedLength(HostSelectorEntry const& entry) {
  return FlattenedLength(static_cast<HostInfo const&>(entry)) + kEntryExtraLength;
}

Buffer& operator<<(Buffer& out, HostInfo const& host) {
  RequireRoom(out, FlattenedLength(host));
  out.AdvanceTo(WriteHostInfo(out.Room(), host).begin());
  return out;
}

Buffer& operator<<(Buffer& out, HostSelectorEntry const& entry) {
  RequireRoom(out, FlattenedLength(entry));
  Data room = WriteHostInfo(out.Room(), entry);
  std::uint32_t const count = std::min<std::uint32_t>(entry.knownHops, HostSelectorEntry::kGatewayCapacity);
  room = room << BigEndian<1>(entry.knownHops) << BigEndian<1>(entry.distance)
              << BigEndian<4>(entry.priorityGroupSize) << BigEndian<4>(entry.priorityGroupWeight)
              << BigEndian<4>(count);
  for (std::uint32_t i = 0; i < count; ++i) room = room << AddressWithZone{entry.gatewayAddresses[i]};
  out.AdvanceTo(room.begin());
  return out;
}

ConstBuffer& operator>>(ConstBuffer& in, HostInfo& host) {
  in.AdvanceTo(ReadHostInfo(in.Remaining(), host).begin());
  return in;
}

ConstBuffer& operator>>(ConstBuffer& in, HostSelectorEntry& entry) {
  HostSelectorEntry read;
  ConstData rest = ReadHostInfo(in.Remaining(), read);
  std::uint32_t count = 0;
  rest = rest >> BigEndian<1>(read.knownHops) >> BigEndian<1>(read.distance) >>
         BigEndian<4>(read.priorityGroupSize) >> BigEndian<4>(read.priorityGroupWeight) >>
         BigEndian<4>(count);
  // Checked before the loop, so that a huge count in a short record costs nothing.
  if (rest.size() < std::uint64_t(count) * IPAddressUnified::kFixedSizeWithZone) throw ConstDataTooSmall();
  for (std::uint32_t i = 0; i < count; ++i) {
    IPAddressUnified address;
    rest = rest >> AddressWithZoneIn{address};
    if (i < HostSelectorEntry::kGatewayCapacity) read.gatewayAddresses[i] = address;
  }
  entry = read;
  in.AdvanceTo(rest.begin());
  return in;
}
