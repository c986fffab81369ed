#pragma once
// Hexadecimal text of numbers, strings and byte strings, both ways. Digits are read in either
// case and written in lower case; no prefix, sign, space or separator is written or accepted.
// A hexadecimal byte is two digits, the high half first.
//
// Strings are turned into bytes and bytes into strings in the local 8-bit character set
// (GetLocalEncoding, Strings/LocalEncoding.h).

#include <string>

#include "Core/StringFamily/UString.h"
#include "Strings/ByteStrings.h"

class binary_string;
class inspector_string;
class integer;
class large_integer;
class uinteger;

// NotValidHEX for hexadecimal text whose bytes the local character set refused: its flag is set
// and its message is the converter's, which the evaluation front end reports after its own
// sentence.
class NotValidHEXConversionError : public NotValidHEX {
 public:
  explicit NotValidHEXConversionError(UStringRef<UTF8> const& conversionError);

  char const* what() const noexcept override { return m_message.c_str(); }
  UStringRef<UTF8> uwhat() const override;

 private:
  // UTF-8; on this platform also the local 8-bit text that `what` gives.
  std::string m_message;
};

// One or more digits read into T (unsigned long long or uint128). Leading zeros are allowed
// whatever their number. Throw NoSuchObject for an empty text, any other character, and a value
// that T cannot hold.
template <typename T>
T hexadecimal_to_decimal(inspector_string const& text);

// "hexadecimal integer": at most the greatest integer, so sixteen "f" digits give no value.
integer integer_of_hexadecimal(inspector_string const& text);
uinteger uinteger_of_hexadecimal(inspector_string const& text);
// At most the greatest large integer; hexadecimal text never gives a negative number.
large_integer large_integer_of_hexadecimal(inspector_string const& text);
// "hexadecimal string": pairs of digits (NoSuchObject otherwise) whose bytes are read in the
// local character set, substituting for what it cannot read. When that conversion still fails
// it throws NotValidHEXConversionError, which ends the evaluation instead of giving no value.
inspector_string string_of_hexadecimal(inspector_string const& text);
// Pairs of digits as bytes; an odd count or a pair that is not two digits throws NotValidHEX
// (flag clear).
binary_string AsHexadecimalBinaryString(inspector_string const& text);

// The digits of the value, lower case, without leading zeros; zero is "0".
template <typename T>
inspector_string decimal_to_hexadecimal(T value);

// The integer's 64-bit two's-complement pattern: -1 is sixteen "f" digits.
inspector_string AsHexadecimalString(integer const& value);
inspector_string AsHexadecimalString(uinteger const& value);
// A negative large integer is written as its 128-bit two's-complement pattern, as a negative
// integer is as its 64-bit one: -1 is thirty-two "f" digits, the least large integer an "8"
// and thirty-one "0" digits. Values from zero up are their digits.
inspector_string AsHexadecimalString(large_integer const& value);
// The string's text converted to the local character set ("?" for what it cannot represent),
// two digits per byte.
inspector_string AsHexadecimalString(inspector_string const& text);
// Two digits per byte of the view; leading zero digits are kept per byte.
inspector_string AsHexadecimalString(binary_string const& bytes);
