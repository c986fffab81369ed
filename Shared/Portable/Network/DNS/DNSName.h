#pragma once
// DNSName: a position in a message from which a name is walked label by label, following
// compression pointers. A relay list comes from outside, so every step of a walk is checked
// against the message's bounds, a pointer may not lead to another pointer, and every walk that
// compares or renders a name gives up after 255 labels, which is how a pointer loop ends.
//
// Also here: the writers of names (uncompressed, and through DNSNameCompressor, which points
// back at every suffix already written), and of whole questions and records.

#include <cstdint>
#include <set>
#include <string>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Network/DNS/DNSMessage.h"
#include "Strings/IANANamedTextEncoding.h"

class DNSName {
 public:
  // The root name, without a position.
  DNSName() = default;
  // The name whose bytes stand at the compressed name's start, in the message. A first pointer
  // is followed. Throws BadDNSName when the pointer or the first label leads outside the
  // message, when the pointer leads to another pointer, and when the name starts outside it.
  DNSName(DNSCompressedName const& name, ConstData message);

  // No position, or the zero byte.
  bool IsRoot() const;
  // The bytes of the current label; empty for the root.
  ConstData HeadComponent() const;
  // The name after the current label (the root for the root), checked as the constructor checks.
  DNSName TailComponents() const;
  // The same position in a message.
  bool Identical(DNSName const& other) const { return m_label == other.m_label; }

  ConstData Message() const { return m_message; }
  // The length byte of the current label, or null.
  unsigned char const* Label() const { return m_label; }

 private:
  DNSName(unsigned char const* position, ConstData message);

  ConstData m_message;
  unsigned char const* m_label = nullptr;
};

// Label by label, ignoring ASCII case; names at the same position are equal at once.
bool operator==(DNSName const& a, DNSName const& b);
// The first differing pair of labels decides, compared after ASCII lower-casing (a label that
// is a prefix of the other is smaller); a name that ends first is smaller.
bool operator<(DNSName const& a, DNSName const& b);
// The labels against dotted text, ignoring ASCII case; the text may end with one ".".
bool operator==(DNSName const& name, ConstData text);

// Each label followed by "."; "." for the root. The bytes are the labels' own.
std::string MakeString(DNSName const& name);
// The same text, the labels taken as text in the encoding, converted to UTF-8. Bytes that are not
// valid in the encoding throw BadDNSName.
AutoUString<UTF8> MakeUString(DNSName const& name, IANANamedTextEncoding const& encoding);

// The writers return the room left after what they wrote.
Data WriteDNSRootName(Data room);
// A length byte and the label. BadDNSName for 64 bytes or more, DNSNameTooLong when the room is
// not longer than the label.
Data WriteDNSNameComponent(Data room, ConstData label);
// Dotted text as labels, without the final zero byte. An empty text writes nothing; an empty
// label (a leading dot, two dots in a row) throws BadDNSName; one final "." is allowed.
Data WriteRelativeDNSName(Data room, ConstData text);
// The same, followed by the zero byte: "" and "." write the zero byte alone.
Data WriteAbsoluteDNSName(Data room, ConstData text);
// Every label uncompressed, then the zero byte.
Data operator<<(Data room, DNSName const& name);

// Writes names into one message so that a name, or the rest of a name, already written costs a
// 2-byte pointer. Every suffix written is remembered, when the pointer can reach it.
class DNSNameCompressor {
 public:
  // The message starts at the given byte; the names it writes must lie after it.
  explicit DNSNameCompressor(unsigned char const* messageStart) : m_start(messageStart) {}

  // Writes at most `depthLimit` - 1 labels before the end of the name; BadDNSName when the name
  // has more (a looping name among them).
  Data Compress(Data room, DNSName const& name, unsigned depthLimit);
  // A pointer to where the name (one this compressor wrote) starts. DNSNameTooLong when fewer
  // than 2 bytes of room are left.
  Data WriteCompressionPointer(Data room, DNSName const& name) const;

 private:
  unsigned char const* m_start;
  std::set<DNSName> m_written;
};

// The name through the compressor (up to 256 levels), then type and class.
// DNSQuestionTooLong when type and class do not fit after the name.
Data WriteDNSQuestion(Data room, DNSName const& name, std::uint16_t type, std::uint16_t questionClass,
                      DNSNameCompressor& compressor);
// The name through the compressor, then the fixed fields and the data. DNSRecordTooLong when
// they do not fit after the name, or the data is longer than 65,535 bytes.
Data WriteDNSRecord(Data room, DNSName const& name, std::uint16_t type, std::uint16_t recordClass,
                    std::uint32_t timeToLive, ConstData data, DNSNameCompressor& compressor);
