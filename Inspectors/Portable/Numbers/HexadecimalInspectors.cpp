#include "Inspectors/Portable/Numbers/HexadecimalInspectors.h"

#include <cstdint>

#include "Core/Int128.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/IntegerInspectors.h"
#include "Inspectors/Portable/Numbers/LargeIntegerInspectors.h"
#include "Inspectors/Portable/Numbers/UnsignedIntegerInspectors.h"
#include "Inspectors/Portable/Text/ByteStringInspectors.h"
#include "Inspectors/Portable/Text/StringInspectors.h"
#include "Strings/AsciiNumerals.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

NotValidHEXConversionError::NotValidHEXConversionError(UStringRef<UTF8> const& conversionError)
    : NotValidHEX(true), m_message(AsStringView(conversionError)) {}

UStringRef<UTF8> NotValidHEXConversionError::uwhat() const { return UTF8Ref(m_message); }

namespace {

inspector_string TextOf(std::string const& digits) { return inspector_string(UTF8Ref(digits)); }

}  // namespace

template <typename T>
T hexadecimal_to_decimal(inspector_string const& text) {
  T value{};
  if (TryReadAsciiHexNumeral(text.Bytes(), value) != ReadNumeralResult::Read) throw NoSuchObject();
  return value;
}

template unsigned long long hexadecimal_to_decimal<unsigned long long>(inspector_string const& text);
template uint128 hexadecimal_to_decimal<uint128>(inspector_string const& text);

integer integer_of_hexadecimal(inspector_string const& text) {
  return integer_of(hexadecimal_to_decimal<unsigned long long>(text));
}

uinteger uinteger_of_hexadecimal(inspector_string const& text) {
  return uinteger_of(hexadecimal_to_decimal<unsigned long long>(text));
}

large_integer large_integer_of_hexadecimal(inspector_string const& text) {
  uint128 const value = hexadecimal_to_decimal<uint128>(text);
  if (value > maxint128.Magnitude()) throw NoSuchObject();
  return large_integer_of(int128(value));
}

inspector_string string_of_hexadecimal(inspector_string const& text) {
  if (text.empty()) return inspector_string();
  AutoUString<Binary8Bit> const bytes = [&] {
    try {
      return MakeBinary8BitFromHex(text.Ref());
    } catch (NotValidHEX const&) {
      throw NoSuchObject();
    }
  }();
  UStringRef<IANANamedTextEncoding> const local(bytes.begin(), bytes.end(), GetLocalEncoding());
  try {
    return inspector_string(
        Transcoder<UTF8, IANANamedTextEncoding>()(local, CharacterSet::SubstituteInvalidCharacters));
  } catch (ICUResult const& failure) {
    throw NotValidHEXConversionError(failure.uwhat());
  }
}

binary_string AsHexadecimalBinaryString(inspector_string const& text) {
  return binary_string(MakeBinary8BitFromHex(text.Ref()));
}

template <typename T>
inspector_string decimal_to_hexadecimal(T value) {
  return TextOf(uint128(value).ToHexString());
}

template inspector_string decimal_to_hexadecimal<unsigned long long>(unsigned long long value);
template inspector_string decimal_to_hexadecimal<uint128>(uint128 value);

inspector_string AsHexadecimalString(integer const& value) {
  return decimal_to_hexadecimal(static_cast<unsigned long long>(value.Value()));
}

inspector_string AsHexadecimalString(uinteger const& value) {
  return decimal_to_hexadecimal(static_cast<unsigned long long>(value.Value()));
}

inspector_string AsHexadecimalString(large_integer const& value) {
  int128 const& number = value.Value();
  if (!number.IsNegative()) return decimal_to_hexadecimal(number.Magnitude());
  // Modular on purpose: the pattern of -m is 2^128 - m.
  return decimal_to_hexadecimal(uint128() - number.Magnitude());
}

inspector_string AsHexadecimalString(inspector_string const& text) {
  if (text.empty()) return inspector_string();
  AutoUString<IANANamedTextEncoding> const local = Transcoder<IANANamedTextEncoding, UTF8>(
      GetLocalEncoding())(text.Ref(), CharacterSet::SubstituteInvalidCharacters);
  return inspector_string(MakeHexFromBinary8Bit(UStringRef<Binary8Bit>(local.begin(), local.end())));
}

inspector_string AsHexadecimalString(binary_string const& bytes) {
  ConstData const view = bytes.View();
  return inspector_string(MakeHexFromBinary8Bit(UStringRef<Binary8Bit>(view.begin(), view.end())));
}

namespace {

// Registered in this order; unregistered in reverse at exit.
NamedGlobalProperty<integer> const hexadecimalInteger("hexadecimal integer", "hexadecimal integers",
                                                      integer_of_hexadecimal, DependsOnlyOnParameters);
NamedGlobalProperty<uinteger> const hexadecimalUInteger("hexadecimal uinteger", "hexadecimal uintegers",
                                                        uinteger_of_hexadecimal, DependsOnlyOnParameters);
NamedGlobalProperty<large_integer> const hexadecimalLargeInteger("hexadecimal large integer",
                                                                 "hexadecimal large integers",
                                                                 large_integer_of_hexadecimal,
                                                                 DependsOnlyOnParameters);
NamedGlobalProperty<inspector_string> const hexadecimalString("hexadecimal string", "hexadecimal strings",
                                                              string_of_hexadecimal, DependsOnlyOnParameters);
Cast<integer, inspector_string> const integerAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                           DependsOnlyOnParameters);
Cast<uinteger, inspector_string> const uintegerAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                             DependsOnlyOnParameters);
Cast<large_integer, inspector_string> const largeIntegerAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                                      DependsOnlyOnParameters);
Cast<inspector_string, inspector_string> const stringAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                                   DependsOnlyOnParameters);
Cast<binary_string, inspector_string> const bytesAsHexadecimal("hexadecimal", AsHexadecimalString,
                                                               DependsOnlyOnParameters);

}  // namespace
