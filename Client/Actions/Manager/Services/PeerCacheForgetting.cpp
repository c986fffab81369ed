// The peer cache's header and the download list's name the peer address type each their own
// way, so this call is compiled apart from the download manager's.
#include "Client/Actions/Manager/Services/ClientActionServices.h"
#include "Client/Kintra/KintraDownloadCache.h"

void ClientActionDownloads::DeleteActionFromCache(std::uint64_t actionId) {
  if (m_peerCache != nullptr) m_peerCache->DeleteActionFromCache(actionId);
}
