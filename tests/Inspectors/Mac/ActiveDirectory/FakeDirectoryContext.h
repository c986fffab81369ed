#pragma once
// A directory-cache context for the directory tests: settings as fields, cache files in a
// folder the test names, a stop request that can be raised after a number of checks.

#include <string>
#include <vector>

#include "Core/StringFamily/UStringRef.h"
#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"

class FakeDirectoryContext : public ActiveDirectoryInspectorContext {
 public:
  bool userProperties = true;
  std::uint32_t computerInterval = 86400;
  std::uint32_t userInterval = 86400;
  std::string folder;
  mutable int balances = 0;
  ActiveDirectoryLocalComputer computer;
  std::vector<ActiveDirectoryLocalUser> users;
  // Stop requested from the check with this number on (0 = never).
  int stopAtCheck = 0;
  mutable int checks = 0;

  bool ADUserPropertiesEnabled() const override { return userProperties; }
  std::uint32_t GetActiveDirectoryRefreshSeconds() const override { return computerInterval; }
  std::uint32_t GetActiveDirectoryUserRefreshSeconds() const override { return userInterval; }
  FileLocation GetActiveDirectoryLocalComputerCacheLocation() const override {
    return folder.empty() ? FileLocation() : FileLocation(UTF8Ref(folder + "/computer.xml"));
  }
  FileLocation GetActiveDirectoryUserCacheLocation(ActiveDirectoryLocalUser const& user) const override {
    return folder.empty() ? FileLocation() : FileLocation(UTF8Ref(folder + "/user-" + user.name + ".xml"));
  }
  FileLocation GetActiveDirectoryCacheFolder() const override {
    return folder.empty() ? FileLocation() : FileLocation(UTF8Ref(folder));
  }
  std::string GetActiveDirectoryUserCachePrefix() const override { return "user-"; }
  ActiveDirectoryLocalComputer const& GetActiveDirectoryLocalComputerCache() const override {
    return computer;
  }
  ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCache(std::string_view name,
                                                                   std::string_view domain) const override {
    for (ActiveDirectoryLocalUser const& user : users)
      if (user.name == name && user.domain == domain) return &user;
    return nullptr;
  }
  ActiveDirectoryLocalUser const* GetActiveDirectoryLocalUserCacheIndex(std::size_t index) const override {
    return index < users.size() ? &users[index] : nullptr;
  }
  void MarkRequested(ActiveDirectoryLocalComputer const& cached) const override {
    MarkRecordRequested(const_cast<ActiveDirectoryLocalComputer&>(cached));
  }
  void MarkRequested(ActiveDirectoryLocalUser const& cached) const override {
    MarkRecordRequested(const_cast<ActiveDirectoryLocalUser&>(cached));
  }
  bool GetStopRequest() const override { return stopAtCheck != 0 && ++checks >= stopAtCheck; }
  void Balance() const override { ++balances; }
};
