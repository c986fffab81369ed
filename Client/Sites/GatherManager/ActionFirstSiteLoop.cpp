#include "Client/Sites/GatherManager/ActionFirstSiteLoop.h"

#include "Client/Sites/Store/Site.h"

bool IsActionSiteProper(Site const& site) {
  SiteType const& type = site.Type();
  return type.IsAction() && !type.IsOperator() && !type.IsMailbox();
}

bool UsesActionSiteMasthead(Site const& site) {
  SiteType const& type = site.Type();
  return type.IsOperator() || type.IsCustom() || type.IsMailbox();
}

ActionFirstSiteLoop::ActionFirstSiteLoop() {
  std::vector<Site*> first;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    if (IsActionSiteProper(*site) || site->Type().IsMailbox())
      first.push_back(site);
    else
      m_sites.push_back(site);
  }
  // Each goes before those inserted earlier.
  m_sites.insert(m_sites.begin(), first.rbegin(), first.rend());
}
