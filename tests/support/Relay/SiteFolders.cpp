/*
 * Turns a folder tree into the site descriptions a relay can publish. ReadSiteFolders makes one
 * description for each real subfolder, sets its kind and signing by comparing its name with the
 * options, and gathers its versions from number-named folders or from the folder itself. FilesOf
 * loads a version's files whole into memory, keyed by bare file name, so nothing is read from the
 * folder afterwards.
 */
#include "tests/support/Relay/SiteFolders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test_relay {

namespace {

namespace fs = std::filesystem;

constexpr std::uintmax_t kLargestFile = 64ULL * 1024 * 1024;

// The length test comes before std::stoul, so a long run of digits is refused and not converted:
// 999999999 is the highest name taken, and it fits 32 bits. "0" is refused, as versions begin at
// 1.
bool IsVersionName(std::string const& name) {
  return !name.empty() && name.size() <= 9 &&
         std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
         std::stoul(name) > 0;
}

std::map<std::string, std::string> FilesOf(fs::path const& folder) {
  std::map<std::string, std::string> files;
  for (fs::directory_entry const& entry : fs::directory_iterator(folder)) {
    // is_regular_file follows links, so a link to a file would pass it; the second test is what
    // leaves links out.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    if (entry.file_size() > kLargestFile) {
      throw std::runtime_error("test relay: " + entry.path().string() + " is larger than 64 MiB");
    }
    std::ifstream in(entry.path(), std::ios::binary);
    files[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

}  // namespace

std::vector<SiteSpec> ReadSiteFolders(std::string const& folder, SiteFolderOptions const& options) {
  std::vector<SiteSpec> sites;
  std::error_code error;
  fs::directory_iterator const listing(folder, error);
  if (error)
    throw std::runtime_error("test relay: cannot read the folder " + folder + ": " + error.message());
  for (fs::directory_entry const& entry : listing) {
    if (!entry.is_directory() || entry.is_symlink()) continue;
    SiteSpec site;
    site.name = entry.path().filename().string();
    site.compressedList = options.compressedLists;
    if (!options.actionSite.empty() && LowerCase(site.name) == LowerCase(options.actionSite)) {
      site.kind = SiteKind::Action;
      site.operatorNumber = options.operatorNumber;
      site.signedMessages = true;
    } else if (!options.actionSite.empty() && LowerCase(site.name).rfind("customsite_", 0) == 0) {
      site.signedByOwnerOf = options.actionSite;
    }
    std::vector<std::uint32_t> versions;
    for (fs::directory_entry const& inner : fs::directory_iterator(entry.path())) {
      std::string const name = inner.path().filename().string();
      if (inner.is_directory() && !inner.is_symlink() && IsVersionName(name))
        versions.push_back(std::uint32_t(std::stoul(name)));
    }
    // Listing order is unspecified. Sorting the numbers, not the names, puts 2 before 10, so the
    // highest version comes last.
    std::sort(versions.begin(), versions.end());
    if (versions.empty()) {
      site.versions.push_back(SiteVersion{1, FilesOf(entry.path())});
    } else {
      for (std::uint32_t const version : versions) {
        site.versions.push_back(SiteVersion{version, FilesOf(entry.path() / std::to_string(version))});
      }
    }
    sites.push_back(std::move(site));
  }
  // The action site first, as the custom sites it vouches for are signed by its owner.
  std::sort(sites.begin(), sites.end(), [](SiteSpec const& a, SiteSpec const& b) {
    bool const aAction = a.kind == SiteKind::Action, bAction = b.kind == SiteKind::Action;
    return aAction != bAction ? aAction : a.name < b.name;
  });
  return sites;
}

}  // namespace test_relay
