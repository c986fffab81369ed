#include "Client/AgentWiring/WireControlPeerCommands.h"

#include "Client/Kintra/KintraPorts.h"

void KintraDatagramCommandPort::ReceivedCommand(std::string const& text, std::uint32_t kind, std::uint32_t length,
                                                std::string const& payload) {
  m_receiver().ReceivedCommand(text, kind, payload.size() > length ? payload.substr(0, length) : payload);
}
