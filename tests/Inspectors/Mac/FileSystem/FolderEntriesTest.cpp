// The names of a folder as one block, and the byte-wise wildcard match of names.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Inspectors/Mac/FileSystem/FolderEntries.h"
#include "tests/TestRoot.h"

namespace folder_entries_test {

namespace fs = std::filesystem;

struct MatchCase {
  char const* name;
  char const* pattern;
  bool matches;
};

TEST(FolderEntries, PatternsMatchByteForByte) {
  for (MatchCase const& c : {
           MatchCase{"Viewer.app", "*.app", true},
           MatchCase{"viewer.APP", "*.app", false},
           MatchCase{"a", "?", true},
           MatchCase{"ab", "?", false},
           MatchCase{"", "?", false},
           MatchCase{"", "*", true},
           MatchCase{"", "", true},
           MatchCase{"x", "", false},
           MatchCase{"abc", "a*c", true},
           MatchCase{"abcbc", "a*bc", true},
           MatchCase{"abcb", "a*bc", false},
           MatchCase{"aXbYc", "a?b?c", true},
           MatchCase{"a.b", "a*?*b", true},
           MatchCase{"ab", "a*?*b", false},
           MatchCase{"\xC3\xA9", "?", false},
           MatchCase{"\xC3\xA9", "??", true},
           MatchCase{"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
       }) {
    EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.matches) << c.name << " ~ " << c.pattern;
  }
}

class FolderEntriesTest : public ::testing::Test {
 protected:
  // mkdtemp writes the unique ending over the X's in place, so it gets the string's own writable
  // buffer. m_t is set only after it succeeds.
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-folder-entries-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_t = pattern;
  }
  void TearDown() override { fs::remove_all(m_t); }

  // Copies each name into a string of its own, so a list stays good when the same FolderEntries is
  // read again.
  std::vector<std::string> Names(FolderEntries const& entries) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < entries.Count(); ++i) names.emplace_back(entries.Name(i));
    return names;
  }

  std::string m_t;
};

TEST_F(FolderEntriesTest, NamesAreSortedWithKindsAndWithoutDots) {
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the folder is read.
  for (char const* name : {"b", "A", ".hidden"}) std::ofstream(m_t + "/" + name) << "x";
  fs::create_directory(m_t + "/dir");
  fs::create_symlink(m_t + "/b", m_t + "/link");
  ASSERT_EQ(::mkfifo((m_t + "/fifo").c_str(), 0600), 0);
  FolderEntries entries;
  entries.Read(m_t.c_str(), {}, false);
  // The order is that of byte values: "." (2E) comes before "A" (41), and capitals come before
  // small letters.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{".hidden", "A", "b", "dir", "fifo", "link"}));
  std::vector<FolderEntries::Kind> kinds;
  for (std::size_t i = 0; i < entries.Count(); ++i) kinds.push_back(entries.KindOf(i));
  // Some file systems report no kinds; then every entry is of unknown kind.
  if (kinds[0] != FolderEntries::Unknown) {
    // Kinds stand in the order of the sorted names. The link points to a regular file and still
    // counts as a link, and the fifo is neither file, folder nor link.
    EXPECT_EQ(kinds, (std::vector<FolderEntries::Kind>{FolderEntries::Regular, FolderEntries::Regular,
                                                       FolderEntries::Regular, FolderEntries::Directory,
                                                       FolderEntries::Other, FolderEntries::Link}));
  }
  // A new Read replaces the names of the one before. "?" leaves only names of one byte, and the
  // empty pattern leaves none, since it matches only an empty name.
  entries.Read(m_t.c_str(), "?", true);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"A", "b"}));
  entries.Read(m_t.c_str(), "", true);
  EXPECT_TRUE(Names(entries).empty());
}

TEST_F(FolderEntriesTest, AFolderThatCannotBeReadHasNoEntries) {
  std::ofstream(m_t + "/file") << "x";
  FolderEntries entries;
  // One entry is read first, so the zero after "missing" shows that a failed Read also drops what
  // an earlier one left.
  entries.Read(m_t.c_str(), {}, false);
  ASSERT_EQ(entries.Count(), 1u);
  for (std::string const& path : {m_t + "/missing", m_t + "/file", std::string()}) {
    entries.Read(path.c_str(), {}, false);
    EXPECT_EQ(entries.Count(), 0u) << path;
  }
}

