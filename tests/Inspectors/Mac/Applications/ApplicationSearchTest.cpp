// The index of desktop entries and the folder walk over a fixture system root: what each lists,
// what it leaves out, the bounds on what it reads, and the day-long list cache.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Applications/ApplicationSearch.h"
#include "tests/TestRoot.h"

namespace application_search_test {

namespace fs = std::filesystem;
using namespace MacintoshPlatform;

// Checks how applications are found on disk, from the text of a desktop entry up to whole folder
// trees. Index tests write files below a temporary root, turn a user list into folders with
// DesktopEntryFolders and hand these to SearchApplicationIndex. Walk tests give ScanForApps a top
// folder and compare the exact order of its results. The fixture sets the global SystemRoot before
// a test and puts it back afterwards, while the plain TEST cases work on text or on times passed
// in and need no root.
class FakeUsers : public LocalUserList {
 public:
  explicit FakeUsers(std::vector<LocalUser> users) : m_users(std::move(users)) {}
  std::vector<LocalUser> Users() const override { return m_users; }

 private:
  std::vector<LocalUser> m_users;
};

// Permissions are set outright, so the umask does not decide whether a file can be executed. The
// default has no execute bit, which the index needs to see before it lists a program.
void Write(fs::path const& path, std::string const& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, perms);
}

constexpr fs::perms kExecutable = fs::perms::owner_all;

// A minimal 64-bit little-endian ELF header of the type, with one program header of the type
// given (0 for none).
std::string Elf(unsigned type, unsigned programHeader) {
  // The 64-byte file header and one 56-byte program header, 120 bytes in all. Fields not set below
  // stay zero.
  std::string bytes(64 + 56, '\0');
  bytes[0] = 0x7f;
  bytes[1] = 'E';
  bytes[2] = 'L';
  bytes[3] = 'F';
  bytes[4] = 2;
  bytes[5] = 1;
  // The type is a 16-bit little-endian field, so its low byte is enough for the values used here:
  // 2 for an executable, 3 for a shared object.
  bytes[16] = static_cast<char>(type);
  bytes[32] = 64;  // program header table offset
  bytes[54] = 56;  // entry size
  // With a count of 0 the entry that follows does not belong to the table, though its bytes are
  // still in the file.
  bytes[56] = programHeader ? 1 : 0;
  // The entry's type is its first field, at offset 64 where the table starts. 1 is a loadable
  // segment, 3 names the interpreter that a dynamically linked program needs.
  bytes[64] = static_cast<char>(programHeader);
  return bytes;
}

class ApplicationSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("appsearch-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Results are compared with paths built from m_root, so links in the temporary path are
    // resolved first.
    m_root = fs::canonical(pattern);
    SystemRoot::Reset(m_root.string());
  }
  void TearDown() override {
    SystemRoot::Reset("/");
    fs::remove_all(m_root);
  }
  fs::path m_root;
};

// The Exec of the other group is passed over, and the later Exec=second does not replace the
// first. Blanks around the equals sign go, Comment[de] does not stand in for Comment, \s becomes a
// space and the carriage return is dropped.
TEST(DesktopEntryText, KeysOfTheMainGroupOnlyFirstWins) {
  DesktopEntry const entry = ParseDesktopEntry(
      "[Other]\nExec=wrong\n[Desktop Entry]\n# note\nExec = gedit %U\nExec=second\nComment[de]=Text\n"
      "Comment=Edit\\stext\r\nTryExec=\n");
  EXPECT_EQ(entry.exec, "gedit %U");
  EXPECT_EQ(entry.comment, "Edit text");
  EXPECT_EQ(entry.tryExec, "");
}

