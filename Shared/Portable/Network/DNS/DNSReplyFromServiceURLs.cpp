#include "Network/DNS/DNSReplyFromServiceURLs.h"

#include <algorithm>
#include <string>

#include "Network/Address/IPAddressText.h"
#include "Network/DNS/DNSMessage.h"
#include "Network/DNS/DNSName.h"
#include "Network/URL/URLInfo.h"
#include "Strings/CharacterSet.h"

namespace {

// Every name is built in a scratch buffer of this size first.
constexpr std::size_t kScratchLength = 300;
// Room that any address label and a short domain need; less is refused before writing.
constexpr std::uint64_t kInventedNameRoom = 40;
constexpr std::uint32_t kTimeToLive = 0;

// A name built in its own storage.
class ScratchName {
 public:
  ScratchName() = default;
  ScratchName(ScratchName const&) = delete;
  ScratchName& operator=(ScratchName const&) = delete;

  Data Room() { return Data(m_bytes, sizeof m_bytes); }
  // Call with what the writers left of Room().
  void Finish(Data rest) { m_length = static_cast<std::size_t>(rest.begin() - m_bytes); }
  ConstData Bytes() const { return ConstData(m_bytes, m_length); }
  DNSName Name() const { return DNSName(DNSCompressedName(Bytes()), Bytes()); }

 private:
  unsigned char m_bytes[kScratchLength] = {};
  std::size_t m_length = 0;
};

std::uint16_t Count(std::size_t n) {
  if (n > 0xFFFF) throw DNSMessageHeaderTooLong();
  return static_cast<std::uint16_t>(n);
}

bool IsAllZeros(IPAddressUnified const& address) {
  auto const& bytes = address.AddressBytes();
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The target of a URL's service record: the invented name of a numeric host (whose address
// then joins the address records when asked), otherwise the host name in the encoding.
void WriteTarget(ScratchName& target, URLInfo const& info, ConstData domain,
                 IANANamedTextEncoding const& encoding, std::vector<IPAddressUnified>* addresses) {
  UStringRef<UTF8> const host = info.UHost();
  IPAddressUnified const address = ExtractNumericAddress(host);
  if (address.IsValid() && !IsAllZeros(address)) {
    if (addresses != nullptr) addresses->push_back(address);
    target.Finish(WriteInventedDNSName(target.Room(), address, domain));
    return;
  }
  AutoUString<IANANamedTextEncoding> const converted =
      Transcoder<IANANamedTextEncoding, UTF8>(encoding)(host, CharacterSet::SubstituteInvalidCharacters);
  target.Finish(WriteAbsoluteDNSName(target.Room(), ConstData(converted.begin(), converted.end())));
}

std::uint16_t ServicePort(URLInfo const& info, IPPort defaultPort) {
  if (!info.HasPort()) return defaultPort;
  std::uint32_t const port = info.Port();
  if (port > 0xFFFF) throw InvalidPortNumber();
  return static_cast<std::uint16_t>(port);
}

}  // namespace

IPAddressUnified ExtractNumericAddress(UStringRef<UTF8> const& host) {
  ConstData text = TrimAsciiWhitespace(ConstData(host));
  if (text.size() > 1 && text[0] == '[' && text[text.size() - 1] == ']')
    text = text.Middle(1, text.size() - 1);
  return TryUTextToIPAddress(UStringRef<UTF8>(text.begin(), text.end()));
}

Data WriteInventedDNSName(Data room, IPAddressUnified const& address, ConstData domain) {
  if (room.size() < kInventedNameRoom) {
    throw DNSNameTooLong(
        UTF8Ref("MakeDNSReplyFromServiceURLs::WriteInventedNameComponent():  destination = " +
                std::string(ConstData(room).AsChars(), room.size())));
  }
  IPAddressText const label = IPAddressToText(address, false, LeadingZeros, '_', true, '*');
  Data rest = WriteDNSNameComponent(room, ConstData(label).First(room.size() - 1));
  return WriteAbsoluteDNSName(rest, domain);
}

Buffer& MakeDNSReplyFromServiceURLs(Buffer& out, ConstData serviceName, std::vector<ServiceURL> const& urls,
                                    IPPort defaultPort, ConstData domain,
                                    IANANamedTextEncoding const& encoding) {
  Data const message = out.Room();
  if (message.size() < DNSMessageHeader::kLength) throw DNSMessageHeaderTooLong();
  DNSNameCompressor compressor(message.begin());
  Data room = message.From(DNSMessageHeader::kLength);

  std::vector<IPAddressUnified> addresses;
  std::size_t hopLimitRecords = 0;
  for (ServiceURL const& service : urls) {
    ScratchName owner;
    owner.Finish(WriteAbsoluteDNSName(WriteRelativeDNSName(owner.Room(), ConstData(service.ownerPrefix)),
                                      serviceName));
    URLInfo const info(service.url);
    ScratchName target;
    WriteTarget(target, info, domain, encoding, &addresses);
    DNSServiceRecordData const data{service.priority, service.weight, ServicePort(info, defaultPort),
                                    DNSCompressedName(target.Bytes())};
    unsigned char bytes[6 + kScratchLength];
    Data const dataRest = Data(bytes, sizeof bytes) << data;
    room = WriteDNSRecord(room, owner.Name(), DNSType::SRV, kDNSClassInternet, kTimeToLive,
                          ConstData(bytes, dataRest.begin()), compressor);
    if (service.hopLimit != 255) ++hopLimitRecords;
  }

  std::sort(addresses.begin(), addresses.end());
  addresses.erase(std::unique(addresses.begin(), addresses.end()), addresses.end());
  for (IPAddressUnified const& address : addresses) {
    ScratchName owner;
    owner.Finish(WriteInventedDNSName(owner.Room(), address, domain));
    unsigned char bytes[16];
    Data const dataRest = Data(bytes, sizeof bytes) << DNSIP4Or6AddressRecordData{address};
    room = WriteDNSRecord(room, owner.Name(), address.IsIPv4() ? DNSType::A : DNSType::AAAA,
                          kDNSClassInternet, kTimeToLive, ConstData(bytes, dataRest.begin()), compressor);
  }

  for (ServiceURL const& service : urls) {
    if (service.hopLimit == 255) continue;
    ScratchName owner;
    WriteTarget(owner, URLInfo(service.url), domain, encoding, nullptr);
    unsigned char bytes[DNSZelnorTTLRecordData::kLength];
    Data const dataRest = Data(bytes, sizeof bytes) << DNSZelnorTTLRecordData{service.hopLimit};
    room = WriteDNSRecord(room, owner.Name(), DNSType::TXT, kDNSClassInternet, kTimeToLive,
                          ConstData(bytes, dataRest.begin()), compressor);
  }

  DNSMessageHeader header;
  header.qr = true;
  header.answerCount = Count(urls.size());
  header.additionalCount = Count(addresses.size() + hopLimitRecords);
  message << header;
  out.AdvanceTo(room.begin());
  return out;
}
