#pragma once
// A system root of its own for each test of the action records: the agent's settings stores and
// storage folder inside it, a kernel boot time the test writes ("proc/stat"), the local zone
// fixed, and the process-wide state of the history and the restart list forgotten before and
// after, as if each test were a new process. In memory where the machine offers it: a killed
// process loses nothing the page cache holds, so the disk's flushes would only slow the tests.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/ActionHistoryLogger.h"
#include "Client/Actions/Records/PendingRestarts.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/FileUtilities.h"
#include "Files/SystemRoot.h"
#include "Formats/SQLite/SQLite.h"

namespace zln_test {

// Keeps every line it is given.
class RecordingHistoryLogger : public ActionHistoryLogger {
 public:
  void Log(UStringRef<UTF8> const& line) override { lines.emplace_back(AsStringView(line)); }
  std::vector<std::string> lines;
};

// 2023-11-14 22:13:20 UTC.
inline constexpr std::int64_t kBootSeconds = 1'700'000'000;
inline constexpr char kBootText[] = "Tue Nov 14 22:13:20 2023";

class RecordsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        std::string(!m_rootOnDisk && std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") +
        "/zln-records-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    m_root = pattern;
    m_pause = FileRetry::SetSleep(&NoPause);
    if (char const* zone = ::getenv("TZ")) m_zone = zone;
    SetZone("UTC0");
    SystemRoot::Reset(m_root);
    WriteBootTime(kBootSeconds);
    OpenStores();
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(m_root + "/storage")));
    std::filesystem::create_directories(m_root + "/storage");
    ASSERT_TRUE(StoragePath::Create());
    if (m_forgetProcessState) {
      ForgetPendingRestartList();
      ActionHistoryIO::ForgetConsistencyCheck();
    }
  }
  void TearDown() override {
    ForgetPendingRestartList();
    ActionHistoryIO::ForgetConsistencyCheck();
    StoragePath::StoragePathMemManager();
    m_stores.reset();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    SystemRoot::Reset("");
    if (m_zone)
      SetZone(m_zone->c_str());
    else
      ::unsetenv("TZ");
    ::tzset();
    FileRetry::SetSleep(m_pause);
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  // The stores read afresh from their file, as a new process reads them.
  void OpenStores() {
    m_stores.reset();
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }
  static void SetZone(char const* zone) {
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // The kernel's statistics with the boot time, or without the "btime" line.
  void WriteBootTime(std::optional<std::int64_t> seconds) const {
    std::filesystem::create_directories(m_root + "/proc");
    std::ofstream out(m_root + "/proc/stat", std::ios::binary | std::ios::trunc);
    out << "cpu  1 2 3 4 5 6 7 0 0 0\nintr 12 0 0\n";
    if (seconds) out << "btime " << *seconds << "\n";
    out << "processes 4242\n";
  }

  std::string GlobalPath(std::string const& name) const {
    return std::string(AsStringView(StoragePath::GetGlobalLocation().Path())) + "/" + name;
  }
  std::string HistoryPath() const { return m_root + "/ActionHistory.db"; }
  FileLocation HistoryLocation() const { return FileLocation(UTF8Ref(HistoryPath())); }

  static std::string ReadFile(std::string const& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void WriteFile(std::string const& path, std::string const& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  // Another connection to the history file, as a tool outside the agent would open it.
  SQLite::AutoDatabase Connect() const {
    return OpenSQLiteDatabase(HistoryLocation(), TimeInterval(INT64_MAX), ReadWriteConnection);
  }
  void Exec(std::string const& sql) const { SQLite::exec(Connect(), sql.c_str()); }
  // The rows of a query, each column as text ("NULL" for NULL), joined by ",".
  std::vector<std::string> Rows(std::string const& sql) const {
    SQLite::AutoDatabase database = Connect();
    SQLite::AutoStmt statement = SQLite::prepare(database, sql.c_str());
    SQLite::Stepper stepper(statement);
    std::vector<std::string> rows;
    while (stepper.step() == SQLite::kRow) {
      std::string row;
      for (int column = 0; column < SQLite::column_count(statement); ++column) {
        if (column != 0) row += ",";
        unsigned char const* text = SQLite::column_text(statement, column);
        row += text == nullptr ? "NULL" : reinterpret_cast<char const*>(text);
      }
      rows.push_back(row);
    }
    return rows;
  }

  static int NoPause(std::uint32_t) { return 0; }

  std::string m_root;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
  FileRetry::SleepFunction m_pause = nullptr;
  std::optional<std::string> m_zone;
  // A test that runs in a process of its own, to see the state a new process starts with, clears
  // this in its constructor.
  bool m_forgetProcessState = true;
  // A test that needs its root on a disk, to meet a memory file system as another volume, sets
  // this in its constructor.
  bool m_rootOnDisk = false;
};

}  // namespace zln_test
