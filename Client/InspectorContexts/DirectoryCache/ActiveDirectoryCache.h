#pragma once
// The agent's cache of directory records: one for the local computer and one for each directory
// user who logged on, refreshed by the service loop (never during relevance evaluation, since a
// directory query may take seconds) and kept as XML files in "ADCache" of the global folder so
// that a restart starts from them. Main thread only; no lock guards it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

class ActiveDirectoryInspectorContext;

class ActiveDirectoryCache {
 public:
  // Where the cache reads what it needs besides the directory service; the defaults read the
  // agent's option table, its global folder, the system clock and the process's CPU budget.
  struct Sources {
    std::function<FileLocation()> globalFolder;
    std::function<bool()> disabled;
    std::function<std::uint32_t()> maxUsers;
    std::function<Instant()> now;
    std::function<void()> balance;
  };

  ActiveDirectoryCache() = delete;

  // One refresh step of the service loop. Never throws: a failed step is retried next pass.
  static void RefreshCache();
  static bool ADUserPropertiesEnabled();

  static FileLocation GetActiveDirectoryCacheFolder();
  static FileLocation GetActiveDirectoryLocalComputerCacheLocation();
  static FileLocation GetActiveDirectoryUserCacheLocation(ActiveDirectoryLocalUser const& user);
  static std::string GetActiveDirectoryUserCachePrefix() { return "ADObjectUser_"; }
  static ActiveDirectoryLocalComputer const& GetActiveDirectoryLocalComputerCache();
  static ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCache(std::string_view name,
                                                                          std::string_view domain);
  static ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCacheIndex(std::size_t index);
  static std::size_t CachedUserCount();
  static std::vector<LoggedInUser> CurrentLoggedInUsers();

  static void LoadComputerCache();
  static void LoadUserCache();
  static void RefreshUser(std::string const& name, std::string const& domain, Instant now);
  static void SetUserState(std::string_view name, std::string_view domain, std::uint32_t state);
  static bool IsLoggedIn(ActiveDirectoryLocalUser const& user);
  static void DeleteComputerCache();
  static void DeleteUserCache();

  // The interface handed to the records' refresh and save operations; the agent's context sets it.
  static void SetContext(ActiveDirectoryInspectorContext const* context);
  // Replaces the sources (a missing one keeps its default) and forgets every record and mark,
  // as at process start; the files stay.
  static void Reset(Sources sources = {});

  // The text of a name inside a user file's name: "%" "/" and NUL as "%25" "%2F" "%00", and a
  // leading "." as "%2E", so that directory and login names, which root writes and deletes
  // under, never make the file name leave the cache folder or name another component.
  static std::string FileNamePart(std::string_view text);
};

// The names match ignoring ASCII case; an empty text matches only an empty text.
bool SameDirectoryName(std::string_view a, std::string_view b);
