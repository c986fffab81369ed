#include "Client/InspectorContexts/DirectoryCache/ActiveDirectoryCache.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Client/InspectorContexts/DirectoryCache/MainLoopCacheRefresh.h"
#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Core/Ascii/Ascii.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

namespace fs = std::filesystem;

namespace {

constexpr char kFolderName[] = "ADCache";
constexpr char kComputerFileName[] = "ADObjectLocalComputer.xml";
constexpr char kDisabledMessage[] = "ActiveDirectory inspectors disabled by setting";
// The logged-on list is read at most this often, unless the clock went back.
constexpr std::int64_t kLoggedInUsersPeriod = 30'000'000;

struct State {
  ActiveDirectoryLocalComputer computer;
  std::vector<ActiveDirectoryLocalUser> users;
  std::vector<std::string> loggedInUsers;
  std::vector<std::string> loggedInDomains;
  ActiveDirectoryInspectorContext const* context = nullptr;
  bool computerLoaded = false;
  bool usersLoaded = false;
  bool disabledApplied = false;
  Instant usersRefreshed{0};
  ActiveDirectoryCache::Sources sources;
};

ActiveDirectoryCache::Sources DefaultSources() {
  ActiveDirectoryCache::Sources sources;
  sources.globalFolder = [] { return StoragePath::GetGlobalLocation(); };
  sources.disabled = [] {
    return MacintoshPlatform::GetOptionValueBoolean(
        BooleanOptionId::ZLNClient_Inspector_ActiveDirectory_Disable);
  };
  sources.maxUsers = [] {
    return MacintoshPlatform::GetOptionValueNumeric(
        NumericOptionId::ZLNClient_Inspector_ActiveDirectory_Cache_MaxUsers);
  };
  sources.now = [] { return Instant::Now(); };
  sources.balance = [] {
    if (CpuBudget* const budget = ClientCpuBudget::The()) budget->Balance();
  };
  return sources;
}

State& TheState() {
  static State* const state = [] {
    auto* made = new State();
    made->sources = DefaultSources();
    return made;
  }();
  return *state;
}

std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

bool FileExists(FileLocation const& location) {
  std::error_code error;
  return !location.empty() && fs::is_regular_file(fs::symlink_status(PathOf(location), error));
}

// Unlinks the name itself (a link is removed, never followed).
void RemoveFile(FileLocation const& location) {
  if (location.empty()) return;
  std::error_code error;
  fs::remove(PathOf(location), error);
}

std::string DomainText(std::string const& domain) { return domain.empty() ? "(N/A)" : domain; }

void Log(char const* lead, std::string const& domain) {
  LogStreamHandler(UTF8Ref("client"), UStringRef<UTF8>()) << lead << DomainText(domain);
}

void Log(char const* lead, std::string const& domain, std::string const& user) {
  LogStreamHandler(UTF8Ref("client"), UStringRef<UTF8>()) << lead << DomainText(domain) << " User: " << user;
}

void GiveWay() { TheState().sources.balance(); }

ActiveDirectoryInspectorContext const& Context() {
  State const& state = TheState();
  if (state.context == nullptr) throw DirectoryServiceUnavailable();
  return *state.context;
}

ActiveDirectoryLocalUser* FindUser(std::string_view name, std::string_view domain) {
  for (ActiveDirectoryLocalUser& user : TheState().users)
    if (SameDirectoryName(user.name, name) && SameDirectoryName(user.domain, domain)) return &user;
  return nullptr;
}

bool IsListed(std::vector<LoggedInUser> const& list, std::string_view name, std::string_view domain) {
  return std::any_of(list.begin(), list.end(), [&](LoggedInUser const& user) {
    return SameDirectoryName(user.name, name) && SameDirectoryName(user.domain, domain);
  });
}

// Keeps the current users still listed, appends the newly listed ones and marks their records
// due. Only a list read whole replaces the current one.
void ReadLoggedInUsers() {
  State& state = TheState();
  std::vector<LoggedInUser> const listed = MacintoshPlatform::GetLoggedInUsers();
  std::vector<std::string> names;
  std::vector<std::string> domains;
  for (std::size_t i = 0; i < state.loggedInUsers.size(); ++i) {
    if (!IsListed(listed, state.loggedInUsers[i], state.loggedInDomains[i])) continue;
    names.push_back(state.loggedInUsers[i]);
    domains.push_back(state.loggedInDomains[i]);
  }
  std::vector<LoggedInUser> arrived;
  for (LoggedInUser const& user : listed) {
    bool current = false;
    for (std::size_t i = 0; i < names.size() && !current; ++i)
      current = SameDirectoryName(names[i], user.name) && SameDirectoryName(domains[i], user.domain);
    if (current) continue;
    names.push_back(user.name);
    domains.push_back(user.domain);
    arrived.push_back(user);
  }
  state.loggedInUsers = std::move(names);
  state.loggedInDomains = std::move(domains);
  for (LoggedInUser const& user : arrived) {
    Log("ActiveDirectory: User logged in - Domain: ", user.domain, user.name);
    ActiveDirectoryCache::SetUserState(user.name, user.domain, 0);
  }
}

void Purge() {
  State& state = TheState();
  std::uint32_t const maximum = state.sources.maxUsers();
  while (state.users.size() > maximum) {
    auto oldest = state.users.end();
    for (auto user = state.users.begin(); user != state.users.end(); ++user) {
      if (ActiveDirectoryCache::IsLoggedIn(*user)) continue;
      if (oldest == state.users.end() || user->lastSample < oldest->lastSample) oldest = user;
    }
    if (oldest == state.users.end()) return;
    Log("ActiveDirectory: Purging User information - Domain: ", oldest->domain, oldest->name);
    FileLocation const file = ActiveDirectoryCache::GetActiveDirectoryUserCacheLocation(*oldest);
    if (FileExists(file)) RemoveFile(file);
    state.users.erase(oldest);
  }
}

void ApplyDisabled() {
  State& state = TheState();
  ActiveDirectoryCache::DeleteComputerCache();
  ActiveDirectoryCache::DeleteUserCache();
  state.computer.cacheState = 2;
  state.computer.lastSample = state.sources.now();
  state.computer.errorMessage = kDisabledMessage;
  state.disabledApplied = true;
}

void RefreshEnabled() {
  State& state = TheState();
  Instant const now = state.sources.now();
  ActiveDirectoryCache::LoadComputerCache();
  if (TheDirectoryService().Refresh(state.computer, Context(), now))
    Log("ActiveDirectory: Refreshed Computer Information - Domain: ", state.computer.domain);
  GiveWay();
  if (!ActiveDirectoryCache::ADUserPropertiesEnabled()) {
    ActiveDirectoryCache::DeleteUserCache();
    return;
  }
  ActiveDirectoryCache::LoadUserCache();
  std::int64_t const since = now.Microseconds() - state.usersRefreshed.Microseconds();
  if (since < 0 || since > kLoggedInUsersPeriod) {
    state.usersRefreshed = now;
    try {
      ReadLoggedInUsers();
    } catch (...) {
      // The users logged on before still count.
    }
  }
  // The refreshes may log; copy the names first.
  std::vector<std::string> const names = state.loggedInUsers;
  std::vector<std::string> const domains = state.loggedInDomains;
  for (std::size_t i = 0; i < names.size(); ++i) {
    ActiveDirectoryCache::RefreshUser(names[i], domains[i], now);
    GiveWay();
  }
  Purge();
}

}  // namespace

