#pragma once
// The download jobs' statistics rows written into the peer statistics database: one prefetch
// row per file a job fetched with a hash. Start-up installs it (JobThread::SetStatisticsSink).

#include "Client/Downloads/Jobs/DownloadJobPorts.h"

class KintraInfoCollectorManager;

class KintraPrefetchStatistics : public KintraStatisticsSink {
 public:
  // Null: the process's manager (KintraInfoCollectorManager::The), opened at the first row.
  explicit KintraPrefetchStatistics(KintraInfoCollectorManager* manager = nullptr) : m_manager(manager) {}
  void AddKintraPrefetchInfo(KintraPrefetchRow const& row) override;

 private:
  KintraInfoCollectorManager* m_manager;
};
