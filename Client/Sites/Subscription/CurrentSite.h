#pragma once
// Marks, for the life of the object, the site whose content is being read as the site map's
// current site; the previous one comes back when it goes. Main thread.

#include <string_view>

class SiteMap;

class CurrentSite {
 public:
  // The site whose locator equals the URL; none when no site has it.
  explicit CurrentSite(std::string_view url);
  ~CurrentSite();
  CurrentSite(CurrentSite const&) = delete;
  CurrentSite& operator=(CurrentSite const&) = delete;

 private:
  SiteMap* m_previous;
};
