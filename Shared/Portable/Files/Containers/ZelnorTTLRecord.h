#pragma once
// The DNS text record through which relay discovery learns a time-to-live: the character-string
// length 0x0B, the text "ZelnorTTL=" and one unsigned byte holding the value.

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

// The DNS library declares a record, errors and functions of the same names for the relay lists
// (Network/DNS/DNSMessage.h): these live in a namespace of their own, so that a program linking
// both libraries has one definition of each name.
namespace file_containers {

class BadDNSZelnorTTLRecordData : public FormatError {};
class DNSZelnorTTLRecordDataTooLong : public DebuggableException {};

struct DNSZelnorTTLRecordData {
  unsigned char value = 0;
};

inline constexpr std::uint64_t kZelnorTTLRecordLength = 12;

// True when the bytes begin with the 11 bytes of the record's head and hold its value byte.
bool StartsWithZelnorTTLRecord(ConstData bytes);
// Reads the value; answers the bytes after the record. BadDNSZelnorTTLRecordData when the bytes
// do not start with a whole record.
ConstData operator>>(ConstData bytes, DNSZelnorTTLRecordData& record);
// Writes the 12 bytes; answers the room after them. DNSZelnorTTLRecordDataTooLong when the room
// is shorter.
Data operator<<(Data room, DNSZelnorTTLRecordData const& record);

}  // namespace file_containers

using file_containers::BadDNSZelnorTTLRecordData;
using file_containers::DNSZelnorTTLRecordData;
using file_containers::DNSZelnorTTLRecordDataTooLong;
using file_containers::kZelnorTTLRecordLength;
using file_containers::StartsWithZelnorTTLRecord;
