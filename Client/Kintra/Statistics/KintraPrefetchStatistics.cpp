#include "Client/Kintra/Statistics/KintraPrefetchStatistics.h"

#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"

void KintraPrefetchStatistics::AddKintraPrefetchInfo(KintraPrefetchRow const& row) {
  KintraInfoCollectorManager& manager = m_manager != nullptr ? *m_manager : KintraInfoCollectorManager::The();
  manager.AddKintraPrefetchInfo(row.actionId, row.hashValue, row.size, row.sourceHost, row.peerId, row.relayHost,
                                row.subnet);
}
