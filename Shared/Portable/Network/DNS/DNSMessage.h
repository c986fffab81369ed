#pragma once
// The fixed pieces of a DNS message (RFC 1035, with the service records of RFC 2782): the
// header, questions, resource records and the record data of the types the relay lists use.
// The agent resolves names through the system; it uses this format only for its relay lists
// ("Relays.dat", and the replies made from relay URLs), which are read from site content.
//
// Readers take the bytes and return what follows the piece; writers take the room and return
// what is left of it. Numbers are big-endian. A reader never looks beyond the range it is
// given, and a writer checks its room before it writes a piece.

#include <cstdint>

#include "Core/Bytes.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/DNS/DNSErrors.h"

namespace DNSType {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t PTR = 12;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
}  // namespace DNSType
inline constexpr std::uint16_t kDNSClassInternet = 1;

struct DNSMessageHeader {
  static constexpr unsigned kLength = 12;

  std::uint16_t identifier = 0;
  bool qr = false;
  std::uint8_t opcode = 0;  // 4 bits
  bool aa = false;
  bool tc = false;
  bool rd = false;
  bool ra = false;
  std::uint8_t responseCode = 0;  // 4 bits
  std::uint16_t questionCount = 0;
  std::uint16_t answerCount = 0;
  std::uint16_t authorityCount = 0;
  std::uint16_t additionalCount = 0;
};

// Throws BadDNSMessageHeader for fewer than 12 bytes. The three reserved flag bits are ignored.
ConstData operator>>(ConstData bytes, DNSMessageHeader& header);
// Throws DNSMessageHeaderTooLong for less than 12 bytes of room. The reserved bits are written
// as zero, and only the low 4 bits of the opcode and response code are kept.
Data operator<<(Data room, DNSMessageHeader const& header);

// A name's bytes exactly as they stand in a message: labels, then the zero byte or a
// compression pointer. Reading one follows nothing; DNSName (DNSName.h) walks it.
class DNSCompressedName {
 public:
  DNSCompressedName() = default;
  explicit DNSCompressedName(ConstData bytes) : m_bytes(bytes) {}
  ConstData Bytes() const { return m_bytes; }
  std::uint64_t Length() const { return m_bytes.size(); }

 private:
  ConstData m_bytes;
};

// Throws BadDNSCompressedName for an empty input, a length byte from 64 to 191, a label that
// runs to the end of the bytes and a pointer without its second byte.
ConstData operator>>(ConstData bytes, DNSCompressedName& name);
// The bytes as they stand; DNSCompressedNameTooLong when the room is shorter.
Data operator<<(Data room, DNSCompressedName const& name);

struct DNSQuestion {
  DNSCompressedName name;
  std::uint16_t type = 0;
  std::uint16_t questionClass = 0;
};

// BadDNSQuestion when type and class are cut short.
ConstData operator>>(ConstData bytes, DNSQuestion& question);
// DNSQuestionTooLong when the room is shorter than Length.
Data operator<<(Data room, DNSQuestion const& question);
std::uint64_t Length(DNSQuestion const& question);

struct DNSRecord {
  DNSCompressedName name;
  std::uint16_t type = 0;
  std::uint16_t recordClass = 0;
  std::uint32_t timeToLive = 0;  // seconds
  ConstData data;
};

// BadDNSRecord when the fixed fields or the data are cut short.
ConstData operator>>(ConstData bytes, DNSRecord& record);
// DNSRecordTooLong when the room is shorter than Length or the data longer than 65,535 bytes.
Data operator<<(Data room, DNSRecord const& record);
std::uint64_t Length(DNSRecord const& record);

// The data of an A or AAAA record. The family the address holds before reading decides
// whether 4 or 16 bytes are read; bytes after them are not looked at.
struct DNSIP4Or6AddressRecordData {
  IPAddressUnified address;
};

// BadDNSIP4Or6AddressRecordData when fewer bytes remain than the family needs.
ConstData operator>>(ConstData bytes, DNSIP4Or6AddressRecordData& data);
// DNSIP4Or6AddressRecordDataTooLong when the room is shorter than the address.
Data operator<<(Data room, DNSIP4Or6AddressRecordData const& data);

struct DNSPointerRecordData {
  DNSCompressedName name;
};

ConstData operator>>(ConstData bytes, DNSPointerRecordData& data);
Data operator<<(Data room, DNSPointerRecordData const& data);
std::uint64_t Length(DNSPointerRecordData const& data);

struct DNSServiceRecordData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  // Uncompressed when written, as service records require.
  DNSCompressedName target;
};

// BadDNSServiceRecordData when the three numbers are cut short; the target's own errors else.
ConstData operator>>(ConstData bytes, DNSServiceRecordData& data);
// DNSServiceRecordDataTooLong when the room is shorter than Length.
Data operator<<(Data room, DNSServiceRecordData const& data);
std::uint64_t Length(DNSServiceRecordData const& data);

// The probing hop limit that a relay list announces for a host: the data of a text record
// holding one 11-byte character string, "ZelnorTTL=" and the limit as a number (not as text).
struct DNSZelnorTTLRecordData {
  static constexpr unsigned kLength = 12;
  std::uint8_t hopLimit = 255;
};

// The byte 11 and "ZelnorTTL=", followed by at least one more byte.
bool StartsWithZelnorTTLRecord(ConstData bytes);
// BadDNSZelnorTTLRecordData unless StartsWithZelnorTTLRecord holds.
ConstData operator>>(ConstData bytes, DNSZelnorTTLRecordData& data);
// DNSZelnorTTLRecordDataTooLong for less than 12 bytes of room.
Data operator<<(Data room, DNSZelnorTTLRecordData const& data);
