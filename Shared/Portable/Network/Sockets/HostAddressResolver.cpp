#include "Network/Sockets/HostAddressResolver.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Sockets/SocketHelpers.h"

IPFamilyOrderings IPFamilyOrderings::determineIPFamilyOrderings(ResolveHostAddressesOrderingMode mode) {
  IPFamilyOrderings orderings;
  switch (mode) {
    case IPV6ThenIPV4:
      orderings.addFamily(AF_INET6);
      orderings.addFamily(AF_INET);
      break;
    case OnlyIPV6:
      orderings.addFamily(AF_INET6);
      break;
    case OnlyIPV4:
      orderings.addFamily(AF_INET);
      break;
    default:
      orderings.addFamily(AF_INET);
      orderings.addFamily(AF_INET6);
      break;
  }
  return orderings;
}

void IPFamilyOrderings::addFamily(std::int16_t family) {
  if (m_count >= 2 || !SocketHelpers::IsProtocolFamilyAvailable(family)) return;
  for (std::uint32_t i = 0; i < m_count; ++i)
    if (m_families[i] == family) return;
  m_families[m_count++] = family;
}

HostAddressResolver::HostAddressResolver(UStringRef<UTF8> const& host, std::uint16_t port,
                                         ResolveHostAddressesOrderingMode mode, bool useCombinedStack,
                                         int flags, int protocol, int socketType)
    : m_host(AsStringView(host)),
      m_port(port),
      m_mode(mode),
      m_combined(useCombinedStack && SocketHelpers::IsCombinedIPV6AndIPV4Stack()),
      m_flags(flags),
      m_protocol(protocol),
      m_socketType(socketType) {
  if (m_combined && (flags & AI_PASSIVE) != 0 && !m_host.empty()) m_mode = OnlyIPV6;
  m_orderings = IPFamilyOrderings::determineIPFamilyOrderings(m_mode);
}

HostAddressResolver::~HostAddressResolver() = default;

namespace {

struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

IPAddressUnified AsIPv6(IPAddressUnified address) {
  if (address.IsIPv6()) return address;
  if (address.AddressBytes() == IPAddressUnified::Bytes{}) return IPAddressUnified::IPv6({});
  if (address.isLoopbackAddress()) {
    IPAddressUnified::Bytes loopback{};
    loopback[15] = 1;
    return IPAddressUnified::IPv6(loopback);
  }
  address.mapIPV4IntoIPV6();
  return address;
}

}  // namespace

void HostAddressResolver::AddLookedUp(int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_flags = m_flags;
  hints.ai_socktype = m_socketType;
  hints.ai_protocol = m_protocol;
  ConstDataOfCapacity<10> const service = MakeAsciiDecimalNumeral(m_port);
  std::string const serviceText(ConstData(service).AsStringView());
  addrinfo* found = nullptr;
  // getaddrinfo, not gethostbyname, for both families: the resolver runs on many threads at
  // once, and gethostbyname answers in storage that every thread shares.
  if (::getaddrinfo(m_host.c_str(), serviceText.c_str(), &hints, &found) != 0) return;
  std::unique_ptr<addrinfo, AddrInfoFree> const owner(found);
  for (addrinfo const* entry = found; entry; entry = entry->ai_next)
    if (entry->ai_family == family) m_list->AddNew(*entry, m_port, m_combined);
}

int HostAddressResolver::GetAddressesForIPAddressFamily(SocketIPAddressList*& out, bool fresh) {
  if (fresh) {
    m_list.reset();
    out = nullptr;
  } else {
    out = m_list.get();
  }
  for (;;) {
    ++m_index;
    if (m_index < 0 || static_cast<std::uint32_t>(m_index) >= m_orderings.Count()) return 0;
    int const family = m_orderings[static_cast<std::uint32_t>(m_index)];
    if (family != AF_INET && family != AF_INET6) return 0;
    if (!m_list) m_list = std::make_unique<SocketIPAddressList>();
    out = m_list.get();

    if (m_host.empty()) {
      bool const passive = (m_flags & AI_PASSIVE) != 0;
      IPAddressUnified::Bytes bytes{};
      IPAddressUnified address;
      if (family == AF_INET6) {
        if (!passive) bytes[15] = 1;
        address = IPAddressUnified::IPv6(bytes);
      } else {
        address = passive ? IPAddressUnified::IPv4(0, 0, 0, 0) : IPAddressUnified::IPv4(127, 0, 0, 1);
      }
      m_list->AddNew(address, m_port, m_combined);
      return family;
    }

    if (family == AF_INET6) {
      IPAddressUnified const numeric = TryUTextToIPAddress(UTF8Ref(m_host));
      if (!numeric.IsValid() || !m_list->AddNew(AsIPv6(numeric), m_port, false)) AddLookedUp(AF_INET6);
    } else {
      in_addr parsed{};
      // inet_aton reads every form inet_addr reads, and tells 255.255.255.255 from a failure.
      if (::inet_aton(m_host.c_str(), &parsed) != 0) {
        auto const* b = reinterpret_cast<std::uint8_t const*>(&parsed.s_addr);
        m_list->AddNew(IPAddressUnified::IPv4(b[0], b[1], b[2], b[3]), m_port, m_combined);
      } else {
        AddLookedUp(AF_INET);
      }
    }

    if (!m_list->IsEmpty()) return family;
    if (fresh) {
      m_list.reset();
      out = nullptr;
    }
  }
}

hostent* MultiPlatformGetHostByName(char const* name, hostent* entry, Data buffer) {
  if (!name || !entry) return nullptr;
  hostent* result = nullptr;
  int error = 0;
  if (::gethostbyname_r(name, entry, reinterpret_cast<char*>(buffer.begin()), buffer.size(), &result,
                        &error) != 0)
    return nullptr;
  return result;
}

std::vector<IPAddressUnified> NameToIPAddresses(UStringRef<UTF8> const& name,
                                                ResolveHostAddressesOrderingMode mode) {
  std::vector<IPAddressUnified> addresses;
  HostAddressResolver resolver(name, 1, mode, false, 0, IPPROTO_TCP, SOCK_STREAM);
  SocketIPAddressList* list = nullptr;
  while (resolver.GetAddressesForIPAddressFamily(list, true) != 0) {
    if (!list) continue;
    for (SocketIPAddressNode* node = list->FirstNode(); node; node = node->NextNode())
      if (node->Family() == AF_INET || node->Family() == AF_INET6) addresses.push_back(node->IPAddress());
  }
  return addresses;
}
