#include "Client/Sites/Subscription/MastheadOperatorSetManager.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Tags/GatherURLInfo.h"

namespace {

constexpr char kAdministratorType[] = "Administrator";

void RemoveSite(Site& site, char const* text, OperatorSiteServices const& services) {
  Log::MakeEntry(LoggedSite{site.Name(), site.SiteLocatorDecoded()}, UTF8Ref(text));
  services.removal.NotifyDeletionSite(site);
  services.removal.DeleteSite(site);
}

bool Contains(std::vector<std::string> const& names, std::string const& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool HasOperatorSite(std::string const& name) {
  for (Site* site = Site::m_list; site; site = site->Next()) {
    if (site->Type().IsOperator() && site->Type().GetOperatorName() == name) return true;
  }
  return false;
}

}  // namespace

char const* MastheadOperatorSetManager::AdministratorsSetting() { return "Administrators"; }

MastheadOperatorSetManager::MastheadOperatorSetManager(OperatorSiteServices const& services)
    : m_services(services) {}

bool MastheadOperatorSetManager::UpdateSet(FileLocation const& location, Masthead const& masthead) {
  MastheadOperatorSet loaded;
  if (masthead.OperatorSet(location, loaded)) {
    EMsg::DebugMessage("Valid operator set loaded from action site masthead");
  } else {
    loaded.Clear();
    EMsg::DebugMessage("No valid operator set in action site masthead");
  }
  if (loaded == m_operators) return false;
  m_operators = loaded;
  return true;
}

void MastheadOperatorSetManager::ResolveOperatorSites(FileLocation const& location, URL const& gatherURL) {
  std::vector<std::string> const administrators = m_services.settings.SettingArray(AdministratorsSetting());

  // Removing a site destroys its record, so the sites are found again by name one at a time.
  std::vector<std::string> names;
  for (Site* site = Site::m_list; site; site = site->Next()) {
    if (site->Type().IsOperator()) names.push_back(site->Name());
  }
  for (std::string const& name : names) {
    Site* const site = Site::FindSiteWithName(name);
    if (!site) continue;
    std::string const& operatorName = site->Type().GetOperatorName();
    MastheadOperator const& found = m_operators.FindOperator(operatorName);
    bool const valid = &found != &MastheadOperator::AnyAdminOperator() && found.type != kAdministratorType &&
                       Contains(administrators, operatorName) &&
                       site->Type().GetSequenceNumber() == found.sequenceNumber;
    if (!valid) {
      RemoveSite(*site, "Removing operator site (operator no longer valid)", m_services);
    } else if (!(BuildOperatorGatherURL(gatherURL, found.sequenceNumber) == site->GetURL())) {
      RemoveSite(*site, "Removing operator site (url mismatch)", m_services);
    }
  }

  for (std::string const& name : administrators) {
    if (HasOperatorSite(name)) continue;
    MastheadOperator const& found = m_operators.FindOperator(name);
    if (&found == &MastheadOperator::AnyAdminOperator() || found.type == kAdministratorType) continue;
    Log::MakeEntry(UTF8Ref("Adding operator site (" + name + ")"));
    m_services.subscriber.AddOperatorSiteFromMasthead(location, name, found.sequenceNumber);
  }
}
