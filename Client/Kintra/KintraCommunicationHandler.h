#pragma once
// The sending side of peer sharing: every Kintra message this agent emits. SendKintraMessage
// chooses the transport: peer datagrams on the local network (multicast to "224.0.0.75" and
// "ff02::75", or subnet broadcast) while multicast is allowed, relay requests through the relay
// request sender in relay mode. Election replies go to one peer by unicast. No send failure
// reaches the caller: each is written to the Kintra log and the message is lost, and the
// callers' time-outs recover.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Kintra/KintraMessage.h"
#include "Client/Kintra/KintraPorts.h"
#include "Core/AccessLock.h"

class IPAddressUnified;
class KintraConfiguration;
class KintraDownloadCache;
class KintraGatherCache;

// A site this agent holds, as the site election reads it.
struct KintraHeldSite {
  std::int32_t version = -1;
  ManyVersion manyVersion;
  std::string gatherUrl;
  // An action, operator or custom site: offered only once the parent confirms its version.
  bool confirmWithParent = false;
};

// The subscribed sites by site hash and the parent's word on a site's version.
class KintraHeldSites {
 public:
  KintraHeldSites() = default;
  KintraHeldSites(KintraHeldSites const&) = delete;
  KintraHeldSites& operator=(KintraHeldSites const&) = delete;
  virtual ~KintraHeldSites() = default;
  virtual bool FindSite(std::string const& siteHash, KintraHeldSite& site) = 0;
  // The parent relay's many-version checksum of the site is this one.
  virtual bool ParentConfirms(KintraHeldSite const& site, std::uint32_t crc) = 0;
};

// Receiving (the UDP listener's peer datagrams, the relay's replies and its two Kintra commands)
// reaches the caches given; a handler without them only sends. The receive handlers hold one
// recursive lock, always before a cache's lock.
class KintraCommunicationHandler : public KintraReceiver {
 public:
  explicit KintraCommunicationHandler(KintraConfiguration& configuration) : m_configuration(configuration) {}
  KintraCommunicationHandler(KintraConfiguration& configuration, KintraDownloadCache& downloads,
                             KintraGatherCache& gathers, KintraHeldSites* sites = nullptr)
      : m_configuration(configuration), m_downloads(&downloads), m_gathers(&gathers), m_sites(sites) {}
  KintraCommunicationHandler(KintraCommunicationHandler const&) = delete;
  KintraCommunicationHandler& operator=(KintraCommunicationHandler const&) = delete;

  // The process's receiver over the process's configuration and caches.
  static KintraCommunicationHandler& The();
  void SetHeldSites(KintraHeldSites* sites) { m_sites = sites; }

  // A peer datagram's text; `sender` is the address it came from.
  void ReceivedCommand(std::string const& sender, std::uint32_t kind, std::string const& text) override;
  void ReceivedMessage(std::string const& line, KintraMessagePayload const& payload) override;
  void ReceivedKintraDownloadCommand(std::string const& hash);
  void ReceivedKintraSiteDownloadCommand(std::string const& hash);
  bool DiscardMessage(KintraMessagePayload const& payload) const;
  bool IsPeerInfoValid(KintraClientTuple const& client) const;
  // A datagram is heard only from the link: an address in the subnet of the chosen interface
  // (of an up interface while none is chosen) or an IPv6 link-local one.
  bool SenderOnLink(IPAddressUnified const& sender);
  // A datagram's source is where this agent replies and, for an offer, the host it fetches from;
  // UDP lets a sender claim any source of the link. Only an address that can be another host's
  // is taken: never a multicast, broadcast or unspecified address, the network or broadcast
  // address of the chosen subnet, or this agent's own address. A mend: the link alone would let
  // a forged source point this agent at its own server or at every host of the subnet.
  bool SenderIsPeerHost(IPAddressUnified const& sender);
  void ReceivedDownloadRequest(KintraMessagePayload const& payload, std::string const& sender);
  void ReceivedGatherRequest(KintraMessagePayload const& payload, std::string const& sender);
  void ReceivedPeerDownloadingFile(KintraMessagePayload const& payload);
  void ReceivedPeerGatheringSite(KintraMessagePayload const& payload);
  void ReceivedFileAvailableOnPeer(KintraMessagePayload const& payload, std::string const& sender);
  void ReceivedSiteAvailableOnPeer(KintraMessagePayload const& payload, std::string const& sender);
  void ReceivedDownloadFromRelay(KintraMessagePayload const& payload);
  void ReceivedGatherFromRelay(KintraMessagePayload const& payload);
  void ReceivedSameVersionResponse(KintraMessagePayload const& payload);

  // Payload texts with this agent's computer and deployment id.
  std::string BuildPeerDownloadMessageInternal(std::string_view hash, std::uint32_t priority) const;
  std::string BuildPeerGatherMessageInternal(std::string_view hash, std::uint32_t priority, std::int32_t siteVersion,
                                             ConstManyVersionRef manyVersion) const;
  // With the configured priority, 0 when this agent is passive.
  std::string BuildPeerDownloadMessage(std::string_view hash) const;
  std::string BuildPeerGatherMessage(std::string_view hash, std::int32_t siteVersion,
                                     ConstManyVersionRef manyVersion) const;
  std::string BuildPeerPassiveDownloadMessage(std::string_view hash) const;
  std::string BuildPeerPassiveGatherMessage(std::string_view hash, std::int32_t siteVersion,
                                            ConstManyVersionRef manyVersion) const;

  void SendKintraMessage(std::string_view hash, KintraMessageType type, std::uint32_t status, bool forcePassive,
                         std::int32_t siteVersion, ConstManyVersionRef manyVersion);
  void SendFileNotAvailableMessage(std::string_view hash);
  void SendRelayRequest(std::string_view hash, KintraMessageType type, bool passive, std::int32_t siteVersion,
                        ConstManyVersionRef manyVersion);
  void SendMulticastRequest(std::string_view hash, std::uint32_t status, KintraMessageType message, bool passive,
                            std::int32_t siteVersion, ConstManyVersionRef manyVersion);
  void SendPeerMessage(std::string const& address, std::string_view hash, std::uint32_t status,
                       KintraMessageType message, std::int32_t siteVersion, ConstManyVersionRef manyVersion);
  void SendMessageToClient(std::string const& address, ConstData datagram);
  void SendBroadcastMessage(ConstData datagram);
  void SendMulticastMessage(ConstData datagram);
  void SendKintraHTTPRequest(KintraMessagePayload const& payload);

 private:
  std::uint32_t Priority() const;
  // The payload text of a file or site message, after its sending line; empty for any other.
  std::string PeerMessageText(std::string_view hash, std::uint32_t status, KintraMessageType message,
                              std::uint32_t priority, std::int32_t siteVersion, ConstManyVersionRef manyVersion) const;
  // Own priority against a request in Eligibility; true when this agent wins. A loss has set
  // WaitingRemote. `gather` picks the log texts.
  bool Election(KintraMessagePayload const& payload, std::uint32_t ownPriority, KintraTargetRequestStatus& status,
                bool gather);

  KintraConfiguration& m_configuration;
  KintraDownloadCache* m_downloads = nullptr;
  KintraGatherCache* m_gathers = nullptr;
  KintraHeldSites* m_sites = nullptr;
  AccessLock m_lock;
};
