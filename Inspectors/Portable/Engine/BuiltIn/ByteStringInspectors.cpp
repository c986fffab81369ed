#include "Inspectors/Portable/Engine/BuiltIn/ByteStringInspectors.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <new>
#include <utility>

#include "Core/Ascii/Ascii.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/ByteRelations.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Strings/CharacterSet.h"
#include "Strings/EncodingValidation.h"
#include "Strings/LocalEncoding.h"
#include "Strings/Transcoder.h"

// Byte strings carry UTF-16 least significant byte first, as the string casts write it and as
// peers exchange it; the base library reads UTF-16 held in bytes in the machine's order.
static_assert(std::endian::native == std::endian::little, "byte-string UTF-16 is read in machine order");

char const* binary_string::TypeName() { return "binary_string"; }

namespace {

UStringRef<Binary8Bit> BytesRef(ConstData bytes) {
  return UStringRef<Binary8Bit>(bytes.begin(), bytes.end());
}

UStringRef<UTF8> TextRef(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

bool IsWellFormedUTF8(ConstData bytes) { return ValidateEncoding(TextRef(bytes)).IsSuccess(); }

// Every "%" followed by two hexadecimal digits becomes the byte of that value; every other byte,
// a "%" without two digits behind it included, is kept. The result is never longer than the text.
AutoUString<Binary8Bit> PercentDecoded(ConstData text) {
  ByteSet const& digits = Ascii::HexDigits();
  std::uint64_t const size = text.size();
  AutoUString<Binary8Bit> bytes(Binary8Bit(), size, size);
  unsigned char* out = bytes.Get();
  for (std::uint64_t i = 0; i < size;) {
    if (text[i] == '%' && size - i >= 3 && digits.Contains(text[i + 1]) && digits.Contains(text[i + 2])) {
      *out++ = static_cast<unsigned char>(Ascii::HexDigitValue(text[i + 1]) * 16 +
                                          Ascii::HexDigitValue(text[i + 2]));
      i += 3;
    } else {
      *out++ = text[i++];
    }
  }
  bytes.erase(static_cast<std::uint64_t>(out - bytes.Get()));
  return bytes;
}

bool NamesUTF8(ConstData name) {
  return Ascii::EqualIgnoringCase(name, "UTF-8"_cd) || Ascii::EqualIgnoringCase(name, "UTF8"_cd);
}

// Whether one named character set converts the bytes; the text goes to *converted when asked.
// The name comes from expression text and reaches ICU, so every way in which it can fail (too
// long for a character-set name, a zero byte that would cut the name ICU sees, a name ICU does
// not know, bytes it cannot convert) makes this name fail and nothing more. Only a lack of memory
// passes, as it does everywhere else.
bool ConvertsWith(ConstData name, ConstData bytes, AutoUString<UTF8>* converted) {
  if (NamesUTF8(name)) {
    if (!IsWellFormedUTF8(bytes)) return false;
    if (converted) *converted = AutoUString<UTF8>(UTF8(), bytes.begin(), bytes.end());
    return true;
  }
  if (name.size() > IANANamedTextEncoding::kMaximumNameLength) return false;
  if (name.Contains(static_cast<unsigned char>(0))) return false;
  try {
    UStringRef<IANANamedTextEncoding> const text(bytes.begin(), bytes.end(), IANANamedTextEncoding(name));
    AutoUString<UTF8> result =
        Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::StopOnInvalidCharacter);
    // The converter copies bytes unchecked for every other alias of UTF-8 ("utf_8", "cp1208");
    // checking its output keeps such a name from passing bytes that are no text. Output of
    // any other character set is well-formed already.
    if (!IsWellFormedUTF8(ConstData(result.Ref()))) return false;
    if (converted) *converted = result;
    return true;
  } catch (std::bad_alloc const&) {
    throw;
  } catch (std::exception const&) {
    return false;
  }
}

// The names are taken one at a time, so a long list costs nothing beyond the names tried.
bool ConvertsWithFirstOf(ConstData characterSets, ConstData bytes, AutoUString<UTF8>* converted) {
  ConstData rest = characterSets;
  for (;;) {
    std::uint64_t const separator = rest.PositionOf(ENCODING_SEPARATOR);
    ConstData const name = TrimAsciiWhitespace(separator == npos ? rest : rest.First(separator));
    if (!name.empty() && ConvertsWith(name, bytes, converted)) return true;
    if (separator == npos) return false;
    rest = rest.From(separator + 1);
  }
}

}  // namespace

binary_string::binary_string() : m_body(std::make_shared<AutoUString<Binary8Bit> const>()) { SetView(0, 0); }

