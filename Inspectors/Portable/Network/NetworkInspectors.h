#pragma once
// "network": one snapshot of the machine's interface-address list, and the interfaces walked in
// it. Every value made from a snapshot keeps a share of its list, so names and positions stay
// valid as long as the expression holds any of them; nothing reads the system again.
//
// Families are given in the numbering content has always used (30 for IPv6, 18 for the link
// level), whatever this system calls them.

#include <cstdint>
#include <string>

#include "Core/SharingPtr.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Interfaces/NetworkInterfaces.h"

// Where snapshots come from: the system's list, or a list a test supplies.
using NetworkListFactory = SharingPtr<IFAddrList const> (*)();
// Installs the factory and gives back the one it replaces; null restores the system's list.
NetworkListFactory SetNetworkListFactory(NetworkListFactory factory);

class network {
 public:
  // A new snapshot: GetIFAddrFailed when the system's list cannot be read.
  network();
  explicit network(SharingPtr<IFAddrList const> const& list);

  SharingPtr<IFAddrList const> const& List() const { return m_list; }
  NetworkAdapterMap const& Adapters() const { return *m_adapters; }
  SharingPtr<NetworkAdapterMap const> const& AdapterShare() const { return m_adapters; }

  // "network".
  static char const* TypeName();

 private:
  SharingPtr<IFAddrList const> m_list;
  SharingPtr<NetworkAdapterMap const> m_adapters;
};

// One adapter of a snapshot's map. It keeps a share of that map, so it stays valid after the
// snapshot it was taken from is gone.
class network_adapter {
 public:
  // The adapter must live in the given map.
  network_adapter(SharingPtr<NetworkAdapterMap const> const& map, NetworkAdapter const& adapter)
      : m_map(map), m_adapter(&adapter) {}

  NetworkAdapter const& Adapter() const { return *m_adapter; }
  SharingPtr<NetworkAdapterMap const> const& Map() const { return m_map; }

  // "network adapter".
  static char const* TypeName();

 private:
  SharingPtr<NetworkAdapterMap const> m_map;
  NetworkAdapter const* m_adapter;
};

// The adapter of exactly that name (bytes compared as they stand); NoSuchObject without one.
network_adapter adapter_of_network_from_name(network const& snapshot, std::string const& name);

class network_interface {
 public:
  explicit network_interface(ifaddrs const& entry);

  std::uint16_t Family() const { return m_family; }
  std::string const& Name() const { return m_name; }
  std::uint32_t Flags() const { return m_flags; }

  // "network interface".
  static char const* TypeName();

 private:
  std::uint16_t m_family;
  std::string m_name;
  std::uint32_t m_flags;
};

// One IP entry as a walk reached it: its alias is whether the entry the walk gave before it has
// the same interface name.
class ip_network_interface : public network_interface {
 public:
  // The position's previous entry counts only with hasPrevious: a walk's first entry has none.
  // The adapter is the one of the entry's name.
  ip_network_interface(IPAddr const& position, bool hasPrevious, SharingPtr<IFAddrList const> const& list,
                       network_adapter const& adapter);

  IPAddressUnified const& Address() const { return m_address; }
  IPAddressUnified const& Broadcast() const { return m_broadcast; }
  IPAddressUnified const& Mask() const { return m_mask; }
  IPAddressUnified const& SubnetAddress() const { return m_subnet; }
  bool Alias() const { return m_alias; }
  bool BroadcastSupport() const;
  SharingPtr<IFAddrList const> const& List() const { return m_list; }
  network_adapter const& Adapter() const { return m_adapter; }

  // "network ip interface".
  static char const* TypeName();

 private:
  IPAddressUnified m_address;
  IPAddressUnified m_broadcast;
  IPAddressUnified m_mask;
  IPAddressUnified m_subnet;
  bool m_alias = false;
  SharingPtr<IFAddrList const> m_list;
  network_adapter m_adapter;
};

// The same entry reached by a walk of IPv4, IPv6 or both kinds; its addresses are of either kind,
// and it has neither name nor family.
class ip_interface_of_adapter_or_network {
 public:
  explicit ip_interface_of_adapter_or_network(ip_network_interface const& inner) : m_inner(inner) {}

  ip_network_interface const& Inner() const { return m_inner; }

  // "network adapter interface".
  static char const* TypeName();

 private:
  ip_network_interface m_inner;
};

class link_network_interface : public network_interface {
 public:
  explicit link_network_interface(LinkAddr const& entry);

  // Empty when the entry has no hardware address or an all-zero one.
  std::string const& MACText() const { return m_mac; }

  // "network link interface".
  static char const* TypeName();

 private:
  std::string m_mac;
};

// The family as content numbers it: 30 for IPv6, 18 for the link level, 0 without an address.
std::uint16_t ContentFamilyOf(ifaddrs const& entry);
// "AF_INET", "AF_LINK", ...; null for a number without a name.
char const* FamilyNameOf(std::uint32_t family);
