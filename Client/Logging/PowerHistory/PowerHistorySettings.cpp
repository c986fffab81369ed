#include "Client/Logging/PowerHistory/PowerHistorySettings.h"

#include "Client/Logging/PowerHistory/PowerHistory.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/StoragePath.h"

PowerHistorySettings PowerHistorySettings::FromOptions() {
  using MacintoshPlatform::GetOptionValueBoolean;
  using MacintoshPlatform::GetOptionValueNumeric;
  PowerHistorySettings settings;
  settings.trackingWindow = TrackingWindow(GetOptionValueNumeric(NumericOptionId::ZLNClient_PowerHistory_TrackingWindowDays));
  settings.monitorPollPeriod =
      MonitorPollPeriod(GetOptionValueNumeric(NumericOptionId::ZLNClient_PowerHistory_MonitorPollPeriodSeconds));
  settings.forcedCleanupPeriod =
      ForcedCleanupPeriod(GetOptionValueNumeric(NumericOptionId::ZLNClient_PowerHistory_ForcedCleanupPeriodMinutes));
  settings.idleThreshold = IdleThreshold(GetOptionValueNumeric(NumericOptionId::ZLNClient_PowerHistory_IdleThresholdSeconds));
  settings.maximumNumberOfEvents = GetOptionValueNumeric(NumericOptionId::ZLNClient_PowerHistory_MaximumNumberOfEvents);
  settings.enable = GetOptionValueBoolean(BooleanOptionId::ZLNClient_PowerHistory_EnablePowerHistory);
  return settings;
}

void InitializePowerHistoryFromOptions(PowerHistory& history) {
  PowerHistorySettings const settings = PowerHistorySettings::FromOptions();
  history.Initialize(settings.trackingWindow, settings.monitorPollPeriod, settings.forcedCleanupPeriod,
                     settings.delayedEventThreshold, settings.idleThreshold, settings.maximumNumberOfEvents,
                     settings.enable, StoragePath::GetPowerHistoryLocation());
}
