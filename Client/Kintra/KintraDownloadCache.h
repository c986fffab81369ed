#pragma once
// The download cache: which action downloads are negotiated with the peers of the subnet, the
// phase of each file, and which peers offer which file. While an action waits for its
// downloads the action manager asks whether they can come from peers, must come from the relay
// or are still being negotiated; download jobs ask for a peer URL of a file and report peers
// that failed; the download manager says when a file entered the peer cache folder, so that it
// is offered to the peers; the receiving side records the peers' answers.
//
// One recursive lock guards both maps and every target and action in them. No operation sends
// while it holds the lock: each collects what to send under it and sends after releasing it.

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Client/Downloads/RelayQueries/Formats/DownloadRequestTarget.h"
#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraTargetRequest.h"
#include "Core/AccessLock.h"
#include "Core/Exceptions/Exceptions.h"

// One download of an action as the cache reads it: the hash text ("null" or empty when there is
// none), the hash algorithm's name and the size in bytes.
struct KintraRelevantDownload {
  std::string hash;
  std::string hashAlgorithm;
  std::uint64_t size = 0;
};

class DownloadConfiguration;

// The peer state of one action.
struct KintraTargetAction {
  KintraJobStatus jobStatus = KintraJobStatus::PeerProcessing;
  std::set<std::string> requestedFiles;
  std::uint16_t filesWithoutHash = 0;
  std::uint16_t peerRetries = 0;
};

// The most names of the peer cache folder one report to the relay carries.
inline constexpr std::size_t kKintraMaxCachedNames = kKintraMaxFileHashes;

// The download jobs reach this cache through KintraDownloadConfigFiles, a download
// configuration's peer source.
class KintraDownloadCache {
 public:
  explicit KintraDownloadCache(KintraConfiguration& configuration);
  KintraDownloadCache(KintraDownloadCache const&) = delete;
  KintraDownloadCache& operator=(KintraDownloadCache const&) = delete;

  // The process's cache, over the process's configuration.
  static KintraDownloadCache& The();

  // Where a new file target reads the peer cache limits; the option table by default.
  void SetSpaceLimits(std::function<KintraSpaceLimits()> limits);

  KintraJobStatus IsKintraAction(std::uint64_t actionId);
  KintraJobStatus GetActionJobStatus(std::uint64_t actionId);
  void SetActionJobStatus(std::uint64_t actionId, KintraJobStatus status);
  bool NeedsPeerProcessing(std::uint64_t actionId);
  bool IsPeerProcessingAction(std::uint64_t actionId);
  bool IsPeerProcessingDownloads(std::uint64_t actionId);
  bool IsPeerRemoveList(std::uint64_t actionId);
  void AddKintraAction(std::uint64_t actionId);
  void AddActionNoHashFiles(std::uint64_t actionId);
  std::size_t GetPeerFilesSize(std::uint64_t actionId);
  void AskPeersForTarget(KintraDownloadTargetRequest const& request, std::uint64_t actionId);
  bool ActionPeerStatus(std::uint64_t actionId);
  std::size_t PeerUpdateDownloadStatus(std::uint64_t actionId);
  std::vector<std::string> GetKintraAvailableFiles(std::uint64_t actionId, bool all);
  // A peer that offers the file, chosen by weight, with its URL and this agent's peer subnet.
  bool GetDownloadURL(std::string const& hash, std::string& url, NullOr<kintra_peers::KintraAddress>& peer,
                      NullOr<IPSubnetUnified>& subnet);
  // The same, chosen among the offering peers other than the busy ones (those that refused this
  // download for being busy) while any other offers the file; among all of them otherwise.
  bool GetDownloadURL(std::string const& hash, std::string& url, NullOr<kintra_peers::KintraAddress>& peer,
                      NullOr<IPSubnetUnified>& subnet, std::vector<kintra_peers::KintraAddress> const& busy);
  // The same with the peer's address and the subnet in their text forms.
  bool GetDownloadURL(std::string const& hash, std::string& url, std::string& peerAddress, std::string& subnet);
  void RemovePeerFromList(std::string const& url, std::string const& hash);
  // The peer at the URL served other bytes under the hash, or its handshake failed: it is dropped,
  // the last one too, and not taken again for the file; a file left without peers is fetched by
  // this agent from its relay. In relay mode the relay hears that the peer failed, as for
  // RemovePeerFromList. A failed job of the action then falls back on the relay
  // (KintraDownloadFailed). A mend: the last peer kept by RemovePeerFromList would be asked again
  // and again.
  void RefusePeer(std::string const& url, std::string const& hash);
  void PeerDownloadFileComplete(std::string const& hash);
  void SendCacheInfo();
  void SendRelayPeerCacheStatus(std::vector<std::string> names);
  bool KintraDownloadFailed(std::uint64_t actionId);
  bool KintraNeedsRetry(std::uint64_t actionId);
  void SetKintraDownloadBlocked(std::uint64_t actionId);
  void RemoveAllActionFiles(std::uint64_t actionId);
  void LogRelayFallback(std::uint64_t actionId);
  void ClearActionTargetList(std::uint64_t actionId);
  void DeleteActionFromCache(std::uint64_t actionId);

