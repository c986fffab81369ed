#include "Inspectors/Mac/ActiveDirectory/ActiveDirectoryServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/Calendar.h"
#include "Core/Parsing/TimeText.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"
#include "Platform/Settings/SettingStoreReader.h"

namespace {

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string Quoted(std::string_view name) { return " ( " + std::string(name) + " ) "; }
std::string Quoted(std::string_view name, std::string_view domain) {
  return " ( " + std::string(name) + ", " + std::string(domain) + " ) ";
}

// Copies the cached record out, marking it requested first when it is not current.
template <typename Record>
bool CopyOut(ActiveDirectoryInspectorContext const& context, Record const& cached, Record& out) {
  bool const current = cached.cacheState == kCacheCurrent;
  if (!current) context.MarkRequested(cached);
  out = cached;
  return current;
}

}  // namespace

ActiveDirectoryServer& ActiveDirectoryServer::The() {
  static ActiveDirectoryServer server;
  return server;
}

bool ActiveDirectoryServer::GetLocalComputer(ActiveDirectoryInspectorContext const* context,
                                             ActiveDirectoryLocalComputer& computer) {
  if (context == nullptr) return false;
  ActiveDirectoryDebugOut("GetLocalComputer", " >> ");
  bool const result = CopyOut(*context, context->GetActiveDirectoryLocalComputerCache(), computer);
  ActiveDirectoryDebugOut("GetLocalComputer", " << ");
  return result;
}

bool ActiveDirectoryServer::GetLocalUser(ActiveDirectoryInspectorContext const* context,
                                         std::string_view name, ActiveDirectoryLocalUser& user) {
  if (context == nullptr || !context->ADUserPropertiesEnabled()) return false;
  ActiveDirectoryDebugOut("GetLocalUser", Quoted(name) + ">> ");
  bool result = false;
  for (std::size_t i = 0;; ++i) {
    ActiveDirectoryLocalUser const* const cached = context->GetActiveDirectoryLocalUserCacheIndex(i);
    if (cached == nullptr) break;
    if (!SameName(cached->name, name)) continue;
    result = CopyOut(*context, *cached, user);
    break;
  }
  ActiveDirectoryDebugOut("GetLocalUser", Quoted(name) + "<< ");
  return result;
}

bool ActiveDirectoryServer::GetLocalUser(ActiveDirectoryInspectorContext const* context,
                                         std::string_view name, std::string_view domain,
                                         ActiveDirectoryLocalUser& user) {
  if (context == nullptr || !context->ADUserPropertiesEnabled()) return false;
  ActiveDirectoryDebugOut("GetLocalUser", Quoted(name, domain) + ">> ");
  bool result = false;
  if (ActiveDirectoryLocalUser const* const cached = context->GetActiveDirectoryLocalUserCache(name, domain))
    result = CopyOut(*context, *cached, user);
  ActiveDirectoryDebugOut("GetLocalUser", Quoted(name, domain) + "<< ");
  return result;
}

bool ActiveDirectoryServer::GetLocalUsers(ActiveDirectoryInspectorContext const* context,
                                          std::vector<ActiveDirectoryLocalUser>& users) {
  users.clear();
  if (context == nullptr || !context->ADUserPropertiesEnabled()) return false;
  ActiveDirectoryDebugOut("GetLocalUsers", " >> ");
  for (std::size_t i = 0;; ++i) {
    ActiveDirectoryLocalUser const* const cached = context->GetActiveDirectoryLocalUserCacheIndex(i);
    if (cached == nullptr) break;
    users.push_back(*cached);
  }
  ActiveDirectoryDebugOut("GetLocalUsers", " << ");
  return true;
}

bool ActiveDirectoryServer::GetLoggedOnUser(ActiveDirectoryInspectorContext const* context,
                                            std::string_view name, ActiveDirectoryLocalUser& user) {
  return GetLoggedOnUser(context, name, {}, user);
}

bool ActiveDirectoryServer::GetLoggedOnUser(ActiveDirectoryInspectorContext const* context,
                                            std::string_view name, std::string_view domain,
                                            ActiveDirectoryLocalUser& user) {
  if (context == nullptr || !context->ADUserPropertiesEnabled()) return false;
  ActiveDirectoryDebugOut("GetLoggedOnUser", Quoted(name, domain) + ">> ");
  for (LoggedInUser const& session : MacintoshPlatform::GetLoggedInUsers()) {
    if (!SameName(session.name, name)) continue;
    if (!domain.empty() && !SameName(session.domain, domain)) continue;
    bool const result = GetLocalUser(context, session.name, session.domain, user);
    ActiveDirectoryDebugOut("GetLoggedOnUser", Quoted(name, domain) + "<< ");
    return result;
  }
  ActiveDirectoryDebugOut("GetLoggedOnUser", Quoted(name, domain) + "<< not found ");
  return false;
}

bool ActiveDirectoryServer::GetLoggedOnUsers(ActiveDirectoryInspectorContext const* context,
                                             std::vector<ActiveDirectoryLocalUser>& users) {
  if (context == nullptr || !context->ADUserPropertiesEnabled()) return false;
  ActiveDirectoryDebugOut("GetLoggedOnUsers", " >> ");
  std::vector<LoggedInUser> const sessions = MacintoshPlatform::GetLoggedInUsers();
  users.clear();
  for (LoggedInUser const& session : sessions) {
    ActiveDirectoryLocalUser user;
    if (GetLocalUser(context, session.name, session.domain, user)) users.push_back(std::move(user));
  }
  ActiveDirectoryDebugOut("GetLoggedOnUsers", " << ");
  return true;
}

bool GetComputerGroup(ActiveDirectoryLocalComputer const& computer, std::string_view text,
                      ActiveDirectoryGroup& group) {
  for (ActiveDirectoryGroup const& candidate : computer.groups) {
    if (!SameName(candidate.name, text)) continue;
    group = candidate;
    return true;
  }
  return false;
}

bool GetUserGroup(ActiveDirectoryLocalUser const& user, std::string_view text, ActiveDirectoryGroup& group) {
  for (ActiveDirectoryGroup const& candidate : user.groups) {
    if (candidate.name != text && candidate.distinguishedName != text && candidate.sid != text) continue;
    group = candidate;
    return true;
  }
  return false;
}

void ActiveDirectoryDebugOut(std::string_view function, std::string_view message) {
  try {
    // The client section of the agent's settings, read through the base library's reader: a
    // missing, deleted or unusable path writes no trace.
    CopiedUString<UTF8> text;
    if (!MacintoshPlatform::FindStoredValue(MacintoshPlatform::ZLNSettingReader(), UTF8Ref("Client"),
                                            UTF8Ref(kActiveDirectoryTraceSetting), text))
      return;
    FileLocation const trace(text.Ref());
    if (trace.empty()) return;
    std::string const path(trace.LocalPath().Get());
    auto const time = TimeToText(Instant::Now(), TimeZone::Local());
    std::string line(time.c_str(), time.size());
    line += " -- ";
    line += function;
    line += message;
    line += '\n';
    int const fd = ::open(path.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      ssize_t const written = ::write(fd, line.data(), line.size());
      (void)written;
    }
    ::close(fd);
  } catch (...) {
  }
}
