/*
 * Tests how an agent's notation records move between their working file and the rows of the site
 * store, and how a single packed record is validated. The fixture's tests put rows or records in
 * place, run NotationFile operations on them and compare rows, working-file bytes, checksums and
 * log entries. Two flags on the NotationFile run through them: whether reads go to the site store,
 * and whether the store will contain the records once a save commits. Restoring reports to
 * RecordingTarget, which plays the reader of messages. The validation tests need no fixture and
 * patch bytes of a 100-byte record.
 */
#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"

namespace notation_file_test {

using zln_test::NotationFileFolder;

// Shows which way a restore went: rows that were accepted fill advice, while a file that has to be
// read afresh fills rereads. Tests check that the other list stayed empty.
class RecordingTarget : public NotationRestoreTarget {
 public:
  struct Advice {
    std::uint32_t index;
    PersistentMessageLocationData location;
    std::uint64_t id;
    bool actionPending, offerOpen;
  };
  void RestoreAdvice(MessageFile&, std::uint32_t index, PersistentMessageLocationData const& location,
                     std::uint64_t id, bool actionPending, bool offerOpen) override {
    advice.push_back({index, location, id, actionPending, offerOpen});
  }
  // Records whether the holder held the file's notations, and reads one message back: the
  // held message 1000 at the new index 0.
  void ReRead(MessageFile& file, NotationHolder& holder) override {
    rereads.push_back(!holder.Items().empty());
    // The new range ends at 7 where the stored Numbered(0) ends at 5, so a test can tell the new
    // location from the state carried over with it.
    holder.TransferNotation(file, 1000, 0, PersistentMessageLocationData{kMessageLeaf, 0, 7, 0}, true);
  }
  std::vector<Advice> advice;
  std::vector<bool> rereads;
};

// Computes the expected checksum with a separate library, so that the tests do not compare
// ChecksumReceiver with itself. Bits are not reflected on input or output; start value and final
// XOR are all ones.
std::uint32_t BoostChecksum(std::string const& bytes) {
  boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false, false> crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return crc.checksum();
}

class NotationFileTest : public NotationFileFolder {
 protected:
  // A message file on disk whose notations are in working-file state with `count` records.
  MessageFile* FileWith(std::string const& name, std::uint32_t count, std::uint32_t fileNumber = 3) {
    MessageFile* const file = NewFile(name);
    file->SetFileNumber(fileNumber);
    // Writing index i raises the record count to i + 1. The ids run from 1000, so record 44 has id
    // 1044.
    for (std::uint32_t i = 0; i < count; ++i) file->GetNotationFile().Write(i, Numbered(i));
    return file;
  }
  bool LogHas(std::string const& text) const {
    return std::find(m_log.entries.begin(), m_log.entries.end(), text) != m_log.entries.end();
  }
  std::string WorkingFile(MessageFile const& file) const {
    // Reads the raw bytes on disk by the file's name within the storage folder, bypassing
    // NotationFile, so the result does not depend on whether reads currently go to the site store.
    return Read(std::string(AsStringView(file.GetNotationFileLocation().Name().Ref())));
  }
};

// A row must hold exactly 100 bytes. One byte less, one more, none at all or no row makes Read
// throw a MessageFileError and log one entry.
TEST_F(NotationFileTest, RecordsMissingOrOfAnotherSizeInTheSiteStoreReadAsZerosAndFailTheFile) {
  struct Case {
    char const* what;
    std::string blob;
    bool row;
  };
  std::string const good = Packed(Numbered(0));
  Case const cases[] = {
      {"missing row", "", false},
      {"99-byte blob", good.substr(0, 99), true},
      {"101-byte blob", good + "x", true},
      {"empty blob", "", true},
  };
  // Each case takes a new file name and number, so that a row stored for one case cannot be found
  // by the next.
  std::uint32_t fileId = 10;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    MessageFile* const file = NewFile("f" + std::to_string(fileId));
    file->SetFileNumber(fileId);
    if (c.row) m_statements->PutRow(SiteName(), fileId, 0, c.blob);
    NotationFile& notations = NotationFile::Of(*file);
    notations.SetReadFromSiteStore(true);
    Notation notation;
    // Creating the file may log too; clearing here makes the count of one below cover the read
    // alone.
    m_log.entries.clear();
    EXPECT_THROW(notations.Read(0, notation), MessageFileError);
    ASSERT_EQ(m_log.entries.size(), 1u);
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. What
    // follows the bracket is printed on failure but not compared.
    EXPECT_EQ(m_log.entries[0].rfind("MFE: Turning DebuggableException into MessageFileError in NotationFile::Read (", 0), 0u)
        << m_log.entries[0];
    ++fileId;
  }
  // The counterpart to the cases above: the same record at its full 100 bytes reads back, so the
  // failures come from the size and not from the way the rows are set up.
  MessageFile* const file = NewFile("whole");
  file->SetFileNumber(99);
  m_statements->PutRow(SiteName(), 99, 0, good);
  NotationFile::Of(*file).SetReadFromSiteStore(true);
  Notation notation;
  file->GetNotationFile().Read(0, notation);
  EXPECT_EQ(notation.CorvaneID(), 1000u);
}

