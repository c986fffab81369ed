#include "Inspectors/Mac/Users/ActiveDirectoryUsers.h"

#include <atomic>

#include "Inspectors/Mac/Users/UserInspectors.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Security/HostContext.h"

namespace {

std::atomic<ActiveDirectoryUserSource*> gSource{nullptr};

}  // namespace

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
