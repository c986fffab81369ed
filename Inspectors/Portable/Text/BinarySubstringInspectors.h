#pragma once
// Slices of byte strings and byte positions, as substrings and string positions are for text:
// a binary_substring keeps the whole bytes it was cut from (shared, never copied), and a binary
// position is a byte offset that also counts as an "integer". Everything is counted in bytes.

#include <cstdint>

#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Text/SubstringInspectors.h"

class binary_substring : public binary_string {
 public:
  binary_substring() = default;
  // The whole byte string (its view) as a slice of itself.
  explicit binary_substring(binary_string const& whole);
  // Bytes [first, end) of the body, shared; the caller keeps end within the body.
  binary_substring(SharedBytes body, std::uint64_t first, std::uint64_t end)
      : binary_string(std::move(body), first, end) {}
  binary_substring(binary_substring const& other) : binary_string(other.Body(), other.Start(), other.End()) {}
  binary_substring& operator=(binary_substring const& other) {
    ShareView(other);
    return *this;
  }

  // The slice's bytes as a string; UnrepresentableBinaryStringU8 when they are no UTF-8.
  inspector_string GetInspectorString() const override;
  binary_string GetBinaryString() const override;

  std::uint64_t Start() const { return ViewFirst(); }
  std::uint64_t End() const { return ViewEnd(); }

  // "binary_substring".
  static char const* TypeName();
};

class binary_position : public integer {
 public:
  binary_position(std::int64_t index, binary_substring const& string) : integer(index), m_string(string) {}

  binary_substring const& String() const { return m_string; }

  // "binary position".
  static char const* TypeName();

 private:
  binary_substring m_string;
};

binary_position position(unsigned long long n, binary_string const& bytes);
binary_position start_of(binary_substring const& slice);
binary_position end_of(binary_substring const& slice);
binary_substring preceding_bytes(binary_position const& position);
binary_substring following_bytes(binary_position const& position);
binary_substring first_bytes(unsigned long long n, binary_string const& bytes);
binary_substring last_bytes(unsigned long long n, binary_string const& bytes);
binary_substring Binary_substring(InspectorTuple2<integer, integer> const& range, Of,
                                  binary_string const& bytes);
binary_substring preceding_bytes(binary_substring const& slice);
binary_substring following_bytes(binary_substring const& slice);
binary_substring byte(unsigned long long n, binary_string const& bytes);
inspector_string AsString(binary_substring const& slice);
binary_substring AsSubString(binary_substring const& slice);

// The whole underlying bytes, then the start offset and the slice's length as 8 bytes each.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, binary_substring const& slice);
// The whole underlying bytes, then the index as 8 bytes.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, binary_position const& position);
