// The static probe reaches the schedule of the client library it links.
#include "Client/Daemon/Compliance/API/ComplianceAPI.h"
#include "tests/Client/Daemon/Compliance/Probe/ComplianceFunctions.h"

void ProbeSetWaitSchedule(std::uint32_t first, std::uint32_t total) { compliance_client::SetWaitSchedule(first, total); }
