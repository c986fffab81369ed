#include "Client/Evaluation/OptionTrackingSettings.h"

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Options/OptionIds.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/StringFamily/UString.h"

using MacintoshPlatform::GetOptionValueBoolean;
using MacintoshPlatform::GetOptionValueFileLocation;
using MacintoshPlatform::GetOptionValueNumeric;
using MacintoshPlatform::SetOptionValueFileLocation;

TrackingSettings OptionTrackingSettings::Read() {
  TrackingSettings settings;
  settings.count = GetOptionValueNumeric(NumericOptionId::ZLNClient_Resource_TrackingCount);
  settings.evalLog = GetOptionValueBoolean(BooleanOptionId::ZLNClient_EMsg_EvalLog);
  if (settings.count == 0) return settings;
  settings.cycleSeconds = GetOptionValueNumeric(NumericOptionId::ZLNClient_Resource_TrackingCycleSeconds);
  settings.maxFiles = GetOptionValueNumeric(NumericOptionId::ZLNClient_Resource_TrackingMaxFiles);
  settings.file = FileLocation(GetOptionValueFileLocation(FileLocationOptionId::ZLNClient_Resource_TrackingFile));
  return settings;
}

FileLocation OptionTrackingSettings::StorageLocation() { return StoragePath::GetStorageLocation(); }

void OptionTrackingSettings::SetTrackingFile(FileLocation const& file) {
  (void)SetOptionValueFileLocation(FileLocationOptionId::ZLNClient_Resource_TrackingFile, file);
}

void OptionTrackingSettings::Log(std::string_view text) { Log::MakeEntry(UTF8Ref(text)); }

void OptionTrackingSettings::EvalLog(std::string_view description) { EMsg::DebugMessage("EvalLog", description); }

TrackingLog& TrackingLog::The() {
  static OptionTrackingSettings source;
  static TrackingLog log(source);
  return log;
}
