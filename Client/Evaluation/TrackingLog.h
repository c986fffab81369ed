#pragma once
// The tracking log: the N slowest timed evaluations of content with a description of each,
// written to a tracking file whenever the list changes. With a cycle length the list starts
// afresh every cycle and each cycle gets a numbered file of its own, of which only the newest
// are kept. The settings are read once, by the first timer of the process.
//
// Timers end on whichever thread timed an evaluation, so the list and the file writes are
// guarded by one lock.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Evaluation/TrackingLogEntry.h"
#include "Core/Stopwatch.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"

struct TrackingSettings {
  // N; 0 switches tracking off.
  std::uint32_t count = 10;
  // 0 means no cycles.
  std::uint32_t cycleSeconds = 0;
  std::uint32_t maxFiles = 10;
  // Empty for none.
  FileLocation file;
  bool evalLog = false;
};

// Where the tracking log's settings come from and where its reports go: the option table, the
// storage folder, the client log and the debug message log in the agent.
class TrackingSettingsSource {
 public:
  TrackingSettingsSource() = default;
  TrackingSettingsSource(TrackingSettingsSource const&) = delete;
  TrackingSettingsSource& operator=(TrackingSettingsSource const&) = delete;
  virtual ~TrackingSettingsSource() = default;

  virtual TrackingSettings Read() = 0;
  virtual FileLocation StorageLocation() = 0;
  // Rewrites the tracking-file setting.
  virtual void SetTrackingFile(FileLocation const& file) = 0;
  // A line of the client log.
  virtual void Log(std::string_view text) = 0;
  // The debug message that names an evaluation as it starts.
  virtual void EvalLog(std::string_view description) = 0;
};

// What a finished timer hands the log; the description is made only when the list keeps it.
class TrackedEvaluation {
 public:
  virtual std::string Describe() const = 0;

 protected:
  ~TrackedEvaluation() = default;
};

class TrackingLog {
 public:
  using WallClock = Instant (*)();

  // Tests give their own clocks; everyone else the system and monotonic ones.
  explicit TrackingLog(TrackingSettingsSource& source, WallClock now = &Instant::Now,
                       Stopwatch::Clock monotonic = &TimeMark::Now);
  TrackingLog(TrackingLog const&) = delete;
  TrackingLog& operator=(TrackingLog const&) = delete;

  // Reads the settings the first time; every later call returns at once. Every timed
  // evaluation starts here, so a call after the first costs one load.
  void Start() {
    if (!m_ready.load(std::memory_order_acquire)) StartOnce();
  }
  bool Tracking() const { return m_tracking; }
  bool EvalLogging() const { return m_evalLogging; }
  // The clock of the timers' stopwatches.
  Stopwatch::Clock MonotonicClock() const { return m_monotonic; }
  TrackingSettingsSource& Source() const { return m_source; }

  // Counts one timed evaluation and keeps it when it is among the N slowest of the cycle.
  void Record(TimeInterval elapsed, TrackedEvaluation const& evaluation);

  // The list, slowest first, and its length; null (count unchanged) while tracking is off. The
  // entries are rewritten by the next Record: the caller reads them on the thread that records.
  TrackingLogEntry const* GetLog(unsigned& count) const;
  // A copy of the entries in use, taken under the lock.
  std::vector<TrackingLogEntry> Entries() const;
  FileLocation TrackingFile() const;
  std::uint32_t CycleNumber() const;

  // "{name}.{number with at least 4 digits}.log" beside the tracking file.
  static FileLocation CycleFileLocation(FileLocation const& file, std::uint32_t number);

  // The process's log over the option table.
  static TrackingLog& The();

 private:
  void StartOnce();
  void ReadSettings();
  void CreateUsageProfileFile();
  void Print();

  TrackingSettingsSource& m_source;
  WallClock m_now;
  Stopwatch::Clock m_monotonic;
  std::once_flag m_started;
  // Set once the settings are read.
  std::atomic<bool> m_ready{false};
  mutable std::mutex m_lock;

  bool m_tracking = false;
  bool m_evalLogging = false;
  std::uint32_t m_numberToTrack = 0;
  std::uint32_t m_cyclingInterval = 0;
  std::uint32_t m_cyclingMaxFiles = 0;
  std::uint32_t m_cycleNumber = 0;
  std::vector<TrackingLogEntry> m_entries;
  std::uint32_t m_nEntries = 0;
  Instant m_firstSample{0};
  std::int64_t m_totalElapsed = 0;
  std::uint32_t m_nSamples = 0;
  FileLocation m_file;
  TrackingSettings m_settings;
};
