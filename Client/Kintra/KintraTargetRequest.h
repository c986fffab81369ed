#pragma once
// One thing this agent tries to obtain through its peers: a file of an action's downloads, named
// by its hash, or a site to gather, named by the hex SHA-1 of its URL. A request holds the phase
// of the negotiation, the moment that phase began (its time-out counts from there) and the
// peers that said they hold the target. Requests are plain values; the caches keep them in maps
// and read and change them only under their own lock.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "Client/Downloads/DownloadList/KintraAddress.h"
#include "Client/Kintra/KintraMessage.h"
#include "Core/NullOr.h"
#include "Core/Time.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/URL/URL.h"

class KintraConfiguration;

// The peer state of one action or one site.
enum class KintraJobStatus : std::uint32_t {
  NotKintra = 0,
  PeerProcessing = 1,
  RelayDownload = 2,
  PeerDownload = 3,
  Blocked = 4,
  RelayFallback = 5,
  Failed = 6,
};

// The peers that hold a target (Client/Downloads/DownloadList/KintraAddress.h).
using KintraAddressSet = std::set<kintra_peers::KintraAddress>;

// The most peers of one set a weighted choice looks at, in set order.
inline constexpr std::size_t kKintraPeerChoiceLimit = 15;
// How often peers may start or restart this agent's wait for a peer that says it fetches a file
// (its own announcement, or an election it won). Any host of the subnet can send that
// announcement without a credential, so an unbounded wait is a way to stop a download for good:
// once the count is reached an announcement is no longer waited on and, when the wait runs out,
// the file is fetched from the relay. A mend: peer sharing alone would restart the wait forever.
inline constexpr std::uint16_t kKintraMostWaitRestarts = 3;

class KintraTargetRequest {
 public:
  KintraTargetRequest(std::string target, TimeMark now) : target(std::move(target)), since(now) {}

  // Whether the current phase's time-out ran out at `now`; writes the matching line to the Kintra
  // debug log then. The limits and the relay mode come from the configuration.
  bool CheckRequestStatusTimeout(KintraConfiguration const& configuration, TimeMark now) const;
  // Whether a target waiting for a peer's copy has heard nothing from the peer fetching it for
  // longer than that peer's announcements may be apart: a fetching peer says "Downloading"
  // again each time its send-download time-out runs out, which renews the waiting target's
  // since, so silence past the send-download time-out plus twice the response time-out (the
  // fetcher's own election delay and the loop's pass) means it is gone. Multicast mode only;
  // writes the matching line to the Kintra debug log then.
  bool FetcherSilent(KintraConfiguration const& configuration, TimeMark now) const;
  // A weighted random choice by announced priority among the first 15 peers; the first peer
  // when every weight is 0; nothing for an empty set.
  static NullOr<kintra_peers::KintraAddress> GetPeerAddress(KintraAddressSet const& peers);
  // The peer whose address equals the one the text names; nothing for a text that is no address.
  static NullOr<kintra_peers::KintraAddress> FindPeerAddress(std::string const& addressText, KintraAddressSet const& peers);
  // Erases the peer the text names unless it is the last one.
  static void RemovePeerAddress(std::string const& addressText, KintraAddressSet& peers);

  std::string target;
  TimeMark since;
  KintraTargetRequestStatus status = Eligibility;
  bool relayAvailable = false;
};

// What decides whether a file may be kept for the peers: the peer cache's size limit and the
// free space to leave, in MB (both 0: every file fits), and the free bytes of the agent's storage
// volume, read only when needed; a throwing reader leaves only the size limit.
struct KintraSpaceLimits {
  std::uint32_t cacheLimitMB = 2048;
  std::uint32_t minimumDiskFreeMB = 20;
  std::function<std::uint64_t()> freeSpace;
};
bool KintraFileFits(std::uint64_t size, KintraSpaceLimits const& limits);
// The settings "_ZLNClient_Kintra_DownloadsCacheLimitMB" and "_ZLNClient_Kintra_MinimumDiskFreeMB"
// with the free space of the agent's storage location.
KintraSpaceLimits ReadKintraSpaceLimits();

class KintraDownloadTargetRequest : public KintraTargetRequest {
 public:
  KintraDownloadTargetRequest(std::string hash, std::uint64_t size, std::uint64_t actionId,
                              KintraSpaceLimits const& limits, TimeMark now);

  // True whenever the text is an address, also when that address is held already; false for a
  // refused peer.
  bool AddPeerAddress(std::uint64_t clientId, std::string const& addressText, std::uint32_t priority);
  void RemovePeerAddress(std::string const& addressText) { KintraTargetRequest::RemovePeerAddress(addressText, peers); }
  // Drops the peer the text names, the last one too, and refuses its later offers of this file;
  // true when the text is an address.
  bool RefusePeerAddress(std::string const& addressText);
  void AddAction(std::uint64_t actionId) { actions.insert(actionId); }
  void RemoveAction(std::uint64_t actionId) { actions.erase(actionId); }
  bool HasActions() const { return !actions.empty(); }

  std::uint64_t size = 0;
  std::set<std::uint64_t> actions;
  bool fitsInCache = false;
  KintraAddressSet peers;
  // Peers that served other bytes under the file's hash or failed their handshake: never again a
  // source of this file (only their addresses count).
  KintraAddressSet refused;
  // Starts and restarts of the wait for a remote fetcher (kKintraMostWaitRestarts).
  std::uint16_t waitRestarts = 0;
};

// The peers of a site with the best version they offered (-1 and all zero while none did).
struct KintraGatherAddresses {
  KintraAddressSet peers;
  std::int32_t bestVersion = -1;
  ManyVersion bestManyVersion;
};

// Whether this agent holds the site of the URL at a version that strictly dominates the given
// one; the site store answers in the agent, tests answer for it.
using KintraHeldSiteDominates =
    std::function<bool(URL const& siteUrl, std::int32_t version, ConstManyVersionRef manyVersion)>;
// The site store's answer: Site::FindSite and its StrictlyDominatesOtherVersion.
bool SiteStoreHeldSiteDominates(URL const& siteUrl, std::int32_t version, ConstManyVersionRef manyVersion);

class KintraGatherTargetRequest : public KintraTargetRequest, public KintraGatherAddresses {
 public:
  KintraGatherTargetRequest(std::string siteHash, URL siteUrl, std::int32_t siteVersion,
                            ConstManyVersionRef siteManyVersion, KintraJobStatus jobStatus, TimeMark now);

  // Keeps only the peers that offer the best version seen; false for a refused offer.
  bool AddPeerAddress(std::uint64_t clientId, std::string const& addressText, std::uint32_t priority,
                      std::int32_t offeredVersion, ConstManyVersionRef offeredManyVersion,
                      KintraHeldSiteDominates const& heldDominates = SiteStoreHeldSiteDominates);
  void RemovePeerAddress(std::string const& addressText) { KintraTargetRequest::RemovePeerAddress(addressText, peers); }
  void ClearPeerAddressList();
  KintraGatherAddresses GetPeerAddressSet() const { return *this; }

  URL siteUrl;
  std::int32_t siteVersion = -1;
  ManyVersion siteManyVersion;
  KintraJobStatus jobStatus = KintraJobStatus::NotKintra;
  std::uint16_t failures = 0;
};
