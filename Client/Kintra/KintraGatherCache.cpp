/*
 * Negotiates, per site hash, whether a gather can be fetched from a peer of the subnet or must go
 * to the relay. PeerSiteAvailable drives it: the first call records the site and sends an ask, and
 * later calls step the record's phase in GatherPeerStatus until it answers true, when the job
 * status tells the source. Answers reach a record from outside through WithSite. One lock guards
 * the site map, and methods that send copy what they need under it and send after releasing it.
 */
#include "Client/Kintra/KintraGatherCache.h"

#include <optional>
#include <utility>

#include "Client/Kintra/KintraDownloadCache.h"
#include "Core/StringFamily/UString.h"
#include "Network/URL/URLEncoding.h"
#include "Network/URL/URLInfo.h"
#include "Strings/PercentCoding/PercentCoding.h"

using kintra_peers::KintraAddress;

KintraGatherCache::KintraGatherCache(KintraConfiguration& configuration)
    : m_configuration(configuration), m_sender(configuration) {}

KintraGatherCache& KintraGatherCache::The() {
  static KintraGatherCache cache(KintraConfiguration::The());
  return cache;
}

// An unknown hash and a record reset by PrepareForNextPeerGather both read as NotKintra, so
// PeerSiteAvailable starts a negotiation for either. Unlike IsKintraSite, this ignores the enabled
// switch.
KintraJobStatus KintraGatherCache::JobStatus(std::string const& hash) {
  AccessLocker const lock(m_lock);
  auto const site = m_sites.find(hash);
  return site == m_sites.end() ? KintraJobStatus::NotKintra : site->second.jobStatus;
}

KintraJobStatus KintraGatherCache::IsKintraSite(std::string const& hash) {
  if (!Enabled()) return KintraJobStatus::NotKintra;
  return JobStatus(hash);
}

// More than a query: for a site going to the relay it may also send the periodic message of
// PeerUpdateGatherStatus. NotKintra counts as needing processing because its negotiation has yet
// to start.
bool KintraGatherCache::NeedsPeerProcessing(std::string const& hash) {
  if (!Enabled()) return false;
  KintraJobStatus const status = JobStatus(hash);
  if (status == KintraJobStatus::RelayDownload) {
    PeerUpdateGatherStatus(hash);
    return false;
  }
  return status == KintraJobStatus::NotKintra || status == KintraJobStatus::PeerProcessing ||
         status == KintraJobStatus::PeerDownload;
}

// Differs from NeedsPeerProcessing in that an unrecorded site gives false, a relay download gives
// true, and nothing is sent.
bool KintraGatherCache::IsPeerProcessingGather(std::string const& hash) {
  if (!Enabled()) return false;
  KintraJobStatus const status = JobStatus(hash);
  return status == KintraJobStatus::PeerProcessing || status == KintraJobStatus::RelayDownload ||
         status == KintraJobStatus::PeerDownload;
}

void KintraGatherCache::AddKintraSite(std::string const& hash, std::string const& siteUrl, std::int32_t version,
                                      ConstManyVersionRef manyVersion) {
  KintraGatherTargetRequest request(hash, URL(UTF8Ref(siteUrl)), version, manyVersion, KintraJobStatus::PeerProcessing,
                                    m_configuration.Now());
  AccessLocker const lock(m_lock);
  auto const site = m_sites.find(hash);
  if (site == m_sites.end()) {
    m_sites.emplace(hash, std::move(request));
    return;
  }
  // Recorded again: a new negotiation, with the peers already known kept.
  KintraGatherTargetRequest& stored = site->second;
  if (stored.peers.empty()) stored.ClearPeerAddressList();
  // The cast assigns the base part alone. Assigning the whole object would replace the known peers
  // as well, so the other members to renew follow one by one.
  static_cast<KintraTargetRequest&>(stored) = static_cast<KintraTargetRequest const&>(request);
  stored.siteUrl = std::move(request.siteUrl);
  stored.siteVersion = request.siteVersion;
  stored.siteManyVersion = request.siteManyVersion;
  stored.jobStatus = request.jobStatus;
  // A new negotiation gets the full number of retries in KintraNeedsRetry.
  stored.failures = 0;
}

// Takes the version as arguments rather than reading the record, so it can run after the lock is
// released.
void KintraGatherCache::SendAsk(std::string const& hash, std::int32_t version, ManyVersion const& manyVersion) {
  m_sender.SendKintraMessage(hash, RelayMode() ? kKintraAsk : kKintraPeerSite, Eligibility, m_configuration.passive,
                             version, manyVersion);
}

