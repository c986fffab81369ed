#pragma once
// uuid: the language's "uuid", a 16-byte universally unique identifier. The functions below also
// serve the code that reads the machine's platform and firmware identifiers.
//
// Two byte orders matter. The text order is the order in which the 32 digits of the usual text
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" name the bytes. The byte form is the same 16 bytes with
// each of the first three groups (4, 2 and 2 bytes) reversed: the layout that stores the first
// three fields least significant byte first. Values hold their bytes in text order and are
// ordered by their byte forms.

#include <array>
#include <cstdint>

#include "Core/Bytes.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

class binary_string;
class inspector_string;

// Every failed conversion. The phrase that raises it reports the message instead of a value.
class InvalidUUID : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

class uuid {
 public:
  using Bytes = std::array<unsigned char, 16>;

  // All zero.
  constexpr uuid() = default;
  constexpr explicit uuid(Bytes const& textOrder) : m_bytes(textOrder) {}

  // The bytes in text order.
  constexpr Bytes const& TextOrder() const { return m_bytes; }
  Bytes ByteForm() const;

  // -1, 0 or 1 as a's byte form orders before, equal to or after b's.
  static int compare(uuid const& a, uuid const& b);

  // "uuid".
  static char const* TypeName();

 private:
  Bytes m_bytes{};
};

bool operator==(uuid const& a, uuid const& b);
bool operator!=(uuid const& a, uuid const& b);
bool operator<(uuid const& a, uuid const& b);
bool operator<=(uuid const& a, uuid const& b);
// The string is read by StringAsUuid first, so text that does not read throws InvalidUUID.
bool operator==(uuid const& a, inspector_string const& b);
bool operator<(uuid const& a, inspector_string const& b);
bool operator<=(uuid const& a, inspector_string const& b);
bool operator==(inspector_string const& a, uuid const& b);
bool operator<(inspector_string const& a, uuid const& b);
bool operator<=(inspector_string const& a, uuid const& b);

// Thirty-two hexadecimal digits, either case, with any number of spaces and hyphens anywhere
// among them, optionally inside one pair of braces (text before "{" and from "}" on is ignored);
// after the last digit anything but another digit may follow. With textOrder the bytes are stored
// as read; without it the text is taken as the byte form. Throws InvalidUUID.
uuid StringAsUuid(ConstData text, bool textOrder);
uuid StringAsUuid(inspector_string const& text, bool textOrder);
// Text order on this platform.
uuid StringAsUuid(inspector_string const& text);
// Exactly 16 bytes, the byte form; throws InvalidUUID otherwise.
uuid BinaryStringAsUuid(ConstData bytes);
uuid BinaryStringAsUuid(binary_string const& bytes);

// Lower-case digits in groups of 4, 2, 2, 2 and 6 bytes with the separator between groups, in
// text order or as the byte form.
inspector_string uuidToString(uuid const& value, ConstData separator, bool textOrder);
// "00112233-4455-6677-8899-aabbccddeeff".
inspector_string UuidAsString(uuid const& value);
// With false, the byte form with hyphens.
inspector_string UuidAsString(uuid const& value, bool textOrder);
// The byte form as 32 digits.
inspector_string UuidAsHexadecimal(uuid const& value);
// The 16 bytes of the byte form.
binary_string UuidAsBinaryString(uuid const& value);
