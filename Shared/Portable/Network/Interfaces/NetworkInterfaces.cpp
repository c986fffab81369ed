#include "Network/Interfaces/NetworkInterfaces.h"

#include <net/if.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

#include "Network/Address/UnifiedSockAddr.h"

namespace {

int FamilyOf(ifaddrs const* entry) { return entry && entry->ifa_addr ? entry->ifa_addr->sa_family : -1; }

bool OfKinds(ifaddrs const* entry, enumWhichIteratedInterfaces kinds) {
  int const family = FamilyOf(entry);
  if (family == AF_INET) return kinds == IPv4Only || kinds == IPv4AndIPv6;
  if (family == AF_INET6) return kinds == IPv6Only || kinds == IPv4AndIPv6;
  return false;
}

// The address of an IP socket address; false for none or another family. Only as many bytes
// as the family's socket address holds are read.
bool ToIPAddress(sockaddr const* address, IPAddressUnified& out) {
  if (!address) return false;
  UnifiedSockAddr copy{};
  if (address->sa_family == AF_INET) {
    std::memcpy(&copy.v4, address, sizeof copy.v4);
  } else if (address->sa_family == AF_INET6) {
    std::memcpy(&copy.v6, address, sizeof copy.v6);
  } else {
    return false;
  }
  out = IPAddressUnified(copy);
  return out.IsValid();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

std::string IFAddr::Name() const {
  return m_entry && m_entry->ifa_name ? std::string(m_entry->ifa_name) : std::string();
}

ifaddrs const* IFAddr::FirstOfKinds(ifaddrs const* from, enumWhichIteratedInterfaces kinds) {
  while (from && !OfKinds(from, kinds)) from = from->ifa_next;
  return from;
}

ifaddrs const* IFAddr::FirstLink(ifaddrs const* from) {
  while (from && FamilyOf(from) != AF_PACKET) from = from->ifa_next;
  return from;
}

IFAddr IFAddr::NextIFAddrWithParam(enumWhichIteratedInterfaces kinds) const {
  return IFAddr(m_entry ? FirstOfKinds(m_entry->ifa_next, kinds) : nullptr);
}

IPAddr IFAddr::NextIPAddrWithParam(enumWhichIteratedInterfaces kinds) const {
  return IPAddr(NextIFAddrWithParam(kinds), m_entry, kinds);
}

IPAddr IFAddr::NextIPAddr() const { return NextIPAddrWithParam(IPv4AndIPv6); }

LinkAddr IFAddr::NextLinkAddr() const {
  return LinkAddr(IFAddr(m_entry ? FirstLink(m_entry->ifa_next) : nullptr));
}

// ---------------------------------------------------------------------------------------------

IPAddr::IPAddr(IFAddr addr, ifaddrs const* from, enumWhichIteratedInterfaces kinds)
    : m_addr(addr), m_from(from), m_kinds(kinds) {
  if (!addr.IsNull() && !OfKinds(addr.Entry(), kinds)) throw NotIPInterface();
}

IPAddr::IPAddr(ifaddrs const* entry) : IPAddr(IFAddr(entry), entry, IPv4AndIPv6) {}

bool IPAddr::TryGetAddress(IPAddressUnified& address) const {
  return !IsNull() && ToIPAddress(m_addr.Entry()->ifa_addr, address);
}

IPAddressUnified IPAddr::Address() const {
  IPAddressUnified address;
  if (!TryGetAddress(address)) throw NoIFAddress();
  return address;
}

bool IPAddr::TryGetBroadcast(IPAddressUnified& address) const {
  if (IsNull() || (m_addr.Entry()->ifa_flags & IFF_BROADCAST) == 0) return false;
  return ToIPAddress(m_addr.Entry()->ifa_broadaddr, address);
}

IPAddressUnified IPAddr::Broadcast() const {
  IPAddressUnified address;
  if (!TryGetBroadcast(address)) throw NoIFBroadcast();
  return address;
}

bool IPAddr::TryGetNetMask(IPAddressUnified& address) const {
  return !IsNull() && ToIPAddress(m_addr.Entry()->ifa_netmask, address);
}

IPAddressUnified IPAddr::NetMask() const {
  IPAddressUnified address;
  if (!TryGetNetMask(address)) throw NoIFNetMask();
  return address;
}

bool IPAddr::TryGetSubnetAddress(IPAddressUnified& address) const {
  IPAddressUnified ip;
  IPAddressUnified mask;
  if (!TryGetAddress(ip) || !TryGetNetMask(mask)) return false;
  address = ip.maskThisAddress(mask, false);
  return true;
}

IPAddressUnified IPAddr::SubnetAddress() const { return Address().maskThisAddress(NetMask(), false); }

// ---------------------------------------------------------------------------------------------

LinkAddr::LinkAddr(IFAddr addr) : m_addr(addr) {
  if (!addr.IsNull() && FamilyOf(addr.Entry()) != AF_PACKET) throw NotIP_FAMILY_LINK();
}

std::string LinkAddr::MACAddressFormattedString(std::string const& separator) const {
  if (IsNull() || !m_addr.Entry()->ifa_addr) throw NoIFAddress();
  auto const* link = reinterpret_cast<sockaddr_ll const*>(m_addr.Entry()->ifa_addr);
  // The length comes from the system's record; never read beyond the room the record has.
  std::size_t const length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
  bool const allZero =
      std::all_of(link->sll_addr, link->sll_addr + length, [](unsigned char b) { return b == 0; });
  if (length == 0 || allZero) return std::string();
  static char const kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    if (i != 0) text += separator;
    text += kDigits[link->sll_addr[i] >> 4];
    text += kDigits[link->sll_addr[i] & 0x0F];
  }
  return text;
}

// ---------------------------------------------------------------------------------------------

IFAddrList::IFAddrList() {
  ifaddrs* head = nullptr;
  if (::getifaddrs(&head) != 0) throw GetIFAddrFailed();
  m_head = head;
  m_release = ::freeifaddrs;
  Count();
}

IFAddrList::IFAddrList(ifaddrs* head, Release release) : m_head(head), m_release(release) { Count(); }

void IFAddrList::Count() {
  for (ifaddrs const* entry = m_head; entry; entry = entry->ifa_next) {
    ++m_entries;
    int const family = FamilyOf(entry);
    if (family == AF_INET) ++m_ipv4;
    if (family == AF_INET6) ++m_ipv6;
    if (family == AF_PACKET) ++m_link;
  }
  m_ip = m_ipv4 + m_ipv6;
}

void IFAddrList::FreeList() {
  if (m_head && m_release) m_release(m_head);
  m_head = nullptr;
}

IFAddr IFAddrList::GetFirstIFAddrWithParam(enumWhichIteratedInterfaces kinds) const {
  return IFAddr(IFAddr::FirstOfKinds(m_head, kinds));
}

IPAddr IFAddrList::GetFirstIPAddrWithParam(enumWhichIteratedInterfaces kinds) const {
  return IPAddr(GetFirstIFAddrWithParam(kinds), m_head, kinds);
}

LinkAddr IFAddrList::GetFirstLinkAddr() const { return LinkAddr(IFAddr(IFAddr::FirstLink(m_head))); }

LinkAddr IFAddrList::GetNamedLinkAddr(std::string const& name) const {
  for (ifaddrs const* entry = IFAddr::FirstLink(m_head); entry; entry = IFAddr::FirstLink(entry->ifa_next))
    if (entry->ifa_name && name == entry->ifa_name) return LinkAddr(entry);
  return LinkAddr();
}

bool IFAddrList::SameIPAddresses(IFAddrList const& other) const {
  IPAddr a = GetFirstIPAddr();
  IPAddr b = other.GetFirstIPAddr();
  for (; !a.IsNull() && !b.IsNull(); a = a.Next(), b = b.Next()) {
    IPAddressUnified x;
    IPAddressUnified y;
    bool const hasX = a.TryGetAddress(x);
    bool const hasY = b.TryGetAddress(y);
    if (hasX != hasY || (hasX && !(x == y))) return false;
  }
  return a.IsNull() && b.IsNull();
}

// ---------------------------------------------------------------------------------------------

NetworkAdapter::NetworkAdapter(SharingPtr<IFAddrList const> const& list, std::string const& name)
    : m_list(list), m_name(name) {
  for (ifaddrs const* entry = list ? list->Head() : nullptr; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name || name != entry->ifa_name) continue;
    m_entries.emplace_back(entry);
    m_up |= (entry->ifa_flags & IFF_UP) != 0;
    m_loopback |= (entry->ifa_flags & IFF_LOOPBACK) != 0;
    m_broadcast |= (entry->ifa_flags & IFF_BROADCAST) != 0;
    m_multicast |= (entry->ifa_flags & IFF_MULTICAST) != 0;
    m_pointToPoint |= (entry->ifa_flags & IFF_POINTOPOINT) != 0;
    if (FamilyOf(entry) == AF_PACKET) m_mac = LinkAddr(entry).MACAddressFormattedString("-");
  }
  if (m_entries.empty()) throw NoNamedInterfaces();
}