  // A new file target with this cache's clock and space limits.
  KintraDownloadTargetRequest MakeRequest(std::string const& hash, std::uint64_t size, std::uint64_t actionId);
  // Runs `change` on the file's target under the lock; false when there is none. The receiving
  // side records peers and phases this way.
  bool WithTarget(std::string const& hash, std::function<void(KintraDownloadTargetRequest&)> const& change);
  bool HasTarget(std::string const& hash);
  // A copy of the action's state; nothing when the action is absent.
  NullOr<KintraTargetAction> Action(std::uint64_t actionId);

  KintraConfiguration& Configuration() { return m_configuration; }

 private:
  bool Enabled() const { return m_configuration.enabled; }
  bool RelayMode() const { return m_configuration.multicastDisabled; }
  bool AskPassive(KintraDownloadTargetRequest const& request) const;
  // In relay mode the relay hears that the peer failed to deliver the file (nothing without one).
  void TellRelayPeerFailed(NullOr<kintra_peers::KintraAddress> const& failed, std::string const& hash);
  void SendAsk(std::string const& hash, bool passive);
  // Removes the action from its files' targets; a target left without actions goes. Under the lock.
  void ForgetActionTargets(KintraTargetAction const& action, std::uint64_t actionId);

  KintraConfiguration& m_configuration;
  KintraCommunicationHandler m_sender;
  std::function<KintraSpaceLimits()> m_limits;
  AccessLock m_lock;
  std::map<std::string, KintraDownloadTargetRequest> m_targets;
  std::map<std::uint64_t, KintraTargetAction> m_actions;
};

// A peer's address as peer URLs, download jobs and gathers name it: compressed, the zone only on
// a link-local IPv6 one, no brackets.
std::string KintraPeerHostText(IPAddressUnified const& address);
// "{host}:{port}" of a peer URL: an IPv6 host in brackets, the zone of a link-local one after
// "%" as the project's URL reader takes it.
std::string KintraPeerURLAuthority(kintra_peers::KintraAddress const& peer, std::uint16_t port);
// "https://{host}:{port}/{hash}".
std::string KintraPeerURL(kintra_peers::KintraAddress const& peer, std::uint16_t port, std::string const& hash);

// Once per availability check of an action: false while the negotiation goes on; true when it
// finished, the action's job status telling where the downloads come from.
bool PeerDownloadsAvailable(KintraDownloadCache& cache, std::uint64_t actionId,
                            std::vector<KintraRelevantDownload> const& items);
bool PeerDownloadsAvailable(std::uint64_t actionId, DownloadConfiguration* configuration,
                            std::vector<KintraRelevantDownload> const& items);
// Asks the peers for each download with a hash; true when at least one was asked for.
bool AddRelevantFilesToDownload(KintraDownloadCache& cache, std::uint64_t actionId,
                                std::vector<KintraRelevantDownload> const& items);
bool RelevantFilesToDownloadChanged(KintraDownloadCache& cache, std::uint64_t actionId,
                                    std::vector<KintraRelevantDownload> const& items);
