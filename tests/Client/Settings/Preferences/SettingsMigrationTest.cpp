#include <gtest/gtest.h>

#include <memory>

#include "Client/Settings/Preferences/SettingsMigration.h"
#include "SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

using SettingsMigrationTest = zln_test::SettingStoreFolder<>;

TEST_F(SettingsMigrationTest, MovesRecordsWithTheirDatesOnceAndRenamesAdministrators) {
  Instant const old(1'000'000'123'457);
  Instant const now(2'000'000'000'000);
  {
    auto settings = Open("Settings", true);
    auto options = Open("Options", false);
    settings->Set(UTF8Ref("Client"), UTF8Ref("ComputerId"), UTF8Ref("42"), old);
    settings->Clear(UTF8Ref("Client"), UTF8Ref("RegCount"), old);
    settings->Set(UTF8Ref("Client"), UTF8Ref("Kept"), UTF8Ref("x"), old);
    settings->Set(UTF8Ref("Administrator"), UTF8Ref("alice"), UTF8Ref("1"), old);
    UpdateOptions(*settings, *options, now);
    UpdateAdministartors(*settings);
  }
  auto settings = Open("Settings", true);
  auto options = Open("Options", false);
  CFPreferenceSetting const* moved = options->Find("GlobalOptions", "ComputerId");
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->value, "42");
  EXPECT_EQ(moved->date.Microseconds(), old.Microseconds());
  // A tombstone counts as an entry and moves too, as a tombstone.
  CFPreferenceSetting const* removed = options->Find("GlobalOptions", "RegCount");
  ASSERT_NE(removed, nullptr);
  EXPECT_TRUE(removed->deleted);
  EXPECT_EQ(removed->date.Microseconds(), old.Microseconds());
  EXPECT_EQ(options->Find("GlobalOptions", "5.1_Options_Updated")->value, "1");
  CFPreferenceSetting const* tombstone = settings->Find("Client", "ComputerId");
  EXPECT_TRUE(tombstone->deleted);
  EXPECT_EQ(tombstone->date.Microseconds(), now.Microseconds());
  EXPECT_FALSE(settings->Find("Client", "Kept")->deleted);
  EXPECT_NE(settings->Find("Administrators", "alice"), nullptr);
  EXPECT_EQ(settings->Find("Administrator", "alice"), nullptr);

  // A second start copies nothing, even a record that has come back since.
  settings->Set(UTF8Ref("Client"), UTF8Ref("ListenPort"), UTF8Ref("3"), now);
  UpdateOptions(*settings, *options, now);
  EXPECT_EQ(options->Find("GlobalOptions", "ListenPort"), nullptr);
}

}  // namespace
}  // namespace MacintoshPlatform
