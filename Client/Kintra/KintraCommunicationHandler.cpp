#include "Client/Kintra/KintraCommunicationHandler.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Crypto/Base/SecureRandom.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Sockets/SocketBuilder.h"

namespace {

constexpr SocketUnified::SocketCloseBehavior kCloseWhenDone = static_cast<SocketUnified::SocketCloseBehavior>(2);

void SendDebug(std::string const& text) { KintraLog::LogDebugMessage(text); }

std::string SendAddressText(IPAddressUnified const& address) {
  return std::string(IPAddressToText(address, false, Compressed, 0, true).Content().AsStringView());
}

// A zone given by interface name becomes the interface's index, which the socket address takes.
void ZoneAsIndex(IPAddressUnified& address) {
  ConstData const zone = address.Zone();
  if (zone.empty()) return;
  std::uint32_t index = 0;
  if (TryReadAsciiDecimalNumeral(zone, index) == ReadNumeralResult::Read) return;
  std::string const name(zone.AsStringView());
  index = ::if_nametoindex(name.c_str());
  if (index == 0) return;
  std::string const digits = std::to_string(index);
  address.SetZone(ConstData(std::string_view(digits)));
}

struct SendAddressInfo {
  addrinfo* list = nullptr;
  ~SendAddressInfo() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

AutoPtr<SocketUnified> SendDatagramSocket(bool combined, bool create) {
  SocketBuilder builder;
  builder.IPv4().Timeout(TimeInterval()).Datagram().UseCombinedStack(combined).CloseBehavior(kCloseWhenDone);
  if (create) builder.Create();
  return builder.Finish();
}

// The line after one multicast send, with the error number the send left. (The short-send texts of the
// two families differ by one word.)
void SendMulticastOutcome(char const* family, ssize_t sent, int error, std::size_t expected, char const* shortSend) {
  std::string const name(family);
  if (sent == -1) {
    SendDebug("Kintra: unable to send " + name + " peer packet (Error #" + std::to_string(error) + ").");
  } else if (std::size_t(sent) == expected) {
    SendDebug("Kintra: sent " + name + " peer multicast UDP message.");
  } else {
    SendDebug("Kintra: " + name + " error: " + std::to_string(sent) + shortSend + std::to_string(expected) +
              " expected.");
  }
}

}  // namespace

std::uint32_t KintraCommunicationHandler::Priority() const {
  return m_configuration.passive ? 0 : m_configuration.priority.load();
}

std::string KintraCommunicationHandler::BuildPeerDownloadMessageInternal(std::string_view hash,
                                                                         std::uint32_t priority) const {
  return BuildPeerFileText(hash, priority, m_configuration.computerId, m_configuration.deploymentId);
}

std::string KintraCommunicationHandler::BuildPeerGatherMessageInternal(std::string_view hash, std::uint32_t priority,
                                                                       std::int32_t siteVersion,
                                                                       ConstManyVersionRef manyVersion) const {
  return BuildPeerSiteText(hash, priority, m_configuration.computerId, m_configuration.deploymentId, siteVersion,
                           manyVersion);
}

std::string KintraCommunicationHandler::BuildPeerDownloadMessage(std::string_view hash) const {
  return BuildPeerDownloadMessageInternal(hash, Priority());
}

std::string KintraCommunicationHandler::BuildPeerGatherMessage(std::string_view hash, std::int32_t siteVersion,
                                                               ConstManyVersionRef manyVersion) const {
  return BuildPeerGatherMessageInternal(hash, Priority(), siteVersion, manyVersion);
}

std::string KintraCommunicationHandler::BuildPeerPassiveDownloadMessage(std::string_view hash) const {
  return BuildPeerDownloadMessageInternal(hash, 0);
}

std::string KintraCommunicationHandler::BuildPeerPassiveGatherMessage(std::string_view hash, std::int32_t siteVersion,
                                                                      ConstManyVersionRef manyVersion) const {
  return BuildPeerGatherMessageInternal(hash, 0, siteVersion, manyVersion);
}

void KintraCommunicationHandler::SendKintraMessage(std::string_view hash, KintraMessageType type,
                                                   std::uint32_t status, bool forcePassive, std::int32_t siteVersion,
                                                   ConstManyVersionRef manyVersion) {
  if (!m_configuration.listenerActive) return;
  bool const relayMode = m_configuration.multicastDisabled;
  if (m_configuration.passive) {
    if (relayMode ? type != kKintraAsk : status != Eligibility) return;
  }
  if (relayMode) {
    SendRelayRequest(hash, type, forcePassive || m_configuration.passive, siteVersion, manyVersion);
  } else {
    SendMulticastRequest(hash, status, type == kKintraPeerSite ? kKintraPeerSite : kKintraPeerFile, forcePassive,
                         siteVersion, manyVersion);
  }
}

void KintraCommunicationHandler::SendFileNotAvailableMessage(std::string_view hash) {
  if (!m_configuration.multicastDisabled) return;
  SendKintraMessage(hash, kKintraNotAvailable, 0, false, -1, ConstManyVersionRef());
}

void KintraCommunicationHandler::SendRelayRequest(std::string_view hash, KintraMessageType type, bool passive,
                                                  std::int32_t siteVersion, ConstManyVersionRef manyVersion) {
  std::uint32_t const priority = passive ? 0 : m_configuration.priority.load();
  std::uint64_t const id = m_configuration.computerId;
  KintraMessagePayload payload;
  if (type == kKintraAvailable) {
    KintraClientTuple self;
    self.clientId = id;
    self.priority = priority;
    self.siteVersion = siteVersion;
    self.siteManyVersion = PaddedManyVersion(manyVersion);
    payload = siteVersion < 0 ? KintraMessagePayload::CreateFileAvailable(id, hash, priority, {self})
                              : KintraMessagePayload::CreateSiteAvailable(id, hash, priority, {self}, siteVersion,
                                                                          manyVersion);
  } else {
    payload = siteVersion < 0
                  ? KintraMessagePayload::CreateDownloadFile(type, id, hash, priority)
                  : KintraMessagePayload::CreateGatherSite(type, id, hash, priority, siteVersion, manyVersion);
  }
  SendDebug("Kintra: Sending message " + payload.ToString() + ".");
  m_configuration.relayRequestSender.SendRequest(payload);
}

std::string KintraCommunicationHandler::PeerMessageText(std::string_view hash, std::uint32_t status,
                                                        KintraMessageType message, std::uint32_t priority,
                                                        std::int32_t siteVersion,
                                                        ConstManyVersionRef manyVersion) const {
  if (message != kKintraPeerFile && message != kKintraPeerSite) return std::string();
  bool const site = message == kKintraPeerSite;
  SendDebug("Kintra: Sending peer message " + std::to_string(status) + (site ? " for site " : " for file ") +
            std::string(hash) + ".");
  return site ? BuildPeerGatherMessageInternal(hash, priority, siteVersion, manyVersion)
              : BuildPeerDownloadMessageInternal(hash, priority);
}

void KintraCommunicationHandler::SendMulticastRequest(std::string_view hash, std::uint32_t status,
                                                      KintraMessageType message, bool passive,
                                                      std::int32_t siteVersion, ConstManyVersionRef manyVersion) {
  std::string const text = PeerMessageText(hash, status, message, passive ? 0 : Priority(), siteVersion, manyVersion);
  KintraDatagramBuffer buffer;
  std::size_t const length = BuildKintraDatagram(buffer, SecureRandom32(), status, text);
  m_configuration.SlowdownMulticastMessages();
  ConstData const datagram(buffer.data(), buffer.data() + length);
  if (m_configuration.useBroadcast) {
    SendBroadcastMessage(datagram);
  } else {
    SendMulticastMessage(datagram);
  }
}

void KintraCommunicationHandler::SendPeerMessage(std::string const& address, std::string_view hash,
                                                 std::uint32_t status, KintraMessageType message,
                                                 std::int32_t siteVersion, ConstManyVersionRef manyVersion) {
  if (m_configuration.passive || !m_configuration.listenerActive) return;
  std::string const text = PeerMessageText(hash, status, message, Priority(), siteVersion, manyVersion);
  KintraDatagramBuffer buffer;
  std::size_t const length = BuildKintraDatagram(buffer, SecureRandom32(), status, text);
  SendMessageToClient(address, ConstData(buffer.data(), buffer.data() + length));
}

void KintraCommunicationHandler::SendMessageToClient(std::string const& address, ConstData datagram) {
  SendDebug("Kintra: Sending peer message to " + address + ".");
  try {
    AutoPtr<SocketUnified> const socket = SendDatagramSocket(true, false);
    IPAddressUnified destination = UTextToIPAddress(UTF8Ref(address));
    ZoneAsIndex(destination);
    SocketIPAddressNode const node(destination, m_configuration.listenPort, false);
    if (!socket->ReopenSocketWithNewFamily(node.Family()) || socket->Descriptor() == -1) return;
    ssize_t const sent = socket->DoSendTo(datagram.begin(), datagram.size(), 0, node);
    if (sent == -1) {
      SendDebug("Kintra: ERROR: unable to send peer packet (Error #" + std::to_string(socket->ErrorCode()) + ").");
    } else if (std::size_t(sent) < datagram.size()) {
      SendDebug("Kintra: ERROR: " + std::to_string(sent) + " bytes of peer message sent, " +
            std::to_string(datagram.size()) + " expected.");
    }
  } catch (...) {
    SendDebug("Kintra: Failure sending peer message to " + address + ".");
  }
}

void KintraCommunicationHandler::SendBroadcastMessage(ConstData datagram) {
  try {
    AutoPtr<SocketUnified> const socket = SendDatagramSocket(false, true);
    std::vector<IPAddressUnified> const addresses = m_configuration.broadcastAddresses;
    for (IPAddressUnified const& address : addresses) {
      std::string const ip = SendAddressText(address);
      SocketIPAddressNode const node(address, m_configuration.listenPort, false);
      if (socket->Descriptor() == -1) continue;
      if (!socket->SetBroadcast(true)) {
        SendDebug("Kintra: cannot set broadcast on " + ip + ".");
        continue;
      }
      ssize_t const sent = socket->DoSendTo(datagram.begin(), datagram.size(), 0, node);
      if (sent == -1) {
        SendDebug("Kintra: unable to broadcast peer packet on " + ip + " (Error #" + std::to_string(socket->ErrorCode()) +
              ").");
      } else if (std::size_t(sent) == datagram.size()) {
        SendDebug("Kintra: sent peer broadcast UDP message on " + ip + ".");
      } else {
        SendDebug("Kintra: broadcast error on " + ip + ": " + std::to_string(sent) + " bytes message sent, " +
              std::to_string(datagram.size()) + " expected.");
      }
    }
  } catch (...) {
    SendDebug("Kintra: failed to send peer broadcast UDP message.");
  }
}

void KintraCommunicationHandler::SendMulticastMessage(ConstData datagram) {
  try {
    ResolveHostAddressesOrderingMode const family = m_configuration.ipFamilyPreference;
    std::uint16_t const port = m_configuration.listenPort;
    KintraConfiguration::InterfaceChoice const chosen = m_configuration.Interface();
    if (family != OnlyIPV4) {
      AutoPtr<SocketUnified> const socket = SendDatagramSocket(true, true);
      if (socket->Descriptor() == -1) {
        SendDebug("Kintra: unable to open socket for sending the peer packet");
        return;
      }
      addrinfo hints{};
      hints.ai_family = AF_INET6;
      hints.ai_socktype = SOCK_DGRAM;
      SendAddressInfo resolved;
      if (::getaddrinfo(c_MulticastIp6Group, nullptr, &hints, &resolved.list) != 0 || resolved.list == nullptr) {
        SendDebug("Kintra: unable to send ipv6 peer packet");
      } else {
        sockaddr_in6 destination{};
        std::memcpy(&destination, resolved.list->ai_addr, std::min<std::size_t>(sizeof destination, resolved.list->ai_addrlen));
        destination.sin6_port = htons(port);
        destination.sin6_scope_id = chosen.index;
        ssize_t const sent = ::sendto(socket->Descriptor(), datagram.begin(), datagram.size(), 0,
                                      reinterpret_cast<sockaddr const*>(&destination), sizeof destination);
        SendMulticastOutcome("ipv6", sent, errno, datagram.size(), " bytes of message sent, ");
      }
    }
    if (family != OnlyIPV6) {
      AutoPtr<SocketUnified> const socket = SendDatagramSocket(false, true);
      if (socket->Descriptor() == -1) {
        SendDebug("Kintra: unable to open socket for sending the peer packet");
        return;
      }
      in_addr local{};
      local.s_addr = KintraMulticastInterfaceAddress(chosen.address);
      if (local.s_addr != 0) {
        if (::setsockopt(socket->Descriptor(), IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0) {
          SendDebug("Kintra: unable to set the multicast interface, using the default one (Error #" +
                std::to_string(errno) + ").");
        }
      }
      addrinfo hints{};
      hints.ai_family = AF_INET;
      hints.ai_socktype = SOCK_DGRAM;
      SendAddressInfo resolved;
      std::string const service = std::to_string(port);
      if (::getaddrinfo(c_MulticastIp4Group, service.c_str(), &hints, &resolved.list) != 0 || resolved.list == nullptr) {
        SendDebug("Kintra: unable to send ipv4 peer packet");
      } else {
        ssize_t const sent = ::sendto(socket->Descriptor(), datagram.begin(), datagram.size(), 0,
                                      resolved.list->ai_addr, resolved.list->ai_addrlen);
        SendMulticastOutcome("ipv4", sent, errno, datagram.size(), " bytes message sent, ");
      }
    }
  } catch (...) {
    SendDebug("Kintra: failed to send peer multicast UDP message.");
  }
}

void KintraCommunicationHandler::SendKintraHTTPRequest(KintraMessagePayload const& payload) {
  m_configuration.relayRequestSender.SendRequest(payload);
}
