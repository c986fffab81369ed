#pragma once
// The directory service the agent installs for its directory cache: records are refreshed
// through the directory queries on the cache's schedule, written to and read from their cache
// files, and the logged-on users come from the login sessions ("alice@corp.example.com" is the
// user alice of corp.example.com; a local account has no domain).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Inspectors/Mac/ActiveDirectory/DirectoryQueries.h"
#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

class LinuxDirectoryService final : public DirectoryService {
 public:
  using Clock = std::function<Instant()>;
  using SessionNames = std::function<std::vector<std::string>()>;

  // The queries are not owned. The clock gives refreshed records their sample time; the
  // session names are the user names of the login sessions in order.
  LinuxDirectoryService(DirectoryQueries& queries, Clock clock, SessionNames sessions);

  bool Refresh(ActiveDirectoryLocalComputer& computer, ActiveDirectoryInspectorContext const& context,
               Instant now) override;
  bool Refresh(ActiveDirectoryLocalUser& user, ActiveDirectoryInspectorContext const& context,
               Instant now) override;
  void SaveToCache(ActiveDirectoryLocalComputer const& computer,
                   ActiveDirectoryInspectorContext const& context) override;
  void SaveToCache(ActiveDirectoryLocalUser const& user,
                   ActiveDirectoryInspectorContext const& context) override;
  ActiveDirectoryLocalComputer ReadComputer(FileLocation const& file) override;
  ActiveDirectoryLocalUser ReadUser(FileLocation const& file) override;
  bool IsDomainComputer() override;
  std::vector<LoggedInUser> GetLoggedInUsers() override;

 private:
  DirectoryQueries& m_queries;
  Clock m_clock;
  SessionNames m_sessions;
};

// The user names of the system's login sessions; MacUnableToGetSessionList when they cannot be listed.
std::vector<std::string> SystemSessionNames();

// The queries this computer's binding calls for: LDAP when bound, none otherwise.
std::unique_ptr<DirectoryQueries> MakeSystemDirectoryQueries();

// Cache files are the agent's own; a larger one is damaged and is not read.
inline constexpr std::size_t kMaxCacheFileBytes = std::size_t(16) << 20;

// Installs the service over this computer's binding, the system clock and the login sessions,
// for the program's start-up; the binding is read once, here. Returns the service installed
// before.
DirectoryService* InstallSystemDirectoryService();
