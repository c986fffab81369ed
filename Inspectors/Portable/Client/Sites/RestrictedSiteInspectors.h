#pragma once
// "restricted site": the administrator's allow-list of sites, "AllowedSites.json" beside the
// agent's program (else in its storage folder). The file holds an object whose "AllowedSites"
// member lists gather URLs; "ALL" in it admits every site but custom ones. Without the file
// every site is admitted; with an empty or missing list none is, since the list then holds
// only "NONE". The file is read anew on every evaluation: it is not cached.

#include <set>
#include <string_view>

#include "Network/URL/URL.h"

class restricted_site {
 public:
  // Reads the file through the storage table of the current context. NoSuchObject when the
  // file exists but cannot be read as such a list.
  restricted_site();

  // An allow-list file was found.
  bool Enabled() const { return !m_urls.empty(); }
  bool Admits(URL const& url, bool isCustom) const;

  // "restricted site".
  static char const* TypeName();

 private:
  std::set<URL> m_urls;
  bool m_all = false;
};

// Whether the allow-list, read now, admits the site of that URL.
bool AllowedSite(URL const& url, bool isCustom);