// Quotes keep a space inside the word, and a backslash inside them keeps the next quote as text.
// %% gives one percent sign, while a field code such as %f vanishes, so "prog%f" gives "prog". A
// missing closing quote ends the word at the end of the line.
TEST(DesktopEntryText, FirstCommandWord) {
  struct Case {
    char const* line;
    char const* word;
  } const cases[] = {
      {"/usr/lib/firefox-esr/firefox-esr %u", "/usr/lib/firefox-esr/firefox-esr"},
      {"  gedit %U", "gedit"},
      {"\"/opt/My App/run\" --x", "/opt/My App/run"},
      {"\"/opt/a\\\"b\"", "/opt/a\"b"},
      {"prog%%x", "prog%x"},
      {"prog%f", "prog"},
      {"", ""},
      {"\"unterminated", "unterminated"},
  };
  for (Case const& c : cases) EXPECT_EQ(FirstCommandWord(c.line), c.word) << c.line;
  // A TryExec that is not empty wins over Exec, and either is cut to its first word.
  EXPECT_EQ(EntryProgram({"exec", "tryexec arg", ""}), "tryexec");
  EXPECT_EQ(EntryProgram({"exec arg", "", ""}), "exec");
}

// The bundle is what stands before /Contents/MacOS/, matched in either case. With nothing before
// it, or with another folder in place of MacOS, the result is empty.
TEST(ApplicationBundles, LocationOfAnExecutable) {
  struct Case {
    char const* path;
    char const* bundle;
  } const cases[] = {
      {"/opt/Foo.app/Contents/MacOS/foo", "/opt/Foo.app"},
      {"/x/contents/macos/y", "/x"},
      {"/usr/bin/ls", ""},
      {"/Contents/MacOS/y", ""},
      {"/a/Contents/Other/y", ""},
      {"y", ""},
  };
  for (Case const& c : cases) EXPECT_EQ(ApplicationLocation(c.path), c.bundle) << c.path;
}

// Of six files in the folder two are listed. The others fail in turn: a program that does not
// exist, one without the execute bit, a relative path with a folder in it, and a file name that
// does not end in .desktop.
TEST_F(ApplicationSearchTest, IndexListsProgramsInNameOrderAndLeavesMissingOnesOut) {
  Write(m_root / "usr/lib/firefox-esr/firefox-esr", "x", kExecutable);
  Write(m_root / "usr/bin/gedit", "x", kExecutable);
  Write(m_root / "usr/bin/notexec", "x");
  fs::path const apps = m_root / "usr/share/applications";
  Write(apps / "gedit.desktop", "[Desktop Entry]\nExec=gedit %U\nComment=Edit text\n");
  Write(apps / "firefox-esr.desktop",
        "[Desktop Entry]\nExec=/usr/lib/firefox-esr/firefox-esr %u\nComment=Browse the Web\n");
  Write(apps / "gone.desktop", "[Desktop Entry]\nExec=/usr/bin/gone\n");
  Write(apps / "plain.desktop", "[Desktop Entry]\nExec=notexec\n");
  Write(apps / "relative.desktop", "[Desktop Entry]\nExec=usr/bin/gedit\n");
  Write(apps / "notes.txt", "[Desktop Entry]\nExec=gedit\n");
  FakeUsers const none({});
  std::vector<IndexedApplication> const found = SearchApplicationIndex(DesktopEntryFolders(&none));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].path, (m_root / "usr/lib/firefox-esr/firefox-esr").string());
  EXPECT_EQ(found[0].comment, "Browse the Web");
  EXPECT_EQ(found[1].path, (m_root / "usr/bin/gedit").string());
  EXPECT_EQ(ApplicationComment(DesktopEntryFolders(&none), found[0].path), "Browse the Web");
  EXPECT_EQ(ApplicationComment(DesktopEntryFolders(&none), found[1].path), "Edit text");
  // The file exists, but its program did not get into the index, so there is no comment to find.
  EXPECT_EQ(ApplicationComment(DesktopEntryFolders(&none), (m_root / "usr/bin/notexec").string()), "");

  std::vector<IndexedApplication> const scoped =
      SearchApplicationIndex(DesktopEntryFolders(&none), (m_root / "usr/bin").string());
  ASSERT_EQ(scoped.size(), 1u);
  EXPECT_EQ(scoped[0].path, (m_root / "usr/bin/gedit").string());
  // "usr/bi" begins the text of "usr/bin" but is another folder, so the scope has to match whole
  // path components.
  EXPECT_TRUE(SearchApplicationIndex(DesktopEntryFolders(&none), (m_root / "usr/bi").string()).empty());
}

