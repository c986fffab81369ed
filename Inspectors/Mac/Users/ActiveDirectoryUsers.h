#pragma once
// The cached directory-domain object of a local user ("active directory user of user"). It comes
// from the domain server's lookups over the directory cache that the evaluating thread's context
// holds; the query tool's context holds none, and without it the phrase fails with
// NoInspectorContext.

#include <string>
#include <string_view>

#include "Inspectors/Mac/ActiveDirectory/Inspectors/ActiveDirectoryValues.h"
#include "Inspectors/Mac/Directory/ActiveDirectoryRecords.h"

class ActiveDirectoryInspectorContext;

// The domain server as the user inspectors reach it.
class ActiveDirectoryUserSource {
 public:
  ActiveDirectoryUserSource() = default;
  ActiveDirectoryUserSource(ActiveDirectoryUserSource const&) = delete;
  ActiveDirectoryUserSource& operator=(ActiveDirectoryUserSource const&) = delete;
  virtual ~ActiveDirectoryUserSource() = default;

  // True with `user` filled when the cache holds a current object of the name in the domain.
  virtual bool GetLocalUser(ActiveDirectoryInspectorContext const& context, std::string_view name,
                            std::string_view domain, ActiveDirectoryLocalUser& user) = 0;
  // The object's distinguished name; empty when the directory gave it none.
  virtual std::string DistinguishedName(ActiveDirectoryLocalUser const& user) = 0;
};

// The domain server's lookups (`ActiveDirectoryServer`): a cached object is copied out when it
// is current, and marked requested otherwise so that the cache's next refresh gathers it.
class ActiveDirectoryServerUserSource final : public ActiveDirectoryUserSource {
 public:
  bool GetLocalUser(ActiveDirectoryInspectorContext const& context, std::string_view name,
                    std::string_view domain, ActiveDirectoryLocalUser& user) override;
  std::string DistinguishedName(ActiveDirectoryLocalUser const& user) override;
};

// The process-wide adapter over the domain server; it is the source installed from the start.
ActiveDirectoryUserSource& TheActiveDirectoryServerUserSource();

// The source installed (not owned), or null to remove it. Returns the one installed before.
ActiveDirectoryUserSource* InstallActiveDirectoryUserSource(ActiveDirectoryUserSource* source);

class user;
// The cached object of the user's name with an empty domain. NoInspectorContext without a
// directory cache in the evaluating thread's context; NoSuchObject when no source is installed,
// the cache holds no current object or the object has no distinguished name.
active_directory_local_user ActiveDirectoryUserOf(user const& local);