// Records are rewritten singly in the working file, so it must hold all of them before it takes
// over from the rows. Otherwise records 0 and 2 would be lost when record 1 is written.
TEST_F(NotationFileTest, TheFirstWriteToAFileInTheSiteStoreCopiesAllItsRowsFirst) {
  MessageFile* const file = NewFile("copied");
  file->SetFileNumber(4);
  for (std::uint32_t i = 0; i < 3; ++i) m_statements->PutRow(SiteName(), 4, i, Packed(Numbered(i)));
  NotationFile& notations = NotationFile::Of(*file);
  notations.SetReadFromSiteStore(true);
  // PutRow goes straight to the database and leaves the NotationFile unaware of the rows, so the
  // count has to be set by hand.
  notations.SetNotationCount(3);

  notations.Write(1, Numbered(1, 77));

  EXPECT_FALSE(notations.ReadFromSiteStore());
  EXPECT_EQ(notations.NotationCount(), 3u);
  // Three records of 100 bytes in index order, with only the middle one replaced by the notation
  // of id 77.
  EXPECT_EQ(WorkingFile(*file), Packed(Numbered(0)) + Packed(Numbered(1, 77)) + Packed(Numbered(2)));
}

TEST_F(NotationFileTest, AnInvalidRowStopsTheCopyIntoTheWorkingFile) {
  MessageFile* const file = NewFile("invalid");
  file->SetFileNumber(4);
  Notation orphan = Numbered(0);
  // The last number is the parent. With one record the only valid parent is 0, so 1 is just out of
  // range although the blob has the right size.
  m_statements->PutRow(SiteName(), 4, 0, Packed(Notation(1, PersistentMessageLocationData{kMessageLeaf, 0, 5, 1})));
  NotationFile& notations = NotationFile::Of(*file);
  notations.SetReadFromSiteStore(true);
  notations.SetNotationCount(1);
  // The same bad row surfaces as two types: the direct copy lets the NotationBufferError through,
  // while Write, which copies first, reports a MessageFileError.
  EXPECT_THROW(notations.ReadCompatibleNotations(), NotationBufferError);
  EXPECT_THROW(notations.Write(0, orphan), MessageFileError);
}

TEST_F(NotationFileTest, WritingTheRowsStoresEveryRecordAndTheirChecksum) {
  // More than one block of forty.
  MessageFile* const file = FileWith("saved", 45, 6);
  NotationFile& notations = NotationFile::Of(*file);
  std::string const records = WorkingFile(*file);
  // 45 records of 100 bytes. With blocks of forty the save needs a full block and a rest of five,
  // so a mistake at the block boundary would show in row 40 or later.
  ASSERT_EQ(records.size(), 4500u);

  notations.WriteNotations(6, true);

  std::vector<std::string> const rows = m_statements->Rows(SiteName(), 6);
  ASSERT_EQ(rows.size(), 45u);
  for (std::uint32_t i = 0; i < 45; ++i) EXPECT_EQ(rows[i], records.substr(i * 100, 100)) << i;
  EXPECT_EQ(file->NotationChecksum(), BoostChecksum(records));
  EXPECT_TRUE(notations.SiteStoreWillContain());
  // Writing the rows does not yet redirect reads. Until the save has committed, the working file
  // remains the source, and only the expectation that the store will contain the records is noted.
  EXPECT_FALSE(notations.ReadFromSiteStore());

  // The save committed: the rows hold the records and the working file goes.
  file->SiteDataContainsNotations();
  EXPECT_TRUE(notations.ReadFromSiteStore());
  EXPECT_FALSE(Exists("saved.dat"));
  Notation last;
  notations.Read(44, last);
  // Id 1000 + 44, now read from the rows since the working file no longer exists.
  EXPECT_EQ(last.CorvaneID(), 1044u);

  // A second save of fewer records replaces the rows.
  MessageFile* const other = FileWith("other", 2, 6);
  (void)other;
  // This file uses number 6 as well, so it addresses the same 45 rows. Unless the old rows were
  // deleted first, 43 of them would remain behind the two new ones.
  NotationFile::Of(*other).WriteNotations(6, true);
  EXPECT_EQ(m_statements->Rows(SiteName(), 6).size(), 2u);
}

