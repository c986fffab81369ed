#pragma once
// inspector_string: the language's "string". Every text an inspector returns, every string
// literal and the text form of every other value is one. A value is a character range of a
// shared UTF-8 body, so that the substrings other inspector files cut (their slice types derive
// from this class and are registered with "string" as parent) cost no copy.
//
// Relations compare bytes exactly: no case folding and no normalisation at comparison time.
// Text taken from outside the language is put into NFC by the code that makes the value
// (string_of over bytes does); operations inside the language do not normalise their results.

#include <cstdint>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Strings/SharedUString.h"

class Fingerprinter;

class inspector_string {
 public:
  // The empty string.
  inspector_string();
  // A copy of the text in a body of its own.
  explicit inspector_string(UStringRef<UTF8> const& text);
  // Takes the text over as the body.
  explicit inspector_string(AutoUString<UTF8> text);
  explicit inspector_string(CopiedUString<UTF8> const& text);
  // Shares the body.
  explicit inspector_string(SharedUString<UTF8> const& text);
  // The characters [firstCharacter, endCharacter) of the body, sharing it. Indexes past the
  // body's end, or past the start of a character the body cuts short, stand for the body's end;
  // an end before the first gives the empty string there.
  inspector_string(SharedUString<UTF8> const& body, std::uint64_t firstCharacter, std::uint64_t endCharacter);
  // The same slice where the caller already knows the byte offsets of the two character indexes
  // in the body (within it, begin not after end). Walking the body to find them would make every
  // slice cost its distance from the body's start, and a scan that cuts one slice after another
  // would turn quadratic.
  struct ByteOffsets {
    std::uint64_t begin;
    std::uint64_t end;
  };
  inspector_string(SharedUString<UTF8> const& body, std::uint64_t firstCharacter, std::uint64_t endCharacter,
                   ByteOffsets bytes)
      : m_body(body), m_firstCharacter(firstCharacter), m_endCharacter(endCharacter) {
    SetBytes(bytes);
  }
  // The same slice taking a share of the body counted before with SharedUString::AddShares.
  // Inline with the destructor: a scan makes and drops one slice per step.
  inspector_string(SharedUString<UTF8> const& body, SharingLink::Prepaid prepaid, std::uint64_t firstCharacter,
                   std::uint64_t endCharacter, ByteOffsets bytes) noexcept
      : m_body(body, prepaid), m_firstCharacter(firstCharacter), m_endCharacter(endCharacter) {
    SetBytes(bytes);
  }
  // Shares the other's body and holds exactly its bytes.
  inspector_string(inspector_string const& other);
  inspector_string& operator=(inspector_string const& other);
  // Virtual: the engine destroys slice values of derived types through this class's type.
  virtual ~inspector_string() = default;

  // A plain string holding the same text.
  virtual inspector_string GetInspectorString() const;

  UStringRef<UTF8> Ref() const { return UStringRef<UTF8>(m_beginByte, m_endByte); }
  ConstData Bytes() const { return ConstData(m_beginByte, m_endByte); }
  unsigned char const* BeginByte() const { return m_beginByte; }
  unsigned char const* EndByte() const { return m_endByte; }
  std::uint64_t SizeInBytes() const { return static_cast<std::uint64_t>(m_endByte - m_beginByte); }
  bool empty() const { return m_beginByte == m_endByte; }

  SharedUString<UTF8> const& Body() const { return m_body; }
  std::uint64_t FirstCharacter() const { return m_firstCharacter; }
  std::uint64_t EndCharacter() const { return m_endCharacter; }

  // "string".
  static char const* TypeName();

 private:
  // Sets the two byte positions from the two character indexes.
  void LocateBytes();
  void SetBytes(ByteOffsets bytes) {
    m_beginByte = m_body.begin() + bytes.begin;
    m_endByte = m_body.begin() + bytes.end;
  }

  SharedUString<UTF8> m_body;
  std::uint64_t m_firstCharacter = 0;
  std::uint64_t m_endCharacter = 0;
  unsigned char const* m_beginByte = nullptr;
  unsigned char const* m_endByte = nullptr;
};

// Same length and the same bytes; two empty strings are equal.
bool operator==(inspector_string const& a, inspector_string const& b);
bool operator!=(inspector_string const& a, inspector_string const& b);
// Unsigned bytewise order: capitals before small letters, a proper prefix before the longer
// string, the empty string before every other. a <= b is not (b < a).
bool operator<(inspector_string const& a, inspector_string const& b);
bool operator<=(inspector_string const& a, inspector_string const& b);

// Byte-exact searches of the second string in the first; an empty second string is always found.
bool Contains(inspector_string const& text, inspector_string const& part);
bool StartsWith(inspector_string const& text, inspector_string const& prefix);
bool EndsWith(inspector_string const& text, inspector_string const& suffix);

// A text just decoded from bytes, as a value: ValueTooLarge past the value bound. Decoding gives
// up to three bytes for one (from a single-byte character set), and the bytes of a decoded text
// decode to more again, so that repeating a decoding cast grows a text geometrically. The decoded
// size is known only once the text is decoded: it is checked then, before the text becomes a
// value, having taken at most three times the bound.
inspector_string DecodedValue(AutoUString<UTF8> text);
// The bytes of a followed by those of b, in a new body; ValueTooLarge past the value bound.
inspector_string Concatenate(inspector_string const& a, inspector_string const& b);
// Full Unicode case mapping with the root locale, so the length may change ("ß" gives "SS").
inspector_string AsUppercase(inspector_string const& text);
inspector_string AsLowercase(inspector_string const& text);
inspector_string AsString(inspector_string const& text);
inspector_string string_of(inspector_string const& text);
// Bytes from outside the language, put into NFC.
inspector_string string_of(unsigned char const* bytes, unsigned int length);
// The one-byte string holding byte n, unchanged (from 128 on it is no valid UTF-8); throws
// NoSuchObject above 255.
inspector_string character_of(unsigned long long n);
// Characters counted by their lead bytes; never fails, whatever the bytes.
integer length_of(inspector_string const& text);

// The bytes as a byte string would hold them. The UTF-16 form is the code units, least
// significant byte first, without byte-order mark; text that is not valid UTF-8 throws
// NoSuchObject. The local form is the platform's 8-bit text. The content-file form stops at a
// character the content-file character set cannot represent and throws the converter's
// CharacterSetResult, which ends the evaluation rather than giving no value.
AutoUString<Binary8Bit> UTF8BytesOf(inspector_string const& text);
AutoUString<Binary8Bit> UTF16BytesOf(inspector_string const& text);
AutoUString<Binary8Bit> LocalBytesOf(inspector_string const& text);
AutoUString<Binary8Bit> VkfBytesOf(inspector_string const& text);

// The casts to "binary_string", "utf8 binary_string", "utf16 binary_string", "local binary_string"
// and "vkf binary_string" over the byte forms above.
class binary_string;
binary_string StringAsBinaryString(inspector_string const& text);
binary_string StringAsUTF8BinaryString(inspector_string const& text);
binary_string StringAsUTF16BinaryString(inspector_string const& text);
binary_string StringAsLocalBinaryString(inspector_string const& text);
binary_string StringAsVkfBinaryString(inspector_string const& text);

AutoUString<UTF8> InspectorStringToUTF8(inspector_string const& text);

// The value's bytes, without length or terminator.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, inspector_string const& text);
