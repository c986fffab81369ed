#pragma once
// "security identifier": a directory account's SID held in its byte form, so that two of them
// compare by value whatever their texts look like. The group and user inspectors make them.

#include <vector>

#include "Core/Bytes.h"
#include "Core/StringFamily/UStringRef.h"

class inspector_string;

class security_identifier {
 public:
  // The byte form of the text; empty when the text is no SID.
  explicit security_identifier(UStringRef<UTF8> const& text);

  ConstData Record() const { return ConstData(m_record.data(), m_record.size()); }

  // "security identifier".
  static char const* TypeName();

 private:
  std::vector<unsigned char> m_record;
};

// Both hold a SID and the SIDs are the same; one that holds none equals nothing, not even
// itself.
bool operator==(security_identifier const& a, security_identifier const& b);

// "S-1-5-21-...". NoSuchObject when the identifier holds no SID; SIDConversionError for a byte
// form that no text may be made of.
inspector_string SecurityIdentifierAsString(security_identifier const& sid);
