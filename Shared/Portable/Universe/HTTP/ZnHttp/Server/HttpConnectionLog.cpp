/*
 * Writes one line per request into a file per local day and deletes day files that fall outside
 * the retention. Both LogHTTPConnection forms check the folder, run the clean-up when it is due,
 * build the line with MakeLine and append it. The session's form shares one open file under the
 * write mutex, while the other opens its own file for each call. The clock, the mutexes and the
 * time of the last clean-up live in one process-wide state.
 */
#include "Universe/HTTP/ZnHttp/Server/HttpConnectionLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Universe/HTTP/ZnHttp/CGIUtility.h"

namespace zn {

namespace {

constexpr std::time_t kCleanupInterval = 86400;

struct LogState {
  std::mutex writeMutex;    // sHttpConnectionLogWriteMutex
  std::mutex cleanupMutex;  // sHttpConnectionLogCleanupMutex
  std::mutex clockMutex;
  std::function<std::time_t()> clock;
  // s_lastLogFileDeletion: far in the past, so that the first call cleans up.
  // Atomic: the older path's form runs the clean-up without the clean-up mutex.
  std::atomic<std::time_t> lastCleanup{-2082844800};  // 1904-01-01 00:00:00 UTC
};

LogState& State() {
  // Never deleted, so the mutexes outlive the destruction of static objects at exit.
  static LogState* const state = new LogState;
  return *state;
}

std::time_t Now() {
  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.clockMutex);
  // The clock runs with its mutex held, so a replacement clock must not call
  // SetHttpConnectionLogClock.
  return state.clock ? state.clock() : std::time(nullptr);
}

// KeepOpenHttpConnectionLogAppender: one open day file and its key.
class KeepOpenHttpConnectionLogAppender {
 public:
  ~KeepOpenHttpConnectionLogAppender() { Close(); }
  bool Write(std::string const& bytes) {
    if (m_fd < 0) return false;
    // Appended at the end, also when another process wrote to the file.
    return ::write(m_fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Closes the old file first; if the open fails the appender stays closed with key 0, and the
  // next line tries again. O_NOFOLLOW makes the open fail when the day file's name is a symbolic
  // link.
  bool Reopen(std::string const& path, unsigned key) {
    Close();
    m_fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (m_fd < 0) return false;
    m_key = key;
    return true;
  }
  void Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_key = 0;
  }
  bool IsOpen() const { return m_fd >= 0; }
  unsigned Key() const { return m_key; }

 private:
  int m_fd = -1;
  unsigned m_key = 0;
};

KeepOpenHttpConnectionLogAppender& Appender() {
  static KeepOpenHttpConnectionLogAppender appender;
  return appender;
}

bool IsFolder(std::string const& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, since it indexes the table.
unsigned DaysInMonth(unsigned year, unsigned month) {
  static unsigned const days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Days since 1970-01-01 of a valid civil date.
long DaysFromCivil(long year, unsigned month, unsigned day) {
  std::tm parts{};
  parts.tm_year = static_cast<int>(year - 1900);
  parts.tm_mon = static_cast<int>(month) - 1;
  parts.tm_mday = static_cast<int>(day);
  // Noon UTC keeps the time clear of the day's edges: the day after the epoch gives 129600 / 86400
  // = 1.
  parts.tm_hour = 12;
  return static_cast<long>(::timegm(&parts) / 86400);
}

bool ReadDigits(char const* text, std::size_t count, unsigned& value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return true;
}

}  // namespace

void SetHttpConnectionLogClock(std::function<std::time_t()> clock) {
  LogState& state = State();
  {
    // Released before the clean-up mutex is taken, because a running clean-up holds that one while
    // Now waits for this one.
    std::lock_guard<std::mutex> lock(state.clockMutex);
    state.clock = std::move(clock);
  }
  std::lock_guard<std::mutex> cleanup(state.cleanupMutex);
  state.lastCleanup = -2082844800;
  // Taken after the clean-up mutex, the same order as in LogHTTPConnection; the reverse order
  // could deadlock with it. Closing the file makes the next line open the day file of the new
  // clock.
  std::lock_guard<std::mutex> write(state.writeMutex);
  Appender().Close();
}

void DeleteOldLogFilesIfNeccessary(HTTPServerConfiguration const& configuration, std::string const& folder) {
  LogState& state = State();
  std::time_t const now = Now();
  if (now - state.lastCleanup.load() <= kCleanupInterval) return;
  // Stored before the work, so a retention of 0 or a folder that cannot be opened also waits a day
  // for the next try.
  state.lastCleanup.store(now);
  if (configuration.ConnectionLogRetention == 0) return;
  std::tm today{};
  ::localtime_r(&now, &today);
  long const todayDays = DaysFromCivil(today.tm_year + 1900, static_cast<unsigned>(today.tm_mon + 1),
                                       static_cast<unsigned>(today.tm_mday));
  DIR* const dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> doomed;
  while (dirent* const entry = ::readdir(dir)) {
    std::string const name = entry->d_name;
    if (name.size() != 12 || name.compare(8, 4, ".log") != 0) continue;
    struct stat status {};
    // A symbolic link is judged as itself and is therefore skipped, as are folders.
    if (::fstatat(::dirfd(dir), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode)) continue;
    unsigned year = 0, month = 0, day = 0;
    // A day-file name that is no date ends the pass.
    if (!ReadDigits(name.data(), 4, year) || !ReadDigits(name.data() + 4, 2, month) ||
        !ReadDigits(name.data() + 6, 2, day)) {
      // Names collected before this point are still deleted below.
      break;
    }
    // The month is checked first, because DaysInMonth may only be asked about a valid one.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) continue;
    long const age = todayDays - DaysFromCivil(year, month, day);
    // With a retention of 7, a file 7 days old stays and one 8 days old goes; tomorrow's file has
    // age -1 and goes too.
    if (age > static_cast<long>(configuration.ConnectionLogRetention) || age < 0) doomed.push_back(name);
  }
  int const fd = ::dirfd(dir);
  // Deleted only after the listing is complete, so that removals do not disturb readdir. The
  // descriptor belongs to dir and ends with closedir.
  for (auto const& name : doomed) ::unlinkat(fd, name.c_str(), 0);
  ::closedir(dir);
}

namespace {

struct LogLine {
  std::string text;
  std::string name;
  unsigned key = 0;
};

LogLine MakeLine(HTTPMethod method, URL const& safe, std::string const& address) {
  std::time_t const now = Now();
  std::tm local{};
  ::localtime_r(&now, &local);
  long const offset = local.tm_gmtoff / 60;
  // The sign is printed apart from the digits: an offset of -12600 seconds is -210 minutes,
  // magnitude 210, and gives "-0330".
  long const magnitude = offset < 0 ? -offset : offset;
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d %c%02ld%02ld", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+',
                magnitude / 60, magnitude % 60);
  char name[32];
  std::snprintf(name, sizeof name, "%04d%02d%02d.log", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  LogLine line;
  line.name = name;
  // The same digits as in the file name, so comparing keys tells whether the open file is that of
  // the line's day.
  line.key = static_cast<unsigned>((local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
  line.text = std::string(stamp) + " -- " + address + " " + std::string(HTTPMethodWord(method)) + " " +
              std::string(AsStringView(safe.UText()));
  // A line break in the target would forge a second line.
  for (char& c : line.text)
    if (c == '\n' || c == '\r') c = ' ';
  // Added after the replacement above, which would otherwise turn it into a space.
  line.text += '\n';
  return line;
}

}  // namespace

void LogHTTPConnection(HTTPServerConfiguration const& configuration, HTTPMethod method, URLInfo const& url,
                       std::string const& address) {
  if (!configuration.ConnectionLogFolder) return;
  std::string const& folder = *configuration.ConnectionLogFolder;
  if (!IsFolder(folder)) return;
  LogState& state = State();
  // A thread that finds a clean-up under way skips it and goes on to log, rather than wait for a
  // folder scan.
  std::unique_lock<std::mutex> cleanup(state.cleanupMutex, std::try_to_lock);
  if (cleanup.owns_lock()) DeleteOldLogFilesIfNeccessary(configuration, folder);
  LogLine line;
  try {
    line = MakeLine(method, CGIUtility::SanitizeURL(url), address);
  } catch (std::exception const&) {
    return;  // a URL that cannot be read is not logged
  }

  std::lock_guard<std::mutex> write(state.writeMutex);
  KeepOpenHttpConnectionLogAppender& appender = Appender();
  std::string const path = folder + "/" + line.name;
  // The key comes from the line, not from a new look at the clock, so a line built just before
  // midnight still goes into its own day's file.
  if (!appender.IsOpen() || appender.Key() != line.key) {
    if (!appender.Reopen(path, line.key)) return;
  }
  if (!appender.Write(line.text)) {
    // One retry on a newly opened file; if that fails too, the line is dropped.
    if (appender.Reopen(path, line.key)) appender.Write(line.text);
  }
}

void LogHTTPConnection(HTTPServerConfiguration const& configuration, HTTPMethod method, URL const& url,
                       boost::asio::ip::address const& address) {
  if (!configuration.ConnectionLogFolder) return;
  std::string const& folder = *configuration.ConnectionLogFolder;
  if (!IsFolder(folder)) return;
  try {
    DeleteOldLogFilesIfNeccessary(configuration, folder);
    LogLine const line = MakeLine(method, CGIUtility::SanitizeURL(url), address.to_string());
    // A local appender, closed by its destructor, so this form needs no write mutex; O_APPEND puts
    // each write at the end of the file.
    KeepOpenHttpConnectionLogAppender appender;
    if (appender.Reopen(folder + "/" + line.name, line.key)) appender.Write(line.text);
  } catch (std::exception const&) {
    // A URL that cannot be read is not logged.
  }
}

}  // namespace zn
