#pragma once
// Numeral: the digits of one integer in a radix from 2 to 36, written backwards into storage
// inside the object, so that logs, reports, file names and dates are formatted without
// allocating. Build it on the stack and hand its text on as ConstData.
//
// The radix must be from 2 to 36 and a PadTo width at most 64: callers never ask for more.

#include <concepts>
#include <string>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"

class Numeral {
 public:
  // No digits yet; MakeDigits and MakeDigits64 add them.
  Numeral();
  // The digits of the value; the sign character is "+", or a space for zero.
  Numeral(unsigned char value, unsigned radix = 10);
  Numeral(unsigned short value, unsigned radix = 10);
  Numeral(unsigned int value, unsigned radix = 10);
  Numeral(unsigned long value, unsigned radix = 10);
  Numeral(unsigned long long value, unsigned radix = 10);
  // The digits of the magnitude; a negative value puts "-" in front of them.
  Numeral(signed char value, unsigned radix = 10);
  Numeral(short value, unsigned radix = 10);
  Numeral(int value, unsigned radix = 10);
  Numeral(long value, unsigned radix = 10);
  Numeral(long long value, unsigned radix = 10);

  Numeral(Numeral const& other);
  Numeral& operator=(Numeral const& other);

  // "0" to "9", then "a" onward.
  static constexpr char Digit(unsigned digit) {
    return static_cast<char>(digit < 10 ? '0' + digit : 'a' + (digit - 10));
  }
  template <std::integral T>
  static constexpr char Sign(T value) {
    return value < 0 ? '-' : value > 0 ? '+' : ' ';
  }

  // Prepend the digits of a value in front of the current first digit.
  void MakeDigits(unsigned int value, unsigned radix = 10);
  void MakeDigits64(unsigned long long value, unsigned radix = 10);
  // Prepend "0" digits until there are at least `width`; a "-" stays in front of them.
  void PadTo(unsigned width);

  // The sign character of the value: "-", "+" or a space.
  char Sign() const { return m_sign; }
  bool IsNegative() const { return m_negative; }

  // The text: "-" for a negative value, then the digits.
  operator ConstData() const;  // NOLINT: a numeral is its text
  // The text preceded by its length in one byte.
  operator unsigned char*();  // NOLINT
  AutoUString<UTF8> MakeAutoUTF8String() const;
  std::string ToString() const;

 private:
  static constexpr unsigned kMaxDigits = 64;
  // One length byte, the sign, then 64 digits: a 64-bit value in base 2 fills it.
  static constexpr unsigned kStorageSize = kMaxDigits + 2;

  void SetSign(bool negative, char sign);
  unsigned char const* TextBegin() const { return m_negative ? m_first - 1 : m_first; }
  unsigned char const* StorageEnd() const { return m_storage + kStorageSize; }
  // The sign byte and the length byte in front of the digits are kept up to date after every
  // change, so that both conversions are plain views.
  void UpdatePrefix();

  unsigned char* m_first;
  char m_sign = ' ';
  bool m_negative = false;
  unsigned char m_storage[kStorageSize];
};
