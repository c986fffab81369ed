#include "Client/AgentWiring/WireControlPeerCommands.h"

#include "Client/Kintra/KintraPorts.h"

void KintraDatagramCommandPort::ReceivedCommand(std::string const& text, std::uint32_t kind, std::uint32_t length,
                                                std::string const& payload) {
  // At most the kept length; all of a shorter payload.
  m_receiver().ReceivedCommand(text, kind, payload.substr(0, length));
}
