#pragma once
// Where application usage keeps its files, all in the agent's global folder: the statistics
// folder "UsageData" and the measure log with its scratch and sample files.

#include <memory>

#include "Files/FileLocation.h"

class ClientMeasureLogger;

namespace UsageLocations {

FileLocation StatisticsFolder();
FileLocation MeasureLog();
FileLocation MeasureScratch();
FileLocation MeasureSample();

// How often the measure log records that the agent is alive, in seconds.
inline constexpr unsigned kSampleIntervalSeconds = 300;

// The agent's logger over the three files, not yet started.
std::unique_ptr<ClientMeasureLogger> MakeAgentMeasureLogger();

}  // namespace UsageLocations
