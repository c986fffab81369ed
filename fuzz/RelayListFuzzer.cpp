// Relay lists: a list read from a reply ("Relays.dat"), a stored host entry, or relay URLs
// written as a reply and read back. The first byte picks which; names are resolved by a double
// that answers without asking the system. Entries made from a reply must store and read back as
// themselves, and a relay URL with a numeric host must come back as an entry with its address
// (without its zone, which address records cannot carry).

#include <algorithm>
#include <string>
#include <vector>

#include "Network/DNS/DNSReplyFromServiceURLs.h"
#include "Network/HostSelection/HostList.h"
#include "Network/URL/URLInfo.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "fuzz/FuzzInput.h"
#include "tests/Shared/Portable/Network/DNS/DNSTestSupport.h"

namespace {

Instant const kNow(1'800'000'000'000'000);

std::vector<IPAddressUnified> Resolve(UStringRef<UTF8> const& name, ResolveHostAddressesOrderingMode) {
  if (name.SizeInUnits() % 2 == 0) return {};
  return {IPAddressUnified::IPv4(10, 0, 0, static_cast<std::uint8_t>(name.SizeInUnits()))};
}

void CheckStoredForm(HostSelectorEntry const& entry) {
  std::vector<unsigned char> storage(FlattenedLength(entry));
  Buffer out(Data(storage.data(), storage.size()));
  out << entry;
  ConstBuffer in(out.Filled());
  HostSelectorEntry read;
  in >> read;
  fuzz::Check(in.AtEnd(), "a stored entry reads back shorter or longer");
  // The stored form cannot tell an IPv6 address with twelve leading zero bytes from IPv4.
  IPAddressUnified address = entry.address;
  address.normalizeAddressToIPV4IfPossible();
  fuzz::Check(ConstData(read.name.Ref()) == ConstData(entry.name.Ref()) && read.address == address &&
                  read.port == entry.port && read.priority == entry.priority && read.weight == entry.weight &&
                  read.knownHops == entry.knownHops && read.distance == entry.distance,
              "a stored entry reads back as another");
}

std::vector<HostSelectorEntry> ReadList(ConstData reply, std::set<CopiedUString<UTF8>>& unresolved) {
  std::vector<HostSelectorEntry> list;
  dnstest::ReadsOrRefuses([&] {
    list = MakeHostListFromServiceReply("relays"_cd, "corp.example"_cd, reply, kNow, IPV4ThenIPV6, unresolved,
                                        Interruptor(), Resolve);
  });
  return list;
}

void FromReply(ConstData reply) {
  std::set<CopiedUString<UTF8>> unresolved;
  std::vector<HostSelectorEntry> list = ReadList(reply, unresolved);
  for (HostSelectorEntry const& entry : list) {
    fuzz::Check(entry.name.empty() || entry.name.Ref().back() == '.',
                "an entry's name does not end with a dot");
    fuzz::Check(entry.probeHopLimit != 0, "an entry is to be pinged with no hops");
    CheckStoredForm(entry);
  }
  SetDistanceBySubnet(list, IPAddressUnified::IPv4(10, 0, 0, 1), IPAddressUnified::IPv4(255, 255, 255, 0));
  for (HostSelectorEntry const& entry : list) CheckStoredForm(entry);
  IPAddressUnified const own[] = {IPAddressUnified::IPv4(10, 0, 0, 1)};
  EraseAddresses(list, own);
}

void FromStoredForm(ConstData bytes) {
  ConstBuffer in(bytes);
  HostSelectorEntry entry;
  try {
    in >> entry;
  } catch (ConstDataTooSmall const&) {
    fuzz::Check(in.ConsumedLength() == 0, "a failed read moved the cursor");
    return;
  }
  CheckStoredForm(entry);
}

void FromURLs(ConstData text) {
  std::vector<std::string> lines;
  for (ConstData line : text.Split("\n"_cd)) lines.emplace_back(line.AsChars(), line.size());
  std::vector<ServiceURL> urls;
  for (std::string const& line : lines) {
    urls.push_back(
        {UTF8Ref(line), 1, 0, {}, static_cast<std::uint8_t>(line.size() % 4 == 0 ? line.size() : 255)});
  }
  unsigned char storage[32768];
  Buffer out(Data(storage, sizeof storage));
  try {
    MakeDNSReplyFromServiceURLs(out, "relays"_cd, urls, 80, "corp.example"_cd, GetUTF8Encoding());
  } catch (BadDNSName const&) {
    return;  // a host that makes no name
  } catch (DNSNameTooLong const&) {
    return;
  } catch (DNSRecordTooLong const&) {
    return;  // the buffer is full
  } catch (InvalidURLInfoUse const&) {
    return;  // no host, or a port beyond 65535
  } catch (ICUResult const&) {
    return;
  }
  std::set<CopiedUString<UTF8>> unresolved;
  std::vector<HostSelectorEntry> const list = ReadList(out.Filled(), unresolved);
  // Bytes beyond printable ASCII may end up in an invented label (a zone) that is no text in the
  // content-file encoding, and then the reply is refused as a whole.
  auto const printable = [](std::string const& line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  };
  if (!std::all_of(lines.begin(), lines.end(), printable)) return;
  for (std::string const& line : lines) {
    IPAddressUnified address = ExtractNumericAddress(URLInfo(UTF8Ref(line)).UHost());
    // Address records hold the address bytes alone; a zone stays in the invented name only.
    address.SetZone(ConstData());
    auto const& bytes = address.AddressBytes();
    if (!address.IsValid() || std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; }))
      continue;
    bool found = false;
    for (HostSelectorEntry const& entry : list) found = found || entry.address == address;
    fuzz::Check(found, "a relay URL with a numeric host gave no entry for its address");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  switch (input.TakeByte() % 3) {
    case 0:
      FromReply(input.Rest());
      break;
    case 1:
      FromStoredForm(input.Rest());
      break;
    default:
      FromURLs(input.Rest());
      break;
  }
  return 0;
}
