#pragma once
// PowerHistory: the machine's power, activity and display history over a sliding tracking
// window. Any thread reports events as messages on the queue (the ...Triggered operations);
// the main thread drains it once per service-loop pass in ProcessEventsAndMonitors, applies the
// events to the system list, the sessions' activity lists and the display list, polls the
// displays, expires old events, and writes system and display events through the logger.
//
// Marks are readings of the monotonic clock, converted to the apparent server date only when
// drained, and never placed before the current system event. Everything but the producers is
// main-thread state.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string_view>

#include "Client/Logging/PowerHistory/PowerHistoryEventMessage.h"
#include "Core/NullOr.h"
#include "Core/ThreadsafeOwnershipQueue.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Inspectors/Mac/Power/Events/PowerEvent.h"
#include "Inspectors/Mac/Power/PowerEventPoster.h"

class ApparentServerDate;
class EvaluationSleepPort;
class PowerHistoryLogger;

class PowerHistory : public PowerEventPoster {
 public:
  using MarkClock = TimeMark (*)();

  // Tests give their own monotonic clock; everyone else the process's.
  PowerHistory(PowerHistoryLogger& logger, ApparentServerDate const& serverDate, MarkClock markClock = &TimeMark::Now);
  PowerHistory(PowerHistory const&) = delete;
  PowerHistory& operator=(PowerHistory const&) = delete;
  ~PowerHistory() override;

  // Stores the settings; with `enable`, loads the stored history (backing a damaged database up
  // and trying once more) and turns tracking on.
  void Initialize(TimeInterval trackingWindow, TimeInterval monitorPollPeriod, TimeInterval forcedCleanupPeriod,
                  TimeInterval delayedEventThreshold, TimeInterval idleThreshold, std::uint32_t maximumNumberOfEvents,
                  bool enable, FileLocation const& location);
  // Main thread only.
  void ProcessEventsAndMonitors();

  // Producers, any thread. Those without a mark stamp the message now.
  void ShutdownTriggered();
  void StopTriggered() { ShutdownTriggered(); }
  void SuspendTriggered();
  void ResumeTriggered();
  void SuspendTriggered(TimeMark mark) override;
  void ResumeTriggered(TimeMark mark) override;
  void ActiveEventTriggered(TimeMark mark, std::uint32_t session);
  void IdleEventTriggered(TimeMark mark, std::uint32_t session);
  void LogOnEventTriggered(std::uint32_t session);
  void LogOffEventTriggered(std::uint32_t session);
  void GlobalActiveEventTriggered(TimeMark mark) override;
  void GlobalIdleEventTriggered(TimeMark mark) override;
  void EnablePowerHistoryTriggered();
  void DisablePowerHistoryTriggered();
  void SetTrackingWindowTriggered(TimeInterval window);
  void SetMonitorPollPeriodTriggered(TimeInterval period);
  void SetForcedCleanupPeriodTriggered(TimeInterval period);
  void SetMaximumNumberOfEventsTriggered(std::uint32_t maximum);
  void SetIdleThresholdTriggered(TimeInterval threshold);
  TimeMark MarkNow() const override { return m_markClock(); }

  // Readers for the inspectors; each list begins with its expired event when there is one.
  TimeInterval GetTrackingWindow() const { return m_trackingWindow; }
  Instant GetCurrentInstant() const;
  std::deque<PowerEvent> GetSystemPowerEvents() const;
  std::deque<MonitorPowerEvent> GetMonitorPowerEvents() const;
  std::deque<PowerEvent> GetActivityEvents(std::uint32_t session) const;
  bool IsEnabled() const { return m_enabled; }

  // Direct setters; the setting messages take the same paths.
  void SetTrackingWindow(TimeInterval window);
  void SetMonitorPollPeriod(TimeInterval period) { m_monitorPollPeriod = period; }
  void SetForcedCleanupPeriod(TimeInterval period) { m_forcedCleanupPeriod = period; }
  void SetMaximumNumberOfEvents(std::uint32_t maximum) { m_maximumNumberOfEvents = maximum; }
  void SetDelayedEventThreshold(TimeInterval threshold) { m_delayedEventThreshold = threshold; }
  void SetIdleThreshold(TimeInterval threshold) { m_idleThreshold = threshold; }

  // The evaluation manager's pause across a sleep (not owned); null removes it.
  void SetEvaluationSleepPort(EvaluationSleepPort* port) { m_evaluationSleep = port; }

 private:
  void Post(std::unique_ptr<PowerHistoryEventMessage> message);
  // Loading, tried twice with a backup in between; the texts begin the two log entries.
  bool LoadWithRetry(std::string_view once, std::string_view twice);
  void InitializeDBAndStructures();
  // One message; false when the drain must end.
  bool Handle(PowerHistoryEventMessage const& message, TimeInterval offset);
  void Enable();
  void DisablePowerHistory();
  void AddGlobalEvent(PowerEvent event);
  void AddSuspendEvent(PowerEvent event);
  void HandleActivityEvent(ActivityPowerEvent const& event);
  void EnqueueActivityEvent(ActivityPowerEvent const& event);
  void AddActivityEvent(ActivityPowerEvent const& event);
  void DequeueActivityEvents();
  void TryAddMonitorEvent(MonitorPowerEvent const& event);
  void MonitorOffTriggered(Instant instant);
  void TryAddMonitorCountChange();
  void CheckMonitors(Instant now);
  void CheckCleanup(Instant now);

  bool m_enabled = false;
  TimeInterval m_trackingWindow;
  TimeInterval m_monitorPollPeriod;
  TimeInterval m_forcedCleanupPeriod;
  std::uint32_t m_maximumNumberOfEvents = 0;
  FileLocation m_databaseLocation;
  TimeInterval m_idleThreshold;
  TimeInterval m_delayedEventThreshold = TimeInterval::FromSeconds(120);
  NullOr<Instant> m_pendingResumeInstant;
  NullOr<Instant> m_lastMonitorPoll;
  NullOr<Instant> m_lastCleanup;
  PowerEvent m_currentSystemEvent;
  PowerHistoryLogger& m_logger;
  ThreadsafeOwnershipQueue<PowerHistoryEventMessage> m_queue;
  std::deque<ActivityPowerEvent> m_delayedActivityEvents;
  std::deque<PowerEvent> m_systemEvents;
  NullOr<PowerEvent> m_expiredSystemEvent;
  std::set<std::uint32_t> m_activeSessions;
  std::set<std::uint32_t> m_loggedOnSessions;
  std::map<std::uint32_t, std::deque<PowerEvent>> m_activityEvents;
  std::map<std::uint32_t, NullOr<PowerEvent>> m_expiredActivityEvents;
  std::map<std::uint32_t, NullOr<Instant>> m_lastActivityInstants;
  std::deque<MonitorPowerEvent> m_monitorEvents;
  NullOr<MonitorPowerEvent> m_expiredMonitorEvent;

  ApparentServerDate const& m_serverDate;
  MarkClock m_markClock;
  EvaluationSleepPort* m_evaluationSleep = nullptr;
};
