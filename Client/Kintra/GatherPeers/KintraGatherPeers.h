#pragma once
// The gather cache as the gather manager's peer questions, keyed by the site hash.

#include <cstdint>
#include <string>

#include "Client/Sites/GatherManager/GatherManagerPorts.h"

class KintraConfiguration;
class KintraGatherCache;

class KintraGatherPeers : public GatherPeerCache {
 public:
  KintraGatherPeers(KintraConfiguration& configuration, KintraGatherCache& cache);
  // Over the process's configuration and cache.
  KintraGatherPeers();

  bool IsKintraSite(std::string const& hash) override;
  bool NeedsPeerProcessing(std::string const& hash) override;
  // An agent that is no active peer client gathers from its relay.
  bool PeerSiteAvailable(std::string const& hash, std::string const& siteUrl, std::uint32_t version,
                         std::string const& manyVersion) override;
  bool GetGatherURLAndPeerAddress(std::string const& hash, std::string& url, KintraAddress& peer) override;
  void PeerGatherSiteComplete(std::string const& hash, std::uint32_t version, std::string const& manyVersion) override;
  void PrepareForNextPeerGather(std::string const& hash) override;
  void RemovePeerFromList(std::string const& peerUrl, std::string const& hash) override;
  bool KintraNeedsRetry(std::string const& hash) override;
  // A number that is no peer job status changes nothing.
  void SetJobStatus(std::string const& hash, std::uint32_t status) override;
  void RemoveSite(std::string const& hash) override;

 private:
  KintraConfiguration& m_configuration;
  KintraGatherCache& m_cache;
};