IPAddr NetworkAdapter::IPInterface() const {
  for (IFAddr const& entry : m_entries)
    if (FamilyOf(entry.Entry()) == AF_INET) return IPAddr(entry.Entry());
  return IPAddr();
}

IPAddr NetworkAdapter::RequiredIPInterface() const {
  IPAddr const ip = IPInterface();
  if (ip.IsNull()) throw NoIPAddrInterface();
  return ip;
}

IPAddressUnified NetworkAdapter::Address() const { return RequiredIPInterface().Address(); }
IPAddressUnified NetworkAdapter::Broadcast() const { return RequiredIPInterface().Broadcast(); }
IPAddressUnified NetworkAdapter::NetMask() const { return RequiredIPInterface().NetMask(); }
IPAddressUnified NetworkAdapter::SubnetAddress() const { return RequiredIPInterface().SubnetAddress(); }

// ---------------------------------------------------------------------------------------------

NetworkAdapterMap::NetworkAdapterMap(SharingPtr<IFAddrList const> const& list) {
  for (ifaddrs const* entry = list ? list->Head() : nullptr; entry; entry = entry->ifa_next) {
    if (!entry->ifa_name) continue;
    std::string name(entry->ifa_name);
    if (find(name) == end()) emplace(name, NetworkAdapter(list, name));
  }
}