binary_string::binary_string(binary_string const& other) : m_body(other.m_body) {
  // A copy holds only the other's view: when that is the whole body the body is shared, else
  // the viewed bytes are copied.
  if (other.m_count != other.m_body->SizeInUnits())
    m_body = Own(UStringRef<Binary8Bit>(other.m_viewBegin, other.m_viewEnd));
  SetView(0, m_body->SizeInUnits());
}

binary_string::binary_string(inspector_string const& text)
    : m_body(Own(UStringRef<Binary8Bit>(text.BeginByte(), text.EndByte()))) {
  SetView(0, m_body->SizeInUnits());
}

binary_string::binary_string(CopiedUString<Binary8Bit> const& bytes) : binary_string(bytes.Ref()) {}

binary_string::binary_string(UStringRef<Binary8Bit> const& bytes) : m_body(Own(bytes)) {
  SetView(0, m_body->SizeInUnits());
}

binary_string::binary_string(AutoUString<Binary8Bit>&& bytes)
    : m_body(std::make_shared<AutoUString<Binary8Bit> const>(std::move(bytes))) {
  SetView(0, m_body->SizeInUnits());
}

binary_string::binary_string(UStringRef<Binary8Bit> const& bytes, std::uint64_t viewFirst,
                             std::uint64_t viewEnd)
    : m_body(Own(bytes)) {
  SetView(viewFirst, viewEnd);
}

binary_string::binary_string(SharedBytes body, std::uint64_t viewFirst, std::uint64_t viewEnd)
    : m_body(std::move(body)) {
  SetView(viewFirst, viewEnd);
}

binary_string& binary_string::operator=(binary_string const& other) {
  if (this == &other) return *this;
  binary_string copy(other);
  m_body = std::move(copy.m_body);
  SetView(0, m_body->SizeInUnits());
  return *this;
}

binary_string::~binary_string() = default;

void binary_string::ShareView(binary_string const& other) {
  std::uint64_t const first = other.ViewFirst();
  std::uint64_t const end = other.ViewEnd();
  m_body = other.m_body;
  SetView(first, end);
}

binary_string::SharedBytes binary_string::Own(UStringRef<Binary8Bit> const& bytes) {
  return std::make_shared<AutoUString<Binary8Bit> const>(Binary8Bit(), bytes.begin(), bytes.end());
}

void binary_string::SetView(std::uint64_t first, std::uint64_t end) {
  std::uint64_t const size = m_body->SizeInUnits();
  first = std::min(first, size);
  end = std::max(first, std::min(end, size));
  m_viewBegin = m_body->begin() + first;
  m_viewEnd = m_body->begin() + end;
  m_count = end - first;
}

inspector_string binary_string::GetInspectorString() const {
  if (!IsValidUTF8()) throw UnrepresentableBinaryStringU8();
  return inspector_string(UStringRef<UTF8>(m_body->begin(), m_body->end()));
}

binary_string binary_string::GetBinaryString() const { return binary_string(BytesRef(View())); }

// The bytes seen, not the body a slice shares: half of a character is no text although its
// whole is.
bool binary_string::IsValidUTF8() const { return IsWellFormedUTF8(View()); }

ZLN_BYTE_VIEW_RELATIONS(binary_string, View)

binary_string Concatenate(binary_string const& a, binary_string const& b) {
  (void)CheckedJoinedSize(a.View().size(), b.View().size());
  return binary_string(BytesRef(a.View()) + BytesRef(b.View()));
}

binary_string binary_string_of(inspector_string const& text) {
  if (text.Bytes().Contains(static_cast<unsigned char>('%')))
    return binary_string(PercentDecoded(text.Bytes()));
  return binary_string(MakeBinary8BitFromHex(text.Ref()));
}

binary_string byte_of(unsigned long long n) {
  if (n > 255) throw NoSuchObject();
  unsigned char const byte = static_cast<unsigned char>(n);
  return binary_string(UStringRef<Binary8Bit>(&byte, &byte + 1));
}

integer length_of(binary_string const& bytes) {
  // A byte count of memory always fits a signed 64-bit number.
  return integer(static_cast<std::int64_t>(bytes.View().size()));
}

boolean IsValidString(binary_string const& bytes) { return boolean(bytes.IsValidUTF8()); }

boolean IsValidUTF8(binary_string const& bytes) { return boolean(bytes.IsValidUTF8()); }

boolean IsValidUTF16(binary_string const& bytes) { return boolean(IsUTF16(BytesRef(bytes.View()))); }

