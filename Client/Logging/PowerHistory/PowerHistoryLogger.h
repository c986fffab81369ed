#pragma once
// PowerHistoryLogger: how the power history keeps its system and display events across
// restarts. This base keeps nothing: a read answers a history that starts now. The agent uses
// PowerHistorySQLiteLogger, which keeps them in "PowerHistory.db".

#include <deque>

#include "Inspectors/Mac/Power/Events/PowerEvent.h"
#include "Core/NullOr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/Time.h"

class FileLocation;

class PowerHistoryLogger {
 public:
  PowerHistoryLogger() = default;
  PowerHistoryLogger(PowerHistoryLogger const&) = delete;
  PowerHistoryLogger& operator=(PowerHistoryLogger const&) = delete;
  virtual ~PowerHistoryLogger();

  virtual void Initialize(FileLocation const& location);
  // Append the stored events, oldest first, and the event that marks this start. The window is
  // not applied: the clean-up removes what lies outside it.
  virtual void ReadSystemEvents(Instant now, TimeInterval window, std::deque<PowerEvent>& events);
  virtual void ReadMonitorEvents(Instant now, TimeInterval window, NullOr<unsigned> const& count,
                                 std::deque<MonitorPowerEvent>& events);
  virtual void InsertSystemEvent(Instant instant, PowerEventType type);
  virtual void InsertMonitorEvent(Instant instant, PowerEventType type, NullOr<unsigned> const& count);
  // Remove the events before the cut-off; with `relabel`, the first event at the cut-off
  // becomes the start of the history.
  virtual void CleanSystemEvents(Instant cutoff, bool relabel);
  virtual void CleanMonitorEvents(Instant cutoff, bool relabel);
  virtual void DisableLogging();
  // Sets the stored history aside; answers a text for the client log and never throws.
  virtual AutoUString<UTF8> BackupLog(Instant now);
};
