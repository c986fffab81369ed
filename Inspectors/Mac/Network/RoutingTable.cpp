/*
 * Builds a snapshot of the system's routes and indexes it by address family. InitRoutingTable
 * gathers neutral KernelRoute entries, either from an rtnetlink dump or from the text tables under
 * /proc/net, and InitFromEntries turns them into MacRoute records with BSD-style flags,
 * destinations and gateways. The records sit in one vector, and per-family lists of positions
 * refer into it, which is how RouteCount and GetAt serve each family. Both sources are parsed
 * defensively: an entry that does not parse is skipped, while a broken dump makes the caller fall
 * back to the text files.
 */
#include "Inspectors/Mac/Network/RoutingTable.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <unordered_map>

#include "Core/Exceptions/Exceptions.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

namespace {

// Pairs a flag bit with the two spellings FlagMeanings can print: a full name and a single
// netstat-style letter.
struct FlagName {
  std::uint32_t bit;
  char const* name;
  char letter;
};

// The order of the rows is the order of the output, so moving a row changes the strings that flag
// queries return. Letters are case-sensitive: 'M' is modified and 'm' is multicast.
constexpr FlagName kFlagTable[] = {
    {RouteFlag::kUp, "UP", 'U'},           {RouteFlag::kGateway, "GATEWAY", 'G'},
    {RouteFlag::kHost, "HOST", 'H'},       {RouteFlag::kReject, "REJECT", 'R'},
    {RouteFlag::kDynamic, "DYNAMIC", 'D'}, {RouteFlag::kModified, "MODIFIED", 'M'},
    {RouteFlag::kMulticast, "MULTICAST", 'm'}, {RouteFlag::kDone, "DONE", 'd'},
    {RouteFlag::kCloning, "CLONING", 'C'}, {RouteFlag::kXResolve, "XRESOLVE", 'X'},
    {RouteFlag::kLLInfo, "LLINFO", 'L'},   {RouteFlag::kStatic, "STATIC", 'S'},
    {RouteFlag::kProto1, "PROTO1", '1'},   {RouteFlag::kProto2, "PROTO2", '2'},
    {RouteFlag::kWasCloned, "WASCLONED", 'W'}, {RouteFlag::kPrCloning, "PRCLONING", 'c'},
    {RouteFlag::kProto3, "PROTO3", '3'},   {RouteFlag::kBlackhole, "BLACKHOLE", 'B'},
    {RouteFlag::kBroadcast, "BROADCAST", 'b'}, {RouteFlag::kIfScope, "IFSCOPE", 'I'},
    {RouteFlag::kIfRef, "IFREF", 'i'},     {RouteFlag::kPinned, "PINNED", 'N'},
    {RouteFlag::kLocal, "LOCAL", 'l'},     {RouteFlag::kCondemned, "CONDEMNED", 'f'},
    {RouteFlag::kProxy, "PROXY", 'P'},     {RouteFlag::kRouter, "ROUTER", 'r'},
    {RouteFlag::kDelClone, "DELCLONE", 'd'},
};

// An IPv4 address occupies just the first four bytes of the shared 16-byte array; the remaining
// bytes are ignored.
IPAddressUnified AddressOf(IPAddressUnified::Bytes const& bytes, bool ipv6) {
  if (ipv6) return IPAddressUnified::IPv6(bytes);
  return IPAddressUnified::IPv4(bytes[0], bytes[1], bytes[2], bytes[3]);
}

// Every IPv6 address but the loopback names the route's interface as its zone.
void ZoneByInterface(IPAddressUnified& address, std::string const& interfaceName) {
  // Without an interface name there is nothing to use as a zone, and IPv4 addresses have none, so
  // in both cases the address is left as it is.
  if (!address.IsIPv6() || address.isLoopbackAddress() || interfaceName.empty()) return;
  address.SetZone(ConstData(reinterpret_cast<std::uint8_t const*>(interfaceName.data()), interfaceName.size()));
}

// Saturates instead of wrapping: 3000000000 becomes 2147483647, where a bare cast would turn it
// negative.
std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

// Address and mask start as IPv4 zeros, and is_default_route relies on that mask staying zero for
// routes that are not subnets.
AddrOrIFName::AddrOrIFName()
    : address(IPAddressUnified::IPv4(0, 0, 0, 0)), mask(IPAddressUnified::IPv4(0, 0, 0, 0)) {}

// Fills a freshly constructed record from one kernel entry; fields that do not apply keep their
// defaults, so a record must not be reused. Returns false when the entry is a clone the caller did
// not ask for, in which case the record is only partly filled and must not be listed.
bool MacRoute::InitOneRoute(KernelRoute const& entry, std::int64_t readTime, bool includeCloned) {
  interfaceName = entry.interfaceName;
  flags = entry.flags;
  references = entry.references;
  use = entry.use;
  // Linux has no cloning parents: every cached entry was made from its route on demand.
  cloned = (flags & RouteFlag::kWasCloned) != 0;
  if (cloned && !includeCloned) return false;
  mtu = entry.mtu;
  // Zero means the entry carries no expiry. Otherwise both forms are kept: with a read time of
  // 1000 and 30 seconds left, the countdown is 30 and the absolute time 1030. Only the countdown
  // is clamped to 32 bits.
  if (entry.expiresInSeconds != 0) {
    expireFromNow = Clamp32(entry.expiresInSeconds);
    expire = readTime + entry.expiresInSeconds;
  }
  // FlagMeanings aside, the rest of the code tells IPv6 by comparing with 30, so this value must
  // stay in step with InitFromEntries and the family property.
  family = entry.ipv6 ? 30 : 2;
  if (!entry.hasDestination) family = 0;
  if (entry.hasDestination) {
    unsigned const full = entry.ipv6 ? 128 : 32;
    destination.address = AddressOf(entry.destination, entry.ipv6);
    // Length 0 (a default route) and full length (a single host) are recorded as plain addresses.
    // Everything between is a subnet: for IPv4, 24 gives the mask 255.255.255.0. Default-route
    // detection depends on length 0 taking this branch.
    if (entry.prefixLength == 0 || entry.prefixLength >= full) {
      destination.kind = AddrOrIFName::IP;
      ZoneByInterface(destination.address, interfaceName);
    } else {
      destination.kind = AddrOrIFName::Subnet;
      destination.mask = destination.address.createSubnetMask(entry.prefixLength, false);
    }
  }
  if (entry.hasGateway) {
    gateway.kind = AddrOrIFName::IP;
    gateway.address = AddressOf(entry.gateway, entry.ipv6);
    // Zones are given to plain addresses and gateways, but not to the subnet branch above.
    ZoneByInterface(gateway.address, interfaceName);
  } else if (entry.interfaceIndex != 0) {
    gateway.kind = AddrOrIFName::LinkNumber;
    // A directly attached route has no next hop, so its interface stands in as the gateway: index
    // 3 gives "link#3". With no known index either, the gateway record keeps its default kind.
    gateway.text = "link#" + std::to_string(entry.interfaceIndex);
  }
  return true;
}

// Prints the set bits in table order; bits with no row are ignored. Up, gateway and static
// together give "UGS" in short form and " UP GATEWAY STATIC" in long form, where every name is
// preceded by a space, including the first.
std::string MacRoute::FlagMeanings(std::uint32_t flags, bool abbreviated) {
  std::string text;
  for (FlagName const& entry : kFlagTable) {
    if ((flags & entry.bit) == 0) continue;
    if (abbreviated) {
      text += entry.letter;
    } else {
      text += ' ';
      text += entry.name;
    }
  }
  return text;
}

// Leaves the table empty and marked as not valid; InitFromEntries sets the mark again once it has
// storage for its entries.
void MacRoutingTable::ClearAll() {
  m_routes.clear();
  for (auto& list : m_lists) list.clear();
  m_errorText.clear();
  m_valid = false;
  m_includeCloned = false;
}

// Replaces the whole contents, which invalidates references obtained from GetAt before the call.
void MacRoutingTable::InitFromEntries(std::vector<KernelRoute> const& entries, bool includeCloned,
                                      std::int64_t readTime) {
  ClearAll();
  m_includeCloned = includeCloned;
  m_readTime = readTime;
  // Because ClearAll emptied the vector, resizing creates default records, as InitOneRoute
  // requires. Sizing once up front also means no record moves while the lists are being filled.
  m_routes.resize(entries.size());
  m_valid = true;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    // A rejected clone keeps its slot in the vector but gets no position in any list, so it is
    // neither counted nor reachable through GetAt.
    if (!m_routes[i].InitOneRoute(entries[i], readTime, includeCloned)) continue;
    m_lists[kAllRoutesIndex].push_back(i);
    // Routes that are not IPv6, including those without a destination, go to the IPv4 list. Each
    // accepted route thus appears in exactly two lists.
    m_lists[m_routes[i].family == 30 ? kIPv6RoutesIndex : kIPv4RoutesIndex].push_back(i);
  }
}

