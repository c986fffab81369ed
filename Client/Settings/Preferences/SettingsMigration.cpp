#include "SettingsMigration.h"

namespace MacintoshPlatform {

void UpdateOptions(CFPreferenceSettingStore& settings, CFPreferenceSettingStore& options, Instant now) {
  constexpr char kDone[] = "5.1_Options_Updated";
  CFPreferenceSetting const* done = options.Find("GlobalOptions", kDone);
  if (done != nullptr && !done->deleted && done->value == "1") return;
  static constexpr char const* kMoved[] = {"HostSelector",
                                           "GatherUrl",
                                           "StoragePath",
                                           "LibPath",
                                           "EMsgFile",
                                           "LastRelaySelectTime",
                                           "LastKnownClockShift",
                                           "ListenPort",
                                           "GatherManualOnly",
                                           "GatherOnlyDuringUserPeriod",
                                           "GatherUserPeriodStart",
                                           "GatherUserPeriodEnd",
                                           "ComputerId",
                                           "RegCount",
                                           "ReportSequenceNumber",
                                           "LastRegistrationServerVersion",
                                           "PostponedActionRemindIntervalSeconds",
                                           "LastActiveActionId",
                                           "ActionLockController",
                                           "BootTime",
                                           "ActionPostponedBootTime"};
  for (char const* name : kMoved) {
    CFPreferenceSetting const* setting = settings.Find("Client", name);
    if (setting == nullptr) continue;
    options.Set(UTF8Ref("GlobalOptions"), UTF8Ref(name), UTF8Ref(setting->value), setting->date);
    settings.Clear(UTF8Ref("Client"), UTF8Ref(name), now);
  }
  options.Set(UTF8Ref("GlobalOptions"), UTF8Ref(kDone), UTF8Ref("1"), now);
}

void UpdateAdministartors(CFPreferenceSettingStore& settings) {
  settings.RenameSection(UTF8Ref("Administrator"), UTF8Ref("Administrators"));
}

}  // namespace MacintoshPlatform
