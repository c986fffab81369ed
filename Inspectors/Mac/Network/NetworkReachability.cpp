/*
 * Decides whether the network is reachable from the kernel's own tables. ReadNetworkReachability
 * opens one rtnetlink socket and requests the routes, links and addresses in turn; ReadNetlinkDump
 * feeds each datagram to the matching parser until the dump ends, and IsNetworkReachable judges
 * the collected tables. The parsers and the rule touch no socket, and the receive step is passed
 * in as a function, so they also work on prepared bytes. Every length taken from a message is
 * checked against the bytes at hand before it is used.
 */
#include "Inspectors/Mac/Network/NetworkReachability.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Calls `take` with the body of each message of the type asked for, until the end of the dump.
template <typename Take>
bool EachDumpMessage(std::string_view bytes, std::uint16_t type, bool& done, Take take) {
  std::size_t at = 0;
  // The subtraction cannot wrap, because the step at the end of the loop never moves `at` past the
  // end of the bytes.
  while (bytes.size() - at >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    // Copied out instead of cast in place, since the view promises no alignment for the header
    // type.
    std::memcpy(&header, bytes.data() + at, sizeof header);
    std::size_t const length = header.nlmsg_len;
    // The lower bound also guarantees progress: a length of 0 would otherwise leave `at` where it
    // is and loop forever.
    if (length < NLMSG_HDRLEN || length > bytes.size() - at) return false;
    if (header.nlmsg_type == NLMSG_DONE) {
      done = true;
      return true;
    }
    if (header.nlmsg_type == NLMSG_ERROR) return false;
    if (header.nlmsg_type == type) take(bytes.substr(at + NLMSG_HDRLEN, length - NLMSG_HDRLEN));
    // Messages start at multiples of 4, so one of 30 bytes is followed by the next at 32. The last
    // may come without its padding, and then the step is cut to what is left.
    at += std::min(bytes.size() - at, static_cast<std::size_t>(NLMSG_ALIGN(length)));
  }
  // The datagram is used up but `done` is still unset, which tells the caller to receive another.
  return true;
}

// Calls `take` with the type and payload of each attribute from `at` on; false when one overruns
// the body or is shorter than its own header.
template <typename Take>
bool EachAttribute(std::string_view body, std::size_t at, Take take) {
  // Here the padded step is not cut, so `at` may pass the end: a last attribute of 7 bytes moves
  // it by 8. Testing `at` first keeps the subtraction from wrapping.
  while (at < body.size() && body.size() - at >= sizeof(rtattr)) {
    rtattr attribute;
    std::memcpy(&attribute, body.data() + at, sizeof attribute);
    std::size_t const length = attribute.rta_len;
    if (length < sizeof(rtattr) || length > body.size() - at) return false;
    take(attribute.rta_type, body.substr(at + RTA_LENGTH(0), length - RTA_LENGTH(0)));
    at += RTA_ALIGN(length);
  }
  return true;
}

bool IsLoopbackAddress(NetlinkAddress const& entry) {
  if (!entry.ipv6) return entry.address[0] == 127;
  static constexpr IPAddressUnified::Bytes kLoopback6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return entry.address == kLoopback6;
}

// One of these flags is enough to rule a route out as a default route.
constexpr std::uint32_t kUnusableRoute =
    RouteFlag::kReject | RouteFlag::kBlackhole | RouteFlag::kLocal | RouteFlag::kBroadcast | RouteFlag::kMulticast;

}  // namespace

bool ParseLinkDump(std::string_view bytes, std::vector<NetlinkLink>& links, bool& done) {
  return EachDumpMessage(bytes, RTM_NEWLINK, done, [&](std::string_view body) {
    // Returning from the lambda skips just this message; the dump is still read to its end, so
    // `done` is set even when the list is full.
    if (body.size() < sizeof(ifinfomsg) || links.size() >= kMaxNetlinkLinks) return;
    ifinfomsg message;
    std::memcpy(&message, body.data(), sizeof message);
    // Checked before the cast, which would turn a negative index into a large positive one.
    if (message.ifi_index <= 0) return;
    links.push_back({static_cast<std::uint32_t>(message.ifi_index), message.ifi_flags});
  });
}

bool ParseAddressDump(std::string_view bytes, std::vector<NetlinkAddress>& addresses, bool& done) {
  return EachDumpMessage(bytes, RTM_NEWADDR, done, [&](std::string_view body) {
    if (body.size() < sizeof(ifaddrmsg) || addresses.size() >= kMaxNetlinkAddresses) return;
    ifaddrmsg message;
    std::memcpy(&message, body.data(), sizeof message);
    if (message.ifa_family != AF_INET && message.ifa_family != AF_INET6) return;
    NetlinkAddress entry;
    entry.index = message.ifa_index;
    entry.ipv6 = message.ifa_family == AF_INET6;
    // The number of bytes copied below. For IPv4 the other 12 bytes of the address stay zero from
    // its initialisation.
    std::size_t const length = entry.ipv6 ? 16 : 4;
    // The local address where the interface has one (point to point), else the address.
    bool haveLocal = false;
    bool haveAddress = false;
    bool const wellFormed = EachAttribute(body, NLMSG_ALIGN(sizeof(ifaddrmsg)), [&](unsigned type, std::string_view payload) {
      if (payload.size() < length || (type != IFA_LOCAL && type != IFA_ADDRESS)) return;
      if (type == IFA_ADDRESS && haveLocal) return;
      std::memcpy(entry.address.data(), payload.data(), length);
      haveLocal = haveLocal || type == IFA_LOCAL;
      haveAddress = true;
    });
    // Attributes read before a malformed one may already have filled the entry, so the result of
    // the whole walk is needed before it is kept.
    if (wellFormed && haveAddress) addresses.push_back(entry);
  });
}