void KintraGatherCache::AskPeersForSite(std::string const& hash, std::string const& siteLocator) {
  KintraLog::LogDebugMessage("Kintra: Asking for site " + siteLocator + " with hash " + hash);
  std::int32_t version = -1;
  ManyVersion manyVersion;
  {
    AccessLocker const lock(m_lock);
    auto const site = m_sites.find(hash);
    if (site == m_sites.end()) return;
    // Phase and start time are set before the ask goes out; set afterwards, they could overwrite
    // an answer that had already made the site Available.
    site->second.status = Eligibility;
    site->second.since = m_configuration.Now();
    version = site->second.siteVersion;
    manyVersion = site->second.siteManyVersion;
  }
  SendAsk(hash, version, manyVersion);
}

// Moves at most one phase per call, so it must be called repeatedly. Without relay mode, an
// unanswered ask times out into Downloading with the answer still false, and the next call turns
// that into RelayDownload and true. An unknown site answers true, so that a caller does not wait
// on a removed record.
bool KintraGatherCache::GatherPeerStatus(std::string const& hash) {
  // Carries the version out of the locked block; a set value means that an ask is due.
  std::optional<std::pair<std::int32_t, ManyVersion>> ask;
  bool answer = false;
  {
    AccessLocker const lock(m_lock);
    auto const found = m_sites.find(hash);
    if (found == m_sites.end()) return true;
    KintraGatherTargetRequest& site = found->second;
    TimeMark const now = m_configuration.Now();
    KintraGatherTargetRequest const copy = site;
    switch (site.status) {
      case Eligibility:
        if (copy.CheckRequestStatusTimeout(m_configuration, now)) {
          site.status = RelayMode() ? WaitingRemote : Downloading;
          site.since = now;
        }
        break;
      // Entered from Eligibility in relay mode. Its timeout returns to Eligibility and asks again,
      // so the two phases alternate until the status is changed from elsewhere.
      case WaitingRemote:
        if (copy.CheckRequestStatusTimeout(m_configuration, now)) {
          site.status = Eligibility;
          site.since = now;
          ask.emplace(site.siteVersion, site.siteManyVersion);
        }
        break;
      case Downloading:
        site.jobStatus = KintraJobStatus::RelayDownload;
        answer = true;
        break;
      case Available:
        site.jobStatus = KintraJobStatus::PeerDownload;
        answer = true;
        break;
    }
  }
  if (ask) SendAsk(hash, ask->first, ask->second);
  return answer;
}

// Repeats the Downloading message while this agent gathers from the relay. Returns true only when
// a message was sent.
bool KintraGatherCache::PeerUpdateGatherStatus(std::string const& hash) {
  if (!Enabled()) return false;
  {
    AccessLocker const lock(m_lock);
    auto const found = m_sites.find(hash);
    if (found == m_sites.end()) return false;
    KintraGatherTargetRequest& site = found->second;
    if (site.jobStatus != KintraJobStatus::RelayDownload || site.status != Downloading) return false;
    TimeMark const now = m_configuration.Now();
    if (!site.CheckRequestStatusTimeout(m_configuration, now)) return false;
    // Restarting the period here, still under the lock, limits the message to one per timeout even
    // when callers overlap.
    site.since = now;
  }
  m_sender.SendMulticastRequest(hash, Downloading, kKintraPeerSite, false, -1, ManyVersion());
  return true;
}

void KintraGatherCache::SetSiteJobStatus(std::string const& hash, KintraJobStatus status) {
  AccessLocker const lock(m_lock);
  auto const site = m_sites.find(hash);
  if (site != m_sites.end()) site->second.jobStatus = status;
}

// On false the peer is null and the URL is left as it was.
bool KintraGatherCache::GetGatherURLAndPeerAddress(std::string const& hash, std::string& url,
                                                   NullOr<KintraAddress>& peer) {
  peer = NullOr<KintraAddress>();
  if (hash.empty()) return false;
  std::string siteUrl;
  {
    AccessLocker const lock(m_lock);
    auto const site = m_sites.find(hash);
    if (site == m_sites.end() || site->second.status != Available || site->second.jobStatus == KintraJobStatus::Failed)
      return false;
    peer = KintraTargetRequest::GetPeerAddress(KintraAddressSet(site->second.peers));
    siteUrl = std::string(AsStringView(site->second.siteUrl.UText()));
  }
  if (peer.IsNull()) return false;
  // The port is this agent's own listen port, so a peer is reached only if it listens on the same
  // one.
  url = KintraPeerGatherURL(*peer, m_configuration.listenPort, siteUrl);
  return true;
}

