/*
 * Runs directory walks over a fresh temporary folder for each test and checks which names come
 * out, in what order, and how a walk behaves once it has nothing to yield. SetUp makes the folder,
 * the helpers fill it, and Walk drains a loop by testing Unfinished, reading the item and
 * stepping. Since one Walk takes the loop by reference, a test can alter the folder between
 * starting a loop and draining it. Two exceptions keep two states apart: FileLoopUninitialized for
 * a loop not started on a folder, InvalidIteratorPosition for a started one that has run out.
 */
#include "Files/FileLoop.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Files/ReservedNames.h"
#include "tests/UStringText.h"

namespace file_loop_test {

namespace {

using zln_test::Text;

class FileLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order of the names is the collation of the process's locale.
    std::setlocale(LC_COLLATE, "C");
    // mkdtemp writes the final name over the six X's in place, so it needs this writable string;
    // m_root takes the name after the call has succeeded.
    std::string pattern = (std::filesystem::temp_directory_path() / "zln-fileloop-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    m_root = pattern;
  }
  void TearDown() override {
    // With an error code passed in, a failed removal does not throw out of the teardown.
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);  // removes links, never what they lead to
  }

  std::string PathOf(std::string const& name) const { return m_root + "/" + name; }
  FileLocation LocationOf(std::string const& name) const { return FileLocation(UTF8Ref(PathOf(name))); }
  FileLocation Root() const { return FileLocation(UTF8Ref(m_root)); }
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // helper returns. Parent folders are not made: "sub/inner.txt" needs MakeFolder("sub") first.
  void MakeFile(std::string const& name) const { std::ofstream(PathOf(name)) << "x"; }
  void MakeFolder(std::string const& name) const { ASSERT_EQ(::mkdir(PathOf(name).c_str(), 0777), 0); }

  // The names of the items the walk yields, in order.
  static std::vector<std::string> Walk(FileLoop& loop) {
    std::vector<std::string> names;
    // Begins at the loop's current item, not at the start of the folder, and leaves the loop
    // finished; a second Walk yields nothing until the loop is started again.
    for (; loop.Unfinished(); ++loop) names.push_back(Text(loop->Name().Ref()));
    return names;
  }
  static std::vector<std::string> Walk(FileLocation const& folder, char const* pattern) {
    FileLoop loop(folder, UTF8Ref(pattern));
    return Walk(loop);
  }

  std::string m_root;
};

using Names = std::vector<std::string>;

TEST_F(FileLoopTest, YieldsTheSortedNamesThatMatch) {
  MakeFile(".hidden");
  MakeFile("a.txt");
  MakeFile("B.txt");
  struct Case {
    char const* pattern;
    Names expected;
  };
  // Byte order puts "." (0x2E) before "B" (0x42) before "a" (0x61), whatever order the files were
  // made in. An empty pattern selects everything, hidden names included, and letter case counts,
  // so "*.TXT" finds nothing.
  Case const cases[] = {
      {"", {".hidden", "B.txt", "a.txt"}},
      {"*", {".hidden", "B.txt", "a.txt"}},
      {"*.txt", {"B.txt", "a.txt"}},
      {"*.TXT", {}},
      {"?.txt", {"B.txt", "a.txt"}},
      {".*", {".hidden"}},
      {"a.txt", {"a.txt"}},
  };
  for (Case const& c : cases) EXPECT_EQ(Walk(Root(), c.pattern), c.expected) << c.pattern;
}

TEST_F(FileLoopTest, SelectsByFileType) {
  MakeFile("a.txt");
  MakeFile("b.log");
  FileLoop loop(Root(), AdviceFileTypes::Text());
  EXPECT_EQ(Walk(loop), Names({"a.txt"}));
}

TEST_F(FileLoopTest, NeverDescends) {
  MakeFolder("sub");
  MakeFile("sub/inner.txt");
  FileLoop loop(Root(), UTF8Ref(""));
  ASSERT_TRUE(loop.Unfinished());
  EXPECT_TRUE(loop->IsDirectory());
  // Looking at the item did not step the loop, so "sub" is still there to be yielded.
  EXPECT_EQ(Walk(loop), Names({"sub"}));
}

TEST_F(FileLoopTest, SkipsEntriesRemovedDuringTheWalk) {
  for (char const* name : {"a", "b", "c", "d"}) MakeFile(name);
  // The loop already stands on "a". Removing "b" tests a gap in the middle, removing "d" a gap at
  // the end.
  FileLoop loop(Root(), UTF8Ref(""));
  ASSERT_EQ(::unlink(PathOf("b").c_str()), 0);
  ASSERT_EQ(::unlink(PathOf("d").c_str()), 0);
  MakeFile("e");  // not seen: the names were read when the walk started
  EXPECT_EQ(Walk(loop), Names({"a", "c"}));
}

TEST_F(FileLoopTest, FinishesWhenEveryRemainingEntryIsGone) {
  MakeFile("a");
  MakeFile("b");
  FileLoop loop(Root(), UTF8Ref(""));
  ASSERT_EQ(::unlink(PathOf("b").c_str()), 0);
  // One step from "a" passes the missing "b" and runs off the end, so the loop must not stop on a
  // name that can no longer be read.
  ++loop;
  EXPECT_FALSE(loop.Unfinished());
  EXPECT_THROW(*loop, MacintoshPlatform::FileLoop::InvalidIteratorPosition);
}

