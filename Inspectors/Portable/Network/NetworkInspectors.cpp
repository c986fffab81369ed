#include "Inspectors/Portable/Network/NetworkInspectors.h"

#include <net/if.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <iterator>
#include <vector>
#include <optional>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Network/CidrSubnetInspectors.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Core/Ascii/Ascii.h"
#include "Strings/CaseMapping.h"

namespace {

SharingPtr<IFAddrList const> SystemList() { return SharingPtr<IFAddrList const>(new IFAddrList()); }

std::atomic<NetworkListFactory> g_factory{&SystemList};

// The numbers content uses for the families this system numbers otherwise.
constexpr std::uint16_t kContentIPv6 = 30;
constexpr std::uint16_t kContentLink = 18;

}  // namespace

NetworkListFactory SetNetworkListFactory(NetworkListFactory factory) {
  return g_factory.exchange(factory ? factory : &SystemList);
}

char const* network::TypeName() { return "network"; }
char const* network_adapter::TypeName() { return "network adapter"; }
char const* network_interface::TypeName() { return "network interface"; }
char const* ip_network_interface::TypeName() { return "network ip interface"; }
char const* link_network_interface::TypeName() { return "network link interface"; }
char const* ip_interface_of_adapter_or_network::TypeName() { return "network adapter interface"; }

network::network() : network(g_factory.load()()) {}

network::network(SharingPtr<IFAddrList const> const& list)
    : m_list(list), m_adapters(new NetworkAdapterMap(list)) {}

network_adapter adapter_of_network_from_name(network const& snapshot, std::string const& name) {
  auto const found = snapshot.Adapters().find(name);
  if (found == snapshot.Adapters().end()) throw NoSuchObject();
  return network_adapter(snapshot.AdapterShare(), found->second);
}

std::uint16_t ContentFamilyOf(ifaddrs const& entry) {
  if (!entry.ifa_addr) return 0;
  switch (entry.ifa_addr->sa_family) {
    case AF_INET6:
      return kContentIPv6;
    case AF_PACKET:
      return kContentLink;
    default:
      return entry.ifa_addr->sa_family;
  }
}

char const* FamilyNameOf(std::uint32_t family) {
  static constexpr std::array<char const*, 42> kNames = {
      "AF_UNSPEC",     "AF_UNIX",       "AF_INET",          "AF_IMPLINK",     "AF_PUP",
      "AF_CHAOS",      "AF_NS",         "AF_ISO",           "AF_ECMA",        "AF_DATAKIT",
      "AF_CCITT",      "AF_SNA",        "AF_DECnet",        "AF_DLI",         "AF_LAT",
      "AF_HYLINK",     "AF_APPLETALK",  "AF_ROUTE",         "AF_LINK",        "pseudo_AF_XTP",
      "AF_COIP",       "AF_CNT",        "pseudo_AF_RTIP",   "AF_IPX",         "AF_SIP",
      "pseudo_AF_PIP", nullptr,         "AF_NDRV",          "AF_ISDN",        "pseudo_AF_KEY",
      "AF_INET6",      "AF_NATM",       "AF_SYSTEM",        "AF_NETBIOS",     "AF_PPP",
      "pseudo_AF_HDRCMPLT", "AF_RESERVED_36", nullptr,      nullptr,          nullptr,
      nullptr,         "AF_MAX"};
  return family < kNames.size() ? kNames[family] : nullptr;
}

network_interface::network_interface(ifaddrs const& entry)
    : m_family(ContentFamilyOf(entry)), m_name(entry.ifa_name ? entry.ifa_name : ""), m_flags(entry.ifa_flags) {}

ip_network_interface::ip_network_interface(IPAddr const& position, bool hasPrevious,
                                           SharingPtr<IFAddrList const> const& list, network_adapter const& adapter)
    : network_interface(*position.Addr().Entry()), m_list(list), m_adapter(adapter) {
  ifaddrs const* const previous = hasPrevious ? position.ReachedFrom() : nullptr;
  m_alias = previous != nullptr && previous->ifa_name != nullptr && Name() == previous->ifa_name;
  position.TryGetAddress(m_address);
  if (BroadcastSupport()) position.TryGetBroadcast(m_broadcast);
  position.TryGetNetMask(m_mask);
  position.TryGetSubnetAddress(m_subnet);
}

