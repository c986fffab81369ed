// What the relay selector's ICMP sockets deliver: an IPv4 packet from an IPv4 sender, or an
// ICMPv6 message (with or without its IPv6 header) from an IPv6 sender. Reading one must stay
// within the received bytes, never make a distance longer, and change only hosts whose address
// the datagram itself names.

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Relays/Candidates/HostSelector.h"
#include "Network/Address/IPAddressText.h"
#include "fuzz/FuzzInput.h"

namespace {

// The identifier of the selector's echo requests, which seeds carry.
constexpr std::int32_t kIdentifier = 0x5A5A;

HostSelectorEntry Candidate(char const* address) {
  HostInfo info;
  info.address = TextToIPAddress(ConstData(std::string_view(address)));
  info.priority = 10;
  return HostSelectorEntry(info);
}

bool Names(ConstData datagram, ConstData address) {
  return std::search(datagram.begin(), datagram.end(), address.begin(), address.end()) != datagram.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const choice = input.TakeByte();
  std::uint8_t const pingTTL = input.TakeByte();
  ConstData const bytes = input.Rest();
  if (fuzz::OverCap(bytes.size(), HostSelector::kDatagramCapacity)) return 0;
  HostSelector selector({Candidate("10.0.0.1"), Candidate("10.0.0.2"), Candidate("2001:db8::1"), Candidate("fe80::1")},
                        20, TimeInterval(0), HostSelectorEntry(), false, TimeInterval(0),
                        HostSelectorServices{nullptr, nullptr, [](std::string_view line) {
                          fuzz::Check(line.size() <= HostSelector::kLogLineCapacity, "a log line beyond its buffer");
                        }, kIdentifier});
  selector.BeginPriorityGroupForTesting(choice & 1u, pingTTL);
  // Hosts with a measured past, so that every kind of answer has something to change.
  std::vector<HostSelectorEntry> const before = selector.Hosts();
  IPAddressUnified const sender = TextToIPAddress(ConstData(std::string_view((choice & 2u) != 0 ? "fe80::9" : "10.9.0.1")));
  HostSelector::PacketResult const result = selector.ProcessIncomingPacket(bytes, sender);
  bool changedAny = false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    HostSelectorEntry const& now = selector.Hosts()[i];
    fuzz::Check(now.address == before[i].address, "a host moved");
    fuzz::Check(now.distance <= before[i].distance, "a distance grew");
    bool const changed = now.distance != before[i].distance || now.knownHops != before[i].knownHops;
    if (!changed) continue;
    changedAny = true;
    fuzz::Check(i >= (choice & 1u), "a host before the current one changed");
    fuzz::Check(Names(bytes, now.address.FamilyBytes()), "a host the datagram does not name changed");
  }
  fuzz::Check(changedAny == result.changed, "the result does not tell whether a host changed");
  fuzz::Check(!result.echoReplyChanged || result.changed, "an echo reply changed nothing");
  return 0;
}
