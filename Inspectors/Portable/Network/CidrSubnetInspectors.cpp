#include "Inspectors/Portable/Network/CidrSubnetInspectors.h"

#include <cstdint>

#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Network/IPAddressInspectors.h"
#include "Network/Address/IPAddressText.h"

char const* cidr_inspector_subnet::TypeName() { return "cidr subnet"; }

bool operator==(cidr_inspector_subnet const& a, cidr_inspector_subnet const& b) {
  return a.Subnet().Address() == b.Subnet().Address() && a.Subnet().PrefixLength() == b.Subnet().PrefixLength();
}

namespace {

// Subnets by address (exact order), then the shorter prefix first.
bool SubnetAtMost(IPSubnetUnified const& a, IPSubnetUnified const& b) {
  if (a.Address() < b.Address()) return true;
  if (b.Address() < a.Address()) return false;
  return a.PrefixLength() <= b.PrefixLength();
}

// The address with every bit beyond the prefix set, zone kept.
IPAddressUnified LastAddress(IPSubnetUnified const& subnet) {
  IPAddressUnified const& address = subnet.Address();
  return address.unifyThisAddress(address.createSubnetMask(subnet.PrefixLength(), false), true);
}

inspector_string StringOf(ConstData text) {
  return inspector_string(UStringRef<UTF8>(text.begin(), text.end()));
}

}  // namespace

bool ContainsCidrSubnet(cidr_inspector_subnet const& a, cidr_inspector_subnet const& b) {
  IPSubnetUnified const& outer = a.Subnet();
  IPSubnetUnified const& inner = b.Subnet();
  if (outer.Address().GetFamily() != inner.Address().GetFamily()) return false;
  if (!SubnetAtMost(outer, inner)) return false;
  return !(LastAddress(outer) < LastAddress(inner));
}

bool Contains(cidr_inspector_subnet const& subnet, ipv4or6_inspector_address const& address) {
  IPAddressUnified const& mask = subnet.Subnet().Mask();
  IPAddressUnified const network = subnet.Subnet().Address().maskThisAddress(mask, false);
  IPAddressUnified const masked = address.Address().maskThisAddress(mask, false);
  return network.GetFamily() == masked.GetFamily() && network.AddressBytes() == masked.AddressBytes();
}

IPSubnetUnified CidrSubnetFromText(ConstData text, bool normalise) {
  // The longest subnet text is well within 60 bytes; nothing longer is parsed.
  if (text.empty() || text.size() > 60) throw NotAnIPSubnet();
  std::uint64_t const slash = text.PositionOf('/');
  if (slash >= text.size()) throw NotAnIPSubnet();
  IPAddressUnified const address = TextToIPAddress(text.First(slash));
  std::uint32_t const prefixLength = ReadAsciiDecimalNumeral(text.From(slash + 1));
  IPAddressUnified const mask = address.createSubnetMask(prefixLength, true);
  if (!normalise) return IPSubnetUnified(address, mask);
  return IPSubnetUnified(address.maskThisAddress(mask, false), mask);
}

inspector_string IPSubnetInspectorString(IPAddressUnified const& address, IPAddressUnified const& mask,
                                         bool normalise) {
  IPSubnetUnified const subnet(normalise ? address.maskThisAddress(mask, false) : address, mask);
  return StringOf(IPSubnetToText(subnet, false, Compressed, 0, false));
}

namespace {

inspector_string TemplatedAsString(cidr_inspector_subnet const& subnet) {
  return StringOf(IPSubnetToText(subnet.Subnet(), false, Compressed, 0, false));
}

cidr_inspector_subnet CidrSubnetFromInspectorString(inspector_string const& text) {
  return cidr_inspector_subnet(CidrSubnetFromText(text.Bytes(), true));
}

ipv4or6_inspector_address SubnetMaskOf(cidr_inspector_subnet const& subnet) {
  return ipv4or6_inspector_address(subnet.Subnet().Mask());
}

boolean EqualText(cidr_inspector_subnet const& a, inspector_string const& b) {
  return boolean(a == CidrSubnetFromInspectorString(b));
}
boolean TextEqual(inspector_string const& a, cidr_inspector_subnet const& b) {
  return boolean(CidrSubnetFromInspectorString(a) == b);
}
boolean SubnetContainsSubnet(cidr_inspector_subnet const& a, cidr_inspector_subnet const& b) {
  return boolean(ContainsCidrSubnet(a, b));
}
template <typename T>
boolean SubnetContainsAddress(cidr_inspector_subnet const& subnet, T const& address) {
  return boolean(Contains(subnet, address));
}

// Registered in this order; unregistered in reverse at exit.
Type<cidr_inspector_subnet, NotFingerprintable> const cidrSubnetType;
Cast<cidr_inspector_subnet, inspector_string> const cidrSubnetAsString("string", TemplatedAsString,
                                                                       DependsOnlyOnParameters);
PropertyByIndexOfWorld<cidr_inspector_subnet, inspector_string> const cidrSubnetOfText(
    "cidr subnet", "cidr subnets", CidrSubnetFromInspectorString, DependsOnlyOnParameters);
Property<cidr_inspector_subnet, ipv4or6_inspector_address> const subnetMask("subnet mask", "subnet masks",
                                                                            SubnetMaskOf, nullptr);
BinaryOperator<cidr_inspector_subnet, inspector_string, boolean> const equalText(BinaryOperatorID::Equal, EqualText,
                                                                                 DependsOnlyOnParameters);
BinaryOperator<inspector_string, cidr_inspector_subnet, boolean> const textEqual(BinaryOperatorID::Equal, TextEqual,
                                                                                 DependsOnlyOnParameters);
RelationEqual<cidr_inspector_subnet, cidr_inspector_subnet> const subnetEqual(DependsOnlyOnParameters);
BinaryOperator<cidr_inspector_subnet, cidr_inspector_subnet, boolean> const containsSubnet(
    BinaryOperatorID::Contains, SubnetContainsSubnet, DependsOnlyOnParameters);
BinaryOperator<cidr_inspector_subnet, ipv4or6_inspector_address, boolean> const containsIPv4or6(
    BinaryOperatorID::Contains, SubnetContainsAddress<ipv4or6_inspector_address>, DependsOnlyOnParameters);
BinaryOperator<cidr_inspector_subnet, ipv4_inspector_address, boolean> const containsIPv4(
    BinaryOperatorID::Contains, SubnetContainsAddress<ipv4_inspector_address>, DependsOnlyOnParameters);
BinaryOperator<cidr_inspector_subnet, ipv6_inspector_address, boolean> const containsIPv6(
    BinaryOperatorID::Contains, SubnetContainsAddress<ipv6_inspector_address>, DependsOnlyOnParameters);

}  // namespace