boolean TestMultiEncoding(inspector_string const& characterSets, Of, binary_string const& bytes) {
  return boolean(ConvertsWithFirstOf(characterSets.Bytes(), bytes.View(), nullptr));
}

inspector_string TranscodingMulti(inspector_string const& characterSets, Of, binary_string const& bytes) {
  AutoUString<UTF8> converted;
  if (!ConvertsWithFirstOf(characterSets.Bytes(), bytes.View(), &converted))
    throw UnrepresentableBinaryString();
  return DecodedValue(std::move(converted));
}

inspector_string BinaryStringAsString(binary_string const& bytes) { return bytes.GetInspectorString(); }

inspector_string BinaryStringAsUTF8String(binary_string const& bytes) { return bytes.GetInspectorString(); }

inspector_string BinaryStringAsUTF16String(binary_string const& bytes) {
  if (bytes.View().empty()) return inspector_string();
  try {
    return DecodedValue(ConvertFromUTF16(BytesRef(bytes.View())));
  } catch (BinaryManipulationNotSupported const&) {
    throw UnrepresentableBinaryStringU16();
  }
}

inspector_string BinaryStringAsLocalString(binary_string const& bytes) {
  ConstData const view = bytes.View();
  if (view.empty()) return inspector_string();
  return DecodedValue(
      MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(view.AsChars(), view.AsChars() + view.size())));
}

inspector_string BinaryStringAsVkfString(binary_string const& bytes) {
  ConstData const view = bytes.View();
  if (view.empty()) return inspector_string();
  AutoUString<UTF8> decoded = [&] {
    try {
      UStringRef<IANANamedTextEncoding> const text(view.begin(), view.end(), GetVKFNamedTextEncoding());
      return Transcoder<UTF8, IANANamedTextEncoding>()(text, CharacterSet::SubstituteInvalidCharacters);
    } catch (std::bad_alloc const&) {
      throw;
    } catch (std::exception const&) {
      throw UnrepresentableBinaryString();
    }
  }();
  return DecodedValue(std::move(decoded));
}

Fingerprinter& operator<<(Fingerprinter& fingerprinter, binary_string const& bytes) {
  UStringRef<Binary8Bit> const owned = bytes.GetBinaryUTF8Ref();
  Fingerprint_Byte_Range(fingerprinter, owned.begin(), owned.end());
  return fingerprinter;
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<binary_string, Fingerprintable> const binaryStringType;
NamedGlobalProperty<binary_string> const binaryStringOfText("binary_string", "binary_strings",
                                                            binary_string_of, DependsOnlyOnParameters);
NumberedGlobalProperty<binary_string> const byteOfNumber("byte", "bytes", byte_of, DependsOnlyOnParameters);
Property<binary_string, integer> const lengthOfBytes("length", "lengths", length_of, DependsOnlyOnParameters);
Property<binary_string, boolean> const representable("representable", "representables", IsValidString,
                                                     DependsOnlyOnParameters);
Property<binary_string, boolean> const representableInUTF8("representable in utf8", "representables in utf8",
                                                           IsValidUTF8, DependsOnlyOnParameters);
Property<binary_string, boolean> const representableInUTF16("representable in utf16",
                                                            "representables in utf16", IsValidUTF16,
                                                            DependsOnlyOnParameters);
PropertyByIndexOfObject<boolean, inspector_string, binary_string> const representableIn(
    "representable in", "representables in", TestMultiEncoding, DependsOnlyOnParameters);
ByteRelationsRegistration<binary_string> const bytesRelations(DependsOnlyOnParameters);
OperatorConcatenate<binary_string, binary_string, binary_string> const bytesConcatenate(
    DependsOnlyOnParameters);
Cast<binary_string, inspector_string> const bytesAsString("string", BinaryStringAsString,
                                                          DependsOnlyOnParameters);
Cast<binary_string, inspector_string> const bytesAsUTF8String("utf8 string", BinaryStringAsUTF8String,
                                                              DependsOnlyOnParameters);
Cast<binary_string, inspector_string> const bytesAsUTF16String("utf16 string", BinaryStringAsUTF16String,
                                                               DependsOnlyOnParameters);
Cast<binary_string, inspector_string> const bytesAsLocalString("local string", BinaryStringAsLocalString,
                                                               DependsOnlyOnParameters);
Cast<binary_string, inspector_string> const bytesAsVkfString("vkf string", BinaryStringAsVkfString,
                                                             DependsOnlyOnParameters);
PropertyByIndexOfObject<inspector_string, inspector_string, binary_string> const representationIn(
    "representation in", "representations in", TranscodingMulti, DependsOnlyOnParameters);

}  // namespace
