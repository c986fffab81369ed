#pragma once
// The machine's interface addresses as a small object model over one snapshot of getifaddrs:
// IFAddrList owns the snapshot and counts its entries by kind; IFAddr, IPAddr and LinkAddr walk
// it by kind (IPv4, IPv6, link layer) and hand out addresses, masks, broadcasts and hardware
// address text; NetworkAdapter gathers the entries of one interface, and NetworkAdapterMap
// holds one adapter per interface name.
//
// The kind of an entry is the family of its address: AF_INET, AF_INET6, or AF_PACKET for the
// link layer (a sockaddr_ll). Walkers point into the snapshot and are valid while it lives;
// adapters keep it alive through their shared reference.

#include <ifaddrs.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/SharingPtr.h"
#include "Network/Address/IPAddressUnified.h"

enum enumWhichIteratedInterfaces : std::int32_t { IPv4Only = 0, IPv6Only = 1, IPv4AndIPv6 = 2 };

// getifaddrs failed.
class GetIFAddrFailed {};
class NoIFAddress {};
class NoIFBroadcast {};
class NoIFNetMask {};
// An entry of another kind where an IP entry of the walk's kinds was needed.
class NotIPInterface {};
// An entry that is not a link-layer entry where one was needed.
class NotIP_FAMILY_LINK {};
class NoNamedInterfaces : public DebuggableException {};
class NoIPAddrInterface : public DebuggableException {};

class IPAddr;
class LinkAddr;

// One entry of the list; null past the end.
class IFAddr {
 public:
  explicit IFAddr(ifaddrs const* entry = nullptr) : m_entry(entry) {}

  ifaddrs const* Entry() const { return m_entry; }
  bool IsNull() const { return m_entry == nullptr; }
  // The interface name; empty for a null entry.
  std::string Name() const;

  IFAddr NextIFAddrWithParam(enumWhichIteratedInterfaces kinds) const;
  IPAddr NextIPAddrWithParam(enumWhichIteratedInterfaces kinds) const;
  IPAddr NextIPAddr() const;
  LinkAddr NextLinkAddr() const;

  // The first entry from this one on (included) of the kinds; used by the walks.
  static ifaddrs const* FirstOfKinds(ifaddrs const* from, enumWhichIteratedInterfaces kinds);
  static ifaddrs const* FirstLink(ifaddrs const* from);

 private:
  ifaddrs const* m_entry;
};

// An IPv4 or IPv6 entry (or null) and the kinds of the walk that reached it.
class IPAddr {
 public:
  IPAddr() : m_addr(nullptr), m_from(nullptr), m_kinds(IPv4AndIPv6) {}
  // The entry must be null or of the kinds, else NotIPInterface.
  IPAddr(IFAddr addr, ifaddrs const* from, enumWhichIteratedInterfaces kinds);
  // A null, IPv4 or IPv6 entry, else NotIPInterface; the walk takes both kinds.
  explicit IPAddr(ifaddrs const* entry);

  IFAddr const& Addr() const { return m_addr; }
  bool IsNull() const { return m_addr.IsNull(); }
  ifaddrs const* ReachedFrom() const { return m_from; }
  enumWhichIteratedInterfaces Kinds() const { return m_kinds; }
  // The next entry of the same kinds.
  IPAddr Next() const { return m_addr.NextIPAddrWithParam(m_kinds); }

  // An IPv6 scope id becomes the zone. NoIFAddress without an address.
  IPAddressUnified Address() const;
  bool TryGetAddress(IPAddressUnified& address) const;
  // Only for an entry flagged IFF_BROADCAST that has one; else NoIFBroadcast.
  IPAddressUnified Broadcast() const;
  bool TryGetBroadcast(IPAddressUnified& address) const;
  // NoIFNetMask without one.
  IPAddressUnified NetMask() const;
  bool TryGetNetMask(IPAddressUnified& address) const;
  // The address masked with the netmask.
  IPAddressUnified SubnetAddress() const;
  bool TryGetSubnetAddress(IPAddressUnified& address) const;

 private:
  IFAddr m_addr;
  ifaddrs const* m_from;
  enumWhichIteratedInterfaces m_kinds;
};

// A link-layer entry (or null).
class LinkAddr {
 public:
  LinkAddr() : m_addr(nullptr) {}
  // The entry must be null or a link-layer entry with an address, else NotIP_FAMILY_LINK.
  explicit LinkAddr(IFAddr addr);
  explicit LinkAddr(ifaddrs const* entry) : LinkAddr(IFAddr(entry)) {}

