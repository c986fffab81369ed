/*
 * Tests how a NotationHolder keeps the notations of message files while the messages are read
 * again. Adding a file moves its records to a held copy and empties the file; TransferNotation
 * then writes a record for each new message, with the held state if its id is found. Commit makes
 * the result final, while a holder destroyed without it puts the old records back. The tests give
 * the held notations different report sequences, so that the number read back tells which record a
 * message received.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"

namespace notation_holder_test {

class NotationHolderTest : public zln_test::NotationFileFolder {
 protected:
  // A file whose records are the notations given, by index.
  MessageFile* FileOf(std::string const& name, std::vector<Notation> const& notations) {
    MessageFile* const file = NewFile(name);
    for (std::uint32_t i = 0; i < notations.size(); ++i) file->GetNotationFile().Write(i, notations[i]);
    return file;
  }
  // Ids may repeat across files, so the report sequence serves as the mark of origin. A fresh
  // notation has 0, which is why the tests give records they want to recognise a higher number.
  static Notation Leaf(std::uint64_t id, std::uint32_t sequence = 0) {
    Notation notation = Numbered(0, id);
    notation.SetReportSequence(sequence);
    return notation;
  }
  static Notation Group(std::uint64_t id, std::uint32_t start, std::uint32_t end) {
    return Notation(id, PersistentMessageLocationData{kMessageMultiActionGroup, start, end, 0});
  }
  static PersistentMessageLocationData NewLeaf() { return {kMessageLeaf, 0, 9, 0}; }
  Notation Stored(MessageFile* file, std::uint32_t index) {
    Notation notation;
    file->GetNotationFile().Read(index, notation);
    return notation;
  }
};

TEST_F(NotationHolderTest, AnIdHeldInTwoFilesTakesTheNewestState) {
  MessageFile* const older = FileOf("older", {Leaf(42, 1)});
  MessageFile* const newer = FileOf("newer", {Leaf(7), Leaf(42, 2)});
  NotationHolder holder;
  holder.Add(*older);
  holder.Add(*newer);
  // Adding the file has emptied it: its two records are now in the held copy with the extension
  // .tmp.
  EXPECT_EQ(NotationFile::Of(*newer).NotationCount(), 0u);
  EXPECT_TRUE(Exists("newer.tmp"));

  MessageFlags const flags = holder.TransferNotation(*newer, 42, 0, NewLeaf(), true);

  EXPECT_EQ(flags, kMessageLeaf);
  EXPECT_EQ(Stored(newer, 0).ReportSequence(), 2u);
  EXPECT_EQ(Stored(newer, 0).LocationData().rangeEnd, 9u);
  // The file added last comes first in Items, so item 0 is the newer file, where id 42 follows id
  // 7 at position 1.
  EXPECT_EQ(holder.Items()[0]->Entries()[1].kind, NotationHolderItem::kCarriedOver);
  EXPECT_NE(holder.Items()[1]->Entries()[0].kind, NotationHolderItem::kCarriedOver);
  // Taken once, the newer one is not found again; the older still is.
  EXPECT_EQ(holder.Items()[0]->FindCorvaneID(42), 1u);
  // A second message with id 42 receives sequence 2 again, from the newer file, and not the 1 its
  // own file once held.
  holder.TransferNotation(*older, 42, 0, NewLeaf(), true);
  EXPECT_EQ(Stored(older, 0).ReportSequence(), 2u);
  // No file holds id 99, so its message gets a fresh record with sequence 0.
  holder.TransferNotation(*older, 99, 1, NewLeaf(), true);
  EXPECT_EQ(Stored(older, 1).ReportSequence(), 0u);
  holder.Commit();
}

// The holder keeps one held copy open at a time: taken alternately, each message still reads
// its own file's held record.
TEST_F(NotationHolderTest, MessagesOfTwoFilesTakenAlternatelyEachGetTheirOwnFilesState) {
  // Each sequence is its id plus one and occurs once, so a record read from the wrong held copy or
  // index would show.
  MessageFile* const first = FileOf("first", {Leaf(10, 11), Leaf(12, 13)});
  MessageFile* const second = FileOf("second", {Leaf(20, 21), Leaf(22, 23)});
  NotationHolder holder;
  holder.Add(*first);
  holder.Add(*second);
  struct Take {
    MessageFile* file;
    std::uint64_t id;
    std::uint32_t index;
    std::uint32_t sequence;
  };
  Take const takes[] = {{first, 10, 0, 11}, {second, 20, 0, 21}, {first, 12, 1, 13}, {second, 22, 1, 23}};
  for (Take const& take : takes) holder.TransferNotation(*take.file, take.id, take.index, NewLeaf(), true);
  // Checked only after all four transfers, so that a later one overwriting an earlier record would
  // be seen too.
  for (Take const& take : takes) EXPECT_EQ(Stored(take.file, take.index).ReportSequence(), take.sequence) << take.id;
  holder.Commit();
}

TEST_F(NotationHolderTest, AGroupNotKeepingItsStateStartsRelevant) {
  MessageFile* const file = FileOf("group", {Leaf(5, 3)});
  NotationHolder holder(*file);
  MessageFlags const flags =
      holder.TransferNotation(*file, 5, 0, PersistentMessageLocationData{kMessageMultiActionGroup, 0, 9, 0}, false);
  EXPECT_NE(flags & kMessageRelevant, 0u);
  EXPECT_EQ(Stored(file, 0).ReportSequence(), 0u);
  EXPECT_NE(holder.Items()[0]->Entries()[0].kind, NotationHolderItem::kCarriedOver);
  holder.Commit();
}

TEST_F(NotationHolderTest, OnlyLeavesAndOutermostGroupsAreHeldWithWhatTheyWere) {
  Notation relevant = Leaf(1);
  relevant.SetRelevant(true);
  relevant.Action().StateFlags = 0;
  Notation told = Leaf(2);
  told.SetUserNotify(true);
  Notation toldRelevant = relevant;
  toldRelevant.SetCorvaneID(3);
  toldRelevant.SetUserNotify(true);
  Notation falseOnce = Leaf(4);
  falseOnce.SetDateFalse(Instant(std::int64_t{1'700'000'000} * 1'000'000));
  Notation monitored = relevant;
  monitored.SetCorvaneID(5);
  monitored.Action().StateFlags = 0x8;
  Notation elsewhere = relevant;
  elsewhere.SetCorvaneID(6);
  elsewhere.Action().StateFlags = 0x10;
  Notation inner = Notation(8, PersistentMessageLocationData{0, 0, 5, 0});
  // Group 9 (20 to 30) lies within the preceding group 7 (10 to 50) and is left out. Group 10
  // starts at 5, before group 7, and group 11 reaches to 60, past group 10, so both are held.
  // Group 7 stays although the later group 11 encloses it.
  MessageFile* const file = FileOf("kinds", {relevant, told, toldRelevant, falseOnce, monitored, elsewhere, Group(7, 10, 50),
                                             Group(9, 20, 30), Group(10, 5, 30), Group(11, 5, 60), inner});
  NotationHolder holder(*file);
  std::vector<std::pair<std::uint64_t, std::uint8_t>> held;
  for (auto const& entry : holder.Items()[0]->Entries()) held.emplace_back(entry.id, entry.kind);
  // Kinds combine bits: 2 for a message the user is to be notified of, 4 for one that is relevant
  // or was once false, and 6 for both. State flags 0x8 and 0x10 keep an otherwise relevant message
  // at 0.
  std::vector<std::pair<std::uint64_t, std::uint8_t>> const expected = {
      {1, 4}, {2, 2}, {3, 6}, {4, 4}, {5, 0}, {6, 0}, {7, 0}, {10, 0}, {11, 0}};
  EXPECT_EQ(held, expected);
  // Both counts cover all eleven records of the file, including the inner group and the record of
  // no kind that have no entry.
  EXPECT_EQ(holder.Items()[0]->RecordCount(), 11u);
  EXPECT_EQ(holder.Items()[0]->SavedCount(), 11u);
  holder.Commit();
}

TEST_F(NotationHolderTest, MessagesThatDidNotComeBackAreReportedAndTheRelevantOnesListed) {
  Notation relevant = Leaf(11);
  relevant.SetRelevant(true);
  relevant.Action().StateFlags = 0;
  Notation told = relevant;
  told.SetCorvaneID(12);
  told.SetUserNotify(true);
  Notation notify = Leaf(13);
  notify.SetUserNotify(true);
  Notation carried = relevant;
  carried.SetCorvaneID(14);
  MessageFile* const file = FileOf("gone", {Leaf(10), relevant, told, notify, carried});
  NotationHolder holder(*file);
  // Id 14 did come back, so it must be neither reported nor listed.
  holder.TransferNotation(*file, 14, 0, NewLeaf(), true);
  Write("list", "!1\r\n");
  FileLocation const list = At("list");
  std::vector<std::uint64_t> reported;
  holder.TransferRemaining(&list, [&](std::uint64_t id, MessageFileSite& site) {
    EXPECT_EQ(&site, m_site.get());
    reported.push_back(id);
  });
  EXPECT_EQ(reported, (std::vector<std::uint64_t>{10, 11, 12, 13}));
  // Of the four reported only the relevant ones are listed: 11 with an exclamation mark, and 12,
  // which also has user notification, with a minus. The line already in the file stays.
  EXPECT_EQ(Read("list"), "!1\r\n!11\r\n-12\r\n");
  // Without a callback only the list grows.
  holder.TransferRemaining(&list, nullptr);
  EXPECT_EQ(Read("list"), "!1\r\n!11\r\n-12\r\n!11\r\n-12\r\n");
  holder.Commit();
}

TEST_F(NotationHolderTest, AnUncommittedHolderPutsEveryHeldFileBack) {
  MessageFile* const first = FileOf("first", {Leaf(1, 1), Leaf(2, 2)});
  MessageFile* const second = FileOf("second", {Leaf(3, 3)});
  // Moves the second file's record into the site store, so that the holder has to take one file
  // from its working file and the other from rows.
  NotationFile::Of(*second).WriteNotations(second->FileNumber(), true);
  second->SiteDataContainsNotations();
  ASSERT_TRUE(NotationFile::Of(*second).ReadFromSiteStore());
  std::string const before = Read("first.dat");
  {
    NotationHolder holder(*first);
    holder.PrepareToDelete(*second);
    holder.TransferNotation(*first, 2, 0, NewLeaf(), true);
    // Proves that the transfer did change the working file, without which finding the old bytes
    // again below would mean nothing.
    EXPECT_NE(Read("first.dat"), before);
  }
  EXPECT_EQ(Read("first.dat"), before);
  EXPECT_FALSE(Exists("first.tmp"));
  EXPECT_FALSE(Exists("second.tmp"));
  // PrepareToDelete is only an intention: without a commit the file is not deleted.
  EXPECT_EQ(m_site->deletedFiles, 0);
  EXPECT_EQ(NotationFile::Of(*first).NotationCount(), 2u);
  EXPECT_EQ(Stored(first, 1).ReportSequence(), 2u);
  // The file whose records were in the site store gets them back in its working file.
  EXPECT_FALSE(NotationFile::Of(*second).ReadFromSiteStore());
  EXPECT_EQ(Stored(second, 0).ReportSequence(), 3u);
}

// A reader marks what it learns of each new message in its cached notation. When the holder
// puts the old records back, those changes belong to the records it discards: by index they
// would land on other messages' records.
TEST_F(NotationHolderTest, ChangesCachedForTheNewMessagesNeverReachTheRecordsPutBack) {
  MessageFile* const file = FileOf("first", {Leaf(1, 1), Leaf(2, 2)});
  std::string const before = Read("first.dat");
  {
    NotationHolder holder(*file);
    // Id 3 is not held, so index 0 gets a fresh record. After the holder is gone, index 0 belongs
    // to message 1 again.
    holder.TransferNotation(*file, 3, 0, NewLeaf(), true);
    MessageLocation& entry = NewLocation(file, 0, 9, 3);
    NotationReference(entry).Settable().SetReportSequence(9);
    // The change must still be unsaved when the holder goes; only then does the test cover the
    // danger of sequence 9 being written over message 1.
    ASSERT_TRUE(entry.Notation()->Dirty());
  }
  // As the removal of the file's entries does.
  NotationCache::TheNotationCache().ReleaseAll(*file);
  EXPECT_EQ(m_locations[0]->Notation(), nullptr);
  EXPECT_EQ(Read("first.dat"), before);
  EXPECT_EQ(Stored(file, 0).CorvaneID(), 1u);
  EXPECT_EQ(Stored(file, 0).ReportSequence(), 1u);
}

TEST_F(NotationHolderTest, ACommittedHolderDeletesTheFilesToDeleteAndTheHeldCopies) {
  MessageFile* const kept = FileOf("kept", {Leaf(1, 1)});
  MessageFile* const doomed = FileOf("doomed", {Leaf(2, 2)});
  {
    NotationHolder holder(*kept);
    holder.PrepareToDelete(*doomed);
    // Id 2 was held from the file to be deleted, so this also shows state moving from one file to
    // another. It becomes record 0 of the kept file, whose own message 1 does not come back.
    holder.TransferNotation(*kept, 2, 0, NewLeaf(), true);
    holder.Commit();
  }
  // Only the file passed to PrepareToDelete is deleted; the one given to the constructor stays,
  // with its new record.
  EXPECT_EQ(m_site->deletedFiles, 1);
  EXPECT_FALSE(Exists("kept.tmp"));
  EXPECT_FALSE(Exists("doomed.tmp"));
  EXPECT_FALSE(Exists("doomed.dat"));
  EXPECT_EQ(Stored(kept, 0).ReportSequence(), 2u);
  EXPECT_EQ(NotationFile::Of(*kept).NotationCount(), 1u);
}

TEST_F(NotationHolderTest, ASideLinedFileHoldsNothingAndItsMessagesStartFresh) {
  MessageFile* const file = FileOf("parked", {Leaf(1, 1)});
  // Side-lining drops the records before the holder sees the file. The holder still makes an item
  // for it, but one without entries or a held copy, so the old sequence 1 cannot come back.
  file->SetSideLined(true);
  NotationHolder holder(*file);
  EXPECT_TRUE(holder.Items()[0]->Entries().empty());
  EXPECT_FALSE(holder.Items()[0]->HeldLocation());
  holder.TransferNotation(*file, 1, 0, NewLeaf(), true);
  EXPECT_EQ(Stored(file, 0).ReportSequence(), 0u);
  holder.Commit();
}

}  // namespace notation_holder_test
