/*
 * Gives character-set names a comparable form and supplies the names of the Unicode encodings.
 * Normalising lowers the ASCII letters of a name and then looks the result up once in a small
 * alias table whose canonical names are themselves lower case.
 */
#include "Strings/EncodingNames.h"

#include <bit>
#include <string_view>

#include "Core/Ascii/Ascii.h"

static_assert(std::endian::native == std::endian::little, "the UTF-16 and UTF-32 names give the byte order");

namespace {

struct Alias {
  std::string_view alias;
  std::string_view canonical;
};

// Looked up after lower-casing.
constexpr Alias kAliases[] = {
    {"ansi_x3.4-1968", "us-ascii"},
    {"ansi_x3.4-1986", "us-ascii"},
    {"ascii", "us-ascii"},
    {"cp367", "us-ascii"},
    {"csascii", "us-ascii"},
    {"ibm637", "us-ascii"},
    {"iso-ir-6", "us-ascii"},
    {"iso646-us", "us-ascii"},
    {"iso_646.irv:1991", "us-ascii"},
    {"us", "us-ascii"},
    {"cp819", "iso-8859-1"},
    {"csisolatin1", "iso-8859-1"},
    {"ibm819", "iso-8859-1"},
    {"iso-ir-100", "iso-8859-1"},
    {"iso_8859-1", "iso-8859-1"},
    {"iso_8859-1:1987", "iso-8859-1"},
    {"l1", "iso-8859-1"},
    {"latin1", "iso-8859-1"},
};

}  // namespace

// "Latin1" is lowered to "latin1", found in the table and returned as "iso-8859-1"; "UTF-8"
// matches no alias and comes back as "utf-8".
IANANamedTextEncoding NormalizeIANAEncoding(IANANamedTextEncoding const& name) {
  ConstData const original = name.Name();
  unsigned char lowered[IANANamedTextEncoding::kMaximumNameLength];
  Data const rest = Ascii::LowerCase(original, Data(lowered, sizeof lowered));
  // LowerCase returns the unused part of the buffer, so the distance to its start is the length of
  // the name. No terminating zero is involved.
  std::string_view const text(reinterpret_cast<char const*>(lowered), std::size_t(rest.begin() - lowered));
  for (Alias const& entry : kAliases) {
    if (entry.alias == text) return IANANamedTextEncoding(entry.canonical);
  }
  return IANANamedTextEncoding(text);
}

template <>
IANANamedTextEncoding IANAEncodingName<UTF8>(UTF8) {
  return IANANamedTextEncoding(std::string_view("UTF-8"));
}

template <>
IANANamedTextEncoding IANAEncodingName<UTF16>(UTF16) {
  return IANANamedTextEncoding(std::string_view("UTF-16LE"));
}

template <>
IANANamedTextEncoding IANAEncodingName<UTF32>(UTF32) {
  return IANANamedTextEncoding(std::string_view("UTF-32LE"));
}
