#pragma once
// What the stand-in programs share of their scripts: a script word's text with %XX standing for
// one byte (so %20 is a blank and %25 the percent sign itself).

#include <cstdlib>
#include <string>

namespace stand_in {

inline std::string DecodeScriptText(std::string const& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '%' && at + 2 < text.size()) {
      out += char(std::strtol(text.substr(at + 1, 2).c_str(), nullptr, 16));
      at += 2;
    } else {
      out += text[at];
    }
  }
  return out;
}

}  // namespace stand_in
