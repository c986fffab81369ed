#pragma once
// The self-service offer manager's questions about an offer's action, answered from the action
// manager's advice list and action records and the report manager's last action states.

class OZKActionServices;

OZKActionServices& AgentOZKActionServices();
