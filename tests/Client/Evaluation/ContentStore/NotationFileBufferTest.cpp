/*
 * Tests the process-wide buffer that joins neighbouring notation records into one run, so that
 * they reach the file in a single write. The buffer and its mode are static state shared across
 * files, so the fixture turns buffering on before each test, and the test of the initial mode
 * starts a process of its own. The tests mostly feed records through Write, then compare the
 * logged (offset, size) writes, the held range and the bytes on disk. A record takes 100 bytes, so
 * record 8 lies at offset 800.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Client/Evaluation/ContentStore/BufferedNotationReference.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"

namespace notation_file_buffer_test {

using Writes = std::vector<std::pair<std::uint64_t, std::size_t>>;

// A process starts writing each record at once. Other tests of this program switch the mode, so
// the test asks a new run of the program that runs this test alone.
TEST(NotationFileBufferStart, BufferingIsOffInANewProcess) {
  // Taken only in the spawned process. The exit code carries the answer, and _Exit leaves at once,
  // without the rest of the test program or its static destructors.
  if (std::getenv("ZLN_NOTATION_BUFFER_START") != nullptr) {
    std::_Exit(NotationFileBuffer::Buffering() ? 1 : 0);
  }
  // Must name this very test: by default a filter that matches nothing also ends with exit code 0,
  // which the parent would take for success.
  std::string filter = "--gtest_filter=NotationFileBufferStart.BufferingIsOffInANewProcess";
  std::string self = "/proc/self/exe";
  char* const argv[] = {self.data(), filter.data(), nullptr};
  std::vector<std::string> variables = {"ZLN_NOTATION_BUFFER_START=1"};
  for (char** e = environ; *e != nullptr; ++e) variables.emplace_back(*e);
  std::vector<char*> envp;
  // Pointers are taken only once the vector is complete, since growing it may move the strings and
  // leave earlier pointers dangling.
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(::posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "buffered writing was on at start";
}

class NotationFileBufferTest : public zln_test::NotationFileFolder {
 protected:
  void SetUp() override {
    NotationFileFolder::SetUp();
    m_file = NewFile("buffered");
    NotationFile::SetBufferedWrite(true);
  }
  NotationFile& Notations(MessageFile* file = nullptr) { return NotationFile::Of(file == nullptr ? *m_file : *file); }
  void WriteAll(std::vector<std::uint32_t> const& indexes, MessageFile* file = nullptr) {
    for (std::uint32_t index : indexes) Notations(file).Write(index, Numbered(index));
  }
  std::string Records(std::uint32_t first, std::uint32_t last) const {
    std::string records;
    for (std::uint32_t i = first; i <= last; ++i) records += Packed(Numbered(i));
    return records;
  }
  std::string OnDisk(std::uint64_t offset, std::size_t size) const { return Read("buffered.dat").substr(offset, size); }

  MessageFile* m_file = nullptr;
};

TEST_F(NotationFileBufferTest, ARunGrowingBothWaysIsWrittenWithOneWrite) {
  // The run starts at 10, grows up to 11, then down to 9 and 8. The notation count is 12 before
  // any write, so held records are counted too.
  WriteAll({10, 11, 9, 8});
  EXPECT_EQ(NotationFileBuffer::HeldFile(), &Notations());
  EXPECT_EQ(NotationFileBuffer::FirstIndex(), 8u);
  EXPECT_EQ(NotationFileBuffer::LastIndex(), 11u);
  EXPECT_TRUE(m_files.events.writes.empty());
  EXPECT_EQ(Notations().NotationCount(), 12u);

  NotationFile::FlushBufferedWrite();

  EXPECT_EQ(m_files.events.writes, (Writes{{800, 400}}));
  EXPECT_EQ(OnDisk(800, 400), Records(8, 11));
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
}

TEST_F(NotationFileBufferTest, TheRecordAfterAFullRunWritesTheRunFirst) {
  struct Case {
    char const* what;
    std::vector<std::uint32_t> indexes;
    Writes writes;
    std::uint32_t held;
  };
  std::vector<std::uint32_t> forward, backward;
  // This makes 41 records, one more than fills a run. Forward, records 0 to 39 go out as 4000
  // bytes at offset 0 and 40 stays held; backward, 40 to 1 go out at offset 100 and 0 stays held.
  for (std::uint32_t i = 0; i <= 40; ++i) {
    forward.push_back(i);
    backward.push_back(40 - i);
  }
  Case const cases[] = {
      {"forward", forward, {{0, 4000}}, 40},
      {"backward", backward, {{100, 4000}}, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    m_files.events.writes.clear();
    WriteAll(c.indexes);
    EXPECT_EQ(m_files.events.writes, c.writes);
    EXPECT_EQ(NotationFileBuffer::FirstIndex(), c.held);
    EXPECT_EQ(NotationFileBuffer::LastIndex(), c.held);
    NotationFile::FlushBufferedWrite();
    EXPECT_EQ(OnDisk(0, 4100), Records(0, 40));
  }
}

TEST_F(NotationFileBufferTest, AnotherFileAGapOrTheEndOfBufferingWritesTheRun) {
  MessageFile* const other = NewFile("other");
  WriteAll({3, 4});
  WriteAll({7}, other);
  EXPECT_EQ(m_files.events.writes, (Writes{{300, 200}}));
  EXPECT_EQ(NotationFileBuffer::HeldFile(), &Notations(other));
  // Record 5 would have extended the run of 3 and 4, but that is already written, so 5 pushes out
  // the other file's 7 and starts a new run. Record 9 then leaves a gap after 5 and pushes 5 out.
  WriteAll({5});
  WriteAll({9});
  EXPECT_EQ(m_files.events.writes, (Writes{{300, 200}, {700, 100}, {500, 100}}));
  // An index that is already held is not replaced in place: the held 9 goes out as the fourth
  // write, and the new 9 is then held.
  WriteAll({9});
  EXPECT_EQ(m_files.events.writes.size(), 4u);
  NotationFile::SetBufferedWrite(false);
  EXPECT_EQ(m_files.events.writes.back(), (std::pair<std::uint64_t, std::size_t>{900, 100}));
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
  // Unbuffered, every record is written at once.
  WriteAll({1});
  EXPECT_EQ(m_files.events.writes.back(), (std::pair<std::uint64_t, std::size_t>{100, 100}));
  // Record 2 was never written.
  EXPECT_EQ(OnDisk(100, 500), Records(1, 1) + std::string(100, '\0') + Records(3, 5));
}

TEST_F(NotationFileBufferTest, HeldRecordsReadAsWrittenAndSavingWritesThemFirst) {
  WriteAll({0, 1});
  Notation notation;
  Notations().Read(1, notation);
  EXPECT_EQ(notation.CorvaneID(), 1001u);
  Notations().WriteNotations(m_file->FileNumber(), true);
  EXPECT_EQ(m_statements->Rows(SiteName(), m_file->FileNumber()).size(), 2u);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
}

TEST_F(NotationFileBufferTest, ReferencesToOneBufferedRecordShareOneNotationPackedBackOnce) {
  for (std::uint32_t i = 0; i < 4; ++i) NewLocation(m_file, i * 10, i * 10 + 5, 1000 + i);
  // Record 3 is written directly, which keeps it outside the run of 0 to 2 built next. It serves
  // below as the record whose reference does not point into the buffer.
  NotationFile::SetBufferedWrite(false);
  WriteAll({3});
  NotationFile::SetBufferedWrite(true);
  WriteAll({0, 1, 2});
  std::uint32_t const before = m_site->savingMarks;
  {
    BufferedNotationReference first(*m_locations[1]);
    BufferedNotationReference second(*m_locations[1]);
    ASSERT_TRUE(first.IntoBuffer());
    // Both references yield the same object, so a change through one shows through the other, yet
    // each counts as outstanding on its own.
    EXPECT_EQ(&*first, &*second);
    EXPECT_EQ(BufferedNotationReference::SharedCount(), 1u);
    EXPECT_EQ(NotationFileBuffer::OutstandingReferences(), 2u);
    first.Set().SetReportSequence(5);
    EXPECT_EQ(second->ReportSequence(), 5u);
    EXPECT_EQ(m_site->savingMarks, before + 1);
    // Record 3 would extend the run of 0 to 2, so only the outstanding references can be the
    // reason for this refusal.
    EXPECT_THROW(NotationFileBuffer::AddNotation(Notations(), 3, NotationBuffer{}), AddNotationWhileOutstandingReference);
    {
      BufferedNotationReference outside(*m_locations[3]);
      EXPECT_FALSE(outside.IntoBuffer());
      EXPECT_EQ(outside->CorvaneID(), 1003u);
    }
  }
  EXPECT_EQ(BufferedNotationReference::SharedCount(), 0u);
  EXPECT_EQ(NotationFileBuffer::OutstandingReferences(), 0u);
  Notation stored;
  // With both references gone, the shared notation has been packed into the held record, so the
  // change can be seen there before the run is written.
  stored.Unpack(*NotationFileBuffer::Record(Notations(), 1));
  EXPECT_EQ(stored.ReportSequence(), 5u);
  // An unchanged shared notation leaves its record as it was.
  NotationBuffer const untouched = *NotationFileBuffer::Record(Notations(), 2);
  { BufferedNotationReference reading(*m_locations[2]); }
  EXPECT_EQ(*NotationFileBuffer::Record(Notations(), 2), untouched);
  NotationFile::FlushBufferedWrite();
  EXPECT_EQ(OnDisk(100, 100), Packed(stored));
}

// A notation counts as saved once its record is in the run; a write of the run that fails (a
// full disk) keeps the run, and the next flush writes it.
TEST_F(NotationFileBufferTest, ARunWhoseWriteFailedIsWrittenByTheNextFlush) {
  MessageFile* const other = NewFile("other");
  struct Case {
    char const* what;
    std::function<void()> flush;
  };
  Case const cases[] = {
      {"end of buffering", [] { NotationFile::SetBufferedWrite(false); }},
      {"flush", [] { NotationFile::FlushBufferedWrite(); }},
      {"record of another file", [&] { WriteAll({0}, other); }},
  };
  NotationFile::SetBufferedWrite(false);
  WriteAll({0});
  MessageLocation& entry = NewLocation(m_file, 0, 5, 1000);
  // Each case stores a new number, so a value left on disk by the case before cannot pass for this
  // one.
  std::uint32_t sequence = 0;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.what);
    NotationFile::SetBufferedWrite(true);
    NotationReference(entry).Settable().SetReportSequence(++sequence);
    entry.Notation()->Flush();
    // The entry no longer counts as changed although its record is only in the run. Losing the run
    // now would lose the change, since nothing would write it again.
    ASSERT_FALSE(entry.Notation()->Dirty());
    ASSERT_EQ(NotationFileBuffer::HeldFile(), &Notations());

    m_files.events.failWrites = true;
    EXPECT_ANY_THROW(c.flush());
    m_files.events.failWrites = false;
    // In the third case this also shows that the other file's record was not taken: the run still
    // belongs to m_file.
    EXPECT_EQ(NotationFileBuffer::HeldFile(), &Notations());
    NotationFile::SetBufferedWrite(false);

    EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
    EXPECT_FALSE(NotationFileBuffer::Buffering());
    Notation stored;
    Notations().Read(0, stored);
    EXPECT_EQ(stored.ReportSequence(), sequence);
  }
}

TEST_F(NotationFileBufferTest, MisuseOfTheBufferIsRefused) {
  NotationBuffer record{};
  NotationFileBuffer::AddNotation(Notations(), 4, record);
  // Unlike Write, AddNotation does not flush to make room. A gap after record 4, or a neighbouring
  // index from another file, is refused, so the caller has to flush first.
  EXPECT_THROW(NotationFileBuffer::AddNotation(Notations(), 6, record), NotationFileBufferError);
  EXPECT_THROW(NotationFileBuffer::AddNotation(Notations(NewFile("third")), 5, record), NotationFileBufferError);
  EXPECT_THROW(NotationFileBuffer::ReleaseNotationBuffer(&record), InvalidNotationBufferRelease);
  // Not even while a reference into the run is outstanding.
  NotationFileBuffer::AddReference();
  EXPECT_THROW(NotationFileBuffer::ReleaseNotationBuffer(&record), InvalidNotationBufferRelease);
  // The refused release must leave the count alone, so that the one AddReference can still be
  // matched by a proper release.
  EXPECT_EQ(NotationFileBuffer::OutstandingReferences(), 1u);
  NotationFileBuffer::ReleaseNotationBuffer(NotationFileBuffer::Record(Notations(), 4));
  // The pointer does lie in the run, but the count is back to 0, so there is no reference left to
  // release.
  EXPECT_THROW(NotationFileBuffer::ReleaseNotationBuffer(NotationFileBuffer::Record(Notations(), 4)),
               InvalidNotationBufferRelease);
  EXPECT_EQ(NotationFileBuffer::Record(Notations(), 5), nullptr);
  EXPECT_EQ(NotationFileBuffer::Record(Notations(), 3), nullptr);
  // A side-lined file's held records are dropped, not written.
  m_file->SetSideLined(true);
  EXPECT_EQ(NotationFileBuffer::HeldFile(), nullptr);
  NotationFile::FlushBufferedWrite();
  EXPECT_TRUE(m_files.events.writes.empty());
}

}  // namespace notation_file_buffer_test
