#pragma once
// Relevance written in braces inside action-script text: "{" opens an expression and "}"
// closes it; "{{" outside an expression stands for one "{", "}}" inside one for one "}".

#include <cstdint>
#include <optional>

#include "Core/StringFamily/UStringRef.h"

// The position of the brace that closes the expression opened at `open`, each "}}" inside it
// passed over; none when the text ends first.
inline std::optional<std::uint64_t> ClosingBrace(UStringRef<UTF8> const& text, std::uint64_t open) {
  std::uint64_t const size = text.size();
  for (std::uint64_t j = open + 1; j < size; ++j) {
    if (text[j] != '}') continue;
    if (j + 1 < size && text[j + 1] == '}') {
      ++j;
      continue;
    }
    return j;
  }
  return std::nullopt;
}
