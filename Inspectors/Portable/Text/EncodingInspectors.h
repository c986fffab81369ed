#pragma once
// The "encoding" type (the name of a text encoding, taken by the file phrases that read a path
// in a given encoding) and the percent and Base64 phrases of strings.
//
// No list of known names is consulted: an encoding value is only a name, checked by whatever
// later opens a converter for it.

#include "Core/Bytes.h"

class inspector_string;
class binary_string;

class encoding {
 public:
  // The local encoding's name.
  encoding();
  // Throws ConstDataCapacityExceeded for a name longer than the capacity.
  explicit encoding(ConstData name);

  ConstData Name() const { return m_name; }

  // "encoding".
  static char const* TypeName();
  static constexpr std::size_t NameCapacity = 48;

 private:
  ConstDataOfCapacity<NameCapacity> m_name;
};

encoding EncodingOfWorld(inspector_string const& name);

// Converted to the content-file encoding, stopping at a character it cannot represent (the
// conversion's error ends the evaluation), then every byte outside printable ASCII, and "%",
// written as "%" and two lower-case hexadecimal digits.
inspector_string PercentEncoded(inspector_string const& text);
// Never fails: text holding a byte from 128 on, or whose decoded bytes are no text of the
// content-file encoding, is returned unchanged.
inspector_string PercentDecoded(inspector_string const& text);
// Every byte outside the unreserved set is escaped.
inspector_string PercentEncodedBinary(binary_string const& bytes);
// Through the local encoding, substituting what it cannot represent; padded, no line breaks.
inspector_string Base64Encoded(inspector_string const& text);
// Bytes outside the alphabet are skipped and leftover bits dropped; never fails.
inspector_string Base64Decoded(inspector_string const& text);
