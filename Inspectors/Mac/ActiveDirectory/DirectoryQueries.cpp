#include "Inspectors/Mac/ActiveDirectory/DirectoryQueries.h"

#include <algorithm>
#include <exception>

#include "Inspectors/Mac/ActiveDirectory/DirectoryText.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"

char const kDNMissingMessage[] =
    "Attribute not found: distinguishedName. This might be caused by missing Active Directory permissions.";
char const kNotDomainUserMessage[] = "The specified user has no Active Directory information available";
char const kNoDomainAvailableMessage[] =
    "The specified domain either does not exist or could not be contacted.";
char const kNotDomainComputerMessage[] = "Active Directory is not supported on this platform";
char const kNoDNForGroupsMessage[] = "No DN available to fetch groups";

namespace {

// A directory that lists more groups than this for one record is cut there: the list is built
// in memory and saved in a cache file.
constexpr std::size_t kMaxGroups = 10000;

std::string ErrorText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (DebuggableException const& e) {
    return e.what();
  } catch (...) {
    return "Directory error";
  }
}

}  // namespace

bool DirectoryQueries::GetDomain(DirectoryRecordKind kind, std::string_view name, std::string& domain) {
  if (!IsBound()) return false;
  std::optional<DirectoryRecord> const record = Fetch(kind, name);
  if (!record || record->category.empty()) return false;
  domain = DomainFromCategory(record->category);
  return true;
}

bool DirectoryQueries::GetDistinguishedName(DirectoryRecordKind kind, std::string_view name,
                                            std::string& distinguishedName) {
  std::optional<DirectoryRecord> const record = Fetch(kind, name);
  if (!record) return IsBound();
  if (!record->distinguishedName.empty()) distinguishedName = record->distinguishedName;
  return true;
}

bool DirectoryQueries::GetLocalComputerDistinguishedName(std::string& domain, std::string& distinguishedName,
                                                         std::string& error) {
  bool bound = false;
  try {
    std::string const account = AccountName();
    bound = IsBound();
    if (!GetDomain(DirectoryRecordKind::Computer, account, domain)) {
      error = kNoDomainAvailableMessage;
      return !bound;
    }
    if (domain.empty()) error = kNoDomainAvailableMessage;
    if (!GetDistinguishedName(DirectoryRecordKind::Computer, account, distinguishedName)) {
      error = kNoDomainAvailableMessage;
      return !bound;
    }
    if (distinguishedName.empty()) error = kDNMissingMessage;
    return bound;
  } catch (...) {
    error = ErrorText(std::current_exception());
    return bound;
  }
}

bool DirectoryQueries::GetLocalUserDistinguishedName(std::string_view name, std::string_view domain,
                                                     std::string& distinguishedName, std::string& error) {
  if (domain.empty()) {
    error = kNotDomainUserMessage;
    return true;
  }
  bool bound = false;
  try {
    bound = IsBound();
    if (GetDistinguishedName(DirectoryRecordKind::User, name, distinguishedName)) {
      if (distinguishedName.empty()) error = kDNMissingMessage;
    } else {
      error = kNoDomainAvailableMessage;
    }
  } catch (...) {
    error = ErrorText(std::current_exception());
  }
  return bound;
}

bool DirectoryQueries::AddMemberGroups(DirectoryRecordKind kind,
                                       ActiveDirectoryInspectorContext const& context,
                                       std::vector<ActiveDirectoryGroup>& groups, std::string_view name) {
  if (name.empty()) return false;
  ++m_lookups;
  std::optional<DirectoryRecord> record = Fetch(kind, name);
  if (!record) return false;
  // Depth first without recursion: a chain of nested groups as long as the directory likes
  // cannot exhaust the stack. Each frame is one record's memberOf list and the next value.
  struct Frame {
    std::vector<std::string> memberOf;
    std::size_t next = 0;
    Instant sampled;
  };
  std::vector<Frame> stack;
  stack.push_back({std::move(record->memberOf), 0, Instant::Now()});
  context.Balance();
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next >= frame.memberOf.size()) {
      stack.pop_back();
      continue;
    }
    std::string const value = frame.memberOf[frame.next++];
    Instant const sampled = frame.sampled;
    bool const listed = std::any_of(groups.begin(), groups.end(), [&](ActiveDirectoryGroup const& group) {
      return group.distinguishedName == value;
    });
    if (listed || groups.size() >= kMaxGroups) continue;
    ActiveDirectoryGroup group;
    group.distinguishedName = value;
    group.lastSample = sampled;
    std::optional<DirectoryRecord> groupRecord;
    if (FirstComponentValue(value, group.name) && !group.name.empty()) {
      ++m_lookups;
      groupRecord = Fetch(DirectoryRecordKind::Group, group.name);
      if (groupRecord) group.sid = groupRecord->sid;
    }
    groups.push_back(std::move(group));
    if (groupRecord) {
      stack.push_back({std::move(groupRecord->memberOf), 0, Instant::Now()});
      context.Balance();
    }
  }
  return true;
}

bool DirectoryQueries::GetLocalComputerGroups(ActiveDirectoryInspectorContext const& context,
                                              std::vector<ActiveDirectoryGroup>& groups, std::string& error) {
  m_lookups = 0;
  bool const bound = IsBound();
  if (!AddMemberGroups(DirectoryRecordKind::Computer, context, groups, AccountName()) && !bound)
    error = kNoDomainAvailableMessage;
  return bound;
}

bool DirectoryQueries::GetLocalUserGroups(ActiveDirectoryInspectorContext const& context,
                                          std::string_view name, std::string_view domain,
                                          std::vector<ActiveDirectoryGroup>& groups, std::string& error) {
  m_lookups = 0;
  if (domain.empty()) {
    error = kNotDomainUserMessage;
    return true;
  }
  bool const bound = IsBound();
  if (!AddMemberGroups(DirectoryRecordKind::User, context, groups, name) && !bound)
    error = kNoDomainAvailableMessage;
  return bound;
}

bool DirectoryQueries::GetLocalComputerDeviceId(std::string& /*deviceId*/, std::string& message) {
  message = kNotDomainComputerMessage;
  return true;
}

bool DirectoryQueries::IsDomainUser(std::string_view name, std::string& domain) {
  try {
    if (!GetDomain(DirectoryRecordKind::User, name, domain)) return false;
    if (!domain.empty()) return true;
    std::string const node = NodeName();
    if (node.find("Active Directory") == std::string::npos) return false;
    std::size_t const slash = node.rfind('/');
    if (slash != std::string::npos) domain = node.substr(slash + 1);
    return true;
  } catch (...) {
    return false;
  }
}