TEST_F(ApplicationSearchTest, IndexReadsOnlyBoundedRegularFilesAndStaysUnderTheRoot) {
  Write(m_root / "usr/bin/tool", "x", kExecutable);
  fs::path const apps = m_root / "usr/share/applications";
  // The two lines before the filler take 26 bytes, so this file is 26 bytes over the limit.
  // small.desktop below has a filler 30 shorter and ends 4 bytes under it.
  Write(apps / "big.desktop", "[Desktop Entry]\nExec=tool\n" + std::string(kDesktopFileLimit, '#'));
  Write(m_root / "elsewhere.desktop", "[Desktop Entry]\nExec=tool\n");
  // The target lies inside the root and would be a valid entry, so it is the link itself that
  // keeps it out.
  fs::create_symlink(m_root / "elsewhere.desktop", apps / "link.desktop");
  // Opening a FIFO to read waits for a writer by default, and none comes here: an index that
  // opened it that way would hang the test.
  ASSERT_EQ(::mkfifo((apps / "fifo.desktop").c_str(), 0600), 0);
  // A program reached through a link out of the root is not the examined computer's.
  fs::create_symlink("/bin/sh", m_root / "usr/bin/escape");
  Write(apps / "escape.desktop", "[Desktop Entry]\nExec=escape\n");
  EXPECT_TRUE(SearchApplicationIndex(DesktopEntryFolders(nullptr)).empty());

  Write(apps / "small.desktop", "[Desktop Entry]\nExec=tool\n" + std::string(kDesktopFileLimit - 30, '#'));
  // The refused files are still in the folder, so the one result also shows that they do not stop
  // the search.
  EXPECT_EQ(SearchApplicationIndex(DesktopEntryFolders(nullptr)).size(), 1u);
}

// Four system folders come first, then a's at index 4. b has no home and ends the list, so c is
// left out although it has one.
TEST_F(ApplicationSearchTest, UserFoldersEndAtAUserWithoutHome) {
  FakeUsers const users({{"a", "/home/a"}, {"b", std::nullopt}, {"c", "/home/c"}});
  std::vector<std::string> const folders = DesktopEntryFolders(&users);
  ASSERT_EQ(folders.size(), 5u);
  EXPECT_EQ(folders[4], (m_root / "home/a/.local/share/applications").string());
  EXPECT_EQ(folders[0], (m_root / "usr/share/applications").string());
}

// A user owns everything below the home folder: a link there must not lead the index to entries
// elsewhere, outside the root or in folders the user cannot read.
TEST_F(ApplicationSearchTest, IndexFollowsNoLinkAUserPlacedBelowTheHome) {
  // A sibling of the root, which TearDown does not remove. Cleanup does so even when an ASSERT
  // leaves the test early.
  fs::path const outside = m_root.parent_path() / (m_root.filename().string() + "-outside");
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } const cleanup{outside};
  std::string const theirs = "[Desktop Entry]\nExec=tool\nComment=not yours\n";
  Write(outside / "apps/theirs.desktop", theirs);
  Write(outside / "local/share/applications/theirs.desktop", theirs);
  Write(m_root / "usr/bin/tool", "x", kExecutable);
  Write(m_root / "home/own/.local/share/applications/own.desktop", "[Desktop Entry]\nExec=tool\nComment=own\n");
  struct Case {
    char const* user;
    char const* link;    // below the home folder
    char const* target;  // below the outside folder
  };
  // Each link replaces one component of .local/share/applications, and its target holds the rest
  // of the path. For "middle", following .local/share to local/share would reach
  // local/share/applications/theirs.desktop, so a followed link would show up as "not yours".
  Case const cases[] = {
      {"last", ".local/share/applications", "apps"},
      {"middle", ".local/share", "local/share"},
      {"first", ".local", "local"},
  };
  for (Case const& c : cases) {
    fs::path const link = m_root / "home" / c.user / c.link;
    fs::create_directories(link.parent_path());
    fs::create_directory_symlink(outside / c.target, link);
    // The user "own" comes second, so finding that entry shows that the refused folder did not end
    // the search.
    FakeUsers const users({{c.user, std::string("/home/") + c.user}, {"own", "/home/own"}});
    std::vector<IndexedApplication> const found = SearchApplicationIndex(DesktopEntryFolders(&users));
    ASSERT_EQ(found.size(), 1u) << c.user;
    EXPECT_EQ(found[0].comment, "own") << c.user;
  }
}

