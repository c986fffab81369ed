#pragma once
// The four-character codes of an item's package type ("file type") and creator ("file
// signature"), held as 32-bit words with the first character in the high byte.

#include <cstdint>

class inspector_string;

class file_type {
 public:
  constexpr file_type() = default;
  constexpr explicit file_type(std::uint32_t code) : m_code(code) {}
  constexpr std::uint32_t Code() const { return m_code; }
  // "file type".
  static char const* TypeName();

 private:
  std::uint32_t m_code = 0;
};

class file_signature {
 public:
  constexpr file_signature() = default;
  constexpr explicit file_signature(std::uint32_t code) : m_code(code) {}
  constexpr std::uint32_t Code() const { return m_code; }
  // "file signature".
  static char const* TypeName();

 private:
  std::uint32_t m_code = 0;
};

constexpr bool operator==(file_type const& a, file_type const& b) { return a.Code() == b.Code(); }
constexpr bool operator==(file_signature const& a, file_signature const& b) { return a.Code() == b.Code(); }

// The code of exactly four bytes of text; NoSuchObject for any other length.
std::uint32_t FourCharacterCode(inspector_string const& text);
// The four bytes as text.
inspector_string FourCharacterText(std::uint32_t code);
