// The shared library exports only the six functions: its waits stay as they are.
#include "tests/Client/Daemon/Compliance/Probe/ComplianceFunctions.h"

void ProbeSetWaitSchedule(std::uint32_t, std::uint32_t) {}
