// The web addresses the action request window links in an action's description, which comes
// from signed but outside content. Any bytes: every address starts with "http://" or "https://",
// runs to the first Unicode blank or line break or to the end, the addresses come in order
// without overlapping, every such start outside them is one, and a limit keeps the first ones.
// The text made valid, as the window makes it: the character offsets agree with the toolkit's
// count.

#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ClientUI/RequestDialog/WebAddresses.h"
#include "fuzz/FuzzInput.h"

namespace {

bool StartsAddress(std::string_view text, std::size_t at) {
  std::string_view const rest = text.substr(at);
  return rest.starts_with("http://") || rest.starts_with("https://");
}

// Whether a blank or line break (any Unicode white space) starts at the byte.
bool BlankAt(std::string_view text, std::size_t at) {
  gunichar const character = g_utf8_get_char_validated(text.data() + at, gssize(text.size() - at));
  return character != gunichar(-1) && character != gunichar(-2) && g_unichar_isspace(character);
}

void CheckAddresses(std::string_view text, std::vector<WebAddressRange> const& found) {
  std::size_t at = 0;
  for (WebAddressRange const& range : found) {
    fuzz::Check(range.begin >= at, "addresses overlap or come out of order");
    fuzz::Check(range.begin < range.end && range.end <= text.size(), "an address lies outside the text");
    for (; at < range.begin; ++at) fuzz::Check(!StartsAddress(text, at), "an address was missed");
    fuzz::Check(StartsAddress(text, range.begin), "a link is no web address");
    for (; at < range.end; ++at) fuzz::Check(!BlankAt(text, at), "an address runs over a blank");
    fuzz::Check(range.end == text.size() || BlankAt(text, range.end), "an address ends before a blank");
  }
  for (; at < text.size(); ++at) fuzz::Check(!StartsAddress(text, at), "an address was missed");
}

void CheckLinks(std::string_view text, std::vector<WebAddressRange> const& found, bool valid) {
  std::vector<WebAddressLink> const links = FindWebAddressLinks(text);
  fuzz::Check(links.size() == found.size(), "the links are other addresses");
  for (std::size_t i = 0; i < links.size(); ++i) {
    fuzz::Check(links[i].bytes == found[i], "the links are other addresses");
    fuzz::Check(links[i].characters.begin <= links[i].characters.end, "a link ends before it begins");
    if (!valid) continue;
    // The toolkit's count from the start of the text, on the first links and the last (it takes
    // time in proportion to the offset).
    if (i >= 32 && i + 1 != links.size()) continue;
    fuzz::Check(links[i].characters.begin == std::size_t(g_utf8_pointer_to_offset(text.data(), text.data() + found[i].begin)),
                "a link begins at another character");
    fuzz::Check(links[i].characters.end == std::size_t(g_utf8_pointer_to_offset(text.data(), text.data() + found[i].end)),
                "a link ends at another character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::string_view const text = input.RestText();
  std::vector<WebAddressRange> const found = FindWebAddresses(text);
  CheckAddresses(text, found);
  CheckLinks(text, found, false);
  // A limit keeps the first addresses.
  for (std::size_t const limit : {std::size_t(0), found.size() / 2, found.size() + 1}) {
    std::vector<WebAddressRange> const first = FindWebAddresses(text, limit);
    fuzz::Check(first.size() == std::min(limit, found.size()), "the limit keeps another count");
    fuzz::Check(std::equal(first.begin(), first.end(), found.begin()), "the limit keeps other addresses");
    fuzz::Check(FindWebAddressLinks(text, limit).size() == first.size(), "the links keep another count");
  }

  gchar* const made = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string const valid(made);
  g_free(made);
  fuzz::Check(g_utf8_validate(valid.data(), gssize(valid.size()), nullptr), "the text made valid is not");
  std::vector<WebAddressRange> const validFound = FindWebAddresses(valid);
  CheckAddresses(valid, validFound);
  CheckLinks(valid, validFound, true);
  return 0;
}