bool SameDirectoryName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Ascii::ToLowercase(static_cast<unsigned char>(a[i])) !=
        Ascii::ToLowercase(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string ActiveDirectoryCache::FileNamePart(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char const c = text[i];
    if (c == '%') {
      out += "%25";
    } else if (c == '/') {
      out += "%2F";
    } else if (c == '\0') {
      out += "%00";
    } else if (c == '.' && i == 0) {
      out += "%2E";
    } else {
      out += c;
    }
  }
  return out;
}

void ActiveDirectoryCache::RefreshCache() {
  State& state = TheState();
  try {
    if (state.sources.disabled()) {
      if (!state.disabledApplied) ApplyDisabled();
      return;
    }
    if (state.disabledApplied) {
      state.computer = ActiveDirectoryLocalComputer();
      state.computer.cacheState = 1;
      state.disabledApplied = false;
    }
    RefreshEnabled();
  } catch (...) {
    // The next pass of the service loop tries again.
  }
}

bool ActiveDirectoryCache::ADUserPropertiesEnabled() {
  return TheState().sources.maxUsers() != 0 && MacintoshPlatform::IsDomainComputer();
}

FileLocation ActiveDirectoryCache::GetActiveDirectoryCacheFolder() {
  try {
    FileLocation const global = TheState().sources.globalFolder();
    if (global.empty()) return {};
    FileLocation folder(global, UTF8Ref(kFolderName));
    std::error_code error;
    fs::create_directories(PathOf(folder), error);
    if (error || !fs::is_directory(fs::symlink_status(PathOf(folder), error))) return {};
    return folder;
  } catch (...) {
    return {};
  }
}

