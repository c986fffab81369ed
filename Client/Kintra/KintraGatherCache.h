#pragma once
// The gather cache: per site, whether this agent gathers it from its relay or from a peer of
// the subnet that holds the same or a newer version, and which peers offer it. The gathering
// asks it before and after each gather of a site; the receiving side records the peers' offers
// and the relay's answers in it. A site is named by its site hash, the SHA-1 of its URL text in
// hexadecimal.
//
// One recursive lock guards the map and every request in it. No operation sends while it holds
// the lock: each collects what to send under it and sends after releasing it.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraTargetRequest.h"
#include "Core/AccessLock.h"

class KintraGatherCache {
 public:
  explicit KintraGatherCache(KintraConfiguration& configuration);
  KintraGatherCache(KintraGatherCache const&) = delete;
  KintraGatherCache& operator=(KintraGatherCache const&) = delete;

  // The process's cache, over the process's configuration.
  static KintraGatherCache& The();

  KintraJobStatus IsKintraSite(std::string const& hash);
  bool NeedsPeerProcessing(std::string const& hash);
  bool IsPeerProcessingGather(std::string const& hash);
  void AddKintraSite(std::string const& hash, std::string const& siteUrl, std::int32_t version,
                     ConstManyVersionRef manyVersion);
  void AskPeersForSite(std::string const& hash, std::string const& siteLocator);
  // True when the site is to be gathered now, from the relay or from a peer.
  bool GatherPeerStatus(std::string const& hash);
  // True when this agent's own gather was announced to the peers again.
  bool PeerUpdateGatherStatus(std::string const& hash);
  void SetSiteJobStatus(std::string const& hash, KintraJobStatus status);
  // A peer that offers the site, chosen by weight, with the URL to gather it from.
  bool GetGatherURLAndPeerAddress(std::string const& hash, std::string& url, NullOr<kintra_peers::KintraAddress>& peer);
  void RemovePeerFromList(std::string const& url, std::string const& hash);
  bool KintraNeedsRetry(std::string const& hash);
  void PeerGatherSiteComplete(std::string const& hash, std::int32_t version, ConstManyVersionRef manyVersion);
  void PrepareForNextPeerGather(std::string const& hash);
  void RemoveKintraSite(std::string const& hash);

  // Runs `change` on the site's request under the lock; false when there is none. The receiving
  // side records offers and phases this way.
  bool WithSite(std::string const& hash, std::function<void(KintraGatherTargetRequest&)> const& change);
  bool HasSite(std::string const& hash);

  KintraConfiguration& Configuration() { return m_configuration; }

 private:
  bool Enabled() const { return m_configuration.enabled && m_configuration.gatherEnabled; }
  bool RelayMode() const { return m_configuration.multicastDisabled; }
  KintraJobStatus JobStatus(std::string const& hash);
  void SendAsk(std::string const& hash, std::int32_t version, ManyVersion const& manyVersion);

  KintraConfiguration& m_configuration;
  KintraCommunicationHandler m_sender;
  AccessLock m_lock;
  std::map<std::string, KintraGatherTargetRequest> m_sites;
};

// "https://{host}:{port}/site?url={site URL}": the site URL percent-encoded as one query value,
// an IPv6 host in brackets, the zone of a link-local one after "%". Both are deliberate
// departures from writing the stored URL and the address as they stand: a site URL with "&",
// "#", "+" or "%" in it would reach the serving peer's query reader cut or changed, and an
// unbracketed IPv6 address makes no URL at all. The serving side decodes the value, so a peer
// that is asked gets the site URL exactly.
std::string KintraPeerGatherURL(kintra_peers::KintraAddress const& peer, std::uint16_t port, std::string const& siteUrl);

// While a site waits to be gathered: false while the negotiation goes on; true when the site is
// to be gathered now, its job status telling from where.
bool PeerSiteAvailable(KintraGatherCache& cache, std::string const& hash, std::string const& siteUrl,
                       std::int32_t version, ConstManyVersionRef manyVersion);
