/*
 * Recognizes, reads and writes a 12-byte record: a fixed 11-byte head and one value byte.
 */
#include "Files/Containers/ZelnorTTLRecord.h"

namespace file_containers {

namespace {
// The leading 0x0B counts the 10 text characters and the value byte, not itself.
ConstData Head() { return ConstData("\x0BZelnorTTL=", 11); }
}  // namespace

bool StartsWithZelnorTTLRecord(ConstData bytes) {
  // Strictly longer, so that a value byte follows the head.
  return bytes.size() > Head().size() && bytes.StartsWith(Head());
}

ConstData operator>>(ConstData bytes, DNSZelnorTTLRecordData& record) {
  if (!StartsWithZelnorTTLRecord(bytes)) throw BadDNSZelnorTTLRecordData();
  return bytes.From(Head().size()) >> BigEndian<1>(record.value);
}

Data operator<<(Data room, DNSZelnorTTLRecordData const& record) {
  if (room.size() < kZelnorTTLRecordLength) throw DNSZelnorTTLRecordDataTooLong();
  return (room << Head()) << BigEndian<1>(record.value);
}

}  // namespace file_containers
