#pragma once
// What the UDP command listener and the control manager ask of peer sharing, answered by the
// configuration: the listener joins (and leaves) the peer multicast groups on every socket it
// opens, and the control manager passes on whether the listener is enabled for a registered
// agent, which multicast membership and every send depend on. Start-up installs one adapter in
// both places. The IO manager hands the peers' datagrams (command 29) to the receiving handler
// through the relay commands' peer port.

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Daemon/ControlManager/ControlManagerPorts.h"
#include "Client/UIChannel/IOManager/IOManPorts.h"

class KintraCommunicationHandler;
class KintraConfiguration;
class KintraReceiver;

class KintraListeningAdapter : public ListenerPeerPort, public ControlPeerListening {
 public:
  explicit KintraListeningAdapter(KintraConfiguration& configuration) : m_configuration(configuration) {}

  void CleanMulticastGroup(int socket) override;
  void JoinMulticastGroupIfNeeded(int socket) override;
  void SetListening(bool listening) override;

 private:
  KintraConfiguration& m_configuration;
};

// The relay's two peer commands as the control manager hands them on: fetch a file (30) or
// gather a site (31) for the peers, named by its hash. A text that is no hash names nothing.
class KintraPeerCommandsAdapter : public ControlPeerDownloads {
 public:
  explicit KintraPeerCommandsAdapter(KintraCommunicationHandler& handler) : m_handler(handler) {}

  void ReceivedKintraDownloadCommand(std::string const& text) override;
  void ReceivedKintraSiteDownloadCommand(std::string const& text) override;

 private:
  KintraCommunicationHandler& m_handler;
};

// The relay commands' port for peer sharing: the UDP listener's peer datagrams (command 29, the
// sender's address as the text, the message kind as the first argument, the datagram's text as
// the payload) reach the receiving handler on the IO manager thread. The relay commands hand this
// port nothing else; the other commands belong to command polling and the persistent connection,
// and reaching this port they are not peer sharing's to act on.
class KintraDatagramCommands : public IOManCommandPorts {
 public:
  explicit KintraDatagramCommands(KintraReceiver& receiver) : m_receiver(receiver) {}

  void LastPayloadReceived(std::string const&) override {}
  void ForwardMessage(std::string const&, std::uint32_t, std::string const&) override {}
  void PreparePersistentConnection() override {}
  void ReceivedCommand(std::string const& text, std::uint32_t a, std::uint32_t b, std::string const& payload) override;

 private:
  KintraReceiver& m_receiver;
};
