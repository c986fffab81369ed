/*
 * Converts between hexadecimal text and numbers, strings or bytes. Reading a number goes through
 * ReadHexadecimal and then a range check for the target type; bool-returning forms serve the
 * language directly, and the public functions wrap them to throw NoSuchObject. Writing a number
 * ends in decimal_to_hexadecimal on an unsigned value, negative ones being turned into their
 * two's-complement pattern first. Strings pass through the local character set in both directions,
 * while byte strings are written as they are.
 */
#include "Inspectors/Portable/Numbers/HexadecimalInspectors.h"

#include <cstdint>
#include <limits>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Int128.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/CheckedArithmetic.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/LargeIntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/UnsignedIntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

// The message is copied into m_message because the text passed in belongs to the converter's
// exception, which is gone once this one has left the handler.
NotValidHEXConversionError::NotValidHEXConversionError(UStringRef<UTF8> const& conversionError)
    : NotValidHEX(true), m_message(AsStringView(conversionError)) {}

// The reference points into m_message, so it is good only as long as this exception object lives.
UStringRef<UTF8> NotValidHEXConversionError::uwhat() const { return UTF8Ref(m_message); }

namespace {

inspector_string TextOf(std::string const& digits) { return inspector_string(UTF8Ref(digits)); }

template <typename T>
bool ReadHexadecimal(inspector_string const& text, T& value) {
  // Callers pass a variable they have not initialised; this gives it a defined value before the
  // reader sees it.
  value = T{};
  return TryReadAsciiHexNumeral(text.Bytes(), value) == ReadNumeralResult::Read;
}

// The registered forms: text that is no number, or a number out of range, is common enough in
// content that it must not cost an exception.
bool IntegerOfHexadecimal(InspectorResult<integer> result, inspector_string const& text) {
  unsigned long long value;
  if (!ReadHexadecimal(text, value)) return false;
  // Checked before the cast, which would otherwise turn the upper half of the range negative:
  // "7fffffffffffffff" is accepted, "8000000000000000" gives no value.
  if (value > static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max())) return false;
  result.Construct(static_cast<std::int64_t>(value));
  return true;
}

bool UIntegerOfHexadecimal(InspectorResult<uinteger> result, inspector_string const& text) {
  unsigned long long value;
  if (!ReadHexadecimal(text, value)) return false;
  result.Construct(value);
  return true;
}

bool LargeIntegerOfHexadecimal(InspectorResult<large_integer> result, inspector_string const& text) {
  uint128 value;
  // The comparison runs only after a successful read. It keeps values from 2^127 up out of the
  // signed type, as the 64-bit form does from 2^63 up.
  if (!ReadHexadecimal(text, value) || value > maxint128.Magnitude()) return false;
  result.Construct(int128(value));
  return true;
}

}  // namespace

template <typename T>
T hexadecimal_to_decimal(inspector_string const& text) {
  T value;
  if (!ReadHexadecimal(text, value)) throw NoSuchObject();
  return value;
}

// The template bodies are in this source file, so other sources can link only against the types
// instantiated here; a new T needs its own line.
template unsigned long long hexadecimal_to_decimal<unsigned long long>(inspector_string const& text);
template uint128 hexadecimal_to_decimal<uint128>(inspector_string const& text);

integer integer_of_hexadecimal(inspector_string const& text) {
  // The same function as the registered form, so the C++ and language results cannot differ; a
  // false return becomes NoSuchObject.
  return ValueOrNoSuchObject(&IntegerOfHexadecimal, text);
}

uinteger uinteger_of_hexadecimal(inspector_string const& text) {
  return ValueOrNoSuchObject(&UIntegerOfHexadecimal, text);
}

large_integer large_integer_of_hexadecimal(inspector_string const& text) {
  return ValueOrNoSuchObject(&LargeIntegerOfHexadecimal, text);
}

inspector_string string_of_hexadecimal(inspector_string const& text) {
  if (text.empty()) return inspector_string();
  // Only the digit step is inside this try. NotValidHEXConversionError derives from NotValidHEX,
  // so a wider try would swallow the one thrown below and turn it into NoSuchObject.
  AutoUString<Binary8Bit> const bytes = [&] {
    try {
      return MakeBinary8BitFromHex(text.Ref());
    } catch (NotValidHEX const&) {
      throw NoSuchObject();
    }
  }();
  // A view of `bytes` labelled with the local character set; no character is converted yet, and
  // `bytes` must outlive it. Where that set agrees with ASCII, "4142" becomes the bytes 41 42 and
  // then "AB".
  UStringRef<IANANamedTextEncoding> const local(bytes.begin(), bytes.end(), GetLocalEncoding());
  AutoUString<UTF8> decoded = [&] {
    try {
      return Transcoder<UTF8, IANANamedTextEncoding>()(local, CharacterSet::SubstituteInvalidCharacters);
    } catch (ICUResult const& failure) {
      throw NotValidHEXConversionError(failure.uwhat());
    }
  }();
  return DecodedValue(std::move(decoded));
}

