/*
 * Reads uuid values from text and raw bytes, writes them back, compares them, and registers the
 * type with its casts and relations. Reading ends with the bytes in text order inside the value,
 * whichever order the input used. Swapped turns either byte order into the other, so reading and
 * writing share it. Comparisons with a string read the string first and then compare two uuid
 * values.
 */
#include "Inspectors/Portable/Identifiers/UUIDInspectors.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <string>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ComparableInspectors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* uuid::TypeName() { return "uuid"; }

ConstData InvalidUUID::Message() const {
  // The literal lives as long as the program, so pointers into it stay valid after the return.
  static constexpr std::string_view kMessage =
      "Invalid UUID string specified. Expected format: \"xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx\", "
      "\"{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\", or \"xx xx xx xx xx xx xx xx-xx xx xx xx xx xx xx xx\", "
      "where 'x' represents a hexadecimal digit.";
  return ConstData(kMessage);
}

namespace {

// The machine's own order of the first three fields decides which order plain text is read in.
constexpr bool OSIsLittleEndian() { return std::endian::native == std::endian::little; }

// The text-order position of each byte of the byte form: the first three groups reversed, so the
// mapping is its own inverse.
constexpr std::array<std::size_t, 16> kByteFormPosition = {3, 2, 1,  0,  5,  4,  7,  6,
                                                           8, 9, 10, 11, 12, 13, 14, 15};

uuid::Bytes Swapped(uuid::Bytes const& bytes) {
  uuid::Bytes swapped;
  for (std::size_t i = 0; i < swapped.size(); ++i) swapped[i] = bytes[kByteFormPosition[i]];
  return swapped;
}

bool IsSeparator(unsigned char byte) { return byte == ' ' || byte == '-'; }

// The position of the next byte that is no separator, or the end.
std::size_t SkipSeparators(ConstData text, std::size_t position) {
  while (position < text.size() && IsSeparator(text.begin()[position])) ++position;
  return position;
}

// Steps over separators, takes one digit and leaves position just after it, so calls in a row read
// consecutive digits.
unsigned NextDigit(ConstData text, std::size_t& position) {
  position = SkipSeparators(text, position);
  // The test for the end must come first, as the digit test reads the byte at position.
  if (position == text.size() || !Ascii::HexDigits().Contains(text.begin()[position])) throw InvalidUUID();
  return Ascii::HexDigitValue(text.begin()[position++]);
}

// Where the digits begin, after the checks of the braces.
std::size_t DigitsStart(ConstData text) {
  std::string_view const view(reinterpret_cast<char const*>(text.begin()), text.size());
  std::size_t const open = view.find('{');
  std::size_t const close = view.find('}');
  // Without "{" reading starts at the first byte, and a lone "}" is refused.
  if (open == std::string_view::npos) {
    if (close != std::string_view::npos) throw InvalidUUID();
    return 0;
  }
  if (close == std::string_view::npos || close < open) throw InvalidUUID();
  // open and close are the first braces of their kind, so searching after each finds any second
  // one. A second brace is refused even in the stretches that are otherwise ignored. For "id={"
  // followed by digits and "}", open is 3 and reading starts at 4.
  if (view.find('{', open + 1) != std::string_view::npos ||
      view.find('}', close + 1) != std::string_view::npos) {
    throw InvalidUUID();
  }
  return open + 1;
}

}  // namespace

uuid::Bytes uuid::ByteForm() const { return Swapped(m_bytes); }

