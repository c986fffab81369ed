#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Inspectors/Portable/Engine/BuiltIn/ByteRelations.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Strings/CaseMapping.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"
#include "Strings/Transcoder.h"

char const* inspector_string::TypeName() { return "string"; }

namespace {

// The byte offset of a character index. A body may end in a character cut short (the
// "character" phrase makes one-byte strings of lead bytes), and stepping over it would pass the
// body's end; such an index stands for the end, so no value ever reaches beyond its body.
std::uint64_t ClampedBytePosition(UStringRef<UTF8> const& body, std::uint64_t characterIndex) {
  return std::min(CharBytePosition(body, characterIndex), body.SizeInUnits());
}

// CharLength's count, taking eight ASCII bytes at a step: every string value counts its
// characters when it is made, and values made by the million (the lines of a large file) are
// nearly all ASCII, where stepping one lead byte at a time is most of the cost of the value.
std::uint64_t CountCharacters(UStringRef<UTF8> const& text) {
  unsigned char const* const begin = text.begin();
  std::uint64_t const size = text.SizeInUnits();
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (offset < size) {
    std::uint64_t word = 0;
    if (size - offset >= sizeof word) {
      std::memcpy(&word, begin + offset, sizeof word);
      if ((word & kHighBits) == 0) {
        count += sizeof word;
        offset += sizeof word;
        continue;
      }
    } else if (size >= sizeof word) {
      // Fewer than eight bytes left: the last word of the text covers them, and when it is all
      // ASCII so are they.
      std::memcpy(&word, begin + size - sizeof word, sizeof word);
      if ((word & kHighBits) == 0) return count + (size - offset);
    }
    offset += Utf8CharacterUnits(begin[offset]);
    ++count;
  }
  return count;
}

AutoUString<Binary8Bit> BytesOf(ConstData bytes) {
  return AutoUString<Binary8Bit>(Binary8Bit(), bytes.begin(), bytes.end());
}

}  // namespace

inspector_string::inspector_string() : m_beginByte(m_body.begin()), m_endByte(m_body.end()) {}

inspector_string::inspector_string(UStringRef<UTF8> const& text) : m_body(text) {
  m_endCharacter = CountCharacters(m_body.Ref());
  m_beginByte = m_body.begin();
  m_endByte = m_body.end();
}

inspector_string::inspector_string(AutoUString<UTF8> text) : m_body(std::move(text)) {
  m_endCharacter = CountCharacters(m_body.Ref());
  m_beginByte = m_body.begin();
  m_endByte = m_body.end();
}

inspector_string::inspector_string(CopiedUString<UTF8> const& text) : inspector_string(text.Ref()) {}

inspector_string::inspector_string(SharedUString<UTF8> const& text) : m_body(text) {
  m_endCharacter = CountCharacters(m_body.Ref());
  m_beginByte = m_body.begin();
  m_endByte = m_body.end();
}

inspector_string::inspector_string(SharedUString<UTF8> const& body, std::uint64_t firstCharacter,
                                   std::uint64_t endCharacter)
    : m_body(body), m_firstCharacter(firstCharacter), m_endCharacter(endCharacter) {
  LocateBytes();
}

// Short bodies are copied rather than shared, so the byte positions are taken as offsets and
// applied to this value's own body.
inspector_string::inspector_string(inspector_string const& other)
    : m_body(other.m_body), m_firstCharacter(other.m_firstCharacter), m_endCharacter(other.m_endCharacter) {
  m_beginByte = m_body.begin() + (other.m_beginByte - other.m_body.begin());
  m_endByte = m_body.begin() + (other.m_endByte - other.m_body.begin());
}

inspector_string& inspector_string::operator=(inspector_string const& other) {
  auto const begin = other.m_beginByte - other.m_body.begin();
  auto const end = other.m_endByte - other.m_body.begin();
  m_body = other.m_body;
  m_firstCharacter = other.m_firstCharacter;
  m_endCharacter = other.m_endCharacter;
  m_beginByte = m_body.begin() + begin;
  m_endByte = m_body.begin() + end;
  return *this;
}

inspector_string inspector_string::GetInspectorString() const { return inspector_string(*this); }

void inspector_string::LocateBytes() {
  UStringRef<UTF8> const body = m_body.Ref();
  std::uint64_t const begin = ClampedBytePosition(body, m_firstCharacter);
  std::uint64_t const end = std::max(begin, ClampedBytePosition(body, m_endCharacter));
  m_beginByte = body.begin() + begin;
  m_endByte = body.begin() + end;
}

ZLN_BYTE_VIEW_RELATIONS(inspector_string, Bytes)

inspector_string DecodedValue(AutoUString<UTF8> text) {
  CheckValueSize(text.SizeInUnits());
  return inspector_string(std::move(text));
}

inspector_string Concatenate(inspector_string const& a, inspector_string const& b) {
  (void)CheckedJoinedSize(a.SizeInBytes(), b.SizeInBytes());
  return inspector_string(a.Ref() + b.Ref());
}

namespace {

// Full case mapping may make a text longer (one two-byte character of Greek gives three
// characters, six bytes, in upper case; a dotted capital I gives three bytes for two in lower
// case), and by how much is known only once it is mapped: the result is checked then, before it
// becomes a value.
inspector_string CaseMappedValue(AutoUString<UTF8> mapped) {
  CheckValueSize(mapped.SizeInUnits());
  return inspector_string(std::move(mapped));
}

}  // namespace

inspector_string AsUppercase(inspector_string const& text) { return CaseMappedValue(ToUpper(text.Ref())); }

inspector_string AsLowercase(inspector_string const& text) { return CaseMappedValue(ToLower(text.Ref())); }

inspector_string AsString(inspector_string const& text) { return text.GetInspectorString(); }

