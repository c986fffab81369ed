#pragma once
// Sites read from a folder, for the demo run: every folder in it is a site of that name. A site
// folder holds its files, which are version 1, or folders named by version numbers ("1", "2",
// ...), each with the files of that version; the highest is served, and the others give
// difference archives. Only regular files directly in a version's folder are taken.

#include <string>
#include <vector>

#include "tests/support/Relay/RelaySites.h"

namespace test_relay {

struct SiteFolderOptions {
  // The site of this name (compared ignoring ASCII case) is the action site, whose message
  // files (".vkf") are signed by its owner; a site whose name begins with "CustomSite_"
  // (ignoring case) is then a custom site, its list signed by the action site's owner. The
  // action site comes first.
  std::string actionSite;
  bool compressedLists = false;
  // The action site's operator number.
  std::uint32_t operatorNumber = 7;
};

// In name order, the action site first. Throws std::runtime_error naming the folder when it
// cannot be read, and for a file larger than 64 MiB.
std::vector<SiteSpec> ReadSiteFolders(std::string const& folder, SiteFolderOptions const& options);

}  // namespace test_relay
