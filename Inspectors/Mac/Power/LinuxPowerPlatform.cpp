#include "Inspectors/Mac/Power/LinuxPowerPlatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Files/SystemRoot.h"
#include "Platform/Sessions/SessionInfo.h"

namespace MacintoshPlatform {

namespace {

// Closes a folder stream on every path.
class FolderStream {
 public:
  explicit FolderStream(std::string const& path) : m_folder(opendir(path.c_str())) {}
  FolderStream(FolderStream const&) = delete;
  FolderStream& operator=(FolderStream const&) = delete;
  ~FolderStream() {
    if (m_folder != nullptr) closedir(m_folder);
  }
  DIR* Get() const { return m_folder; }

 private:
  DIR* m_folder;
};

Instant AccessTime(struct stat const& info) {
  return Instant(static_cast<std::int64_t>(info.st_atim.tv_sec) * 1'000'000 + info.st_atim.tv_nsec / 1000);
}

// How far an access time may lie ahead of the clock and still count: file systems stamp times
// from a coarser clock than the one read here.
constexpr std::int64_t kAccessTimeSlackSeconds = 5;

// The newest access time of the folder's entries whose names begin with the prefix, of those not
// later than `latest`. A user may stamp their own terminal with a time in the future
// ("touch -a -d 2100-01-01"), which would otherwise pin the idle time at zero for good.
void NewestAccess(std::string const& folder, std::string_view prefix, Instant latest,
                  NullOr<Instant>& newest) {
  FolderStream stream(folder);
  if (stream.Get() == nullptr) return;
  while (dirent const* entry = readdir(stream.Get())) {
    std::string_view const name(entry->d_name);
    if (name == "." || name == ".." || name.substr(0, prefix.size()) != prefix) continue;
    struct stat info{};
    if (fstatat(dirfd(stream.Get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)) continue;
    Instant const access = AccessTime(info);
    if (latest < access) continue;
    if (newest.IsNull() || *newest < access) newest = access;
  }
}

// The first line of a small attribute file, without trailing space; false when unreadable.
bool ReadAttribute(int folder, char const* name, std::string& text) {
  int const descriptor = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return false;
  char buffer[64];
  ssize_t const length = read(descriptor, buffer, sizeof buffer);
  close(descriptor);
  if (length < 0) return false;
  text.assign(buffer, static_cast<std::size_t>(length));
  std::size_t const end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return true;
}

// The online displays asked for at most.
constexpr unsigned kMostDisplays = 1024;

struct Displays {
  unsigned connected = 0;
  unsigned off = 0;
};

// Outputs are the entries "card{n}-{connector}"; the cards themselves have no status. A machine
// without display hardware has no folder at all: it has no displays, which is no failure (a
// headless server would otherwise report one on every poll).
bool ReadDisplays(Displays& displays) {
  FolderStream stream(SystemRoot::ResolveMachine("/sys/class/drm"));
  if (stream.Get() == nullptr) return errno == ENOENT;
  while (dirent const* entry = readdir(stream.Get())) {
    std::string_view const name(entry->d_name);
    if (name.substr(0, 4) != "card" || name.find('-') == std::string_view::npos) continue;
    int const output = openat(dirfd(stream.Get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (output < 0) continue;
    std::string status;
    std::string dpms;
    bool const connected = ReadAttribute(output, "status", status) && status == "connected";
    bool const off = connected && ReadAttribute(output, "dpms", dpms) && dpms == "Off";
    close(output);
    if (connected) ++displays.connected;
    if (off) ++displays.off;
    if (displays.connected == kMostDisplays) break;
  }
  return true;
}

TimeInterval ClockReading(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return TimeInterval(static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1000);
}

}  // namespace

TimeInterval LinuxPowerPlatform::IdleTime() {
  Instant const now = Instant::Now();
  Instant const latest = now + TimeInterval::FromSeconds(kAccessTimeSlackSeconds);
  NullOr<Instant> newest;
  NewestAccess(SystemRoot::ResolveMachine("/dev/input"), "event", latest, newest);
  NewestAccess(SystemRoot::ResolveMachine("/dev"), "tty", latest, newest);
  NewestAccess(SystemRoot::ResolveMachine("/dev/pts"), "", latest, newest);
  if (newest.IsNull()) return TimeInterval();
  TimeInterval const idle = now - *newest;
  return idle < TimeInterval() ? TimeInterval() : idle;
}

NullOr<bool> LinuxPowerPlatform::MainDisplayAsleep() {
  Displays displays;
  if (!ReadDisplays(displays)) throw std::runtime_error("the display outputs under /sys/class/drm cannot be read");
  if (displays.connected == 0) return {};
  return displays.off == displays.connected;
}

NullOr<unsigned> LinuxPowerPlatform::MonitorCount() {
  Displays displays;
  if (!ReadDisplays(displays)) return {};
  return displays.connected;
}

std::vector<std::uint32_t> LinuxPowerPlatform::LoggedOnSessions() {
  std::vector<std::uint32_t> sessions;
  for (MacintoshPlatform::SessionInfo const& session : MacintoshPlatform::GetLoggedOnSessions())
    sessions.push_back(static_cast<std::uint32_t>(session.sessionID));
  return sessions;
}

NullOr<TimeInterval> LinuxPowerPlatform::SuspendedTime() {
  return ClockReading(CLOCK_BOOTTIME) - ClockReading(CLOCK_MONOTONIC);
}

}  // namespace MacintoshPlatform
