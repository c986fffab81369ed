// The page references and tab names a UI's page-load request carries, from the user's session.
// Whatever the reference, the page name taken from it is the reference itself or a plain name
// that cannot leave the UI cache (no separator, no leading "."), and reading it is stable.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Client/UIChannel/Dashboard/Instructions/PageReferences.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 1 << 12)) return 0;
  std::string_view const reference(reinterpret_cast<char const*>(data), size);
  std::string const page = ParseHref(reference);
  fuzz::Check(ParseHref(reference) == page, "a second read differs");
  if (page != reference) {
    fuzz::Check(IsPlainPageName(page), "a page name that is no plain name");
    fuzz::Check(page.find('/') == std::string::npos && page.find('\0') == std::string::npos && page.front() != '.',
                "a page name that is a path");
  }
  if (IsPlainPageName(reference))
    fuzz::Check(reference.find('/') == std::string_view::npos && reference != ".." && reference != ".",
                "a plain name that is a path");
  IsExtendedTab(reference);
  return 0;
}
