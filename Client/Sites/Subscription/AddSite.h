#pragma once
// One request to subscribe a site that a loaded masthead describes: the masthead's own site,
// the computer's mailbox site, a custom site or an operator site, all derived from the one
// masthead. The site is created on the first GetSite and kept. Main thread.

#include <cstdint>
#include <string>

class CpuBudget;
class Masthead;
class Site;
class SiteSaver;
class URL;

// What creating a site needs of the agent: the writer of the site's rows with the computer id it
// saves under, and the CPU budget. Start-up installs them.
struct AddSiteServices {
  SiteSaver* saver = nullptr;
  CpuBudget* budget = nullptr;
  std::uint64_t computerId = 0;
};

class AddSite {
 public:
  // The masthead's own site.
  explicit AddSite(Masthead const& masthead);
  // The computer's mailbox site.
  AddSite(Masthead const& masthead, std::uint64_t computerId);
  // A custom site; the name must carry the custom-site prefix.
  AddSite(Masthead const& masthead, std::string customSiteName);
  // An operator site.
  AddSite(Masthead const& masthead, std::string operatorName, std::uint32_t sequenceNumber);

  // The site this request created, created on the first call; null when a site of its URL or
  // name is subscribed already or the creation failed. With `fullReportOnNewFolder` a new site
  // folder asks for a full report. The site found is saved (NoSiteSaver before start-up installs
  // the writer). The failures of building the gather URL reach the caller.
  Site* GetSite(bool fullReportOnNewFolder);

  // The two steps of creation, for a gather URL no site has: the site record is created (null
  // when its name is taken), then given the masthead's organization and kind.
  Site* AddTypeOfSite(URL const& url);
  void AddingSite(Site& site, bool fullReportOnNewFolder);

  static void SetServices(AddSiteServices const& services);

 private:
  URL GatherURL() const;

  Masthead const& m_masthead;
  Site* m_site = nullptr;
  bool m_tried = false;
  bool m_mailbox = false;
  std::uint64_t m_computerId = 0;
  std::string m_operatorName;
  std::uint32_t m_sequenceNumber = 0;
  std::string m_customSiteName;
};
