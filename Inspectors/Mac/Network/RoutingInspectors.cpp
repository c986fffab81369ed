/*
 * Publishes the machine's routing table, and the properties of its routes, to the inspector
 * engine. A global property builds a fresh table snapshot tagged with an address family;
 * route_iterator then walks that family's list and wraps each entry as a route that shares the
 * snapshot. The property functions read fields of the route they are given and turn them into
 * inspector strings, addresses, integers, booleans and times. Some throw NoSuchObject where a
 * value does not apply, and running off the end of a list surfaces as the same exception. The
 * constants at the end tie the functions to the phrases they answer to.
 */
#include "Inspectors/Mac/Network/RoutingInspectors.h"

#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Network/CidrSubnetInspectors.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Network/Address/IPAddressText.h"

char const* network_routing_table::TypeName() { return "routing table"; }
char const* network_route::TypeName() { return "route"; }

namespace {

// Bridges the char data of std::string to the unsigned bytes string_of takes. The length is passed
// explicitly, so the text is not measured by a terminator; it is narrowed to unsigned, which is
// ample for the short texts built here.
inspector_string RoutingTextOf(std::string const& utf8) {
  return string_of(reinterpret_cast<unsigned char const*>(utf8.data()), static_cast<unsigned>(utf8.size()));
}

// Every evaluation reads the system again, so two evaluations may see different routes. The family
// does not limit what is read: the whole table is loaded and the family only selects which index
// list the iterator walks. Passing true keeps cloned routes in the snapshot, which is what lets
// the cloned property ever answer true.
network_routing_table routing_table_of_world(enumRoutingTablesFamilyIndex family) {
  auto table = std::make_shared<MacRoutingTable>();
  // A table that cannot be read is an empty snapshot, not a missing value.
  table->InitRoutingTable(true);
  // The table is handed over as shared ownership of a const object, so nothing downstream can
  // refill it while routes point into it.
  return network_routing_table(std::move(table), family);
}
network_routing_table all_routes() { return routing_table_of_world(kAllRoutesIndex); }
network_routing_table ipv4_routes() { return routing_table_of_world(kIPv4RoutesIndex); }
network_routing_table ipv6_routes() { return routing_table_of_world(kIPv6RoutesIndex); }

// Walks one family's list by position. The iterator holds no reference to the table, so First and
// Next must be given the same table for the position to mean anything.
class route_iterator {
 public:
  network_route First(Of, network_routing_table const& table) {
    m_position = 0;
    // First is a rewind followed by Next, so the bounds check and the wrapping of a route exist in
    // one place only.
    return Next(Of(), table);
  }
  network_route Next(Of, network_routing_table const& table) {
    // There is no end test here because GetAt makes it: it throws NoSuchObject once the position
    // reaches the family's route count. With an empty snapshot that happens on the very first
    // call.
    MacRoute const& route = table.Table().GetAt(m_position, table.Family());
    // The position moves only after GetAt has succeeded, so calling Next again after the end
    // throws again instead of running further.
    ++m_position;
    // The pointer aims at an element inside the table's own vector, so the shared pointer has to
    // travel with it.
    return network_route(table.Shared(), &route);
  }