bool IsNetworkReachable(std::vector<KernelRoute> const& routes, std::vector<NetlinkLink> const& links,
                        std::vector<NetlinkAddress> const& addresses) {
  bool const defaultRoute = std::any_of(routes.begin(), routes.end(), [](KernelRoute const& route) {
    // A prefix length of 0 matches every destination, which is what makes a route the default one.
    return route.prefixLength == 0 && (route.flags & kUnusableRoute) == 0;
  });
  if (!defaultRoute) return false;
  return std::any_of(links.begin(), links.end(), [&](NetlinkLink const& link) {
    if ((link.flags & IFF_UP) == 0 || (link.flags & IFF_LOOPBACK) != 0) return false;
    return std::any_of(addresses.begin(), addresses.end(), [&](NetlinkAddress const& address) {
      // The index ties the address to this very interface; an address on an interface that is down
      // does not help another one that is up.
      return address.index == link.index && !IsLoopbackAddress(address);
    });
  });
}

bool ReadNetlinkDump(NetlinkReceive const& receive, std::function<bool(std::string_view, bool&)> const& parse) {
  // One buffer serves all datagrams, so `parse` must copy what it wants to keep: its view is
  // overwritten by the next receive.
  std::vector<char> buffer(kNetlinkDatagramBytes);
  std::size_t total = 0;
  for (bool done = false; !done;) {
    std::uint32_t sender = 0;
    std::optional<std::size_t> const got = receive(std::span<char>(buffer), sender);
    // A datagram larger than the buffer was cut: its messages cannot be trusted.
    if (!got || *got == 0 || *got > buffer.size()) return false;
    // Only the kernel speaks for the tables.
    if (sender != 0) continue;
    // Counted over the whole dump, so a reply that never sends its end marker still stops at the
    // limit.
    total += *got;
    if (total > kMaxNetlinkDumpBytes) return false;
    if (!parse(std::string_view(buffer.data(), *got), done)) return false;
  }
  return true;
}

namespace {

class RouteSocket {
 public:
  RouteSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {
    if (m_fd < 0) return;
    // A receive that waits five seconds fails instead of blocking forever, and the dump then
    // counts as unread.
    timeval timeout{5, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RouteSocket() {
    if (m_fd >= 0) ::close(m_fd);
  }
  // A copy would close the same descriptor a second time.
  RouteSocket(RouteSocket const&) = delete;
  RouteSocket& operator=(RouteSocket const&) = delete;
  bool Valid() const { return m_fd >= 0; }

  // Sends a dump request with the family header `Request` zeroed and reads the kernel's reply.
  template <typename Request>
  bool Dump(std::uint16_t type, std::function<bool(std::string_view, bool&)> const& parse) {
    struct {
      nlmsghdr header;
      Request message;
    } request{};
    // The length covers the header and the family message: for rtmsg that is 16 + 12 = 28 bytes.
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(Request));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = ++m_sequence;
    // The port id stays zero, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
      return false;
    return ReadNetlinkDump(
        [this](std::span<char> buffer, std::uint32_t& sender) -> std::optional<std::size_t> {
          for (;;) {
            sockaddr_nl from{};
            socklen_t fromLength = sizeof from;
            // MSG_TRUNC makes the call return the datagram's real length even when it did not fit;
            // ReadNetlinkDump needs that to notice a cut one.
            ssize_t const got = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_TRUNC,
                                           reinterpret_cast<sockaddr*>(&from), &fromLength);
            // A signal only interrupts the wait, so the receive is repeated; other errors, the
            // timeout among them, end the dump.
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return std::nullopt;
            sender = from.nl_pid;
            return static_cast<std::size_t>(got);
          }
        },
        parse);
  }

 private:
  int m_fd;
  std::uint32_t m_sequence = 0;
};

}  // namespace

bool ReadNetworkReachability() {
  RouteSocket socket;
  if (!socket.Valid()) return false;
  std::vector<KernelRoute> routes;
  std::vector<NetlinkLink> links;
  std::vector<NetlinkAddress> addresses;
  // The dumps share one socket and so must run one after another, each drained to its end before
  // the next request. The && stops at the first failure, so leftovers of a broken dump are never
  // taken for the reply to a later request.
  bool const read =
      socket.Dump<rtmsg>(RTM_GETROUTE,
                         [&](std::string_view bytes, bool& done) { return ParseRouteDump(bytes, routes, done); }) &&
      socket.Dump<ifinfomsg>(RTM_GETLINK,
                             [&](std::string_view bytes, bool& done) { return ParseLinkDump(bytes, links, done); }) &&
      socket.Dump<ifaddrmsg>(RTM_GETADDR, [&](std::string_view bytes, bool& done) {
        return ParseAddressDump(bytes, addresses, done);
      });
  // Without full tables the rule could wrongly answer false, for example when the addresses are
  // missing, so it is not applied to a partial reading.
  if (!read) return true;
  return IsNetworkReachable(routes, links, addresses);
}
