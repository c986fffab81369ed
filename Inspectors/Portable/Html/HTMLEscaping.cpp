#include "Inspectors/Portable/Html/HTMLEscaping.h"

#include <cstdint>
#include <cstring>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Strings/Transcoder.h"

namespace {

std::string_view EntityOf(unsigned char const* p, unsigned char const* end) {
  switch (*p) {
    case '"':
      return HTMLEntity::quot;
    case '&':
      // Before a number sign the ampersand starts a reference the text already holds.
      return p + 1 != end && p[1] == '#' ? std::string_view() : HTMLEntity::amp;
    case '<':
      return HTMLEntity::lt;
    case '>':
      return HTMLEntity::gt;
    default:
      return std::string_view();
  }
}

std::uint64_t EscapedLength(ConstData text) {
  std::uint64_t length = 0;
  for (unsigned char const* p = text.begin(); p != text.end(); ++p) {
    std::string_view const entity = EntityOf(p, text.end());
    length += entity.empty() ? 1 : entity.size();
  }
  return length;
}

void Append(AutoUString<UTF8>& out, unsigned char const* begin, unsigned char const* end) {
  if (begin != end) out += UStringRef<UTF8>(begin, end);
}

void Append(AutoUString<UTF8>& out, std::string_view text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  Append(out, bytes, bytes + text.size());
}

bool StartsWith(unsigned char const* p, unsigned char const* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - p) >= prefix.size() &&
         std::memcmp(p, prefix.data(), prefix.size()) == 0;
}

// The numeric reference whose number sign is at hash, when it reads: its code point and the
// byte after its semicolon. A reference is "&#" digits ";" or "&#" hexadecimal digits "H;", the
// numeral at most 32 bits. Where the text after the number sign leaves that form, the first
// semicolon after the number sign can no longer end a numeral that reads, so the scan stops there
// instead of seeking the semicolon: each byte is looked at a bounded number of times.
bool ReadReference(unsigned char const* hash, unsigned char const* end, std::uint32_t& codePoint,
                   unsigned char const*& after) {
  unsigned char const* const digits = hash + 1;
  unsigned char const* p = digits;
  ByteSet const& hex = Ascii::HexDigits();
  while (p != end && hex.Contains(*p)) ++p;
  if (p == digits || p == end) return false;
  if (*p == ';') {
    after = p + 1;
    return TryReadAsciiDecimalNumeral(ConstData(digits, p), codePoint) == ReadNumeralResult::Read;
  }
  if (*p == 'H' && p + 1 != end && p[1] == ';') {
    after = p + 2;
    return TryReadAsciiHexNumeral(ConstData(digits, p), codePoint) == ReadNumeralResult::Read;
  }
  return false;
}

void AppendEscaped(AutoUString<UTF8>& out, ConstData text) {
  unsigned char const* run = text.begin();
  for (unsigned char const* p = text.begin(); p != text.end(); ++p) {
    std::string_view const entity = EntityOf(p, text.end());
    if (entity.empty()) continue;
    Append(out, run, p);
    Append(out, entity);
    run = p + 1;
  }
  Append(out, run, text.end());
}

}  // namespace

// Escaping multiplies a length by up to six, and escaping the markup again multiplies it again:
// the escaped length is counted and checked before any byte is written.
void AppendEscapedHTML(AutoUString<UTF8>& out, ConstData text) {
  (void)CheckedJoinedSize(out.SizeInUnits(), EscapedLength(text));
  AppendEscaped(out, text);
}

inspector_string EscapedHTML(inspector_string const& text) {
  std::uint64_t const length = EscapedLength(text.Bytes());
  if (length == text.SizeInBytes()) return text;
  CheckValueSize(length);
  AutoUString<UTF8> out(UTF8(), 0, length);
  AppendEscaped(out, text.Bytes());
  return inspector_string(out);
}

AutoUString<UTF8> UnescapedHTML(ConstData text) {
  // Decoding never lengthens: the shortest reference, "&#1;", is four bytes and a code point
  // takes at most four.
  AutoUString<UTF8> out(UTF8(), 0, text.size());
  unsigned char const* const end = text.end();
  unsigned char const* run = text.begin();
  unsigned char const* p = text.begin();
  while (p != end) {
    p = static_cast<unsigned char const*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
    if (!p) break;
    unsigned char const* const ampersand = p;
    unsigned char const* const next = p + 1;
    std::string_view decoded;
    unsigned char const* after = next;
    std::uint32_t codePoint = 0;
    if (next != end && *next == '#') {
      if (ReadReference(next, end, codePoint, after)) {
        Append(out, run, ampersand);
        unsigned int const unit = codePoint;
        out += Transcoder<UTF8, UTF32>()(UStringRef<UTF32>(&unit, &unit + 1)).Ref();
        run = p = after;
        continue;
      }
    } else {
      struct Named {
        std::string_view entity;
        std::string_view character;
      };
      static constexpr Named kNamed[] = {
          {HTMLEntity::amp, "&"}, {HTMLEntity::lt, "<"}, {HTMLEntity::gt, ">"}, {HTMLEntity::quot, "\""}};
      for (Named const& named : kNamed) {
        if (StartsWith(ampersand, end, named.entity)) {
          decoded = named.character;
          after = ampersand + named.entity.size();
          break;
        }
      }
    }
    if (decoded.empty()) {
      // Not a reference: the ampersand stays, and the scan goes on right after it.
      p = next;
      continue;
    }
    Append(out, run, ampersand);
    Append(out, decoded);
    run = p = after;
  }
  Append(out, run, end);
  return out;
}

inspector_string HTMLUnescaped(inspector_string const& text) {
  if (!text.Bytes().Contains("&"_cd)) return text;
  return inspector_string(UnescapedHTML(text.Bytes()));
}
