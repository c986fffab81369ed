#include "Inspectors/Portable/Network/IPVersionInspectors.h"

#include <array>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* ip_version::TypeName() { return "ip version"; }

ip_version ip_version::GetIPVersionFromAddress(IPAddressUnified const& address) {
  if (!address.IsValid()) throw NoSuchObject();
  return ip_version(address.IsIPv6() ? IPVersion6 : IPVersion4);
}

namespace {

template <enumIPVersion Code>
ip_version getIPVersionOutaTemplate() {
  return ip_version(Code);
}

// Content may name any code; only the low 32 bits are kept, as the value holds no more.
ip_version getIPVersionFromNumber(unsigned long long number) { return ip_version(static_cast<std::uint32_t>(number)); }

inspector_string IPVersionAsString(ip_version const& version) {
  static constexpr std::array<std::string_view, 3> kNames = {"ipv4", "ipv6", "any ip version"};
  if (version.Code() >= kNames.size()) throw NoSuchObject();
  std::string_view const name = kNames[version.Code()];
  auto const* bytes = reinterpret_cast<unsigned char const*>(name.data());
  return inspector_string(UStringRef<UTF8>(bytes, bytes + name.size()));
}

// Registered in this order; unregistered in reverse at exit.
Type<ip_version, NotFingerprintable> const ipVersionType;
GlobalProperty<ip_version> const ipv4("ipv4", "ipv4s", getIPVersionOutaTemplate<IPVersion4>, nullptr);
GlobalProperty<ip_version> const ipv6("ipv6", "ipv6s", getIPVersionOutaTemplate<IPVersion6>, nullptr);
GlobalProperty<ip_version> const anyIPVersion("any ip version", "any ip versions",
                                              getIPVersionOutaTemplate<AnyIPVersion>, nullptr);
NumberedGlobalProperty<ip_version> const ipVersionOfNumber("ip version", "ip versions", getIPVersionFromNumber,
                                                           nullptr);
RelationEqual<ip_version, ip_version> const ipVersionEqual(DependsOnlyOnParameters);
Cast<ip_version, inspector_string> const ipVersionAsString("string", IPVersionAsString, DependsOnlyOnParameters);

}  // namespace
