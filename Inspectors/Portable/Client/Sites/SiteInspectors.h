#pragma once
// "site": one subscribed site as content sees it, a pointer to the site map holder's entry for
// it. The entries belong to the holder and live while the site stays subscribed, which covers
// every evaluation; the holder's instance number tells cached results that the list changed.
//
// Sites are found by their decoded gather URL or their tag (the URL's last path component),
// letter case aside, never by their name: the name is the publisher's and need not be unique.

#include <optional>
#include <string>
#include <string_view>

class Fingerprinter;
class SiteMap;
class folder;
class inspector_string;

class site {
 public:
  explicit site(SiteMap const* entry) : m_entry(entry) {}

  SiteMap const& Entry() const { return *m_entry; }
  std::string const& SiteName() const;
  std::string_view SiteUrl() const;
  bool IsCustom() const;

  // "site".
  static char const* TypeName();

 private:
  SiteMap const* m_entry;
};

// The text of the URL's last path component as written (not decoded), up to the end of the
// path; nothing when the URL has no path or only "/".
std::optional<std::string_view> SiteTagOf(std::string_view url);

// The site found by name: the index "mailboxsite" (letter case aside) names the mailbox site;
// any other finds the first entry whose decoded URL or tag equals it, letter case aside.
// NoSuchObject when none does.
site NamedSite(inspector_string const& name);
// The site whose content is being evaluated; NoSuchObject when there is none.
site CurrentSite();
// The entry's folder inside the agent's data folder, as a "folder" object.
folder ClientFolder(site const& value);

// "Operator Site", "Master Action Site", "Custom Site", "Mailbox Site" or "Corvane Site".
std::string_view SiteTypeString(SiteMap const& entry);

// Adds the site list's instance number: results that walk the list change when it does.
void DependsOnSiteList(Fingerprinter& fingerprinter);
