// What folders hold, as the language walks it: items, files and folders by pattern and suffix,
// descendants and ancestors; the digests through the host's crypto interface; the path forms;
// and the Finder facts of files with their type and creator codes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Files/FileInfo.h"
#include "Inspectors/Portable/Contexts/CryptoInspectorContext.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/FileSystem/FolderIterationInspectors.h"
#include "tests/BoundedRun.h"
#include "tests/Inspectors/Portable/FileSystem/FileSystemTestSupport.h"
#include "tests/TestRoot.h"

namespace folder_walk_inspectors_test {

namespace fs = std::filesystem;
using file_system_test::Replace;
using file_system_test::WriteFile;

// order/ (.hidden, b, A), apps/ (Viewer.app, viewer.APP), notes/ (a.txt, NOTES.TXT), links/
// (to a file, dangling, to tree/), tree/ (x/f2, x/y/f1, "up" a link to ".."), empty, names/
// (good, and two names that are not UTF-8: "bad" and 0xFF, "old" 0xE9 "d").
std::string MakeTree() {
  std::string folderPath = zln_test::TestRootPattern("zln-folder-walk-XXXXXX");
  char* const folder = folderPath.data();
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
  std::string const t = folder;
  fs::create_directories(t + "/order");
  for (char const* name : {".hidden", "b", "A"}) WriteFile(t + "/order/" + name, "");
  fs::create_directories(t + "/apps/Viewer.app");
  fs::create_directories(t + "/apps/viewer.APP");
  fs::create_directories(t + "/notes");
  WriteFile(t + "/notes/a.txt", "a");
  WriteFile(t + "/notes/NOTES.TXT", "n");
  fs::create_directories(t + "/tree/x/y");
  WriteFile(t + "/tree/x/f2", "22");
  WriteFile(t + "/tree/x/y/f1", "1");
  fs::create_directory_symlink("..", t + "/tree/up");
  fs::create_directories(t + "/links");
  fs::create_symlink(t + "/notes/a.txt", t + "/links/file");
  fs::create_symlink(t + "/nowhere", t + "/links/dangling");
  fs::create_directory_symlink(t + "/tree", t + "/links/tree");
  WriteFile(t + "/empty", "");
  fs::create_directories(t + "/names");
  for (char const* name : {"good", "bad\xff",
                           "old\xe9"
                           "d"})
    WriteFile(t + "/names/" + name, "");
  return t;
}

// A host context with the crypto interface: each digest names the algorithm number and path.
class CryptoContext : public evaluation_test::BudgetContext, public CryptoInspectorContext {
 public:
  CryptoContext() : BudgetContext(1'000'000'000) {}
  std::string HashFile(FileLocation const& location, HashAlgorithm::Type type) const override {
    return std::to_string(int(type)) + ":" + std::string(ConstData(location.Path()).AsStringView());
  }
  std::string HashConstData(ConstData const&, HashAlgorithm::Type type) const override {
    return std::to_string(int(type));
  }
  InspectorCertificateData CertificateData(FileLocation const&) const override { return {}; }
  std::uint64_t InspectorSecureRandom64() const override { return 0; }
  std::uint64_t InspectorSecureRandom64(unsigned long long) const override { return 0; }
};

std::string EvaluateIn(InspectorContext const& context, std::string const& text) {
  try {
    return evaluation_test::Evaluate(context, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

class FolderWalkTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_t = MakeTree(); }
  static void TearDownTestSuite() { fs::remove_all(s_t); }
  void SetUp() override { ClearInspectorCaches(true); }

  static std::string T(std::string const& text) { return Replace(text, "{T}", s_t); }
  static std::string Answer(std::string const& text) { return EvaluateIn(s_crypto, T(text)); }

  static std::string s_t;
  static CryptoContext s_crypto;
};

std::string FolderWalkTest::s_t;
CryptoContext FolderWalkTest::s_crypto;

struct Question {
  char const* name;
  std::string text;
  std::string answer;
};

void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

class FolderWalkQuestionsTest : public FolderWalkTest, public ::testing::WithParamInterface<Question> {};

TEST_P(FolderWalkQuestionsTest, Answers) { EXPECT_EQ(Answer(GetParam().text), T(GetParam().answer)) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Walks, FolderWalkQuestionsTest,
    ::testing::Values(
        Question{"ItemsInByteOrderWithHidden", "names of items of folder \"{T}/order\"", ".hidden|A|b"},
        Question{"FindItemsMatchCase", "names of find items \"*.app\" of folder \"{T}/apps\"", "Viewer.app"},
        Question{"QuestionMarkIsOneByte", "names of find items \"?\" of folder \"{T}/order\"", "A|b"},
        Question{"EmptyPatternIsAll", "number of find items \"\" of folder \"{T}/order\"", "3"},
        Question{"StarMatchesNone", "names of find items \"b*\" of folder \"{T}/order\"", "b"},
        Question{"EndingInMatchesCase", "names of items ending in \".txt\" of folder \"{T}/notes\"", "a.txt"},
        Question{"EndingInTheWholeName", "names of items ending in \"a.txt\" of folder \"{T}/notes\"",
                 "a.txt"},
        Question{"EndingInEmptyIsAll", "number of items ending in \"\" of folder \"{T}/notes\"", "2"},
        Question{"FilesTakeLinksToFiles", "names of files of folder \"{T}/links\"", "file"},
        Question{"FoldersTakeLinksToFolders", "names of folders of folder \"{T}/links\"", "tree"},
        Question{"DanglingLinkIsAnItem", "number of items of folder \"{T}/links\"", "3"},
        // A name that is not UTF-8 is given as its bytes: the listing goes on past it.
        Question{"NamesThatAreNotUTF8", "names of files of folder \"{T}/names\"",
                 "bad\xff|good|old\xe9"
                 "d"},
        Question{"BinaryNamesThatAreNotUTF8",
                 "(number of binary names of files of folder \"{T}/names\", binary name of file \"good\" of "
                 "folder "
                 "\"{T}/names\" as string)",
                 "3, good"},
        Question{"NamesThatAreNotUTF8EndingIn", "names of items ending in \"d\" of folder \"{T}/names\"",
                 "good|old\xe9"
                 "d"},
        Question{"FileNamesThatAreNotUTF8EndingIn", "names of files ending in \"od\" of folder \"{T}/names\"",
                 "good"},
        Question{
            "StringAndBinaryNamed",
            "(number of string named files of folder \"{T}/notes\", number of binary named files of folder "
            "\"{T}/notes\", number of string named folders of folder \"{T}/apps\", number of binary named "
            "folders of folder \"{T}/apps\")",
            "2, 2, 2, 2"},
        Question{
            "FindFilesAndFolders",
            "(names of find files \"f*\" of folder \"{T}/tree/x\", names of find folders \"?\" of folder "
            "\"{T}/tree/x\")",
            "f2, y"},
        Question{"FindFilesSkipFolders", "number of find files \"*\" of folder \"{T}/apps\"", "0"},
        Question{"FilesAndFoldersEndingIn",
                 "(names of files ending in \"2\" of folder \"{T}/tree/x\", names of folders ending in "
                 "\".APP\" of "
                 "folder \"{T}/apps\", number of folders ending in \"2\" of folder \"{T}/tree/x\")",
                 "f2, viewer.APP, 0"},
        Question{"DescendantsSkipLinkedFolders", "names of descendants of folder \"{T}/tree\"", "f2|f1"},
        Question{"DescendantFoldersTakeLinksButNotTheirContents",
                 "names of descendant folders of folder \"{T}/tree\"", "up|x|y"},
        Question{"DescendantsOfAFolderWithALinkToAFile", "names of descendants of folder \"{T}/links\"",
                 "file"},
        Question{"AncestorsUpward",
                 "(pathnames of ancestors of item \"{T}/tree/x/f2\") whose (it starts with \"{T}\")",
                 "{T}/tree/x|{T}/tree|{T}"},
        Question{"AncestorsEndAtTheRoot",
                 "number of ancestors whose (pathname of it = \"/\") of item \"{T}/tree\"", "1"},
        Question{"TheRootHasNoAncestors", "ancestors of folder \"/\"", "E: RootHasNoParent: \"/\""},
        Question{"Digests",
                 "(md5 of file \"{T}/empty\", sha1 of file \"{T}/empty\", sha2_224 of file \"{T}/empty\", "
                 "sha2_256 "
                 "of file \"{T}/empty\", sha2_384 of file \"{T}/empty\", sha2_512 of file \"{T}/empty\")",
                 "0:{T}/empty, 1:{T}/empty, 2:{T}/empty, 3:{T}/empty, 4:{T}/empty, 5:{T}/empty"},
        Question{"ShortDigestNames",
                 "(sha224 of file \"{T}/empty\", sha256 of file \"{T}/empty\", sha384 of file \"{T}/empty\", "
                 "sha512 of file \"{T}/empty\")",
                 "2:{T}/empty, 3:{T}/empty, 4:{T}/empty, 5:{T}/empty"},
        Question{"PosixPathDropsTheTrailingSlash", "posix path of folder \"{T}/tree/\"", "{T}/tree"},
        Question{"HfsPathUsesColons", "hfs path of file \"{T}/tree/x/f2\" ends with \":tree:x:f2\"", "True"},
        Question{
            "CodesCompareExactly",
            "(file type \"TEXT\" = file type \"text\", file type \"TEXT\" = file type \"TEXT\", exists file "
            "type \"TEX\", exists file type \"TEXTS\", file signature \"APPL\" = file signature \"APPL\", "
            "exists file signature \"APP\")",
            "False, True, False, False, True, False"},
        Question{
            "PlainFileFinderFacts",
            "(length of resource fork of file \"{T}/empty\", visible of file \"{T}/empty\", alias of file "
            "\"{T}/empty\", stationery of file \"{T}/empty\", locked of file \"{T}/empty\", type of file "
            "\"{T}/empty\" = file type \"TEXT\")",
            "0, True, False, False, False, False"},
        Question{
            "ForkLengths",
            "(length of file \"{T}/tree/x/f2\", size of file \"{T}/tree/x/f2\", length of data fork of file "
            "\"{T}/tree/x/f2\", size of data fork of file \"{T}/tree/x/f2\", size of resource fork of file "
            "\"{T}/tree/x/f2\")",
            "2, 2, 2, 2, 0"}));

TEST_F(FolderWalkTest, ADigestWithoutACryptoInterfaceHasNoContext) {
  EXPECT_EQ(file_system_test::Evaluate(T("md5 of file \"{T}/empty\"")), "E: NoInspectorContext");
}

TEST_F(FolderWalkTest, AnUnreadableOrDeletedFolderHoldsNothing) {
  std::string const gone = s_t + "/gone";
  fs::create_directories(gone + "/inner");
  WriteFile(gone + "/inner/f", "f");
  folder const value(FileLocation(UTF8Ref(gone)), false);
  fs::remove_all(gone);
  folder_item_iterator items;
  EXPECT_THROW(items.FirstItem(Of(), value), NoSuchObject);
  descendant_iterator descendants;
  EXPECT_THROW(descendants.First(Of(), value), NoSuchObject);

  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads any folder";
  std::string const closed = s_t + "/closed";
  fs::create_directories(closed);
  WriteFile(closed + "/f", "f");
  fs::permissions(closed, fs::perms::none);
  EXPECT_EQ(Answer("(number of items of folder \"{T}/closed\", number of descendants of folder \"{T}/closed\")"),
            "0, 0");
  fs::permissions(closed, fs::perms::owner_all);
  fs::remove_all(closed);
}

// Entries removed between the reading of the names and their examination by the walk are
// passed over. A plain file or folder the read named is not examined by the walk at all: it is
// delivered, and only a question that needs its examination learns that it has gone.
TEST_F(FolderWalkTest, EntriesThatVanishDuringAWalkArePassedOver) {
  std::string const busy = s_t + "/busy";
  fs::create_directories(busy + "/d");
  for (char const* name : {"a", "c", "d/e"}) WriteFile(busy + "/" + name, name);
  fs::create_symlink(busy + "/a", busy + "/b");
  fs::create_directory_symlink(busy + "/d", busy + "/l");
  struct Case {
    descendant_iterator::Filter filter;
    std::vector<std::string> expected;
  };
  for (Case const& c : {Case{&DescendantFileFilter, {"a", "c"}}, Case{&DescendantFolderFilter, {"d"}}}) {
    descendant_iterator walk;
    walk.Init();
    walk.AddLocation(FileLocation(UTF8Ref(busy)));
    fs::remove(busy + "/a");  // a regular file: vanishes before its delivery
    fs::remove(busy + "/b");  // a link: vanishes before the filter examines it
    fs::remove(busy + "/l");  // a link to a folder: likewise
    fs::remove_all(busy + "/d");
    std::vector<std::string> found;
    for (;;) {
      try {
        filesystem_object const item = walk.NextWithFilter(c.filter);
        found.push_back(std::string(name_of(item).Bytes().AsStringView()));
        if (found.back() == "a") {
          EXPECT_TRUE(item.Item().IsFile());
          EXPECT_THROW(item.Item().Length(), FileItemError);
        }
      } catch (NoSuchObject const&) {
        break;
      }
    }
    EXPECT_EQ(found, c.expected);
    fs::create_directories(busy + "/d");
    WriteFile(busy + "/a", "a");
    fs::create_symlink(busy + "/a", busy + "/b");
    fs::create_directory_symlink(busy + "/d", busy + "/l");
  }
  fs::remove_all(busy);
}

// A walk reads a folder's names long before it goes into the folders they name, and the owner of
// the tree may swap a folder for a link meanwhile: at its last step, or on the way to it. The
// walk does not follow either, so what it finds outside the tree stays unseen. Each walk here
// has delivered its first entry, and holds the names of the folders the swap is about, before
// the swap.
TEST_F(FolderWalkTest, FoldersSwappedForLinksDuringAWalkAreNotEntered) {
  std::string const outside = s_t + "/outside";
  fs::create_directories(outside + "/b/c/deep");
  fs::create_directories(outside + "/hidden");
  WriteFile(outside + "/b/c/secret", "s");
  std::string const swapped = s_t + "/swapped";
  struct Case {
    char const* name;
    void (*swap)(std::string const& tree, std::string const& outside);
    descendant_iterator::Filter filter;
    std::vector<std::string> expected;
  };
  auto const last = [](std::string const& tree, std::string const& outside) {
    fs::remove_all(tree + "/z");
    fs::create_directory_symlink(outside, tree + "/z");
  };
  auto const ancestor = [](std::string const& tree, std::string const& outside) {
    fs::rename(tree + "/a", tree + "/moved");
    fs::create_directory_symlink(outside, tree + "/a");
  };
  // The entries named before the swap are still delivered; a folder swapped for a link is not
  // entered. A folder the walk holds open goes on where it went: "a" moved inside the tree.
  for (Case const& c : {Case{"LastStepFiles", last, &DescendantFileFilter, {"0", "f"}},
                        Case{"LastStepFolders", last, &DescendantFolderFilter, {"a", "b", "c", "z"}},
                        Case{"AncestorFiles", ancestor, &DescendantFileFilter, {"0", "f"}},
                        Case{"AncestorFolders", ancestor, &DescendantFolderFilter, {"a", "b", "c", "z"}}}) {
    // a/b/0, a/b/c, a/f, and an empty z.
    fs::create_directories(swapped + "/a/b/c");
    fs::create_directories(swapped + "/z");
    WriteFile(swapped + "/a/f", "f");
    WriteFile(swapped + "/a/b/0", "0");
    descendant_iterator walk;
    walk.Init();
    walk.AddLocation(FileLocation(UTF8Ref(swapped)));
    std::vector<std::string> found;
    for (;;) {
      try {
        filesystem_object const item = walk.NextWithFilter(c.filter);
        found.push_back(std::string(name_of(item).Bytes().AsStringView()));
        if (found.size() == 1) c.swap(swapped, outside);
      } catch (NoSuchObject const&) {
        break;
      }
    }
    EXPECT_EQ(found, c.expected) << c.name;
    fs::remove_all(swapped);
  }
  fs::remove_all(outside);
}

// The filters trust the kind the folder read reported and examine only what it leaves open: a
// link, or an entry of unreported kind, which some file systems give for every entry.
TEST_F(FolderWalkTest, DescendantFiltersExamineWhatTheReadLeavesOpen) {
  struct Case {
    char const* name;
    FolderEntries::Kind reported;
    unsigned file;
    unsigned folder;
  };
  unsigned const descend = descendant_iterator::Descend, add = descendant_iterator::Add;
  for (Case const& c : {
           Case{"tree/x", FolderEntries::Directory, descend, descend | add},
           Case{"tree/x", FolderEntries::Unknown, descend, descend | add},
           Case{"tree/x/f2", FolderEntries::Regular, add, 0},
           Case{"tree/x/f2", FolderEntries::Unknown, add, 0},
           Case{"tree/up", FolderEntries::Link, 0, add},
           Case{"tree/up", FolderEntries::Unknown, 0, add},
           Case{"links/file", FolderEntries::Link, add, 0},
           Case{"links/file", FolderEntries::Unknown, add, 0},
           Case{"links/dangling", FolderEntries::Link, 0, 0},
           Case{"links/dangling", FolderEntries::Unknown, 0, 0},
       }) {
    WalkEntry const entry(FileLocation(UTF8Ref(s_t + "/" + c.name)), c.reported);
    EXPECT_EQ(DescendantFileFilter(entry), c.file) << c.name << " " << int(c.reported);
    EXPECT_EQ(DescendantFolderFilter(entry), c.folder) << c.name << " " << int(c.reported);
  }
  WalkEntry const gone(FileLocation(UTF8Ref(s_t + "/missing")), FolderEntries::Unknown);
  EXPECT_THROW(DescendantFileFilter(gone), FileIOError);
}

// A walk examines none of the plain files and folders the folder read named: a question that
// needs more than their kind examines each once. The folder named in the question is examined
// once, when found.
TEST_F(FolderWalkTest, WalksExamineFilesOnlyForQuestionsThatNeedIt) {
  std::string const counted = s_t + "/counted";
  for (char const* folder : {"/p", "/q", "/q/r"}) {
    fs::create_directories(counted + folder);
    for (int i = 0; i < 20; ++i) WriteFile(counted + folder + "/f" + std::to_string(i), "ab");
  }
  struct Case {
    char const* question;
    char const* answer;
    std::size_t examinations;
    std::size_t later;
  };
  for (Case const& c : {Case{"number of descendants of folder \"{T}/counted\"", "60", 1, 0},
                        Case{"number of descendant folders of folder \"{T}/counted\"", "3", 1, 0},
                        Case{"number of files of folder \"{T}/counted/p\"", "20", 1, 0},
                        Case{"number of folders of folder \"{T}/counted/q\"", "1", 1, 0},
                        Case{"number of items of folder \"{T}/counted/q\"", "21", 1, 0},
                        Case{"number of descendants whose (name of it ends with \"9\") of folder \"{T}/counted\"",
                             "6", 1, 0},
                        Case{"sum of sizes of descendants of folder \"{T}/counted\"", "120", 1, 60},
                        Case{"number of descendants whose (size of it = 2 and modification time of it > "
                             "\"01 Jan 2001 00:00:00 +0000\" as time) of folder \"{T}/counted\"",
                             "60", 1, 60},
                        Case{"number of folders whose (exists modification time of it) of folder \"{T}/counted\"",
                             "2", 1, 2}}) {
    ClearInspectorCaches(true);
    std::size_t const before = ItemExaminations();
    std::size_t const laterBefore = MacintoshPlatform::ReportedEntryExaminations();
    EXPECT_EQ(Answer(c.question), c.answer) << c.question;
    EXPECT_EQ(ItemExaminations() - before, c.examinations) << c.question;
    EXPECT_EQ(MacintoshPlatform::ReportedEntryExaminations() - laterBefore, c.later) << c.question;
  }
  fs::remove_all(counted);
}

// The engine reuses a result over a file while its fingerprint stays: a walk's file fingerprints
// as the same file found by name does, as it is when first asked, and as changed once gone.
TEST_F(FolderWalkTest, AWalksFileFingerprintsAsWhenFirstAsked) {
  std::string const path = s_t + "/printed";
  WriteFile(path, "abc");
  auto const print = [](file const& value) {
    Fingerprinter fingerprinter;
    fingerprinter << value;
    return fingerprinter.Sum();
  };
  auto const walked = [&] { return file(WalkEntry(FileLocation(UTF8Ref(path)), FolderEntries::Regular).Item()); };
  file const early = walked();
  EXPECT_EQ(print(early), print(file(FileLocation(UTF8Ref(path)), false)));

  file const changed = walked();
  WriteFile(path, "abcd");  // after the folder read, before the first question
  std::uint32_t const now = print(file(FileLocation(UTF8Ref(path)), false));
  EXPECT_EQ(print(changed), now);
  EXPECT_NE(print(early), now);  // examined before the change, it keeps what it saw

  file const gone = walked();
  fs::remove(path);
  std::uint32_t const goneSum = print(gone);
  EXPECT_NE(goneSum, now);
  WriteFile(path, "");
  EXPECT_NE(goneSum, print(file(FileLocation(UTF8Ref(path)), false)));
  EXPECT_EQ(print(walked()), print(file(FileLocation(UTF8Ref(path)), false)));
  fs::remove(path);
}

// Trees far deeper than a path the system takes whole. Each is made and removed by names,
// relative to open folders, as the walk reads it.
class DeepTree {
 public:
  // Levels of folders `name` down from `root`; at each level `beside` ("" for none) holds a
  // folder "e" with a file "f" and a link "z" to that file; a file "bottom" at the end.
  DeepTree(std::string root, std::size_t levels, std::string const& name, bool beside)
      : m_root(std::move(root)) {
    fs::create_directories(m_root);
    int folder = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t level = 0; level < levels && folder >= 0; ++level) {
      if (beside) {
        ::mkdirat(folder, "e", 0700);
        int const e = ::openat(folder, "e", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(::openat(e, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ::close(e);
        ::symlinkat("e/f", folder, "z");
      }
      ::mkdirat(folder, name.c_str(), 0700);
      int const next = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(folder);
      folder = next;
    }
    if (folder >= 0) ::close(::openat(folder, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    if (folder >= 0) ::close(folder);
  }
  // Every folder's entries are moved up into the root, one folder at a time, so that no path
  // grows long and no more than two folders are open.
  ~DeepTree() {
    int const root = ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t moved = 0;
    for (bool again = true; again && root >= 0;) {
      again = false;
      FolderEntries entries;
      entries.Read(m_root.c_str(), {}, false);
      for (std::size_t i = 0; i < entries.Count(); ++i) {
        std::string const name(entries.Name(i));
        if (::unlinkat(root, name.c_str(), 0) == 0) continue;
        int const inner = ::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        FolderEntries held;
        held.Read(FolderHandle(::fcntl(inner, F_DUPFD_CLOEXEC, 0)), {}, false);
        for (std::size_t j = 0; j < held.Count(); ++j)
          ::renameat(inner, std::string(held.Name(j)).c_str(), root, ("~" + std::to_string(moved++)).c_str());
        ::close(inner);
        ::unlinkat(root, name.c_str(), AT_REMOVEDIR);
        again = true;
      }
    }
    if (root >= 0) ::close(root);
    ::rmdir(m_root.c_str());
  }
  DeepTree(DeepTree const&) = delete;
  DeepTree& operator=(DeepTree const&) = delete;

 private:
  std::string m_root;
};

struct Depth {
  std::size_t levels;
  bool beside;
};

void PrintTo(Depth const& d, std::ostream* out) { *out << d.levels << (d.beside ? " with branches" : ""); }

class DeepWalkTest : public FolderWalkTest, public ::testing::WithParamInterface<Depth> {};

// Every file and folder at any depth is counted: a single chain, and one whose every level also
// holds a folder and a link, which the walk reaches only after it came back up from the bottom,
// opening again by name the folders it had to close. It never holds more than its bound open.
TEST_P(DeepWalkTest, DescendantsReachEveryDepth) {
  Depth const d = GetParam();
  DeepTree const tree(s_t + "/deep", d.levels, "d", d.beside);
  std::size_t const files = 1 + (d.beside ? 2 * d.levels : 0);
  std::size_t const folders = d.levels * (d.beside ? 2 : 1);
  EXPECT_EQ(Answer("(number of descendants of folder \"{T}/deep\", number of descendant folders of folder "
                   "\"{T}/deep\")"),
            std::to_string(files) + ", " + std::to_string(folders));
  EXPECT_EQ(Answer("names of descendants whose (name of it = \"bottom\") of folder \"{T}/deep\""), "bottom");

  descendant_iterator walk;
  walk.Init();
  walk.AddLocation(FileLocation(UTF8Ref(s_t + "/deep")));
  std::size_t delivered = 0, mostOpen = 0;
  for (;;) {
    try {
      walk.NextWithFilter(&DescendantFileFilter);
      ++delivered;
      mostOpen = std::max(mostOpen, walk.OpenFolders());
    } catch (NoSuchObject const&) {
      break;
    }
  }
  EXPECT_EQ(delivered, files);
  EXPECT_LE(mostOpen, descendant_iterator::kMaxOpenFolders);
  EXPECT_EQ(walk.OpenFolders(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Depths, DeepWalkTest,
                         ::testing::Values(Depth{300, false}, Depth{3000, false}, Depth{2500, true}));

// Past the longest path a walk goes to, the question fails, naming the folder and the bound,
// rather than giving the files above it alone.
TEST_F(FolderWalkTest, ATreeDeeperThanTheBoundFailsTheWalk) {
  std::string const name(255, 'n');
  DeepTree const tree(s_t + "/bound", descendant_iterator::kMaxPathBytes / 256 + 2, name, false);
  for (char const* phrase : {"descendants", "descendant folders"}) {
    std::string const answer = Answer(std::string("number of ") + phrase + " of folder \"{T}/bound\"");
    EXPECT_EQ(answer.rfind("E: The walk could not go into the folder \"" + s_t + "/bound/nnn", 0), 0u)
        << answer.substr(0, 200);
    EXPECT_NE(answer.find("\": its path is longer than the 65536 bytes a walk goes to."), std::string::npos)
        << answer.substr(0, 200);
  }
}

// A folder found deeper than a path the system takes cannot be listed by its path: its items,
// and a descendant walk begun at it, fail naming it and the bound.
// (Levels of 40-byte names pass the system's path, and the walk's bound of open folders, in 110
// levels: every folder above is listed by its path, so a deeper tree of short names costs the
// square of its depth.)
TEST_F(FolderWalkTest, AFolderBeyondTheSystemsPathFailsItsListing) {
  std::string const name(40, 'd');
  static_assert(110 > descendant_iterator::kMaxOpenFolders);
  static_assert(110 * 41 > PATH_MAX);
  DeepTree const tree(s_t + "/long", 110, name, false);
  for (char const* phrase : {"items", "descendants"}) {
    std::string const answer =
        Answer(std::string("(number of ") + phrase + " of it) of descendant folders of folder \"{T}/long\"");
    EXPECT_EQ(answer.rfind("E: The walk could not go into the folder \"" + s_t + "/long/" + name + "/" + name + "/", 0), 0u)
        << answer.substr(0, 200);
    EXPECT_NE(answer.find("\": its path is longer than the system takes (ENAMETOOLONG: File name too long)."),
              std::string::npos)
        << answer.substr(0, 200);
  }
}

// A bound names the folder whole, or by its first and last 240 bytes when it is longer than 480.
TEST(FolderWalkBoundText, NamesTheFolderAndTheBound) {
  for (std::size_t const length : {std::size_t(480), std::size_t(481)}) {
    std::string const path = "/" + std::string(length - 2, 'p') + "q";
    FolderWalkBound const bound(FileLocation(UTF8Ref(path)), "a bound");
    std::string const shown = length > 480 ? path.substr(0, 240) + "..." + path.substr(path.size() - 240) : path;
    std::string const expected = "The walk could not go into the folder \"" + shown + "\": a bound.";
    EXPECT_EQ(std::string(AsStringView(bound.uwhat())), expected) << length;
    EXPECT_EQ(std::string(bound.Message().AsStringView()), expected) << length;
  }
}

// A folder the walk had to close is opened again by name only when it is still the folder it
// was: one swapped meanwhile for another folder of the same name is not entered.
TEST_F(FolderWalkTest, AFolderSwappedWhileClosedIsNotEnteredAgain) {
  std::string const t = s_t + "/reopened";
  {
    DeepTree const chain(t + "/a", descendant_iterator::kMaxOpenFolders + 10, "d", false);
    fs::create_directories(t + "/a/z");
    WriteFile(t + "/a/z/f", "f");
    descendant_iterator walk;
    walk.Init();
    walk.AddLocation(FileLocation(UTF8Ref(t)));
    std::vector<std::string> found;
    for (;;) {
      try {
        found.push_back(std::string(name_of(walk.NextWithFilter(&DescendantFileFilter)).Bytes().AsStringView()));
      } catch (NoSuchObject const&) {
        break;
      }
      if (found.back() == "bottom") {
        // The walk's "a" and its own parent are closed by now: another "a" takes its place.
        fs::rename(t + "/a", t + "/moved");
        fs::create_directories(t + "/a/z");
        WriteFile(t + "/a/z/secret", "s");
      }
    }
    EXPECT_EQ(found, std::vector<std::string>{"bottom"});
    fs::rename(t + "/moved", t + "/a-chain");
    fs::remove_all(t + "/a");
    fs::rename(t + "/a-chain", t + "/a");
  }
  fs::remove_all(t);
}

// Without descriptors left the walk fails, naming the folder and the cause, rather than
// passing over what it cannot open.
TEST_F(FolderWalkTest, AWalkWithoutDescriptorsFails) {
  DeepTree const tree(s_t + "/starved", 40, "d", false);
  EXPECT_EXIT(
      zln_test::RunBounded([&]() -> std::string {
        // Three descriptors left: the walk opens a few folders, then no more.
        struct rlimit const few = {256, 256};
        if (::setrlimit(RLIMIT_NOFILE, &few) != 0) return "setrlimit";
        std::vector<int> taken;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        for (int i = 0; i < 3 && !taken.empty(); ++i) {
          ::close(taken.back());
          taken.pop_back();
        }
        std::string const answer = Answer("number of descendants of folder \"{T}/starved\"");
        if (answer.rfind("E: The walk could not go into the folder \"" + s_t + "/starved/d", 0) != 0 ||
            answer.find("no folder can be opened now (EMFILE: Too many open files).") == std::string::npos)
          return answer;
        return "";
      }),
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FolderWalkTest, WalksCanBeInterrupted) {
  std::string const wide = s_t + "/wide";
  fs::create_directories(wide);
  for (int i = 0; i < 50; ++i) WriteFile(wide + "/f" + std::to_string(i), "");
  for (std::string const& question : {std::string("number of items of folder \"{T}/wide\""),
                                      std::string("number of descendants of folder \"{T}/wide\""),
                                      std::string("number of descendant folders of folder \"{T}\""),
                                      std::string("number of descendants of folder \"/\""),
                                      std::string("number of descendant folders of folder \"/\"")}) {
    evaluation_test::BudgetContext const due(10);
    EXPECT_THROW(evaluation_test::Evaluate(due, T(question)), InspectorInterruption) << question;
    EXPECT_LE(due.asked, 12) << question;
  }
  fs::remove_all(wide);
}

// Finder information as file servers keep it: the type and creator codes and the flags,
// big-endian, and the resource fork beside it.
TEST_F(FolderWalkTest, FinderFactsComeFromTheUserAttributes) {
  std::string const path = s_t + "/tagged";
  WriteFile(path, "data");
  unsigned char info[32] = {'T', 'E', 'X', 'T', 'A', 'P', 'P', 'L', 0x40, 0x00};
  if (::setxattr(path.c_str(), "user.FinderInfo", info, sizeof info, 0) != 0) {
    fs::remove(path);
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  ASSERT_EQ(::setxattr(path.c_str(), "user.ResourceFork", "fork!", 5, 0), 0);
  EXPECT_EQ(Answer("(type of file \"{T}/tagged\" = file type \"TEXT\", creator of file \"{T}/tagged\" = file "
                   "signature \"APPL\", visible of file \"{T}/tagged\", alias of file \"{T}/tagged\", stationery of "
                   "file \"{T}/tagged\", length of resource fork of file \"{T}/tagged\", length of file "
                   "\"{T}/tagged\")"),
            "True, True, False, False, False, 5, 4");
  struct Flags {
    unsigned char high;
    char const* answer;
  };
  for (Flags const& flags : {Flags{0x80, "True, True, False"}, Flags{0x08, "True, False, True"},
                             Flags{0xC8, "False, True, True"}, Flags{0x00, "True, False, False"}}) {
    info[8] = flags.high;
    ASSERT_EQ(::setxattr(path.c_str(), "user.FinderInfo", info, sizeof info, 0), 0);
    EXPECT_EQ(Answer("(visible of file \"{T}/tagged\", alias of file \"{T}/tagged\", stationery of file "
                     "\"{T}/tagged\")"),
              flags.answer)
        << int(flags.high);
  }
  // An attribute too short for the flag word counts as none.
  ASSERT_EQ(::setxattr(path.c_str(), "user.FinderInfo", info, 9, 0), 0);
  EXPECT_EQ(Answer("(type of file \"{T}/tagged\" = file type \"TEXT\", visible of file \"{T}/tagged\")"),
            "False, True");
  fs::remove(path);
}

}  // namespace folder_walk_inspectors_test