bool ip_network_interface::BroadcastSupport() const {
  return Family() == AF_INET && (Flags() & (IFF_BROADCAST | IFF_LOOPBACK)) == IFF_BROADCAST && !m_alias;
}

link_network_interface::link_network_interface(LinkAddr const& entry)
    : network_interface(*entry.Addr().Entry()), m_mac(entry.MACAddressFormattedString("-")) {}

namespace {

inspector_string NFCString(std::string const& text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(CanonicalNFC(UStringRef<UTF8>(bytes, bytes + text.size())));
}

// --- The snapshot and its walks ------------------------------------------------------------------

network Network_of_world() { return network(); }

class InterfaceIterator {
 public:
  network_interface First(Of, network const& snapshot) {
    m_next = snapshot.List()->Head();
    return Next(Of{}, snapshot);
  }
  network_interface Next(Of, network const&) {
    if (!m_next) throw NoSuchObject();
    ifaddrs const& entry = *m_next;
    m_next = entry.ifa_next;
    return network_interface(entry);
  }

 private:
  ifaddrs const* m_next = nullptr;
};

network_interface Interface_of(unsigned long long n, network const& snapshot) {
  if (n == 0 || n > snapshot.List()->EntryCount()) throw NoSuchObject();
  ifaddrs const* entry = snapshot.List()->Head();
  for (unsigned long long i = 1; entry && i < n; ++i) entry = entry->ifa_next;
  if (!entry) throw NoSuchObject();
  return network_interface(*entry);
}

// The entries of the selection in list order; the first has no previous entry.
class IPInterfaceWalk {
 public:
  IPInterfaceWalk(network const& snapshot, enumWhichIteratedInterfaces selection)
      : m_snapshot(snapshot), m_position(snapshot.List()->GetFirstIPAddrWithParam(selection)) {}

  ip_network_interface Take() {
    if (m_position.IsNull()) throw NoSuchObject();
    IPAddr const current = m_position;
    bool const hasPrevious = !m_first;
    m_first = false;
    m_position = current.Next();
    return ip_network_interface(current, hasPrevious, m_snapshot.List(),
                                adapter_of_network_from_name(m_snapshot, current.Addr().Name()));
  }

 private:
  network m_snapshot;
  IPAddr m_position;
  bool m_first = true;
};

class IPInterfaceIterator {
 public:
  ip_network_interface First(Of, network const& snapshot) {
    m_walk.emplace(snapshot, IPv4Only);
    return m_walk->Take();
  }
  ip_network_interface Next(Of, network const&) { return m_walk->Take(); }

 private:
  std::optional<IPInterfaceWalk> m_walk;
};

template <enumWhichIteratedInterfaces Selection>
class AdapterInterfaceIterator {
 public:
  ip_interface_of_adapter_or_network First(Of, network const& snapshot) {
    m_walk.emplace(snapshot, Selection);
    return ip_interface_of_adapter_or_network(m_walk->Take());
  }
  ip_interface_of_adapter_or_network Next(Of, network const&) {
    return ip_interface_of_adapter_or_network(m_walk->Take());
  }

 private:
  std::optional<IPInterfaceWalk> m_walk;
};

ip_network_interface IpInterface_ip_of_network(unsigned long long n, network const& snapshot) {
  if (n == 0 || n > snapshot.List()->IPCount()) throw NoSuchObject();
  IPInterfaceWalk walk(snapshot, IPv4Only);
  for (unsigned long long i = 1; i < n; ++i) walk.Take();
  return walk.Take();
}

// The first IPv4 entry not on a loopback interface, from a snapshot of its own.
ip_network_interface PrimaryInternetConnectionOfWorld() {
  network const snapshot;
  IPInterfaceWalk walk(snapshot, IPv4Only);
  for (;;) {
    ip_network_interface candidate = walk.Take();
    if ((candidate.Flags() & IFF_LOOPBACK) == 0) return candidate;
  }
}

class LinkInterfaceIterator {
 public:
  link_network_interface First(Of, network const& snapshot) {
    m_next = snapshot.List()->GetFirstLinkAddr();
    return Next(Of{}, snapshot);
  }
  link_network_interface Next(Of, network const&) {
    if (m_next.IsNull()) throw NoSuchObject();
    LinkAddr const current = m_next;
    m_next = current.Next();
    return link_network_interface(current);
  }