std::uint32_t MacRoutingTable::RouteCount(enumRoutingTablesFamilyIndex family) const {
  // The family is used directly as an array index, so values past the last list are refused first.
  if (family > kAllRoutesIndex) throw NoSuchObject();
  return static_cast<std::uint32_t>(m_lists[family].size());
}

MacRoute const& MacRoutingTable::GetAt(std::uint32_t index, enumRoutingTablesFamilyIndex family) const {
  // RouteCount checks the family before the index is compared, so both subscripts in the return
  // are in range. The exception doubles as the end marker for route iteration.
  if (index >= RouteCount(family)) throw NoSuchObject();
  // Two steps: the list turns a position within the family into a position in the shared vector.
  return m_routes[m_lists[family][index]];
}

// --- Linux layer ---------------------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxProcFile = 256u << 20;

// Returns nullopt only if the file cannot be opened. A read error ends the loop and yields the
// text gathered so far, and text beyond the limit is cut off.
std::optional<std::string> ReadBounded(std::string const& path, std::size_t limit) {
  // O_NOFOLLOW refuses a symbolic link only as the last path component, so linked directories
  // along the way, such as those under /sys/class/net, still work.
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t const got = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt a read before any data arrives; that is a retry, not an end of file.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > limit) {
      text.resize(limit);
      break;
    }
  }
  ::close(fd);
  return text;
}

