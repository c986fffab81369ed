#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Evaluation/ContentStore/MergeAdvisoryReceiver.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "tests/Client/Evaluation/Background/WalkerFixture.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"

namespace evaluation_crash_test {

using zln_test::DigestFile;
using zln_test::TextMessage;
using zln_test::WalkerNow;

constexpr int kFiles = 4;
constexpr int kMessagesPerFile = 12;
constexpr int kRuns = 20;
constexpr int kMostCycles = 100'000;
// Exit codes of a child that found something wrong rather than being killed.
constexpr int kBadRestore = 3;
constexpr int kFailed = 4;

// The checksum of each file's rows at the last save, as the site's own rows keep it.
constexpr char const* kCheckTable = "CREATE TABLE IF NOT EXISTS FILE_CHECK (File_Id INTEGER PRIMARY KEY, Checksum INTEGER)";
constexpr char const* kPutCheck = "INSERT OR REPLACE INTO FILE_CHECK (File_Id, Checksum) VALUES (?, ?)";
constexpr char const* kGetCheck = "SELECT Checksum FROM FILE_CHECK WHERE File_Id = ?";

// The advice list's side of a load: stored messages become entries, a file whose rows cannot
// be used is read again.
class ListRestore : public NotationRestoreTarget {
 public:
  explicit ListRestore(AdviceList& list) : m_list(list) {}
  void RestoreAdvice(MessageFile& file, std::uint32_t index, PersistentMessageLocationData const& location,
                     std::uint64_t id, bool, bool offerOpen) override {
    m_list.RestoreAdvice(file, index, location.rangeStart, location.rangeEnd, location.parentOffset, location.flags,
                         InspectionFingerprint::NotFingerprintable(), id, false, offerOpen);
  }
  void ReRead(MessageFile& file, NotationHolder& holder) override {
    MergeAdvisoryReceiver receiver(holder, m_list, file);
    m_list.ReadAdviceFile(receiver);
    rereads = true;
  }
  bool rereads = false;

 private:
  AdviceList& m_list;
};

class EvaluationCrash : public zln_test::WalkerFolder {
 protected:
  std::string Store(std::string const& name) const { return m_root + "/" + name; }

  // Messages whose relevance differs, some fingerprinted.
  static std::string FileText(int f) {
    std::vector<std::string> messages;
    for (int i = 0; i < kMessagesPerFile; ++i) {
      char const* const relevance = i % 3 == 0 ? "true" : i % 3 == 1 ? "1 = 2" : "computer name = \"nobody\"";
      messages.push_back(TextMessage(std::to_string(f * 100 + i), {std::string("X-Relevant-When: ") + relevance}));
    }
    return DigestFile(messages);
  }

  // The child: loads what the store holds, then evaluates cycle after cycle, saving after each,
  // until it is killed, or, with `cycles`, that many cycles; then writes each message's
  // relevance to `result`. Never returns.
  [[noreturn]] void Child(std::string const& store, int cycles, std::string const& result, int saved = -1) {
    int code = 0;
    try {
      zln_test::SiteStoreStatements statements(store);
      SQLite::exec(statements.Database(), kCheckTable);
      zln_test::OpenPerUseFiles working;
      NotationFiles storage(statements, working);
      MessageStorePorts::SetNotationStorage(&storage);
      AdviceList list;
      AdvicePool pool(list, &zln_test::WalkerClock);
      AdviceList::SetPoolIdle(&pool);
      m_actionSite->SetEvaluate(false);
      m_contentSite->SetEvaluate(true);
      std::vector<MessageFile*> files;
      for (int f = 0; f < kFiles; ++f) {
        FileLocation const location = m_contentSite->SiteFolder().Relative(UTF8Ref("m" + std::to_string(f)));
        auto* const file = new MessageFile(*m_contentSite, location);
        file->SetFileNumber(static_cast<std::uint32_t>(f));
        files.push_back(file);
        SQLite::AutoStmt get = SQLite::prepare(statements.Database(), kGetCheck);
        SQLite::Stepper stepper(get);
        SQLite::bind_int64(get, 1, f);
        if (stepper.step() != SQLite::kRow) continue;
        auto const stored = static_cast<std::uint32_t>(SQLite::column_int64(get, 0));
        file->SetFileMissing(false);
        file->FileInSync();
        ListRestore target(list);
        ChecksumReceiver checksum;
        NotationFile::RestoreNotations(*file, checksum, static_cast<std::uint32_t>(f), target);
        // As the site's load does: rows kept unchanged are saved with this checksum.
        file->SetNotationChecksum(checksum.Checksum());
        // The load's check of the site's rows.
        if (checksum.Checksum() != stored || target.rereads) ::_exit(kBadRestore);
      }
      SQLite::AutoStmt put = SQLite::prepare(statements.Database(), kPutCheck);
      for (int cycle = 0; cycle < (cycles > 0 ? cycles : kMostCycles); ++cycle) {
        WalkerNow() = WalkerNow() + TimeInterval::FromSeconds(2);
        EasyBackgroundReceiver::UpdateChangeTime(pool.Evaluation().BackgroundTime());
        do pool.DoBackgroundAdviceEvaluation(TimeInterval(200));
        while (!pool.BackGroundAdviceEvaluationAtFirstSite());
        // The site's save: every file's rows and checksum in one transaction.
        list.FlushDirty(*m_contentSite);
        NotationCache::TheNotationCache().ReleaseAll();
        SQLite::Transaction transaction(statements.Database(), SQLite::Transaction::Immediate);
        for (int f = 0; f < kFiles; ++f) {
          if (files[f]->Missing()) continue;
          NotationFile::Of(*files[f]).WriteNotations(static_cast<std::uint32_t>(f), true);
          SQLite::Stepper stepper(put);
          SQLite::bind_int64(put, 1, f);
          SQLite::bind_int64(put, 2, files[f]->NotationChecksum());
          stepper.step();
        }
        transaction.Commit();
        for (MessageFile* file : files) file->SiteDataContainsNotations();
        if (saved >= 0) {
          char const mark = 's';
          if (::write(saved, &mark, 1) != 1) ::_exit(kFailed);
        }
      }
      std::ofstream out(result);
      for (std::uint32_t i = 0; i < list.EntryCount(); ++i)
        if (list.Entry(i).Flag(kMessageLeaf))
          out << list.Entry(i).Id() << " " << list.Entry(i).Flag(kMessageRelevant) << "\n";
      AdviceList::SetPoolIdle(nullptr);
    } catch (...) {
      code = kFailed;
    }
    ::_exit(code);
  }