 private:
  LinkAddr m_next;
};

link_network_interface LinkInterface_of(unsigned long long n, network const& snapshot) {
  if (n == 0 || n > snapshot.List()->LinkCount()) throw NoSuchObject();
  LinkAddr entry = snapshot.List()->GetFirstLinkAddr();
  for (unsigned long long i = 1; !entry.IsNull() && i < n; ++i) entry = entry.Next();
  if (entry.IsNull()) throw NoSuchObject();
  return link_network_interface(entry);
}

// --- Every entry --------------------------------------------------------------------------------

integer FamilyOf(network_interface const& value) { return integer(std::int64_t{value.Family()}); }

inspector_string FamilyNameOfInterface(network_interface const& value) {
  char const* const name = FamilyNameOf(value.Family());
  if (!name) throw NoSuchObject();
  return NFCString(name);
}

template <typename T>
inspector_string NameOf(T const& value) {
  return NFCString(value.Name());
}

template <typename T, unsigned Flag>
boolean HasFlag(T const& value) {
  return boolean((value.Flags() & Flag) != 0);
}

// --- IP entries ---------------------------------------------------------------------------------

ipv4_inspector_address AddressOf(ip_network_interface const& value) { return ipv4_inspector_address(value.Address()); }
boolean AliasOf(ip_network_interface const& value) { return boolean(value.Alias()); }
ipv4_inspector_address BroadcastAddressOf(ip_network_interface const& value) {
  if (!value.BroadcastSupport()) throw NoSuchObject();
  return ipv4_inspector_address(value.Broadcast());
}
boolean BroadcastSupportOf(ip_network_interface const& value) { return boolean(value.BroadcastSupport()); }
inspector_string CidrAddressOf(ip_network_interface const& value) {
  return IPSubnetInspectorString(value.Address(), value.Mask(), false);
}
inspector_string CidrStringOf(ip_network_interface const& value) {
  return IPSubnetInspectorString(value.Address(), value.Mask(), true);
}
cidr_inspector_subnet CidrSubnetOf(ip_network_interface const& value) {
  return cidr_inspector_subnet(IPSubnetUnified(value.Address().maskThisAddress(value.Mask(), false), value.Mask()));
}
inspector_string MACAddressFromIPOf(ip_network_interface const& value) {
  if (value.Flags() & IFF_LOOPBACK) throw NoSuchObject();
  LinkAddr const link = value.List()->GetNamedLinkAddr(value.Name());
  if (link.IsNull()) throw NoSuchObject();
  std::string const text = link.MACAddressFormattedString("-");
  if (text.empty()) throw NoSuchObject();
  return NFCString(text);
}
ipv4_inspector_address SubnetAddressOf(ip_network_interface const& value) {
  return ipv4_inspector_address(value.SubnetAddress());
}
ipv4_inspector_address SubnetMaskOf(ip_network_interface const& value) { return ipv4_inspector_address(value.Mask()); }

// The phrases of "network adapter interface": those of its entry, with addresses of either kind.
template <typename R, R (*Get)(ip_network_interface const&)>
R OfInner(ip_interface_of_adapter_or_network const& value) {
  return Get(value.Inner());
}
template <ipv4_inspector_address (*Get)(ip_network_interface const&)>
ipv4or6_inspector_address EitherKindOfInner(ip_interface_of_adapter_or_network const& value) {
  return ipv4or6_inspector_address(Get(value.Inner()).Address());
}

inspector_string MACAddressFromLinkOf(link_network_interface const& value) {
  if (value.MACText().empty()) throw NoSuchObject();
  return NFCString(value.MACText());
}

// --- Adapters ------------------------------------------------------------------------------------

network_adapter AdapterOf(ip_interface_of_adapter_or_network const& value) { return value.Inner().Adapter(); }

class AdapterIterator {
 public:
  network_adapter First(Of, network const& snapshot) {
    m_next = snapshot.Adapters().begin();
    return Next(Of{}, snapshot);
  }
  network_adapter Next(Of, network const& snapshot) {
    if (m_next == snapshot.Adapters().end()) throw NoSuchObject();
    NetworkAdapter const& current = (m_next++)->second;
    return network_adapter(snapshot.AdapterShare(), current);
  }

