#pragma once
// The directory-service cache as the agent's context presents it to the directory records and
// inspectors.

#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"

class ClientActiveDirectoryInspectorContext : public ActiveDirectoryInspectorContext {
 public:
  // Whether the agent has been asked to stop; the control manager installs its answer.
  using StopRequestSource = bool (*)();
  // Returns the source installed before; null means nobody asks the agent to stop.
  static StopRequestSource SetStopRequestSource(StopRequestSource source);

  bool ADUserPropertiesEnabled() const override;
  std::uint32_t GetActiveDirectoryRefreshSeconds() const override;
  std::uint32_t GetActiveDirectoryUserRefreshSeconds() const override;
  FileLocation GetActiveDirectoryLocalComputerCacheLocation() const override;
  FileLocation GetActiveDirectoryUserCacheLocation(ActiveDirectoryLocalUser const& user) const override;
  FileLocation GetActiveDirectoryCacheFolder() const override;
  std::string GetActiveDirectoryUserCachePrefix() const override;
  ActiveDirectoryLocalComputer const& GetActiveDirectoryLocalComputerCache() const override;
  ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCache(std::string_view name,
                                                                   std::string_view domain) const override;
  ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCacheIndex(std::size_t index) const override;
  void MarkRequested(ActiveDirectoryLocalComputer const& cached) const override;
  void MarkRequested(ActiveDirectoryLocalUser const& cached) const override;
  bool GetStopRequest() const override;
  void Balance() const override;
};
