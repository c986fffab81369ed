// Saving and restoring the notation rows of a site: 10,000 notations in 100 files of 100,
// written from the working files into the site store and validated and read back, against a
// plain prepared insert and select of 100-byte blobs in one transaction. The "ratio" counter
// is the time of the notation files over that of the plain loop in the same iteration.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Reports/NotationFileCache/BoundedReadWriteFileCache.h"
#include "Client/Sites/Store/MessageFileSite.h"
#include "Client/Sites/Store/SiteDataSchema.h"
#include "Client/Sites/Store/SiteNotationStatements.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/FileIO.h"
#include "Formats/SQLite/SQLite.h"

namespace {

// Both sides share this shape. Record i of file f sits at f * kRecords + i in the flat list of
// packed records, so record 7 of file 3 is entry 307.
constexpr std::uint32_t kFiles = 100;
constexpr std::uint32_t kRecords = 100;

std::string Folder() {
  // The static makes the folder on the first call, and later calls return the same path. mkdtemp
  // writes the chosen name over the X's in place, so it needs the string's own writable buffer.
  static std::string const folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "NotationRowsBench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
    return pattern;
  }();
  return folder;
}

class BenchSite : public MessageFileSite {
 public:
  BenchSite() : m_folder(UTF8Ref(Folder())) {}
  FileLocation const& NotationFolder() const override { return m_folder; }
  std::string const& SiteStoreName() const override { return m_name; }
  std::uint32_t UnprocessedFileCount() const override { return 0; }
  void StepUnprocessedFileCount(bool) override {}
  void MessageFileChanged() override {}
  void MarkNeedsSaving() override {}
  void DeleteMessageFile(SiteMessageFile* file) override { delete file; }
  // Frees the message files that SaveAndRestoreRows makes with new. The loop ends only because
  // deleting a file takes it off the site's list; otherwise FirstMessageFile would return the same
  // pointer again.
  ~BenchSite() {
    while (SiteMessageFile* file = FirstMessageFile()) delete file;
  }

 private:
  FileLocation m_folder;
  std::string m_name = "Bench Site";
};

// Opens the store and prepares each statement once, so the timed rounds of NotationRows reuse them
// through these getters.
class Statements : public SiteNotationStatements {
 public:
  explicit Statements(std::string const& path) : m_database(SQLite::open_db(path.c_str())) {
    // The tables must exist before the loop below, since SQLite resolves table names when it
    // prepares a statement.
    CreateSiteDataSchema(m_database);
    // Only the first entry names std::pair. The element type is deduced from it, and the braced
    // entries after it convert to that type.
    for (auto [statement, text] : {std::pair{&m_count, kSelectNotationsCount}, {&m_ordered, kSelectNotationsOrdered},
                                   {&m_bySequence, kSelectNotationsBySequence},
                                   {&m_withSequence, kSelectNotationBufferAndSequence}, {&m_delete, kDeleteNotations},
                                   {&m_insert, kInsertNotations}})
      *statement = SQLite::prepare(m_database, text);
  }
  sqlite3* Database() override { return m_database; }
  sqlite3_stmt* GetSelectNotationsCountStmt() override { return m_count; }
  sqlite3_stmt* GetSelectNotationsOrderedStmt() override { return m_ordered; }
  sqlite3_stmt* GetSelectNotationsBySequenceStmt() override { return m_bySequence; }
  sqlite3_stmt* GetSelectNotationBufferAndSequenceStmt() override { return m_withSequence; }
  sqlite3_stmt* GetDeleteNotationsStmt() override { return m_delete; }
  sqlite3_stmt* GetInsertNotationsStmt() override { return m_insert; }

 private:
  // Declared before the statements so that it is destroyed after them: a connection should close
  // only once its statements are finalized.
  SQLite::AutoDatabase m_database;
  SQLite::AutoStmt m_count, m_ordered, m_bySequence, m_withSequence, m_delete, m_insert;
};

class NoRestore : public NotationRestoreTarget {
 public:
  void RestoreAdvice(MessageFile&, std::uint32_t, PersistentMessageLocationData const&, std::uint64_t id, bool,
                     bool) override {
    // Adding up the ids gives the restore a result that depends on the records handed back, which
    // NotationRows then keeps alive.
    sum += id;
  }
  void ReRead(MessageFile&, NotationHolder&) override {}
  std::uint64_t sum = 0;
};

using Clock = std::chrono::steady_clock;

// Rows of the notation files: the working files' records saved, then validated and restored.
double NotationRows(Statements& statements, std::vector<MessageFile*> const& files) {
  auto const start = Clock::now();
  {
    // One transaction spans all 100 files, so the round pays for one commit and not one per file.
    // Immediate takes the write lock at the start rather than at the first write.
    SQLite::Transaction transaction(statements.Database(), SQLite::Transaction::Immediate);
    for (std::uint32_t f = 0; f < kFiles; ++f) NotationFile::Of(*files[f]).WriteNotations(f, true);
    transaction.Commit();
  }
  NoRestore target;
  ChecksumReceiver checksum;
  {
    SQLite::Transaction transaction(statements.Database(), SQLite::Transaction::Deferred);
    // f must be the number the same file was written under in the loop above, since it tells the
    // files' rows apart in the store.
    for (std::uint32_t f = 0; f < kFiles; ++f) NotationFile::RestoreNotations(*files[f], checksum, f, target);
    transaction.Commit();
  }
  benchmark::DoNotOptimize(target.sum);
  // The clock is read before the files are reset below, and after both commits, so the commits
  // count and the reset does not.
  double const seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Back to the working files for the next round, as a change after a load does; not timed.
  for (MessageFile* file : files) NotationFile::Of(*file).SetReadFromSiteStore(false);
  return seconds;
}

