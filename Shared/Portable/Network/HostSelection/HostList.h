#pragma once
// The list of candidate relays that relay selection ranks: made from a relay list in DNS reply
// form, and the changes made to it outside the ranking (dropping the machine's own addresses,
// marking hosts on the local subnet, forgetting measured distances).

#include <functional>
#include <set>
#include <vector>

#include "Core/Bytes.h"
#include "Core/Interruption.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Network/DNS/DNSErrors.h"
#include "Network/HostSelection/HostInfo.h"
#include "Strings/StringOperations.h"

// Turns a host name into its addresses; the system resolver (NameToIPAddresses) unless a caller
// gives another.
using HostNameResolver =
    std::function<std::vector<IPAddressUnified>(UStringRef<UTF8> const&, ResolveHostAddressesOrderingMode)>;

// The entries named by the reply's service records for the service name, in reply order: first
// those whose target the reply gives addresses for (one entry per address), then, from the last
// to the first, those whose target is resolved by name (resolution blocks). The service name and
// the domain are byte texts in the content-file encoding; names are compared ignoring ASCII case.
// A target that resolves to nothing leaves its first label in `unresolved`. Throws BadDNSReply
// for a reply that is not a successful, complete response or that would make more than 65,535
// entries, the readers' errors for malformed parts, and the interruptor's stop request.
std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName, ConstData domain,
                                                            ConstData reply, Instant now,
                                                            ResolveHostAddressesOrderingMode mode,
                                                            std::set<CopiedUString<UTF8>>& unresolved,
                                                            Interruptor const& interruptor);
std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName, ConstData domain,
                                                            ConstData reply, Instant now,
                                                            ResolveHostAddressesOrderingMode mode,
                                                            Interruptor const& interruptor);
// The same with the resolver given.
std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName, ConstData domain,
                                                            ConstData reply, Instant now,
                                                            ResolveHostAddressesOrderingMode mode,
                                                            std::set<CopiedUString<UTF8>>& unresolved,
                                                            Interruptor const& interruptor,
                                                            HostNameResolver const& resolve);

// Removes the entries whose address (family, bytes and zone) is one of the given; the others
// keep their order.
void EraseAddresses(std::vector<HostSelectorEntry>& list, ConstArrayOf<IPAddressUnified> addresses);

// With IPv4 entry, gateway and mask: an entry on the gateway's subnet gets distance 0 and no
// known hops; an entry elsewhere whose path is unknown and not yet found short gets the gateway
// as its first router.
void SetDistanceBySubnet(HostSelectorEntry& entry, IPAddressUnified const& gateway,
                         IPAddressUnified const& mask);
void SetDistanceBySubnet(std::vector<HostSelectorEntry>& list, IPAddressUnified const& gateway,
                         IPAddressUnified const& mask);

// No known hops and an unmeasured distance in every entry.
void ClearDistanceInformation(std::vector<HostSelectorEntry>& list);
