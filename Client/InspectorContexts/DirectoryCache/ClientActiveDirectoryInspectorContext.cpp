/*
 * Forwards the questions of directory records and inspectors to the static ActiveDirectoryCache,
 * the agent's option table and the CPU budget. The object holds no data of its own: the records
 * live in the cache, and the stop-request source is a file-level pointer shared by every instance.
 * Lookups hand out const views of the cache's records, and MarkRequested takes such a view back
 * and passes the same record, writable, to MarkRecordRequested. Since the cache has no lock, calls
 * that reach it belong on the main thread.
 */
#include "Client/InspectorContexts/DirectoryCache/ClientActiveDirectoryInspectorContext.h"

#include "Client/InspectorContexts/DirectoryCache/ActiveDirectoryCache.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

namespace {

ClientActiveDirectoryInspectorContext::StopRequestSource g_stopRequest = nullptr;

}  // namespace

// A caller that installs a source for a while can pass the returned one back to restore it;
// passing null removes the source.
ClientActiveDirectoryInspectorContext::StopRequestSource
ClientActiveDirectoryInspectorContext::SetStopRequestSource(StopRequestSource source) {
  StopRequestSource const before = g_stopRequest;
  g_stopRequest = source;
  return before;
}

bool ClientActiveDirectoryInspectorContext::ADUserPropertiesEnabled() const {
  return ActiveDirectoryCache::ADUserPropertiesEnabled();
}

// Asked of the option table on each call and not kept here, so no copy in this class can go stale.
std::uint32_t ClientActiveDirectoryInspectorContext::GetActiveDirectoryRefreshSeconds() const {
  return MacintoshPlatform::GetOptionValueNumeric(
      NumericOptionId::ZLNClient_Inspector_ActiveDirectory_Refresh_Seconds);
}

std::uint32_t ClientActiveDirectoryInspectorContext::GetActiveDirectoryUserRefreshSeconds() const {
  return MacintoshPlatform::GetOptionValueNumeric(
      NumericOptionId::ZLNClient_Inspector_ActiveDirectory_UserRefresh_Seconds);
}

FileLocation ClientActiveDirectoryInspectorContext::GetActiveDirectoryLocalComputerCacheLocation() const {
  return ActiveDirectoryCache::GetActiveDirectoryLocalComputerCacheLocation();
}

FileLocation ClientActiveDirectoryInspectorContext::GetActiveDirectoryUserCacheLocation(
    ActiveDirectoryLocalUser const& user) const {
  return ActiveDirectoryCache::GetActiveDirectoryUserCacheLocation(user);
}

FileLocation ClientActiveDirectoryInspectorContext::GetActiveDirectoryCacheFolder() const {
  return ActiveDirectoryCache::GetActiveDirectoryCacheFolder();
}

std::string ClientActiveDirectoryInspectorContext::GetActiveDirectoryUserCachePrefix() const {
  return ActiveDirectoryCache::GetActiveDirectoryUserCachePrefix();
}

ActiveDirectoryLocalComputer const&
ClientActiveDirectoryInspectorContext::GetActiveDirectoryLocalComputerCache() const {
  return ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache();
}

ActiveDirectoryLocalUser const* ClientActiveDirectoryInspectorContext::GetActiveDirectoryLocalUserCache(
    std::string_view name, std::string_view domain) const {
  return ActiveDirectoryCache::GetActiveDirectoryLocalUserCache(name, domain);
}

ActiveDirectoryLocalUser const* ClientActiveDirectoryInspectorContext::GetActiveDirectoryLocalUserCacheIndex(
    std::size_t index) const {
  return ActiveDirectoryCache::GetActiveDirectoryLocalUserCacheIndex(index);
}

// Without a source the answer is false; the null test must stay ahead of the call.
bool ClientActiveDirectoryInspectorContext::GetStopRequest() const {
  return g_stopRequest != nullptr && g_stopRequest();
}

// Does nothing when there is no budget, so callers need not check for one first.
void ClientActiveDirectoryInspectorContext::Balance() const {
  if (CpuBudget* const budget = ClientCpuBudget::The()) budget->Balance();
}

// The records handed out are the cache's own, which are never const; only the view is.
void ClientActiveDirectoryInspectorContext::MarkRequested(ActiveDirectoryLocalComputer const& cached) const {
  // The cast is defined only because the object behind the reference was not created const; a
  // record declared const must not be passed here.
  MarkRecordRequested(const_cast<ActiveDirectoryLocalComputer&>(cached));
}

void ClientActiveDirectoryInspectorContext::MarkRequested(ActiveDirectoryLocalUser const& cached) const {
  MarkRecordRequested(const_cast<ActiveDirectoryLocalUser&>(cached));
}
