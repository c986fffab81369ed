// Saving and loading a site of 10,000 message files with 100,000 notation rows through the site
// record (its check value, file numbering, the separate load connection and the files' presence
// on disk), against the same statements run by a plain loop on the same store. The message
// files' notations are fixed 100-byte records written and read through the site store's shared
// statements. The "ratio" counter is the time of the site record over that of the plain loop in
// the same iteration; "save" and "delete" are the shares of the site record's time that its save
// and the destruction of its record take.
//
// Both sides switch the page cache between the load size and the idle size around the save and
// the load, as the site record does. Argument 0 runs with the default cache sizes; argument 1 sets
// the load size to the idle size.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteDataRow.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Store/SiteMessageFile.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/SystemRoot.h"
#include "Formats/SQLite/SQLite.h"

namespace {

// One pass handles 10,000 files of 10 records each, so 100,000 notation rows. At 100 bytes a
// record, that is 1,000 bytes per file and 10,000,000 bytes of notations in all.
constexpr std::uint32_t kFiles = 10'000;
constexpr std::uint32_t kRecords = 10;
constexpr std::size_t kRecordSize = 100;
// Both sides keep their rows in the same tables, told apart by site name alone. The two names must
// differ, or each side's deletes would remove the other's rows.
constexpr char kSite[] = "bench";
constexpr char kRawSite[] = "raw";
constexpr char kUrl[] = "http://relay.example/cgi-bin/bench";

using Clock = std::chrono::steady_clock;

class BenchFile : public SiteMessageFile {
 public:
  // The base is constructed before the member, so it sees the parameter while it still holds its
  // value; only then is it moved into the field of the same name.
  BenchFile(MessageFileSite& site, FileLocation location) : SiteMessageFile(site, location), location(std::move(location)) {}
  FileLocation const& Location() const override { return location; }
  std::uint32_t FileNumber() const override { return number; }
  bool Missing() const override { return false; }
  bool SideLined() const override { return false; }
  FileLocation location;
  std::uint32_t number = 0;
  Instant date;
};

// Binds the site name as parameter 1, which is its place in each statement used here. The length
// -1 means up to the terminating null. With a null destructor SQLite keeps the pointer and makes
// no copy, so the name must outlive the step; the callers pass constants.
void BindName(sqlite3_stmt* statement, char const* name) {
  SQLite::bind_text(statement, 1, name, -1, nullptr);
}

// Each file's notations are its records, written and read with the shared statements.
class BenchContent : public SiteContentStore {
 public:
  // The parentheses matter: they make 100 bytes of 0x5a, where braces would make a vector of just
  // two bytes.
  BenchContent() : m_record(kRecordSize, 0x5a) {}
  void FlushDirty(Site&) override {}
  // The size is a constant 10 * 100 = 1,000, whatever the file on disk holds. The date is the one
  // Restore stored, so a loaded file reports back the date it was loaded with.
  SiteMessageFileState State(SiteMessageFile& file) override {
    return {kRecordSize * kRecords, static_cast<BenchFile&>(file).date, false, false, false};
  }
  void SetFileNumber(SiteMessageFile& file, std::uint32_t number) override { static_cast<BenchFile&>(file).number = number; }
  std::vector<SiteFingerprint> SideLinedFingerprints(SiteMessageFile&) override { return {}; }
  // Removes the file's old rows before inserting sequence numbers 0 to 9, so saving again under
  // the same number replaces the rows and does not add to them. The returned checksum covers the
  // record bytes in insertion order; RestoreNotations computes its own the same way from the rows
  // it reads.
  std::uint32_t WriteNotations(SiteMessageFile&, std::uint32_t fileNumber) override {
    {
      sqlite3_stmt* const remove = Site::GetDeleteNotationsStmt();
      SQLite::Stepper stepper(remove);
      BindName(remove, kSite);
      SQLite::bind_int64(remove, 2, fileNumber);
      stepper.step();
    }
    sqlite3_stmt* const insert = Site::GetInsertNotationsStmt();
    ChecksumReceiver checksum;
    for (std::uint32_t index = 0; index < kRecords; ++index) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset, so each
      // row gets a Stepper with a scope of its own.
      SQLite::Stepper stepper(insert);
      BindName(insert, kSite);
      SQLite::bind_int64(insert, 2, fileNumber);
      SQLite::bind_int64(insert, 3, index);
      // Bound without a copy: the blob points into m_record, which stays unchanged for the life of
      // this object.
      SQLite::bind_blob(insert, 4, ConstData(m_record.data(), m_record.size()), nullptr);
      stepper.step();
      checksum.Receive(ConstData(m_record.data(), m_record.size()));
    }
    return checksum.Checksum();
  }
  void SiteDataContainsNotations(SiteMessageFile&) noexcept override {}
  // The number and date come from the stored row and are put on the new object before the site
  // gets it back. Nothing here keeps the pointer or deletes the object.
  SiteMessageFile& Restore(Site& site, FileLocation const& location, std::uint64_t, Instant date,
                           std::uint32_t fileNumber, bool, bool) override {
    auto* const file = new BenchFile(site, location);
    file->number = fileNumber;
    file->date = date;
    return *file;
  }
  void SideLine(SiteMessageFile&, std::vector<SiteFingerprint> const&) override {}
  // Feeds the first column of each row to the checksum as it is read, keeping no records. For a
  // file written by WriteNotations that is the same ten 100-byte blocks, so both return the same
  // value. A file without rows gives the checksum of no input.
  std::uint32_t RestoreNotations(SiteMessageFile&, std::uint32_t fileNumber) override {
    sqlite3_stmt* const select = Site::GetSelectNotationBufferAndSequenceStmt();
    SQLite::Stepper stepper(select);
    BindName(select, kSite);
    SQLite::bind_int64(select, 2, fileNumber);
    ChecksumReceiver checksum;
    while (stepper.step() == SQLite::kRow) checksum.Receive(SQLite::column_blob(select, 0));
    return checksum.Checksum();
  }
  void TransformLegacyNotations(DataReceiver&, DataReader&, std::uint32_t, bool, SiteConversionFaults&) override {}
  void TransformFileNotations(sqlite3*, DataReader&, DataReceiver&, std::string const&, std::uint32_t,
                              SiteConversionFaults&) override {}
  void TransformNotations(sqlite3*, DataReceiver&, std::string const&, std::uint32_t, std::uint32_t,
                          SiteConversionFaults&) override {}

