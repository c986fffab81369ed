#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"

namespace notation_crash_test {

constexpr std::uint32_t kFiles = 3;
constexpr std::uint32_t kRecords = 8;
constexpr int kRuns = 30;
constexpr std::uint32_t kMostSaves = 100'000;
// Exit codes of a child that found something wrong rather than being killed.
constexpr int kBadRestore = 3;
constexpr int kFailed = 4;

// The site store's save as far as notations go: each file's rows and its checksum, in one
// transaction; the checksums stand in for the site's own file rows.
constexpr char const* kCheckTable =
    "CREATE TABLE IF NOT EXISTS NOTATION_CHECK (File_Id INTEGER PRIMARY KEY, Save INTEGER, Checksum INTEGER)";
constexpr char const* kPutCheck = "INSERT OR REPLACE INTO NOTATION_CHECK (File_Id, Save, Checksum) VALUES (?, ?, ?)";
constexpr char const* kGetCheck = "SELECT Save, Checksum FROM NOTATION_CHECK WHERE File_Id = ?";

class NoReRead : public NotationRestoreTarget {
 public:
  void RestoreAdvice(MessageFile&, std::uint32_t, PersistentMessageLocationData const&, std::uint64_t, bool,
                     bool) override {}
  void ReRead(MessageFile&, NotationHolder&) override { rereads = true; }
  bool rereads = false;
};

class NotationCrashTest : public zln_test::NotationFileFolder {
 protected:
  std::string Store() const { return Data("Crash.db"); }

  static Notation Saved(std::uint32_t save, std::uint32_t file, std::uint32_t index) {
    Notation notation = Numbered(index, std::uint64_t{file} * 1000 + index);
    notation.SetReportSequence(save);
    return notation;
  }

  // The child: restores the files from the store, then changes and saves them until it is
  // killed. Never returns.
  // `saved` gets one byte once the first save is committed.
  [[noreturn]] void Child(int saved) {
    int code = 0;
    try {
      zln_test::SiteStoreStatements statements(Store());
      SQLite::exec(statements.Database(), kCheckTable);
      NotationFiles storage(statements, m_files);
      MessageStorePorts::SetNotationStorage(&storage);
      zln_test::RecordingLog log;
      MessageStorePorts::SetLog(&log);
      std::vector<MessageFile*> files;
      std::uint32_t save = 0;
      for (std::uint32_t f = 0; f < kFiles; ++f) {
        MessageFile* const file = new MessageFile(*m_site, At("m" + std::to_string(f)));
        file->SetFileNumber(f);
        file->FileInSync();
        files.push_back(file);
        NoReRead target;
        ChecksumReceiver checksum;
        NotationFile::RestoreNotations(*file, checksum, f, target);
        if (target.rereads || !log.entries.empty()) ::_exit(kBadRestore);
        SQLite::AutoStmt get = SQLite::prepare(statements.Database(), kGetCheck);
        SQLite::Stepper stepper(get);
        SQLite::bind_int64(get, 1, f);
        if (stepper.step() == SQLite::kRow) save = static_cast<std::uint32_t>(SQLite::column_int64(get, 0));
      }
      SQLite::AutoStmt put = SQLite::prepare(statements.Database(), kPutCheck);
      while (++save < kMostSaves) {
        NotationFile::SetBufferedWrite(save % 2 == 1);
        for (std::uint32_t f = 0; f < kFiles; ++f)
          for (std::uint32_t i = 0; i < kRecords; ++i) files[f]->GetNotationFile().Write(i, Saved(save, f, i));
        SQLite::Transaction transaction(statements.Database(), SQLite::Transaction::Immediate);
        for (std::uint32_t f = 0; f < kFiles; ++f) {
          NotationFile::Of(*files[f]).WriteNotations(f, true);
          SQLite::Stepper stepper(put);
          SQLite::bind_int64(put, 1, f);
          SQLite::bind_int64(put, 2, save);
          SQLite::bind_int64(put, 3, files[f]->NotationChecksum());
          stepper.step();
        }
        transaction.Commit();
        for (MessageFile* file : files) file->SiteDataContainsNotations();
        if (saved >= 0) {
          char const byte = 1;
          if (::write(saved, &byte, 1) != 1) ::_exit(kFailed);
          ::close(saved);
          saved = -1;
        }
      }
    } catch (...) {
      code = kFailed;
    }
    ::_exit(code);
  }

  // What a load finds: every file's rows and checksum are those of one completed save, the
  // same for every file. Answers that save, 0 before the first.
  std::uint32_t Check() {
    zln_test::SiteStoreStatements statements(Store());
    SQLite::exec(statements.Database(), kCheckTable);
    std::uint32_t found = 0;
    for (std::uint32_t f = 0; f < kFiles; ++f) {
      SCOPED_TRACE(f);
      std::vector<std::string> const rows = statements.Rows(SiteName(), f);
      SQLite::AutoStmt get = SQLite::prepare(statements.Database(), kGetCheck);
      SQLite::Stepper stepper(get);
      SQLite::bind_int64(get, 1, f);
      if (stepper.step() != SQLite::kRow) {
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(found, 0u);
        continue;
      }
      auto const save = static_cast<std::uint32_t>(SQLite::column_int64(get, 0));
      auto const stored = static_cast<std::uint32_t>(SQLite::column_int64(get, 1));
      if (f == 0) found = save;
      EXPECT_EQ(save, found);
      EXPECT_EQ(rows.size(), kRecords);
      ChecksumReceiver checksum;
      NotationValidation validation;
      for (std::uint32_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i], Packed(Saved(save, f, i))) << i;
        NotationBuffer record{};
        std::copy(rows[i].begin(), rows[i].end(), record.begin());
        EXPECT_NO_THROW(ValidateNotationBuffer(record, static_cast<std::uint32_t>(rows.size()), validation));
        checksum.Receive(ConstData(record.data(), record.size()));
      }
      EXPECT_EQ(checksum.Checksum(), stored);
    }
    return found;
  }
};

TEST_F(NotationCrashTest, AKilledSaveLeavesTheRowsOfTheLastCompletedOne) {
  for (std::uint32_t f = 0; f < kFiles; ++f) Write("m" + std::to_string(f), "content");
  std::mt19937 random(81);
  std::uniform_int_distribution<int> delay(5, 120);
  std::uint32_t last = 0;
  int killed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    // A held copy left by an earlier process must not disturb the load.
    Write("m1.tmp", "left over");
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(saved[0]);
      Child(saved[1]);
    }
    ::close(saved[1]);
    // Every other run lets the child complete a save first, so that a loaded machine, where
    // start-up alone may outlast the delay, still kills saves in progress.
    if (run % 2 == 0) {
      pollfd first{saved[0], POLLIN, 0};
      EXPECT_EQ(::poll(&first, 1, 10'000), 1) << "the child completed no save within 10 s";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(saved[0]);
    if (WIFSIGNALED(status)) {
      ++killed;
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the child found a store it could not restore";
    }
    std::uint32_t const save = Check();
    EXPECT_GE(save, last);
    last = save;
  }
  EXPECT_GT(killed, 0);
  EXPECT_GT(last, 0u) << "no save completed in any run";
}

}  // namespace notation_crash_test
