#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <type_traits>

#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/SettingStoreSnapshot.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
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

// The stores of several keys read in one pass come in the keys' order, each as it reads alone:
// an absent key and a key that holds no sections give no settings without spoiling the others.
TEST_F(SettingStoreSnapshotTest, StoresReadTogetherAreEachAsReadAlone) {
  {
    auto store = Open();
    ASSERT_TRUE(store->Set(UTF8Ref("Client"), UTF8Ref("a"), UTF8Ref("1"), Instant(8)));
    auto options = Open("Options");
    ASSERT_TRUE(options->Set(UTF8Ref("GlobalOptions"), UTF8Ref("StoragePath"), UTF8Ref("/s"), Instant(8)));
  }
  SetCFPreference(MakeCFString(UTF8Ref("Broken")).get(), MakeCFString(UTF8Ref("no sections")).get(), Domain(),
                  PreferencesAnyUser(), PreferencesAnyHost());
  ASSERT_TRUE(SynchronizeCFPreferences(Domain(), PreferencesAnyUser(), PreferencesAnyHost()));
  char const* const names[] = {"Settings", "Sites", "Broken", "Options"};
  AutoCFString const keys[] = {MakeCFString(UTF8Ref(names[0])), MakeCFString(UTF8Ref(names[1])),
                               MakeCFString(UTF8Ref(names[2])), MakeCFString(UTF8Ref(names[3]))};
  auto const together = MacintoshPlatform::CFPreferenceSettingStore::ReadStores(
      {keys[0].get(), keys[1].get(), keys[2].get(), keys[3].get()}, Domain(), PreferencesAnyUser(),
      PreferencesAnyHost());
  ASSERT_EQ(together.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    auto const alone = MacintoshPlatform::CFPreferenceSettingStore::ReadStored(
        keys[i].get(), Domain(), PreferencesAnyUser(), PreferencesAnyHost());
    EXPECT_EQ(together[i].size(), alone.size()) << names[i];
    EXPECT_EQ(Names(SettingStoreSnapshot(together[i]).IteratorForSection(UTF8Ref("Client"))),
              Names(SettingStoreSnapshot(alone).IteratorForSection(UTF8Ref("Client"))))
        << names[i];
  }
  EXPECT_EQ(Names(SettingStoreSnapshot(together[0]).IteratorForSection(UTF8Ref("Client"))), "a ");
  EXPECT_TRUE(together[1].empty());
  EXPECT_TRUE(together[2].empty());
  EXPECT_EQ(Names(SettingStoreSnapshot(together[3]).IteratorForSection(UTF8Ref("GlobalOptions"))),
            "StoragePath ");
}

// A snapshot has no writers (a write through it does not compile); installed, it is what the
// readers see while the writable stores stay uninstalled, so shared code cannot write either.
TEST_F(SettingStoreSnapshotTest, IsInstalledForReadingOnlyAndNeverWritesTheFile) {
  static_assert(!std::is_base_of_v<MacintoshPlatform::SettingStore, SettingStoreSnapshot>);
  {
    auto store = Open();
    ASSERT_TRUE(store->Set(UTF8Ref("Client"), UTF8Ref("a"), UTF8Ref("1"), Instant(8)));
    auto options = Open("Options");
    ASSERT_TRUE(options->Set(UTF8Ref("GlobalOptions"), UTF8Ref("StoragePath"), UTF8Ref("/s"), Instant(8)));
  }
  std::string const before = ReadAll(File());
  auto const modified = std::filesystem::last_write_time(File());
  {
    MacintoshPlatform::AgentSettingSnapshots snapshots(Domain());
    EXPECT_EQ(&MacintoshPlatform::ZLNSettingReader(), &snapshots.Settings());
    EXPECT_EQ(&MacintoshPlatform::ZLNSitesReader(), &snapshots.Sites());
    EXPECT_EQ(&MacintoshPlatform::ZLNOptionReader(), &snapshots.Options());
    EXPECT_THROW(MacintoshPlatform::ZLNSettingStore(), MacintoshPlatform::SettingStoreNotInstalled);
    EXPECT_THROW(MacintoshPlatform::ZLNOptionStore(), MacintoshPlatform::SettingStoreNotInstalled);
    SettingIterator iterator = MacintoshPlatform::ZLNSettingReader().IteratorForSection(UTF8Ref("Client"));
    EXPECT_FALSE(iterator.Remove());
    EXPECT_FALSE(iterator.ResetDate());
    CopiedUString<UTF8> value;
    ASSERT_TRUE(MacintoshPlatform::FindStoredValue(MacintoshPlatform::ZLNOptionReader(), UTF8Ref("GlobalOptions"),
                                                   UTF8Ref("StoragePath"), value));
    EXPECT_EQ(AsStringView(value.Ref()), "/s");
    // The sections read through the readers; their writers find no store.
    bool found = false;
    EXPECT_EQ(AsStringView(MacintoshPlatform::ZLNClientSettingStore().GetString(UTF8Ref("a"), found).Ref()), "1");
    EXPECT_TRUE(found);
    EXPECT_THROW(MacintoshPlatform::ZLNClientSettingStore().SetString(UTF8Ref("a"), UTF8Ref("2")),
                 MacintoshPlatform::SettingStoreNotInstalled);
    EXPECT_THROW(MacintoshPlatform::ZLNGlobalOptionStore().Flush(), MacintoshPlatform::SettingStoreNotInstalled);
  }
  EXPECT_THROW(MacintoshPlatform::ZLNSettingReader(), MacintoshPlatform::SettingStoreNotInstalled);
  EXPECT_THROW(MacintoshPlatform::ZLNOptionReader(), MacintoshPlatform::SettingStoreNotInstalled);
  EXPECT_EQ(ReadAll(File()), before);
  EXPECT_EQ(std::filesystem::last_write_time(File()), modified);
}

