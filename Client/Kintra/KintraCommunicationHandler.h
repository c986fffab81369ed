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

class KintraConfiguration;

class KintraCommunicationHandler {
 public:
  explicit KintraCommunicationHandler(KintraConfiguration& configuration) : m_configuration(configuration) {}
  KintraCommunicationHandler(KintraCommunicationHandler const&) = delete;
  KintraCommunicationHandler& operator=(KintraCommunicationHandler const&) = delete;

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
  KintraConfiguration& m_configuration;
};
