#include "Client/Kintra/GatherPeers/KintraGatherPeers.h"

#include <limits>
#include <string_view>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/KintraGatherCache.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

namespace {

ManyVersion ManyVersionOf(std::string const& text) { return TextToManyVersion(ConstData(std::string_view(text))); }

// The site store's versions are unsigned; peer sharing keeps them signed with -1 for none.
std::int32_t SignedVersion(std::uint32_t version) {
  return version > std::uint32_t(std::numeric_limits<std::int32_t>::max()) ? std::numeric_limits<std::int32_t>::max()
                                                                            : std::int32_t(version);
}

}  // namespace

KintraGatherPeers::KintraGatherPeers(KintraConfiguration& configuration, KintraGatherCache& cache)
    : m_configuration(configuration), m_cache(cache) {}

KintraGatherPeers::KintraGatherPeers() : KintraGatherPeers(KintraConfiguration::The(), KintraGatherCache::The()) {}

bool KintraGatherPeers::IsKintraSite(std::string const& hash) {
  return m_cache.IsKintraSite(hash) != KintraJobStatus::NotKintra;
}

bool KintraGatherPeers::NeedsPeerProcessing(std::string const& hash) {
  return m_cache.NeedsPeerProcessing(hash) || m_cache.IsPeerProcessingGather(hash);
}

bool KintraGatherPeers::PeerSiteAvailable(std::string const& hash, std::string const& siteUrl, std::uint32_t version,
                                          std::string const& manyVersion) {
  // Waiting for peers without taking part would hold the site back for good.
  if (!m_configuration.IsPeerClientActive()) return true;
  return ::PeerSiteAvailable(m_cache, hash, siteUrl, SignedVersion(version), ManyVersionOf(manyVersion));
}

bool KintraGatherPeers::GetGatherURLAndPeerAddress(std::string const& hash, std::string& url, KintraAddress& peer) {
  NullOr<kintra_peers::KintraAddress> chosen;
  if (!m_cache.GetGatherURLAndPeerAddress(hash, url, chosen) || chosen.IsNull()) return false;
  peer = KintraAddress{chosen->clientId, KintraPeerHostText(chosen->address)};
  return true;
}

void KintraGatherPeers::PeerGatherSiteComplete(std::string const& hash, std::uint32_t version,
                                               std::string const& manyVersion) {
  m_cache.PeerGatherSiteComplete(hash, SignedVersion(version), ManyVersionOf(manyVersion));
}

void KintraGatherPeers::PrepareForNextPeerGather(std::string const& hash) { m_cache.PrepareForNextPeerGather(hash); }

void KintraGatherPeers::RemovePeerFromList(std::string const& peerUrl, std::string const& hash) {
  m_cache.RemovePeerFromList(peerUrl, hash);
}

bool KintraGatherPeers::KintraNeedsRetry(std::string const& hash) { return m_cache.KintraNeedsRetry(hash); }

void KintraGatherPeers::SetJobStatus(std::string const& hash, std::uint32_t status) {
  if (status > std::uint32_t(KintraJobStatus::Failed)) return;
  m_cache.SetSiteJobStatus(hash, KintraJobStatus(status));
}

void KintraGatherPeers::RemoveSite(std::string const& hash) { m_cache.RemoveKintraSite(hash); }