void KintraGatherCache::RemovePeerFromList(std::string const& url, std::string const& hash) {
  try {
    URL const parsed(UTF8Ref(url));
    URLInfo const info(parsed);
    // The peer list is searched by host text without brackets, while an IPv6 host stands in
    // brackets in the URL.
    std::string const host(AsStringView(info.UnbracketedHost()));
    AccessLocker const lock(m_lock);
    auto const site = m_sites.find(hash);
    if (site != m_sites.end()) site->second.RemovePeerAddress(host);
  } catch (...) {
    // A URL without a host or with a host that is no address names no peer to drop.
  }
}

// Counts one failed peer gather and tells whether to try a peer again. With a limit of 2, the
// first two calls give true with counts 1 and 2, and the third gives false. The count then stays
// at the limit until AddKintraSite clears it. An unknown site gives false without a log line.
bool KintraGatherCache::KintraNeedsRetry(std::string const& hash) {
  std::uint32_t const limit = m_configuration.gatherRetryLimit;
  std::uint16_t failures = 0;
  {
    AccessLocker const lock(m_lock);
    auto const site = m_sites.find(hash);
    if (site == m_sites.end()) return false;
    if (site->second.failures < limit) failures = ++site->second.failures;
  }
  // Zero means the limit was reached, as the first counted failure is already 1.
  if (failures == 0) {
    KintraLog::LogDebugMessage("Kintra: reached the retry limit of " + std::to_string(limit) +
                               " for Kintra gather; falling back on Relay.");
    return false;
  }
  KintraLog::LogDebugMessage("Kintra: gather from peer failed " + std::to_string(failures) +
                             " times. Retry limit is set to " + std::to_string(limit) + ".");
  return true;
}

// The announcement goes out even when the cache holds no record of the site. The record and the
// message carry the same padded version.
void KintraGatherCache::PeerGatherSiteComplete(std::string const& hash, std::int32_t version,
                                               ConstManyVersionRef manyVersion) {
  if (hash.empty() || !Enabled()) return;
  ManyVersion const padded = PaddedManyVersion(manyVersion);
  {
    AccessLocker const lock(m_lock);
    auto const site = m_sites.find(hash);
    if (site != m_sites.end()) {
      site->second.status = Available;
      site->second.siteVersion = version;
      site->second.siteManyVersion = padded;
    }
  }
  m_sender.SendKintraMessage(hash, RelayMode() ? kKintraAvailable : kKintraPeerSite, Available,
                             m_configuration.passive, version, padded);
}

// Keeps the record but makes the next PeerSiteAvailable negotiate afresh. The peers must be
// dropped here, because AddKintraSite keeps those it finds.
void KintraGatherCache::PrepareForNextPeerGather(std::string const& hash) {
  if (hash.empty() || !Enabled()) return;
  AccessLocker const lock(m_lock);
  auto const site = m_sites.find(hash);
  if (site == m_sites.end()) return;
  site->second.jobStatus = KintraJobStatus::NotKintra;
  site->second.ClearPeerAddressList();
}

void KintraGatherCache::RemoveKintraSite(std::string const& hash) {
  if (hash.empty() || !Enabled()) return;
  AccessLocker const lock(m_lock);
  m_sites.erase(hash);
}

// The callback runs under the lock, so it should be short and send nothing. The reference must not
// be kept, since RemoveKintraSite may erase the record later.
bool KintraGatherCache::WithSite(std::string const& hash,
                                 std::function<void(KintraGatherTargetRequest&)> const& change) {
  AccessLocker const lock(m_lock);
  auto const site = m_sites.find(hash);
  if (site == m_sites.end()) return false;
  change(site->second);
  return true;
}

bool KintraGatherCache::HasSite(std::string const& hash) {
  AccessLocker const lock(m_lock);
  return m_sites.count(hash) != 0;
}

std::string KintraPeerGatherURL(KintraAddress const& peer, std::uint16_t port, std::string const& siteUrl) {
  // Encoding all but unreserved characters keeps the site URL a single query value: "a/b?c=1"
  // becomes "a%2Fb%3Fc%3D1", and its own "?" and "=" cannot be read as part of the outer URL.
  return "https://" + KintraPeerURLAuthority(peer, port) + "/site?url=" +
         PercentEncode(ConstData(std::string_view(siteUrl)), URLEncoder::Unreserved());
}

// Expects the feature to be enabled: otherwise IsKintraSite answers NotKintra every time and each
// call would start over with false. True only means the negotiation ended; the job status must
// then be read for the source.
bool PeerSiteAvailable(KintraGatherCache& cache, std::string const& hash, std::string const& siteUrl,
                       std::int32_t version, ConstManyVersionRef manyVersion) {
  if (cache.IsKintraSite(hash) != KintraJobStatus::NotKintra) return cache.GatherPeerStatus(hash);
  cache.AddKintraSite(hash, siteUrl, version, manyVersion);
  cache.AskPeersForSite(hash, siteUrl);
  return false;
}
