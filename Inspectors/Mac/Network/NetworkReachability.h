#pragma once
// Whether the network is reachable, as the agent's power save asks it: the kernel holds a
// default route, and an interface is up with an address other than a loopback one. Both are read
// at one moment from three rtnetlink dumps (routes, links, addresses).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "Inspectors/Mac/Network/RoutingTable.h"
#include "Network/Address/IPAddressUnified.h"

// One interface of a link dump: its index and its IFF_ flags.
struct NetlinkLink {
  std::uint32_t index = 0;
  std::uint32_t flags = 0;
};

// One address of an address dump, with the index of its interface.
struct NetlinkAddress {
  std::uint32_t index = 0;
  bool ipv6 = false;
  IPAddressUnified::Bytes address{};  // network order; IPv4 in the first 4 bytes
};

// Entries beyond these are dropped, so that a runaway table cannot exhaust memory.
inline constexpr std::size_t kMaxNetlinkLinks = 4096;
inline constexpr std::size_t kMaxNetlinkAddresses = 65536;

// The link and address messages of rtnetlink dump replies, in order. False on a malformed
// message or an error reply; a message too short for its header or with a malformed attribute is
// dropped. `done` is set by the end of the dump.
bool ParseLinkDump(std::string_view bytes, std::vector<NetlinkLink>& links, bool& done);
bool ParseAddressDump(std::string_view bytes, std::vector<NetlinkAddress>& addresses, bool& done);

// Receives one datagram into the buffer: its whole length (more than the buffer when it was cut)
// with the sender's port id, or nothing when the receive failed.
using NetlinkReceive = std::function<std::optional<std::size_t>(std::span<char> buffer, std::uint32_t& sender)>;
// Hands each datagram the kernel (port id 0) sent to `parse` until it sets `done`; datagrams of
// other senders are passed over. False when a receive fails, a datagram was cut, the parse fails
// or the dump runs past kMaxNetlinkDumpBytes.
inline constexpr std::size_t kNetlinkDatagramBytes = std::size_t(1) << 16;
inline constexpr std::size_t kMaxNetlinkDumpBytes = std::size_t(64) << 20;
bool ReadNetlinkDump(NetlinkReceive const& receive, std::function<bool(std::string_view, bool&)> const& parse);

// The rule over one reading: a default route that the kernel would use (not a reject, blackhole,
// local, broadcast or multicast route), and an interface that is up, is no loopback interface and
// holds an address outside 127.0.0.0/8 and other than ::1.
bool IsNetworkReachable(std::vector<KernelRoute> const& routes, std::vector<NetlinkLink> const& links,
                        std::vector<NetlinkAddress> const& addresses);

// The machine's answer: false when no rtnetlink socket can be had, true when a dump cannot be
// read (nothing then says that the network is gone), else the rule's.
bool ReadNetworkReachability();
