#include "Network/DNS/DNSMessage.h"

namespace {

constexpr unsigned char kPointerMark = 0xC0;
constexpr unsigned char kLongestLabel = 63;

// The text record's one character string: its length byte, then the marker text.
constexpr unsigned char kZelnorTTLPrefix[11] = {0x0B, 'Z', 'e', 'l', 'n', 'o', 'r', 'T', 'T', 'L', '='};

ConstData ZelnorTTLPrefix() { return ConstData(kZelnorTTLPrefix, sizeof kZelnorTTLPrefix); }

}  // namespace

ConstData operator>>(ConstData bytes, DNSMessageHeader& header) {
  if (bytes.size() < DNSMessageHeader::kLength) throw BadDNSMessageHeader();
  DNSMessageHeader read;
  std::uint16_t flags = 0;
  ConstData rest = bytes >> BigEndian<2>(read.identifier) >> BigEndian<2>(flags);
  rest = rest >> BigEndian<2>(read.questionCount) >> BigEndian<2>(read.answerCount) >>
         BigEndian<2>(read.authorityCount) >> BigEndian<2>(read.additionalCount);
  read.qr = (flags & 0x8000) != 0;
  read.opcode = static_cast<std::uint8_t>((flags >> 11) & 0x0F);
  read.aa = (flags & 0x0400) != 0;
  read.tc = (flags & 0x0200) != 0;
  read.rd = (flags & 0x0100) != 0;
  read.ra = (flags & 0x0080) != 0;
  read.responseCode = static_cast<std::uint8_t>(flags & 0x0F);
  header = read;
  return rest;
}

Data operator<<(Data room, DNSMessageHeader const& header) {
  if (room.size() < DNSMessageHeader::kLength) throw DNSMessageHeaderTooLong();
  std::uint16_t const flags = static_cast<std::uint16_t>(
      (header.qr ? 0x8000 : 0) | ((header.opcode & 0x0F) << 11) | (header.aa ? 0x0400 : 0) |
      (header.tc ? 0x0200 : 0) | (header.rd ? 0x0100 : 0) | (header.ra ? 0x0080 : 0) |
      (header.responseCode & 0x0F));
  return room << BigEndian<2>(header.identifier) << BigEndian<2>(flags) << BigEndian<2>(header.questionCount)
              << BigEndian<2>(header.answerCount) << BigEndian<2>(header.authorityCount)
              << BigEndian<2>(header.additionalCount);
}

ConstData operator>>(ConstData bytes, DNSCompressedName& name) {
  std::uint64_t const size = bytes.size();
  std::uint64_t at = 0;
  for (;;) {
    if (at >= size) throw BadDNSCompressedName();
    unsigned char const length = bytes[at];
    if (length == 0) {
      at += 1;
      break;
    }
    if (length >= kPointerMark) {
      if (size - at < 2) throw BadDNSCompressedName();
      at += 2;
      break;
    }
    if (length > kLongestLabel) throw BadDNSCompressedName();
    // The label must leave at least one byte for whatever ends the name.
    if (size - at <= std::uint64_t(length) + 1) throw BadDNSCompressedName();
    at += length + 1;
  }
  name = DNSCompressedName(bytes.First(at));
  return bytes.From(at);
}

Data operator<<(Data room, DNSCompressedName const& name) {
  if (room.size() < name.Length()) throw DNSCompressedNameTooLong();
  return room << name.Bytes();
}

ConstData operator>>(ConstData bytes, DNSQuestion& question) {
  DNSQuestion read;
  ConstData rest = bytes >> read.name;
  if (rest.size() < 4) throw BadDNSQuestion();
  rest = rest >> BigEndian<2>(read.type) >> BigEndian<2>(read.questionClass);
  question = read;
  return rest;
}

std::uint64_t Length(DNSQuestion const& question) { return question.name.Length() + 4; }

