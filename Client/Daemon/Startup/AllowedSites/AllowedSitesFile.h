#pragma once
// "AllowedSites.json" beside the agent's program: an object whose member "AllowedSites" lists
// the URLs of the sites the administrator allows. The file is outside input: it is read up to
// kMaxAllowedSitesFileBytes, a larger one counts as malformed, and the list is bounded.

#include <cstddef>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

inline constexpr char kAllowedSitesFileName[] = "AllowedSites.json";
inline constexpr std::size_t kMaxAllowedSitesFileBytes = 1024 * 1024;
inline constexpr std::size_t kMaxAllowedSites = 10000;
// What the options receive when the file allows nothing.
inline constexpr char kNoAllowedSites[] = "NONE";

// The file is unreadable, too large or not of the expected form; what() names the cause.
class AllowedSitesFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The URLs of the text, ordered. A top-level object without the member gives an empty set.
// Throws AllowedSitesFileError for anything else that is not that form.
std::set<std::string> ParseAllowedSites(std::string_view text);

struct AllowedSitesRead {
  bool present = false;
  // The URLs read; holds only kNoAllowedSites when the file lists none.
  std::set<std::string> sites;
};

// The file at the path, not following a final symbolic link. A missing file gives present
// false and an empty set; every other failure throws AllowedSitesFileError.
AllowedSitesRead ReadAllowedSitesFile(std::string const& path);
