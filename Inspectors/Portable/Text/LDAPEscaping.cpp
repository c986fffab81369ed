/*
 * Escapes text for LDAP queries and paths, and reads back the value of a name's first component.
 * The two escapers copy the input byte by byte into a string and add escapes on the way; the
 * decoder finds the component's bounds first and then undoes the backslash escapes between them.
 * The characters looked for are all ASCII, and UTF-8 uses no ASCII byte inside a longer character,
 * so working on bytes splits none.
 */
#include "Inspectors/Portable/Text/LDAPEscaping.h"

#include <array>
#include <string>
#include <string_view>

namespace {

AutoUString<UTF8> ToUString(std::string const& text) {
  UStringRef<UTF8> const ref = UTF8Ref(text);
  return AutoUString<UTF8>(UTF8(), ref.begin(), ref.end());
}

// The first `sign` at or after `from` that is not the second byte of a backslash escape of it:
// an escape found before the sign moves the search past the escape.
std::size_t FindUnescaped(std::string_view text, char sign, std::size_t from) {
  char const escaped[] = {'\\', sign};
  std::string_view const escape(escaped, 2);
  for (;;) {
    std::size_t const plain = text.find(sign, from);
    if (plain == std::string_view::npos) return plain;
    std::size_t const quoted = text.find(escape, from);
    // An escape after the sign does not concern it. In "a\,b,c" the comma at 2 belongs to the
    // escape at 1, so the search resumes at 3 and returns 4.
    if (quoted == std::string_view::npos || quoted >= plain) return plain;
    from = quoted + 2;
  }
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // Goes on behind the inserted text, so a replacement is not read again: four backslashes become
  // two, not one. `from` must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

AutoUString<UTF8> EscapeLDAPSearchQuery(UStringRef<UTF8> const& text) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.SizeInUnits());
  for (char const c : AsStringView(text)) {
    switch (c) {
      case '*':
      case '(':
      case ')':
      case '\\':
      // The loop goes by length, so a NUL inside the text gets here and becomes "\00".
      case '\0':
      case '/': {
        auto const byte = static_cast<unsigned char>(c);
        out += '\\';
        // High half first: "*" is 0x2a, which gives digits[2] and digits[10], so "\2a".
        out += digits[byte >> 4];
        out += digits[byte & 0xf];
        break;
      }
      default:
        out += c;
    }
  }
  return ToUString(out);
}

AutoUString<UTF8> EscapeLDAPDistinguishedName(UStringRef<UTF8> const& text) {
  std::string out;
  out.reserve(text.SizeInUnits());
  for (char const c : AsStringView(text)) {
    // Existing backslashes are not looked at, so apply this once: "a/b" gives "a\/b", and a second
    // pass "a\\/b".
    if (c == '/') out += '\\';
    out += c;
  }
  return ToUString(out);
}

bool DecodeLDAPDistinguishedNameComponent(UStringRef<UTF8> const& text, CopiedUString<UTF8>& out) {
  std::string_view const name = AsStringView(text);
  if (name.empty()) return false;
  std::size_t const equals = FindUnescaped(name, '=', 0);
  if (equals == std::string_view::npos) return false;
  std::size_t const comma = FindUnescaped(name, ',', equals + 1);
  if (comma == std::string_view::npos) return false;
  // In "CN=Smith\, John,OU=Staff" the signs are at 2 and 15, which leaves the 12 bytes from 3 on.
  // "CN=,OU=Staff" gives an empty value and still succeeds.
  std::string value(name.substr(equals + 1, comma - equals - 1));
  // One after the other, each over the whole value: "a\\#b" gives "a#b".
  static std::array<std::pair<std::string_view, std::string_view>, 9> const replacements{{{"\\,", ","},
                                                                                          {"\\\\", "\\"},
                                                                                          {"\\#", "#"},
                                                                                          {"\\+", "+"},
                                                                                          {"\\<", "<"},
                                                                                          {"\\>", ">"},
                                                                                          {"\\;", ";"},
                                                                                          {"\\\"", "\""},
                                                                                          {"\\=", "="}}};
  for (auto const& [from, to] : replacements) ReplaceAll(value, from, to);
  out = CopiedUString<UTF8>(UTF8Ref(value));
  return true;
}
