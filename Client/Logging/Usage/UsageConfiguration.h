#pragma once
// The four client settings that switch application usage on and off and select the programs
// whose statistics are kept.

#include <string>

struct UsageConfiguration {
  bool appUsage = false;      // _ZLNClient_UsageManager_EnableAppUsage
  bool summary = false;       // _ZLNClient_UsageManager_EnableAppUsageSummary
  bool summaryPath = false;   // _ZLNClient_UsageManager_EnableAppUsageSummaryPath
  std::string apps;           // _ZLNClient_UsageManager_EnableAppUsageSummaryApps

  // From the option table.
  static UsageConfiguration FromSettings();
};
