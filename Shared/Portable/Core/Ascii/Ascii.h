#pragma once
// Ascii: the named ASCII character classes, the case tables and filters,
// case-insensitive comparison and hexadecimal digits. Case handling is ASCII only: exactly A-Z
// and a-z map onto each other; every other byte, all bytes from 128 up included, is unchanged,
// so mapping UTF-8 text never breaks it.

#include <array>
#include <cstdint>
#include <string>

#include "Core/Ascii/ByteSet.h"
#include "Core/Buffers.h"
#include "Core/Bytes.h"

namespace Ascii {

namespace detail {
constexpr std::array<unsigned char, 256> MakeCaseTable(unsigned char first, unsigned char last, int shift) {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= first && c <= last ? c + shift : c);
  return table;
}
}  // namespace detail

// 65-90 (A-Z) onto 97-122, every other value onto itself; and the reverse for upper case.
inline constexpr std::array<unsigned char, 256> lowercaseTable = detail::MakeCaseTable('A', 'Z', 'a' - 'A');
inline constexpr std::array<unsigned char, 256> uppercaseTable = detail::MakeCaseTable('a', 'z', 'A' - 'a');

inline unsigned char ToLowercase(unsigned char c) { return lowercaseTable[c]; }
inline unsigned char ToUppercase(unsigned char c) { return uppercaseTable[c]; }

// Stateless filters mapping bytes through the case tables; nothing is held back.
class CaseLoweringFilter : public DataFilter {
 public:
  using DataFilter::operator();
  void operator()(ConstBuffer& input, Buffer& output) override;
  bool Flushed() const override;
  void Flush(Buffer& output) override;
};

class CaseRaisingFilter : public DataFilter {
 public:
  using DataFilter::operator();
  void operator()(ConstBuffer& input, Buffer& output) override;
  bool Flushed() const override;
  void Flush(Buffer& output) override;
};

// The one instance of each filter.
CaseLoweringFilter& LowerCase();
CaseRaisingFilter& RaiseCase();

// The named classes: each made once, on first use, and never changed.
ByteSet const& Printable();          // 33-126
ByteSet const& Unprintable();        // 0-32, 127-255
ByteSet const& PlainText();          // 32-126
ByteSet const& Control();            // 0-31, 127
ByteSet const& High();               // 128-255
ByteSet const& Low();                // 0-127
ByteSet const& WhiteSpace();         // tab, line feed, carriage return, space (not VT or FF)
ByteSet const& LinearWhiteSpace();   // tab, space
ByteSet const& Alphabetic();         // A-Z, a-z
ByteSet const& Numeric();            // 0-9
ByteSet const& Alphanumeric();       // 0-9, A-Z, a-z
ByteSet const& Punctuation();        // every visible character that is not a letter or digit
ByteSet const& HexDigits();          // 0-9, A-F, a-f
ByteSet const& Alphabetic_();        // letters and underscore
ByteSet const& Alphanumeric_();      // digits, letters and underscore
ByteSet const& LowercaseAlphabet();  // a-z
ByteSet const& UppercaseAlphabet();  // A-Z
ByteSet const& Newline();            // line feed, carriage return

// Writes the mapped byte of each input byte to the same position of the output and returns the
// rest of the output. When the output is shorter, writes the bytes that fit, then throws
// DataOverflow.
Data LowerCase(ConstData input, Data output);
Data RaiseCase(ConstData input, Data output);
// Maps while the input has bytes and the output has room; both cursors advance.
void LowerCase(ConstBuffer& input, Buffer& output);
void RaiseCase(ConstBuffer& input, Buffer& output);
// The mapped bytes as a string.
std::string LowerCase(ConstData input);
std::string RaiseCase(ConstData input);

// True when no byte is an upper-case (lower-case) ASCII letter; true for an empty range.
bool IsLowercase(ConstData range);
bool IsUppercase(ConstData range);

// Same length and equal bytes after mapping both through lowercaseTable.
bool EqualIgnoringCase(ConstData a, ConstData b);
// The first difference of the mapped bytes (left minus right); on a common prefix 1 when the
// left is longer, -1 when shorter, 0 when equal.
int CompareLowercase(ConstData a, ConstData b);
int CompareUppercase(ConstData a, ConstData b);
// Zero-terminated texts: the first difference of the mapped bytes; when one text ends first,
// 0 minus the right's byte, or the left's byte, taken as a signed 8-bit value.
int CompareLowercase(char const* a, char const* b);

// 0-9, A-F and a-f give 0 to 15; defined only for hexadecimal digits (test HexDigits first).
inline unsigned HexDigitValue(unsigned char c) { return c < 58 ? unsigned(c) - 48 : (unsigned(c) | 0x20) - 87; }
// 0 to 15 as a digit, lower-case a to f.
inline unsigned char HexDigit(unsigned value) {
  return static_cast<unsigned char>(value < 10 ? 48 + value : 87 + value);
}

// A self-test of both case tables.
bool CaseTablesAreCorrect();

}  // namespace Ascii
