#pragma once
// The names relays go by: the deployment's domain and masthead names (from the host of the
// deployment URL), the invented name of an address, the address-and-port text, and the logical
// name under which a relay is configured and registered.

#include <cstdint>
#include <string>

#include "Network/Address/IPAddressUnified.h"
#include "Network/HostSelection/HostInfo.h"

class URLInfo;

// The host after its first "."; empty for an address literal, a host without "." or one that
// ends at it.
void ComputeDomainName(URLInfo const& deployment, std::string& domain);
// The host up to its first "."; "ZLN" and the invented name for an address literal.
void ComputeMastheadName(URLInfo const& deployment, std::string& masthead);
// The address text with "_" for the group separator (IPv6 uncompressed) and "*" for "%".
std::string MakeInventedNameFromAddress(IPAddressUnified const& address);
// "{addr}:{port}", or "[{addr}]:{port}" for IPv6.
std::string MakeAddressPortString(IPAddressUnified const& address, std::uint32_t port);
// 127.0.0.0/8 and ::1: the relay selected is this machine's own.
bool IsLoopbackAddress(IPAddressUnified const& address);
void RelayLogicalName(HostSelectorEntry const& entry, std::string& name);