// While the rows are themselves the source there is nothing to copy, so WriteNotations only
// records the new expectation. Deleting the rows before inserting would destroy the sole copy.
TEST_F(NotationFileTest, WritingTheRowsOfAFileStillInTheSiteStoreChangesNoRow) {
  MessageFile* const file = NewFile("kept");
  file->SetFileNumber(5);
  m_statements->PutRow(SiteName(), 5, 0, Packed(Numbered(0)));
  file->SetNotationChecksum(0x1234);
  NotationFile& notations = NotationFile::Of(*file);
  notations.SetReadFromSiteStore(true);
  // The count of 7 and the checksum 0x1234 deliberately disagree with the single row, so that a
  // rewrite or a recomputed checksum would be noticed.
  notations.SetNotationCount(7);
  for (bool const will : {true, false}) {
    notations.WriteNotations(5, will);
    EXPECT_EQ(notations.SiteStoreWillContain(), will);
    EXPECT_EQ(m_statements->Rows(SiteName(), 5), std::vector<std::string>{Packed(Numbered(0))});
    EXPECT_EQ(file->NotationChecksum(), 0x1234u);
    EXPECT_TRUE(notations.ReadFromSiteStore());
  }
}

TEST_F(NotationFileTest, AFileWithNoRecordsLeftStoresTheChecksumOfNothing) {
  // A file whose records were dropped (a failed restore leaves none) must not keep the
  // checksum of its earlier rows, or the next load fails the site's check.
  MessageFile* const file = FileWith("emptied", 2, 8);
  NotationFile& notations = NotationFile::Of(*file);
  notations.WriteNotations(8, true);
  // Makes sure the earlier checksum differs from zero; otherwise the final check would pass even
  // if it had been left unchanged.
  ASSERT_NE(file->NotationChecksum(), 0u);
  notations.SetNotationCount(0);

  notations.WriteNotations(8, true);

  EXPECT_TRUE(m_statements->Rows(SiteName(), 8).empty());
  EXPECT_EQ(file->NotationChecksum(), BoostChecksum(""));
  // For no bytes the start value 0xFFFFFFFF is XORed with 0xFFFFFFFF at once, which gives 0.
  EXPECT_EQ(file->NotationChecksum(), 0u);
}

TEST_F(NotationFileTest, ValidationCountsTheRowsAndChecksumsThem) {
  MessageFile* const file = FileWith("valid", 3, 9);
  NotationFile& notations = NotationFile::Of(*file);
  notations.WriteNotations(9, true);
  std::string const records = WorkingFile(*file);
  // Clears the count left by the writes, so that the 3 expected below can come only from counting
  // the rows.
  notations.SetNotationCount(0);

  ChecksumReceiver checksum;
  notations.ValidateNotations(checksum, 9);

  EXPECT_EQ(notations.NotationCount(), 3u);
  EXPECT_EQ(checksum.Checksum(), BoostChecksum(records));
  EXPECT_EQ(ReadNotationCount(m_statements->GetSelectNotationsCountStmt(), SiteName(), 9), 3u);
  // File numbers are unique only within a site, so number 9 under another site name must find no
  // rows.
  EXPECT_EQ(ReadNotationCount(m_statements->GetSelectNotationsCountStmt(), "other site", 9), 0u);
}

