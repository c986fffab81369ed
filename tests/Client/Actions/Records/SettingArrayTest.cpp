/*
 * Fills the settings store of the RecordsFolder fixture and checks the two ways to read a
 * section's names: appended to a caller's array, and held in an object with index access and
 * search. Both readers get just the section name, so the settings must be in the store before
 * either one runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Actions/Records/SettingArray.h"
#include "tests/Client/Actions/Records/RecordsFolder.h"

namespace setting_array_test {

namespace {

class SettingArrayTest : public zln_test::RecordsFolder {
 protected:
  // Seeds one name before the read, so a reader that replaced the contents instead of appending
  // would lose "kept".
  std::vector<std::string> Read(char const* section) {
    SettingNameArray names;
    names.Add(UTF8Ref("kept"));
    ReadSettingArray(UTF8Ref(section), names);
    std::vector<std::string> texts;
    for (std::uint32_t i = 0; i < names.Count(); ++i) texts.emplace_back(AsStringView(names[i].Ref()));
    return texts;
  }
};

TEST_F(SettingArrayTest, AppendsTheNamesOfTheSectionsLiveSettingsInNameOrder) {
  MacintoshPlatform::CFPreferenceSettingStore& settings = m_stores->Settings();
  for (char const* name : {"zed", "Admin", "beta", "gone"}) {
    settings.Set(UTF8Ref("Administrators"), UTF8Ref(name), UTF8Ref("1"), Instant(1'000'000));
  }
  // Cleared at a later instant than it was set, so the name is no longer live.
  settings.Clear(UTF8Ref("Administrators"), UTF8Ref("gone"), Instant(2'000'000));
  settings.Set(UTF8Ref("Other"), UTF8Ref("x"), UTF8Ref("1"), Instant(1'000'000));
  // Capitals sort first by byte value: 'A' is 0x41, 'b' is 0x62.
  EXPECT_EQ(Read("Administrators"), (std::vector<std::string>{"kept", "Admin", "beta", "zed"}));
  EXPECT_EQ(Read(""), (std::vector<std::string>{"kept"}));
  EXPECT_EQ(Read("Missing"), (std::vector<std::string>{"kept"}));
}

TEST_F(SettingArrayTest, HoldsTheNamesForIndexAndSearch) {
  MacintoshPlatform::CFPreferenceSettingStore& settings = m_stores->Settings();
  for (char const* name : {"b", "a", "B"}) settings.Set(UTF8Ref("List"), UTF8Ref(name), UTF8Ref("1"), Instant(1'000'000));
  SettingArray const array(UTF8Ref("List"));
  ASSERT_EQ(array.GetCount(), 3u);
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < array.GetCount(); ++i) names.emplace_back(AsStringView(array.Get(i)));
  std::vector<std::string> expected = Read("List");
  // Drops the "kept" that Read puts in front.
  expected.erase(expected.begin());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "b"}));
  std::uint32_t index = 99;
  for (std::uint32_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(array.Find(UTF8Ref(names[i]), index));
    EXPECT_EQ(index, i);
  }
  EXPECT_FALSE(array.Find(UTF8Ref("A"), index));
  // The failed search left the 2 of the loop's last hit.
  EXPECT_EQ(index, 2u);
  EXPECT_FALSE(array.Find(UTF8Ref("c"), index));
  EXPECT_THROW(array.Get(3), BadIndex);
  EXPECT_EQ(SettingArray(UTF8Ref("")).GetCount(), 0u);
}

}  // namespace

}  // namespace setting_array_test
