#include "Client/Kintra/KintraTargetRequest.h"

#include <algorithm>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Sites/Store/Site.h"
#include "Crypto/Base/SecureRandom.h"
#include "Files/FileLocation.h"
#include "Network/Address/IPAddressText.h"

using kintra_peers::KintraAddress;

namespace {

constexpr std::uint64_t kBytesPerMB = 1048576;

NullOr<IPAddressUnified> ParsedAddress(std::string const& text) {
  try {
    return NullOr<IPAddressUnified>(UTextToIPAddress(UTF8Ref(text)));
  } catch (...) {
    return NullOr<IPAddressUnified>();
  }
}

bool IsEmptyVersion(ConstManyVersionRef version) { return WithoutTrailingZeroes(version).empty(); }

}  // namespace

bool KintraTargetRequest::CheckRequestStatusTimeout(KintraConfiguration const& configuration, TimeMark now) const {
  std::uint32_t limit = configuration.responseTimeout;
  if (status == WaitingRemote) limit = configuration.waitingRemoteTimeout;
  if (status == Downloading) limit = configuration.sendDownloadTimeout;
  if ((now - since).Microseconds() < TimeInterval::FromSeconds(limit).Microseconds()) return false;
  std::string const seconds = std::to_string(limit);
  if (status == WaitingRemote) {
    KintraLog::LogDebugMessage(
        "Kintra: timeout reached while waiting for file availability on remote peer. Timeout is set to " + seconds +
        " seconds.");
  } else if (status == Downloading) {
    KintraLog::LogDebugMessage("Kintra: timeout reached while downloading file. Timeout is set to " + seconds +
                               " seconds.");
  } else if (configuration.multicastDisabled) {
    KintraLog::LogDebugMessage(
        "Kintra: timeout reached waiting for KintraDownloadCommand from relay during eligibility phase. Timeout is "
        "set to " +
        seconds + " seconds.");
  } else {
    KintraLog::LogDebugMessage(
        "Kintra: timeout reached waiting for response from peers during eligibility phase. Timeout is set to " +
        seconds + " seconds.");
  }
  return true;
}

bool KintraTargetRequest::FetcherSilent(KintraConfiguration const& configuration, TimeMark now) const {
  if (status != WaitingRemote || configuration.multicastDisabled) return false;
  std::uint64_t const limit =
      std::uint64_t(configuration.sendDownloadTimeout) + 2 * std::uint64_t(configuration.responseTimeout);
  if ((now - since).Microseconds() < TimeInterval::FromSeconds(std::int64_t(limit)).Microseconds()) return false;
  KintraLog::LogDebugMessage("Kintra: no word for " + std::to_string(limit) +
                             " seconds from the peer fetching the file: asking the peers again.");
  return true;
}

NullOr<KintraAddress> KintraTargetRequest::GetPeerAddress(KintraAddressSet const& peers) {
  if (peers.empty()) return NullOr<KintraAddress>();
  if (peers.size() == 1) return NullOr<KintraAddress>(*peers.begin());
  // Weights are 32 bits and at most 15 are added: the sum fits in 64 bits, and a sum beyond 32
  // bits is drawn from in two steps so that every weight keeps its share.
  std::uint64_t total = 0;
  std::size_t counted = 0;
  for (auto it = peers.begin(); it != peers.end() && counted < kKintraPeerChoiceLimit; ++it, ++counted) {
    total += it->weight;
  }
  if (total != 0) {
    std::uint64_t r = 0;
    if (total <= UINT32_MAX) {
      r = SecureRandom32(static_cast<std::uint32_t>(total));
    } else {
      r = ((static_cast<std::uint64_t>(SecureRandom32()) << 32) | SecureRandom32()) % total;
    }
    counted = 0;
    for (auto it = peers.begin(); it != peers.end() && counted < kKintraPeerChoiceLimit; ++it, ++counted) {
      if (it->weight > r) return NullOr<KintraAddress>(*it);
      r -= it->weight;
    }
  }
  return NullOr<KintraAddress>(*peers.begin());
}

NullOr<KintraAddress> KintraTargetRequest::FindPeerAddress(std::string const& addressText,
                                                           KintraAddressSet const& peers) {
  NullOr<IPAddressUnified> const address = ParsedAddress(addressText);
  if (address.IsNull()) return NullOr<KintraAddress>();
  for (KintraAddress const& peer : peers) {
    if (peer.address == *address) return NullOr<KintraAddress>(peer);
  }
  return NullOr<KintraAddress>();
}

void KintraTargetRequest::RemovePeerAddress(std::string const& addressText, KintraAddressSet& peers) {
  // The last known peer of a target stays.
  if (peers.size() < 2) return;
  NullOr<KintraAddress> const found = FindPeerAddress(addressText, peers);
  if (!found.IsNull()) peers.erase(*found);
}

