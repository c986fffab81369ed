// Compiled alone: the control manager's headers and peer sharing's name one type of peer address
// each, which cannot meet in one unit.
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Downloads/ClientManager/Services/ClientDownloadServices.h"

void ControlManagerStop::SetStopRequest(std::uint32_t reason) { ControlManager::The().SetStopRequest(reason); }
