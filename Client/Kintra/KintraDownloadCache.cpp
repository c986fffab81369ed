/*
 * Keeps track of which files each action needs and, per file hash, how far the search for a peer
 * has come, so that each download goes to a peer or to the relay. PeerDownloadsAvailable is meant
 * to be polled: the first call registers the action and sends the asks, and later calls move the
 * files through their phases in ActionPeerStatus until each has a source. Download jobs then fetch
 * a peer URL and report peers that fail or refuse. A target may serve several actions. One lock
 * guards both maps, and messages to peers or the relay are sent after it is released.
 */
#include "Client/Kintra/KintraDownloadCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "Core/StringFamily/UString.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URLInfo.h"

using kintra_peers::KintraAddress;

namespace {

// The literal text "null" counts as no hash. Such items cannot be asked for from peers and are
// only counted for the action.
bool HasUsableHash(KintraRelevantDownload const& item) {
  return !item.hashAlgorithm.empty() && !item.hash.empty() && item.hash != "null";
}

// Matches fe80::/10: the mask c0 keeps the top two bits of the second byte, so febf passes (bf &
// c0 is 80) and fec0 does not.
bool IsLinkLocal(IPAddressUnified const& address) {
  return address.IsIPv6() && address.AddressBytes()[0] == 0xfe && (address.AddressBytes()[1] & 0xc0) == 0x80;
}


// The regular files directly in the folder whose names are hashes, at most `limit` of them.
std::vector<std::string> CachedNames(FileLocation const& folder, std::size_t limit) {
  std::vector<std::string> names;
  std::string const path(AsStringView(folder.Path()));
  // O_NOFOLLOW refuses a folder that is itself a symbolic link. Any failure to open gives an empty
  // list, the same as an empty folder.
  int const fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd == -1) return names;
  // On success the stream owns the descriptor and closedir closes it; only when fdopendir fails
  // must it be closed by hand. Until closedir it can still serve fstatat below.
  DIR* const dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return names;
  }
  // The limit counts accepted names, not entries read, so other files in the folder do not use it
  // up.
  while (names.size() < limit) {
    dirent const* const entry = ::readdir(dir);
    if (entry == nullptr) break;
    std::string const name = entry->d_name;
    if (!IsKintraHash(name)) continue;
    struct stat status {};
    // Looked up relative to the open folder and without following links, so a symbolic link named
    // like a hash is left out.
    if (::fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  // readdir gives no fixed order. When the limit cuts the list short, that order decides which
  // names are in it; sorting only arranges those kept.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// A link-local address such as fe80::1 is ambiguous without its interface, so its zone is kept;
// for other addresses it is left out.
std::string KintraPeerHostText(IPAddressUnified const& address) {
  bool const zone = IsLinkLocal(address) && !address.Zone().empty();
  return std::string(IPAddressToText(address, false, Compressed, 0, zone).Content().AsStringView());
}

// The space limits are held as a function, not as values, so each request made by MakeRequest
// reads them afresh.
KintraDownloadCache::KintraDownloadCache(KintraConfiguration& configuration)
    : m_configuration(configuration), m_sender(configuration), m_limits(ReadKintraSpaceLimits) {}

KintraDownloadCache& KintraDownloadCache::The() {
  static KintraDownloadCache cache(KintraConfiguration::The());
  return cache;
}

void KintraDownloadCache::SetSpaceLimits(std::function<KintraSpaceLimits()> limits) {
  AccessLocker const lock(m_lock);
  m_limits = std::move(limits);
}

KintraDownloadTargetRequest KintraDownloadCache::MakeRequest(std::string const& hash, std::uint64_t size,
                                                             std::uint64_t actionId) {
  // The function is copied under the lock and called outside it, so reading the limits does not
  // hold up other threads. An empty function gives zero limits.
  std::function<KintraSpaceLimits()> limits;
  {
    AccessLocker const lock(m_lock);
    limits = m_limits;
  }
  return KintraDownloadTargetRequest(hash, size, actionId, limits ? limits() : KintraSpaceLimits{0, 0, {}},
                                     m_configuration.Now());
}

// change runs with m_lock held and its reference is good only during the call, so it should be
// short and must not keep the reference. Without a target it is not run and the result is false.
bool KintraDownloadCache::WithTarget(std::string const& hash,
                                     std::function<void(KintraDownloadTargetRequest&)> const& change) {
  AccessLocker const lock(m_lock);
  auto const target = m_targets.find(hash);
  if (target == m_targets.end()) return false;
  change(target->second);
  return true;
}

bool KintraDownloadCache::HasTarget(std::string const& hash) {
  AccessLocker const lock(m_lock);
  return m_targets.count(hash) != 0;
}

// Returns a copy, so the caller can read the action after the lock is released; later changes do
// not show in it.
NullOr<KintraTargetAction> KintraDownloadCache::Action(std::uint64_t actionId) {
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  if (action == m_actions.end()) return NullOr<KintraTargetAction>();
  return NullOr<KintraTargetAction>(action->second);
}

KintraJobStatus KintraDownloadCache::IsKintraAction(std::uint64_t actionId) {
  // With sharing off, an action looks unknown whatever status is stored; the stored status itself
  // is not changed.
  if (!Enabled()) return KintraJobStatus::NotKintra;
  return GetActionJobStatus(actionId);
}

KintraJobStatus KintraDownloadCache::GetActionJobStatus(std::uint64_t actionId) {
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  return action == m_actions.end() ? KintraJobStatus::NotKintra : action->second.jobStatus;
}

// An unknown action is ignored, not created, so AddKintraAction must have come before.
void KintraDownloadCache::SetActionJobStatus(std::uint64_t actionId, KintraJobStatus status) {
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  if (action != m_actions.end()) action->second.jobStatus = status;
}

bool KintraDownloadCache::NeedsPeerProcessing(std::uint64_t actionId) {
  if (!Enabled()) return false;
  KintraJobStatus const status = GetActionJobStatus(actionId);
  if (status == KintraJobStatus::RelayDownload) {
    // The question has a side effect here: an action that fetches from the relay uses the poll to
    // tell peers that it is still busy with its files.
    PeerUpdateDownloadStatus(actionId);
    return false;
  }
  // NotKintra counts as needing work because an action that is not yet registered still has to be
  // asked for.
  return status == KintraJobStatus::NotKintra || status == KintraJobStatus::PeerProcessing ||
         status == KintraJobStatus::PeerDownload;
}

// The widest of these tests: Blocked and RelayFallback also count, while IsPeerProcessingDownloads
// below leaves them out.
bool KintraDownloadCache::IsPeerProcessingAction(std::uint64_t actionId) {
  if (!Enabled()) return false;
  KintraJobStatus const status = GetActionJobStatus(actionId);
  return status != KintraJobStatus::NotKintra && status != KintraJobStatus::Failed;
}

bool KintraDownloadCache::IsPeerProcessingDownloads(std::uint64_t actionId) {
  if (!Enabled()) return false;
  KintraJobStatus const status = GetActionJobStatus(actionId);
  return status == KintraJobStatus::PeerProcessing || status == KintraJobStatus::RelayDownload ||
         status == KintraJobStatus::PeerDownload;
}

// False only while the action is still in PeerProcessing. With sharing off it answers true, the
// opposite of the tests above.
bool KintraDownloadCache::IsPeerRemoveList(std::uint64_t actionId) {
  if (!Enabled()) return true;
  return GetActionJobStatus(actionId) != KintraJobStatus::PeerProcessing;
}

void KintraDownloadCache::AddKintraAction(std::uint64_t actionId) {
  AccessLocker const lock(m_lock);
  // try_emplace leaves an action that is already known as it is, with its status, files and retry
  // count.
  m_actions.try_emplace(actionId);
}

void KintraDownloadCache::AddActionNoHashFiles(std::uint64_t actionId) {
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  // The count stops at its largest value; wrapping to 0 would make the action look as if all its
  // files had hashes.
  if (action != m_actions.end() && action->second.filesWithoutHash != UINT16_MAX) ++action->second.filesWithoutHash;
}

// Counts files with and without a hash together, because RelevantFilesToDownloadChanged compares
// the sum with the length of the action's list.
std::size_t KintraDownloadCache::GetPeerFilesSize(std::uint64_t actionId) {
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  if (action == m_actions.end()) return 0;
  return action->second.requestedFiles.size() + action->second.filesWithoutHash;
}

// Applies to a file that does not fit in the cache while downloads without space are allowed.
// PeerUpdateDownloadStatus uses the same test to leave such files out of its announcements.
bool KintraDownloadCache::AskPassive(KintraDownloadTargetRequest const& request) const {
  return m_configuration.downloadConfiguration.useNoSpaceDownload && !request.fitsInCache;
}

void KintraDownloadCache::SendAsk(std::string const& hash, bool passive) {
  m_sender.SendKintraMessage(hash, kKintraAsk, Eligibility, passive, -1, ManyVersion());
}

// Only the first action that names a hash sends an ask. A later one joins the existing target in
// whatever phase it has reached.
void KintraDownloadCache::AskPeersForTarget(KintraDownloadTargetRequest const& request, std::uint64_t actionId) {
  KintraLog::LogDebugMessage("Kintra: Asking for file " + request.target);
  // Set when a new target is made: whether its ask goes out passive.
  std::optional<bool> ask;
  {
    AccessLocker const lock(m_lock);
    auto const target = m_targets.find(request.target);
    if (target == m_targets.end()) {
      KintraDownloadTargetRequest stored = request;
      stored.status = Eligibility;
      stored.actions.insert(actionId);
      // Worked out before the target is moved into the map, since stored must not be read after
      // that.
      ask = AskPassive(stored);
      m_targets.emplace(request.target, std::move(stored));
    } else {
      target->second.AddAction(actionId);
    }
    // Creates the action if it is not known yet, so the file is recorded in either case.
    KintraTargetAction& action = m_actions[actionId];
    action.requestedFiles.insert(request.target);
  }
  if (ask) SendAsk(request.target, *ask);
}

// True when each file has a source, and also for an unknown action. Phases are counted as found,
// before any move: with one file Available, one Downloading and one just moved to Downloading, 1 +
// 1 differs from 3, so this call answers false and the next one true.
bool KintraDownloadCache::ActionPeerStatus(std::uint64_t actionId) {
  std::vector<std::pair<std::string, bool>> asks;
  std::size_t total = 0;
  std::size_t self = 0;
  std::size_t peer = 0;
  bool noHash = false;
  {
    AccessLocker const lock(m_lock);
    auto const action = m_actions.find(actionId);
    if (action == m_actions.end()) return true;
    total = action->second.requestedFiles.size();
    noHash = action->second.filesWithoutHash > 0;
    bool const relayMode = RelayMode();
    TimeMark const now = m_configuration.Now();
    for (std::string const& hash : action->second.requestedFiles) {
      auto const found = m_targets.find(hash);
      if (found == m_targets.end()) {
        // A file without a target has no peer search behind it, so it counts as coming from the
        // relay.
        ++self;
        continue;
      }
      KintraDownloadTargetRequest& target = found->second;
      auto const move = [&](KintraTargetRequestStatus status) {
        target.status = status;
        // The time of the new phase starts here; without this the old start would count against
        // the next time-out.
        target.since = now;
      };
      // Each branch reads the phase before it changes it.
      switch (target.status) {
        case Eligibility:
          // In relay mode the go-ahead comes as relayAvailable, and silence only leads to waiting.
          // Under multicast, silence until the time-out makes this agent fetch the file itself.
          // The flag is cleared when used, so one go-ahead starts one download.
          if (relayMode) {
            if (target.relayAvailable) {
              target.relayAvailable = false;
              move(Downloading);
            } else if (target.CheckRequestStatusTimeout(m_configuration, now)) {
              move(WaitingRemote);
            }
          } else if (target.CheckRequestStatusTimeout(m_configuration, now)) {
            target.relayAvailable = false;
            move(Downloading);
          }
          break;
        case WaitingRemote:
          if (relayMode && target.relayAvailable) {
            target.relayAvailable = false;
            move(Downloading);
          } else if (target.CheckRequestStatusTimeout(m_configuration, now) ||
                     target.FetcherSilent(m_configuration, now)) {
            if (target.waitRestarts >= kKintraMostWaitRestarts) {
              // Peers said they fetch it as often as a wait may start: this agent fetches it.
              KintraLog::LogDebugMessage("Kintra: File " + hash + " was awaited from peers " +
                                         std::to_string(target.waitRestarts) +
                                         " times: it comes from the relay.");
              move(Downloading);
            } else {
              // The file starts over with a new ask. It is collected here and sent below, after
              // the lock is released.
              move(Eligibility);
              asks.emplace_back(hash, AskPassive(target));
            }
          }
          break;
        case Downloading:
          ++self;
          break;
        case Available:
          ++peer;
          break;
      }
    }
  }
  for (auto const& [hash, passive] : asks) SendAsk(hash, passive);
  // Files in Eligibility or WaitingRemote count in neither sum, so a single undecided file keeps
  // the action waiting.
  if (self + peer != total) return false;
  // One file from the relay, or one without a hash, makes the whole action a RelayDownload;
  // PeerDownload needs each file to come from a peer. An action with only files without hashes has
  // 0 + 0 == 0 and becomes a RelayDownload at once.
  SetActionJobStatus(actionId, self > 0 || noHash ? KintraJobStatus::RelayDownload : KintraJobStatus::PeerDownload);
  return true;
}

// Under multicast, announces again each file this agent is still fetching, once per time-out
// period, and returns how many were announced.
std::size_t KintraDownloadCache::PeerUpdateDownloadStatus(std::uint64_t actionId) {
  if (!Enabled() || RelayMode()) return 0;
  std::vector<std::string> announce;
  {
    AccessLocker const lock(m_lock);
    auto const action = m_actions.find(actionId);
    if (action == m_actions.end() || action->second.jobStatus != KintraJobStatus::RelayDownload) return 0;
    TimeMark const now = m_configuration.Now();
    for (std::string const& hash : action->second.requestedFiles) {
      auto const found = m_targets.find(hash);
      if (found == m_targets.end() || found->second.status != Downloading) continue;
      if (!found->second.CheckRequestStatusTimeout(m_configuration, now)) continue;
      // Restarted also for a file that is not announced, so each is looked at again only after
      // another full period.
      found->second.since = now;
      if (!AskPassive(found->second)) announce.push_back(hash);
    }
  }
  for (std::string const& hash : announce) {
    m_sender.SendKintraMessage(hash, kKintraPeerFile, Downloading, false, -1, ManyVersion());
  }
  return announce.size();
}

std::vector<std::string> KintraDownloadCache::GetKintraAvailableFiles(std::uint64_t actionId, bool all) {
  std::vector<std::string> files;
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  if (action == m_actions.end()) return files;
  for (std::string const& hash : action->second.requestedFiles) {
    auto const target = m_targets.find(hash);
    // With all set, the phase does not matter and the result is the list of tracked files. A hash
    // whose target has been erased is left out either way.
    if (target != m_targets.end() && (all || target->second.status == Available)) files.push_back(hash);
  }
  return files;
}

std::string KintraPeerURLAuthority(KintraAddress const& peer, std::uint16_t port) {
  std::string host = KintraPeerHostText(peer.address);
  if (peer.address.IsIPv6()) host = "[" + host + "]";
  return host + ":" + std::to_string(port);
}

std::string KintraPeerURL(KintraAddress const& peer, std::uint16_t port, std::string const& hash) {
  return "https://" + KintraPeerURLAuthority(peer, port) + "/" + hash;
}

bool KintraDownloadCache::GetDownloadURL(std::string const& hash, std::string& url, NullOr<KintraAddress>& peer,
                                         NullOr<IPSubnetUnified>& subnet) {
  return GetDownloadURL(hash, url, peer, subnet, {});
}

bool KintraDownloadCache::GetDownloadURL(std::string const& hash, std::string& url, NullOr<KintraAddress>& peer,
                                         NullOr<IPSubnetUnified>& subnet, std::vector<KintraAddress> const& busy) {
  // Reset first, because a null peer is what signals failure further down. The subnet is set even
  // when no peer is found.
  peer = NullOr<KintraAddress>();
  if (hash.empty()) return false;
  {
    AccessLocker const lock(m_lock);
    // This takes the configuration's interface mutex inside m_lock. The configuration holds that
    // mutex only to copy values, so the order is not reversed there.
    subnet = m_configuration.Interface().subnet;
    auto const target = m_targets.find(hash);
    if (target != m_targets.end() && target->second.status == Available) {
      // A peer that has just refused this download for being busy is passed over while another
      // offers the file: every agent of a subnet asks the first peers that offer a file at
      // once, so the refused ones would otherwise keep asking the one that refused them while
      // the peers that completed since sit idle. The choice among the others is the weighted
      // one, so that the first peers in address order still take most of the asks.
      KintraAddressSet others(target->second.peers);
      for (KintraAddress const& refused : busy) others.erase(refused);
      // With peers A and B and A busy, the choice is made from B alone. With both busy the set is
      // empty and the choice returns to A and B, so a file that peers offer still gets a source.
      peer = KintraTargetRequest::GetPeerAddress(others.empty() ? KintraAddressSet(target->second.peers) : others);
    }
  }
  if (peer.IsNull()) return false;
  // The peer's own port is not consulted: this agent's listen port is used, so the peers have to
  // listen on the same one.
  url = KintraPeerURL(*peer, m_configuration.listenPort, hash);
  KintraLog::LogDebugMessage("Kintra: Download peer URL " + url);
  return true;
}

bool KintraDownloadCache::GetDownloadURL(std::string const& hash, std::string& url, std::string& peerAddress,
                                         std::string& subnet) {
  NullOr<KintraAddress> peer;
  NullOr<IPSubnetUnified> peerSubnet;
  bool const found = GetDownloadURL(hash, url, peer, peerSubnet);
  // Filled whether or not a peer was found, while peerAddress is empty on failure.
  subnet = peerSubnet.IsNull() ? std::string() : std::string(IPSubnetToText(*peerSubnet).Content().AsStringView());
  peerAddress = found ? KintraPeerHostText(peer->address) : std::string();
  return found;
}

namespace {

// The host of a peer URL, as its peer set names it; throws for a URL without one.
std::string PeerHostOf(std::string const& url) {
  URL const parsed(UTF8Ref(url));
  URLInfo const info(parsed);
  return std::string(AsStringView(info.UnbracketedHost()));
}

}  // namespace

// Callers look the peer up only in relay mode, so under multicast failed is null and nothing is
// sent. The message carries the failed peer's id and weight, not this agent's.
void KintraDownloadCache::TellRelayPeerFailed(NullOr<KintraAddress> const& failed, std::string const& hash) {
  if (failed.IsNull()) return;
  m_sender.SendKintraHTTPRequest(
      KintraMessagePayload::CreateDownloadFile(kKintraNotAvailable, failed->clientId, hash, failed->weight));
}

void KintraDownloadCache::RemovePeerFromList(std::string const& url, std::string const& hash) {
  try {
    std::string const host = PeerHostOf(url);
    NullOr<KintraAddress> failed;
    {
      AccessLocker const lock(m_lock);
      auto const target = m_targets.find(hash);
      if (target == m_targets.end()) return;
      // Looked up before the removal below, since the entry's id and weight are needed for the
      // message to the relay.
      if (RelayMode()) failed = KintraTargetRequest::FindPeerAddress(host, target->second.peers);
      target->second.RemovePeerAddress(host);
    }
    TellRelayPeerFailed(failed, hash);
  } catch (...) {
    // A URL without a host or with a host that is no address names no peer to drop.
  }
}

void KintraDownloadCache::RefusePeer(std::string const& url, std::string const& hash) {
  try {
    std::string const host = PeerHostOf(url);
    NullOr<KintraAddress> failed;
    bool toRelay = false;
    {
      AccessLocker const lock(m_lock);
      auto const target = m_targets.find(hash);
      if (target == m_targets.end()) return;
      KintraDownloadTargetRequest& request = target->second;
      if (RelayMode()) failed = KintraTargetRequest::FindPeerAddress(host, request.peers);
      // When the target does not take the refusal, nothing else changes and nothing is logged or
      // sent.
      if (!request.RefusePeerAddress(host)) return;
      // With the last peer gone from an Available file, no source is left. The file goes straight
      // to Downloading, with a fresh start time, instead of through another round of asking.
      if (request.peers.empty() && request.status == Available) {
        request.status = Downloading;
        request.since = m_configuration.Now();
        request.relayAvailable = false;
        toRelay = true;
      }
    }
    KintraLog::LogDebugMessage("Kintra: Peer " + host + " refused as a source of file " + hash + "." +
                               (toRelay ? " No other peer offers it: it comes from the relay." : ""));
    TellRelayPeerFailed(failed, hash);
  } catch (...) {
    // A URL without a host or with a host that is no address names no peer to refuse.
  }
}

void KintraDownloadCache::PeerDownloadFileComplete(std::string const& hash) {
  if (!Enabled() || hash.empty()) return;
  {
    AccessLocker const lock(m_lock);
    auto const target = m_targets.find(hash);
    if (target != m_targets.end()) target->second.status = Available;
  }
  // Sent even when no target is left for the hash, so a file that outlived its action's entry is
  // still offered.
  m_sender.SendKintraMessage(hash, kKintraAvailable, Available, false, -1, ManyVersion());
}

void KintraDownloadCache::SendCacheInfo() {
  if (!Enabled() || !RelayMode()) return;
  std::vector<std::string> names = CachedNames(m_configuration.cacheFolder, kKintraMaxCachedNames);
  if (!names.empty()) SendRelayPeerCacheStatus(std::move(names));
}

void KintraDownloadCache::SendRelayPeerCacheStatus(std::vector<std::string> names) {
  // A passive agent reports the same cached names as not available, so it is not counted as a
  // source for them.
  KintraMessageType const type = m_configuration.passive ? kKintraNotAvailable : kKintraAvailable;
  KintraMessagePayload const payload =
      KintraMessagePayload::CreateFileList(type, m_configuration.computerId, m_configuration.priority, std::move(names));
  KintraLog::LogDebugMessage(std::string("Kintra: Sending message ") + GetMessageTypeString(type) +
                             " for cached files.");
  m_sender.SendKintraHTTPRequest(payload);
}

// Tells whether a failed action had anything to do with peers, which makes another try through the
// relay worthwhile. The first call marks the action Failed, so a second call answers false.
bool KintraDownloadCache::KintraDownloadFailed(std::uint64_t actionId) {
  if (!Enabled()) return false;
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  if (action == m_actions.end() || action->second.jobStatus == KintraJobStatus::Failed) return false;
  action->second.jobStatus = KintraJobStatus::Failed;
  for (std::string const& hash : action->second.requestedFiles) {
    auto const target = m_targets.find(hash);
    // A file whose peer was refused was a peer's too: the relay may still serve it.
    if (target != m_targets.end() && (target->second.status == Available || !target->second.refused.empty()))
      return true;
  }
  return false;
}

bool KintraDownloadCache::KintraNeedsRetry(std::uint64_t actionId) {
  if (!Enabled()) return false;
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  if (action == m_actions.end()) return false;
  // With a limit of 6 the first six calls answer true and count up; the seventh answers false and
  // leaves the count alone.
  if (action->second.peerRetries >= m_configuration.downloadRetryLimit) return false;
  ++action->second.peerRetries;
  return true;
}

void KintraDownloadCache::SetKintraDownloadBlocked(std::uint64_t actionId) {
  SetActionJobStatus(actionId, KintraJobStatus::Blocked);
  RemoveAllActionFiles(actionId);
  // Lasts until the next configuration run, which reads the role from the settings again.
  m_configuration.passive = true;
}

void KintraDownloadCache::RemoveAllActionFiles(std::uint64_t actionId) {
  {
    AccessLocker const lock(m_lock);
    auto const action = m_actions.find(actionId);
    if (action == m_actions.end()) return;
    // Erases the targets even if other actions share them; for those actions ActionPeerStatus then
    // counts the files as coming from the relay. The action keeps its own list of hashes.
    for (std::string const& hash : action->second.requestedFiles) m_targets.erase(hash);
  }
  KintraLog::LogDebugMessage("Kintra: Action " + std::to_string(actionId) + " reset in peer list.");
}

// Writes the line only; setting the RelayFallback status is left to the caller.
void KintraDownloadCache::LogRelayFallback(std::uint64_t actionId) {
  KintraLog::LogDebugMessage("Kintra: Falling back on Relay for Action " + std::to_string(actionId) + ".");
}

// The caller must hold m_lock. A target goes only when its last action leaves, so a file that
// another action still needs keeps its phase and peers.
void KintraDownloadCache::ForgetActionTargets(KintraTargetAction const& action, std::uint64_t actionId) {
  for (std::string const& hash : action.requestedFiles) {
    auto const target = m_targets.find(hash);
    if (target == m_targets.end()) continue;
    target->second.RemoveAction(actionId);
    if (!target->second.HasActions()) m_targets.erase(target);
  }
}

// Empties the file list but keeps the action with its status and retry count, unlike
// DeleteActionFromCache.
void KintraDownloadCache::ClearActionTargetList(std::uint64_t actionId) {
  AccessLocker const lock(m_lock);
  auto const action = m_actions.find(actionId);
  if (action == m_actions.end()) return;
  ForgetActionTargets(action->second, actionId);
  action->second.requestedFiles.clear();
  action->second.filesWithoutHash = 0;
}

void KintraDownloadCache::DeleteActionFromCache(std::uint64_t actionId) {
  if (!Enabled()) return;
  {
    AccessLocker const lock(m_lock);
    auto const action = m_actions.find(actionId);
    if (action == m_actions.end()) return;
    // Must come before the erase below, which destroys the list of hashes being walked here.
    ForgetActionTargets(action->second, actionId);
    m_actions.erase(action);
  }
  KintraLog::LogDebugMessage("Kintra: Action " + std::to_string(actionId) + " removed from peer list.");
}

bool RelevantFilesToDownloadChanged(KintraDownloadCache& cache, std::uint64_t actionId,
                                    std::vector<KintraRelevantDownload> const& items) {
  // The count is compared first, which is also the only check that covers files without a hash. An
  // equal count with a different hash is caught by the loop.
  if (items.size() != cache.GetPeerFilesSize(actionId)) return true;
  std::vector<std::string> const known = cache.GetKintraAvailableFiles(actionId, true);
  for (KintraRelevantDownload const& item : items) {
    if (HasUsableHash(item) && std::find(known.begin(), known.end(), item.hash) == known.end()) return true;
  }
  return false;
}

bool AddRelevantFilesToDownload(KintraDownloadCache& cache, std::uint64_t actionId,
                                std::vector<KintraRelevantDownload> const& items) {
  // The old list is dropped first so that the new one replaces it. A file that no other action
  // holds loses its target here and is asked for anew.
  cache.ClearActionTargetList(actionId);
  bool asked = false;
  for (KintraRelevantDownload const& item : items) {
    try {
      if (!HasUsableHash(item)) {
        cache.AddActionNoHashFiles(actionId);
        continue;
      }
      cache.AskPeersForTarget(cache.MakeRequest(item.hash, item.size, actionId), actionId);
      asked = true;
    } catch (...) {
      // Callers see one exception type whatever failed. Items handled before the failure stay
      // registered.
      throw ErrorPreparingDownloadRequestPostFile();
    }
  }
  return asked;
}

bool PeerDownloadsAvailable(KintraDownloadCache& cache, std::uint64_t actionId,
                            std::vector<KintraRelevantDownload> const& items) {
  KintraJobStatus const status = cache.IsKintraAction(actionId);
  if (status == KintraJobStatus::NotKintra) {
    cache.AddKintraAction(actionId);
    // The first call only registers and asks; it answers false so that peers have time to reply
    // before the next poll.
    AddRelevantFilesToDownload(cache, actionId, items);
    return false;
  }
  // The order of the tests matters: the last one clears the list and sends asks, so it runs only
  // for a changed list and not for an action that has failed or fallen back on the relay.
  if (status != KintraJobStatus::RelayFallback && status != KintraJobStatus::Failed &&
      RelevantFilesToDownloadChanged(cache, actionId, items) && AddRelevantFilesToDownload(cache, actionId, items)) {
    cache.SetActionJobStatus(actionId, KintraJobStatus::PeerProcessing);
  }
  return cache.ActionPeerStatus(actionId);
}

bool PeerDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration*,
                            std::vector<KintraRelevantDownload> const& items) {
  return PeerDownloadsAvailable(KintraDownloadCache::The(), actionId, items);
}
