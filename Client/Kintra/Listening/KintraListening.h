#pragma once
// What the UDP command listener and the control manager ask of peer sharing, answered by the
// configuration: the listener joins (and leaves) the peer multicast groups on every socket it
// opens, and the control manager passes on whether the listener is enabled for a registered
// agent, which multicast membership and every send depend on. Start-up installs one adapter in
// both places.

#include "Client/CommandListener/ITListener.h"
#include "Client/ControlManager/ControlManagerPorts.h"

class KintraCommunicationHandler;
class KintraConfiguration;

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
