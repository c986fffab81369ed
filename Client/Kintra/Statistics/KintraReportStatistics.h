#pragma once
// The report manager's view of the peer statistics: whether records are kept and reported, the
// gather records of the subscribed sites written into a report, and the removal of what was
// reported or belongs to a deleted action.

#include <string>
#include <vector>

#include "Client/Reports/ReportManager/ReportManagerPorts.h"

class KintraConfiguration;
class KintraInfoCollectorManager;

class KintraReportStatistics : public KintraReportPort {
 public:
  // A null manager means the process's, made on first use.
  explicit KintraReportStatistics(KintraConfiguration& configuration, KintraInfoCollectorManager* manager = nullptr)
      : m_configuration(configuration), m_manager(manager) {}

  bool StatisticsEnabled() override;
  void RemoveKintraAction(std::uint64_t actionId) override;
  std::string PrefetchResults(std::uint64_t actionId) override;
  bool GatherReportingEnabled() override;
  // For every subscribed site but the mailbox site that has records: its site header, then one
  // gather line a record.
  std::vector<std::string> ReportGatherInfo(ReportFile& report) override;
  void RemoveKintraSites(std::vector<std::string> const& sites) override;

 private:
  KintraInfoCollectorManager& Manager();

  KintraConfiguration& m_configuration;
  KintraInfoCollectorManager* m_manager;
};