TEST_F(NotationFileTest, RestoringMakesOneAdviceEntryPerRowWithItsState) {
  MessageFile* const file = NewFile("restored");
  file->SetFileNumber(2);
  // Marks the file on disk as unchanged since the save. Without this the restore takes the path of
  // a changed file and reads the messages again instead of giving advice.
  file->FileInSync();
  struct Row {
    std::uint16_t stateFlags;
    MessageFlags flags;
    bool actionPending, offerOpen;
  };
  // Monitored actions and analysis content on a leaf count as pending. An offer is open with plain
  // content but not once accepted or while waiting, and the bit 0x10 alone sets neither.
  Row const rows[] = {
      {0, kMessageLeaf, false, false},
      {ActionState::kMonitoredAction, kMessageLeaf, true, false},
      {ActionState::kAnalysisContent, kMessageLeaf, true, false},
      {0x10 | ActionState::kPlainContent, kMessageLeaf | kMessageOffer, false, true},
      {0x10 | ActionState::kOfferAccepted, kMessageLeaf | kMessageOffer, false, false},
      {0x10, kMessageLeaf, false, false},
      {ActionState::kWaiting, kMessageLeaf | kMessageOffer, false, false},
  };
  std::uint32_t index = 0;
  for (Row const& row : rows) {
    // Each message's parent is the one before it.
    Notation notation(500 + index,
                      PersistentMessageLocationData{row.flags, index * 10, index * 10 + 5, index == 0 ? 0 : index - 1});
    notation.Action().StateFlags = row.stateFlags;
    m_statements->PutRow(SiteName(), 2, index, Packed(notation));
    ++index;
  }
  RecordingTarget target;
  ChecksumReceiver checksum;
  NotationFile::RestoreNotations(*file, checksum, 2, target);

  EXPECT_TRUE(target.rereads.empty());
  ASSERT_EQ(target.advice.size(), std::size(rows));
  for (std::uint32_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(target.advice[i].index, i);
    EXPECT_EQ(target.advice[i].id, 500u + i);
    EXPECT_EQ(target.advice[i].location.flags, rows[i].flags);
    EXPECT_EQ(target.advice[i].location.rangeStart, i * 10);
    EXPECT_EQ(target.advice[i].location.rangeEnd, i * 10 + 5);
    EXPECT_EQ(target.advice[i].location.parentOffset, i == 0 ? 0 : i - 1);
    EXPECT_EQ(target.advice[i].actionPending, rows[i].actionPending);
    EXPECT_EQ(target.advice[i].offerOpen, rows[i].offerOpen);
  }
  // The test set neither the source nor the count: the restore itself leaves the rows as the
  // source and takes the count of seven from them.
  EXPECT_TRUE(NotationFile::Of(*file).ReadFromSiteStore());
  EXPECT_EQ(NotationFile::Of(*file).NotationCount(), std::size(rows));
}

TEST_F(NotationFileTest, ARowWhoseParentIsNotInTheFileMakesTheWholeFileReadAfresh) {
  // With three rows the valid parents are 0 to 2, so 2 is the last good value and 3 the first bad
  // one. The value also serves as file number, which keeps the two runs' rows apart.
  for (std::uint32_t parent : {2u, 3u}) {
    SCOPED_TRACE(parent);
    MessageFile* const file = NewFile("parent" + std::to_string(parent));
    file->SetFileNumber(parent);
    file->FileInSync();
    for (std::uint32_t i = 0; i < 3; ++i)
      m_statements->PutRow(SiteName(), parent, i,
                           Packed(Notation(9, PersistentMessageLocationData{kMessageLeaf, 0, 5, i == 1 ? parent : 0})));
    RecordingTarget target;
    ChecksumReceiver checksum;
    m_log.entries.clear();
    NotationFile::RestoreNotations(*file, checksum, parent, target);
    // In the bad run row 0 is valid and only row 1 is not, yet no advice is given at all: rows are
    // not accepted one by one. The holder handed over is empty, so no state from the bad rows is
    // carried on.
    bool const bad = parent == 3;
    EXPECT_EQ(LogHas("NotationFile::RestoreNotations bad notation database file parent" + std::to_string(parent)), bad);
    EXPECT_EQ(target.rereads, bad ? std::vector<bool>{false} : std::vector<bool>{});
    EXPECT_EQ(target.advice.size(), bad ? 0u : 3u);
  }
}