 private:
  std::vector<unsigned char> m_record;
};

// Answers with the same facts for whatever locations it is given, reading no file. The URL is the
// one the site is created with.
class SameMasthead : public SiteMastheadLoader {
 public:
  SiteMastheadFacts Load(FileLocation const&, FileLocation const&) override { return {true, URL(UTF8Ref(kUrl)), 1}; }
};

// The plain loop: the statements of a save and of a load, prepared once.
class RawRows {
 public:
  // Preparing here keeps the parsing of SQL out of the time that Round measures. The connection is
  // borrowed and must outlive this object.
  explicit RawRows(sqlite3* database) : m_database(database) {
    m_deleteFiles = SQLite::prepare(database, "DELETE FROM MESSAGEFILE_INFO WHERE Site_Name = ?");
    m_maxId = SQLite::prepare(database, "SELECT MAX(File_id) from NOTATION_FILE WHERE Site_Name = ?");
    m_insertFile = SQLite::prepare(
        database, "INSERT INTO MESSAGEFILE_INFO ( Site_Name, File_Name, File_Id, File_Size, File_Date, File_Bits ) "
                  "values ( ?, ?, ?, ?, ?, ? )");
    m_deleteNotations = SQLite::prepare(database, "DELETE FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?");
    m_insertNotation = SQLite::prepare(
        database, "INSERT INTO NOTATION_FILE ( Site_Name, File_Id, Sequence_Number, NotationBuffer ) values ( ?, ?, ?, ? )");
    m_replaceRow = SQLite::prepare(database, "REPLACE INTO SITEDATA_INFO ( SiteName, SiteVersion, SiteURL ) values ( ?, ?, ? )");
    m_selectRow = SQLite::prepare(database, "SELECT SiteVersion, SiteURL FROM SITEDATA_INFO WHERE SiteName = ?");
    m_selectFiles = SQLite::prepare(
        database,
        "SELECT File_Name, File_Id, File_Size, File_Date, File_Bits FROM MESSAGEFILE_INFO WHERE Site_Name = ? ORDER BY File_Id");
    m_selectNotations = SQLite::prepare(database,
                                        "SELECT NotationBuffer, Sequence_Number FROM NOTATION_FILE WHERE Site_Name = ? AND "
                                        "File_Id = ? ORDER BY Sequence_Number");
    // The names, "file0.fxf" to "file9999.fxf", are built ahead so that Round does not time it.
    // They also have to stay in place while bound, since Round binds them without a copy.
    for (std::uint32_t f = 0; f < kFiles; ++f) m_names.push_back("file" + std::to_string(f) + ".fxf");
  }