// The administrator's links are the machine's layout: a home folder or a system folder of
// entries reached through one is indexed where it leads.
TEST_F(ApplicationSearchTest, IndexTakesTheAdministratorsLinksToHomesAndSystemFolders) {
  Write(m_root / "usr/bin/tool", "x", kExecutable);
  Write(m_root / "srv/users/moved/.local/share/applications/mine.desktop", "[Desktop Entry]\nExec=tool\nComment=mine\n");
  Write(m_root / "opt/share/applications/system.desktop", "[Desktop Entry]\nExec=tool\nComment=system\n");
  fs::create_directories(m_root / "home");
  // The link is the home folder itself, not something below it. That is the line between this test
  // and the one before.
  fs::create_directory_symlink(m_root / "srv/users/moved", m_root / "home/moved");
  fs::create_directories(m_root / "usr/share");
  fs::create_directory_symlink(m_root / "opt/share/applications", m_root / "usr/share/applications");
  // The home of "none" does not exist; it adds nothing and raises no error.
  FakeUsers const users({{"moved", "/home/moved"}, {"none", "/home/none"}});
  std::vector<IndexedApplication> const found = SearchApplicationIndex(DesktopEntryFolders(&users));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].comment, "system");
  EXPECT_EQ(found[1].comment, "mine");
}

TEST_F(ApplicationSearchTest, WalkListsProgramsNotLibrariesAndNeverBlocks) {
  fs::path const top = m_root / "opt";
  // Type 2 is a program by itself, with no program header needed.
  Write(top / "exec", Elf(2, 0), kExecutable);
  // Programs and libraries can both have type 3. The interpreter entry makes this one a program,
  // while lib.so has just a loadable segment and is left out.
  Write(top / "pie", Elf(3, 3), kExecutable);
  Write(top / "lib.so", Elf(3, 1), kExecutable);
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x escape. Four bytes carry the magic number but no full header, so the file is not
  // listed.
  Write(top / "short", "\x7f" "ELF", kExecutable);
  Write(top / "sub/deeper/prog", Elf(2, 0), kExecutable);
  Write(m_root / "outside/prog", Elf(2, 0), kExecutable);
  fs::create_directory_symlink(m_root / "outside", top / "linked");
  fs::create_symlink(top / "exec", top / "filelink");
  ASSERT_EQ(::mkfifo((top / "fifo").c_str(), 0600), 0);
  // The folder's name ends in .app, but its property list cannot be read, so it is walked as a
  // plain folder and its inner program is listed.
  Write(top / "Tools.app/Contents/Info.plist", "not a dictionary");
  Write(top / "Tools.app/inner", Elf(2, 0), kExecutable);
  // A readable list with package type APPL makes the folder a bundle: it is listed itself, and the
  // program inside it is not.
  Write(top / "Real.app/Contents/Info.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>CFBundlePackageType</key>"
        "<string>APPL</string></dict></plist>\n");
  Write(top / "Real.app/Contents/MacOS/real", Elf(2, 0), kExecutable);

  int checks = 0;
  std::vector<std::string> const found = ScanForApps(top.string(), nullptr, [&] { ++checks; });
  // Names are in byte order, capitals before small letters, so both .app folders come ahead of
  // exec.
  std::vector<std::string> const expected = {(top / "Real.app").string(), (top / "Tools.app/inner").string(),
                                             (top / "exec").string(),
                                             (top / "pie").string(), (top / "sub/deeper/prog").string()};
  EXPECT_EQ(found, expected);
  EXPECT_GE(checks, 10);
}

// c has no home and ends the list of users, so d is not reached. The users before it are walked in
// reverse, b and then a, and the folder asked for comes last.
TEST_F(ApplicationSearchTest, WalkTakesUsersFoldersFirstUntilOneHasNoHome) {
  Write(m_root / "Applications/sys", Elf(2, 0), kExecutable);
  Write(m_root / "home/a/Applications/a", Elf(2, 0), kExecutable);
  Write(m_root / "home/b/Applications/b", Elf(2, 0), kExecutable);
  Write(m_root / "home/d/Applications/d", Elf(2, 0), kExecutable);
  FakeUsers const users({{"a", "/home/a"}, {"b", "/home/b"}, {"c", std::nullopt}, {"d", "/home/d"}});
  std::vector<std::string> const found = ScanForApps((m_root / "Applications").string(), &users);
  std::vector<std::string> const expected = {(m_root / "home/b/Applications/b").string(),
                                             (m_root / "home/a/Applications/a").string(),
                                             (m_root / "Applications/sys").string()};
  EXPECT_EQ(found, expected);
}

