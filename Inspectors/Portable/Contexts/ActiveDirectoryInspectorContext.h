#pragma once
// The directory-service cache as the directory records and inspectors reach it: the settings
// that pace the records' refreshes, where their files lie, the cached records themselves, and
// the agent's stop request and CPU budget, which long directory queries honour.

#include <cstdint>
#include <string>
#include <string_view>

#include "Files/FileLocation.h"

class ActiveDirectoryLocalComputer;
class ActiveDirectoryLocalUser;

class ActiveDirectoryInspectorContext {
 public:
  ActiveDirectoryInspectorContext() = default;
  ActiveDirectoryInspectorContext(ActiveDirectoryInspectorContext const&) = default;
  ActiveDirectoryInspectorContext& operator=(ActiveDirectoryInspectorContext const&) = default;
  virtual ~ActiveDirectoryInspectorContext() = default;

  virtual bool ADUserPropertiesEnabled() const = 0;
  virtual std::uint32_t GetActiveDirectoryRefreshSeconds() const = 0;
  virtual std::uint32_t GetActiveDirectoryUserRefreshSeconds() const = 0;
  // Each location is empty when the cache folder cannot be made.
  virtual FileLocation GetActiveDirectoryLocalComputerCacheLocation() const = 0;
  virtual FileLocation GetActiveDirectoryUserCacheLocation(ActiveDirectoryLocalUser const& user) const = 0;
  virtual FileLocation GetActiveDirectoryCacheFolder() const = 0;
  virtual std::string GetActiveDirectoryUserCachePrefix() const = 0;
  virtual ActiveDirectoryLocalComputer const& GetActiveDirectoryLocalComputerCache() const = 0;
  // Null when no cached user matches (name and domain, ASCII case ignored).
  virtual ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCache(std::string_view name,
                                                                           std::string_view domain) const = 0;
  // Null when the index is not below the number of cached users.
  virtual ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCacheIndex(std::size_t index) const = 0;
  // A lookup that found this cached record out of date marks it requested, so that the next
  // refresh gathers it; the record is one of those the getters above handed out.
  virtual void MarkRequested(ActiveDirectoryLocalComputer const& cached) const = 0;
  virtual void MarkRequested(ActiveDirectoryLocalUser const& cached) const = 0;
  virtual bool GetStopRequest() const = 0;
  virtual void Balance() const = 0;
};
