#include "Client/Evaluation/TrackingLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "Core/Parsing/TimeText.h"
#include "Files/FileUtilities.h"
#include "Core/StringFamily/UString.h"

namespace {

std::string PathText(FileLocation const& file) { return std::string(AsStringView(file.Path())); }

bool AsciiEqualIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

bool Exists(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// "hh:mm:ss", each at least two digits.
std::string HoursMinutesSeconds(std::int64_t microseconds) {
  std::int64_t const seconds = microseconds / 1'000'000;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

bool WriteAll(int descriptor, std::string const& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t const written = ::write(descriptor, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// The file may lie where others can write (a setting names it, and the agent writes it as
// root): the text goes into a new file made beside it without following a link, synced, and
// renamed over the old one, so that neither a planted link nor a crash leaves a damaged file.
// False on any failure; nothing is left behind then.
bool ReplaceFile(std::string const& path, std::string const& text) {
  static std::atomic<unsigned> counter{0};
  std::string const temporary =
      path + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
  int const descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (descriptor < 0) return false;
  bool ok = WriteAll(descriptor, text) && ::fsync(descriptor) == 0;
  ok = ::close(descriptor) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  ::unlink(temporary.c_str());
  return false;
}

}  // namespace

TrackingLog::TrackingLog(TrackingSettingsSource& source, WallClock now, Stopwatch::Clock monotonic)
    : m_source(source), m_now(now), m_monotonic(monotonic) {}

void TrackingLog::StartOnce() {
  std::call_once(m_started, [this] { ReadSettings(); });
  m_ready.store(true, std::memory_order_release);
}

void TrackingLog::ReadSettings() {
  std::lock_guard const guard(m_lock);
  m_settings = m_source.Read();
  m_numberToTrack = m_settings.count;
  if (m_numberToTrack != 0) {
    m_tracking = true;
    m_firstSample = m_now();
    m_entries.assign(m_numberToTrack, TrackingLogEntry());
    m_cyclingInterval = m_settings.cycleSeconds;
    FileLocation const& file = m_settings.file;
    if (!file.empty()) {
      std::string const path = PathText(file);
      if (!path.empty() && path.front() == '/') {
        if (!AsciiEqualIgnoringCase(path, PathText(m_file))) {
          m_file = file;
          CreateUsageProfileFile();
        }
      } else {
        try {
          m_file = FileLocation(m_source.StorageLocation(), UTF8Ref("usageprofiler.txt"));
          m_source.SetTrackingFile(m_file);
          m_source.Log(
              "Invalid Path for _ZLNClient_Resource_TrackingFile setting.Invalid Path for "
              "_ZLNClient_Resource_TrackingFile setting. The default path is set: " +
              PathText(m_file));
          CreateUsageProfileFile();
        } catch (...) {
          // Without a storage folder there is no file to write; the list is still kept.
          m_file = FileLocation();
        }
      }
    }
  }
  m_evalLogging = m_settings.evalLog;
}

FileLocation TrackingLog::CycleFileLocation(FileLocation const& file, std::uint32_t number) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(number));
  std::string const path = PathText(file) + "." + digits + ".log";
  return FileLocation(UTF8Ref(path));
}

void TrackingLog::CreateUsageProfileFile() {
  try {
    m_cyclingMaxFiles = m_settings.maxFiles;
    CreateDirectoryTree(m_file.Parent());
    if (m_cyclingInterval != 0) {
      // Numbering resumes after the first run of cycle files a previous process left.
      for (std::uint32_t number = 1; number <= 9999; ++number) {
        if (Exists(PathText(CycleFileLocation(m_file, number)))) {
          m_cycleNumber = number;
        } else if (m_cycleNumber != 0) {
          break;
        }
      }
    }
  } catch (...) {
    // A folder that cannot be made shows when the file is written, which fails quietly too.
  }
}

void TrackingLog::Record(TimeInterval elapsed, TrackedEvaluation const& evaluation) {
  std::lock_guard const guard(m_lock);
  if (!m_tracking) return;
  std::int64_t const t = elapsed.Microseconds();
  if (m_cyclingInterval != 0) {
    Instant const now = m_now();
    if (now < m_firstSample ||
        (now - m_firstSample).Microseconds() / 1'000'000 >= static_cast<std::int64_t>(m_cyclingInterval)) {
      Print();
      ++m_cycleNumber;
      for (TrackingLogEntry& entry : m_entries) entry = TrackingLogEntry();
      m_nEntries = 0;
      m_firstSample = now;
      m_totalElapsed = 0;
      m_nSamples = 0;
    }
  }
  ++m_nSamples;
  m_totalElapsed += t;

  // Slowest first; an older entry of the same time stays ahead of the new one. Once the list is
  // full, most evaluations are not slower than its last entry and leave it as it is.
  if (m_nEntries >= m_numberToTrack && m_nEntries != 0 && m_entries[m_nEntries - 1].elapsed >= t) return;
  auto const begin = m_entries.begin();
  auto const used = begin + m_nEntries;
  auto const slot = std::find_if(begin, used, [t](TrackingLogEntry const& entry) { return entry.elapsed < t; });
  if (m_nEntries < m_numberToTrack) {
    if (slot != used) {
      std::move_backward(slot, used, used + 1);
      *slot = TrackingLogEntry{t, evaluation.Describe()};
      ++m_nEntries;
      Print();
    } else {
      *used = TrackingLogEntry{t, evaluation.Describe()};
      ++m_nEntries;
      if (m_nEntries == m_numberToTrack) Print();
    }
    return;
  }
  if (slot == used) return;
  std::move_backward(slot, used - 1, used);
  *slot = TrackingLogEntry{t, evaluation.Describe()};
  Print();
}

void TrackingLog::Print() {
  if (m_file.empty()) return;
  std::string const path = PathText(m_file);
  if (path.empty() || path.front() != '/') {
    m_source.Log("Invalid Path for _ZLNClient_Resource_TrackingFile setting.");
    return;
  }
  try {
    std::string target = path;
    if (m_cyclingInterval != 0) {
      std::uint32_t const number = m_cycleNumber + 1;
      target = PathText(CycleFileLocation(m_file, number));
      if (number > m_cyclingMaxFiles) {
        ::unlink(PathText(CycleFileLocation(m_file, number - m_cyclingMaxFiles)).c_str());
      }
    }
    std::int64_t const elapsed = (m_now() - m_firstSample).Microseconds();
    if (elapsed < 0) return;

    std::string text = "Start:";
    ConstDataOfCapacity<31> const start = TimeToText(m_firstSample, TimeZone::Local());
    text.append(reinterpret_cast<char const*>(start.begin()), start.size());
    text += "\nElapsed Time:" + HoursMinutesSeconds(elapsed) + "\n";
    text += "Tracking: Top " + std::to_string(m_numberToTrack) + "\n";
    text += "Samples:" + std::to_string(m_nSamples) + "\n";
    text += "Elapsed Evaluation Time:" + HoursMinutesSeconds(m_totalElapsed) + "\n\n";
    for (std::uint32_t i = 0; i < m_nEntries; ++i) {
      TrackingLogEntry const& entry = m_entries[i];
      char head[64];
      std::snprintf(head, sizeof head, "%04u) %lld.%03lld: ", static_cast<unsigned>(i),
                    static_cast<long long>(entry.elapsed / 1'000'000),
                    static_cast<long long>(entry.elapsed % 1'000'000 / 1000));
      text += head;
      text += entry.description;
      text += "\r\n";
    }
    (void)ReplaceFile(target, text);
  } catch (...) {
    // The file is a diagnostic aid: recording goes on without it.
  }
}

TrackingLogEntry const* TrackingLog::GetLog(unsigned& count) const {
  std::lock_guard const guard(m_lock);
  if (!m_tracking) return nullptr;
  count = m_nEntries;
  return m_entries.data();
}

std::vector<TrackingLogEntry> TrackingLog::Entries() const {
  std::lock_guard const guard(m_lock);
  return {m_entries.begin(), m_entries.begin() + m_nEntries};
}

FileLocation TrackingLog::TrackingFile() const {
  std::lock_guard const guard(m_lock);
  return m_file;
}

std::uint32_t TrackingLog::CycleNumber() const {
  std::lock_guard const guard(m_lock);
  return m_cycleNumber;
}
