#include "Client/Logging/Usage/UsageLocations.h"

#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/StringFamily/UStringRef.h"

namespace UsageLocations {
namespace {

FileLocation InGlobalFolder(char const* name) { return StoragePath::GetGlobalLocation().Child(FileName(UTF8Ref(name))); }

}  // namespace

FileLocation StatisticsFolder() { return InGlobalFolder("UsageData"); }
FileLocation MeasureLog() { return InGlobalFolder("measure.log"); }
FileLocation MeasureScratch() { return InGlobalFolder("measure.tmp"); }
FileLocation MeasureSample() { return InGlobalFolder("measure.tim"); }

std::unique_ptr<ClientMeasureLogger> MakeAgentMeasureLogger() {
  return std::make_unique<ClientMeasureLogger>(MeasureLog(), MeasureScratch(), MeasureSample(),
                                               kSampleIntervalSeconds);
}

}  // namespace UsageLocations
