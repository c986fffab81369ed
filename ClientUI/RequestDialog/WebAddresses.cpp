#include "ClientUI/RequestDialog/WebAddresses.h"

#include <glib.h>

namespace {

// The end of the address that starts at `from`: the first blank or line break (any Unicode
// white space) after it, or the end of the text. A byte that does not decode is no blank.
std::size_t WebAddressEnd(std::string_view text, std::size_t from) {
  std::size_t at = from;
  while (at < text.size()) {
    gunichar const character = g_utf8_get_char_validated(text.data() + at, gssize(text.size() - at));
    if (character == gunichar(-1) || character == gunichar(-2)) {
      ++at;
      continue;
    }
    if (g_unichar_isspace(character)) break;
    at = std::size_t(g_utf8_next_char(text.data() + at) - text.data());
  }
  return at < text.size() ? at : text.size();
}

}  // namespace

std::vector<WebAddressRange> FindWebAddresses(std::string_view text, std::size_t limit) {
  std::vector<WebAddressRange> found;
  std::size_t from = 0;
  while (from < text.size() && found.size() < limit) {
    std::size_t const hit = text.find("http", from);
    if (hit == std::string_view::npos) break;
    std::string_view const rest = text.substr(hit + 4);
    if (rest.starts_with("://") || rest.starts_with("s://")) {
      std::size_t const end = WebAddressEnd(text, hit);
      found.push_back({hit, end});
      from = end;
    } else {
      from = hit + 4;
    }
  }
  return found;
}

std::vector<WebAddressLink> FindWebAddressLinks(std::string_view text, std::size_t limit) {
  std::vector<WebAddressLink> links;
  // The characters before `at`: counting goes on from the last offset asked, never from the start.
  std::size_t at = 0;
  std::size_t characters = 0;
  auto const charactersTo = [&](std::size_t offset) {
    while (at < offset) {
      at += std::size_t(g_utf8_skip[static_cast<unsigned char>(text[at])]);
      ++characters;
    }
    return characters;
  };
  for (WebAddressRange const& range : FindWebAddresses(text, limit)) {
    std::size_t const begin = charactersTo(range.begin);
    links.push_back({range, {begin, charactersTo(range.end)}});
  }
  return links;
}
