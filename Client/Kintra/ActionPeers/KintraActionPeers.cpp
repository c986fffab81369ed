#include "Client/Kintra/ActionPeers/KintraActionPeers.h"

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"

static_assert(kPeerRelayDownload == std::uint32_t(KintraJobStatus::RelayDownload));
static_assert(kPeerRelayFallback == std::uint32_t(KintraJobStatus::RelayFallback));

KintraActionPeers::KintraActionPeers(KintraConfiguration& configuration, KintraDownloadCache& cache)
    : m_configuration(configuration), m_cache(cache) {
  m_configuration.downloadConfiguration.SetCache(&m_cache);
}

KintraActionPeers::KintraActionPeers() : KintraActionPeers(KintraConfiguration::The(), KintraDownloadCache::The()) {}

bool KintraActionPeers::IsPeerClientActive() { return m_configuration.IsPeerClientActive(); }

bool KintraActionPeers::IsListenerActive() { return m_configuration.listenerActive; }

bool KintraActionPeers::IsPassive() { return m_configuration.passive; }

PeerJobSwitches KintraActionPeers::JobSwitches() {
  return {m_configuration.enabled, m_configuration.multicastDisabled, m_configuration.passive,
          m_configuration.statisticsEnabled};
}

KintraDownloadConfiguration* KintraActionPeers::PeerSource() { return &m_configuration.downloadConfiguration; }

bool KintraActionPeers::NeedsPeerProcessing(std::uint64_t actionId) { return m_cache.NeedsPeerProcessing(actionId); }

bool KintraActionPeers::PeerProcessing(std::uint64_t actionId) { return m_cache.IsPeerProcessingAction(actionId); }

bool KintraActionPeers::PeerProcessingDownloads(std::uint64_t actionId) {
  return m_cache.IsPeerProcessingDownloads(actionId);
}

bool KintraActionPeers::HandlesAction(std::uint64_t actionId) {
  return m_cache.IsKintraAction(actionId) != KintraJobStatus::NotKintra;
}

bool KintraActionPeers::OnRemovalList(std::uint64_t actionId) { return m_cache.IsPeerRemoveList(actionId); }

bool KintraActionPeers::PeerDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration const&,
                                               std::vector<RelevantDownloadItem> const& items) {
  // The relay's answers carry the hash algorithm's name in the second hash field.
  std::vector<KintraRelevantDownload> downloads;
  downloads.reserve(items.size());
  for (RelevantDownloadItem const& item : items) downloads.push_back({item.hash, item.hash2, item.size});
  return ::PeerDownloadsAvailable(m_cache, actionId, downloads);
}

std::uint32_t KintraActionPeers::PeerJobStatus(std::uint64_t actionId) {
  return std::uint32_t(m_cache.GetActionJobStatus(actionId));
}

void KintraActionPeers::SetPeerJobStatus(std::uint64_t actionId, std::uint32_t status) {
  if (status > std::uint32_t(KintraJobStatus::Failed)) return;
  m_cache.SetActionJobStatus(actionId, KintraJobStatus(status));
}

void KintraActionPeers::PeerUpdateDownloadStatus(std::uint64_t actionId) { m_cache.PeerUpdateDownloadStatus(actionId); }

bool KintraActionPeers::KintraDownloadFailed(std::uint64_t actionId) { return m_cache.KintraDownloadFailed(actionId); }

bool KintraActionPeers::PeerDownloadNeedsRetry(std::uint64_t actionId) { return m_cache.KintraNeedsRetry(actionId); }

void KintraActionPeers::LogRelayFallback(std::uint64_t actionId) { m_cache.LogRelayFallback(actionId); }

void KintraActionPeers::RemovePeerFiles(std::uint64_t actionId) { m_cache.RemoveAllActionFiles(actionId); }

void KintraActionPeers::BlockPeerDownload(std::uint64_t actionId) { m_cache.SetKintraDownloadBlocked(actionId); }
