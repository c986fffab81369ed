#pragma once
// The agent's answers to what the download code asks of the managers around it, for start-up to
// install: the peer questions over the process's peer configuration, download cache, sender and
// statistics database; the evaluation speeds and CPU budget that pace hash checks; the control
// manager's stop.

#include <cstdint>
#include <string>

#include "Client/Downloads/ClientManager/ClientDownloadPorts.h"
#include "Client/Downloads/DownloadList/VerifyHash.h"

class KintraConfiguration;
class KintraDownloadCache;
class KintraInfoCollectorManager;

class ClientDownloadKintra : public DownloadKintraPort {
 public:
  ClientDownloadKintra(KintraConfiguration& configuration, KintraDownloadCache& cache,
                       KintraInfoCollectorManager& statistics);
  // Over the process's configuration, cache and database.
  ClientDownloadKintra();

  bool IsPeerClientActive() override;
  bool StatisticsEnabled() override;
  void PeerDownloadFileComplete(std::string const& hash) override;
  void SendFileNotAvailableMessage(std::string const& hash) override;
  void CleanupKintraInfoDB(TimeInterval age) override;

 private:
  KintraConfiguration& m_configuration;
  KintraDownloadCache& m_cache;
  KintraInfoCollectorManager& m_statistics;
};

// The evaluation manager's speeds and the process's CPU budget; the budget paces nothing until
// the agent's inspector context is published.
class EvaluationHashPacing : public EvaluationSpeedPort {
 public:
  std::int32_t CurrentSpeed() override;
  void GoIdle() override;
  void GoNormal() override;
  void GoUI() override;
  void GoFastHashVerify() override;
  void Balance() override;
};

class ControlManagerStop : public ControlStopPort {
 public:
  void SetStopRequest(std::uint32_t reason) override;
};