Data operator<<(Data room, DNSQuestion const& question) {
  if (room.size() < Length(question)) throw DNSQuestionTooLong();
  return room << question.name.Bytes() << BigEndian<2>(question.type) << BigEndian<2>(question.questionClass);
}

ConstData operator>>(ConstData bytes, DNSRecord& record) {
  DNSRecord read;
  ConstData rest = bytes >> read.name;
  if (rest.size() < 10) throw BadDNSRecord();
  std::uint16_t dataLength = 0;
  rest = rest >> BigEndian<2>(read.type) >> BigEndian<2>(read.recordClass) >> BigEndian<4>(read.timeToLive) >>
         BigEndian<2>(dataLength);
  if (rest.size() < dataLength) throw BadDNSRecord();
  read.data = rest.First(dataLength);
  record = read;
  return rest.From(dataLength);
}

std::uint64_t Length(DNSRecord const& record) { return record.name.Length() + 10 + record.data.size(); }

Data operator<<(Data room, DNSRecord const& record) {
  if (record.data.size() > 0xFFFF || room.size() < Length(record)) throw DNSRecordTooLong();
  return room << record.name.Bytes() << BigEndian<2>(record.type) << BigEndian<2>(record.recordClass)
              << BigEndian<4>(record.timeToLive)
              << BigEndian<2>(static_cast<std::uint16_t>(record.data.size())) << record.data;
}

ConstData operator>>(ConstData bytes, DNSIP4Or6AddressRecordData& data) {
  unsigned const needed = data.address.IsIPv4() ? 4 : 16;
  if (bytes.size() < needed) throw BadDNSIP4Or6AddressRecordData();
  return bytes >> IPAddressUnified::VariableSizedAddressOnlyStreamer<IPAddressUnified>{data.address};
}

Data operator<<(Data room, DNSIP4Or6AddressRecordData const& data) {
  if (room.size() < data.address.FamilyBytes().size()) throw DNSIP4Or6AddressRecordDataTooLong();
  return room << data.address.FamilyBytes();
}

ConstData operator>>(ConstData bytes, DNSPointerRecordData& data) { return bytes >> data.name; }

Data operator<<(Data room, DNSPointerRecordData const& data) { return room << data.name; }

std::uint64_t Length(DNSPointerRecordData const& data) { return data.name.Length(); }

ConstData operator>>(ConstData bytes, DNSServiceRecordData& data) {
  if (bytes.size() < 6) throw BadDNSServiceRecordData();
  DNSServiceRecordData read;
  ConstData rest =
      bytes >> BigEndian<2>(read.priority) >> BigEndian<2>(read.weight) >> BigEndian<2>(read.port);
  rest = rest >> read.target;
  data = read;
  return rest;
}

std::uint64_t Length(DNSServiceRecordData const& data) { return 6 + data.target.Length(); }

Data operator<<(Data room, DNSServiceRecordData const& data) {
  if (room.size() < Length(data)) throw DNSServiceRecordDataTooLong();
  return room << BigEndian<2>(data.priority) << BigEndian<2>(data.weight) << BigEndian<2>(data.port)
              << data.target.Bytes();
}

bool StartsWithZelnorTTLRecord(ConstData bytes) {
  return bytes.size() > ZelnorTTLPrefix().size() && bytes.StartsWith(ZelnorTTLPrefix());
}

ConstData operator>>(ConstData bytes, DNSZelnorTTLRecordData& data) {
  if (!StartsWithZelnorTTLRecord(bytes)) throw BadDNSZelnorTTLRecordData();
  data.hopLimit = bytes[ZelnorTTLPrefix().size()];
  return bytes.From(DNSZelnorTTLRecordData::kLength);
}

Data operator<<(Data room, DNSZelnorTTLRecordData const& data) {
  if (room.size() < DNSZelnorTTLRecordData::kLength) throw DNSZelnorTTLRecordDataTooLong();
  return room << ZelnorTTLPrefix() << BigEndian<1>(data.hopLimit);
}
