#pragma once
// The compliance interface of a local program: it asks the running agent to evaluate the
// compliance items of a site and reads the results. One run at a time on the machine: Open
// connects to the agent's "compliance.sock" and the connection holds the run until Close.
// Every exchange sends one request frame and waits for the agent's answer, at most 10 seconds.
//
// Five functions are exported with C linkage, the copy of the last response under its C++
// name. They keep one module state per process and serve one thread at a time.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Daemon/Compliance/Documents/ClientCompliance.h"
#include "Files/AgentInstallation.h"

extern "C" {
__attribute__((visibility("default"))) std::int32_t COMPLIANCE_Open(std::string const& url, std::string const& doc,
                                                                    std::uint32_t flags);
__attribute__((visibility("default"))) std::int32_t COMPLIANCE_Close();
__attribute__((visibility("default"))) std::int32_t COMPLIANCE_Progress(std::int32_t& percent, std::int32_t& error);
__attribute__((visibility("default"))) std::int32_t COMPLIANCE_ResultCount();
__attribute__((visibility("default"))) std::int32_t COMPLIANCE_IndexedValue(
    std::uint32_t index, std::string& designator, std::string& result, std::string& resultType,
    std::string& evaluationTime, std::string& description, std::string& comment);
}
// Writes the last response document this process received over the path; a failure throws
// std::system_error.
__attribute__((visibility("default"))) void COMPLIANCE_CopyResponseXMLTo(std::string path);

// The installed agent's version file and the lowest version that serves the interface.
inline constexpr char const* kComplianceVersionFile = kAgentVersionFile;
inline constexpr char kComplianceVersionKey[] = "CFBundleVersion";
inline constexpr char kComplianceLowestVersion[] = "8.2.377.0";
inline constexpr char kComplianceAgentProcessName[] = "ZLNAgent";

namespace MacintoshPlatform {
// 0, -21 when the version file cannot be opened or read as a property list with a version,
// -9 for a version below the lowest, -1 when no path can be made for it.
std::int32_t IsInstalled();
// A process named "ZLNAgent" runs.
bool IsRunning();
inline bool IsConfigured() { return true; }
}  // namespace MacintoshPlatform

namespace compliance_client {
// The waits of one exchange: starting at `first` milliseconds and doubling, each cut so that
// their sum never passes `total`.
std::vector<std::uint32_t> WaitSchedule(std::uint32_t first, std::uint32_t total);
// Replaces the schedule of this process (1000 and 10000 at first).
void SetWaitSchedule(std::uint32_t first, std::uint32_t total);
}  // namespace compliance_client
