#include "Platform/Sessions/SessionInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utmpx.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Core/Ascii/AsciiNumerals.h"
#include "Files/SystemRoot.h"
#include "Platform/Sessions/BoundedFile.h"
#include "Platform/Sessions/PlatformLock.h"
#include "Strings/ByteStrings.h"

namespace MacintoshPlatform {

namespace {

// logind writes a few hundred bytes per session; anything far larger is not its file.
constexpr std::size_t kSessionFileLimit = 64 * 1024;
// Thousands of remote logins are possible on a server; far more means something else is wrong.
constexpr std::size_t kSessionCountLimit = 100000;
constexpr std::size_t kLoginRecordsLimit = 64 * 1024 * 1024;
// A class, type or display name is a short word; longer values are cut rather than kept whole.
constexpr std::size_t kSessionFieldLimit = 256;

struct SessionSources {
  bool ready = false;
  std::string sessionFolder;  // logind's session files
  std::string loginRecords;   // the utmpx file, read when logind keeps no sessions
};

// Set up and torn down by SessionInfo under its lock; a reader takes a copy under this one, so
// that the platform functions are safe on their own too.
std::mutex gSourcesLock;
SessionSources gSources;

SessionSources Sources() {
  std::lock_guard<std::mutex> const hold(gSourcesLock);
  return gSources;
}

CopiedUString<UTF8> UserName(ConstData bytes) {
  if (!IsUTF8(UStringRef<Binary8Bit>(bytes.begin(), bytes.end()))) return CopiedUString<UTF8>();
  return CopiedUString<UTF8>(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

bool ByID(SessionInfo const& a, SessionInfo const& b) { return a.sessionID < b.sessionID; }

// Returns false when logind keeps no session folder; throws when it keeps one we cannot read.
bool ReadLogindSessions(SessionSources const& sources, std::vector<SessionInfo>& sessions) {
  DIR* const folder = opendir(sources.sessionFolder.c_str());
  if (folder == nullptr) {
    if (errno == ENOENT) return false;
    throw MacUnableToGetSessionList();
  }
  std::string content;
  errno = 0;
  while (dirent const* entry = readdir(folder)) {
    // logind writes each file under a hidden temporary name first.
    if (entry->d_name[0] == '.') continue;
    if (sessions.size() >= kSessionCountLimit) break;
    if (ReadBoundedFile(dirfd(folder), entry->d_name, kSessionFileLimit, BeyondLimit::Refuse, content) != 0)
      continue;
    sessions.push_back(ReadLogindSessionFile(ConstData(std::string_view(entry->d_name)), ConstData(content)));
  }
  closedir(folder);
  return true;
}

void ReadLoginRecords(SessionSources const& sources, std::vector<SessionInfo>& sessions) {
  std::string records;
  if (ReadBoundedFile(AT_FDCWD, sources.loginRecords.c_str(), kLoginRecordsLimit, BeyondLimit::Refuse,
                      records) != 0)
    throw MacUnableToGetSessionList();

  for (std::size_t at = 0; at + sizeof(utmpx) <= records.size(); at += sizeof(utmpx)) {
    utmpx record;
    std::memcpy(&record, records.data() + at, sizeof record);
    if (record.ut_type != USER_PROCESS) continue;
    ConstData const user(record.ut_user, strnlen(record.ut_user, sizeof record.ut_user));
    std::string_view const line(record.ut_line, strnlen(record.ut_line, sizeof record.ut_line));
    bool const remote = strnlen(record.ut_host, sizeof record.ut_host) != 0;

    SessionInfo session;
    session.sessionID = record.ut_session != 0 ? record.ut_session : record.ut_pid;
    session.userName = UserName(user);
    std::string const userText = MakeString(user);
    passwd entry;
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwnam_r(userText.c_str(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
      session.userID = static_cast<std::int32_t>(found->pw_uid);
    // A login on the machine's own screen: a virtual terminal, a local display or the console.
    session.onConsole = !remote && (line.starts_with("tty") || line.starts_with(":") || line == "console");
    session.loginDone = true;
    sessions.push_back(std::move(session));
  }
}

}  // namespace

SessionInfo ReadLogindSessionFile(ConstData name, ConstData content) {
  SessionInfo session;
  // logind's ids are unsigned numerals; a sign makes the name no id.
  unsigned long long id = 0;
  if (TryReadAsciiDecimalNumeral(name, id) == ReadNumeralResult::Read && id <= 0x7FFFFFFFFFFFFFFFull)
    session.sessionID = std::int64_t(id);
  bool onSeat0 = false;
  bool active = false;
  bool remote = false;
  for (ConstData const line : content.Split("\n"_cd)) {
    std::uint64_t const equals = line.PositionOf('=');
    if (equals >= line.size() || line.StartsWith("#"_cd)) continue;
    ConstData const key = line.First(equals);
    ConstData const value = line.From(equals + 1);
    if (key == "UID"_cd) {
      std::uint32_t uid = 0;
      session.userID =
          TryReadAsciiDecimalNumeral(value, uid) == ReadNumeralResult::Read ? std::int32_t(uid) : -2;
    } else if (key == "USER"_cd) {
      session.userName = UserName(value);
    } else if (key == "SEAT"_cd) {
      onSeat0 = value == "seat0"_cd;
    } else if (key == "ACTIVE"_cd) {
      active = value == "1"_cd;
    } else if (key == "REMOTE"_cd) {
      remote = value == "1"_cd;
    } else if (key == "STATE"_cd) {
      session.loginDone = value == "active"_cd || value == "online"_cd;
    } else if (key == "CLASS"_cd) {
      session.sessionClass = MakeString(value.First(kSessionFieldLimit));
    } else if (key == "TYPE"_cd) {
      session.sessionType = MakeString(value.First(kSessionFieldLimit));
    } else if (key == "DISPLAY"_cd) {
      session.display = MakeString(value.First(kSessionFieldLimit));
    }
  }
  session.onConsole = onSeat0 && active && !remote;
  return session;
}

bool InitSessionInfo() {
  std::lock_guard<std::mutex> const hold(gSourcesLock);
  if (gSources.ready) return true;
  gSources.sessionFolder = SystemRoot::ResolveMachine("/run/systemd/sessions");
  gSources.loginRecords = SystemRoot::ResolveMachine(_PATH_UTMPX);
  gSources.ready = true;
  return true;
}

void ShutdownSessionInfo() {
  std::lock_guard<std::mutex> const hold(gSourcesLock);
  gSources = SessionSources();
}

std::list<SessionInfo> GetLoggedOnSessions() {
  if (!InitSessionInfo()) throw MacUnableToGetSessionList();
  SessionSources const sources = Sources();
  std::vector<SessionInfo> sessions;
  if (!ReadLogindSessions(sources, sessions)) ReadLoginRecords(sources, sessions);
  std::stable_sort(sessions.begin(), sessions.end(), ByID);
  std::list<SessionInfo> loggedOn;
  for (SessionInfo& session : sessions)
    if (session.loginDone) loggedOn.push_back(std::move(session));
  return loggedOn;
}

}  // namespace MacintoshPlatform

// ---------------------------------------------------------------------------------------------

namespace {

bool gInitialized = false;
std::list<SessionInfo> gSessionList;

bool SameSessions(std::list<SessionInfo> const& a, std::list<SessionInfo> const& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](SessionInfo const& x, SessionInfo const& y) {
    return x.sessionID == y.sessionID && x.userID == y.userID && x.onConsole == y.onConsole;
  });
}

}  // namespace

SessionInfo::SessionInfo(MacintoshPlatform::SessionInfo const& platform)
    : sessionID(platform.sessionID),
      userID(platform.userID),
      userName(platform.userName),
      onConsole(platform.onConsole),
      loginDone(platform.loginDone),
      sessionClass(platform.sessionClass),
      sessionType(platform.sessionType),
      display(platform.display) {}

bool SessionInfo::IsGraphicalUserSession() const {
  return sessionClass == "user" && (sessionType == "x11" || sessionType == "wayland");
}

bool SessionInfo::Initialize() {
  std::lock_guard<std::mutex> const hold(PlatformServicesLock());
  if (!gInitialized) gInitialized = MacintoshPlatform::InitSessionInfo();
  return gInitialized;
}

void SessionInfo::Shutdown() {
  std::lock_guard<std::mutex> const hold(PlatformServicesLock());
  if (!gInitialized) return;
  MacintoshPlatform::ShutdownSessionInfo();
  gInitialized = false;
}

bool SessionInfo::RefreshList() {
  std::lock_guard<std::mutex> const hold(PlatformServicesLock());
  std::list<SessionInfo> fresh;
  try {
    for (MacintoshPlatform::SessionInfo const& session : MacintoshPlatform::GetLoggedOnSessions())
      fresh.emplace_back(session);
  } catch (std::exception const&) {
    return false;
  }
  if (SameSessions(fresh, gSessionList)) return false;
  gSessionList.swap(fresh);
  return true;
}

std::list<SessionInfo> SessionInfo::GetList() {
  std::lock_guard<std::mutex> const hold(PlatformServicesLock());
  return gSessionList;
}

void SessionInfo::GetLoginCounts(std::uint32_t& console, std::uint32_t& others) {
  std::lock_guard<std::mutex> const hold(PlatformServicesLock());
  console = 0;
  others = 0;
  for (SessionInfo const& session : gSessionList) ++(session.onConsole ? console : others);
}
