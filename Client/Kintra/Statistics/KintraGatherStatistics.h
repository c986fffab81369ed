#pragma once
// The site gathering's peer records: the peer configuration as the gather reads it and one
// statistics row per gathered file.

#include "Client/Sites/Gather/GatherPorts.h"

class KintraConfiguration;
class KintraInfoCollectorManager;

class KintraGatherStatistics : public KintraGatherRecords {
 public:
  // A null manager means the process's, made on the first row.
  explicit KintraGatherStatistics(KintraConfiguration& configuration, KintraInfoCollectorManager* manager = nullptr)
      : m_configuration(configuration), m_manager(manager) {}

  KintraSettings Configuration() override;
  void AddKintraGatherInfo(KintraGatherRecord const& record) override;

 private:
  KintraConfiguration& m_configuration;
  KintraInfoCollectorManager* m_manager;
};
