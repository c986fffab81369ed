#include "Network/Sockets/SocketIPAddressList.h"

#include <arpa/inet.h>
#include <net/if.h>

#include <cstring>
#include <memory>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"
#include "Network/Sockets/SocketHelpers.h"

namespace {

// The interface a link-local address is reached through: its zone is the interface's index or
// its name ("fe80::1%eth0"); 0 (none) for an empty zone or a name the machine does not have.
std::uint32_t ScopeOfZone(ConstData zone) {
  if (zone.empty()) return 0;
  std::uint32_t scope = 0;
  if (TryReadAsciiDecimalNumeral(zone, scope) == ReadNumeralResult::Read) return scope;
  // The address keeps its zone without NUL, so the text is the whole name.
  return ::if_nametoindex(std::string(zone.AsStringView()).c_str());
}

}  // namespace

SocketIPAddressNode::SocketIPAddressNode() = default;

SocketIPAddressNode::SocketIPAddressNode(addrinfo const& entry, std::uint16_t port, bool mapToIPv6)
    : m_family(static_cast<std::int16_t>(entry.ai_family)) {
  // The entry's own length bounds every copy: the resolver's answer is trusted no further.
  if (entry.ai_family == AF_INET6 && entry.ai_addr && entry.ai_addrlen >= sizeof(sockaddr_in6)) {
    std::memcpy(&m_address.v6, entry.ai_addr, sizeof(sockaddr_in6));
    m_address.v6.sin6_port = htons(port);
    m_length = sizeof(sockaddr_in6);
  } else if (entry.ai_family == AF_INET && entry.ai_addr && entry.ai_addrlen >= sizeof(sockaddr_in)) {
    std::memcpy(&m_address.v4, entry.ai_addr, sizeof(sockaddr_in));
    m_address.v4.sin_port = htons(port);
    m_length = sizeof(sockaddr_in);
    if (mapToIPv6 && SocketHelpers::IsCombinedIPV6AndIPV4Stack()) MapIntoIPv6(port);
  }
  m_numeric = (entry.ai_flags & AI_NUMERICHOST) != 0;
}

SocketIPAddressNode::SocketIPAddressNode(IPAddressUnified const& address, std::uint16_t port, bool mapToIPv6)
    : m_numeric(true) {
  if (address.IsIPv6()) {
    m_family = AF_INET6;
    m_address.v6.sin6_family = AF_INET6;
    m_address.v6.sin6_port = htons(port);
    std::memcpy(&m_address.v6.sin6_addr, address.AddressBytes().data(), 16);
    m_address.v6.sin6_scope_id = ScopeOfZone(address.Zone());
    m_length = sizeof(sockaddr_in6);
    if (address.IsIPv4Mapped()) {
      m_mapped = true;
      m_unmappedIPv4.sin_family = AF_INET;
      m_unmappedIPv4.sin_port = htons(port);
      std::memcpy(&m_unmappedIPv4.sin_addr, address.AddressBytes().data() + 12, 4);
    }
  } else {
    m_family = AF_INET;
    m_address.v4.sin_family = AF_INET;
    m_address.v4.sin_port = htons(port);
    std::memcpy(&m_address.v4.sin_addr, address.AddressBytes().data() + 12, 4);
    m_length = sizeof(sockaddr_in);
    if (mapToIPv6 && SocketHelpers::IsCombinedIPV6AndIPV4Stack()) MapIntoIPv6(port);
  }
}

SocketIPAddressNode::SocketIPAddressNode(SocketIPAddressNode const& other) : ListNode() { *this = other; }

SocketIPAddressNode& SocketIPAddressNode::operator=(SocketIPAddressNode const& other) {
  m_address = other.m_address;
  m_unmappedIPv4 = other.m_unmappedIPv4;
  m_length = other.m_length;
  m_numeric = other.m_numeric;
  m_mapped = other.m_mapped;
  m_family = other.m_family;
  return *this;
}

void SocketIPAddressNode::MapIntoIPv6(std::uint16_t port) {
  m_unmappedIPv4 = m_address.v4;
  std::uint8_t mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  std::memcpy(mapped + 12, &m_unmappedIPv4.sin_addr, 4);
  m_address = UnifiedSockAddr{};
  m_address.v6.sin6_family = AF_INET6;
  m_address.v6.sin6_port = htons(port);
  std::memcpy(&m_address.v6.sin6_addr, mapped, 16);
  m_family = AF_INET6;
  m_mapped = true;
  m_length = sizeof(sockaddr_in6);
}

int SocketIPAddressNode::EffectiveFamily(bool treatMappedAsIPv4) const {
  return treatMappedAsIPv4 && m_mapped ? AF_INET : m_family;
}

SocketIPAddressNode* SocketIPAddressNode::NextOfDifferentFamily(bool treatMappedAsIPv4) const {
  int const family = EffectiveFamily(treatMappedAsIPv4);
  for (SocketIPAddressNode* node = NextNode(); node; node = node->NextNode())
    if (node->EffectiveFamily(treatMappedAsIPv4) != family) return node;
  return nullptr;
}

SocketIPAddressList::~SocketIPAddressList() { RemoveAll(); }

bool SocketIPAddressList::AddNew(addrinfo const& entry, std::uint16_t port, bool mapToIPv6) {
  if (entry.ai_family != AF_INET && entry.ai_family != AF_INET6) return false;
  auto node = std::make_unique<SocketIPAddressNode>(entry, port, mapToIPv6);
  // An entry too short for its family's address gives a node without one; it is of no use.
  if (node->Length() == 0) return false;
  Add(node.release(), AfterEnd);
  return true;
}

bool SocketIPAddressList::AddNew(IPAddressUnified const& address, std::uint16_t port, bool mapToIPv6) {
  if (!address.IsValid()) return false;
  Add(new SocketIPAddressNode(address, port, mapToIPv6), AfterEnd);
  return true;
}

void SocketIPAddressList::RemoveAll() {
  while (ListNode* node = First()) {
    Remove(node);
    delete static_cast<SocketIPAddressNode*>(node);
  }
}
