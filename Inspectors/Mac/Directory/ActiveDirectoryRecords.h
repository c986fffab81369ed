#pragma once
// The directory records of the local computer and of the users who logged on, as the agent's
// cache keeps them between service-loop passes, and the directory service behind them: the
// queries that refresh a record when its schedule says so, the XML form of its cache file, the
// domain binding and the logged-on users. The service is installed by the program (on Linux it
// will answer from the session list and the directory client's configuration); until one is,
// every operation fails with DirectoryServiceUnavailable, which the cache treats as a failed
// refresh step.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"

class ActiveDirectoryInspectorContext;

class DirectoryServiceUnavailable : public DebuggableException {};

// The states of `cacheState`, as the cache files store them.
enum : std::uint32_t { kCacheNotRequested = 0, kCacheRequested = 1, kCacheCurrent = 2 };
// The states of a user's `refreshState`, kept in memory only.
enum : std::uint32_t { kRefreshUnknown = 0, kRefreshValid = 1, kRefreshFailed = 2 };

// Shown in both error fields of a record a lookup found out of date, until it is refreshed.
inline constexpr char kDataPendingMessage[] = "Data pending request from server";

class ActiveDirectoryBase {
 public:
  // 0 nothing asked for, 1 to be fetched, 2 current (a refresh completed, perhaps with errors,
  // or the cache disabled it by setting).
  std::uint32_t cacheState = kCacheNotRequested;
  Instant lastSample{0};
  std::string errorMessage;
  std::string name;
  std::string domain;
  // The directory attributes in the service's own form; the cache never reads them.
  std::string attributes;
  std::string distinguishedName;
  std::string deviceId;
  std::string azureErrorMessage;
  // Refreshes in a row that did not fully succeed; spaces out the retries.
  std::uint32_t errorCount = 0;
};

class ActiveDirectoryGroup {
 public:
  std::string name;
  std::string distinguishedName;
  std::string errorMessage;
  Instant lastSample{0};
  // "S-1-..." text; empty when the directory gave none.
  std::string sid;

  friend bool operator==(ActiveDirectoryGroup const&, ActiveDirectoryGroup const&) = default;
};

class ActiveDirectoryLocalComputer : public ActiveDirectoryBase {
 public:
  std::vector<ActiveDirectoryGroup> groups;
  std::string groupsErrorMessage;
};

class ActiveDirectoryLocalUser : public ActiveDirectoryBase {
 public:
  // 0 makes the next refresh fetch the user whatever the schedule says.
  std::uint32_t refreshState = kRefreshUnknown;
  std::vector<ActiveDirectoryGroup> groups;
  std::string groupsErrorMessage;
};

// What a lookup does to a cached record whose data are not current: it asks for a refresh and
// says so in both error fields until one completes.
template <typename Record>
void MarkRecordRequested(Record& record) {
  record.cacheState = kCacheRequested;
  record.errorMessage = kDataPendingMessage;
  record.groupsErrorMessage = kDataPendingMessage;
}

struct LoggedInUser {
  std::string name;
  std::string domain;
};

class DirectoryService {
 public:
  DirectoryService() = default;
  DirectoryService(DirectoryService const&) = delete;
  DirectoryService& operator=(DirectoryService const&) = delete;
  virtual ~DirectoryService() = default;

  // True when the record was refreshed (the service's schedule decides whether it is due).
  virtual bool Refresh(ActiveDirectoryLocalComputer& computer, ActiveDirectoryInspectorContext const& context,
                       Instant now) = 0;
  virtual bool Refresh(ActiveDirectoryLocalUser& user, ActiveDirectoryInspectorContext const& context,
                       Instant now) = 0;
  // Writes the record to the file the context names for it.
  virtual void SaveToCache(ActiveDirectoryLocalComputer const& computer,
                           ActiveDirectoryInspectorContext const& context) = 0;
  virtual void SaveToCache(ActiveDirectoryLocalUser const& user,
                           ActiveDirectoryInspectorContext const& context) = 0;
  // Throw when the file cannot be read as a record.
  virtual ActiveDirectoryLocalComputer ReadComputer(FileLocation const& file) = 0;
  virtual ActiveDirectoryLocalUser ReadUser(FileLocation const& file) = 0;
  virtual bool IsDomainComputer() = 0;
  virtual std::vector<LoggedInUser> GetLoggedInUsers() = 0;
};

// The service installed (not owned), or null to remove it. Returns the one installed before.
DirectoryService* InstallDirectoryService(DirectoryService* service);
// The installed service; DirectoryServiceUnavailable when there is none.
DirectoryService& TheDirectoryService();

namespace MacintoshPlatform {
// The computer is bound to a directory domain. False when no service is installed.
bool IsDomainComputer();
// The users logged on now with their domains.
std::vector<LoggedInUser> GetLoggedInUsers();
}  // namespace MacintoshPlatform