 private:
  NetworkAdapterMap::const_iterator m_next;
};

bool BeginsWithIgnoringCase(std::string const& name, ConstData prefix) {
  return name.size() >= prefix.size() && Ascii::EqualIgnoringCase(ConstData(name).First(prefix.size()), prefix);
}

class NamedAdapterIterator {
 public:
  network_adapter First(inspector_string const& prefix, Of, network const& snapshot) {
    m_next = snapshot.Adapters().begin();
    return Next(prefix, Of{}, snapshot);
  }
  network_adapter Next(inspector_string const& prefix, Of, network const& snapshot) {
    ConstData const wanted = prefix.Bytes();
    while (m_next != snapshot.Adapters().end()) {
      NetworkAdapter const& current = (m_next++)->second;
      if (BeginsWithIgnoringCase(current.Name(), wanted)) return network_adapter(snapshot.AdapterShare(), current);
    }
    throw NoSuchObject();
  }

 private:
  NetworkAdapterMap::const_iterator m_next;
};

network_adapter Adapter_of(unsigned long long n, network const& snapshot) {
  if (n == 0 || n > snapshot.Adapters().size()) throw NoSuchObject();
  auto position = snapshot.Adapters().begin();
  std::advance(position, static_cast<std::ptrdiff_t>(n - 1));
  return network_adapter(snapshot.AdapterShare(), position->second);
}

network_adapter adapter_of_network(inspector_string const& name, Of, network const& snapshot) {
  return adapter_of_network_from_name(snapshot, MakeString(name.Bytes()));
}

// The first IPv4 entry, whose address phrases are those of the adapter; NoSuchObject without one.
IPAddr FirstIPv4Of(network_adapter const& value) {
  IPAddr const entry = value.Adapter().IPInterface();
  if (entry.IsNull()) throw NoSuchObject();
  return entry;
}

ipv4_inspector_address Ipv4AddressOfAdapter(network_adapter const& value) {
  return ipv4_inspector_address(FirstIPv4Of(value).Address());
}
// NoIFBroadcast leaves the evaluation when the entry cannot broadcast (a point to point peer in
// the same slot is no broadcast address): an adapter that exists but has no broadcast address is
// a fault to report, not a missing value.
ipv4_inspector_address Ipv4BroadcastAddressOfAdapter(network_adapter const& value) {
  return ipv4_inspector_address(FirstIPv4Of(value).Broadcast());
}
inspector_string CidrAddressOfAdapter(network_adapter const& value) {
  IPAddr const entry = FirstIPv4Of(value);
  return IPSubnetInspectorString(entry.Address(), entry.NetMask(), false);
}
inspector_string Ipv4CidrOfAdapter(network_adapter const& value) {
  IPAddr const entry = FirstIPv4Of(value);
  return IPSubnetInspectorString(entry.Address(), entry.NetMask(), true);
}
cidr_inspector_subnet Ipv4CidrSubnetOfAdapter(network_adapter const& value) {
  IPAddr const entry = FirstIPv4Of(value);
  IPAddressUnified const mask = entry.NetMask();
  return cidr_inspector_subnet(IPSubnetUnified(entry.Address().maskThisAddress(mask, false), mask));
}
inspector_string MACAddressOfAdapter(network_adapter const& value) {
  if (value.Adapter().MACAddress().empty()) throw NoSuchObject();
  return NFCString(value.Adapter().MACAddress());
}
inspector_string NameOfAdapter(network_adapter const& value) { return NFCString(value.Adapter().Name()); }
ipv4_inspector_address Ipv4SubnetAddressOfAdapter(network_adapter const& value) {
  return ipv4_inspector_address(FirstIPv4Of(value).SubnetAddress());
}
ipv4_inspector_address Ipv4SubnetOfAdapter(network_adapter const& value) {
  return ipv4_inspector_address(FirstIPv4Of(value).NetMask());
}

template <bool (NetworkAdapter::*Flag)() const>
boolean AdapterFlag(network_adapter const& value) {
  return boolean((value.Adapter().*Flag)());
}

// The adapter's own entries of the selection's families, in list order. None has a previous
// entry: an address reached through its adapter is never an alias.
class AdapterEntryWalk {
 public:
  void Start(network_adapter const& adapter) {
    m_adapter.emplace(adapter);
    m_next = 0;
  }
  template <typename Accept>
  IFAddr Take(Accept accept) {
    std::vector<IFAddr> const& entries = m_adapter->Adapter().Entries();
    while (m_next < entries.size()) {
      IFAddr const entry = entries[m_next++];
      if (accept(ContentFamilyOf(*entry.Entry()))) return entry;
    }
    throw NoSuchObject();
  }
  ip_network_interface TakeIP(enumWhichIteratedInterfaces selection) {
    IFAddr const entry = Take([selection](std::uint16_t family) {
      return (family == AF_INET && selection != IPv6Only) || (family == kContentIPv6 && selection != IPv4Only);
    });
    return ip_network_interface(IPAddr(entry.Entry()), false, m_adapter->Adapter().List(), *m_adapter);
  }

