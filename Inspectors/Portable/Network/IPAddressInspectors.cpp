#include "Inspectors/Portable/Network/IPAddressInspectors.h"

#include <cstdint>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Network/IPVersionInspectors.h"
#include "Network/Address/IPAddressText.h"

char const* ipv4or6_inspector_address::TypeName() { return "ipv4or6 address"; }
char const* ipv4_inspector_address::TypeName() { return "ipv4 address"; }
char const* ipv6_inspector_address::TypeName() { return "ipv6 address"; }

bool operator==(ipv4or6_inspector_address const& a, ipv4or6_inspector_address const& b) {
  return a.Address() == b.Address();
}
bool operator<(ipv4or6_inspector_address const& a, ipv4or6_inspector_address const& b) {
  return a.Address() < b.Address();
}
bool operator<=(ipv4or6_inspector_address const& a, ipv4or6_inspector_address const& b) { return !(b < a); }

template <typename T>
T IPAddressFromInspectorString(ConstData text) {
  // Longer text is no address anyway; the bound keeps the parser's work small for any string.
  if (text.size() < T::kShortestText || text.size() > T::kLongestText) throw NoSuchObject();
  IPAddressUnified const address = TryTextToIPAddress(text);
  if (!address.IsValid()) throw NoSuchObject();
  if (!T::kTakesIPv6Text && address.IsIPv6()) throw NoSuchObject();
  // Content has always been refused the limited broadcast address; 255.255.255.254 is fine.
  if (address == IPAddressUnified::IPv4(255, 255, 255, 255)) throw NoSuchObject();
  return T(address);
}
template ipv4or6_inspector_address IPAddressFromInspectorString<ipv4or6_inspector_address>(ConstData);
template ipv4_inspector_address IPAddressFromInspectorString<ipv4_inspector_address>(ConstData);
template ipv6_inspector_address IPAddressFromInspectorString<ipv6_inspector_address>(ConstData);

IPAddressUnified IP4AddressAsMappedIP6Address(IPAddressUnified const& address) {
  IPAddressUnified mapped = address;
  mapped.mapIPV4IntoIPV6();
  return mapped;
}

namespace {

// --- Text forms --------------------------------------------------------------------------------

template <typename T, enumIPAddressToTextFormat Format, bool WithZone>
inspector_string AsAStringTemplatedArgs(T const& value) {
  IPAddressText const text = IPAddressToText(value.Address(), false, Format, 0, WithZone);
  return inspector_string(UStringRef<UTF8>(text.begin(), text.end()));
}

// The nine forms beyond "string" are registered for the two types that may hold IPv6; "ipv4
// address" reaches them through its parent.
template <typename T>
struct TextFormCasts {
  explicit TextFormCasts(InspectorFingerprintFunction f)
      : leadingZeros("string with leading zeros", AsAStringTemplatedArgs<T, LeadingZeros, false>, f),
        withIPv4("string with ipv4", AsAStringTemplatedArgs<T, WithIPv4, false>, f),
        compressed("compressed string", AsAStringTemplatedArgs<T, Compressed, false>, f),
        compressedWithIPv4("compressed string with ipv4", AsAStringTemplatedArgs<T, CompressedWithIPv4, false>, f),
        zoned("string with zone index", AsAStringTemplatedArgs<T, NoLeadingZeros, true>, f),
        leadingZerosZoned("string with leading zeros with zone index",
                          AsAStringTemplatedArgs<T, LeadingZeros, true>, f),
        withIPv4Zoned("string with ipv4 with zone index", AsAStringTemplatedArgs<T, WithIPv4, true>, f),
        compressedZoned("compressed string with zone index", AsAStringTemplatedArgs<T, Compressed, true>, f),
        compressedWithIPv4Zoned("compressed string with ipv4 with zone index",
                                AsAStringTemplatedArgs<T, CompressedWithIPv4, true>, f) {}

