#pragma once
// The sites of one gather pass in the order they are gathered: the action sites proper and the
// mailbox site first, each before those found earlier in the site list, then every other site in
// list order. The order is fixed when the loop is made.

#include <cstddef>
#include <vector>

class Site;

class ActionFirstSiteLoop {
 public:
  ActionFirstSiteLoop();
  std::vector<Site*>::const_iterator begin() const { return m_sites.begin(); }
  std::vector<Site*>::const_iterator end() const { return m_sites.end(); }
  std::size_t size() const { return m_sites.size(); }
  bool empty() const { return m_sites.empty(); }

 private:
  std::vector<Site*> m_sites;
};

// An action-type site that is neither an operator site nor the mailbox site.
bool IsActionSiteProper(Site const& site);
// Operator, custom and mailbox sites are gathered under the action site's masthead.
bool UsesActionSiteMasthead(Site const& site);
