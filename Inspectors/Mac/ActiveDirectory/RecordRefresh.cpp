#include "Inspectors/Mac/ActiveDirectory/RecordRefresh.h"

#include <algorithm>

#include "Inspectors/Mac/ActiveDirectory/ActiveDirectoryServer.h"
#include "Inspectors/Mac/ActiveDirectory/DirectoryQueries.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"

namespace {

constexpr std::int64_t kSecond = 1000000;
constexpr std::int64_t kRetrySpacing = 600 * kSecond;
constexpr std::int64_t kLongestRetry = 3600 * kSecond;

bool Due(ActiveDirectoryBase const& record, bool learntSomething, std::uint32_t intervalSeconds,
         Instant now) {
  std::int64_t const interval = std::int64_t(intervalSeconds) * kSecond;
  std::int64_t const elapsed = (now - record.lastSample).Microseconds();
  if (learntSomething || record.errorCount == 0) return elapsed >= interval;
  if (record.errorCount > 5 && elapsed < std::min(interval, kLongestRetry)) return false;
  return elapsed >= kRetrySpacing;
}

}  // namespace

bool IsComputerDue(ActiveDirectoryLocalComputer const& computer, std::uint32_t intervalSeconds, Instant now) {
  if (computer.cacheState == kCacheNotRequested) return false;
  return Due(computer, !computer.distinguishedName.empty() || !computer.deviceId.empty(), intervalSeconds,
             now);
}

bool IsUserDue(ActiveDirectoryLocalUser const& user, std::uint32_t intervalSeconds, Instant now) {
  if (user.refreshState == kRefreshUnknown) return true;
  if (intervalSeconds == kNeverRefresh) return false;
  return Due(user, !user.distinguishedName.empty(), intervalSeconds, now);
}

bool RefreshComputerRecord(ActiveDirectoryLocalComputer& computer,
                           ActiveDirectoryInspectorContext const& context, DirectoryQueries& queries,
                           Instant now, Instant sampled) {
  if (!IsComputerDue(computer, context.GetActiveDirectoryRefreshSeconds(), now)) return false;
  ActiveDirectoryDebugOut("Refresh", " running ...");
  bool const userProperties = context.ADUserPropertiesEnabled();
  std::string deviceId;
  std::string deviceMessage;
  bool const deviceOk = queries.GetLocalComputerDeviceId(deviceId, deviceMessage);
  if (deviceOk) computer.deviceId = deviceId;
  std::string domain;
  std::string distinguishedName;
  std::string dnError;
  bool const dnOk = queries.GetLocalComputerDistinguishedName(domain, distinguishedName, dnError);
  if (dnOk) {
    computer.distinguishedName = distinguishedName;
    computer.domain = domain;
  }
  if (context.GetStopRequest()) return false;
  std::string groupsError;
  bool groupsOk = dnOk;
  if (!userProperties) {
    groupsError = "Disabled";
  } else if (dnOk && !computer.distinguishedName.empty()) {
    std::vector<ActiveDirectoryGroup> groups;
    groupsOk = queries.GetLocalComputerGroups(context, groups, groupsError);
    if (groupsOk) computer.groups = std::move(groups);
  } else {
    groupsError = kNoDNForGroupsMessage;
  }
  if (context.GetStopRequest()) return false;
  computer.errorCount = deviceOk && dnOk && groupsOk ? 0 : computer.errorCount + 1;
  computer.errorMessage = dnError;
  computer.groupsErrorMessage = groupsError;
  computer.azureErrorMessage = deviceMessage;
  computer.lastSample = sampled;
  computer.cacheState = kCacheCurrent;
  return true;
}

bool RefreshUserRecord(ActiveDirectoryLocalUser& user, ActiveDirectoryInspectorContext const& context,
                       DirectoryQueries& queries, Instant now, Instant sampled) {
  if (!IsUserDue(user, context.GetActiveDirectoryUserRefreshSeconds(), now)) return false;
  ActiveDirectoryDebugOut("Refresh", " running ... ");
  std::string distinguishedName;
  std::string dnError;
  bool const dnOk = queries.GetLocalUserDistinguishedName(user.name, user.domain, distinguishedName, dnError);
  if (dnOk) user.distinguishedName = distinguishedName;
  if (context.GetStopRequest()) return false;
  std::string groupsError;
  bool groupsOk = dnOk;
  if (dnOk && !user.distinguishedName.empty()) {
    std::vector<ActiveDirectoryGroup> groups;
    groupsOk = queries.GetLocalUserGroups(context, user.name, user.domain, groups, groupsError);
    if (groupsOk) user.groups = std::move(groups);
  } else {
    groupsError = kNoDNForGroupsMessage;
  }
  if (context.GetStopRequest()) return false;
  if (dnOk && groupsOk) {
    user.errorCount = 0;
    user.refreshState = kRefreshValid;
  } else {
    user.errorCount += 1;
    user.refreshState = kRefreshFailed;
  }
  user.errorMessage = dnError;
  user.groupsErrorMessage = groupsError;
  user.lastSample = sampled;
  user.cacheState = kCacheCurrent;
  return true;
}