  Cast<T, inspector_string> const leadingZeros;
  Cast<T, inspector_string> const withIPv4;
  Cast<T, inspector_string> const compressed;
  Cast<T, inspector_string> const compressedWithIPv4;
  Cast<T, inspector_string> const zoned;
  Cast<T, inspector_string> const leadingZerosZoned;
  Cast<T, inspector_string> const withIPv4Zoned;
  Cast<T, inspector_string> const compressedZoned;
  Cast<T, inspector_string> const compressedWithIPv4Zoned;
};

// --- Values from text and from each other ------------------------------------------------------

template <typename T>
T FromInspectorString(inspector_string const& text) {
  return IPAddressFromInspectorString<T>(text.Bytes());
}

ipv6_inspector_address IPv4AsIPv6(ipv4_inspector_address const& value) {
  return ipv6_inspector_address(IP4AddressAsMappedIP6Address(value.Address()));
}

ipv4or6_inspector_address IPv4AsIPv4or6(ipv4_inspector_address const& value) {
  return ipv4or6_inspector_address(IP4AddressAsMappedIP6Address(value.Address()));
}

ipv4or6_inspector_address IP6to6Casts(ipv6_inspector_address const& value) {
  return ipv4or6_inspector_address(value.Address());
}

// --- Parts -------------------------------------------------------------------------------------

// The last four bytes, whatever the kind: an IPv4 value's own address.
template <typename T>
ipv4_inspector_address IP4Part(T const& value) {
  IPAddressUnified::Bytes const& bytes = value.Address().AddressBytes();
  return ipv4_inspector_address(IPAddressUnified::IPv4(bytes[12], bytes[13], bytes[14], bytes[15]));
}

template <typename T>
integer IP6Hexadecet(unsigned long long n, T const& value) {
  if (!value.Address().IsIPv6() || n > 7) throw NoSuchObject();
  IPAddressUnified::Bytes const& bytes = value.Address().AddressBytes();
  return integer(static_cast<std::int64_t>(bytes[2 * n]) << 8 | bytes[2 * n + 1]);
}

ip_version GetIPVersionOfThis(ipv4or6_inspector_address const& value) {
  return ip_version::GetIPVersionFromAddress(value.Address());
}

// --- Relations against strings: the mapped order ------------------------------------------------

template <typename T>
IPAddressUnified Read(inspector_string const& text) {
  return IPAddressFromInspectorString<T>(text.Bytes()).Address();
}

template <typename T>
boolean EqualText(T const& a, inspector_string const& b) {
  return boolean(a.Address().mappedEQ(Read<T>(b)));
}
template <typename T>
boolean TextEqual(inspector_string const& a, T const& b) {
  return boolean(Read<T>(a).mappedEQ(b.Address()));
}
template <typename T>
boolean LessText(T const& a, inspector_string const& b) {
  return boolean(a.Address().mappedLT(Read<T>(b)));
}
template <typename T>
boolean TextLess(inspector_string const& a, T const& b) {
  return boolean(Read<T>(a).mappedLT(b.Address()));
}
template <typename T>
boolean LessOrEqualText(T const& a, inspector_string const& b) {
  return boolean(!Read<T>(b).mappedLT(a.Address()));
}
template <typename T>
boolean TextLessOrEqual(inspector_string const& a, T const& b) {
  return boolean(!b.Address().mappedLT(Read<T>(a)));
}

// Registered in the order of the phrase tables; unregistered in reverse at exit.
Type<ipv4or6_inspector_address, NotFingerprintable> const ipv4or6Type;
DerivedType<ipv4_inspector_address, ipv4or6_inspector_address, NotFingerprintable> const ipv4Type;
DerivedType<ipv6_inspector_address, ipv4or6_inspector_address, NotFingerprintable> const ipv6Type;

Cast<ipv4_inspector_address, inspector_string> const ipv4AsString(
    "string", AsAStringTemplatedArgs<ipv4_inspector_address, NoLeadingZeros, false>, DependsOnlyOnParameters);
Cast<ipv6_inspector_address, inspector_string> const ipv6AsString(
    "string", AsAStringTemplatedArgs<ipv6_inspector_address, NoLeadingZeros, false>, DependsOnlyOnParameters);
Cast<ipv4or6_inspector_address, inspector_string> const ipv4or6AsString(
    "string", AsAStringTemplatedArgs<ipv4or6_inspector_address, NoLeadingZeros, false>, DependsOnlyOnParameters);
TextFormCasts<ipv6_inspector_address> const ipv6TextForms(DependsOnlyOnParameters);
TextFormCasts<ipv4or6_inspector_address> const ipv4or6TextForms(DependsOnlyOnParameters);

PropertyByIndexOfWorld<ipv4_inspector_address, inspector_string> const ipv4OfText(
    "ipv4 address", "ipv4 addresses", FromInspectorString<ipv4_inspector_address>, DependsOnlyOnParameters);
PropertyByIndexOfWorld<ipv6_inspector_address, inspector_string> const ipv6OfText(
    "ipv6 address", "ipv6 addresses", FromInspectorString<ipv6_inspector_address>, DependsOnlyOnParameters);
PropertyByIndexOfWorld<ipv4or6_inspector_address, inspector_string> const ipv4or6OfText(
    "ipv4or6 address", "ipv4or6 addresses", FromInspectorString<ipv4or6_inspector_address>,
    DependsOnlyOnParameters);
Cast<inspector_string, ipv6_inspector_address> const stringAsIPv6(
    "ipv6 address", FromInspectorString<ipv6_inspector_address>, DependsOnlyOnParameters);
Cast<inspector_string, ipv4or6_inspector_address> const stringAsIPv4or6(
    "ipv4or6 address", FromInspectorString<ipv4or6_inspector_address>, DependsOnlyOnParameters);
Cast<ipv4_inspector_address, ipv6_inspector_address> const ipv4AsIPv6("ipv6 address", IPv4AsIPv6,
                                                                       DependsOnlyOnParameters);
Cast<ipv4_inspector_address, ipv4or6_inspector_address> const ipv4AsIPv4or6("ipv4or6 address", IPv4AsIPv4or6,
                                                                            DependsOnlyOnParameters);
Cast<ipv6_inspector_address, ipv4or6_inspector_address> const ipv6AsIPv4or6("ipv4or6 address", IP6to6Casts,
                                                                            DependsOnlyOnParameters);

Property<ipv6_inspector_address, ipv4_inspector_address> const ipv6IPv4Part(
    "ipv4 part", "ipv4 parts", IP4Part<ipv6_inspector_address>, DependsOnlyOnParameters);
Property<ipv4or6_inspector_address, ipv4_inspector_address> const ipv4or6IPv4Part(
    "ipv4 part", "ipv4 parts", IP4Part<ipv4or6_inspector_address>, DependsOnlyOnParameters);
NumberedProperty<ipv6_inspector_address, integer> const ipv6Hexadecet(
    "hexadecet", "hexadecets", IP6Hexadecet<ipv6_inspector_address>, DependsOnlyOnParameters);
NumberedProperty<ipv4or6_inspector_address, integer> const ipv4or6Hexadecet(
    "hexadecet", "hexadecets", IP6Hexadecet<ipv4or6_inspector_address>, DependsOnlyOnParameters);
Property<ipv4or6_inspector_address, ip_version> const ipVersionOfAddress("ip version", "ip versions",
                                                                         GetIPVersionOfThis,
                                                                         DependsOnlyOnParameters);

// "ipv6 address" meets strings through its parent's relations: it reads text as they do.
template <typename T>
struct TextRelations {
  TextRelations()
      : equal(BinaryOperatorID::Equal, EqualText<T>, DependsOnlyOnParameters),
        equalReversed(BinaryOperatorID::Equal, TextEqual<T>, DependsOnlyOnParameters),
        less(BinaryOperatorID::LessThan, LessText<T>, DependsOnlyOnParameters),
        lessReversed(BinaryOperatorID::LessThan, TextLess<T>, DependsOnlyOnParameters),
        lessOrEqual(BinaryOperatorID::LessThanOrEqual, LessOrEqualText<T>, DependsOnlyOnParameters),
        lessOrEqualReversed(BinaryOperatorID::LessThanOrEqual, TextLessOrEqual<T>, DependsOnlyOnParameters) {}

  BinaryOperator<T, inspector_string, boolean> const equal;
  BinaryOperator<inspector_string, T, boolean> const equalReversed;
  BinaryOperator<T, inspector_string, boolean> const less;
  BinaryOperator<inspector_string, T, boolean> const lessReversed;
  BinaryOperator<T, inspector_string, boolean> const lessOrEqual;
  BinaryOperator<inspector_string, T, boolean> const lessOrEqualReversed;
};
TextRelations<ipv4_inspector_address> const ipv4TextRelations;
TextRelations<ipv4or6_inspector_address> const ipv4or6TextRelations;

ComparableInspectorRegistration<ipv4_inspector_address> const ipv4Comparable(DependsOnlyOnParameters);
ComparableInspectorRegistration<ipv6_inspector_address> const ipv6Comparable(DependsOnlyOnParameters);
ComparableInspectorRegistration<ipv4or6_inspector_address> const ipv4or6Comparable(DependsOnlyOnParameters);

}  // namespace
