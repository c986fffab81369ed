#pragma once
// IANANamedTextEncoding: the run-time encoding tag of text in a character set named by its IANA
// name ("windows-1252", "Shift_JIS", ...). Strings of this tag carry the tag in their body, so
// one string type serves every named character set.

#include <string_view>

#include "Core/Bytes.h"

class IANANamedTextEncoding {
 public:
  using Unit = unsigned char;
  // The longest registered character set names have about 45 bytes.
  static constexpr std::size_t kMaximumNameLength = 48;

  // The empty name: the tag of a default-made string.
  IANANamedTextEncoding() = default;
  // Throws ConstDataCapacityExceeded for a name longer than 48 bytes.
  explicit IANANamedTextEncoding(ConstData name) : m_name(name) {}
  explicit IANANamedTextEncoding(std::string_view name) : m_name(ConstData(name)) {}

  ConstData Name() const { return m_name; }
  // The name followed by a zero byte, for interfaces that want C strings.
  char const* NameCString() const { return m_name.c_str(); }
  bool empty() const { return m_name.empty(); }

  // The names are equal after NormalizeIANAEncoding (Strings/EncodingNames.h): ASCII case is
  // ignored and an alias of US-ASCII or ISO-8859-1 names the same set as its canonical name.
  friend bool operator==(IANANamedTextEncoding const& a, IANANamedTextEncoding const& b);

 private:
  ConstDataOfCapacity<kMaximumNameLength> m_name;
};