// FileInSync is not called here, so the file counts as changed. Its rows are still valid, so they
// go into the holder, and the message that is read again finds its state there.
TEST_F(NotationFileTest, AFileChangedSinceTheSaveIsReadAgainKeepingItsNotations) {
  MessageFile* const file = NewFile("changed");
  file->SetFileNumber(1);
  m_statements->PutRow(SiteName(), 1, 0, Packed(Numbered(0)));
  RecordingTarget target;
  ChecksumReceiver checksum;
  NotationFile::RestoreNotations(*file, checksum, 1, target);
  EXPECT_TRUE(LogHas("NotationFile::RestoreNotations file changed changed"));
  EXPECT_EQ(target.rereads, std::vector<bool>{true});
  EXPECT_TRUE(target.advice.empty());
  // The re-read message kept its stored state in the working file; the held copy is gone.
  NotationFile& notations = NotationFile::Of(*file);
  EXPECT_FALSE(notations.ReadFromSiteStore());
  EXPECT_EQ(notations.NotationCount(), 1u);
  Notation carried;
  notations.Read(0, carried);
  // The date comes from the stored record, while the range end of 7 is the one ReRead passed in:
  // state is carried over, location is not.
  EXPECT_EQ(carried.DateTrue(), Numbered(0).DateTrue());
  EXPECT_EQ(carried.LocationData().rangeEnd, 7u);
  EXPECT_FALSE(Exists("changed.tmp"));
}

TEST_F(NotationFileTest, AFailureWhileRestoringIsLoggedAndLeavesTheFileAsFarAsItGot) {
  MessageFile* const file = NewFile("gone");
  file->SetFileNumber(1);
  file->FileInSync();
  m_statements->PutRow(SiteName(), 1, 0, Packed(Numbered(0)));
  // The message file vanishes after it was marked in sync and its row stored, so the restore
  // itself runs into the failure.
  std::filesystem::remove(Data("gone"));
  RecordingTarget target;
  ChecksumReceiver checksum;
  // The exception must end inside RestoreNotations; if it escaped, this call would fail the test.
  NotationFile::RestoreNotations(*file, checksum, 1, target);
  EXPECT_TRUE(std::any_of(m_log.entries.begin(), m_log.entries.end(), [](std::string const& line) {
    return line.rfind("NotationFile::RestoreNotations exception on notation database file gone: ", 0) == 0;
  }));
  EXPECT_TRUE(target.advice.empty());
}

// Two NotationFile objects for one location would keep separate counts and flags for the same
// records, so locations are compared without regard to case and a second object is refused.
TEST_F(NotationFileTest, ASecondNotationFileForALocationIsRefusedWhateverItsCase) {
  MessageFile* const file = NewFile("Located");
  NotationFile& notations = NotationFile::Of(*file);
  FileLocation const location = file->GetNotationFileLocation();
  std::string upper(AsStringView(location.Path()));
  // The lambda takes an unsigned char because toupper is undefined for negative values, which a
  // plain char may have for bytes above 127.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  FileLocation const shouted{UTF8Ref(upper)};
  EXPECT_EQ(NotationFile::Find(shouted), &notations);
  EXPECT_TRUE(m_notationFiles->Find(location));
  EXPECT_THROW(NotationFile(*file, shouted, *m_statements, m_files.Make(shouted)), NotationFileExists);
  EXPECT_EQ(MessageFile::AddMessageFile(*m_site, file->Location()), nullptr);
  file->DeleteNotationFile(true);
  // Deleting the notation file also takes it out of the lookup, so the location is free again.
  EXPECT_EQ(NotationFile::Find(location), nullptr);
}

TEST_F(NotationFileTest, SideLiningDropsTheRecordsAndBothStates) {
  MessageFile* const file = FileWith("parked", 4);
  NotationFile& notations = NotationFile::Of(*file);
  notations.WriteNotations(3, true);
  // Together with the WriteNotations call this turns both flags on, so that the checks below see
  // them being reset.
  notations.SetReadFromSiteStore(true);
  file->SetSideLined(true);
  EXPECT_EQ(notations.NotationCount(), 0u);
  EXPECT_FALSE(notations.ReadFromSiteStore());
  EXPECT_FALSE(notations.SiteStoreWillContain());
}

