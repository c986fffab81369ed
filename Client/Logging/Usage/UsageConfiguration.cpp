#include "Client/Logging/Usage/UsageConfiguration.h"

#include "Client/Settings/Options/OptionValues.h"

UsageConfiguration UsageConfiguration::FromSettings() {
  using namespace MacintoshPlatform;
  UsageConfiguration configuration;
  configuration.appUsage = GetOptionValueBoolean(BooleanOptionId::ZLNClient_UsageManager_EnableAppUsage);
  configuration.summary = GetOptionValueBoolean(BooleanOptionId::ZLNClient_UsageManager_EnableAppUsageSummary);
  configuration.summaryPath =
      GetOptionValueBoolean(BooleanOptionId::ZLNClient_UsageManager_EnableAppUsageSummaryPath);
  configuration.apps = GetOptionValueString(StringOptionId::ZLNClient_UsageManager_EnableAppUsageSummaryApps);
  return configuration;
}
