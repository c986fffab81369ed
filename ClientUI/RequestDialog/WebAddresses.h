#pragma once
// The web addresses of a description that the action request window marks as links: each "http"
// followed by "://" or "s://" starts one, which runs to the first blank or line break after it or
// to the end of the text. Only such addresses are links, so only "http" and "https" addresses
// ever reach the system opener; anything else in the text stays text.
//
// The description comes from outside: both scans take time in proportion to its length, however
// many addresses it holds, and stop after `limit` addresses (the ones after them stay text).

#include <cstddef>
#include <limits>
#include <string_view>
#include <vector>

struct WebAddressRange {
  // Byte offsets into the UTF-8 text, [begin, end).
  std::size_t begin;
  std::size_t end;
  bool operator==(WebAddressRange const&) const = default;
};

std::vector<WebAddressRange> FindWebAddresses(std::string_view text,
                                              std::size_t limit = std::numeric_limits<std::size_t>::max());

// An address both in bytes (for its text) and in characters (where a text buffer holding the
// text has it).
struct WebAddressLink {
  WebAddressRange bytes;
  // Character offsets, [begin, end), counted as the toolkit counts them in valid UTF-8 text.
  WebAddressRange characters;
  bool operator==(WebAddressLink const&) const = default;
};

// The addresses of valid UTF-8 text with their character offsets, counted in one pass over it.
std::vector<WebAddressLink> FindWebAddressLinks(std::string_view text,
                                                std::size_t limit = std::numeric_limits<std::size_t>::max());
