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