binary_string AsHexadecimalBinaryString(inspector_string const& text) {
  // Malformed digits leave here as NotValidHEX; they are not turned into NoSuchObject as in
  // string_of_hexadecimal.
  return binary_string(MakeBinary8BitFromHex(text.Ref()));
}

template <typename T>
inspector_string decimal_to_hexadecimal(T value) {
  // Widening to uint128 lets both instantiations share one digit writer. T must be unsigned, so
  // callers fix the width of a negative pattern before they call.
  return TextOf(uint128(value).ToHexString());
}

template inspector_string decimal_to_hexadecimal<unsigned long long>(unsigned long long value);
template inspector_string decimal_to_hexadecimal<uint128>(uint128 value);

inspector_string AsHexadecimalString(integer const& value) {
  // The cast is modular, -2 becoming 2^64 - 2, written as fifteen "f" digits and an "e". It also
  // selects an instantiated T.
  return decimal_to_hexadecimal(static_cast<unsigned long long>(value.Value()));
}

inspector_string AsHexadecimalString(uinteger const& value) {
  return decimal_to_hexadecimal(static_cast<unsigned long long>(value.Value()));
}

inspector_string AsHexadecimalString(large_integer const& value) {
  int128 const& number = value.Value();
  // From zero up the magnitude is the value itself. Below zero, -16 has magnitude 16 and is
  // written as 2^128 - 16: thirty-one "f" digits and a "0".
  if (!number.IsNegative()) return decimal_to_hexadecimal(number.Magnitude());
  // Modular on purpose: the pattern of -m is 2^128 - m.
  return decimal_to_hexadecimal(uint128() - number.Magnitude());
}

namespace {

// Two digits a byte, and the digits of the digits double again.
inspector_string HexadecimalOfBytes(ConstData bytes) {
  (void)CheckedJoinedSize(bytes.size(), bytes.size());
  // The joined size above is computed for its check alone, before the digits are made, and its
  // result is dropped. Three bytes give six digits.
  return inspector_string(MakeHexFromBinary8Bit(UStringRef<Binary8Bit>(bytes.begin(), bytes.end())));
}

}  // namespace

inspector_string AsHexadecimalString(inspector_string const& text) {
  if (text.empty()) return inspector_string();
  // `local` owns the converted bytes, which the next line only views. A character replaced by "?"
  // here is lost: reading the digits back with string_of_hexadecimal gives the "?".
  AutoUString<IANANamedTextEncoding> const local = Transcoder<IANANamedTextEncoding, UTF8>(
      GetLocalEncoding())(text.Ref(), CharacterSet::SubstituteInvalidCharacters);
  return HexadecimalOfBytes(ConstData(local.begin(), local.end()));
}

// No character set is involved, so each byte keeps its value.
inspector_string AsHexadecimalString(binary_string const& bytes) { return HexadecimalOfBytes(bytes.View()); }

namespace {

// Registered in this order; unregistered in reverse at exit.
NamedGlobalProperty<integer> const hexadecimalInteger("hexadecimal integer", "hexadecimal integers",
                                                      &IntegerOfHexadecimal, DependsOnlyOnParameters);
NamedGlobalProperty<uinteger> const hexadecimalUInteger("hexadecimal uinteger", "hexadecimal uintegers",
                                                        &UIntegerOfHexadecimal, DependsOnlyOnParameters);
NamedGlobalProperty<large_integer> const hexadecimalLargeInteger("hexadecimal large integer",
                                                                 "hexadecimal large integers",
                                                                 &LargeIntegerOfHexadecimal,
                                                                 DependsOnlyOnParameters);
// Registered in its throwing form, unlike the three above: a failed conversion has a message to
// deliver, which a bool result could not carry.
NamedGlobalProperty<inspector_string> const hexadecimalString("hexadecimal string", "hexadecimal strings",
                                                              string_of_hexadecimal, DependsOnlyOnParameters);
// The five casts share the name "hexadecimal"; the operand type in each registration picks the
// AsHexadecimalString overload.
Cast<integer, inspector_string> const integerAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                           DependsOnlyOnParameters);
Cast<uinteger, inspector_string> const uintegerAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                             DependsOnlyOnParameters);
Cast<large_integer, inspector_string> const largeIntegerAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                                      DependsOnlyOnParameters);
// Writes the characters, not a number the text may spell: where the local set agrees with ASCII,
// the string "10" gives "3130", while the integer 10 gives "a".
Cast<inspector_string, inspector_string> const stringAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                                   DependsOnlyOnParameters);
Cast<binary_string, inspector_string> const bytesAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                               DependsOnlyOnParameters);

}  // namespace
