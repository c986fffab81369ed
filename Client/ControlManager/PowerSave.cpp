#include "Client/ControlManager/ControlManager.h"

// Filled by the power-save change.
bool ControlManager::EnterPowerSaveMode(AuthenticationHandler&) { return false; }
