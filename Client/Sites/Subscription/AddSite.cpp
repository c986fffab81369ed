#include "Client/Sites/Subscription/AddSite.h"

#include <string_view>
#include <utility>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Files/FileIO.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "Network/URL/URL.h"

namespace {

AddSiteServices g_services;

// The organization's common name, else the organization up to its first comma.
std::string OrganizationText(MastheadValues const& values) {
  if (!values.organizationCommonName.empty()) return values.organizationCommonName;
  return values.organization.substr(0, values.organization.find(','));
}

}  // namespace

AddSite::AddSite(Masthead const& masthead) : m_masthead(masthead) {}

AddSite::AddSite(Masthead const& masthead, std::uint64_t computerId)
    : m_masthead(masthead), m_mailbox(true), m_computerId(computerId) {}

AddSite::AddSite(Masthead const& masthead, std::string customSiteName)
    : m_masthead(masthead), m_customSiteName(std::move(customSiteName)) {}

AddSite::AddSite(Masthead const& masthead, std::string operatorName, std::uint32_t sequenceNumber)
    : m_masthead(masthead), m_operatorName(std::move(operatorName)), m_sequenceNumber(sequenceNumber) {}

void AddSite::SetServices(AddSiteServices const& services) { g_services = services; }

URL AddSite::GatherURL() const {
  URL const& gather = m_masthead.Values().gatherURL;
  if (m_mailbox) return BuildMailboxSiteGatherURL(gather, m_computerId);
  if (!m_customSiteName.empty()) return BuildCustomSiteGatherURL(gather, m_customSiteName);
  if (!m_operatorName.empty()) return BuildOperatorGatherURL(gather, m_sequenceNumber);
  return gather;
}

Site* AddSite::AddTypeOfSite(URL const& url) {
  MastheadValues const& values = m_masthead.Values();
  SiteType const type(IsActionSiteType(values.type), m_sequenceNumber, m_operatorName, m_customSiteName, m_mailbox);
  std::string name;
  if (!m_operatorName.empty()) {
    name = "opsite" + std::to_string(m_sequenceNumber);
  } else if (!m_customSiteName.empty()) {
    name = m_customSiteName;
  } else if (m_mailbox) {
    name = "mailboxsite";
  } else {
    name = StoragePath::CreateSiteNameFromMasthead(AsStringView(url.UText()), values.siteName, SiteMapHolder::Search());
  }
  return Site::CreateSite(type, url, name, values.from);
}

void AddSite::AddingSite(Site& site, bool fullReportOnNewFolder) {
  site.SetOrganization(OrganizationText(m_masthead.Values()));
  site.SetMastheadType(m_masthead.Values().type);
  if (fullReportOnNewFolder && !site.FolderExisted()) {
    MacintoshPlatform::OptionsManager::SetFullReportNeeded(true);
    EMsg::DebugMessage("Sending full report as creating directory for site: " + site.Name());
  }
}

Site* AddSite::GetSite(bool fullReportOnNewFolder) {
  if (m_tried) return m_site;
  if (g_services.budget) g_services.budget->Balance();
  URL const url = GatherURL();
  m_tried = true;
  if (Site::FindSite(url)) return nullptr;
  try {
    if (Site* const site = AddTypeOfSite(url)) AddingSite(*site, fullReportOnNewFolder);
  } catch (...) {
    // A half-made site is what the look-up below finds, or nothing; either way the request is
    // answered and the next start-up tries again.
  }
  m_site = Site::FindSite(url);
  if (m_site) {
    if (!g_services.saver) throw NoSiteSaver();
    g_services.saver->Save(*m_site, g_services.computerId);
  }
  return m_site;
}