FileLocation ActiveDirectoryCache::GetActiveDirectoryLocalComputerCacheLocation() {
  FileLocation const folder = GetActiveDirectoryCacheFolder();
  if (folder.empty()) return {};
  return FileLocation(folder, UTF8Ref(kComputerFileName));
}

FileLocation ActiveDirectoryCache::GetActiveDirectoryUserCacheLocation(ActiveDirectoryLocalUser const& user) {
  FileLocation const folder = GetActiveDirectoryCacheFolder();
  if (folder.empty()) return {};
  std::string const name = GetActiveDirectoryUserCachePrefix() + FileNamePart(user.domain) + "_" +
                           FileNamePart(user.name) + ".xml";
  return FileLocation(folder, UTF8Ref(name));
}

ActiveDirectoryLocalComputer const& ActiveDirectoryCache::GetActiveDirectoryLocalComputerCache() {
  return TheState().computer;
}

ActiveDirectoryLocalUser const* ActiveDirectoryCache::GetActiveDirectoryLocalUserCache(
    std::string_view name, std::string_view domain) {
  return FindUser(name, domain);
}

ActiveDirectoryLocalUser const* ActiveDirectoryCache::GetActiveDirectoryLocalUserCacheIndex(
    std::size_t index) {
  std::vector<ActiveDirectoryLocalUser> const& users = TheState().users;
  return index < users.size() ? &users[index] : nullptr;
}

std::size_t ActiveDirectoryCache::CachedUserCount() { return TheState().users.size(); }

std::vector<LoggedInUser> ActiveDirectoryCache::CurrentLoggedInUsers() {
  State const& state = TheState();
  std::vector<LoggedInUser> users;
  for (std::size_t i = 0; i < state.loggedInUsers.size(); ++i)
    users.push_back({state.loggedInUsers[i], state.loggedInDomains[i]});
  return users;
}

void ActiveDirectoryCache::LoadComputerCache() {
  State& state = TheState();
  if (state.computerLoaded) return;
  state.computerLoaded = true;
  FileLocation const file = GetActiveDirectoryLocalComputerCacheLocation();
  if (FileExists(file)) {
    state.computer = TheDirectoryService().ReadComputer(file);
    // Due for a refresh at once.
    state.computer.lastSample = Instant(0);
  } else {
    state.computer.cacheState = 1;
  }
}

void ActiveDirectoryCache::LoadUserCache() {
  State& state = TheState();
  if (state.usersLoaded) return;
  FileLocation const folder = GetActiveDirectoryCacheFolder();
  if (folder.empty()) return;
  state.users.clear();
  std::string const prefix = GetActiveDirectoryUserCachePrefix();
  std::vector<FileLocation> files;
  std::error_code error;
  for (fs::directory_iterator entry(PathOf(folder), error), end; !error && entry != end;
       entry.increment(error)) {
    std::string const name = entry->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) files.emplace_back(folder, UTF8Ref(name));
  }
  if (error) return;
  DirectoryService& service = TheDirectoryService();
  for (FileLocation const& file : files) {
    ActiveDirectoryLocalUser user;
    try {
      user = service.ReadUser(file);
    } catch (...) {
      RemoveFile(file);
      continue;
    }
    state.users.push_back(user);
    // Rewritten under the name its domain and user give. The file read goes only once the new
    // one stands, and not when it is that one: neither a crash in between nor a failed write
    // may lose the record, which stays cached and is tried again at the next start.
    try {
      service.SaveToCache(state.users.back(), Context());
    } catch (...) {
      continue;
    }
    if (PathOf(GetActiveDirectoryUserCacheLocation(state.users.back())) != PathOf(file)) RemoveFile(file);
  }
  state.usersLoaded = true;
}

