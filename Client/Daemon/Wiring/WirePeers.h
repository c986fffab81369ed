#pragma once
// The agent's wiring of peer sharing: its configuration, sending, receiving, listening, caches and
// statistics.
// Start-up calls InstallAgentPeersServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

struct AgentWiringObjects;

void InstallAgentPeersServices(AgentWiringObjects& objects);

class KintraCommunicationHandler;
class KintraListeningAdapter;
class KintraPeerCommandsAdapter;

// The agent's one receiving handler and the adapters over peer sharing that two areas install:
// the UDP listener's and the control manager's listening flag, and the relay's peer commands.
KintraCommunicationHandler& AgentKintraHandler();
KintraListeningAdapter& AgentKintraListening();
KintraPeerCommandsAdapter& AgentKintraPeerCommands();

class IOManCommandPorts;
class PeerInterfacePort;

// The IO manager's peer datagrams (command 29), for the relay commands' peer port; and the
// registration reply's choice of the peer interface from the relay connection's local address
// (`RegistrationReplyPorts::peerInterface`). Both reach the handler and configuration above.
IOManCommandPorts& AgentKintraDatagrams();
PeerInterfacePort& AgentKintraPeerInterface();