 private:
  std::uint32_t m_position = 0;
};

// Picks the text form from the record's kind. A subnet needs both address and mask, a plain IP
// goes through the address formatter, and the other kinds already carry finished text, such as
// "link#3" for a directly attached route.
inspector_string FormatRoutingAddress(AddrOrIFName const& record) {
  switch (record.kind) {
    case AddrOrIFName::Subnet: return IPSubnetInspectorString(record.address, record.mask, true);
    case AddrOrIFName::IP: {
      IPAddressText const text = IPAddressToText(record.address, false, Compressed, 0, true, '%');
      return RoutingTextOf(std::string(reinterpret_cast<char const*>(text.begin()), text.size()));
    }
    default: return RoutingTextOf(record.text);
  }
}

// These words are what the type properties return, so changing one changes the result of existing
// queries. A record whose kind was never set falls to "unknown".
char const* TypeOfRoutingAddress(AddrOrIFName::Kind kind) {
  switch (kind) {
    case AddrOrIFName::IP: return "ip";
    case AddrOrIFName::Subnet: return "subnet";
    case AddrOrIFName::Mac: return "mac";
    case AddrOrIFName::LinkNumber: return "link number";
    case AddrOrIFName::LinkName: return "link name";
    default: return "unknown";
  }
}

inspector_string str_dst_of_route(network_route const& r) { return FormatRoutingAddress(r.Route().destination); }
inspector_string dst_type_of_route(network_route const& r) {
  return RoutingTextOf(TypeOfRoutingAddress(r.Route().destination.kind));
}
ipv4or6_inspector_address address_of_destination(network_route const& r) {
  AddrOrIFName const& d = r.Route().destination;
  // Only these two kinds fill in the address. For a subnet the result is the network address
  // without its prefix; the mask property gives the rest.
  if (d.kind != AddrOrIFName::IP && d.kind != AddrOrIFName::Subnet) throw NoSuchObject();
  return ipv4or6_inspector_address(d.address);
}
inspector_string str_gw_of_route(network_route const& r) { return FormatRoutingAddress(r.Route().gateway); }
inspector_string gw_type_of_route(network_route const& r) { return RoutingTextOf(TypeOfRoutingAddress(r.Route().gateway.kind)); }
ipv4or6_inspector_address address_gw_of_route(network_route const& r) {
  return ipv4or6_inspector_address(r.Route().gateway.address);
}
ipv4or6_inspector_address mask_of_route(network_route const& r) {
  // A mask is stored only for subnets. Host routes and default routes, which are both recorded as
  // plain IPs, therefore have no mask rather than an all-ones or all-zero one.
  if (r.Route().destination.kind != AddrOrIFName::Subnet) throw NoSuchObject();
  return ipv4or6_inspector_address(r.Route().destination.mask);
}
inspector_string interface_of_network_route(network_route const& r) { return RoutingTextOf(r.Route().interfaceName); }

// Stops at the first nonzero byte. An address with no family bytes would count as all zero.
bool AllZero(IPAddressUnified const& address) {
  ConstData const bytes = address.FamilyBytes();
  for (std::uint8_t byte : bytes)
    if (byte != 0) return false;
  return true;
}
boolean is_default_route(network_route const& r) {
  AddrOrIFName const& d = r.Route().destination;
  return boolean(AllZero(d.address) && AllZero(d.mask) && d.kind == AddrOrIFName::IP);
}
boolean cloned_network_route(network_route const& r) { return boolean(r.Route().cloned); }

// The getter is a template argument, so each unsigned field gets its own plain function that can
// be handed to Property without captured state.
template <std::uint32_t (MacRoute::*Getter)() const>
integer uint_value_of_network_route(network_route const& r) {
  // Widening to 64 bits first keeps values above 2147483647 positive.
  return integer(static_cast<std::int64_t>((r.Route().*Getter)()));
}
integer int_value_of_network_route(network_route const& r) { return integer(r.Route().ExpireFromNow()); }
inspector_string family_of_network_route(network_route const& r) {
  // InitOneRoute stores 30 for IPv6, 2 for IPv4 and 0 when there is no destination. The last two
  // both read as "ipv4", matching the list such routes are filed in.
  return RoutingTextOf(r.Route().family == 30 ? "ipv6" : "ipv4");
}
// The stored expiry is in whole seconds and is scaled by a million for moment, so 5 seconds
// becomes 5000000.
moment expiration_time(network_route const& r) { return moment(r.Route().expire * 1'000'000); }
template <bool Abbreviated>
inspector_string flags_as_string(network_route const& r) {
  return RoutingTextOf(MacRoute::FlagMeanings(r.Route().flags, Abbreviated));
}
// One instantiation per bit, for the same reason as the getter template above: the bit is fixed at
// compile time and the property needs only a function pointer.
template <std::uint32_t Bit>
boolean flag_is_set(network_route const& r) {
  return boolean((r.Route().flags & Bit) != 0);
}

// These constants, like the properties below, are built during static initialization. Nothing in
// the code refers to them by name, so their constructor arguments carry all the wiring.
Type<network_routing_table, NotFingerprintable> const routingTableType;
Type<network_route, NotFingerprintable> const routeType;

// The three table phrases differ only in the family tag; the unqualified one covers both IPv4 and
// IPv6.
GlobalProperty<network_routing_table> const routingTable("routing table", "routing tables", all_routes, nullptr);
GlobalProperty<network_routing_table> const ipv4RoutingTable("ipv4 routing table", "ipv4 routing tables",
                                                             ipv4_routes, nullptr);
GlobalProperty<network_routing_table> const ipv6RoutingTable("ipv6 routing table", "ipv6 routing tables",
                                                             ipv6_routes, nullptr);
// Links the two types: asking a table for its routes drives First once and then Next.
IteratedPropertyOfObject<route_iterator, network_route, network_routing_table> const routes(
    "route", "routes", &route_iterator::First, &route_iterator::Next, nullptr);
Property<network_route, inspector_string> const dstString("destination string", "destination strings",
                                                          str_dst_of_route, nullptr);
Property<network_route, inspector_string> const dstType("destination type", "destination types", dst_type_of_route,
                                                        nullptr);
Property<network_route, ipv4or6_inspector_address> const dst("destination", "destinations", address_of_destination,
                                                             nullptr);
Property<network_route, inspector_string> const gwString("gateway string", "gateway strings", str_gw_of_route,
                                                         nullptr);
Property<network_route, inspector_string> const gwType("gateway type", "gateways types", gw_type_of_route, nullptr);
Property<network_route, ipv4or6_inspector_address> const gw("gateway", "gateways", address_gw_of_route, nullptr);
Property<network_route, ipv4or6_inspector_address> const mask("mask", "masks", mask_of_route, nullptr);
Property<network_route, inspector_string> const iface("interface", "interfaces", interface_of_network_route,
                                                      nullptr);
Property<network_route, boolean> const isDefault("default", "defaults", is_default_route, nullptr);
Property<network_route, boolean> const cloned("cloned", "cloneds", cloned_network_route, nullptr);
Property<network_route, integer> const mtu("mtu", "mtus", uint_value_of_network_route<&MacRoute::Mtu>, nullptr);
Property<network_route, integer> const references("reference", "references",
                                                  uint_value_of_network_route<&MacRoute::References>, nullptr);
Property<network_route, integer> const sent("sent packet count", "sent packets counts",
                                            uint_value_of_network_route<&MacRoute::Use>, nullptr);
Property<network_route, integer> const toExpiry("seconds to expiration", "seconds to expirations",
                                                int_value_of_network_route, nullptr);
Property<network_route, inspector_string> const ipFamily("ip family", "ip families", family_of_network_route,
                                                         nullptr);
Property<network_route, moment> const expiry("expiration time", "expiration times", expiration_time, nullptr);
Property<network_route, inspector_string> const flagsLong("flags string", "flags strings", flags_as_string<false>,
                                                          nullptr);
Property<network_route, inspector_string> const flagsShort("netstat flag", "netstat flags", flags_as_string<true>,
                                                           nullptr);

// Expands to one boolean property per flag. The bit lands in a template argument, so it must be a
// compile-time constant, and each variable name must be unique within the namespace.
#define ZLN_ROUTE_FLAG(variable, singular, plural, bit) \
  Property<network_route, boolean> const variable(singular, plural, flag_is_set<bit>, nullptr);
ZLN_ROUTE_FLAG(upFlag, "up flag", "up flags", RouteFlag::kUp)
ZLN_ROUTE_FLAG(gatewayFlag, "gateway flag", "gateway flags", RouteFlag::kGateway)
ZLN_ROUTE_FLAG(hostFlag, "host flag", "host flags", RouteFlag::kHost)
ZLN_ROUTE_FLAG(rejectFlag, "reject flag", "reject flags", RouteFlag::kReject)
ZLN_ROUTE_FLAG(dynamicFlag, "dynamic flag", "dynamic flags", RouteFlag::kDynamic)
ZLN_ROUTE_FLAG(modifiedFlag, "modified flag", "modified flags", RouteFlag::kModified)
ZLN_ROUTE_FLAG(multicastFlag, "multicast flag", "multicast flags", RouteFlag::kMulticast)
ZLN_ROUTE_FLAG(doneFlag, "done flag", "done flags", RouteFlag::kDone)
ZLN_ROUTE_FLAG(cloningFlag, "cloning flag", "cloning flags", RouteFlag::kCloning)
ZLN_ROUTE_FLAG(xresolveFlag, "xresolve flag", "xresolve flags", RouteFlag::kXResolve)
ZLN_ROUTE_FLAG(llinfoFlag, "llinfo flag", "llinfo flags", RouteFlag::kLLInfo)
ZLN_ROUTE_FLAG(staticFlag, "static flag", "static flags", RouteFlag::kStatic)
ZLN_ROUTE_FLAG(proto1Flag, "proto1 flag", "proto1 flags", RouteFlag::kProto1)
ZLN_ROUTE_FLAG(proto2Flag, "proto2 flag", "proto2 flags", RouteFlag::kProto2)
ZLN_ROUTE_FLAG(wasclonedFlag, "wascloned flag", "wascloned flags", RouteFlag::kWasCloned)
ZLN_ROUTE_FLAG(prcloningFlag, "prcloning flag", "prcloning flags", RouteFlag::kPrCloning)
ZLN_ROUTE_FLAG(proto3Flag, "proto3 flag", "proto3 flags", RouteFlag::kProto3)
ZLN_ROUTE_FLAG(blackholeFlag, "blackhole flag", "blackhole flags", RouteFlag::kBlackhole)
ZLN_ROUTE_FLAG(broadcastFlag, "broadcast flag", "broadcast flags", RouteFlag::kBroadcast)
ZLN_ROUTE_FLAG(ifscopeFlag, "ifscope flag", "ifscope flags", RouteFlag::kIfScope)
ZLN_ROUTE_FLAG(ifrefFlag, "ifref flag", "ifref flags", RouteFlag::kIfRef)
ZLN_ROUTE_FLAG(pinnedFlag, "pinned flag", "pinned flags", RouteFlag::kPinned)
ZLN_ROUTE_FLAG(localFlag, "local flag", "local flags", RouteFlag::kLocal)
ZLN_ROUTE_FLAG(condemnedFlag, "condemned flag", "condemned flags", RouteFlag::kCondemned)
ZLN_ROUTE_FLAG(proxyFlag, "proxy flag", "proxy flags", RouteFlag::kProxy)
ZLN_ROUTE_FLAG(routerFlag, "router flag", "router flags", RouteFlag::kRouter)
ZLN_ROUTE_FLAG(delcloneFlag, "delclone flag", "delclone flags", RouteFlag::kDelClone)
#undef ZLN_ROUTE_FLAG

}  // namespace
