#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"
#include "SettingStoreFolder.h"

namespace MacintoshPlatform {
namespace {

AutoCFString S(std::string const& text) { return MakeCFString(UTF8Ref(text)); }
UStringRef<UTF8> U(std::string_view text) { return UTF8Ref(text); }

Instant At(std::int64_t seconds) { return Instant(seconds * 1000000 + 123457); }

class CFPreferenceSettingStoreTest : public zln_test::SettingStoreFolder<> {
 protected:
  std::string FileText() const {
    std::ifstream in(File(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteRaw(std::string const& key, AutoCFPropertyList const& value) {
    GeneralCFPreferenceSet set(S("com.example.agent").get(), PreferencesAnyUser(), PreferencesAnyHost());
    set.SetPreference(S(key).get(), value.get());
    ASSERT_TRUE(set.Synchronize());
  }
};

TEST_F(CFPreferenceSettingStoreTest, SettingsAndTombstonesSurviveTheFileWithMicrosecondDates) {
  {
    auto store = Open();
    EXPECT_TRUE(store->Set(U("Client"), U("Plain"), U("value"), At(100)));
    EXPECT_TRUE(store->Set(U("Client"), U("Undated"), U("x"), Instant::Never()));
    EXPECT_TRUE(store->Clear(U("Client"), U("Gone"), At(200)));
  }
  struct stat info {};
  ASSERT_EQ(::stat(File().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  auto store = Open();
  CFPreferenceSetting const* plain = store->Find("Client", "Plain");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->value, "value");
  EXPECT_EQ(plain->date.Microseconds(), At(100).Microseconds());
  EXPECT_TRUE(store->Find("Client", "Undated")->date.IsNever());
  CFPreferenceSetting const* gone = store->Find("Client", "Gone");
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(gone->deleted);
  EXPECT_EQ(gone->date.Microseconds(), At(200).Microseconds());
  // A change dated before the tombstone stays refused after a restart.
  bool refused = false;
  EXPECT_TRUE(store->Set(U("Client"), U("Gone"), U("back"), At(199), &refused));
  EXPECT_TRUE(refused);
}

// Held writes stay in memory until the last hold goes, which writes them all at once; a store
// written and not changed since is not written again when it goes.
TEST_F(CFPreferenceSettingStoreTest, HeldWritesGoToTheFileTogetherWhenTheLastHoldEnds) {
  auto store = Open();
  ASSERT_TRUE(store->Set(U("Client"), U("First"), U("1"), At(1)));
  std::string const before = FileText();
  store->HoldWrites();
  store->HoldWrites();
  EXPECT_TRUE(store->Set(U("Client"), U("Second"), U("2"), At(2)));
  EXPECT_TRUE(store->Set(U("Client"), U("Third"), U("3"), At(3)));
  EXPECT_TRUE(store->ReleaseWrites());
  EXPECT_EQ(FileText(), before);
  EXPECT_TRUE(store->ReleaseWrites());
  std::string const after = FileText();
  EXPECT_NE(after.find("Second"), std::string::npos) << after;
  EXPECT_NE(after.find("Third"), std::string::npos) << after;
  // A release without a hold writes as a flush does.
  EXPECT_TRUE(store->ReleaseWrites());
  ASSERT_EQ(::unlink(File().c_str()), 0);
  store.reset();
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(CFPreferenceSettingStoreTest, ATombstoneIsWrittenWithItsDateAlone) {
  Open()->Clear(U("Client"), U("Gone"), At(5));
  std::string const text = FileText();
  auto const at = text.find("<key>Gone</key>");
  ASSERT_NE(at, std::string::npos);
  std::string const rest = text.substr(at, text.find("</dict>", at) - at);
  EXPECT_NE(rest.find("<key>Date</key>"), std::string::npos);
  EXPECT_EQ(rest.find("<key>Value</key>"), std::string::npos);
}

struct DateCase {
  char const* what;
  bool checkDates;
  std::int64_t stored;
  std::int64_t given;
  bool refused;
};
void PrintTo(DateCase const& c, std::ostream* out) { *out << c.what; }

class DateRules : public CFPreferenceSettingStoreTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateRules, DecideWhetherALaterChangeIsApplied) {
  DateCase const& c = GetParam();
  auto store = Open("Options", c.checkDates);
  ASSERT_TRUE(store->Set(U("S"), U("N"), U("old"), At(c.stored)));
  bool refused = !c.refused;
  EXPECT_TRUE(store->Set(U("S"), U("N"), U("new"), At(c.given), &refused));
  EXPECT_EQ(refused, c.refused);
  EXPECT_EQ(store->Find("S", "N")->value, c.refused ? "old" : "new");
}

INSTANTIATE_TEST_SUITE_P(Cases, DateRules,
                         ::testing::Values(DateCase{"equal_date_accepted", true, 10, 10, false},
                                           DateCase{"later_date_accepted", true, 10, 11, false},
                                           DateCase{"older_date_refused", true, 10, 9, true},
                                           DateCase{"unchecked_store_takes_any_date", false, 10, 9, false}));

TEST_F(CFPreferenceSettingStoreTest, ClearingAMissingNameRefusesOlderSetsUntilDatesAreReset) {
  auto store = Open();
  EXPECT_TRUE(store->Clear(U("Client"), U("N"), At(50)));
  bool refused = false;
  EXPECT_TRUE(store->Set(U("Client"), U("N"), U("v"), At(40), &refused));
  EXPECT_TRUE(refused);
  EXPECT_FALSE(store->Clear(U("Client"), U("N"), At(30), &refused));
  EXPECT_TRUE(refused);
  EXPECT_TRUE(store->ResetDates());
  EXPECT_TRUE(store->Set(U("Client"), U("N"), U("v"), At(40), &refused));
  EXPECT_FALSE(refused);
  EXPECT_FALSE(store->Find("Client", "N")->deleted);
}

TEST_F(CFPreferenceSettingStoreTest, ProtectedNamesAreStoredObfuscated) {
  Open()->Set(U("Client"), U("_ZLNClient_Comm_ProxyPass"), U("secret"), At(1));
  EXPECT_NE(FileText().find("{obf}c2VjcmV0"), std::string::npos);
  EXPECT_EQ(FileText().find(">secret<"), std::string::npos);
}

TEST_F(CFPreferenceSettingStoreTest, ValueOnlyAndDateOnlyKeepTheOtherHalf) {
  auto store = Open();
  store->Set(U("Client"), U("N"), U("v"), At(3));
  store->SetValueOnly(U("Client"), U("N"), U("w"));
  EXPECT_EQ(store->Find("Client", "N")->date.Microseconds(), At(3).Microseconds());
  store->SetDateOnly(U("Client"), U("N"), At(4));
  EXPECT_EQ(store->Find("Client", "N")->value, "w");
  // A name created by a value-only change stays a tombstone without a date, and reads back so.
  store->SetValueOnly(U("Client"), U("New"), U("hidden"));
  store.reset();
  store = Open();
  ASSERT_NE(store->Find("Client", "New"), nullptr);
  EXPECT_TRUE(store->Find("Client", "New")->deleted);
  EXPECT_TRUE(store->Find("Client", "New")->date.IsNever());
}

TEST_F(CFPreferenceSettingStoreTest, PrefixRemovalIsCaseSensitive) {
  auto store = Open();
  store->Set(U("Client"), U("__Group_1"), U("a"), At(1));
  store->Set(U("Client"), U("__group_2"), U("b"), At(1));
  store->Set(U("Client"), U("Other"), U("c"), At(1));
  EXPECT_TRUE(store->RemoveSettingsWithPrefix(U("Client"), U("__Group_")));
  EXPECT_EQ(store->Find("Client", "__Group_1"), nullptr);
  EXPECT_NE(store->Find("Client", "__group_2"), nullptr);
  EXPECT_NE(store->Find("Client", "Other"), nullptr);
}

TEST_F(CFPreferenceSettingStoreTest, RenamingMovesSettingsAndAMissingSectionChangesNothing) {
  auto store = Open();
  store->RenameSection(U("Administrator"), U("Administrators"));
  EXPECT_FALSE(store->Changed());
  store->Set(U("Administrator"), U("alice"), U("1"), At(7));
  store->RenameSection(U("Administrator"), U("Administrators"));
  EXPECT_EQ(store->Find("Administrator", "alice"), nullptr);
  EXPECT_EQ(store->Find("Administrators", "alice")->date.Microseconds(), At(7).Microseconds());
  EXPECT_FALSE(store->Changed());
}

TEST_F(CFPreferenceSettingStoreTest, InvalidUtf8FailsEveryWriteAndStaysMarkedForRetry) {
  auto store = Open();
  EXPECT_FALSE(store->Set(U("Client"), U("Bad"), U("\xFF"), At(1)));
  EXPECT_TRUE(store->Changed());
  EXPECT_FALSE(store->Set(U("Client"), U("Good"), U("ok"), At(1)));
  EXPECT_TRUE(store->RemoveSetting(U("Client"), U("Bad")));
  EXPECT_TRUE(store->Flush());
  EXPECT_FALSE(store->Changed());
  EXPECT_EQ(Open()->Find("Client", "Good")->value, "ok");
}

class RecordingSink : public LogSink {
 public:
  RecordingSink() : m_previous(SetLogSink(this)) {}
  ~RecordingSink() override { SetLogSink(m_previous); }
  bool HasWriter(std::string_view) const override { return true; }
  void Write(std::string_view level, std::string_view message) override {
    messages.push_back(std::string(level) + ": " + std::string(message));
  }
  std::vector<std::string> messages;

 private:
  LogSink* m_previous;
};

TEST_F(CFPreferenceSettingStoreTest, AnUnreadableStoreStartsEmptyAndIsKeptAsideAndLoggedBeforeTheFirstWrite) {
  WriteRaw("Settings", AutoCFPropertyList(S("not a dictionary")));
  RecordingSink log;
  {
    auto store = Open();
    EXPECT_EQ(store->Find("Client", "ComputerId"), nullptr);
    EXPECT_TRUE(log.messages.empty());
    EXPECT_TRUE(store->Set(U("Client"), U("_ZLNClient_Comm_ProxyPass"), U("hunter2"), At(1)));
    EXPECT_TRUE(store->Set(U("Client"), U("New"), U("v"), At(1)));
  }
  // Logged once, naming the store and where it went, and never a value.
  ASSERT_EQ(log.messages.size(), 1u);
  EXPECT_EQ(
      log.messages[0],
      "error: The stored settings \"Settings\" could not be read; they were kept as \"Settings.unreadable\" "
      "and the store starts empty");
  std::string const text = FileText();
  EXPECT_NE(text.find("<key>Settings.unreadable</key>"), std::string::npos);
  EXPECT_NE(text.find("not a dictionary"), std::string::npos);
  EXPECT_EQ(Open()->Find("Client", "New")->value, "v");
}

TEST_F(CFPreferenceSettingStoreTest, ASectionHoldingANumberMakesTheWholeStoreUnreadable) {
  std::filesystem::create_directories(std::filesystem::path(File()).parent_path());
  {
    std::ofstream out(File(), std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict><key>Settings</key><dict>"
           "<key>Client</key><dict><key>ComputerId</key><dict><key>Value</key><string>42</string></dict></"
           "dict>"
           "<key>Broken</key><dict><key>N</key><integer>5</integer></dict>"
           "</dict></dict></plist>\n";
  }
  ASSERT_EQ(::chmod(File().c_str(), 0600), 0);
  {
    auto store = Open();
    EXPECT_EQ(store->Find("Client", "ComputerId"), nullptr);
    EXPECT_TRUE(store->Set(U("Client"), U("New"), U("v"), At(1)));
  }
  // The computer id is not lost: it stands aside, unread, beside the new store.
  std::string const text = FileText();
  auto const aside = text.find("<key>Settings.unreadable</key>");
  ASSERT_NE(aside, std::string::npos);
  EXPECT_NE(text.find("<string>42</string>", aside), std::string::npos);
}

TEST_F(CFPreferenceSettingStoreTest, IteratorsNameTheirSettingsAndMarkTombstones) {
  auto store = Open();
  store->Set(U("S"), U("b"), U("2"), At(2));
  store->Clear(U("S"), U("a"), At(1));
  store->Set(U("S"), U("c"), U("3"), At(3));
  SettingIterator all = store->IteratorForSection(U("S"));
  ASSERT_TRUE(all.Valid());
  std::string names;
  for (; !all.Done(); ++all) names += std::string(AsStringView(all->name.Ref())) + (all->deleted ? "-" : "+");
  EXPECT_EQ(names, "a-b+c+");
  EXPECT_FALSE(store->IteratorForSection(U("Missing")).Valid());
  store->RemoveSettings(U("Empty"));
  EXPECT_TRUE(store->IteratorForSection(U("Empty")).Valid());
  EXPECT_TRUE(store->IteratorForSection(U("Empty")).Done());
  EXPECT_FALSE(store->IteratorForSingleItem(U("S"), U("A")).Valid());
  EXPECT_TRUE(store->IteratorForSingleItem(U("S"), U("A")).Done());

  SettingIterator one = store->IteratorForSingleItem(U("S"), U("b"));
  ASSERT_FALSE(one.Done());
  EXPECT_TRUE(one.ResetDate());
  EXPECT_TRUE(store->Find("S", "b")->date.IsNever());
  SettingIterator walk = store->IteratorForSection(U("S"));
  ++walk;
  ++walk;
  EXPECT_TRUE(walk.Remove());
  EXPECT_EQ(store->Find("S", "c"), nullptr);
  EXPECT_TRUE(store->Changed());
}

// How a preferences file comes to be damaged: what the test does to a sound file.
struct DamageCase {
  char const* name;
  char const* cause;
  void (*damage)(std::string const& file, std::string const& elsewhere);
};

void PrintTo(DamageCase const& c, std::ostream* out) { *out << c.name; }

void DamageByCutting(std::string const& file, std::string const&) {
  ASSERT_EQ(::truncate(file.c_str(), std::filesystem::file_size(file) / 2), 0);
}
void DamageByEmptying(std::string const& file, std::string const&) {
  ASSERT_EQ(::truncate(file.c_str(), 0), 0);
}
void DamageByGroupWrite(std::string const& file, std::string const&) {
  ASSERT_EQ(::chmod(file.c_str(), 0620), 0);
}
void DamageByOthersWrite(std::string const& file, std::string const&) {
  ASSERT_EQ(::chmod(file.c_str(), 0602), 0);
}
void DamageByLink(std::string const& file, std::string const& elsewhere) {
  std::filesystem::rename(file, elsewhere);
  std::filesystem::create_symlink(elsewhere, file);
}

class DamagedFile : public CFPreferenceSettingStoreTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedFile, IsLoggedSetAsideAndReplacedBySoundFileOnTheNextWrite) {
  DamageCase const& c = GetParam();
  Open()->Set(U("Client"), U("N"), U("v"), At(1));
  std::string const elsewhere = m_root + "/elsewhere.plist";
  c.damage(File(), elsewhere);
  std::string const before = [&] {
    std::ifstream in(elsewhere, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  std::string const refusal = "Preferences file \"" + File() + "\" is refused: " + c.cause;
  RecordingSink log;
  SetPreferencesNotice([&](std::string_view text) { log.Write("notice", text); });
  {
    auto store = Open();
    EXPECT_EQ(store->Find("Client", "N"), nullptr);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0], "error: The stored settings \"Settings\" could not be read: " + refusal +
                                   "; the store starts empty");
    EXPECT_TRUE(store->Set(U("Client"), U("M"), U("w"), At(2)));
    EXPECT_TRUE(store->Flush());
  }
  SetPreferencesNotice(nullptr);
  ASSERT_EQ(log.messages.size(), 2u);
  EXPECT_EQ(log.messages[1], "notice: " + refusal + "; it was set aside as \"" + File() +
                                 ".damaged\" and a new file is written");
  struct stat info {};
  ASSERT_EQ(::lstat(File().c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(File() + ".damaged")));
  // A link is moved aside, never written through.
  std::ifstream in(elsewhere, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), before);
  EXPECT_EQ(Open()->Find("Client", "M")->value, "w");
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedFile,
    ::testing::Values(DamageCase{"CutShort", "it is not a property list (the text ends too early (line 10))",
                                 &DamageByCutting},
                      DamageCase{"Empty", "it is empty", &DamageByEmptying},
                      DamageCase{"GroupWritable", "others can write it", &DamageByGroupWrite},
                      DamageCase{"OthersWritable", "others can write it", &DamageByOthersWrite},
                      DamageCase{"SymbolicLink", "it is a symbolic link", &DamageByLink}),
    [](auto const& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace MacintoshPlatform
