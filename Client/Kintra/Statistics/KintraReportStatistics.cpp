#include "Client/Kintra/Statistics/KintraReportStatistics.h"

#include <cstdint>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Sites/Store/Site.h"

KintraInfoCollectorManager& KintraReportStatistics::Manager() {
  return m_manager != nullptr ? *m_manager : KintraInfoCollectorManager::The();
}

bool KintraReportStatistics::StatisticsEnabled() { return m_configuration.enabled && m_configuration.statisticsEnabled; }

void KintraReportStatistics::RemoveKintraAction(std::uint64_t actionId) { Manager().RemoveKintraAction(actionId); }

std::string KintraReportStatistics::PrefetchResults(std::uint64_t actionId) {
  return KintraInfoCollectorManager::ParsePrefetchDownloadInfo(Manager().GetPrefetchDownloadInfo(actionId));
}

bool KintraReportStatistics::GatherReportingEnabled() {
  return m_configuration.enabled && m_configuration.gatherEnabled && m_configuration.statisticsEnabled;
}

std::vector<std::string> KintraReportStatistics::ReportGatherInfo(ReportFile& report) {
  std::vector<std::string> reported;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    if (site->Type().IsMailbox()) continue;
    std::vector<KintraDownloadInfo> const records = Manager().GetGatherDownloadInfo(site->Name());
    if (records.empty()) continue;
    report.AddSiteHeader(*site);
    for (KintraDownloadInfo const& record : records) {
      // Versions are signed in the table; a negative one was never written by this agent.
      std::uint32_t const version = record.siteVersion < 0 ? 0 : static_cast<std::uint32_t>(record.siteVersion);
      report.AddKintraGatherInfo(record.file, version, record.size, record.source, record.sourceId, record.relay,
                                 record.subnet);
    }
    reported.push_back(site->Name());
  }
  return reported;
}

void KintraReportStatistics::RemoveKintraSites(std::vector<std::string> const& sites) {
  Manager().RemoveKintraSites(sites);
}
