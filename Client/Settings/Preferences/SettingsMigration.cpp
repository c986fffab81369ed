#include "SettingsMigration.h"

#include "Client/Settings/Sections/ZLNSubsectionSettings.h"

namespace MacintoshPlatform {

void UpdateOptions(SettingStore& settings, SettingStore& options, Instant now) {
  ZLNSubsectionSettings globalOptions(options, UTF8Ref("GlobalOptions"));
  UStringRef<UTF8> const done = UTF8Ref("5.1_Options_Updated");
  if (globalOptions.GetBoolWithDefault(done, false)) return;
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
    SettingIterator const entry = settings.IteratorForSingleItem(UTF8Ref("Client"), UTF8Ref(name));
    if (entry.Done()) continue;
    // A removal moves as a removal with its own date: set as a value it would come back as an
    // empty option that overrides the default.
    if (entry->deleted)
      options.Clear(globalOptions.Section(), UTF8Ref(name), entry->date);
    else
      options.Set(globalOptions.Section(), UTF8Ref(name), entry->value, entry->date);
    settings.Clear(UTF8Ref("Client"), UTF8Ref(name), now);
  }
  globalOptions.SetBool(done, true);
}

void UpdateOptions() { UpdateOptions(ZLNSettingStore(), ZLNOptionStore(), Instant::Now()); }

void UpdateAdministartors(SettingStore& settings) {
  settings.RenameSection(UTF8Ref("Administrator"), UTF8Ref("Administrators"));
}

void UpdateAdministartors() { UpdateAdministartors(ZLNSettingStore()); }

}  // namespace MacintoshPlatform
