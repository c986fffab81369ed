// "rows of statement" over a table of 10^6 rows with one integer column each, through the rows
// iterator the engine calls (a row view per step, the progress handler every 100 instructions),
// against a plain sqlite3_step loop over the same statement text on a connection of its own,
// timed in alternating passes (the counter "ratio" is the phrase's cost in units of the loop's).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Files/FileLocation.h"
#include "Inspectors/Portable/Documents/SQLiteInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "PairedRatio.h"

namespace {

constexpr std::int64_t kRows = 1'000'000;
constexpr char const* kSelect = "select a from n";

// A temporary database, removed at exit.
class Database {
 public:
  Database() {
    char folder[] = "/tmp/zln-sqlite-bench-XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    m_folder = folder;
    m_path = m_folder + "/n.db";
    sqlite3* db = nullptr;
    sqlite3_open(m_path.c_str(), &db);
    sqlite3_exec(
        db,
        "create table n (a INTEGER);"
        "insert into n with recursive c(i) as (select 1 union all select i + 1 from c limit 1000000) "
        "select i from c;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ~Database() { std::filesystem::remove_all(m_folder); }
  std::string const& Path() const { return m_path; }

 private:
  std::string m_folder;
  std::string m_path;
};

__attribute__((noinline)) std::int64_t CountRows(sqlite_statement const& statement) {
  sqlite_row_iterator rows;
  std::int64_t count = 0;
  try {
    benchmark::DoNotOptimize(rows.First(Of{}, statement));
    for (++count;; ++count) benchmark::DoNotOptimize(rows.Next(Of{}, statement));
  } catch (NoSuchObject const&) {
  }
  return count;
}

__attribute__((noinline)) std::int64_t StepRows(sqlite3_stmt* statement) {
  sqlite3_reset(statement);
  std::int64_t count = 0;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    benchmark::DoNotOptimize(statement);
    ++count;
  }
  return count;
}

void RowsOfStatement(benchmark::State& state) {
  static Database const database;
  sqlite_db const db = SQLiteDBFromFile(FileLocation(UTF8Ref(database.Path())));
  sqlite_statement const statement = Statement(inspector_string(UTF8Ref(kSelect)), Of{}, db);
  sqlite3* raw = nullptr;
  sqlite3_open_v2(database.Path().c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* prepared = nullptr;
  sqlite3_prepare_v2(raw, kSelect, -1, &prepared, nullptr);
  PairedRatio::Run(
      state, kRows, kRows, [&] { return CountRows(statement); }, [&] { return StepRows(prepared); });
  sqlite3_finalize(prepared);
  sqlite3_close(raw);
}

BENCHMARK(RowsOfStatement)->Unit(benchmark::kMillisecond);

}  // namespace
