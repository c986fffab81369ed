#include "Client/Downloads/ClientManager/Services/ClientDownloadServices.h"

#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

ClientDownloadKintra::ClientDownloadKintra(KintraConfiguration& configuration, KintraDownloadCache& cache,
                                           KintraInfoCollectorManager& statistics)
    : m_configuration(configuration), m_cache(cache), m_statistics(statistics) {}

ClientDownloadKintra::ClientDownloadKintra()
    : ClientDownloadKintra(KintraConfiguration::The(), KintraDownloadCache::The(), KintraInfoCollectorManager::The()) {}

bool ClientDownloadKintra::IsPeerClientActive() { return m_configuration.IsPeerClientActive(); }

bool ClientDownloadKintra::StatisticsEnabled() { return m_configuration.enabled && m_configuration.statisticsEnabled; }

void ClientDownloadKintra::PeerDownloadFileComplete(std::string const& hash) { m_cache.PeerDownloadFileComplete(hash); }

void ClientDownloadKintra::SendFileNotAvailableMessage(std::string const& hash) {
  KintraCommunicationHandler(m_configuration).SendFileNotAvailableMessage(hash);
}

void ClientDownloadKintra::CleanupKintraInfoDB(TimeInterval age) { m_statistics.CleanupKintraInfoDB(age); }

std::int32_t EvaluationHashPacing::CurrentSpeed() { return std::int32_t(MacintoshPlatform::OptionsManager::GetEvaluationSpeed()); }
void EvaluationHashPacing::GoIdle() { EvaluationManager::The().GoIdle(); }
void EvaluationHashPacing::GoNormal() { EvaluationManager::The().GoNormal(); }
void EvaluationHashPacing::GoUI() { EvaluationManager::The().GoUI(); }
void EvaluationHashPacing::GoFastHashVerify() { EvaluationManager::The().GoFastHashVerify(); }

void EvaluationHashPacing::Balance() {
  if (GetAgentInspectorContext() != nullptr) ClientCpuBudget::The()->Balance();
}
