#include "Inspectors/Mac/Users/ActiveDirectoryUsers.h"

#include <atomic>

#include "Inspectors/Mac/ActiveDirectory/ActiveDirectoryServer.h"
#include "Inspectors/Mac/Users/UserInspectors.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Security/HostContext.h"

namespace {

// Both are constant-initialised, so the adapter is in place before any other static
// initialiser could install or evaluate anything.
constinit ActiveDirectoryServerUserSource gServerSource;
constinit std::atomic<ActiveDirectoryUserSource*> gSource{&gServerSource};

}  // namespace

bool ActiveDirectoryServerUserSource::GetLocalUser(ActiveDirectoryInspectorContext const& context,
                                                   std::string_view name, std::string_view domain,
                                                   ActiveDirectoryLocalUser& user) {
  return ActiveDirectoryServer::The().GetLocalUser(&context, name, domain, user);
}

std::string ActiveDirectoryServerUserSource::DistinguishedName(ActiveDirectoryLocalUser const& user) {
  return user.distinguishedName;
}

ActiveDirectoryUserSource& TheActiveDirectoryServerUserSource() { return gServerSource; }

ActiveDirectoryUserSource* InstallActiveDirectoryUserSource(ActiveDirectoryUserSource* source) {
  return gSource.exchange(source);
}

active_directory_local_user ActiveDirectoryUserOf(user const& local) {
  ActiveDirectoryInspectorContext const& context = HostContextInterface<ActiveDirectoryInspectorContext>();
  ActiveDirectoryUserSource* const source = gSource.load();
  if (source == nullptr) throw NoSuchObject();
  ActiveDirectoryLocalUser object;
  if (!source->GetLocalUser(context, local.Name(), std::string_view(), object)) throw NoSuchObject();
  if (source->DistinguishedName(object).empty()) throw NoSuchObject();
  return active_directory_local_user{std::move(object)};
}
