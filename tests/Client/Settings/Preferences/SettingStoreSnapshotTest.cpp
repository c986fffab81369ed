#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/SettingStoreSnapshot.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace setting_store_snapshot_test {

using MacintoshPlatform::SettingIterator;
using MacintoshPlatform::SettingStoreSnapshot;

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Names(SettingIterator iterator) {
  std::string names;
  for (; !iterator.Done(); ++iterator)
    names += std::string(AsStringView(iterator->name.Ref())) + (iterator->deleted ? "- " : " ");
  return names;
}

class SettingStoreSnapshotTest : public zln_test::SettingStoreFolder<> {
 protected:
  CFStringRef Domain() const { return m_domain.get(); }
  AutoCFString m_domain = MakeCFString(UTF8Ref("com.example.agent"));
};

TEST_F(SettingStoreSnapshotTest, ReadsWhatTheStoreWroteTombstonesIncluded) {
  {
    auto store = Open();
    ASSERT_TRUE(store->Set(UTF8Ref("Client"), UTF8Ref("b"), UTF8Ref("2"), Instant(7)));
    ASSERT_TRUE(store->Set(UTF8Ref("Client"), UTF8Ref("a"), UTF8Ref("1"), Instant(8)));
    ASSERT_TRUE(store->Clear(UTF8Ref("Client"), UTF8Ref("c"), Instant(9)));
  }
  SettingStoreSnapshot snapshot(MacintoshPlatform::CFPreferenceSettingStore::ReadStored(
      MakeCFString(UTF8Ref("Settings")).get(), Domain(), PreferencesAnyUser(), PreferencesAnyHost()));
  EXPECT_EQ(Names(snapshot.IteratorForSection(UTF8Ref("Client"))), "a b c- ");
  SettingIterator const one = snapshot.IteratorForSingleItem(UTF8Ref("Client"), UTF8Ref("b"));
  ASSERT_TRUE(one.Valid());
  EXPECT_EQ(AsStringView(one->value.Ref()), "2");
  EXPECT_EQ(one->date, Instant(7));
  EXPECT_FALSE(snapshot.IteratorForSingleItem(UTF8Ref("Client"), UTF8Ref("B")).Valid());
  EXPECT_FALSE(snapshot.IteratorForSingleItem(UTF8Ref("Other"), UTF8Ref("b")).Valid());
  EXPECT_FALSE(snapshot.IteratorForSection(UTF8Ref("Other")).Valid());
}

TEST_F(SettingStoreSnapshotTest, AnAbsentOrDamagedStoreReadsAsNoSettings) {
  EXPECT_TRUE(MacintoshPlatform::CFPreferenceSettingStore::ReadStored(MakeCFString(UTF8Ref("Settings")).get(),
                                                                      Domain(), PreferencesAnyUser(),
                                                                      PreferencesAnyHost())
                  .empty());
  std::filesystem::create_directories(std::filesystem::path(File()).parent_path());
  std::ofstream(File()) << "not a property list";
  EXPECT_TRUE(MacintoshPlatform::CFPreferenceSettingStore::ReadStored(MakeCFString(UTF8Ref("Settings")).get(),
                                                                      Domain(), PreferencesAnyUser(),
                                                                      PreferencesAnyHost())
                  .empty());
  EXPECT_EQ(ReadAll(File()), "not a property list");
}

TEST_F(SettingStoreSnapshotTest, RefusesEveryChangeAndNeverWritesTheFile) {
  {
    auto store = Open();
    ASSERT_TRUE(store->Set(UTF8Ref("Client"), UTF8Ref("a"), UTF8Ref("1"), Instant(8)));
    auto options = Open("Options");
    ASSERT_TRUE(options->Set(UTF8Ref("GlobalOptions"), UTF8Ref("StoragePath"), UTF8Ref("/s"), Instant(8)));
  }
  std::string const before = ReadAll(File());
  {
    MacintoshPlatform::AgentSettingSnapshots const snapshots(Domain());
    MacintoshPlatform::SettingStore& store = MacintoshPlatform::ZLNSettingStore();
    bool refused = true;
    EXPECT_FALSE(store.Set(UTF8Ref("Client"), UTF8Ref("a"), UTF8Ref("2"), Instant(9), &refused));
    EXPECT_FALSE(refused);
    EXPECT_FALSE(store.SetValueOnly(UTF8Ref("Client"), UTF8Ref("a"), UTF8Ref("2")));
    EXPECT_FALSE(store.SetDateOnly(UTF8Ref("Client"), UTF8Ref("a"), Instant(9)));
    EXPECT_FALSE(store.Clear(UTF8Ref("Client"), UTF8Ref("a"), Instant(9)));
    EXPECT_FALSE(store.RemoveSetting(UTF8Ref("Client"), UTF8Ref("a")));
    EXPECT_FALSE(store.RemoveSettingsWithPrefix(UTF8Ref("Client"), UTF8Ref("")));
    EXPECT_FALSE(store.RemoveSettings(UTF8Ref("Client")));
    EXPECT_FALSE(store.RemoveSettings());
    EXPECT_FALSE(store.ResetDate(UTF8Ref("Client"), UTF8Ref("a")));
    EXPECT_FALSE(store.ResetDates());
    EXPECT_FALSE(store.ResetDates(UTF8Ref("Client")));
    EXPECT_FALSE(store.Flush());
    EXPECT_FALSE(store.Flush(UTF8Ref("Client")));
    EXPECT_FALSE(store.Flush(UTF8Ref("Client"), UTF8Ref("a")));
    store.RenameSection(UTF8Ref("Client"), UTF8Ref("Moved"));
    SettingIterator iterator = store.IteratorForSection(UTF8Ref("Client"));
    EXPECT_FALSE(iterator.Remove());
    SettingIterator const kept = store.IteratorForSingleItem(UTF8Ref("Client"), UTF8Ref("a"));
    ASSERT_TRUE(kept.Valid());
    EXPECT_EQ(AsStringView(kept->value.Ref()), "1");
    EXPECT_EQ(Names(MacintoshPlatform::ZLNSitesStore().IteratorForSection(UTF8Ref("Client"))), "");
    // The options hold the folders a reading tool needs; they are read-only alike.
    MacintoshPlatform::SettingStore& options = MacintoshPlatform::ZLNOptionStore();
    EXPECT_EQ(Names(options.IteratorForSection(UTF8Ref("GlobalOptions"))), "StoragePath ");
    EXPECT_FALSE(options.Set(UTF8Ref("GlobalOptions"), UTF8Ref("StoragePath"), UTF8Ref("/t"), Instant(9)));
    EXPECT_FALSE(options.Flush());
  }
  EXPECT_THROW(MacintoshPlatform::ZLNSettingStore(), MacintoshPlatform::SettingStoreNotInstalled);
  EXPECT_THROW(MacintoshPlatform::ZLNOptionStore(), MacintoshPlatform::SettingStoreNotInstalled);
  EXPECT_EQ(ReadAll(File()), before);
}

}  // namespace setting_store_snapshot_test