TEST_F(NotationFileTest, NewOnlyRaisesTheCount) {
  MessageFile* const file = NewFile("counted");
  NotationFile& notations = NotationFile::Of(*file);
  // The argument is an index: 4 needs a count of 5, and the later 2 would need only 3, so the
  // count stays. No record is written in either case.
  notations.New(4);
  EXPECT_EQ(notations.NotationCount(), 5u);
  notations.New(2);
  EXPECT_EQ(notations.NotationCount(), 5u);
  EXPECT_TRUE(m_files.events.writes.empty());
}

// The validation of one record, field by field.
NotationBuffer Valid() {
  NotationBuffer record{};
  Notation(1, PersistentMessageLocationData{kMessageLeaf, 0, 5, 0}).Pack(record);
  // Clears the four 4-byte dates at 24 to 39 and all bytes from 44 to the end at 100, so that a
  // test starts without dates or action state and sees only what it puts in.
  std::memset(record.data() + 24, 0, 16);
  std::memset(record.data() + 44, 0, 56);
  return record;
}

// Stores the value lowest byte first, whatever the machine's byte order: 0xffef in two bytes at 44
// puts ef at 44 and ff at 45. The field must end within the record, as nothing checks it.
void Put(NotationBuffer& record, std::size_t at, std::uint64_t value, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) record[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

TEST(NotationValidationTest, DatesFromTheFirstSecondToChristmas1997AreBad) {
  struct Case {
    std::uint64_t seconds;
    bool bad;
  };
  // Zero means no date and is accepted. 883,008,000 is midnight UTC on 25 December 1997, the first
  // good second, and 1 and 883,007,999 are the two ends of the bad range.
  Case const cases[] = {{0, false}, {1, true}, {883'007'999, true}, {883'008'000, false}, {1'700'000'000, false}};
  for (Case const& c : cases) {
    for (std::size_t at : {24, 28, 32, 36}) {
      NotationBuffer record = Valid();
      Put(record, at, c.seconds, 4);
      NotationValidation found;
      ValidateNotationBuffer(record, 1, found);
      EXPECT_EQ(found.badDate, c.bad) << c.seconds << " at " << at;
      EXPECT_FALSE(found.hasLargeId);
    }
    for (std::size_t at : {60, 68, 76, 84}) {
      NotationBuffer record = Valid();
      // These dates are in microseconds. Adding 999,999 stays within the same second, so the
      // fraction must not change the result: 0 seconds still counts as no date, and 883,007,999 is
      // still bad.
      Put(record, at, c.seconds * 1'000'000 + 999'999, 8);
      NotationValidation found;
      ValidateNotationBuffer(record, 1, found);
      EXPECT_EQ(found.badDate, c.bad) << c.seconds << " at " << at;
    }
  }
  EXPECT_FALSE(IsBadNotationDate(-5));
}

TEST(NotationValidationTest, AnyActionCounterMeansActionStateUnlessItIsKeptElsewhere) {
  struct Field {
    std::size_t at, size;
  };
  // Status, PersistentConstraint, FirstActiveCount, ActiveCount, ActiveLineNumber,
  // LastActiveLineNumber, ExitCode, ActualDownloadSize.
  Field const fields[] = {{46, 1}, {47, 1}, {48, 2}, {50, 2}, {52, 2}, {54, 2}, {56, 4}, {92, 8}};
  for (Field const& field : fields) {
    for (bool const elsewhere : {false, true}) {
      NotationBuffer record = Valid();
      // Sets only the highest byte of the field, for example 00 00 00 01 for the four bytes at 56,
      // so a check that looked at the low byte alone would miss it.
      Put(record, field.at, std::uint64_t{1} << (8 * (field.size - 1)), field.size);
      if (elsewhere) Put(record, 44, 0x10, 2);
      NotationValidation found;
      ValidateNotationBuffer(record, 1, found);
      EXPECT_EQ(found.hasActionState, !elsewhere) << field.at;
    }
  }
  NotationValidation found;
  NotationBuffer record = Valid();
  // All flag bits except 0x10: flags without a counter are not action state.
  Put(record, 44, 0xffef, 2);
  Put(record, 60, 2'000'000'000'000'000, 8);
  ValidateNotationBuffer(record, 1, found);
  EXPECT_FALSE(found.hasActionState);
  // The layout without the download size never looks at it.
  record = Valid();
  // The same found is used again, which works only because hasActionState is still false: a
  // validation can set a finding but does not clear one.
  Put(record, 92, 1, 8);
  ValidateFileNotationBuffer(record.data(), 1, found);
  EXPECT_FALSE(found.hasActionState);
}

// The dates from offset 60 on are no action state, whatever their bytes: a good date whose
// lowest byte (the one at offset 60) is not zero leaves the record without state, in both layouts.
TEST(NotationValidationTest, ADateAtOffsetSixtyIsNoActionState) {
  // 1,700,000,000,000,000 is a multiple of 256, so adding 1 or 255 gives exactly that lowest byte.
  // 0xff is less than one second and so counts as no date, not as a bad one.
  std::uint64_t const dates[] = {1'700'000'000'000'001, 1'700'000'000'000'255, 0xff, 2'000'000'000'000'007};
  for (std::uint64_t const date : dates) {
    NotationBuffer record = Valid();
    Put(record, 60, date, 8);
    ASSERT_NE(record[60], 0) << date;
    NotationValidation found;
    ValidateNotationBuffer(record, 1, found);
    EXPECT_FALSE(found.hasActionState) << date;
    EXPECT_FALSE(found.badDate) << date;
    NotationValidation file;
    ValidateFileNotationBuffer(record.data(), 1, file);
    EXPECT_FALSE(file.hasActionState) << date;
  }
}

TEST(NotationValidationTest, AnIdOver32BitsIsLargeAndFindingsAreNeverCleared) {
  NotationBuffer record = Valid();
  // The id takes eight bytes from 16. All ones in the lower four is the largest id that is not
  // large; the 1 put at 20 below is bit 32.
  Put(record, 16, 0xffffffffu, 4);
  NotationValidation found;
  ValidateNotationBuffer(record, 1, found);
  EXPECT_FALSE(found.hasLargeId);
  Put(record, 20, 1, 4);
  ValidateNotationBuffer(record, 1, found);
  EXPECT_TRUE(found.hasLargeId);
  found.badDate = found.hasActionState = true;
  // Findings add up over the records of a file, so a record with nothing to report must leave the
  // earlier ones set.
  ValidateNotationBuffer(Valid(), 1, found);
  EXPECT_TRUE(found.badDate && found.hasActionState && found.hasLargeId);
}

TEST(NotationValidationTest, TheParentMustLieInTheFileAndTheRangeMustNotRunBackward) {
  struct Case {
    std::uint32_t start, end, parent, count;
    bool valid;
  };
  // A parent must be less than the count, so with 5 records 4 is valid and 5 is not, and with none
  // even 0 fails. Start and end may be equal, as in 5 to 5, but 6 to 5 runs backward.
  Case const cases[] = {
      {0, 5, 0, 1, true},  {0, 5, 1, 1, false}, {0, 5, 4, 5, true},        {0, 5, 5, 5, false},
      {5, 5, 0, 1, true},  {6, 5, 0, 1, false}, {0, 5, 0xffffffff, 0, false}, {0, 5, 0, 0, false},
  };
  for (Case const& c : cases) {
    NotationBuffer record = Valid();
    Put(record, 4, c.start, 4);
    Put(record, 8, c.end, 4);
    Put(record, 12, c.parent, 4);
    NotationValidation found;
    if (c.valid)
      EXPECT_NO_THROW(ValidateNotationBuffer(record, c.count, found)) << c.start << " " << c.end << " " << c.parent;
    else
      EXPECT_THROW(ValidateNotationBuffer(record, c.count, found), NotationBufferError)
          << c.start << " " << c.end << " " << c.parent;
    if (c.valid)
      EXPECT_NO_THROW(ValidateFileNotationBuffer(record.data(), c.count, found));
    else
      EXPECT_THROW(ValidateFileNotationBuffer(record.data(), c.count, found), NotationBufferError);
  }
}

}  // namespace notation_file_test