void ActiveDirectoryCache::RefreshUser(std::string const& name, std::string const& domain, Instant now) {
  State& state = TheState();
  ActiveDirectoryLocalUser* const user = FindUser(name, domain);
  if (user == nullptr) {
    ActiveDirectoryLocalUser made;
    made.name = name;
    made.domain = domain;
    TheDirectoryService().SaveToCache(made, Context());
    state.users.push_back(std::move(made));
    return;
  }
  if (!IsLoggedIn(*user)) return;
  if (TheDirectoryService().Refresh(*user, Context(), now))
    Log("ActiveDirectory: Refreshed User Information - Domain: ", user->domain, user->name);
}

void ActiveDirectoryCache::SetUserState(std::string_view name, std::string_view domain, std::uint32_t state) {
  if (ActiveDirectoryLocalUser* const user = FindUser(name, domain)) user->refreshState = state;
}

bool ActiveDirectoryCache::IsLoggedIn(ActiveDirectoryLocalUser const& user) {
  State const& state = TheState();
  for (std::size_t i = 0; i < state.loggedInUsers.size(); ++i)
    if (SameDirectoryName(state.loggedInUsers[i], user.name) &&
        SameDirectoryName(state.loggedInDomains[i], user.domain))
      return true;
  return false;
}

void ActiveDirectoryCache::DeleteComputerCache() {
  State& state = TheState();
  FileLocation const file = GetActiveDirectoryLocalComputerCacheLocation();
  RemoveFile(file);
  state.computer = ActiveDirectoryLocalComputer();
}

void ActiveDirectoryCache::DeleteUserCache() {
  FileLocation const folder = GetActiveDirectoryCacheFolder();
  if (folder.empty()) return;
  TheState().users.clear();
  std::string const prefix = GetActiveDirectoryUserCachePrefix();
  std::vector<std::string> doomed;
  std::error_code error;
  for (fs::directory_iterator entry(PathOf(folder), error), end; !error && entry != end;
       entry.increment(error)) {
    std::string const name = entry->path().filename().string();
    if (name.compare(0, prefix.size(), prefix) == 0) doomed.push_back(entry->path().string());
  }
  for (std::string const& path : doomed) fs::remove(path, error);
}

void ActiveDirectoryCache::SetContext(ActiveDirectoryInspectorContext const* context) {
  TheState().context = context;
}

void ActiveDirectoryCache::Reset(Sources sources) {
  State& state = TheState();
  ActiveDirectoryInspectorContext const* const context = state.context;
  state = State();
  state.context = context;
  Sources const defaults = DefaultSources();
  state.sources.globalFolder = sources.globalFolder ? std::move(sources.globalFolder) : defaults.globalFolder;
  state.sources.disabled = sources.disabled ? std::move(sources.disabled) : defaults.disabled;
  state.sources.maxUsers = sources.maxUsers ? std::move(sources.maxUsers) : defaults.maxUsers;
  state.sources.now = sources.now ? std::move(sources.now) : defaults.now;
  state.sources.balance = sources.balance ? std::move(sources.balance) : defaults.balance;
}

namespace {

void ActiveDirectoryCacheFunction() { ActiveDirectoryCache::RefreshCache(); }

// Runs on every pass of the service loop from the start.
[[maybe_unused]] bool const registered =
    (MainLoopCacheRefresh::AddFunction(&ActiveDirectoryCacheFunction), true);

}  // namespace