 private:
  std::optional<network_adapter> m_adapter;
  std::size_t m_next = 0;
};

template <enumWhichIteratedInterfaces Selection>
class AdapterIPInterfaceIterator {
 public:
  ip_interface_of_adapter_or_network First(Of, network_adapter const& adapter) {
    m_walk.Start(adapter);
    return Next(Of{}, adapter);
  }
  ip_interface_of_adapter_or_network Next(Of, network_adapter const&) {
    return ip_interface_of_adapter_or_network(m_walk.TakeIP(Selection));
  }

 private:
  AdapterEntryWalk m_walk;
};

class AdapterIPv4InterfaceIterator {
 public:
  ip_network_interface First(Of, network_adapter const& adapter) {
    m_walk.Start(adapter);
    return Next(Of{}, adapter);
  }
  ip_network_interface Next(Of, network_adapter const&) { return m_walk.TakeIP(IPv4Only); }

 private:
  AdapterEntryWalk m_walk;
};

class AdapterEntryIterator {
 public:
  network_interface First(Of, network_adapter const& adapter) {
    m_walk.Start(adapter);
    return Next(Of{}, adapter);
  }
  network_interface Next(Of, network_adapter const&) {
    return network_interface(*m_walk.Take([](std::uint16_t) { return true; }).Entry());
  }

 private:
  AdapterEntryWalk m_walk;
};

class AdapterLinkIterator {
 public:
  link_network_interface First(Of, network_adapter const& adapter) {
    m_walk.Start(adapter);
    return Next(Of{}, adapter);
  }
  link_network_interface Next(Of, network_adapter const&) {
    return link_network_interface(LinkAddr(m_walk.Take([](std::uint16_t family) { return family == kContentLink; })));
  }

