#include "Client/Sites/CustomSites/ResolveCustomSites.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Logging/Log.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Client/Sites/Tags/SiteTag.h"

char const* const cCustomSitesSection = "CustomSites";

namespace {

void RemoveSite(Site& site, std::string_view text, CustomSiteServices const& services) {
  Log::MakeEntry(LoggedSite{site.Name(), site.SiteLocatorDecoded()}, UTF8Ref(text));
  services.reports.NotifyDeletionSite(site);
  services.evaluation.DeleteSite(site);
}

// Checks one subscribed custom site against the subscriptions and the action site's URL.
void ResolveSite(Site& site, std::vector<std::string> const& subscriptions, URL const& actionSiteURL,
                 CustomSiteServices const& services) {
  std::string const tag = site.SiteTag();
  if (!HasCustomSitePrefix(tag)) throw BadCustomSiteTag();
  if (std::find(subscriptions.begin(), subscriptions.end(), tag) == subscriptions.end()) {
    RemoveSite(site, "Removing custom site.  Site no longer subscribed.", services);
    return;
  }
  if (!SameSiteURL(BuildCustomSiteGatherURL(actionSiteURL, tag), site.GetURL())) {
    RemoveSite(site, "Removing custom site (url mismatch)", services);
    services.evaluation.SetCycleDisturbed();
  }
}

// A stored URL need not be ASCII (a site record keeps whatever URL text it was given), and comparing
// one of those with a URL of other bytes throws: such a site is simply not this URL's.
bool HasCustomSiteWithURL(URL const& url) {
  for (Site* site = Site::m_list; site; site = site->Next()) {
    if (site->Type().IsCustom() && SameSiteURL(site->GetURL(), url)) return true;
  }
  return false;
}

}  // namespace

void ResolveCustomSites(CustomSiteServices const& services) {
  Site const* const actionSite = services.actions.GetActionSite();
  if (!actionSite) throw BadActionsiteURL();
  URL const actionSiteURL = actionSite->GetURL();
  std::vector<std::string> const subscriptions = services.settings.SettingArray(cCustomSitesSection);

  // Removing a site destroys its record (and the evaluation subsystem may take others with it),
  // so the sites are found again by name one at a time.
  std::vector<std::string> names;
  for (Site* site = Site::m_list; site; site = site->Next()) {
    if (site->Type().IsCustom()) names.push_back(site->Name());
  }
  for (std::string const& name : names) {
    Site* const site = Site::FindSiteWithName(name);
    if (!site) continue;
    try {
      ResolveSite(*site, subscriptions, actionSiteURL, services);
    } catch (...) {
      try {
        if (Site* const still = Site::FindSiteWithName(name)) {
          RemoveSite(*still, "Removing custom site for unknown reason.", services);
        }
      } catch (...) {
        // The site stays until the next run; nothing else depends on its removal.
      }
    }
  }

  for (std::string const& tag : subscriptions) {
    URL url;
    try {
      url = BuildCustomSiteGatherURL(actionSiteURL, tag);
    } catch (BadSiteTag const&) {
      continue;
    }
    if (HasCustomSiteWithURL(url)) continue;
    services.subscriber.AddCustomSiteFromMasthead(services.actionMasthead, tag);
    services.evaluation.SetCycleDisturbed();
  }
}