// The reference: the same rows inserted and selected by a plain loop.
double RawRows(sqlite3* database, std::vector<NotationBuffer> const& records) {
  auto const start = Clock::now();
  // A site name other than BenchSite's keeps these rows apart in the shared table, so each side
  // deletes and reads only its own.
  std::string const site = "Raw Site";
  {
    SQLite::Transaction transaction(database, SQLite::Transaction::Immediate);
    // These statements are prepared inside the timed part, in every round, while those of
    // NotationRows are prepared before timing starts.
    SQLite::AutoStmt remove = SQLite::prepare(database, SiteNotationStatements::kDeleteNotations);
    SQLite::AutoStmt insert = SQLite::prepare(database, SiteNotationStatements::kInsertNotations);
    for (std::uint32_t f = 0; f < kFiles; ++f) {
      {
        // Clearing the file's rows first lets every round insert the same keys again. The block
        // ends this stepper before the inserts begin.
        SQLite::Stepper stepper(remove);
        // A null destructor is SQLite's SQLITE_STATIC: the text is not copied, so site has to stay
        // alive and unchanged while it is bound.
        SQLite::bind_text(remove, 1, site.data(), static_cast<int>(site.size()), nullptr);
        SQLite::bind_int64(remove, 2, f);
        stepper.step();
      }
      for (std::uint32_t i = 0; i < kRecords; ++i) {
        SQLite::Stepper stepper(insert);
        SQLite::bind_text(insert, 1, site.data(), static_cast<int>(site.size()), nullptr);
        SQLite::bind_int64(insert, 2, f);
        SQLite::bind_int64(insert, 3, i);
        SQLite::bind_blob(insert, 4, ConstData(records[f * kRecords + i].data(), kNotationBufferSize), nullptr);
        stepper.step();
      }
    }
    transaction.Commit();
  }
  // Adds up blob sizes, so a full read gives 10,000 times kNotationBufferSize. The blobs are read
  // but not unpacked or validated.
  std::uint64_t sum = 0;
  {
    SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
    SQLite::AutoStmt select = SQLite::prepare(database, SiteNotationStatements::kSelectNotationBufferAndSequence);
    for (std::uint32_t f = 0; f < kFiles; ++f) {
      SQLite::Stepper stepper(select);
      SQLite::bind_text(select, 1, site.data(), static_cast<int>(site.size()), nullptr);
      SQLite::bind_int64(select, 2, f);
      while (stepper.step() == SQLite::kRow) sum += SQLite::column_blob(select, 0).size();
    }
    transaction.Commit();
  }
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void SaveAndRestoreRows(benchmark::State& state) {
  // The library may call this function several times to settle the iteration count, and Folder()
  // stays the same, so a store left by an earlier call has to go before it is opened again.
  std::filesystem::remove(Folder() + "/SiteData.db");
  Statements statements(Folder() + "/SiteData.db");
  // The agent's cache of open notation files, bounded for the whole process.
  BoundedReadWriteFileCacheFactory workingFiles;
  NotationFiles storage(statements, workingFiles);
  // The pointer is process-wide but storage is a local. It is set before the first message file is
  // made and cleared only after the inner block has destroyed the site and its files.
  MessageStorePorts::SetNotationStorage(&storage);
  std::vector<NotationBuffer> records;
  double ours = 0;
  double raw = 0;
  {
    BenchSite site;
    std::vector<MessageFile*> files;
    for (std::uint32_t f = 0; f < kFiles; ++f) {
      std::string const name = Folder() + "/messages" + std::to_string(f);
      files.push_back(new MessageFile(site, FileLocation(UTF8Ref(name))));
      for (std::uint32_t i = 0; i < kRecords; ++i) {
        // The first argument is distinct while kRecords is at most 1000: record 5 of file 2 gets
        // 2005, with the positions 50 and 55.
        Notation notation(f * 1000 + i, PersistentMessageLocationData{kMessageLeaf, i * 10, i * 10 + 5, 0});
        files.back()->GetNotationFile().Write(i, notation);
        records.emplace_back();
        // Packs the same notation for RawRows, so both sides store equal content. Appending in
        // file order is what makes its index arithmetic hold.
        notation.Pack(records.back());
      }
    }
    for (auto _ : state) {
      ours += NotationRows(statements, files);
      raw += RawRows(statements.Database(), records);
    }
  }
  MessageStorePorts::SetNotationStorage(nullptr);
  // A ratio of the summed times, not a mean of the rounds' ratios: 0.06 s against 0.02 s gives 3.
  state.counters["ratio"] = raw > 0 ? ours / raw : 0;
  // The library's own time covers both sides of an iteration, so the item rate is not that of the
  // notation files alone; the ratio is the figure to compare.
  state.SetItemsProcessed(state.iterations() * kFiles * kRecords);
}

BENCHMARK(SaveAndRestoreRows)->Unit(benchmark::kMillisecond);

}  // namespace
