#include "Network/HostSelection/HostList.h"

#include <algorithm>

#include "Network/DNS/DNSMessage.h"
#include "Network/DNS/DNSName.h"
#include "Network/Sockets/HostAddressResolver.h"
#include "Strings/LocalEncoding.h"

namespace {

// How long an address found by name stays valid, at most.
constexpr TimeInterval kResolvedAddressLifetime = TimeInterval::FromSeconds(3600);
// Every service record meets every address record of its target, so a small reply could
// otherwise ask for billions of entries. No real relay list comes near this.
constexpr std::size_t kMostEntries = 65535;

struct AddressRecord {
  DNSName owner;
  IPAddressUnified address;
  Instant expiry;
};

struct ServiceRecord {
  DNSName owner;
  DNSName target;
  std::uint16_t port;
  std::uint16_t priority;
  std::uint16_t weight;
  Instant expiry;
};

struct ZelnorTTLRecord {
  DNSName owner;
  std::uint8_t hopLimit;
  Instant expiry;
};

template <typename Record>
bool OwnerLess(Record const& a, Record const& b) {
  return a.owner < b.owner;
}

// The records whose owner name is the name, in a list sorted by owner.
template <typename Record>
std::pair<typename std::vector<Record>::const_iterator, typename std::vector<Record>::const_iterator> Owned(
    std::vector<Record> const& sorted, DNSName const& name) {
  Record key{};
  key.owner = name;
  return std::equal_range(sorted.begin(), sorted.end(), key, OwnerLess<Record>);
}

struct CollectedRecords {
  std::vector<AddressRecord> addresses;
  std::vector<ServiceRecord> services;
  std::vector<ZelnorTTLRecord> hopLimits;
};

CollectedRecords Collect(ConstData serviceName, ConstData reply, Instant now) {
  DNSMessageHeader header;
  ConstData rest = reply >> header;
  if (!header.qr || header.responseCode != 0 || header.tc) throw BadDNSReply();
  for (unsigned i = 0; i < header.questionCount; ++i) {
    DNSQuestion question;
    rest = rest >> question;
  }
  CollectedRecords collected;
  unsigned const count = unsigned(header.answerCount) + header.authorityCount + header.additionalCount;
  for (unsigned i = 0; i < count; ++i) {
    DNSRecord record;
    rest = rest >> record;
    if (record.recordClass != kDNSClassInternet) continue;
    Instant const expiry = now + TimeInterval::FromSeconds(record.timeToLive);
    if (record.type == DNSType::A || record.type == DNSType::AAAA) {
      DNSIP4Or6AddressRecordData data;
      if (record.type == DNSType::AAAA) data.address = IPAddressUnified::IPv6({});
      (void)(record.data >> data);
      collected.addresses.push_back({DNSName(record.name, reply), data.address, expiry});
    } else if (record.type == DNSType::TXT && StartsWithZelnorTTLRecord(record.data)) {
      DNSZelnorTTLRecordData data;
      (void)(record.data >> data);
      collected.hopLimits.push_back({DNSName(record.name, reply), data.hopLimit, expiry});
    } else if (record.type == DNSType::SRV && !serviceName.empty()) {
      DNSName const owner(record.name, reply);
      if (!(owner == serviceName)) continue;
      DNSServiceRecordData data;
      (void)(record.data >> data);
      collected.services.push_back(
          {owner, DNSName(data.target, reply), data.port, data.priority, data.weight, expiry});
    }
  }
  return collected;
}

HostInfo HostOf(ServiceRecord const& service, CopiedUString<UTF8> const& name,
                IPAddressUnified const& address, Instant expiry, std::uint8_t probeHopLimit) {
  HostInfo host;
  host.name = name;
  host.expiry = expiry;
  host.address = address;
  host.port = service.port;
  host.priority = service.priority;
  host.weight = service.weight;
  host.probeHopLimit = probeHopLimit;
  return host;
}

// The smallest hop limit announced for the target: 255 without one, and never 0, since a host
// pinged with no hops at all could never answer.
std::uint8_t ProbeHopLimit(std::vector<ZelnorTTLRecord> const& sorted, DNSName const& target) {
  auto const [first, last] = Owned(sorted, target);
  if (first == last) return 255;
  std::uint8_t smallest = 255;
  for (auto it = first; it != last; ++it) smallest = std::min(smallest, it->hopLimit);
  return smallest == 0 ? 1 : smallest;
}

CopiedUString<UTF8> FirstLabel(UStringRef<UTF8> const& text) {
  unsigned char const* end = text.begin();
  while (end != text.end() && *end != '.') ++end;
  return CopiedUString<UTF8>(UStringRef<UTF8>(text.begin(), end));
}

}  // namespace

