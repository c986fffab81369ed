#include "Inspectors/Mac/ActiveDirectory/LinuxDirectoryService.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Files/FileOperations.h"
#include "Inspectors/Mac/ActiveDirectory/ActiveDirectoryServer.h"
#include "Inspectors/Mac/ActiveDirectory/CacheFiles.h"
#include "Inspectors/Mac/ActiveDirectory/DirectoryText.h"
#include "Inspectors/Mac/ActiveDirectory/LdapDirectory.h"
#include "Inspectors/Mac/ActiveDirectory/RecordRefresh.h"
#include "Inspectors/Portable/Contexts/ActiveDirectoryInspectorContext.h"
#include "Platform/Sessions/SessionInfo.h"

namespace {

class CacheFileUnreadable : public DebuggableException {};
class CacheFileUnwritable : public DebuggableException {};

std::string PathOf(FileLocation const& location) { return location.LocalPath().Get(); }

std::string ReadCacheFile(FileLocation const& file) {
  int const fd = ::open(PathOf(file).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw CacheFileUnreadable();
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t const n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + std::size_t(n) > kMaxCacheFileBytes) {
      ::close(fd);
      throw CacheFileUnreadable();
    }
    if (n == 0) break;
    text.append(buffer, std::size_t(n));
  }
  ::close(fd);
  return text;
}

void WriteCacheFile(FileLocation const& file, std::string const& text) {
  if (ReplaceFileContents(PathOf(file), text, 0600) != 0) throw CacheFileUnwritable();
}

}  // namespace

LinuxDirectoryService::LinuxDirectoryService(DirectoryQueries& queries, Clock clock, SessionNames sessions)
    : m_queries(queries), m_clock(std::move(clock)), m_sessions(std::move(sessions)) {}

bool LinuxDirectoryService::Refresh(ActiveDirectoryLocalComputer& computer,
                                    ActiveDirectoryInspectorContext const& context, Instant now) {
  if (!RefreshComputerRecord(computer, context, m_queries, now, m_clock())) return false;
  SaveToCache(computer, context);
  ActiveDirectoryDebugOut("Refresh", " ... completed ");
  return true;
}

bool LinuxDirectoryService::Refresh(ActiveDirectoryLocalUser& user,
                                    ActiveDirectoryInspectorContext const& context, Instant now) {
  if (!RefreshUserRecord(user, context, m_queries, now, m_clock())) return false;
  SaveToCache(user, context);
  ActiveDirectoryDebugOut("Refresh", " ... completed ");
  return true;
}

void LinuxDirectoryService::SaveToCache(ActiveDirectoryLocalComputer const& computer,
                                        ActiveDirectoryInspectorContext const& context) {
  FileLocation const file = context.GetActiveDirectoryLocalComputerCacheLocation();
  if (file.empty()) return;
  WriteCacheFile(file, ComputerToXml(computer));
}

void LinuxDirectoryService::SaveToCache(ActiveDirectoryLocalUser const& user,
                                        ActiveDirectoryInspectorContext const& context) {
  FileLocation const file = context.GetActiveDirectoryUserCacheLocation(user);
  if (file.empty()) return;
  WriteCacheFile(file, UserToXml(user));
}

ActiveDirectoryLocalComputer LinuxDirectoryService::ReadComputer(FileLocation const& file) {
  ActiveDirectoryLocalComputer computer;
  ComputerFromXml(ReadCacheFile(file), computer);
  return computer;
}

ActiveDirectoryLocalUser LinuxDirectoryService::ReadUser(FileLocation const& file) {
  ActiveDirectoryLocalUser user;
  // A file of another version, or without a user in it, names nobody: kept, it would load as a
  // user without name or domain and be written back under that empty name.
  if (!UserFromXml(ReadCacheFile(file), user)) throw CacheFileUnreadable();
  return user;
}

bool LinuxDirectoryService::IsDomainComputer() { return m_queries.IsBound(); }

std::vector<LoggedInUser> LinuxDirectoryService::GetLoggedInUsers() {
  std::vector<LoggedInUser> users;
  for (std::string const& login : m_sessions()) {
    LoggedInUser user;
    SplitLoginName(login, user.name, user.domain);
    users.push_back(std::move(user));
  }
  return users;
}

std::vector<std::string> SystemSessionNames() {
  if (!SessionInfo::Initialize()) throw MacintoshPlatform::MacUnableToGetSessionList();
  SessionInfo::RefreshList();
  std::vector<std::string> names;
  for (SessionInfo const& session : SessionInfo::GetList()) {
    UStringRef<UTF8> const name = session.userName;
    names.emplace_back(reinterpret_cast<char const*>(name.begin()), name.size());
  }
  return names;
}

std::unique_ptr<DirectoryQueries> MakeSystemDirectoryQueries() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string const account = AccountNameOfHost(host);
  DirectoryBinding binding = ReadSystemDirectoryBinding();
  if (!binding.bound) return std::make_unique<NotBoundDirectory>(account);
  return std::make_unique<LdapDirectory>(std::move(binding), account);
}

DirectoryService* InstallSystemDirectoryService() {
  static std::unique_ptr<DirectoryQueries> queries;
  static std::unique_ptr<LinuxDirectoryService> service;
  std::unique_ptr<DirectoryQueries> newQueries = MakeSystemDirectoryQueries();
  auto newService = std::make_unique<LinuxDirectoryService>(
      *newQueries, [] { return Instant::Now(); }, [] { return SystemSessionNames(); });
  DirectoryService* const before = InstallDirectoryService(newService.get());
  // The one replaced may be ours: it is released only after the new one is in place.
  service = std::move(newService);
  queries = std::move(newQueries);
  return before;
}
