#include "Client/Kintra/Listening/KintraListening.h"

#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"

void KintraListeningAdapter::CleanMulticastGroup(int socket) { m_configuration.CleanMulticastGroup(socket); }

void KintraListeningAdapter::JoinMulticastGroupIfNeeded(int socket) {
  m_configuration.JoinMulticastGroupIfNeeded(socket);
}

void KintraListeningAdapter::SetListening(bool listening) { m_configuration.SetListenerActive(listening); }

void KintraPeerCommandsAdapter::ReceivedKintraDownloadCommand(std::string const& text) {
  if (IsKintraHash(text)) m_handler.ReceivedKintraDownloadCommand(text);
}

void KintraPeerCommandsAdapter::ReceivedKintraSiteDownloadCommand(std::string const& text) {
  if (IsKintraHash(text)) m_handler.ReceivedKintraSiteDownloadCommand(text);
}

// The IO manager has already cut the payload to its kept length, the second argument.
void KintraDatagramCommands::ReceivedCommand(std::string const& text, std::uint32_t a, std::uint32_t b,
                                            std::string const& payload) {
  // The second argument is the length of the text the listener kept: at most that much of it.
  m_receiver.ReceivedCommand(text, a, payload.substr(0, b));
}