std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName, ConstData domain,
                                                            ConstData reply, Instant now,
                                                            ResolveHostAddressesOrderingMode mode,
                                                            std::set<CopiedUString<UTF8>>& unresolved,
                                                            Interruptor const& interruptor,
                                                            HostNameResolver const& resolve) {
  CollectedRecords records = Collect(serviceName, reply, now);
  std::sort(records.addresses.begin(), records.addresses.end(), OwnerLess<AddressRecord>);
  std::sort(records.hopLimits.begin(), records.hopLimits.end(), OwnerLess<ZelnorTTLRecord>);
  IANANamedTextEncoding const& encoding = GetVKFNamedTextEncoding();

  std::size_t addressed = 0;
  for (ServiceRecord const& service : records.services) {
    auto const [first, last] = Owned(records.addresses, service.target);
    addressed += static_cast<std::size_t>(last - first);
    if (addressed > kMostEntries) throw BadDNSReply();
  }

  std::vector<HostSelectorEntry> list;
  list.reserve(addressed);
  std::vector<ServiceRecord const*> byName;
  for (ServiceRecord const& service : records.services) {
    auto const [first, last] = Owned(records.addresses, service.target);
    if (first == last) {
      byName.push_back(&service);
      continue;
    }
    CopiedUString<UTF8> name(MakeUString(service.target, encoding));
    // A target under the domain, when it is given with its final dot, is reached by address.
    if (!domain.empty() && ConstData(name.Ref()).EndsWith(domain)) name = CopiedUString<UTF8>();
    std::uint8_t const hopLimit = ProbeHopLimit(records.hopLimits, service.target);
    for (auto it = first; it != last; ++it) {
      Instant const expiry = std::min(service.expiry, it->expiry);
      list.emplace_back(HostOf(service, name, it->address, expiry, hopLimit));
    }
  }

  for (auto it = byName.rbegin(); it != byName.rend(); ++it) {
    ServiceRecord const& service = **it;
    interruptor.ThrowOnStopRequest();
    CopiedUString<UTF8> name;
    try {
      name = CopiedUString<UTF8>(MakeUString(service.target, encoding));
    } catch (BadDNSName const&) {
      continue;
    }
    std::vector<IPAddressUnified> const addresses = resolve(name.Ref(), mode);
    if (addresses.empty()) unresolved.insert(FirstLabel(name.Ref()));
    if (list.size() + addresses.size() > kMostEntries) throw BadDNSReply();
    Instant const expiry = std::min(service.expiry, now + kResolvedAddressLifetime);
    for (IPAddressUnified const& address : addresses)
      list.emplace_back(HostOf(service, name, address, expiry, 255));
  }
  return list;
}

std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName, ConstData domain,
                                                            ConstData reply, Instant now,
                                                            ResolveHostAddressesOrderingMode mode,
                                                            std::set<CopiedUString<UTF8>>& unresolved,
                                                            Interruptor const& interruptor) {
  return MakeHostListFromServiceReply(serviceName, domain, reply, now, mode, unresolved, interruptor,
                                      NameToIPAddresses);
}

std::vector<HostSelectorEntry> MakeHostListFromServiceReply(ConstData serviceName, ConstData domain,
                                                            ConstData reply, Instant now,
                                                            ResolveHostAddressesOrderingMode mode,
                                                            Interruptor const& interruptor) {
  std::set<CopiedUString<UTF8>> unresolved;
  return MakeHostListFromServiceReply(serviceName, domain, reply, now, mode, unresolved, interruptor);
}

void EraseAddresses(std::vector<HostSelectorEntry>& list, ConstArrayOf<IPAddressUnified> addresses) {
  std::erase_if(list, [&](HostSelectorEntry const& entry) {
    return std::find(addresses.begin(), addresses.end(), entry.address) != addresses.end();
  });
}

void SetDistanceBySubnet(HostSelectorEntry& entry, IPAddressUnified const& gateway,
                         IPAddressUnified const& mask) {
  if (!entry.address.IsIPv4() || !gateway.IsIPv4() || !mask.IsIPv4()) return;
  if (entry.address.maskThisAddress(mask, false) == gateway.maskThisAddress(mask, false)) {
    entry.distance = 0;
    entry.knownHops = 0;
  } else if (entry.knownHops == 0 && entry.distance >= 2) {
    entry.knownHops = 1;
    entry.gatewayAddresses[0] = gateway;
  }
}

void SetDistanceBySubnet(std::vector<HostSelectorEntry>& list, IPAddressUnified const& gateway,
                         IPAddressUnified const& mask) {
  for (HostSelectorEntry& entry : list) SetDistanceBySubnet(entry, gateway, mask);
}

void ClearDistanceInformation(std::vector<HostSelectorEntry>& list) {
  for (HostSelectorEntry& entry : list) {
    entry.knownHops = 0;
    entry.distance = 255;
  }
}
