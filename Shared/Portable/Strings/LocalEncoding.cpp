#include "Strings/LocalEncoding.h"

#include <cstdlib>
#include <cwchar>
#include <exception>

#include "Core/StringFamily/LocalCodePage.h"
#include "Strings/CharacterSet.h"
#include "Strings/Transcoder.h"

namespace {

// The values live in functions, not at namespace scope, so that static initialisers elsewhere
// may ask for them before this file's initialiser has run.
struct NamedEncoding {
  explicit NamedEncoding(char const* text) : name(text), encoding(name) {}

  void Set(std::string const& text, IANANamedTextEncoding const& tag) {
    name = text;
    encoding = tag;
  }

  std::string name;
  IANANamedTextEncoding encoding;
};

NamedEncoding& VKFEncoding() {
  static NamedEncoding value("US-ASCII");
  return value;
}

NamedEncoding& LocalEncoding() {
  static NamedEncoding value("US-ASCII");
  return value;
}

NamedEncoding const& UTF8Encoding() {
  static NamedEncoding const value("UTF-8");
  return value;
}

std::set<CopiedUString<UTF8>> const& ValidEncodings() {
  static std::set<CopiedUString<UTF8>> const encodings = [] {
    std::set<CopiedUString<UTF8>> names;
    for (char const* name : {"windows-1258", "windows-1257", "windows-1256", "windows-1255", "windows-1254",
                             "windows-1253", "windows-1252", "windows-1251", "windows-1250", "windows-950",
                             "windows-949", "windows-936", "windows-932", "windows-874"}) {
      names.insert(CopiedUString<UTF8>(UTF8Ref(name)));
    }
    return names;
  }();
  return encodings;
}

// The standardized name of the character set (ICU's default converter for a null name), or of
// ICU's default converter when the set cannot be opened; with its tag.
void ChooseEncoding(NamedEncoding& value, char const* name) {
  std::string chosen;
  try {
    chosen = CharacterSet(name, CharacterSet::StopOnInvalidCharacter, true).Name();
    value.Set(chosen, IANANamedTextEncoding(chosen));
    return;
  } catch (std::exception const&) {
  }
  try {
    chosen = GetDefaultCharacterSetName();
    value.Set(chosen, IANANamedTextEncoding(chosen));
  } catch (std::exception const&) {
    // The name stays as it was: a name that fits no tag, or no memory left at start-up.
  }
}

}  // namespace

void InitializeEncoding(std::string const& vkfEncodingName, bool) {
  ChooseEncoding(VKFEncoding(), vkfEncodingName.c_str());
  // Local text is UTF-8 on this platform whatever the locale says (LANG=C included), so files
  // in the local encoding read as UTF-8 there too.
  ChooseEncoding(LocalEncoding(), "UTF-8");
}

std::string const& GetVKFEncodingName() { return VKFEncoding().name; }
IANANamedTextEncoding const& GetVKFNamedTextEncoding() { return VKFEncoding().encoding; }
std::string const& GetLocalEncodingName() { return LocalEncoding().name; }
IANANamedTextEncoding const& GetLocalEncoding() { return LocalEncoding().encoding; }
std::string const& GetUTF8EncodingName() { return UTF8Encoding().name; }
IANANamedTextEncoding const& GetUTF8Encoding() { return UTF8Encoding().encoding; }

bool IsValidEncoding(UStringRef<UTF8> const& name) {
  std::set<CopiedUString<UTF8>> const& encodings = ValidEncodings();
  return encodings.find(CopiedUString<UTF8>(name)) != encodings.end();
}

void GetValidEncodings(std::set<CopiedUString<UTF8>>& encodings) { encodings = ValidEncodings(); }

namespace MacintoshPlatform {

namespace {

static_assert(sizeof(wchar_t) == sizeof(UTF32::Unit), "the C library's wide character is a UTF-32 unit");

UStringRef<UTF8> AsUTF8(UStringRef<Local8Bit> const& text) {
  auto const* begin = reinterpret_cast<unsigned char const*>(text.begin());
  return UStringRef<UTF8>(begin, begin + text.SizeInUnits());
}

}  // namespace

AutoUString<UTF8> ToUTF8(UStringRef<Local8Bit> const& text) { return UTF8FromLocal(text); }

AutoUString<Local8Bit> ToLocal8Bit(UStringRef<UTF8> const& text) { return LocalFromUTF8(text); }

AutoUString<UTF16> ToUTF16(UStringRef<Local8Bit> const& text) {
  return Transcoder<UTF16, UTF8>()(AsUTF8(text));
}

AutoUString<UTF32> ToUTF32(UStringRef<Local8Bit> const& text) {
  return Transcoder<UTF32, UTF8>()(AsUTF8(text));
}

AutoUString<Local8Bit> ToLocal8Bit(UStringRef<UTF16> const& text) {
  return LocalFromUTF8(Transcoder<UTF8, UTF16>()(text));
}

AutoUString<Local8Bit> ToLocal8Bit(UStringRef<UTF32> const& text) {
  return LocalFromUTF8(Transcoder<UTF8, UTF32>()(text));
}

AutoUString<UTF32> ToNativeUnicode(UStringRef<Local8Bit> const& text) {
  AutoNullTerminated<Local8Bit> const terminated(text, false);
  std::size_t const count = std::mbstowcs(nullptr, terminated.Get(), 0);
  if (count == static_cast<std::size_t>(-1)) throw MultiByteToWideConvertError();
  AutoUString<UTF32> wide(UTF32(), count, count);
  if (std::mbstowcs(reinterpret_cast<wchar_t*>(wide.Get()), terminated.Get(), count) ==
      static_cast<std::size_t>(-1)) {
    throw MultiByteToWideConvertError();
  }
  return wide;
}

AutoUString<Local8Bit> FromNativeUnicode(UStringRef<UTF32> const& text) {
  AutoNullTerminated<UTF32> const terminated(text, false);
  auto const* wide = reinterpret_cast<wchar_t const*>(terminated.Get());
  std::size_t const count = std::wcstombs(nullptr, wide, 0);
  if (count == static_cast<std::size_t>(-1)) throw WideToMultiByteConvertError();
  AutoUString<Local8Bit> local(Local8Bit(), count, count);
  if (std::wcstombs(local.Get(), wide, count) == static_cast<std::size_t>(-1))
    throw WideToMultiByteConvertError();
  return local;
}

IANANamedTextEncoding IANAEncodingName(Local8Bit) {
  return IANANamedTextEncoding(std::string_view(kLocalCodePageName));
}

}  // namespace MacintoshPlatform