inspector_string string_of(inspector_string const& text) { return text.GetInspectorString(); }

inspector_string string_of(unsigned char const* bytes, unsigned int length) {
  return inspector_string(CanonicalNFC(UStringRef<UTF8>(bytes, bytes + length)));
}

namespace {

// The one byte as it stands, not as a character of UTF-8.
inspector_string ByteCharacter(unsigned char byte) {
  return inspector_string(UStringRef<UTF8>(&byte, &byte + 1));
}

// The registered form: a number beyond a byte gives no value without an exception.
bool CharacterOf(InspectorResult<inspector_string> result, unsigned long long n) {
  if (n > 255) return false;
  result.Construct(ByteCharacter(static_cast<unsigned char>(n)));
  return true;
}

}  // namespace

inspector_string character_of(unsigned long long n) {
  if (n > 255) throw NoSuchObject();
  return ByteCharacter(static_cast<unsigned char>(n));
}

integer length_of(inspector_string const& text) {
  // A count of characters never exceeds the byte count, which fits a signed 64-bit number.
  return integer(static_cast<std::int64_t>(CharLength(text.Ref())));
}

AutoUString<Binary8Bit> UTF8BytesOf(inspector_string const& text) { return BytesOf(text.Bytes()); }

AutoUString<Binary8Bit> UTF16BytesOf(inspector_string const& text) {
  if (text.empty()) return AutoUString<Binary8Bit>();
  AutoUString<UTF16> units = [&] {
    try {
      return Transcoder<UTF16, UTF8>()(text.Ref());
    } catch (InvalidTextEncoding const&) {
      throw NoSuchObject();
    }
  }();
  std::uint64_t const count = units.SizeInUnits();
  // Twice the units: an ASCII text doubles, and taken back as a string it may double again.
  std::uint64_t const size = CheckedJoinedSize(count, count);
  AutoUString<Binary8Bit> bytes(Binary8Bit(), size, size);
  unsigned char* out = bytes.begin();
  // Least significant byte first whatever the processor: the bytes are the value, and peers
  // read them in that order.
  for (char16_t const unit : units.Ref()) {
    *out++ = static_cast<unsigned char>(unit & 0xFF);
    *out++ = static_cast<unsigned char>(unit >> 8);
  }
  return bytes;
}

AutoUString<Binary8Bit> LocalBytesOf(inspector_string const& text) {
  AutoUString<Local8Bit> const local = MacintoshPlatform::ToLocal8Bit(text.Ref());
  return BytesOf(ConstData(local.Ref()));
}

AutoUString<Binary8Bit> VkfBytesOf(inspector_string const& text) {
  AutoUString<IANANamedTextEncoding> const converted = Transcoder<IANANamedTextEncoding, UTF8>(
      GetVKFNamedTextEncoding())(text.Ref(), CharacterSet::StopOnInvalidCharacter);
  return BytesOf(ConstData(converted.Ref()));
}

AutoUString<UTF8> InspectorStringToUTF8(inspector_string const& text) {
  return AutoUString<UTF8>(UTF8(), text.BeginByte(), text.EndByte());
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, inspector_string const& text) {
  Fingerprint_Byte_Range(fingerprinter, text.BeginByte(), text.EndByte());
  return fingerprinter;
}

binary_string StringAsBinaryString(inspector_string const& text) { return binary_string(text); }
binary_string StringAsUTF8BinaryString(inspector_string const& text) { return binary_string(UTF8BytesOf(text)); }
binary_string StringAsUTF16BinaryString(inspector_string const& text) { return binary_string(UTF16BytesOf(text)); }
binary_string StringAsLocalBinaryString(inspector_string const& text) { return binary_string(LocalBytesOf(text)); }
binary_string StringAsVkfBinaryString(inspector_string const& text) { return binary_string(VkfBytesOf(text)); }

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<inspector_string, Fingerprintable> const stringType;
NamedGlobalProperty<inspector_string> const stringOfString("string", "strings", string_of,
                                                           DependsOnlyOnParameters);
NumberedGlobalProperty<inspector_string> const characterOfNumber("character", "characters", &CharacterOf,
                                                                 DependsOnlyOnParameters);
Property<inspector_string, integer> const lengthOfString("length", "lengths", length_of,
                                                         DependsOnlyOnParameters);
ByteRelationsRegistration<inspector_string> const stringRelations(DependsOnlyOnParameters);
OperatorConcatenate<inspector_string, inspector_string, inspector_string> const stringConcatenate(
    DependsOnlyOnParameters);
Cast<inspector_string, inspector_string> const stringAsUppercase("uppercase", AsUppercase,
                                                                 DependsOnlyOnParameters);
Cast<inspector_string, inspector_string> const stringAsLowercase("lowercase", AsLowercase,
                                                                 DependsOnlyOnParameters);
Cast<inspector_string, inspector_string> const stringAsString("string", AsString, DependsOnlyOnParameters);
Cast<inspector_string, binary_string> const stringAsBytes("binary_string", StringAsBinaryString,
                                                          DependsOnlyOnParameters);
Cast<inspector_string, binary_string> const stringAsUTF8Bytes("utf8 binary_string", StringAsUTF8BinaryString,
                                                              DependsOnlyOnParameters);
Cast<inspector_string, binary_string> const stringAsUTF16Bytes("utf16 binary_string",
                                                               StringAsUTF16BinaryString,
                                                               DependsOnlyOnParameters);
Cast<inspector_string, binary_string> const stringAsLocalBytes("local binary_string",
                                                               StringAsLocalBinaryString,
                                                               DependsOnlyOnParameters);
Cast<inspector_string, binary_string> const stringAsVkfBytes("vkf binary_string", StringAsVkfBinaryString,
                                                             DependsOnlyOnParameters);

}  // namespace