// A reader that lives longer than one question reads the stores again whenever their file
// changed: replaced as the store writes it, rewritten in place to the same size with a later
// time, removed, or made again; reading again never writes the file.
TEST_F(SettingStoreSnapshotTest, RefreshReadsTheStoresAgainAfterTheirFileChanged) {
  auto const storeWrites = [](char const* value, std::int64_t date) {
    auto store = Open();
    ASSERT_TRUE(store->Set(UTF8Ref("Client"), UTF8Ref("a"), UTF8Ref(value), Instant(date)));
  };
  storeWrites("v-01", 1);
  MacintoshPlatform::AgentSettingSnapshots snapshots(Domain());
  struct Case {
    char const* change;
    std::function<void()> apply;
    char const* value;  // null: no such setting
  } const cases[] = {
      {"the store's write", [&] { storeWrites("v-02", 2); }, "v-02"},
      {"a rewrite in place to the same size with a later time",
       [&] {
         std::string text = ReadAll(File());
         std::size_t const at = text.find("v-02");
         ASSERT_NE(at, std::string::npos);
         text.replace(at, 4, "v-03");
         auto const modified = std::filesystem::last_write_time(File());
         std::fstream(File(), std::ios::in | std::ios::out | std::ios::binary) << text;
         std::filesystem::last_write_time(File(), modified + std::chrono::seconds(1));
       },
       "v-03"},
      {"the file removed", [&] { std::filesystem::remove(File()); }, nullptr},
      {"the file made again", [&] { storeWrites("v-04", 4); }, "v-04"},
  };
  for (Case const& c : cases) {
    c.apply();
    std::string const written = ReadAll(File());
    snapshots.Refresh();
    CopiedUString<UTF8> value;
    bool const found = MacintoshPlatform::FindStoredValue(MacintoshPlatform::ZLNSettingReader(),
                                                          UTF8Ref("Client"), UTF8Ref("a"), value);
    std::string const seen = found ? std::string(AsStringView(value.Ref())) : "none";
    EXPECT_EQ(seen, c.value ? c.value : "none") << c.change;
    EXPECT_EQ(ReadAll(File()), written) << c.change;
  }
}

// A reader of the agent's settings uses a clamped number as the agent would, without the
// repair the agent writes back.
TEST_F(SettingStoreSnapshotTest, ANumberOutOfRangeIsClampedWithoutAWrite) {
  {
    auto store = Open();
    ASSERT_TRUE(store->Set(UTF8Ref("Client"), UTF8Ref("n"), UTF8Ref("900"), Instant(8)));
  }
  std::string const before = ReadAll(File());
  {
    MacintoshPlatform::AgentSettingSnapshots snapshots(Domain());
    std::uint32_t value = 0;
    EXPECT_TRUE(MacintoshPlatform::GetSettingValueNumeric("n", value, 1, 500, 10,
                                                          MacintoshPlatform::ZLNClientSettingStore()));
    EXPECT_EQ(value, 500u);
  }
  EXPECT_EQ(ReadAll(File()), before);
}

// A deleted setting is not a stored value; an installed store is what readers see when no
// reader of its own is installed.
TEST_F(SettingStoreSnapshotTest, ReadersFallBackToTheInstalledStore) {
  auto store = Open();
  ASSERT_TRUE(store->Set(UTF8Ref("Client"), UTF8Ref("a"), UTF8Ref("1"), Instant(8)));
  ASSERT_TRUE(store->Clear(UTF8Ref("Client"), UTF8Ref("gone"), Instant(9)));
  MacintoshPlatform::InstallZLNSettingStore(store.get());
  EXPECT_EQ(static_cast<MacintoshPlatform::SettingStoreReader*>(&MacintoshPlatform::ZLNSettingReader()),
            static_cast<MacintoshPlatform::SettingStoreReader*>(store.get()));
  CopiedUString<UTF8> value(UTF8Ref("kept"));
  EXPECT_FALSE(MacintoshPlatform::FindStoredValue(*store, UTF8Ref("Client"), UTF8Ref("gone"), value));
  EXPECT_FALSE(MacintoshPlatform::FindStoredValue(*store, UTF8Ref("Client"), UTF8Ref("none"), value));
  EXPECT_EQ(AsStringView(value.Ref()), "kept");
  EXPECT_TRUE(MacintoshPlatform::FindStoredValue(*store, UTF8Ref("Client"), UTF8Ref("a"), value));
  EXPECT_EQ(AsStringView(value.Ref()), "1");
  MacintoshPlatform::InstallZLNSettingStore(nullptr);
}

}  // namespace setting_store_snapshot_test