TEST_F(FileLoopTest, YieldsLinksAndDanglingLinks) {
  MakeFile("target");
  ASSERT_EQ(::symlink(PathOf("target").c_str(), PathOf("link").c_str()), 0);
  ASSERT_EQ(::symlink(PathOf("missing").c_str(), PathOf("dangling").c_str()), 0);
  FileLoop loop(Root(), UTF8Ref(""));
  struct Seen {
    std::string name;
    bool isLink;
    bool isFile;
  };
  std::vector<Seen> seen;
  // IsLink tells about the entry itself while IsFile follows it: a link to a file answers yes to
  // both, a dangling one is a link but no file.
  for (; loop.Unfinished(); ++loop) seen.push_back({Text(loop->Name().Ref()), loop->IsLink(), loop->IsFile()});
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].name, "dangling");
  EXPECT_TRUE(seen[0].isLink);
  EXPECT_FALSE(seen[0].isFile);
  EXPECT_EQ(seen[1].name, "link");
  EXPECT_TRUE(seen[1].isLink);
  EXPECT_TRUE(seen[1].isFile);
  EXPECT_EQ(seen[2].name, "target");
  EXPECT_FALSE(seen[2].isLink);
}

TEST_F(FileLoopTest, DecomposedNamesComeBackComposed) {
  // The first spelling is a plain "e" followed by the combining accent CC 81, the second the
  // single letter C3 A9.
  std::string const decomposed = "cafe\xCC\x81.txt";
  std::string const composed = "caf\xC3\xA9.txt";
  MakeFile(decomposed);
  FileLoop loop(Root(), UTF8Ref("*.txt"));
  ASSERT_TRUE(loop.Unfinished());
  EXPECT_EQ(Text(loop->Name().Ref()), composed);
  // The location keeps the name as the folder holds it, so the item can still be reached.
  EXPECT_EQ(Text(loop->Location().Path()), PathOf(decomposed));
  EXPECT_TRUE(loop->IsFile());
  // Patterns are tested on the names as the folder holds them.
  EXPECT_EQ(Walk(Root(), "caf\xC3\xA9*"), Names());
  // The folder's name has a plain "e" with more bytes behind it, so this pattern fits where the
  // composed one did not.
  EXPECT_EQ(Walk(Root(), "cafe?*"), Names({composed}));
}

TEST_F(FileLoopTest, ALoopNotStartedOnAFolderIsFinished) {
  MakeFile("file");
  FileLoop onFile(LocationOf("file"), UTF8Ref(""));
  FileLoop onMissing(LocationOf("missing"), UTF8Ref(""));
  FileLoop unstarted;
  for (FileLoop* loop : {&onFile, &onMissing, &unstarted}) {
    EXPECT_FALSE(loop->Unfinished());
    // The first star follows the pointer, the second reads the loop's item. Stepping such a loop
    // is allowed and changes nothing.
    EXPECT_THROW(**loop, FileLoopUninitialized);
    ++*loop;
    EXPECT_FALSE(loop->Unfinished());
  }
}

TEST_F(FileLoopTest, AnEmptyFolderIsStartedButFinished) {
  MakeFolder("empty");
  FileLoop loop(LocationOf("empty"), UTF8Ref(""));
  EXPECT_FALSE(loop.Unfinished());
  // The folder exists, so the walk did start and the error is about the position.
  EXPECT_THROW(*loop, MacintoshPlatform::FileLoop::InvalidIteratorPosition);
}

TEST_F(FileLoopTest, StartsAgainOnAnotherFolder) {
  MakeFolder("one");
  MakeFolder("two");
  MakeFile("one/a");
  MakeFile("one/b");
  MakeFile("two/c");
  FileLoop loop(LocationOf("one"), UTF8Ref(""));
  ASSERT_TRUE(loop.Unfinished());
  // Starting again drops the walk in progress, which still stood on "a" of the first folder.
  loop.Start(LocationOf("two"), UTF8Ref(""));
  EXPECT_EQ(Walk(loop), Names({"c"}));
  loop.WildcardStart(LocationOf("one"), UTF8Ref("b"));
  EXPECT_EQ(Walk(loop), Names({"b"}));
  loop.Start(LocationOf("missing"), UTF8Ref(""));
  // A failed start also wipes the earlier state: the error is that of an unstarted loop, not of
  // the walk that ended above.
  EXPECT_THROW(*loop, FileLoopUninitialized);
}

TEST_F(FileLoopTest, FollowsALinkToAFolder) {
  MakeFolder("real");
  MakeFile("real/a");
  ASSERT_EQ(::symlink(PathOf("real").c_str(), PathOf("alias").c_str()), 0);
  // A link given as the folder to walk is followed, unlike links met as items.
  EXPECT_EQ(Walk(LocationOf("alias"), ""), Names({"a"}));
}

TEST_F(FileLoopTest, ThePlatformWalkOfAMissingFolderIsEmpty) {
  MacintoshPlatform::FileLoop loop(LocationOf("missing"), UTF8Ref(""));
  EXPECT_FALSE(loop.Unfinished());
  // At this level a missing folder looks just like an empty one; the distinction is made by the
  // other FileLoop.
  EXPECT_THROW(*loop, MacintoshPlatform::FileLoop::InvalidIteratorPosition);
}

}  // namespace

}  // namespace file_loop_test