  // The cache sizes are those the site record switches between around its save and its load.
  double Round(std::uint32_t loadCacheSize, std::uint32_t idleCacheSize) {
    auto const start = Clock::now();
    std::vector<unsigned char> const record(kRecordSize, 0x5a);
    SQLite::exec(m_database, GenerateCacheSizePragma(loadCacheSize).c_str());
    {
      // One transaction holds the whole save. Without it each of the 120,002 writing statements (1
      // + 10,000 + 10,000 + 100,000 + 1) would be a commit of its own, and the commits would swamp
      // the time.
      SQLite::Transaction transaction(m_database, SQLite::Transaction::Deferred);
      Step(m_deleteFiles);
      // Run for its cost alone: the result is dropped, and the file ids below are simply f + 1,
      // from 1 to 10,000.
      Step(m_maxId);
      for (std::uint32_t f = 0; f < kFiles; ++f) {
        {
          SQLite::Stepper stepper(m_insertFile);
          BindName(m_insertFile, kRawSite);
          SQLite::bind_text(m_insertFile, 2, m_names[f].data(), static_cast<int>(m_names[f].size()), nullptr);
          SQLite::bind_int64(m_insertFile, 3, f + 1);
          SQLite::bind_int64(m_insertFile, 4, kRecordSize * kRecords);
          SQLite::bind_int64(m_insertFile, 5, 1'700'000'000);
          SQLite::bind_int64(m_insertFile, 6, 0);
          stepper.step();
        }
        {
          SQLite::Stepper stepper(m_deleteNotations);
          BindName(m_deleteNotations, kRawSite);
          SQLite::bind_int64(m_deleteNotations, 2, f + 1);
          stepper.step();
        }
        for (std::uint32_t i = 0; i < kRecords; ++i) {
          SQLite::Stepper stepper(m_insertNotation);
          BindName(m_insertNotation, kRawSite);
          SQLite::bind_int64(m_insertNotation, 2, f + 1);
          SQLite::bind_int64(m_insertNotation, 3, i);
          SQLite::bind_blob(m_insertNotation, 4, ConstData(record.data(), record.size()), nullptr);
          stepper.step();
        }
      }
      SQLite::Stepper stepper(m_replaceRow);
      BindName(m_replaceRow, kRawSite);
      SQLite::bind_text(m_replaceRow, 2, ">Version 1.1.8", -1, nullptr);
      SQLite::bind_text(m_replaceRow, 3, kUrl, -1, nullptr);
      stepper.step();
      transaction.CommitWithRetry();
    }
    SQLite::exec(m_database, GenerateCacheSizePragma(idleCacheSize).c_str());
    // Summing the blob sizes makes the loop fetch every notation; a full load gives 10,000,000.
    // DoNotOptimize below keeps the compiler from dropping the sum.
    std::uint64_t bytes = 0;
    SQLite::exec(m_database, GenerateCacheSizePragma(loadCacheSize).c_str());
    {
      Step(m_selectRow);
      SQLite::Transaction transaction(m_database, SQLite::Transaction::Deferred);
      SQLite::Stepper files(m_selectFiles);
      BindName(m_selectFiles, kRawSite);
      while (files.step() == SQLite::kRow) {
        // The file query stays open on its current row while this second statement runs on the
        // same connection. The two must be separate statements, and column 1, the file id, is read
        // before the file query steps on.
        SQLite::Stepper stepper(m_selectNotations);
        BindName(m_selectNotations, kRawSite);
        SQLite::bind_int64(m_selectNotations, 2, SQLite::column_int64(m_selectFiles, 1));
        while (stepper.step() == SQLite::kRow) bytes += SQLite::column_blob(m_selectNotations, 0).size();
      }
      transaction.CommitWithRetry();
    }
    SQLite::exec(m_database, GenerateCacheSizePragma(idleCacheSize).c_str());
    benchmark::DoNotOptimize(bytes);
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

 private:
  // For statements whose one parameter is the site name. It takes a single step, which completes a
  // delete but fetches at most the first row of a query.
  static void Step(sqlite3_stmt* statement) {
    SQLite::Stepper stepper(statement);
    BindName(statement, kRawSite);
    stepper.step();
  }

  sqlite3* m_database;
  SQLite::AutoStmt m_deleteFiles, m_maxId, m_insertFile, m_deleteNotations, m_insertNotation, m_replaceRow,
      m_selectRow, m_selectFiles, m_selectNotations;
  std::vector<std::string> m_names;
};

void SaveAndLoadSite(benchmark::State& state) {
  // mkdtemp replaces the six X characters in place, so root must be a writable string and
  // afterwards holds the real path.
  std::string root = (std::filesystem::temp_directory_path() / "SiteRowsBench.XXXXXX").string();
  if (::mkdtemp(root.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  SystemRoot::Reset(root);
  StoragePath::StoragePathMemManager();
  auto stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
  if (state.range(0) == 1)
    stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_SiteDB_MaxCacheSize"), UTF8Ref("1000"), Instant::Now());
  // Both arguments run in one process, so the reload is asked for in each run, after the setting
  // is written and before a site is created.
  MacintoshPlatform::OptionCache::The().MarkForReload();
  StoragePath::SetStorageLocation(FileLocation(UTF8Ref(root)));
  StoragePath::Create();
  // Site is given the addresses of these two locals, so they must live until both pointers are set
  // back to null at the end.
  BenchContent content;
  SameMasthead masthead;
  Site::SetContentStore(&content);
  Site::SetMastheadLoader(&masthead);
  double ours = 0;
  double raw = 0;
  double saving = 0;
  double deleting = 0;
  {
    Site* site = Site::CreateSite(SiteType(), URL(UTF8Ref(kUrl)), kSite, "");
    std::string const folder(AsStringView(site->SiteFolder().Path()));
    for (std::uint32_t f = 0; f < kFiles; ++f) {
      std::string const path = folder + "/file" + std::to_string(f) + ".fxf";
      // Each file gets one byte on disk before its record is made, because presence on disk is
      // part of what is measured. All this happens ahead of the timing loop.
      std::ofstream(path) << 'x';
      new BenchFile(*site, FileLocation(UTF8Ref(path)));
    }
    // A connection of its own to the same database, hence with its own page cache. It is declared
    // before rawRows so that it is destroyed after the statements prepared on it.
    SQLite::AutoDatabase rawDatabase = Site::OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
    RawRows rawRows(rawDatabase);
    for (auto _ : state) {
      auto const start = Clock::now();
      site->Save(0, 1);
      auto const saved = Clock::now();
      // Deleting the record between save and load makes Load build a new one from the stored rows.
      // The time left after the "save" and "delete" shares is the load: shares of 0.5 and 0.1
      // leave 0.4.
      delete site;
      auto const deleted = Clock::now();
      site = Site::Load(kSite, nullptr, 1);
      ours += std::chrono::duration<double>(Clock::now() - start).count();
      saving += std::chrono::duration<double>(saved - start).count();
      deleting += std::chrono::duration<double>(deleted - saved).count();
      // Null is tested before the count is asked for. After SkipWithError the loop has to be left
      // by hand, and the raw round is then not run.
      if (site == nullptr || site->MessageFileCount() != kFiles) {
        state.SkipWithError("the site did not load back");
        break;
      }
      // The sizes come from the site just loaded, so the plain loop runs with the same cache
      // settings under either argument.
      raw += rawRows.Round(site->LoadCacheSize(), site->IdleCacheSize());
    }
    // The loop deletes only the site of the pass before, so the last one loaded is still there and
    // goes here, while the content store is still set.
    Site::DestroyAll();
  }
  Site::CloseSiteDataDb();
  SiteMapHolder::ReleaseAll();
  Site::SetContentStore(nullptr);
  Site::SetMastheadLoader(nullptr);
  stores.reset();
  SystemRoot::Reset("");
  // With an error code, remove_all reports a failure without throwing, and a leftover folder does
  // not fail the run.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  // An early break can leave raw at zero, and the ratio is then reported as 0. Otherwise 3 s
  // against 2 s gives 1.5.
  state.counters["ratio"] = raw > 0 ? ours / raw : 0;
  state.counters["save"] = saving / ours;
  state.counters["delete"] = deleting / ours;
  state.SetItemsProcessed(state.iterations() * kFiles * kRecords);
}

// The count is fixed at three passes because each one is long; that makes 300,000 items for each
// argument.
BENCHMARK(SaveAndLoadSite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
