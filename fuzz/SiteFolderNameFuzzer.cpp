// A new site's folder name from its masthead's gather URL and site name, and the names of
// archive entries cut to their first separator: both come from outside. The input is the URL,
// a NUL byte and the site name; the first byte says how many of the candidate names are taken.
// Whatever the bytes, a folder name is one path component of valid name characters that is not
// one of the agent's reserved names, does not begin with a space or a dot, and is not taken.

#include <set>
#include <string>

#include "Client/Settings/Storage/SiteMapSearch.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "fuzz/FuzzInput.h"

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

class TakenNames : public SiteMapSearch {
 public:
  std::set<std::string> names;  // lower case
  std::optional<std::string> SearchForSiteLocator(std::string_view) const override { return std::nullopt; }
  bool SearchForSiteName(std::string_view name) const override { return names.count(Lower(name)) != 0; }
};

bool Valid(unsigned char c) {
  return c >= 0x20 && c <= 0x7E && std::string_view("*/:<>?\\|").find(char(c)) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  unsigned const taken = input.TakeByte() % 4;
  std::string_view const rest = input.RestText();
  std::size_t const nul = rest.find('\0');
  std::string_view const url = rest.substr(0, nul);
  std::string_view const siteName = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);

  TakenNames map;
  std::string const first = StoragePath::CreateSiteNameFromMasthead(url, siteName, map);
  fuzz::Check(!first.empty(), "a free name is found");
  map.names.insert(Lower(first));
  for (unsigned n = 0; n < taken; ++n) map.names.insert(Lower(first + "." + std::to_string(n)));
  std::string const name = StoragePath::CreateSiteNameFromMasthead(url, siteName, map);
  for (std::string const& result : {first, name}) {
    for (char const c : result) fuzz::Check(Valid(static_cast<unsigned char>(c)), "only valid name characters");
    fuzz::Check(result.front() != ' ' && result.front() != '.', "no leading space or dot");
    fuzz::Check(!StoragePath::IsReservedFileName(result), "never a reserved name");
  }
  fuzz::Check(map.names.count(Lower(name)) == 0, "never a taken name");
  fuzz::Check(name == first + "." + std::to_string(taken), "the first free candidate");

  std::string const component = StoragePath::ConditionNameComponent(rest);
  fuzz::Check(component.size() <= rest.size(), "a component is part of the name");
  return 0;
}