// Splits on runs of blanks and tabs, so column padding never yields empty fields. The views point
// into the line and are valid only while its text is.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::size_t const start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    // Trailing blanks leave a zero-length stretch at the end of the line, which this test drops.
    if (at > start) fields.push_back(line.substr(start, at - start));
  }
  return fields;
}

// Accepts the text only if all of it is hexadecimal digits that fit T. An empty field or one with
// trailing characters is refused.
template <typename T>
bool Hex(std::string_view text, T& value) {
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  return error == std::errc() && end == text.data() + text.size();
}

bool Decimal(std::string_view text, std::uint32_t& value) {
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
  return error == std::errc() && end == text.data() + text.size();
}

// Calls back once per line without its newline. A last line with no newline is still delivered,
// and a final newline does not produce an extra empty line.
template <typename Line>
void ForEachLine(std::string_view text, Line line) {
  while (!text.empty()) {
    std::size_t const end = text.find('\n');
    line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// Returns 0 when the index cannot be determined, which InitOneRoute takes as no link to name.
std::uint32_t InterfaceIndexOf(std::string const& name) {
  // The name becomes a directory in the path below, so names that would lead to another directory
  // are refused.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return 0;
  std::optional<std::string> const text = ReadBounded(SystemRoot::ResolveMachine("/sys/class/net/" + name + "/ifindex"), 64);
  std::uint32_t index = 0;
  if (!text) return 0;
  // The file ends in a newline, and Decimal demands that the whole text be digits, so "3\n" has to
  // become "3" first.
  std::string_view value(*text);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  return Decimal(value, index) ? index : 0;
}

// The low flag bits that both /proc tables share with the route inspectors' table.
std::uint32_t CommonProcFlags(std::uint32_t flags) {
  // Up is set unconditionally: a route listed in these files is reported as up whatever its own
  // low bit says.
  std::uint32_t result = RouteFlag::kUp;
  if (flags & 0x2) result |= RouteFlag::kGateway;
  if (flags & 0x4) result |= RouteFlag::kHost;
  if (flags & 0x10) result |= RouteFlag::kDynamic;
  if (flags & 0x20) result |= RouteFlag::kModified;
  if (flags & 0x200) result |= RouteFlag::kReject;
  return result;
}

}  // namespace

// Parses the IPv4 table: one heading line, then columns with addresses in hexadecimal and counters
// in decimal. Lines with too few columns or unreadable addresses, flags or mask are skipped, and
// lines past kMaxRoutes are ignored.
std::vector<KernelRoute> ParseProcNetRoute(std::string_view text) {
  std::vector<KernelRoute> routes;
  bool header = true;
  ForEachLine(text, [&](std::string_view line) {
    if (header) {
      header = false;
      return;
    }
    std::vector<std::string_view> const f = Fields(line);
    if (f.size() < 8 || routes.size() >= kMaxRoutes) return;
    std::uint32_t destination = 0, gateway = 0, flags = 0, mask = 0, references = 0, use = 0, mtu = 0;
    if (!Hex(f[1], destination) || !Hex(f[2], gateway) || !Hex(f[3], flags) || !Hex(f[7], mask)) return;
    // The counters are optional detail, so a failed conversion does not reject the route. The MTU
    // column is read only if the line has it.
    Decimal(f[4], references);
    Decimal(f[5], use);
    if (f.size() > 8) Decimal(f[8], mtu);
    KernelRoute route;
    route.interfaceName = std::string(f[0]);
    route.interfaceIndex = InterfaceIndexOf(route.interfaceName);
    // The kernel prints the network-order words as host-order numbers.
    std::memcpy(route.destination.data(), &destination, 4);
    // Copying the number back to memory restores network byte order. On a little-endian machine
    // 00FFFFFF becomes the bytes FF FF FF 00, and counting the leading one bits of each byte gives
    // 8+8+8+0 = 24.
    std::uint8_t maskBytes[4];
    std::memcpy(maskBytes, &mask, 4);
    unsigned length = 0;
    for (std::uint8_t byte : maskBytes)
      for (int bit = 7; bit >= 0 && (byte >> bit) & 1; --bit) ++length;
    route.prefixLength = length;
    // A zero gateway means a directly attached network, which later shows up as a link number.
    route.hasGateway = gateway != 0;
    if (route.hasGateway) std::memcpy(route.gateway.data(), &gateway, 4);
    route.flags = CommonProcFlags(flags);
    route.references = references;
    route.use = use;
    route.mtu = mtu;
    routes.push_back(std::move(route));
  });
  return routes;
}

// Parses the IPv6 table, which has no heading line, so the first line is already a route.
// Addresses are 32 hexadecimal digits without colons, and the format has no MTU column.
std::vector<KernelRoute> ParseProcNetIPv6Route(std::string_view text) {
  std::vector<KernelRoute> routes;
  ForEachLine(text, [&](std::string_view line) {
    std::vector<std::string_view> const f = Fields(line);
    if (f.size() < 10 || routes.size() >= kMaxRoutes) return;
    if (f[0].size() != 32 || f[4].size() != 32) return;
    KernelRoute route;
    route.ipv6 = true;
    std::uint32_t length = 0, references = 0, use = 0, flags = 0;
    // Two digits make one byte, so a destination starting "fe80" puts 0xfe and 0x80 in the first
    // two bytes. One bad pair drops the whole line.
    for (unsigned i = 0; i < 16; ++i) {
      if (!Hex(f[0].substr(2 * i, 2), route.destination[i]) || !Hex(f[4].substr(2 * i, 2), route.gateway[i])) return;
    }
    if (!Hex(f[1], length) || length > 128 || !Hex(f[6], references) || !Hex(f[7], use) || !Hex(f[8], flags)) return;
    route.prefixLength = length;
    // The next-hop column is always filled in; all zeros stands for no gateway.
    route.hasGateway = std::any_of(route.gateway.begin(), route.gateway.end(), [](std::uint8_t b) { return b != 0; });
    route.interfaceName = std::string(f[9]);
    route.interfaceIndex = InterfaceIndexOf(route.interfaceName);
    route.flags = CommonProcFlags(flags);
    if (flags & 0x01000000) route.flags |= RouteFlag::kWasCloned;  // a cache entry
    if (flags & 0x80000000) route.flags |= RouteFlag::kLocal;
    if (flags & 0x00050000) route.flags |= RouteFlag::kDynamic;  // learnt from router advertisements
    if (route.prefixLength == 128) route.flags |= RouteFlag::kHost;
    route.references = references;
    route.use = use;
    routes.push_back(std::move(route));
  });
  return routes;
}

namespace {

// The route inspectors' flags of one rtnetlink route message.
std::uint32_t NetlinkFlags(rtmsg const& message, bool hasGateway, unsigned fullLength) {
  // Presence in the dump counts as up. The remaining bits come from independent parts of the
  // message, so several can be set together, except that the route type contributes at most one.
  std::uint32_t flags = RouteFlag::kUp;
  if (hasGateway) flags |= RouteFlag::kGateway;
  // A full-length prefix, 32 for IPv4 or 128 for IPv6, covers a single address and so marks a host
  // route.
  if (message.rtm_dst_len >= fullLength) flags |= RouteFlag::kHost;
  switch (message.rtm_type) {
    case RTN_UNREACHABLE:
    case RTN_PROHIBIT: flags |= RouteFlag::kReject; break;
    case RTN_BLACKHOLE: flags |= RouteFlag::kBlackhole; break;
    case RTN_LOCAL: flags |= RouteFlag::kLocal; break;
    case RTN_BROADCAST: flags |= RouteFlag::kBroadcast; break;
    case RTN_MULTICAST: flags |= RouteFlag::kMulticast; break;
    default: break;
  }
  // RTPROT_BOOT is what the ip tool records for routes added without naming a protocol, so it
  // counts as static too. Redirects and router advertisements are learnt at run time and count as
  // dynamic.
  if (message.rtm_protocol == RTPROT_STATIC || message.rtm_protocol == RTPROT_BOOT) flags |= RouteFlag::kStatic;
  if (message.rtm_protocol == RTPROT_REDIRECT || message.rtm_protocol == RTPROT_RA) flags |= RouteFlag::kDynamic;
  if (message.rtm_flags & RTM_F_CLONED) flags |= RouteFlag::kWasCloned;
  return flags;
}

// Clock ticks per second, asked of the system once and then reused. It is used as a divisor, so a
// failed or zero answer is replaced by 100.
long UserHz() {
  static long const hz = [] {
    long const value = ::sysconf(_SC_CLK_TCK);
    return value > 0 ? value : 100;
  }();
  return hz;
}

// Decodes the fixed header and then the attributes that follow it. False means the message is not
// an IPv4 or IPv6 route or is malformed, and ParseRouteDump then skips that one message. The route
// may be partly filled in that case.
bool ParseRouteMessage(nlmsghdr const& header, std::string_view body, KernelRoute& route) {
  if (body.size() < sizeof(rtmsg)) return false;
  rtmsg message;
  // The message is copied out because the byte buffer gives no alignment guarantee for direct
  // access through a struct pointer; the attributes below are handled the same way.
  std::memcpy(&message, body.data(), sizeof message);
  if (message.rtm_family != AF_INET && message.rtm_family != AF_INET6) return false;
  (void)header;
  route.ipv6 = message.rtm_family == AF_INET6;
  unsigned const addressLength = route.ipv6 ? 16 : 4;
  unsigned const fullLength = route.ipv6 ? 128 : 32;
  route.prefixLength = std::min<unsigned>(message.rtm_dst_len, fullLength);
  std::size_t at = NLMSG_ALIGN(sizeof(rtmsg));
  while (at + sizeof(rtattr) <= body.size()) {
    rtattr attribute;
    std::memcpy(&attribute, body.data() + at, sizeof attribute);
    // The length covers the attribute's own header, so a smaller value would make the subtraction
    // below wrap and could stall the loop. One reaching past the body would read beyond the
    // message.
    if (attribute.rta_len < sizeof(rtattr) || at + attribute.rta_len > body.size()) return false;
    std::string_view const payload = body.substr(at + RTA_LENGTH(0), attribute.rta_len - RTA_LENGTH(0));
    switch (attribute.rta_type) {
      case RTA_DST:
        // A payload shorter than the family's address is ignored rather than half copied.
        if (payload.size() >= addressLength) std::memcpy(route.destination.data(), payload.data(), addressLength);
        break;
      case RTA_GATEWAY:
        if (payload.size() >= addressLength) {
          std::memcpy(route.gateway.data(), payload.data(), addressLength);
          route.hasGateway = true;
        }
        break;
      case RTA_OIF:
        if (payload.size() >= 4) std::memcpy(&route.interfaceIndex, payload.data(), 4);
        break;
      case RTA_CACHEINFO:
        if (payload.size() >= sizeof(rta_cacheinfo)) {
          rta_cacheinfo info;
          std::memcpy(&info, payload.data(), sizeof info);
          route.references = info.rta_clntref;
          route.use = info.rta_used;
          // The kernel reports this in clock ticks, so 3000 ticks at 100 per second are 30
          // seconds. The value is treated as signed before dividing.
          route.expiresInSeconds = static_cast<std::int32_t>(info.rta_expires) / UserHz();
        }
        break;
      case RTA_METRICS: {
        // Metrics are a nested attribute list with the same layout. A malformed inner entry ends
        // only this list, and the route itself is kept.
        std::size_t inner = 0;
        while (inner + sizeof(rtattr) <= payload.size()) {
          rtattr metric;
          std::memcpy(&metric, payload.data() + inner, sizeof metric);
          if (metric.rta_len < sizeof(rtattr) || inner + metric.rta_len > payload.size()) break;
          if (metric.rta_type == RTAX_MTU && metric.rta_len >= RTA_LENGTH(4))
            std::memcpy(&route.mtu, payload.data() + inner + RTA_LENGTH(0), 4);
          inner += RTA_ALIGN(metric.rta_len);
        }
        break;
      }
      default: break;
    }
    // Attributes start on 4-byte boundaries: one of length 6 is followed by 2 bytes of padding, so
    // the next begins 8 bytes on.
    at += RTA_ALIGN(attribute.rta_len);
  }
  // Flags come last because the gateway bit depends on an attribute found in the loop.
  route.flags = NetlinkFlags(message, route.hasGateway, fullLength);
  return true;
}

}  // namespace

// Handles one received buffer, which may hold many messages, and appends to the routes. True with
// done still unset means the dump continues in the next buffer; false means an error message or a
// bad length, and the dump must be given up.
bool ParseRouteDump(std::string_view bytes, std::vector<KernelRoute>& routes, bool& done) {
  while (bytes.size() >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > bytes.size()) return false;
    if (header.nlmsg_type == NLMSG_DONE) {
      done = true;
      return true;
    }
    if (header.nlmsg_type == NLMSG_ERROR) return false;
    // Once the cap is reached further routes are passed over, but the walk goes on so that the end
    // marker is still seen.
    if (header.nlmsg_type == RTM_NEWROUTE && routes.size() < kMaxRoutes) {
      KernelRoute route;
      std::string_view const body = bytes.substr(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
      if (ParseRouteMessage(header, body, route)) routes.push_back(std::move(route));
    }
    std::size_t const step = NLMSG_ALIGN(header.nlmsg_len);
    // The last message may lack its trailing padding, so the aligned step can exceed what is left;
    // stopping here avoids removing more than the view holds.
    if (step >= bytes.size()) break;
    bytes.remove_prefix(step);
  }
  return true;
}

namespace {

// One dump of every table; nullopt when the socket or the dump fails.
std::optional<std::vector<KernelRoute>> DumpRoutes() {
  int const fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) return std::nullopt;
  // Closes the socket on every way out, including the early returns and exceptions below.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } const closer{fd};
  // Bounds each wait to five seconds. On a timeout recv fails and the dump is reported as failed,
  // so a silent kernel cannot block the caller for good.
  timeval timeout{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  struct {
    nlmsghdr header;
    rtmsg message;
  } request{};
  request.header.nlmsg_len = sizeof request;
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  // An unspecified family asks for IPv4 and IPv6 routes in one dump.
  request.message.rtm_family = AF_UNSPEC;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
    return std::nullopt;
  std::vector<KernelRoute> routes;
  std::vector<char> buffer(1u << 16);
  bool done = false;
  // Only the end marker finishes the loop. A closed or failed receive before it discards the
  // routes collected so far, so a partial dump is never returned as a complete one.
  while (!done) {
    ssize_t const got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    if (!ParseRouteDump(std::string_view(buffer.data(), static_cast<std::size_t>(got)), routes, done))
      return std::nullopt;
  }
  // Many routes share few interfaces: each index is looked up once.
  std::unordered_map<std::uint32_t, std::string> names;
  for (KernelRoute& route : routes) {
    if (route.interfaceIndex == 0) continue;
    auto found = names.find(route.interfaceIndex);
    if (found == names.end()) {
      // An interface that vanished since the dump gets an empty name, and that result is
      // remembered as well.
      char name[IF_NAMESIZE] = {};
      found = names.emplace(route.interfaceIndex,
                            ::if_indextoname(route.interfaceIndex, name) != nullptr ? name : "").first;
    }
    route.interfaceName = found->second;
  }
  return routes;
}

}  // namespace

// Chooses a source, reads it and fills the table. Returns false only when neither source yields
// anything readable, leaving the table empty with an error text; a readable but empty source is a
// success with no routes.
bool MacRoutingTable::InitRoutingTable(bool includeCloned) {
  // Taken before reading, so one moment serves as the base for every route's absolute expiry.
  std::int64_t const now = ::time(nullptr);
  std::optional<std::vector<KernelRoute>> routes;
  // A system root that holds the tables' files stands for the machine; otherwise the kernel is
  // asked, and its own files are read only when the socket cannot be had.
  std::string const v4Path = SystemRoot::ResolveMachine("/proc/net/route");
  std::string const v6Path = SystemRoot::ResolveMachine("/proc/net/ipv6_route");
  // One existing file is enough to select the system root, and the other is then simply absent; it
  // is not filled in from the running kernel.
  bool const fixture = !SystemRoot::MachinePath().empty() && (::access(v4Path.c_str(), F_OK) == 0 ||
                                                       ::access(v6Path.c_str(), F_OK) == 0);
  if (!fixture) routes = DumpRoutes();
  // Reached for a system root and also after any failed dump, including one that broke off midway.
  if (!routes) {
    std::optional<std::string> const v4 = ReadBounded(fixture ? v4Path : "/proc/net/route", kMaxProcFile);
    std::optional<std::string> const v6 = ReadBounded(fixture ? v6Path : "/proc/net/ipv6_route", kMaxProcFile);
    if (!v4 && !v6) {
      ClearAll();
      m_includeCloned = includeCloned;
      m_errorText = "Can't get routing tables from system";
      return false;
    }
    routes.emplace();
    if (v4) *routes = ParseProcNetRoute(*v4);
    if (v6) {
      std::vector<KernelRoute> six = ParseProcNetIPv6Route(*v6);
      for (auto& route : six) {
        // Both parsers cap their own output, so the cap is applied again to the joined list. IPv4
        // routes come first and are the ones kept when it is reached.
        if (routes->size() >= kMaxRoutes) break;
        routes->push_back(std::move(route));
      }
    }
  }
  InitFromEntries(*routes, includeCloned, now);
  return true;
}
