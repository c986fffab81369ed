// Combining leaf lists into one file: which leaves are kept, and the combined file's form.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListCollection.h"
#include "Client/Sites/FileList/FileListErrors.h"
#include "Core/Stacks.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Sites/FileList/FileListTestSupport.h"

namespace file_list_collection_test {

// Adds small leaf lists to a FileListCollection and checks which survive, how they are ordered and
// what the combined file looks like. Leaf writes a one-entry list whose Source-versions line
// decides its fate, and VersionsOf reads the kept leaves back in stored order. Leaves enter singly
// through AddLeafList or from a combined text through AddMultipartList, and leave through
// WriteCombinedList. The last two tests hold the limits on nesting and on the number of parts.
std::string Leaf(std::string const& versions, std::string const& name) {
  return zln_test::ListText("Source-versions: " + versions + "\r\n",
                            {"Name: " + name + "\r\nType: FILE\r\nURL: http://relay/" + name +
                             "\r\nModified: Sat, 01 Jan 2000 12:34:56 +0000\r\n"});
}

// The order of the result is the collection's own, so comparisons check position as well as
// content. Each text is copied into a string before the temporary it views is gone.
std::vector<std::string> VersionsOf(FileListCollection const& c) {
  std::vector<std::string> out;
  for (auto const& leaf : c.Leaves()) out.emplace_back(ManyVersionToText(leaf.first).Content().AsStringView());
  return out;
}

TEST(FileListCollectionTest, LeavesAreKeptWhileTheNewerOnesDoNotCoverThem) {
  FileListCollection c;
  EXPECT_TRUE(c.AddLeafList(Leaf("2,1", "a")));
  // Both components of 1,1 are no greater than those of 2,1, so the leaf adds nothing: the call
  // returns false and the collection is unchanged.
  EXPECT_FALSE(c.AddLeafList(Leaf("1,1", "b")));
  EXPECT_EQ(VersionsOf(c), (std::vector<std::string>{"2,1"}));
  // A leaf of the same versions goes before the one it equals, which it then covers.
  EXPECT_TRUE(c.AddLeafList(Leaf("2,1", "b")));
  ASSERT_EQ(c.Leaves().size(), 1u);
  // The pair's second member is the leaf's text, which shows that the new leaf replaced the old
  // one and was not merely accepted.
  EXPECT_EQ(c.Leaves()[0].second, Leaf("2,1", "b"));
  // "3" has no second component, so it does not cover the 1 in "2,1", and both leaves stay.
  EXPECT_TRUE(c.AddLeafList(Leaf("3", "c")));
  EXPECT_EQ(VersionsOf(c), (std::vector<std::string>{"3", "2,1"}));
  // The combined versions take the greater value of each component: 3 from the first leaf and 1
  // from the second.
  EXPECT_EQ(ManyVersionToText(c.CombinedVersions()).Content().AsStringView(), "3,1");
  // Between the two: after "3", which does not cover it, and before "2,1", which it covers.
  EXPECT_TRUE(c.AddLeafList(Leaf("2,5", "d")));
  EXPECT_EQ(VersionsOf(c), (std::vector<std::string>{"3", "2,5"}));
  // 4,6 is at least as great in both components as "3" and as "2,5", so one addition removes two
  // leaves.
  EXPECT_TRUE(c.AddLeafList(Leaf("4,6", "e")));
  EXPECT_EQ(VersionsOf(c), (std::vector<std::string>{"4,6"}));
  EXPECT_EQ(ManyVersionToText(c.CombinedVersions()).Content().AsStringView(), "4,6");
  c.Clear();
  EXPECT_TRUE(c.Leaves().empty());
}

TEST(FileListCollectionTest, OneLeafIsWrittenUnchangedAndSeveralAsACombinedFile) {
  FileListCollection c;
  std::string const newer = Leaf("3", "c");
  std::string const older = Leaf("2,1", "a");
  // The older leaf goes in first although it is read back second, so the order comes from the
  // versions and not from the order of the calls.
  ASSERT_TRUE(c.AddLeafList(older));
  zln_test::TextReceiver one;
  c.WriteCombinedList(one, GetVKFNamedTextEncoding());
  // A single leaf is passed through byte for byte, with no multipart wrapping around it.
  EXPECT_EQ(one.text, older);

  ASSERT_TRUE(c.AddLeafList(newer));
  zln_test::TextReceiver combined;
  c.WriteCombinedList(combined, GetVKFNamedTextEncoding());
  EXPECT_NE(combined.text.find("Content-Type: multipart/mixed; boundary = \""), std::string::npos);
  EXPECT_NE(combined.text.find("\r\nSource-Versions: 3,1\r\n"), std::string::npos);
  // Looks at the second line: its first line feed must sit one place after the next carriage
  // return and line feed pair begins, so the line cannot end in a bare line feed.
  EXPECT_EQ(combined.text.find("\n", combined.text.find('\n') + 1) - 1, combined.text.find("\r\n", combined.text.find('\n') + 1));

  FileListCollection again;
  // Reading the combined text back must give the same leaves in the same order, so writing and
  // reading are checked against each other.
  ASSERT_TRUE(again.AddMultipartList(combined.text));
  EXPECT_EQ(VersionsOf(again), (std::vector<std::string>{"3", "2,1"}));
  ASSERT_EQ(again.Leaves().size(), 2u);
  // The part is parsed again as a list of its own, which shows that its text was cut out at the
  // right places.
  zln_test::CollectedList const first = zln_test::Read(again.Leaves()[0].second);
  ASSERT_EQ(first.items.size(), 1u);
  EXPECT_EQ(zln_test::NameOf(first.items[0]), "c");
}

TEST(FileListCollectionTest, CombinedFilesNestOnlyToTheirBound) {
  // The boundary is made from the level, so an inner closing line is not mistaken for that of an
  // outer wrapping.
  auto wrap = [](std::string const& content, int level) {
    std::string const b = "m" + std::to_string(level);
    return "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b + "\r\n" + content + "\r\n--" + b + "--\r\n";
  };
  std::string text = Leaf("1", "a");
  // Wraps one time fewer than kMaximumNesting: a bound of 3 would give levels 0 and 1. That is the
  // deepest text still accepted, and one more wrapping throws StackFull.
  for (std::size_t i = 0; i + 1 < FileListCollection::kMaximumNesting; ++i) text = wrap(text, int(i));
  FileListCollection c;
  EXPECT_TRUE(c.AddMultipartList(text));
  text = wrap(text, 99);
  FileListCollection deeper;
  EXPECT_THROW(deeper.AddMultipartList(text), StackFull);
}

TEST(FileListCollectionTest, ACombinedFileHoldsOnlySoManyLeaves) {
  // Each part has an empty header and the body "x", which is enough to be counted but is no file
  // list.
  auto combined = [](std::size_t parts) {
    std::string text = "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n";
    for (std::size_t i = 0; i < parts; ++i) text += "--m\r\n\r\nx\r\n";
    return text + "--m--\r\n";
  };
  // As many as allowed are all taken apart: the first, no list, fails the list reader.
  FileListCollection c;
  EXPECT_THROW(c.AddMultipartList(combined(FileListCollection::kMaximumLeaves)), NotAFileList);
  // The exception type shows the order of the checks. With one part too many the size error comes
  // first, so the count is refused before the first part reaches the list reader, which would have
  // thrown NotAFileList.
  EXPECT_THROW(c.AddMultipartList(combined(FileListCollection::kMaximumLeaves + 1)), FileListValueTooLarge);
}

}  // namespace file_list_collection_test