// Walks the bytes in byte-form order without building the swapped copies. The first byte compared
// is therefore the fourth one of the text: "00000001-..." orders after "01000000-...", because 01
// is compared with 00 first.
int uuid::compare(uuid const& a, uuid const& b) {
  for (std::size_t const position : kByteFormPosition) {
    unsigned char const left = a.m_bytes[position], right = b.m_bytes[position];
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

bool operator==(uuid const& a, uuid const& b) { return uuid::compare(a, b) == 0; }
bool operator!=(uuid const& a, uuid const& b) { return uuid::compare(a, b) != 0; }
bool operator<(uuid const& a, uuid const& b) { return uuid::compare(a, b) < 0; }
bool operator<=(uuid const& a, uuid const& b) { return uuid::compare(a, b) <= 0; }
// Values are compared, not spellings, so upper-case digits or braces in the string do not prevent
// a match. The string is read by the overload that uses the platform's order.
bool operator==(uuid const& a, inspector_string const& b) { return a == StringAsUuid(b); }
bool operator<(uuid const& a, inspector_string const& b) { return a < StringAsUuid(b); }
bool operator<=(uuid const& a, inspector_string const& b) { return a <= StringAsUuid(b); }
bool operator==(inspector_string const& a, uuid const& b) { return StringAsUuid(a) == b; }
bool operator<(inspector_string const& a, uuid const& b) { return StringAsUuid(a) < b; }
bool operator<=(inspector_string const& a, uuid const& b) { return StringAsUuid(a) <= b; }

uuid StringAsUuid(ConstData text, bool textOrder) {
  std::size_t position = DigitsStart(text);
  uuid::Bytes bytes{};
  for (unsigned char& byte : bytes) {
    // The two digits are read in separate statements because both calls move position, and C++
    // does not fix the order in which the operands of "|" are evaluated.
    unsigned const high = NextDigit(text, position);
    byte = static_cast<unsigned char>(high << 4 | NextDigit(text, position));
  }
  // A 33rd digit is refused even behind separators. A closing brace or other text stops the skip
  // and is accepted.
  position = SkipSeparators(text, position);
  if (position < text.size() && Ascii::HexDigits().Contains(text.begin()[position])) throw InvalidUUID();
  return uuid(textOrder ? bytes : Swapped(bytes));
}

uuid StringAsUuid(inspector_string const& text, bool textOrder) {
  return StringAsUuid(text.Bytes(), textOrder);
}

uuid StringAsUuid(inspector_string const& text) { return StringAsUuid(text, OSIsLittleEndian()); }

uuid BinaryStringAsUuid(ConstData bytes) {
  uuid::Bytes byteForm;
  // The size has to be tested before the copy, which would otherwise write past the 16 bytes or
  // leave some of them unset.
  if (bytes.size() != byteForm.size()) throw InvalidUUID();
  std::copy(bytes.begin(), bytes.end(), byteForm.begin());
  return uuid(Swapped(byteForm));
}

uuid BinaryStringAsUuid(binary_string const& bytes) { return BinaryStringAsUuid(bytes.View()); }

// For a value with the text bytes 00 11 22 33 44 55 66 77 and so on, text order with "-" begins
// "00112233-4455-6677", and the byte form begins "33221100-5544-7766". The last 8 bytes are the
// same in both.
inspector_string uuidToString(uuid const& value, ConstData separator, bool textOrder) {
  // Byte offsets at which each group stops; the last one must be the size of the value.
  static constexpr std::size_t kGroupEnds[] = {4, 6, 8, 10, 16};
  uuid::Bytes const bytes = textOrder ? value.TextOrder() : value.ByteForm();
  std::string text;
  std::size_t byte = 0;
  for (std::size_t const end : kGroupEnds) {
    // Nothing has been written when byte is 0, so the text does not begin with a separator.
    if (byte != 0) text.append(reinterpret_cast<char const*>(separator.begin()), separator.size());
    for (; byte < end; ++byte) {
      text += static_cast<char>(Ascii::HexDigit(bytes[byte] >> 4));
      text += static_cast<char>(Ascii::HexDigit(bytes[byte] & 0xF));
    }
  }
  auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
  return inspector_string(UStringRef<UTF8>(begin, begin + text.size()));
}

// Uses the same flag as the reading of text without an explicit order, so a string written here
// reads back to the same value on the same machine.
inspector_string UuidAsString(uuid const& value) { return uuidToString(value, "-"_cd, OSIsLittleEndian()); }

inspector_string UuidAsString(uuid const& value, bool textOrder) {
  return uuidToString(value, "-"_cd, textOrder && OSIsLittleEndian());
}

inspector_string UuidAsHexadecimal(uuid const& value) { return uuidToString(value, ConstData(), false); }

binary_string UuidAsBinaryString(uuid const& value) {
  uuid::Bytes const bytes = value.ByteForm();
  return binary_string(UStringRef<Binary8Bit>(bytes.data(), bytes.data() + bytes.size()));
}

namespace {

// Reads text order on every machine, unlike the one-argument StringAsUuid.
uuid uuidOfWorld(inspector_string const& text) { return StringAsUuid(text, true); }
uuid uuidOfWorldBinaryString(binary_string const& bytes) { return BinaryStringAsUuid(bytes); }
// UuidAsString is overloaded; this wrapper gives the cast a single function to name.
inspector_string UuidCastToString(uuid const& value) { return UuidAsString(value); }

// Registered in this order; unregistered in reverse at exit. Making a uuid from text is
// registered without a dependency function, so no expression that does is fingerprinted.
Type<uuid, NotFingerprintable> const uuidType;
PropertyByIndexOfWorld<uuid, inspector_string> const uuidOfText("uuid", "uuids", uuidOfWorld, nullptr);
PropertyByIndexOfWorld<uuid, binary_string> const uuidOfBytes("uuid", "uuids", uuidOfWorldBinaryString,
                                                              nullptr);
Cast<uuid, inspector_string> const uuidAsString("string", UuidCastToString, DependsOnlyOnParameters);
// Differs from "string" in more than the missing hyphens: it always gives the byte form, so a uuid
// with text bytes 00 11 22 33 begins "33221100".
Cast<uuid, inspector_string> const uuidAsHexadecimal("hexadecimal", UuidAsHexadecimal,
                                                     DependsOnlyOnParameters);
Cast<uuid, binary_string> const uuidAsBinaryString("binary_string", UuidAsBinaryString,
                                                   DependsOnlyOnParameters);
ComparableInspectorRegistration<uuid> const uuidComparable(DependsOnlyOnParameters);
// Relations are registered for both operand orders, and the string side is read as a uuid in each.
RelationEqual<uuid, inspector_string> const equalText(DependsOnlyOnParameters);
RelationLessOrEqual<uuid, inspector_string> const lessOrEqualText(DependsOnlyOnParameters);
RelationLess<uuid, inspector_string> const lessText(DependsOnlyOnParameters);
RelationEqual<inspector_string, uuid> const textEqual(DependsOnlyOnParameters);
RelationLessOrEqual<inspector_string, uuid> const textLessOrEqual(DependsOnlyOnParameters);
RelationLess<inspector_string, uuid> const textLess(DependsOnlyOnParameters);

}  // namespace