// A user's own "Applications" folder is the user's to replace: a link there is not walked.
TEST_F(ApplicationSearchTest, WalkEntersNoLinkAUserPutForTheApplicationsFolder) {
  fs::path const outside = m_root.parent_path() / (m_root.filename().string() + "-outside");
  struct Cleanup {
    fs::path path;
    ~Cleanup() { fs::remove_all(path); }
  } const cleanup{outside};
  Write(outside / "theirs", Elf(2, 0), kExecutable);
  Write(m_root / "Applications/sys", Elf(2, 0), kExecutable);
  Write(m_root / "home/b/Applications/b", Elf(2, 0), kExecutable);
  fs::create_directories(m_root / "home/a");
  // Here the last component is the link. a's folder gives nothing, while b's and the system's are
  // still walked.
  fs::create_directory_symlink(outside, m_root / "home/a/Applications");
  FakeUsers const users({{"a", "/home/a"}, {"b", "/home/b"}});
  std::vector<std::string> const found = ScanForApps((m_root / "Applications").string(), &users);
  std::vector<std::string> const expected = {(m_root / "home/b/Applications/b").string(),
                                             (m_root / "Applications/sys").string()};
  EXPECT_EQ(found, expected);
}

// The path must equal a whole line of a list, so the folder /usr/lib/firefox-esr finds no version
// although a listed path begins with it. The architecture in "libc6:amd64.list" is dropped to find
// libc6 in the status file. The firefox record comes first there and must not be taken for
// firefox-esr.
TEST_F(ApplicationSearchTest, PackageVersionFromTheFileLists) {
  Write(m_root / "var/lib/dpkg/info/firefox-esr.list", "/.\n/usr/lib/firefox-esr/firefox-esr\n");
  Write(m_root / "var/lib/dpkg/info/libc6:amd64.list", "/usr/lib/x86_64-linux-gnu/libc.so.6\n");
  Write(m_root / "var/lib/dpkg/status",
        "Package: firefox\nVersion: 1\n\nPackage: firefox-esr\nStatus: install ok installed\n"
        "Version: 115.6.0esr-1\n\nPackage: libc6\nVersion: 2.36-9\n");
  EXPECT_EQ(DebianPackageVersion("/usr/lib/firefox-esr/firefox-esr"), "115.6.0esr-1");
  EXPECT_EQ(DebianPackageVersion("/usr/lib/x86_64-linux-gnu/libc.so.6"), "2.36-9");
  EXPECT_EQ(DebianPackageVersion("/usr/lib/firefox-esr"), "");
}

// Times are in microseconds. The list is loaded at hour 10, so it is 23 hours old at hour 33 and
// stays, and 24 hours old at hour 34 and goes. The second Load, at hour 11, neither searches nor
// renews the age; otherwise hour 34 would still be too early.
TEST(ApplicationCache, ClearedOnlyOnceADayOld) {
  constexpr std::int64_t kHour = 3'600'000'000;
  int searches = 0;
  auto search = [&] {
    ++searches;
    return std::vector<std::string>{"/a"};
  };
  ApplicationListCache cache;
  cache.Load(search, 10 * kHour);
  cache.Load(search, 11 * kHour);
  EXPECT_EQ(searches, 1);
  cache.Clear(33 * kHour);
  EXPECT_TRUE(cache.Loaded());
  cache.Clear(34 * kHour);
  EXPECT_FALSE(cache.Loaded());
  cache.Load(search, 35 * kHour);
  EXPECT_EQ(searches, 2);

  // An empty result does not count as loaded, so both calls search and the count goes from 2 to 4.
  ApplicationListCache empty;
  empty.Load([&] { ++searches; return std::vector<std::string>{}; }, 0);
  empty.Load([&] { ++searches; return std::vector<std::string>{}; }, 0);
  EXPECT_EQ(searches, 4);
}

}  // namespace application_search_test
