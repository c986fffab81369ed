#pragma once
// The wildcard rules of the direct domain list read as a plain recursion: exponential, so only
// for short cases, against which the matcher's one-back-track walk is checked.

#include <cstddef>
#include <string_view>

namespace wildcard_rules {

inline bool Matches(std::string_view p, std::string_view t) {
  if (p.empty()) return t.empty();
  if (p[0] == '*') {
    if (p.size() == 1) return true;
    if (t.empty()) return false;
    for (std::size_t i = 0; i < t.size(); ++i)
      if (Matches(p.substr(1), t.substr(i))) return true;
    return false;
  }
  if (t.empty()) return false;
  return (p[0] == '?' || p[0] == t[0]) && Matches(p.substr(1), t.substr(1));
}

}  // namespace wildcard_rules
