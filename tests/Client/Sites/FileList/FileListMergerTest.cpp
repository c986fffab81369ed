// Merging leaf lists by version and the omitted-file list of a site.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Client/Sites/FileList/FileListMerger.h"
#include "Client/Sites/FileList/OmittedFileList.h"
#include "Files/FileName.h"
#include "tests/Client/Sites/FileList/FileListTestSupport.h"
#include "tests/Shared/Portable/Files/FileTestFolder.h"

namespace file_list_merger_test {

using zln_test::CollectedList;
using zln_test::NameOf;

// Drives FileListMerger with hand-made leaf lists and OmittedFileList with hand-made files, then
// checks the names, versions and bytes that come out. For the merger, Item and Headers build the
// input, Leaf streams it in the order the receiver needs, and Merged plays the result into a
// CollectedList. An item's size serves as a mark that tells which leaf's entry won. The
// omitted-file tests build expected bytes with Record and Word, so the format on disk is fixed
// independently of the code that writes it.
STDFileItem Item(std::string const& name, ManyVersion const& creation, ManyVersion const& modification,
                 std::uint64_t size = 1) {
  return STDFileItem("FILE", URL(), name, Instant(), size, {}, creation, modification, "");
}

// Source versions decide what is kept or deleted, while the plain version and the relevance are
// carried along so that tests can see whose headers survive.
FileListHeaderSet Headers(ManyVersion const& versions, std::uint32_t version, std::string const& relevance = "") {
  FileListHeaderSet headers;
  headers.sourceVersions = versions;
  headers.version = version;
  headers.relevance = relevance;
  return headers;
}

// The order is fixed: StartLeafList supplies the receiver, Start gives the versions the entries
// are judged by, the entries follow, and ReceiveEnd closes the leaf. The receiver is held by
// reference and not owned here. An exception from an entry leaves the leaf without its end.
void Leaf(FileListMerger& merger, FileListHeaderSet const& headers, std::vector<STDFileItem> const& items) {
  FileListReceiver& receiver = merger.StartLeafList();
  receiver.Start(headers);
  for (STDFileItem const& item : items) receiver.ReceiveFileListEntry(item);
  receiver.ReceiveEnd();
}

// The merger is const here, so the result can be read without altering the state.
CollectedList Merged(FileListMerger const& merger) {
  CollectedList list;
  merger.PutMergedFileList(list);
  return list;
}

// Keeps the merged order, so comparing with a list of names also checks the sorting.
std::vector<std::string> Names(CollectedList const& list) {
  std::vector<std::string> names;
  for (STDFileItem const& item : list.items) names.push_back(NameOf(item));
  return names;
}

TEST(FileListMergerTest, ASingleListKeepsOnlyEntriesWithinItsVersionsSortedByName) {
  FileListMerger merger;
  merger.Reset();
  // With versions up to 5, c.txt at 5 is just inside and later.txt at 6 is outside. backwards.txt
  // was created at 4 but modified at 3, which is contradictory, so it is dropped as well.
  Leaf(merger, Headers({5}, 3, "true"),
       {Item("c.txt", {1}, {5}), Item("later.txt", {1}, {6}), Item("B.txt", {2}, {4}), Item("backwards.txt", {4}, {3}),
        Item("a.txt", {0}, {0})});
  CollectedList const list = Merged(merger);
  // Sorting ignores case: by byte value "B.txt" would come before "a.txt".
  EXPECT_EQ(Names(list), (std::vector<std::string>{"a.txt", "B.txt", "c.txt"}));
  EXPECT_EQ(list.headers.version, 3u);
  EXPECT_EQ(list.headers.relevance, "true");
  // The receiver gets one start and one end, however many entries were dropped on the way.
  EXPECT_EQ(list.starts, 1);
  EXPECT_EQ(list.ends, 1);
}

TEST(FileListMergerTest, ANewerLeafReplacesChangedEntriesAndDropsDeletedOnes) {
  FileListMerger merger;
  merger.Reset();
  Leaf(merger, Headers({5}, 5, "base"),
       {Item("a.txt", {1}, {4}, 1), Item("deleted.txt", {1}, {3}), Item("kept.txt", {1}, {5}), Item("same.txt", {1}, {2})});
  // The second leaf covers versions up to 7 and no longer lists deleted.txt or kept.txt: both are
  // gone.
  ManyVersion leafVersions{7};
  // A.TXT matches a.txt in spite of its case and, changed at 6, replaces it under its new
  // spelling. same.txt has not changed since 2 but is still listed, and that alone keeps it from
  // being deleted.
  Leaf(merger, Headers(leafVersions, 7, "newer"),
       {Item("A.TXT", {1}, {6}, 2), Item("same.txt", {1}, {2}, 9), Item("new.txt", {6}, {7})});
  CollectedList const list = Merged(merger);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A.TXT", "new.txt", "same.txt"}));
  ASSERT_EQ(list.items.size(), 3u);
  // Size 2 belongs to the second leaf's entry; the first leaf's had size 1.
  EXPECT_EQ(list.items[0].Size(), 2u);
  // The header set stays the first leaf's; only its version follows the newer leaf.
  EXPECT_EQ(list.headers.version, 7u);
  EXPECT_EQ(list.headers.relevance, "base");
  // Unlike the relevance, the source versions are combined: the greater of 5 and 7.
  EXPECT_TRUE(list.headers.sourceVersions == ManyVersion{7});
}

TEST(FileListMergerTest, ANameOnlyInTheOlderLeafStaysWhileTheNewerDoesNotCoverIt) {
  FileListMerger merger;
  merger.Reset();
  // gone.txt was last changed at 2, which the next leaf's 6,2 covers, so its absence there means
  // it was deleted.
  Leaf(merger, Headers({5, 3}, 5), {Item("other.txt", {1, 0}, {1, 3}), Item("gone.txt", {1}, {2})});
  Leaf(merger, Headers({6, 2}, 6), {Item("fresh.txt", {6}, {6})});
  CollectedList const list = Merged(merger);
  // other.txt changed at 1,3, beyond the second leaf's 6,2 in the second component.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"fresh.txt", "other.txt"}));
  // The greater value of each component: 6 over 5, and 3 over 2. The result equals neither leaf's
  // own versions.
  EXPECT_TRUE(list.headers.sourceVersions == (ManyVersion{6, 3}));
  EXPECT_EQ(list.headers.version, 6u);
}

TEST(FileListMergerTest, AnOlderLeafTakesOnlyChangesTheMergedListLacks) {
  FileListMerger merger;
  merger.Reset();
  Leaf(merger, Headers({8}, 8, "first"), {Item("a.txt", {1}, {7}, 1), Item("b.txt", {1}, {2}, 1)});
  // An older leaf: its a.txt does not cover the merged change at 7, so the merged entry stays;
  // its b.txt change at 2 was covered before.
  Leaf(merger, Headers({4}, 4, "second"), {Item("a.txt", {1}, {3}, 5), Item("b.txt", {1}, {2}, 6)});
  CollectedList const list = Merged(merger);
  ASSERT_EQ(Names(list), (std::vector<std::string>{"a.txt", "b.txt"}));
  // Sizes 5 and 6 would show that the older leaf's entries had won.
  EXPECT_EQ(list.items[0].Size(), 1u);
  EXPECT_EQ(list.items[1].Size(), 1u);
  // The version does not go back to 4 when an older leaf arrives late.
  EXPECT_EQ(list.headers.version, 8u);
  EXPECT_EQ(list.headers.relevance, "first");
}

TEST(FileListMergerTest, AnEntryTheMergedListWasPastIsDropped) {
  FileListMerger merger;
  merger.Reset();
  // An empty leaf still moves the merged versions to 5, and what follows is judged against that.
  Leaf(merger, Headers({5}, 5), {});
  // old.txt, changed at 4, is unknown to a list that already covers 5, so it counts as deleted and
  // does not come back. A change at exactly 5 is still taken, as is the one at 6.
  Leaf(merger, Headers({9}, 9), {Item("old.txt", {1}, {4}), Item("at.txt", {1}, {5}), Item("new.txt", {1}, {6})});
  EXPECT_EQ(Names(Merged(merger)), (std::vector<std::string>{"at.txt", "new.txt"}));
}

struct EarlyBoundCase {
  // Also becomes the test's name through the generator below, so it must be unique and hold no
  // blanks or punctuation.
  char const* name;
  std::vector<STDFileItem> second;
  ManyVersion secondVersions;
  // The entry of the second leaf that meets the bound (1 for its first); 0 when none does.
  std::size_t refusedAt;
  // Compared only when no entry is refused; the cases that are refused leave it at 0.
  std::size_t merged;
};

void PrintTo(EarlyBoundCase const& c, std::ostream* out) { *out << c.name; }

class EarlyBound : public ::testing::TestWithParam<EarlyBoundCase> {};

// A first leaf of three entries, then a second one, under a bound of four: the merged count is
// refused at the entry that passes it, while the leaf streams, not at the leaf's end.
TEST_P(EarlyBound, RefusesAtTheEntryThatPassesTheBound) {
  EarlyBoundCase const& c = GetParam();
  FileListMerger merger(4);
  merger.Reset();
  Leaf(merger, Headers({1}, 1), {Item("a", {1}, {1}), Item("b", {1}, {1}), Item("c", {1}, {1})});
  FileListReceiver& receiver = merger.StartLeafList();
  receiver.Start(Headers(c.secondVersions, 2));
  std::size_t refusedAt = 0;
  // Stops at the first refusal, because the merger is not used further once it has thrown.
  for (std::size_t i = 0; i < c.second.size() && refusedAt == 0; ++i) {
    try {
      receiver.ReceiveFileListEntry(c.second[i]);
    } catch (FileListValueTooLarge const&) {
      // Counted from one, so that 0 is free to mean that nothing was refused.
      refusedAt = i + 1;
    }
  }
  EXPECT_EQ(refusedAt, c.refusedAt);
  // A refused leaf is neither ended nor read back, so there is no merged list to count.
  if (c.refusedAt != 0) return;
  receiver.ReceiveEnd();
  EXPECT_EQ(Merged(merger).items.size(), c.merged);
}

// Each case starts from a, b and c. In the first, d makes four and e would make five, so entry 2
// is refused. A second leaf at the same version {1} deletes nothing, which is why a, b and c go on
// counting although it does not list them; at {2} they are deleted and four new names fit. "B"
// replaces "b" because names are matched without regard to case.
INSTANTIATE_TEST_SUITE_P(
    FileListMergerTest, EarlyBound,
    ::testing::Values(
        // New names: the fifth merged entry comes with the second new one, and the rest is unread.
        EarlyBoundCase{"NewNamesPassIt",
                       {Item("d", {1}, {1}), Item("e", {1}, {1}), Item("f", {1}, {1}), Item("g", {1}, {1})},
                       {1},
                       2,
                       0},
        // Names listed again replace their entries and count once.
        EarlyBoundCase{"ReplacedNamesCountOnce",
                       {Item("a", {1}, {1}), Item("B", {1}, {1}), Item("c", {1}, {1}), Item("d", {1}, {1})},
                       {1},
                       0,
                       4},
        EarlyBoundCase{"AReplacedNameAfterANewOne",
                       {Item("a", {1}, {1}), Item("d", {1}, {1}), Item("e", {1}, {1})},
                       {1},
                       3,
                       0},
        // A newer leaf that does not list the earlier entries deletes them: they do not count.
        EarlyBoundCase{"DeletedEntriesDoNotCount",
                       {Item("d", {2}, {2}), Item("e", {2}, {2}), Item("f", {2}, {2}), Item("g", {2}, {2})},
                       {2},
                       0,
                       4},
        // Entries outside the leaf's versions are dropped and never count.
        EarlyBoundCase{"DroppedEntriesDoNotCount",
                       {Item("d", {1}, {1}), Item("x", {5}, {5}), Item("y", {5}, {5})},
                       {1},
                       0,
                       4}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FileListMergerTest, EntriesAreBoundedPerLeafAndMerged) {
  std::vector<STDFileItem> const three = {Item("a", {1}, {1}), Item("b", {1}, {1}), Item("c", {1}, {1})};
  FileListMerger fits(3);
  fits.Reset();
  // Exactly as many entries as the bound allows are accepted.
  Leaf(fits, Headers({1}, 1), three);
  EXPECT_EQ(Merged(fits).items.size(), 3u);
  // The bound counts what a leaf sends, kept or not.
  std::vector<STDFileItem> four = three;
  // An entry at 9 lies outside the leaf's versions and would be dropped, yet it is the fourth one
  // sent and passes the bound of three.
  four.push_back(Item("later", {9}, {9}));
  FileListMerger tooMany(3);
  tooMany.Reset();
  EXPECT_THROW(Leaf(tooMany, Headers({1}, 1), four), FileListValueTooLarge);
  // Two leaves within the bound whose names together are not.
  FileListMerger merged(3);
  merged.Reset();
  // Versions 1,0 and 0,1 do not cover each other, so neither leaf deletes the other's names: two
  // and two make four, over the bound of three.
  Leaf(merged, Headers({1, 0}, 1), {Item("a", {1, 0}, {1, 0}), Item("b", {1, 0}, {1, 0})});
  EXPECT_THROW(Leaf(merged, Headers({0, 1}, 2), {Item("c", {0, 1}, {0, 1}), Item("d", {0, 1}, {0, 1})}),
               FileListValueTooLarge);
  // Each leaf counts afresh.
  FileListMerger leaves(3);
  leaves.Reset();
  Leaf(leaves, Headers({1}, 1), {Item("a", {1}, {1}), Item("b", {1}, {1})});
  // The two leaves send five entries between them, but neither sends more than three and the
  // merged names are three.
  Leaf(leaves, Headers({2}, 2), {Item("a", {1}, {1}), Item("b", {1}, {1}), Item("c", {2}, {2})});
  EXPECT_EQ(Merged(leaves).items.size(), 3u);
}

TEST(FileListMergerTest, ResetForgetsEverything) {
  FileListMerger merger;
  merger.Reset();
  Leaf(merger, Headers({5}, 5, "x"), {Item("a.txt", {1}, {2})});
  // A second Reset, after a finished leaf, must clear the header values as well as the entries, or
  // version 5 and relevance "x" would show up below.
  merger.Reset();
  CollectedList const list = Merged(merger);
  EXPECT_TRUE(list.items.empty());
  EXPECT_EQ(list.headers.version, 0u);
  EXPECT_EQ(list.headers.relevance, "");
}

class OmittedFileListTest : public zln_test::FileTestFolder {};

FileName Name(std::string const& text) { return FileName(UTF8Ref(text)); }

// Builds a record as it stands in the file: "[", a four-byte length with the lowest byte first,
// "]", the text and a zero byte. For "a.fxf" the length is 6, stored as 06 00 00 00.
std::string Record(std::string const& text) {
  // The length counts the closing zero byte as well as the text.
  std::uint32_t const n = static_cast<std::uint32_t>(text.size() + 1);
  std::string record = "[";
  for (int i = 0; i < 4; ++i) record.push_back(static_cast<char>(n >> (8 * i)));
  return record + "]" + text + std::string(1, '\0');
}

// Writes the lowest byte first, so Word(7, 8) is a 7 followed by seven zero bytes. The size may be
// at most 8, since a shift by 64 bits would be undefined.
std::string Word(std::uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

TEST_F(OmittedFileListTest, SavesTheDocumentedLayoutAndLoadsItUnderTheSameStamp) {
  OmittedFileList list(Folder());
  EXPECT_FALSE(list.IsOmittedFile(Name("b.fxf")));
  // Added in reverse order on purpose: the file checked below lists a.fxf before b.fxf.
  list.AddOmittedFile(Name("b.fxf"));
  list.AddOmittedFile(Name("a.fxf"));
  EXPECT_TRUE(list.Changed());
  list.Save(7);
  EXPECT_FALSE(list.Changed());
  // The layout is two header records, the stamp in eight bytes, the number of names in four, then
  // one record for each name.
  EXPECT_EQ(Content("__OmittedFileList"), Record(">ZaravozureDazuza Omitted Files") + Record(">Version 2") + Word(7, 8) +
                                             Word(2, 4) + Record("a.fxf") + Record("b.fxf"));
  OmittedFileList loaded(Folder());
  loaded.Load(7);
  EXPECT_TRUE(loaded.IsOmittedFile(Name("a.fxf")));
  EXPECT_TRUE(loaded.IsOmittedFile(Name("b.fxf")));
  EXPECT_FALSE(loaded.IsOmittedFile(Name("c.fxf")));
  // Saved under stamp 7 but loaded under 8: the names are ignored and the list stays empty,
  // without an error.
  OmittedFileList foreign(Folder());
  foreign.Load(8);
  EXPECT_TRUE(foreign.Names().empty());
}

TEST_F(OmittedFileListTest, AnUnchangedListIsNotWritten) {
  OmittedFileList list(Folder());
  // A new list has no changes, so Save returns without creating a file.
  list.Save(7);
  EXPECT_FALSE(Present("__OmittedFileList"));
  list.AddOmittedFile(Name("a"));
  // There is no file to load, yet Load still clears the mark of change left by the added name, and
  // the Save that follows writes nothing.
  list.Load(7);
  EXPECT_FALSE(list.Changed());
  list.Save(7);
  EXPECT_FALSE(Present("__OmittedFileList"));
}

TEST_F(OmittedFileListTest, ANameTooLongForARecordFailsTheWholeSaveQuietly) {
  struct Case {
    std::size_t length;
    bool saved;
  };
  // With its closing zero a name of 1022 characters takes 1023 bytes and fits; one of 1023 takes
  // 1024 and does not.
  for (Case const& c : {Case{1022, true}, Case{1023, false}}) {
    SCOPED_TRACE(c.length);
    // The first case leaves a file behind, which would make the second one look saved.
    std::filesystem::remove(PathOf("__OmittedFileList"));
    OmittedFileList list(Folder());
    // A short name that would fit by itself shows that the save fails as a whole and leaves no
    // file holding just the names that fit.
    list.AddOmittedFile(Name("a"));
    list.AddOmittedFile(Name(std::string(c.length, 'n')));
    list.Save(1);
    // The mark of change is cleared even when nothing could be saved, so a later Save does not try
    // again by itself.
    EXPECT_FALSE(list.Changed());
    EXPECT_EQ(Present("__OmittedFileList"), c.saved);
  }
}

TEST_F(OmittedFileListTest, AForeignOrDamagedFileLoadsWhatItCan) {
  // A valid beginning with stamp 3, the one passed to Load below, so that the cases built on it
  // fail for no reason but their own damage.
  std::string const head = Record(">ZaravozureDazuza Omitted Files") + Record(">Version 2") + Word(3, 8);
  struct Case {
    char const* what;
    std::string bytes;
    std::vector<std::string> names;
  };
  // A wrong header or version yields no names, and so does a stamp cut to five of its eight bytes.
  // After a good beginning, reading stops at the count or at the first bad record, whichever comes
  // first, and keeps the names read until then.
  std::vector<Case> const cases = {
      {"wrong header", Record(">Other") + Record(">Version 2") + Word(3, 8) + Word(1, 4) + Record("a"), {}},
      {"wrong version", Record(">ZaravozureDazuza Omitted Files") + Record(">Version 1") + Word(3, 8) + Word(1, 4) +
                            Record("a"),
       {}},
      {"count past the end", head + Word(3, 4) + Record("a") + Record("b"), {"a", "b"}},
      {"records past the count", head + Word(1, 4) + Record("a") + Record("b"), {"a"}},
      {"damaged record", head + Word(2, 4) + Record("a") + "x", {"a"}},
      {"truncated stamp", head.substr(0, head.size() - 3), {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    MakeFile("__OmittedFileList", c.bytes);
    OmittedFileList list(Folder());
    // This name is in none of the files. It must be gone after Load, even when the file is
    // rejected, so loading replaces the list and does not add to it.
    list.AddOmittedFile(Name("z"));
    list.Load(3);
    EXPECT_EQ(std::vector<std::string>(list.Names().begin(), list.Names().end()), c.names);
    EXPECT_FALSE(list.Changed());
  }
}

}  // namespace file_list_merger_test
