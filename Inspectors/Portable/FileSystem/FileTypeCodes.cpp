/*
 * Converts between four bytes of text and a 32-bit code, and registers the phrases that use the
 * conversion. A text becomes a code through FourCharacterCode, and the "string" casts lead back
 * through FourCharacterText. Both value types share this pair of functions but stay separate
 * types, each with its own equality relation.
 */
#include "Inspectors/Portable/FileSystem/FileTypeCodes.h"

#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Strings/ByteStrings.h"

char const* file_type::TypeName() { return "file type"; }
char const* file_signature::TypeName() { return "file signature"; }

std::uint32_t FourCharacterCode(inspector_string const& text) {
  UStringRef<UTF8> const bytes = text.Ref();
  std::string_view const view = AsStringView(bytes);
  // The length counts UTF-8 bytes, not characters: "caf" followed by "é" is five bytes and is
  // refused.
  if (view.size() != 4) throw NoSuchObject();
  std::uint32_t code = 0;
  // The first byte ends up highest, so "APPL" gives 0x4150504C. Without the unsigned cast, a byte
  // of 0x80 or more could be sign-extended and overwrite the bytes already gathered.
  for (char c : view) code = code << 8 | static_cast<unsigned char>(c);
  return code;
}

inspector_string FourCharacterText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) text += static_cast<char>(code >> shift & 0xFF);
  // A code need not be text: its bytes stand as Latin-1 characters.
  std::string utf8;
  for (unsigned char c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      // A byte from 0x80 up becomes two: 0xA9 gives 0xC2 0xA9. The result is then longer than four
      // bytes, and FourCharacterCode does not take it back.
      utf8 += static_cast<char>(0xC0 | c >> 6);
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return inspector_string(UTF8Ref(utf8));
}

namespace {

file_type file_type_of(inspector_string const& text) { return file_type(FourCharacterCode(text)); }
file_signature file_signature_of(inspector_string const& text) { return file_signature(FourCharacterCode(text)); }
inspector_string type_as_string(file_type const& value) { return FourCharacterText(value.Code()); }
inspector_string signature_as_string(file_signature const& value) { return FourCharacterText(value.Code()); }

Type<file_type, NotFingerprintable> const fileTypeType;
Type<file_signature, NotFingerprintable> const fileSignatureType;
NamedGlobalProperty<file_type> const fileTypeOfText("file type", "file types", file_type_of,
                                                    DependsOnlyOnParameters);
NamedGlobalProperty<file_signature> const fileSignatureOfText("file signature", "file signatures",
                                                              file_signature_of, DependsOnlyOnParameters);
Cast<file_type, inspector_string> const fileTypeAsString("string", type_as_string, DependsOnlyOnParameters);
Cast<file_signature, inspector_string> const fileSignatureAsString("string", signature_as_string,
                                                                   DependsOnlyOnParameters);
RelationEqual<file_type, file_type> const fileTypeEqual(DependsOnlyOnParameters);
RelationEqual<file_signature, file_signature> const fileSignatureEqual(DependsOnlyOnParameters);

}  // namespace
