#pragma once
// What the storage layout asks of the site map when it names a new site's folder: whether a
// site with the same gather URL is subscribed already, and whether a folder name is taken. The
// site store implements it; until it exists, callers pass their own.

#include <optional>
#include <string>
#include <string_view>

class SiteMapSearch {
 public:
  SiteMapSearch() = default;
  SiteMapSearch(SiteMapSearch const&) = delete;
  SiteMapSearch& operator=(SiteMapSearch const&) = delete;
  virtual ~SiteMapSearch() = default;

  // The folder name of the subscribed site whose gather URL equals `url`; none when no site has it.
  virtual std::optional<std::string> SearchForSiteLocator(std::string_view url) const = 0;
  // Whether a subscribed site has this folder name, ASCII letter case ignored.
  virtual bool SearchForSiteName(std::string_view name) const = 0;
};
