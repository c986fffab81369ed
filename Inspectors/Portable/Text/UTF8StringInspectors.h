#pragma once
// inspector_utf8_string: a view of UTF-8 bytes that some other value owns. No phrase makes or
// takes one; the type exists so that such views can be fingerprinted like any value.

#include <cstdint>

class Fingerprinter;

class inspector_utf8_string {
 public:
  constexpr inspector_utf8_string() = default;
  constexpr inspector_utf8_string(unsigned char const* bytes, std::uint64_t length)
      : m_bytes(bytes), m_length(length) {}

  unsigned char const* begin() const { return m_bytes; }
  unsigned char const* end() const { return m_bytes + m_length; }
  std::uint64_t Length() const { return m_length; }

  // "utf8 string".
  static char const* TypeName();

 private:
  unsigned char const* m_bytes = nullptr;
  std::uint64_t m_length = 0;
};

// The viewed bytes, without length or terminator.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, inspector_utf8_string const& text);
