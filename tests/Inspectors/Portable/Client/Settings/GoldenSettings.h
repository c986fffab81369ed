#pragma once
// The settings behind the golden question file "settings/settings.yoq" of the query tool's
// tests: the same fixture answers there through yoq and here in the test program.

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"

namespace golden_settings {

inline MacintoshPlatform::CFPreferenceSettingStore::Sections Settings() {
  Instant const set(1'577'934'245'000'000);      // 2020-01-02 03:04:05 UTC
  Instant const removed(1'580'612'645'000'000);  // 2020-02-02 03:04:05 UTC
  return {
      {"Client",
       {
           {"gone", CFPreferenceSetting{"", removed, true}},
           {"e1", CFPreferenceSetting{"Enabled", set, false}},
           {"e2", CFPreferenceSetting{"enabled ", set, false}},
           {"A", CFPreferenceSetting{"1", set, false}},
           {"__Group_0_Lab", CFPreferenceSetting{"True", set, false}},
           {"__Group_0_Lab2", CFPreferenceSetting{"true", set, false}},
           {"__Group_0_Empty", CFPreferenceSetting{"", set, false}},
           {"__Group_0_Old", CFPreferenceSetting{"", removed, true}},
           {"__Group_1_Srv", CFPreferenceSetting{"True", set, false}},
           {"__Group_1_Gone", CFPreferenceSetting{"", removed, true}},
       }},
      {"CustomSites", {{"MySite", CFPreferenceSetting{"My site", set, false}}}},
      {"Administrators",
       {
           {"bob", CFPreferenceSetting{"Allow", set, false}},
           {"eve", CFPreferenceSetting{"deny", set, false}},
       }},
  };
}

}  // namespace golden_settings
