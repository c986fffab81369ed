#pragma once
// The agent's services of the compliance request processing: the subscribed sites of the site
// store, the control manager's gather-all request, the evaluation manager's restart and the
// advice list's change state, and item evaluation on the background evaluation's inspector
// context with the request's site as the current site. Start-up installs them with
// ClientAPIManager::The().SetServices(AgentClientAPIServices()). Main thread only.

#include "Client/Daemon/Compliance/Agent/ClientAPIManager.h"

ClientAPIServices AgentClientAPIServices();
