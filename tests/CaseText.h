#pragma once
// A short, printable form of a table row's text for the value printers of parameterised tests.
// CTest names each case after what the printer writes, so it must fit on one line, say the
// same on every build (no addresses, no raw bytes) and stay short enough to read.

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace zln_test {

// The text in double quotes with quotes, backslashes, control and non-ASCII bytes escaped;
// beyond `limit` bytes it is cut and its length is added, so that long rows still differ.
inline std::string CaseText(std::string_view text, std::size_t limit = 60) {
  std::string out = "\"";
  std::size_t const shown = text.size() > limit ? limit : text.size();
  for (std::size_t i = 0; i < shown; ++i) {
    unsigned char const c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02X", c);
          out += hex;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

inline void PrintCaseText(std::string_view text, std::ostream* os) { *os << CaseText(text); }

}  // namespace zln_test
