/*
 * Exercises preferences kept as property list files, per user or for any user, under a temporary
 * system root. Changes are first held in memory, where reads already see them, and reach a file on
 * synchronisation; the tests then check the file, its mode and the value read back. Much of the
 * rest concerns files that are refused: damaged ones are set aside and replaced on the next write,
 * while one that merely cannot be opened stays and fails the write. The fixture redirects both the
 * root and HOME, so paths must be built through its helpers.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Files/SystemRoot.h"
#include "Platform/CFValues.h"
#include "Platform/Preferences.h"
#include "Platform/PropertyListXML.h"
#include "TemporaryFolder.h"

namespace preferences_test {

namespace {

AutoCFString S(std::string const& text) { return MakeCFString(UTF8Ref(text)); }

std::string Host() {
  // The buffer starts zeroed and its last byte is withheld from gethostname, so the name stays
  // terminated even if it is cut short.
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

std::string TextOf(AutoCFPropertyList const& value) { return CFCast<CFStringRef>(value)->Text(); }

class PreferencesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before HOME is replaced below. An empty optional means that the variable was unset, in
    // which case TearDown removes it again.
    if (char const* home = std::getenv("HOME")) m_home = home;
    SystemRoot::Reset(m_folder.PathOf("root"));
    ::setenv("HOME", m_folder.PathOf("home").c_str(), 1);
  }
  void TearDown() override {
    SystemRoot::Reset("");
    if (m_home) {
      ::setenv("HOME", m_home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  std::string AnyUserFile(std::string const& app) const {
    return m_folder.PathOf("root/Library/Preferences/" + app + ".plist");
  }
  // Under the root: the real home lies outside it.
  std::string UserFile(std::string const& app) const {
    // The whole home path is appended to the root. With a temporary folder /tmp/t the file is
    // /tmp/t/root/tmp/t/home/.config/zln/preferences/NAME.plist.
    return m_folder.PathOf("root" + m_folder.PathOf("home/.config/zln/preferences/" + app + ".plist"));
  }

  zln_test::TemporaryFolder m_folder;
  std::optional<std::string> m_home;
};

TEST_F(PreferencesTest, AValueSetForAnyUserOnThisHostIsWrittenPrivatelyAndReadBack) {
  AutoCFString const app = S("com.example.one");
  {
    GeneralCFPreferenceSet set(app, PreferencesAnyUser(), PreferencesCurrentHost());
    set.SetPreference(S("Settings"), S("value"));
    EXPECT_TRUE(set.Synchronize());
    EXPECT_EQ(TextOf(set.CopyPreference(S("Settings"))), "value");
  }
  std::string const file =
      m_folder.PathOf("root/Library/Preferences/ByHost/com.example.one." + Host() + ".plist");
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  // Only the owner may read or write the file, whatever the process's umask would have allowed.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(TextOf(CopyAppPreference(S("Settings"), app)), "value");
  // Writing goes through a temporary neighbour, so the folder must hold the finished file and
  // nothing else.
  for (auto const& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path())) {
    EXPECT_EQ(entry.path().string(), file) << "a temporary file was left behind";
  }
}

TEST_F(PreferencesTest, TheCurrentUserComesBeforeAnyUser) {
  AutoCFString const app = S("com.example.two");
  // The machine-wide value goes in first and stays throughout, so it can show through before the
  // user's value exists and again after it is removed.
  SetCFPreference(S("k"), S("machine"), app, PreferencesAnyUser(), PreferencesAnyHost());
  SynchronizeCFPreferences(app, PreferencesAnyUser(), PreferencesAnyHost());
  EXPECT_EQ(TextOf(CopyAppPreference(S("k"), app)), "machine");
  AppPreferenceSet mine(app);
  mine.SetPreference(S("k"), S("mine"));
  // Held changes are seen before they are written.
  EXPECT_EQ(TextOf(mine.CopyPreference(S("k"))), "mine");
  mine.Synchronize();
  EXPECT_TRUE(std::filesystem::exists(UserFile("com.example.two")));
  EXPECT_EQ(TextOf(CopyAppPreference(S("k"), app)), "mine");
  // A null value removes the key from the user's domain only, so the search goes on to the
  // any-user file and finds "machine" again.
  mine.SetPreference(S("k"), nullptr);
  mine.Synchronize();
  EXPECT_EQ(TextOf(CopyAppPreference(S("k"), app)), "machine");
  EXPECT_THROW(CopyAppPreference(S("absent"), app), CFPreferencesCopyAppValueFailed);
}

TEST_F(PreferencesTest, WritingKeepsTheOtherKeysOfTheFile) {
  AutoCFString const app = S("com.example.three");
  // The old key exists only on disk, so it survives only if synchronising merges the held change
  // into the file's content. The mode is set to 0600 because a file that others can write would be
  // refused.
  m_folder.Write("root/Library/Preferences/com.example.three.plist",
                 "<plist><dict><key>old</key><integer>1</integer></dict></plist>");
  ::chmod(AnyUserFile("com.example.three").c_str(), 0600);
  SetCFPreference(S("new"), MakeCFNumber(2LL), app, PreferencesAnyUser(), PreferencesAnyHost());
  SynchronizeCFPreferences(app, PreferencesAnyUser(), PreferencesAnyHost());
  EXPECT_EQ(CFCast<CFNumberRef>(CopyAppPreference(S("old"), app))->Integer(), 1);
  EXPECT_EQ(CFCast<CFNumberRef>(CopyAppPreference(S("new"), app))->Integer(), 2);
}

// The cause is the exact text expected after "is refused: ", both in the exception and in the
// notice.
struct RefusedCase {
  char const* name;
  mode_t mode;
  bool symbolicLink;
  char const* content;
  char const* cause;
};

void PrintTo(RefusedCase const& c, std::ostream* out) { *out << c.name; }

// One byte beyond what the reader takes.
char const* OverlongPropertyList() {
  // "<dict/>" has 7 bytes and the padding 8388608 - 6, giving 8388609, one more than the limit.
  // The string is static because the table keeps just the pointer.
  static std::string const text = "<dict/>" + std::string((std::size_t(8) << 20) - 6, ' ');
  return text.c_str();
}

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in beside the fixture's.
class PreferencesRefused : public PreferencesTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(PreferencesRefused, FileIsNotRead) {
  RefusedCase const& c = GetParam();
  std::string const app = std::string("com.example.refused.") + c.name;
  std::string const file = AnyUserFile(app);
  // Written in every case, not only for links, so that the later check that it is unchanged
  // applies to all rows. For a link, chmod follows it, and the mode lands on this target.
  std::string const target = m_folder.Write("elsewhere.plist", c.content);
  if (c.symbolicLink) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::filesystem::create_symlink(target, file);
  } else {
    m_folder.Write("root/Library/Preferences/" + app + ".plist", c.content);
  }
  ::chmod(c.symbolicLink ? target.c_str() : file.c_str(), c.mode);
  try {
    CopyAppPreference(S("k"), S(app));
    FAIL() << "the file was read";
  } catch (PreferencesFileRefused const& refused) {
    EXPECT_EQ(std::string(refused.what()), "Preferences file \"" + file + "\" is refused: " + c.cause);
  }
  std::vector<std::string> notices;
  // The callback holds a reference to the local vector, so it is cleared again before the vector
  // goes out of scope.
  SetPreferencesNotice([&](std::string_view text) { notices.emplace_back(text); });
  SetCFPreference(S("k"), S("v"), S(app), PreferencesAnyUser(), PreferencesAnyHost());
  // Reading the damaged file throws, yet writing over it succeeds: the old file is renamed and the
  // new one starts with just the held change.
  EXPECT_TRUE(SynchronizeCFPreferences(S(app), PreferencesAnyUser(), PreferencesAnyHost()));
  SetPreferencesNotice(nullptr);
  // The damaged file stands aside as it was, a link as a link, and what a link led to is
  // untouched; the new file is a private regular file that reads back.
  std::string const aside = file + ".damaged";
  struct stat status {};
  // lstat describes the link itself; stat would follow it and hide whether the link or its target
  // was moved.
  ASSERT_EQ(::lstat(aside.c_str(), &status), 0);
  EXPECT_EQ(S_ISLNK(status.st_mode), c.symbolicLink);
  EXPECT_EQ(m_folder.Read("elsewhere.plist"), c.content);
  if (!c.symbolicLink) {
    EXPECT_EQ(m_folder.Read("root/Library/Preferences/" + app + ".plist.damaged"), c.content);
  }
  ASSERT_EQ(::lstat(file.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(TextOf(CopyAppPreference(S("k"), S(app))), "v");
  // Comparing the whole list also shows that exactly one notice was given, although the file was
  // read as well as written.
  EXPECT_EQ(notices,
            std::vector<std::string>{"Preferences file \"" + file + "\" is refused: " + c.cause +
                                     "; it was set aside as \"" + aside + "\" and a new file is written"});
}

// Write permission for the group alone (0620) is refused just as for everyone (0666). The names
// become part of the test names and of the application names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferencesRefused,
    ::testing::Values(RefusedCase{"WritableByOthers", 0666, false, "<dict/>", "others can write it"},
                      RefusedCase{"WritableByGroup", 0620, false, "<dict/>", "others can write it"},
                      RefusedCase{"SymbolicLink", 0600, true, "<dict/>", "it is a symbolic link"},
                      RefusedCase{"NoDictionary", 0600, false, "<array/>", "it holds no dictionary"},
                      RefusedCase{"TooLarge", 0600, false, OverlongPropertyList(),
                                  "it is larger than the 8388608 bytes a preferences file may have"},
                      RefusedCase{"NoPropertyList", 0600, false, "<dict>",
                                  "it is not a property list (the text ends too early (line 1))"},
                      RefusedCase{"CutShort", 0600, false, "<plist><dict><key>k</key><str",
                                  "it is not a property list (a tag is not closed (line 1))"},
                      RefusedCase{"Empty", 0600, false, "", "it is empty"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PreferencesTest, AFileTooLargeOrOfAnotherUserIsSetAsideLikeOtherDamage) {
  // A null cause means that the message is not compared, only the exception type.
  struct Case {
    char const* name;
    std::size_t bytes;
    bool foreign;
    char const* cause;
  };
  for (Case const& c : {Case{"large", kMaximumPropertyListBytes + 1, false, nullptr},
                        Case{"foreign", 7, true, "another user owns it"}}) {
    // Giving a file to another user needs root, so for other users this row is skipped and the
    // large one still runs.
    if (c.foreign && ::geteuid() != 0) continue;  // only root can give a file away
    std::string const app = std::string("com.example.aside.") + c.name;
    std::string const file = m_folder.Write("root/Library/Preferences/" + app + ".plist", std::string(c.bytes, 'x'));
    ::chmod(file.c_str(), 0600);
    if (c.foreign) {
      ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    try {
      CopyAppPreference(S("k"), S(app));
      ADD_FAILURE() << c.name << ": the file was read";
    } catch (PreferencesFileDamaged const& damaged) {
      if (c.cause) {
        EXPECT_EQ(std::string(damaged.what()), "Preferences file \"" + file + "\" is refused: " + c.cause);
      }
    }
    SetCFPreference(S("k"), S("v"), S(app), PreferencesAnyUser(), PreferencesAnyHost());
    EXPECT_TRUE(SynchronizeCFPreferences(S(app), PreferencesAnyUser(), PreferencesAnyHost())) << c.name;
    // The size stands for the content: the file set aside has as many bytes as were written, so it
    // was moved and not cut or rewritten.
    EXPECT_EQ(std::filesystem::file_size(file + ".damaged"), c.bytes) << c.name;
    EXPECT_EQ(TextOf(CopyAppPreference(S("k"), S(app))), "v") << c.name;
  }
}

TEST_F(PreferencesTest, AFileThatCannotBeOpenedForAPassingCauseStaysAndFailsTheWrite) {
  AutoCFString const app = S("com.example.passing");
  std::string const file =
      m_folder.Write("root/Library/Preferences/com.example.passing.plist", "<plist><dict/></plist>");
  ::chmod(file.c_str(), 0600);
  // The change is held before access is taken away, so that the synchronisation below has
  // something to write.
  SetCFPreference(S("k"), S("v"), app, PreferencesAnyUser(), PreferencesAnyHost());
  // Permission denied says nothing about the file itself. Root reads whatever the mode says, so
  // it takes another user's identity for the moment instead.
  bool const root = ::geteuid() == 0;
  // The outcome is kept and asserted later, because a fatal assertion here would leave the test
  // with the identity or mode still changed.
  bool const changed = root ? ::seteuid(65534) == 0 : ::chmod(file.c_str(), 0) == 0;
  bool damaged = false;
  bool refused = false;
  bool failed = false;
  try {
    CopyAppPreference(S("k"), app);
  } catch (PreferencesFileDamaged const&) {
    // PreferencesFileDamaged is also a PreferencesFileRefused, so its handler has to come first;
    // otherwise damage would be counted as a mere refusal. The last handler swallows anything else
    // so that the access is restored in every case.
    damaged = true;
  } catch (PreferencesFileRefused const&) {
    refused = true;
  } catch (...) {
  }
  try {
    SynchronizeCFPreferences(app, PreferencesAnyUser(), PreferencesAnyHost());
  } catch (CFPreferencesSynchronizeFailed const&) {
    failed = true;
  }
  if (root) {
    // Restored before the results are checked, since the checks and the fixture's cleanup need the
    // original access.
    ASSERT_EQ(::seteuid(0), 0);
  } else {
    ::chmod(file.c_str(), 0600);
  }
  ASSERT_TRUE(changed);
  EXPECT_FALSE(damaged);
  EXPECT_TRUE(refused);
  EXPECT_TRUE(failed);
  // Setting the file aside here would lose good content for a cause that may pass, so the file
  // must keep its place and its bytes.
  EXPECT_FALSE(std::filesystem::exists(file + ".damaged"));
  EXPECT_EQ(m_folder.Read("root/Library/Preferences/com.example.passing.plist"), "<plist><dict/></plist>");
  // Once the file can be read again the held change is written.
  EXPECT_TRUE(SynchronizeCFPreferences(app, PreferencesAnyUser(), PreferencesAnyHost()));
  EXPECT_EQ(TextOf(CopyAppPreference(S("k"), app)), "v");
}

TEST_F(PreferencesTest, UnderARootNothingInTheRealHomeIsRead) {
  AutoCFString const app = S("com.example.shadow");
  // This is the path HOME really names, not its counterpart under the root. The user's domain is
  // searched first, so reading it would give "outside" instead of "inside".
  m_folder.Write("home/.config/zln/preferences/com.example.shadow.plist",
                 "<plist><dict><key>k</key><string>outside</string></dict></plist>");
  ::chmod(m_folder.PathOf("home/.config/zln/preferences/com.example.shadow.plist").c_str(), 0600);
  SetCFPreference(S("k"), S("inside"), app, PreferencesAnyUser(), PreferencesAnyHost());
  SynchronizeCFPreferences(app, PreferencesAnyUser(), PreferencesAnyHost());
  EXPECT_EQ(TextOf(CopyAppPreference(S("k"), app)), "inside");
}

TEST_F(PreferencesTest, TheTemporariesOfAKilledWriterAreRemovedAndNothingElse) {
  AutoCFString const app = S("com.example.left");
  std::string const folder = "root/Library/Preferences/";
  // A temporary is the file's own name plus ".new-" and six characters. "Ab12C" has five, and the
  // other application's file has a different stem, so both must survive, as must the preferences
  // file and the damaged copy.
  for (char const* name :
       {"com.example.left.plist", "com.example.left.plist.new-Ab12Cd", "com.example.left.plist.new-Ab12C",
        "com.example.other.plist.new-Ab12Cd", "com.example.left.plist.damaged"}) {
    m_folder.Write(folder + name, "x");
  }
  std::string const target = m_folder.Write("elsewhere", "kept");
  // "LinkXY" fits the pattern, so the link is removed, but the file it points to must stay.
  std::filesystem::create_symlink(target, m_folder.PathOf(folder + "com.example.left.plist.new-LinkXY"));
  RemoveAbandonedPreferenceFiles(app, PreferencesAnyUser(), PreferencesAnyHost());
  std::vector<std::string> left;
  for (auto const& entry : std::filesystem::directory_iterator(m_folder.PathOf(folder)))
    left.push_back(entry.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted before they are compared.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"com.example.left.plist", "com.example.left.plist.damaged",
                                            "com.example.left.plist.new-Ab12C",
                                            "com.example.other.plist.new-Ab12Cd"}));
  EXPECT_EQ(m_folder.Read("elsewhere"), "kept");
}

TEST_F(PreferencesTest, AFailedSynchronisationOnDestructionIsDropped) {
  // A file where the folder should be makes every write fail.
  m_folder.Write("root/Library", "");
  AutoCFString const app = S("com.example.four");
  {
    // The set still has its unwritten change when the block ends, so an exception escaping its
    // destructor would end the program. Reaching the line after the block shows that none did.
    GeneralCFPreferenceSet set(app, PreferencesAnyUser(), PreferencesAnyHost());
    set.SetPreference(S("k"), S("v"));
    try {
      set.Synchronize();
      FAIL();
    } catch (CFPreferencesSynchronizeFailed const& failure) {
      EXPECT_NE(std::string(failure.what()).find("cannot be made"), std::string::npos) << failure.what();
    }
  }
  // The change outlives the set, so synchronising the whole application fails too, reported
  // through a separate exception type.
  EXPECT_THROW(SynchronizeAppPreferences(app), CFPreferencesAppSynchronizeFailed);
}

TEST_F(PreferencesTest, DomainsThatNameNoFileCannotBeWritten) {
  // "../escape" would climb from Preferences to root/Library/escape.plist. The null user in the
  // second pair is a marker, replaced below by a user name other than the current one.
  for (auto const& [app, user] :
       {std::pair("../escape", PreferencesAnyUser()), std::pair("ok", static_cast<CFStringRef>(nullptr))}) {
    // Keeps the made-up name alive for the iteration, because who is a plain reference that owns
    // nothing.
    AutoCFString const owner = user ? AutoCFString() : S("someone-else-entirely");
    CFStringRef const who = user ? user : owner.get();
    SetCFPreference(S("k"), S("v"), S(app), who, PreferencesAnyHost());
    EXPECT_THROW(SynchronizeCFPreferences(S(app), who, PreferencesAnyHost()), CFPreferencesSynchronizeFailed)
        << app;
  }
  EXPECT_FALSE(std::filesystem::exists(m_folder.PathOf("root/Library/escape.plist")));
}

// Several keys read together answer each key as a read of it alone would: the search stops at
// the first domain holding the key, so a refused file fails only the keys whose search reaches it,
// and fails each of them.
TEST_F(PreferencesTest, KeysReadTogetherAnswerAsEachReadAlone) {
  // Expected entries are compared with this array by address, not by text, so a row must use
  // kRefused itself.
  constexpr char kRefused[] = "(refused)";
  struct Case {
    char const* name;
    char const* machineFile;  // any user, any host; null: no file
    char const* expected[3];  // "a", "b", "c"; null: no domain holds it
  };
  // The user's file holds just "a". In the "damaged" row "a" is therefore found before the
  // any-user file is reached, while "b" and "c" both go on to it and fail.
  for (Case const& c : {
           Case{"both",
                "<plist><dict><key>a</key><string>machine-a</string><key>b</key><string>machine-b</string>"
                "</dict></plist>",
                {"user-a", "machine-b", nullptr}},
           Case{"damaged", "<array/>", {"user-a", kRefused, kRefused}},
           Case{"absent", nullptr, {"user-a", nullptr, nullptr}},
       }) {
    std::string const app = std::string("com.example.together.") + c.name;
    ::chmod(m_folder
                .Write("root" + m_folder.PathOf("home/.config/zln/preferences/" + app + ".plist"),
                       "<plist><dict><key>a</key><string>user-a</string></dict></plist>")
                .c_str(),
            0600);
    if (c.machineFile)
      ::chmod(m_folder.Write("root/Library/Preferences/" + app + ".plist", c.machineFile).c_str(), 0600);
    // One reading serves all three keys, so in the "damaged" row "c" shows that the failure met
    // for "b" is raised again and not taken for an absent key.
    AppPreferenceReading reading(S(app));
    for (int i = 0; i < 3; ++i) {
      AutoCFString const key = S(std::string(1, static_cast<char>('a' + i)));
      char const* const expected = c.expected[i];
      std::string const where = std::string(c.name) + " " + key->Text();
      if (expected == nullptr) {
        // The two ways of reading differ for a key nobody holds: Copy returns an empty value,
        // CopyAppPreference throws.
        EXPECT_FALSE(reading.Copy(key)) << where;
        EXPECT_THROW(CopyAppPreference(key, S(app)), CFPreferencesCopyAppValueFailed) << where;
      } else if (expected == kRefused) {
        EXPECT_THROW(reading.Copy(key), PreferencesFileDamaged) << where;
        EXPECT_THROW(CopyAppPreference(key, S(app)), PreferencesFileDamaged) << where;
      } else {
        EXPECT_EQ(TextOf(reading.Copy(key)), expected) << where;
        EXPECT_EQ(TextOf(CopyAppPreference(key, S(app))), expected) << where;
      }
    }
    // A null key is an error and not an absent key, so here Copy throws too.
    EXPECT_THROW(reading.Copy(nullptr), CFPreferencesCopyAppValueFailed) << c.name;
  }
}

// A file is read once for all keys, whatever changes it afterwards, while the changes held in
// memory are looked up for every key.
TEST_F(PreferencesTest, KeysReadTogetherReadEachFileOnce) {
  AutoCFString const app = S("com.example.once");
  std::string const file = m_folder.Write("root/Library/Preferences/com.example.once.plist",
                                          "<plist><dict><key>b</key><string>first</string></dict></plist>");
  ::chmod(file.c_str(), 0600);
  AppPreferenceReading reading(app);
  EXPECT_EQ(TextOf(reading.Copy(S("b"))), "first");
  // The file changes after its first read. The reading must keep "first" and not see "c", while
  // the separate CopyAppPreference call below reads the new content.
  m_folder.Write(
      "root/Library/Preferences/com.example.once.plist",
      "<plist><dict><key>b</key><string>second</string><key>c</key><string>new</string></dict></plist>");
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(TextOf(reading.Copy(S("b"))), "first");
  EXPECT_FALSE(reading.Copy(S("c")));
  EXPECT_EQ(TextOf(CopyAppPreference(S("c"), app)), "new");
  SetCFPreference(S("c"), S("held"), app, PreferencesAnyUser(), PreferencesAnyHost());
  // The null is held as a removal in memory, which hides the "first" that the reading still has
  // from the file.
  SetCFPreference(S("b"), nullptr, app, PreferencesAnyUser(), PreferencesAnyHost());
  EXPECT_EQ(TextOf(reading.Copy(S("c"))), "held");
  // Removed in that domain and held by no later one.
  EXPECT_FALSE(reading.Copy(S("b")));
}

}  // namespace

}  // namespace preferences_test
