// The administrator's allowed-sites file beside the agent's program. A text either reads as a
// bounded ordered set of URLs or fails with the reader's own error, and reading it twice gives
// the same set.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Client/Daemon/Startup/AllowedSites/AllowedSitesFile.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > kMaxAllowedSitesFileBytes) return 0;
  std::string_view const text(reinterpret_cast<char const*>(data), size);
  try {
    std::set<std::string> const sites = ParseAllowedSites(text);
    fuzz::Check(sites.size() <= kMaxAllowedSites, "more sites than the bound");
    fuzz::Check(ParseAllowedSites(text) == sites, "a second read differs");
  } catch (AllowedSitesFileError const&) {
  }
  return 0;
}