  IFAddr const& Addr() const { return m_addr; }
  bool IsNull() const { return m_addr.IsNull(); }
  LinkAddr Next() const { return m_addr.NextLinkAddr(); }

  // The hardware address bytes as pairs of lower-case hex digits joined by the separator
  // ("00-1a-2b-3c-4d-5e" with "-"); empty when there are no bytes or all are zero.
  // NoIFAddress for a null entry.
  std::string MACAddressFormattedString(std::string const& separator) const;

 private:
  IFAddr m_addr;
};

class IFAddrList {
 public:
  // Releases a list that the constructor was given.
  using Release = void (*)(ifaddrs*);

  // A snapshot of the machine's list; GetIFAddrFailed when the system cannot give one.
  IFAddrList();
  // Takes over a list supplied by another source, released with the function given (none
  // leaves it to the caller).
  IFAddrList(ifaddrs* head, Release release);
  IFAddrList(IFAddrList const&) = delete;
  IFAddrList& operator=(IFAddrList const&) = delete;
  ~IFAddrList() { FreeList(); }

  void FreeList();

  ifaddrs const* Head() const { return m_head; }
  std::uint32_t EntryCount() const { return m_entries; }
  std::uint32_t IPCount() const { return m_ip; }
  std::uint32_t IPv4Count() const { return m_ipv4; }
  std::uint32_t IPv6Count() const { return m_ipv6; }
  std::uint32_t LinkCount() const { return m_link; }

  IFAddr GetFirstIFAddrWithParam(enumWhichIteratedInterfaces kinds) const;
  IPAddr GetFirstIPAddrWithParam(enumWhichIteratedInterfaces kinds) const;
  IPAddr GetFirstIPAddr() const { return GetFirstIPAddrWithParam(IPv4AndIPv6); }
  LinkAddr GetFirstLinkAddr() const;
  // The first link-layer entry of that interface name; null when there is none.
  LinkAddr GetNamedLinkAddr(std::string const& name) const;

  // The IP entries of both lists, pairwise in order, are equal addresses (family, bytes, zone),
  // and both walks end together.
  bool SameIPAddresses(IFAddrList const& other) const;

 private:
  void Count();

  ifaddrs* m_head = nullptr;
  Release m_release = nullptr;
  std::uint32_t m_entries = 0;
  std::uint32_t m_ip = 0;
  std::uint32_t m_ipv4 = 0;
  std::uint32_t m_ipv6 = 0;
  std::uint32_t m_link = 0;
};

// Every entry of one interface name, in list order, with its flags ORed over them.
class NetworkAdapter {
 public:
  NetworkAdapter() = default;
  // NoNamedInterfaces when no entry has the name.
  NetworkAdapter(SharingPtr<IFAddrList const> const& list, std::string const& name);

  std::vector<IFAddr> const& Entries() const { return m_entries; }
  std::string const& Name() const { return m_name; }
  SharingPtr<IFAddrList const> const& List() const { return m_list; }
  // Of the last link-layer entry; empty when there is none.
  std::string const& MACAddress() const { return m_mac; }
  bool IsUp() const { return m_up; }
  bool IsLoopback() const { return m_loopback; }
  bool IsBroadcast() const { return m_broadcast; }
  bool IsMulticast() const { return m_multicast; }
  bool IsPointToPoint() const { return m_pointToPoint; }

  // The first IPv4 entry; null when there is none (IPv6 entries are never chosen).
  IPAddr IPInterface() const;
  // Those of IPInterface(); NoIPAddrInterface when the adapter has no IPv4 entry.
  IPAddressUnified Address() const;
  IPAddressUnified Broadcast() const;
  IPAddressUnified NetMask() const;
  IPAddressUnified SubnetAddress() const;

 private:
  IPAddr RequiredIPInterface() const;

  std::vector<IFAddr> m_entries;
  SharingPtr<IFAddrList const> m_list;
  bool m_up = false;
  bool m_loopback = false;
  bool m_broadcast = false;
  bool m_multicast = false;
  bool m_pointToPoint = false;
  std::string m_name;
  std::string m_mac;
};

// One adapter per interface name, in byte-wise name order.
class NetworkAdapterMap : public std::map<std::string, NetworkAdapter> {
 public:
  explicit NetworkAdapterMap(SharingPtr<IFAddrList const> const& list);
};
