#pragma once
// The cached directory-domain object of a local user ("active directory user of user"). The
// domain server that keeps those objects is installed by the program that has one; the query
// tool has none, and without an inspector context that holds the directory cache the phrase
// fails with NoInspectorContext.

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

// The source installed (not owned), or null to remove it. Returns the one installed before.
ActiveDirectoryUserSource* InstallActiveDirectoryUserSource(ActiveDirectoryUserSource* source);

class user;
// The cached object of the user's name with an empty domain. NoInspectorContext without a
// directory cache in the evaluating thread's context; NoSuchObject when no source is installed,
// the cache holds no current object or the object has no distinguished name.
active_directory_local_user ActiveDirectoryUserOf(user const& local);
