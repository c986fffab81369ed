#pragma once
// The kernel's routing table, read whole at one moment: one route per entry of the dump, kept in
// dump order, with three position lists for the IPv4 routes, the IPv6 routes and all of them.
// The entries come from one rtnetlink dump of every table; where the socket cannot be had, from
// /proc/net/route and /proc/net/ipv6_route (also the format the fixture roots of tests use).
// Route flags are those of the route inspectors' table; the Linux layer maps onto them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Network/Address/IPAddressUnified.h"

enum enumRoutingTablesFamilyIndex : std::uint32_t { kIPv4RoutesIndex = 0, kIPv6RoutesIndex = 1, kAllRoutesIndex = 2 };

namespace RouteFlag {
inline constexpr std::uint32_t kUp = 0x1, kGateway = 0x2, kHost = 0x4, kReject = 0x8, kDynamic = 0x10,
                               kModified = 0x20, kDone = 0x40, kDelClone = 0x80, kCloning = 0x100, kXResolve = 0x200,
                               kLLInfo = 0x400, kStatic = 0x800, kBlackhole = 0x1000, kProto2 = 0x4000,
                               kProto1 = 0x8000, kPrCloning = 0x10000, kWasCloned = 0x20000, kProto3 = 0x40000,
                               kPinned = 0x100000, kLocal = 0x200000, kBroadcast = 0x400000,
                               kMulticast = 0x800000, kIfScope = 0x1000000, kCondemned = 0x2000000,
                               kIfRef = 0x4000000, kProxy = 0x8000000, kRouter = 0x10000000;
}

// A destination or gateway: an address, a network, or a link-level name.
struct AddrOrIFName {
  enum Kind : std::uint8_t { IP = 0, Subnet = 1, Mac = 2, LinkNumber = 3, LinkName = 4, Unknown = 5 };
  AddrOrIFName();
  IPAddressUnified address;
  IPAddressUnified mask;
  std::string text;
  Kind kind = Unknown;
};

// One route as the kernel reports it, before it becomes a `MacRoute`.
struct KernelRoute {
  bool ipv6 = false;
  bool hasDestination = true;
  IPAddressUnified::Bytes destination{};  // network order; IPv4 in the first 4 bytes
  unsigned prefixLength = 0;
  bool hasGateway = false;
  IPAddressUnified::Bytes gateway{};
  std::uint32_t interfaceIndex = 0;
  std::string interfaceName;
  std::uint32_t flags = RouteFlag::kUp;  // already in the route inspectors' bits
  std::uint32_t mtu = 0, references = 0, use = 0;
  std::int64_t expiresInSeconds = 0;  // 0: no expiry
};

class MacRoute {
 public:
  AddrOrIFName destination;
  AddrOrIFName gateway;
  std::string interfaceName;
  std::uint32_t flags = 0;
  std::uint32_t references = 0;
  std::uint32_t use = 0;
  std::uint32_t mtu = 0;
  // Seconds from the reading to the expiry, clamped to 32 bits; 0 without expiry.
  std::int32_t expireFromNow = 0;
  // Seconds since 1970, kept in 64 bits so that expiries past 2038 stay right; 0 without expiry.
  std::int64_t expire = 0;
  bool cloned = false;
  std::uint8_t family = 0;  // 2 IPv4, 30 IPv6, 0 none

  std::uint32_t Mtu() const { return mtu; }
  std::uint32_t References() const { return references; }
  std::uint32_t Use() const { return use; }
  std::int32_t ExpireFromNow() const { return expireFromNow; }

  // Fills the route from a kernel entry read at `readTime`; false when it is not to be listed.
  bool InitOneRoute(KernelRoute const& entry, std::int64_t readTime, bool includeCloned);

  // The names (each after one space) or the letters of the set flags, in table order.
  static std::string FlagMeanings(std::uint32_t flags, bool abbreviated);
};

class MacRoutingTable {
 public:
  MacRoutingTable() = default;
  // Reads the machine's table; false with the error text set when it cannot be read.
  bool InitRoutingTable(bool includeCloned);
  // Fills the table from entries already read (the readers below, and tests).
  void InitFromEntries(std::vector<KernelRoute> const& entries, bool includeCloned, std::int64_t readTime);
  void ClearAll();
  // Throw NoSuchObject for a family outside 0 to 2 or an index past the list.
  std::uint32_t RouteCount(enumRoutingTablesFamilyIndex family) const;
  MacRoute const& GetAt(std::uint32_t index, enumRoutingTablesFamilyIndex family) const;

  std::string const& ErrorText() const { return m_errorText; }
  bool Valid() const { return m_valid; }

 private:
  std::vector<MacRoute> m_routes;
  std::string m_errorText;
  bool m_valid = false;
  bool m_includeCloned = false;
  std::int64_t m_readTime = 0;
  std::vector<std::uint32_t> m_lists[3];
};

// The readers of the Linux layer. The text parsers take the files' whole text; entries beyond
// `kMaxRoutes` are dropped so that a hostile or runaway table cannot exhaust memory.
inline constexpr std::size_t kMaxRoutes = 1'000'000;
// /proc/net/route: interface indexes come from `indexOf` (the name's "ifindex" under /sys).
std::vector<KernelRoute> ParseProcNetRoute(std::string_view text);
std::vector<KernelRoute> ParseProcNetIPv6Route(std::string_view text);
// The route messages of rtnetlink dump replies, in order, interface names left to the caller.
// False on a malformed message or an error reply; a message with a malformed attribute is
// dropped. Attributes are length-checked before they are read.
bool ParseRouteDump(std::string_view bytes, std::vector<KernelRoute>& routes, bool& done);