  // Runs a child to its end; its exit code.
  int RunChild(std::string const& store, int cycles, std::string const& result) {
    pid_t const child = ::fork();
    if (child == 0) {
      ::alarm(20);
      Child(store, cycles, result);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::map<std::uint64_t, bool> Relevance(std::string const& path) {
    std::map<std::uint64_t, bool> relevance;
    std::ifstream in(path);
    std::uint64_t id = 0;
    bool relevant = false;
    while (in >> id >> relevant) relevance[id] = relevant;
    return relevance;
  }
};

TEST_F(EvaluationCrash, AKilledEvaluationRestartsFromItsSavedRowsAndEndsAsAnUninterruptedOne) {
  for (int f = 0; f < kFiles; ++f)
    WriteAt(m_contentSite->SiteFolder().Relative(UTF8Ref("m" + std::to_string(f))), FileText(f));
  // The uninterrupted run.
  ASSERT_EQ(RunChild(Store("Fresh.db"), 2, Store("fresh.txt")), 0);
  std::map<std::uint64_t, bool> const expected = Relevance(Store("fresh.txt"));
  ASSERT_EQ(expected.size(), std::size_t{kFiles * kMessagesPerFile});

  std::mt19937 random(84);
  // Long enough for the first save of a run to complete now and then.
  std::uniform_int_distribution<int> delay(0, 100);
  int killed = 0;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    int saved[2];
    ASSERT_EQ(::pipe(saved), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);
      ::close(saved[0]);
      Child(Store("Crash.db"), 0, "", saved[1]);
    }
    ::close(saved[1]);
    // Every other run is killed only after its first save, so that every run is not killed
    // before it saved anything; the others anywhere, loading included.
    if (run % 2 == 1) {
      pollfd ready{saved[0], POLLIN, 0};
      EXPECT_EQ(::poll(&ready, 1, 10'000), 1) << "the child saved nothing";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
    // Killed before the pipe's reading end closes: a save in between would end the child by
    // SIGPIPE instead.
    ::kill(child, SIGKILL);
    ::close(saved[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      ++killed;
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0) << "the child found a store it could not load";
    }
  }
  EXPECT_GT(killed, 0);
  {
    // Saves completed: the next load restores rows rather than reading the files afresh.
    zln_test::SiteStoreStatements statements(Store("Crash.db"));
    for (int f = 0; f < kFiles; ++f)
      EXPECT_EQ(statements.Rows(m_contentSite->SiteStoreName(), static_cast<std::uint32_t>(f)).size(),
                std::size_t{kMessagesPerFile + 1})
          << f;
  }
  // One full cycle after the last load.
  ASSERT_EQ(RunChild(Store("Crash.db"), 1, Store("restarted.txt")), 0);
  EXPECT_EQ(Relevance(Store("restarted.txt")), expected);
}

}  // namespace evaluation_crash_test
