#pragma once
// The agent's service function: start-up from the single-instance lock to "Entering Service
// Loop.", the service loop, and the shut-down after it, on the process's main thread. Its
// result is the stop code: 0 for the service manager's stop and shut-down requests, otherwise
// the stop reason.

#include <cstdint>
#include <string>

#include "Client/Settings/Storage/AgentVersion.h"

class PowerHistory;

// The service function; `stopText` receives the stop reason's description. The start context is
// null on this platform.
std::uint32_t ClientMainHelper2(void* startContext, std::string& stopText, PowerHistory& powerHistory);

// Runs the service function; an exception that escapes it becomes stop reason 27, whose
// description goes into `stopText` and whose number is returned.
std::uint32_t ClientMain(void* startContext, std::string& stopText, PowerHistory& powerHistory);

// The machine's computer name into `name` when it differs (byte for byte) from it; whether it did.
bool IfComputerNameChangedAndUpdate(std::string& name);
