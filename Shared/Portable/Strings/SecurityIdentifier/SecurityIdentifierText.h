#pragma once
// Security identifiers (SIDs) of directory records: their text form ("S-1-5-21-7-8-9-512") and
// their record in bytes, 8 + 8n bytes for n sub-authorities:
//   0      revision
//   1      n, at most 15
//   2..3   zero (the high part of the identifier authority, compared but never printed)
//   4..7   identifier authority, most significant byte first
//   8+8i   sub-authority i: 32 bits in the slot's first four bytes, little-endian; four zeros
//
// Records come from directories, so they are always read through their length: a record
// shorter than its count of sub-authorities needs is refused, never read past.

#include <string>

#include "Core/AutoPtr.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

class SIDConversionError : public DebuggableException {
 public:
  // "BAD SID - Revision: %03 SubAuthorityCount: %05 IdentifierAuthority: %00%00%00%00%00%05":
  // the bytes as they are, percent-encoded. A record too short to hold its header or its
  // sub-authorities says so with its length.
  explicit SIDConversionError(ConstData record);
  SIDConversionError(SIDConversionError const&) = default;
  SIDConversionError& operator=(SIDConversionError const&) = default;

  char const* what() const noexcept override { return m_message.c_str(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_message); }

 private:
  std::string m_message;
};

// The text form. Throws SIDConversionError for a revision above 2, more than 15
// sub-authorities, or a record shorter than its header and sub-authorities.
AutoUString<UTF8> ZNConvertSidToStringSid(ConstData record);
// The record of the text, or an empty array when the text does not have the expected shape or
// names more than 15 sub-authorities. Never throws for bad text; bytes that are not digits give
// meaningless values.
SizedAutoArray<unsigned char> ZNConvertStringSidToSid(UStringRef<UTF8> const& text);
// Both records complete and equal: revision, count, the six authority bytes and every slot.
bool ZNEqualSid(ConstData a, ConstData b);

AutoUString<UTF8> ConvertSidToStringSid(ConstData record);
SizedAutoArray<unsigned char> ConvertStringSidToSid(UStringRef<UTF8> const& text);
bool EqualSid(ConstData a, ConstData b);