 private:
  AdapterEntryWalk m_walk;
};

using IP = ip_network_interface;

// Registered in this order; unregistered in reverse at exit.
Type<network, NotFingerprintable> const networkType;
Type<network_interface, NotFingerprintable> const interfaceType;
DerivedType<ip_network_interface, network_interface, NotFingerprintable> const ipInterfaceType;
DerivedType<link_network_interface, network_interface, NotFingerprintable> const linkInterfaceType;
Type<network_adapter, NotFingerprintable> const adapterType;

GlobalProperty<network> const networkOfWorld("network", "networks", Network_of_world, nullptr);
GlobalProperty<ip_network_interface> const primaryConnection("primary internet connection",
                                                             "primary internet connections",
                                                             PrimaryInternetConnectionOfWorld, nullptr);
IteratedPropertyOfObject<InterfaceIterator, network_interface, network> const interfaces(
    "interface", "interfaces", &InterfaceIterator::First, &InterfaceIterator::Next, nullptr);
NumberedProperty<network, network_interface> const numberedInterface("interface", "interfaces", Interface_of,
                                                                     DependsOnlyOnParameters);
Property<network_interface, integer> const family("family", "families", FamilyOf, nullptr);
Property<network_interface, inspector_string> const familyName("family name", "family names",
                                                               FamilyNameOfInterface, nullptr);
Property<network_interface, inspector_string> const name("name", "names", NameOf<network_interface>, nullptr);
Property<network_interface, boolean> const up("up", "ups", HasFlag<network_interface, IFF_UP>, nullptr);

IteratedPropertyOfObject<IPInterfaceIterator, ip_network_interface, network> const ipInterfaces(
    "ip interface", "ip interfaces", &IPInterfaceIterator::First, &IPInterfaceIterator::Next, nullptr);
NumberedProperty<network, ip_network_interface> const numberedIPInterface(
    "ip interface", "ip interfaces", IpInterface_ip_of_network, DependsOnlyOnParameters);
Property<IP, ipv4_inspector_address> const ipAddress("address", "addresses", AddressOf, nullptr);
Property<IP, boolean> const ipAlias("alias", "aliases", AliasOf, nullptr);
Property<IP, ipv4_inspector_address> const ipBroadcast("broadcast address", "broadcast addresses",
                                                       BroadcastAddressOf, nullptr);
Property<IP, boolean> const ipBroadcastSupport("broadcast support", "broadcast supports", BroadcastSupportOf,
                                               nullptr);
Property<IP, inspector_string> const ipCidrAddress("cidr address", "cidr addresses", CidrAddressOf, nullptr);
Property<IP, inspector_string> const ipCidrString("cidr string", "cidr strings", CidrStringOf, nullptr);
Property<IP, cidr_inspector_subnet> const ipCidrSubnet("cidr subnet", "cidr subnets", CidrSubnetOf, nullptr);
Property<IP, boolean> const ipLoopback("loopback", "loopbacks", HasFlag<IP, IFF_LOOPBACK>, nullptr);
Property<IP, inspector_string> const ipMAC("mac address", "mac addresses", MACAddressFromIPOf, nullptr);
Property<IP, boolean> const ipMulticast("multicast support", "multicast supports", HasFlag<IP, IFF_MULTICAST>,
                                        nullptr);
Property<IP, inspector_string> const ipName("name", "names", NameOf<IP>, nullptr);
Property<IP, boolean> const ipPointToPoint("point to point", "point to points", HasFlag<IP, IFF_POINTOPOINT>,
                                           nullptr);
Property<IP, ipv4_inspector_address> const ipSubnetAddress("subnet address", "subnet addresses", SubnetAddressOf,
                                                           nullptr);
Property<IP, ipv4_inspector_address> const ipSubnetMask("subnet mask", "subnet masks", SubnetMaskOf, nullptr);
Property<IP, boolean> const ipUp("up", "ups", HasFlag<IP, IFF_UP>, nullptr);

using AI = ip_interface_of_adapter_or_network;
Type<AI, NotFingerprintable> const adapterInterfaceType;
IteratedPropertyOfObject<AdapterInterfaceIterator<IPv4Only>, AI, network> const ipv4Interfaces(
    "ipv4 interface", "ipv4 interfaces", &AdapterInterfaceIterator<IPv4Only>::First,
    &AdapterInterfaceIterator<IPv4Only>::Next, nullptr);
IteratedPropertyOfObject<AdapterInterfaceIterator<IPv6Only>, AI, network> const ipv6Interfaces(
    "ipv6 interface", "ipv6 interfaces", &AdapterInterfaceIterator<IPv6Only>::First,
    &AdapterInterfaceIterator<IPv6Only>::Next, nullptr);
IteratedPropertyOfObject<AdapterInterfaceIterator<IPv4AndIPv6>, AI, network> const ipv4or6Interfaces(
    "ipv4or6 interface", "ipv4or6 interfaces", &AdapterInterfaceIterator<IPv4AndIPv6>::First,
    &AdapterInterfaceIterator<IPv4AndIPv6>::Next, nullptr);
Property<AI, ipv4or6_inspector_address> const aiAddress("address", "addresses", EitherKindOfInner<AddressOf>,
                                                        nullptr);
Property<AI, ipv4or6_inspector_address> const aiBroadcast("broadcast address", "broadcast addresses",
                                                          EitherKindOfInner<BroadcastAddressOf>, nullptr);
Property<AI, boolean> const aiBroadcastSupport("broadcast support", "broadcast supports",
                                               OfInner<boolean, BroadcastSupportOf>, nullptr);
Property<AI, inspector_string> const aiCidrAddress("cidr address", "cidr addresses",
                                                   OfInner<inspector_string, CidrAddressOf>, nullptr);
Property<AI, inspector_string> const aiCidrString("cidr string", "cidr strings", OfInner<inspector_string, CidrStringOf>,
                                                  nullptr);
Property<AI, cidr_inspector_subnet> const aiCidrSubnet("cidr subnet", "cidr subnets",
                                                       OfInner<cidr_inspector_subnet, CidrSubnetOf>, nullptr);
Property<AI, boolean> const aiLoopback("loopback", "loopbacks", OfInner<boolean, HasFlag<IP, IFF_LOOPBACK>>, nullptr);
Property<AI, inspector_string> const aiMAC("mac address", "mac addresses", OfInner<inspector_string, MACAddressFromIPOf>,
                                           nullptr);
Property<AI, boolean> const aiMulticast("multicast support", "multicast supports",
                                        OfInner<boolean, HasFlag<IP, IFF_MULTICAST>>, nullptr);
Property<AI, boolean> const aiPointToPoint("point to point", "point to points",
                                           OfInner<boolean, HasFlag<IP, IFF_POINTOPOINT>>, nullptr);
Property<AI, ipv4or6_inspector_address> const aiSubnetAddress("subnet address", "subnet addresses",
                                                              EitherKindOfInner<SubnetAddressOf>, nullptr);
Property<AI, ipv4or6_inspector_address> const aiSubnetMask("subnet mask", "subnet masks",
                                                           EitherKindOfInner<SubnetMaskOf>, nullptr);
Property<AI, boolean> const aiUp("up", "ups", OfInner<boolean, HasFlag<IP, IFF_UP>>, nullptr);

IteratedPropertyOfObject<LinkInterfaceIterator, link_network_interface, network> const linkInterfaces(
    "link interface", "link interfaces", &LinkInterfaceIterator::First, &LinkInterfaceIterator::Next, nullptr);
NumberedProperty<network, link_network_interface> const numberedLinkInterface(
    "link interface", "link interfaces", LinkInterface_of, DependsOnlyOnParameters);
Property<link_network_interface, inspector_string> const linkMAC("mac address", "mac addresses",
                                                                 MACAddressFromLinkOf, nullptr);

Property<AI, network_adapter> const aiAdapter("adapter", "adapters", AdapterOf, nullptr);

using NA = network_adapter;
IteratedPropertyOfObject<AdapterIterator, NA, network> const adapters("adapter", "adapters", &AdapterIterator::First,
                                                                      &AdapterIterator::Next, nullptr);
IteratedPropertyOfObject<AdapterIterator, NA, network> const anyAdapters("any adapter", "any adapters",
                                                                         &AdapterIterator::First,
                                                                         &AdapterIterator::Next, nullptr);
IteratedPropertyByIndexOfObject<NamedAdapterIterator, NA, inspector_string, network> const findAdapters(
    "find adapter", "find adapters", &NamedAdapterIterator::First, &NamedAdapterIterator::Next,
    DependsOnlyOnParameters);
NumberedProperty<network, NA> const numberedAdapter("adapter", "adapters", Adapter_of, DependsOnlyOnParameters);
PropertyByIndexOfObject<NA, inspector_string, network> const namedAdapter("adapter", "adapters", adapter_of_network,
                                                                          nullptr);
Property<NA, ipv4_inspector_address> const naAddress("address", "addresses", Ipv4AddressOfAdapter, nullptr);
Property<NA, ipv4_inspector_address> const naBroadcast("broadcast address", "broadcast addresses",
                                                       Ipv4BroadcastAddressOfAdapter, nullptr);
Property<NA, boolean> const naBroadcastSupport("broadcast support", "broadcast supports",
                                               AdapterFlag<&NetworkAdapter::IsBroadcast>, nullptr);
Property<NA, inspector_string> const naCidrAddress("cidr address", "cidr addresses", CidrAddressOfAdapter, nullptr);
Property<NA, inspector_string> const naCidrString("cidr string", "cidr strings", Ipv4CidrOfAdapter, nullptr);
Property<NA, cidr_inspector_subnet> const naCidrSubnet("cidr subnet", "cidr subnets", Ipv4CidrSubnetOfAdapter,
                                                       nullptr);
Property<NA, boolean> const naLoopback("loopback", "loopbacks", AdapterFlag<&NetworkAdapter::IsLoopback>, nullptr);
Property<NA, inspector_string> const naMAC("mac address", "mac addresses", MACAddressOfAdapter, nullptr);
Property<NA, boolean> const naMulticast("multicast support", "multicast supports",
                                        AdapterFlag<&NetworkAdapter::IsMulticast>, nullptr);
Property<NA, inspector_string> const naName("name", "names", NameOfAdapter, nullptr);
Property<NA, inspector_string> const naFriendlyName("friendly name", "friendly names", NameOfAdapter, nullptr);
Property<NA, boolean> const naPointToPoint("point to point", "point to points",
                                           AdapterFlag<&NetworkAdapter::IsPointToPoint>, nullptr);
Property<NA, ipv4_inspector_address> const naSubnetAddress("subnet address", "subnet addresses",
                                                           Ipv4SubnetAddressOfAdapter, nullptr);
Property<NA, ipv4_inspector_address> const naSubnetMask("subnet mask", "subnet masks", Ipv4SubnetOfAdapter, nullptr);
Property<NA, boolean> const naUp("up", "ups", AdapterFlag<&NetworkAdapter::IsUp>, nullptr);
IteratedPropertyOfObject<AdapterIPInterfaceIterator<IPv4Only>, AI, NA> const naIPv4Interfaces(
    "ipv4 interface", "ipv4 interfaces", &AdapterIPInterfaceIterator<IPv4Only>::First,
    &AdapterIPInterfaceIterator<IPv4Only>::Next, nullptr);
IteratedPropertyOfObject<AdapterIPInterfaceIterator<IPv6Only>, AI, NA> const naIPv6Interfaces(
    "ipv6 interface", "ipv6 interfaces", &AdapterIPInterfaceIterator<IPv6Only>::First,
    &AdapterIPInterfaceIterator<IPv6Only>::Next, nullptr);
IteratedPropertyOfObject<AdapterIPInterfaceIterator<IPv4AndIPv6>, AI, NA> const naIPv4or6Interfaces(
    "ipv4or6 interface", "ipv4or6 interfaces", &AdapterIPInterfaceIterator<IPv4AndIPv6>::First,
    &AdapterIPInterfaceIterator<IPv4AndIPv6>::Next, nullptr);
IteratedPropertyOfObject<AdapterIPv4InterfaceIterator, IP, NA> const naIPInterfaces(
    "ip interface", "ip interfaces", &AdapterIPv4InterfaceIterator::First, &AdapterIPv4InterfaceIterator::Next,
    nullptr);
IteratedPropertyOfObject<AdapterEntryIterator, network_interface, NA> const naInterfaces(
    "interface", "interfaces", &AdapterEntryIterator::First, &AdapterEntryIterator::Next, nullptr);
IteratedPropertyOfObject<AdapterLinkIterator, link_network_interface, NA> const naLinkInterfaces(
    "link interface", "link interfaces", &AdapterLinkIterator::First, &AdapterLinkIterator::Next, nullptr);

}  // namespace
