#pragma once
// The download cache as the action manager's peer questions: one answer per question, each
// from the cache or the configuration, the peer job statuses as their numbers.

#include <cstdint>
#include <vector>

#include "Client/Actions/Manager/Manager/ActionManagerServices.h"

class KintraConfiguration;
class KintraDownloadCache;

class KintraActionPeers : public KintraCachePort {
 public:
  // Points the configuration's peer source at the cache, so that the jobs this manager starts
  // for peer actions reach it.
  KintraActionPeers(KintraConfiguration& configuration, KintraDownloadCache& cache);
  // Over the process's configuration and cache.
  KintraActionPeers();

  bool IsPeerClientActive() override;
  bool IsListenerActive() override;
  bool IsPassive() override;
  PeerJobSwitches JobSwitches() override;
  KintraDownloadConfiguration* PeerSource() override;
  bool NeedsPeerProcessing(std::uint64_t actionId) override;
  bool PeerProcessing(std::uint64_t actionId) override;
  bool PeerProcessingDownloads(std::uint64_t actionId) override;
  bool HandlesAction(std::uint64_t actionId) override;
  bool OnRemovalList(std::uint64_t actionId) override;
  bool PeerDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration const& configuration,
                              std::vector<RelevantDownloadItem> const& items) override;
  std::uint32_t PeerJobStatus(std::uint64_t actionId) override;
  void SetPeerJobStatus(std::uint64_t actionId, std::uint32_t status) override;
  void PeerUpdateDownloadStatus(std::uint64_t actionId) override;
  bool KintraDownloadFailed(std::uint64_t actionId) override;
  bool PeerDownloadNeedsRetry(std::uint64_t actionId) override;
  void LogRelayFallback(std::uint64_t actionId) override;
  void RemovePeerFiles(std::uint64_t actionId) override;
  void BlockPeerDownload(std::uint64_t actionId) override;

 private:
  KintraConfiguration& m_configuration;
  KintraDownloadCache& m_cache;
};