// A walk goes down by names: a folder is opened inside its open parent, a link at the name is
// not followed, and a read leaves the folder open for the next step down. A mount inside the
// tree is a folder like any other.
TEST_F(FolderEntriesTest, FoldersOpenInsideTheirParentByNameOnly) {
  fs::create_directories(m_t + "/inner/deeper");
  std::ofstream(m_t + "/inner/f") << "x";
  fs::create_directory_symlink(m_t + "/inner", m_t + "/link");
  int error = 0;
  FolderHandle const top = FolderHandle::Open(m_t.c_str(), error);
  ASSERT_TRUE(top.IsOpen()) << error;
  struct Case {
    char const* name;
    int error;
    std::size_t count;
  };
  // "inner" holds "deeper" and "f", hence the count of 2. "inner/deeper" exists and is still
  // refused: one call goes down one level, and "..", "." and the empty name lead nowhere.
  for (Case const& c :
       {Case{"inner", 0, 2}, Case{"link", ENOTDIR, 0}, Case{"inner/deeper", ENOENT, 0},
        Case{"missing", ENOENT, 0}, Case{"..", ENOENT, 0}, Case{".", ENOENT, 0}, Case{"", ENOENT, 0}}) {
    FolderHandle const inside = top.OpenInside(c.name, error);
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(inside.IsOpen(), c.error == 0) << c.name;
    FolderEntries entries;
    // Reading through a handle that is not open answers EBADF and leaves the entries empty.
    EXPECT_EQ(entries.Read(inside, {}, false), c.error == 0 ? 0 : EBADF) << c.name;
    EXPECT_EQ(entries.Count(), c.count) << c.name;
  }
  // Both calls write to the same variable; the inner one ends first, so the ENOTDIR checked next
  // belongs to "f", a regular file.
  FolderHandle const file = FolderHandle(top.OpenInside("inner", error)).OpenInside("f", error);
  EXPECT_EQ(error, ENOTDIR);

  // Read twice through one handle, the folder gives the same names, and stays open.
  FolderHandle const inner = top.OpenInside("inner", error);
  // The read position of a folder stays with its open file, so a second read that went on from the
  // end would find no names.
  FolderEntries first, second;
  ASSERT_EQ(first.Read(inner, {}, false), 0);
  ASSERT_EQ(second.Read(inner, {}, false), 0);
  EXPECT_EQ(Names(first), (std::vector<std::string>{"deeper", "f"}));
  EXPECT_EQ(Names(second), Names(first));
  EXPECT_EQ(FolderIdentity(inner), first.Folder());
  EXPECT_NE(FolderIdentity(inner), FolderIdentity(top));
  EXPECT_FALSE(FolderIdentity(FolderHandle()));

  // Different device numbers mean that another file system is mounted on /dev/shm. Without one the
  // rest is skipped, after all checks above have run.
  struct stat dev {}, shm {};
  if (::stat("/dev", &dev) != 0 || ::stat("/dev/shm", &shm) != 0 || dev.st_dev == shm.st_dev)
    GTEST_SKIP() << "no file system mounted on /dev/shm";
  FolderHandle const devices = FolderHandle::Open("/dev", error);
  FolderHandle const mounted = devices.OpenInside("shm", error);
  EXPECT_TRUE(mounted.IsOpen()) << error;
}

// A large folder's read asks the caller's check as it goes, so that a limit can stop it.
TEST_F(FolderEntriesTest, ALargeReadAsksTheCheck) {
  for (int i = 0; i < 10'000; ++i) std::ofstream(m_t + "/" + std::to_string(i));
  // Being static, the counter can be used by a lambda without a capture. It is set to zero
  // separately because a repeated run in the same process would keep the old count.
  static int checks;
  checks = 0;
  FolderEntries entries;
  entries.Read(m_t.c_str(), {}, false, [] { ++checks; });
  EXPECT_EQ(entries.Count(), 10'000u);
  // Two calls for 10,000 entries: the check runs once in several thousand entries, not for each
  // one.
  EXPECT_EQ(checks, 2);
  struct Stop {};
  // What the check throws passes out of Read to the caller.
  EXPECT_THROW(entries.Read(m_t.c_str(), {}, false, [] { throw Stop(); }), Stop);
}

}  // namespace folder_entries_test