bool KintraFileFits(std::uint64_t size, KintraSpaceLimits const& limits) {
  if (limits.cacheLimitMB == 0 && limits.minimumDiskFreeMB == 0) return true;
  // A size within the limit is at most 2^52 bytes, so adding the reserve cannot overflow.
  if (size > static_cast<std::uint64_t>(limits.cacheLimitMB) * kBytesPerMB) return false;
  if (!limits.freeSpace) return true;
  std::uint64_t free = 0;
  try {
    free = limits.freeSpace();
  } catch (...) {
    return true;
  }
  return free > size + static_cast<std::uint64_t>(limits.minimumDiskFreeMB) * kBytesPerMB;
}

KintraSpaceLimits ReadKintraSpaceLimits() {
  KintraSpaceLimits limits;
  limits.cacheLimitMB = MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_Kintra_DownloadsCacheLimitMB);
  limits.minimumDiskFreeMB = MacintoshPlatform::GetOptionValueNumeric(NumericOptionId::ZLNClient_Kintra_MinimumDiskFreeMB);
  limits.freeSpace = [] { return CalculateFreeSpace(MacintoshPlatform::OptionsManager::StorageLocation()); };
  return limits;
}

KintraDownloadTargetRequest::KintraDownloadTargetRequest(std::string hash, std::uint64_t size, std::uint64_t actionId,
                                                         KintraSpaceLimits const& limits, TimeMark now)
    : KintraTargetRequest(std::move(hash), now), size(size), actions{actionId}, fitsInCache(KintraFileFits(size, limits)) {}

bool KintraDownloadTargetRequest::AddPeerAddress(std::uint64_t clientId, std::string const& addressText,
                                                 std::uint32_t priority) {
  NullOr<IPAddressUnified> const address = ParsedAddress(addressText);
  if (address.IsNull()) return false;
  KintraAddress const peer{clientId, *address, priority};
  if (refused.count(peer) != 0) return false;
  peers.insert(peer);
  return true;
}

bool KintraDownloadTargetRequest::RefusePeerAddress(std::string const& addressText) {
  NullOr<IPAddressUnified> const address = ParsedAddress(addressText);
  if (address.IsNull()) return false;
  KintraAddress const peer{0, *address, 0};
  peers.erase(peer);
  refused.insert(peer);
  return true;
}

bool SiteStoreHeldSiteDominates(URL const& siteUrl, std::int32_t version, ConstManyVersionRef manyVersion) {
  Site const* const site = Site::FindSite(siteUrl);
  if (site == nullptr) return false;
  // A peer that offers no version at all is dominated by any copy held.
  if (version < 0 && IsEmptyVersion(manyVersion)) return true;
  return site->StrictlyDominatesOtherVersion(static_cast<std::uint32_t>(std::max(version, 0)), manyVersion);
}

KintraGatherTargetRequest::KintraGatherTargetRequest(std::string siteHash, URL siteUrl, std::int32_t siteVersion,
                                                     ConstManyVersionRef siteManyVersion, KintraJobStatus jobStatus,
                                                     TimeMark now)
    : KintraTargetRequest(std::move(siteHash), now),
      siteUrl(std::move(siteUrl)),
      siteVersion(siteVersion),
      siteManyVersion(PaddedManyVersion(siteManyVersion)),
      jobStatus(jobStatus) {}

bool KintraGatherTargetRequest::AddPeerAddress(std::uint64_t clientId, std::string const& addressText,
                                               std::uint32_t priority, std::int32_t offeredVersion,
                                               ConstManyVersionRef offeredManyVersion,
                                               KintraHeldSiteDominates const& heldDominates) {
  if (peers.empty() && heldDominates && heldDominates(siteUrl, offeredVersion, offeredManyVersion)) return false;
  NullOr<IPAddressUnified> const address = ParsedAddress(addressText);
  if (address.IsNull()) return false;
  bool const plain = IsEmptyVersion(offeredManyVersion);
  bool const better = plain ? bestVersion < offeredVersion
                             : StrictlyDominates(WithoutTrailingZeroes(offeredManyVersion),
                                                 WithoutTrailingZeroes(ConstManyVersionRef(bestManyVersion)));
  if (better) {
    peers.clear();
    bestVersion = offeredVersion;
    bestManyVersion = PaddedManyVersion(offeredManyVersion);
    peers.insert(KintraAddress{clientId, *address, priority});
    return true;
  }
  bool const equal = plain ? offeredVersion == bestVersion : offeredManyVersion == ConstManyVersionRef(bestManyVersion);
  if (!equal) return false;
  peers.insert(KintraAddress{clientId, *address, priority});
  return true;
}

void KintraGatherTargetRequest::ClearPeerAddressList() {
  bestVersion = -1;
  bestManyVersion.Clear();
  peers.clear();
}
