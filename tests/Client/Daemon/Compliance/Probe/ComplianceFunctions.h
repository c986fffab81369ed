#pragma once
// The functions as a local program declares them from their documentation: both probes are
// compiled against these declarations, so that they check the exported names and signatures.

#include <cstdint>
#include <string>

extern "C" {
std::int32_t COMPLIANCE_Open(std::string const& url, std::string const& doc, std::uint32_t flags);
std::int32_t COMPLIANCE_Close();
std::int32_t COMPLIANCE_Progress(std::int32_t& percent, std::int32_t& error);
std::int32_t COMPLIANCE_ResultCount();
std::int32_t COMPLIANCE_IndexedValue(std::uint32_t index, std::string& designator, std::string& result,
                                     std::string& resultType, std::string& evaluationTime, std::string& description,
                                     std::string& comment);
}
void COMPLIANCE_CopyResponseXMLTo(std::string path);

// Shortens the waits of an exchange where the build can (ProbeStatic.cpp, ProbeShared.cpp).
void ProbeSetWaitSchedule(std::uint32_t first, std::uint32_t total);
