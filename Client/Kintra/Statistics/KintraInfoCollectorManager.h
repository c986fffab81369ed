#pragma once
// The peer statistics database "KintraDB.db" in the agent's data folder: where each prefetched
// action file and each gathered site file came from (this agent's relay, another relay, or a
// peer with its computer id). Download jobs and the site gathering write rows, the report reads
// them back as "KT: " lines, and old rows are deleted once a day. One connection serves every
// thread; the library serialises the calls. Every statement binds its values.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Core/Time.h"
#include "Files/FileLocation.h"

struct sqlite3;

// One row read back, of either table.
struct KintraDownloadInfo {
  std::string siteName;
  std::int32_t siteVersion = 0;
  std::uint64_t actionId = 0;
  std::string file;
  std::uint64_t size = 0;
  std::string source;
  std::uint64_t sourceId = 0;
  std::string relay;
  std::string subnet;
};

KintraDownloadInfo CreatePrefetchDownloadInfo(std::uint64_t actionId, std::string source, std::uint64_t sourceId,
                                              std::string relay, std::string subnet, std::string hash,
                                              std::uint64_t size);
KintraDownloadInfo CreateGatherDownloadInfo(std::string siteName, std::int32_t siteVersion, std::string source,
                                            std::uint64_t sourceId, std::string relay, std::string subnet,
                                            std::string file, std::uint64_t size);

// How long a writer waits for another connection that holds the database: bounded, so that a
// stuck writer costs a logged error in its caller instead of a hung download.
inline constexpr int kKintraDatabaseBusyMilliseconds = 30000;

class KintraInfoCollectorManager {
 public:
  // Whole seconds since 1970 of the moment a row is written or a clean-up runs.
  using Clock = std::function<std::int64_t()>;

  // Opens (creating it when missing) and prepares the database; SQLite errors throw.
  explicit KintraInfoCollectorManager(FileLocation const& database, Clock clock = {});
  ~KintraInfoCollectorManager();
  KintraInfoCollectorManager(KintraInfoCollectorManager const&) = delete;
  KintraInfoCollectorManager& operator=(KintraInfoCollectorManager const&) = delete;

  // The process's manager over "KintraDB.db" in the data folder, made on first use; a failed
  // opening throws and the next call tries again.
  static KintraInfoCollectorManager& The();

  void AddKintraPrefetchInfo(std::uint64_t actionId, std::string const& hash, std::uint64_t size,
                             std::string const& source, std::uint64_t sourceId, std::string const& relay,
                             std::string const& subnet);
  // Empty for action id 0 or on any failure.
  std::vector<KintraDownloadInfo> GetPrefetchDownloadInfo(std::uint64_t actionId);
  void RemoveKintraAction(std::uint64_t actionId);
  void AddKintraGatherInfo(std::string const& siteName, std::int32_t siteVersion, std::string const& file,
                           std::uint64_t size, std::string const& source, std::uint64_t sourceId,
                           std::string const& relay, std::string const& subnet);
  // Empty for an empty name or on any failure.
  std::vector<KintraDownloadInfo> GetGatherDownloadInfo(std::string const& siteName);
  void RemoveKintraSites(std::vector<std::string> const& siteNames);
  // Deletes the rows of both tables written before now minus the age, in one transaction, then
  // compacts the file. A failure rolls back and throws.
  void CleanupKintraInfoDB(TimeInterval age);

  // The report lines of prefetch rows, each ending in CR LF.
  static std::string ParsePrefetchDownloadInfo(std::vector<KintraDownloadInfo> const& records);

 private:
  std::int64_t NowSeconds() const;

  sqlite3* m_db = nullptr;
  Clock m_clock;
};
