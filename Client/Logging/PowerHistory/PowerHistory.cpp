/*
 * Records when the machine, its login sessions and its displays changed power or activity state.
 * The ...Triggered methods post messages to a queue; ProcessEventsAndMonitors drains it, turns
 * time marks into dates and lets Handle update the lists, then polls the displays and expires old
 * events. System and monitor events also go to the logger's database, while session events live in
 * memory alone. m_currentSystemEvent holds the latest system state: no new system event is dated
 * before it, and while it is a sleep, session activity is held back. The getters return copies
 * with the last expired state in front.
 */
#include "Client/Logging/PowerHistory/PowerHistory.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Client/Logging/Log.h"
#include "Client/Logging/PowerHistory/Ports/ApparentServerDate.h"
#include "Client/Logging/PowerHistory/Ports/EvaluationSleepPort.h"
#include "Client/Logging/PowerHistory/PowerHistoryLogger.h"
#include "Client/Logging/PowerHistory/PowerHistorySQLiteLogger.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Mac/Power/PowerTracking.h"

namespace Codes = PowerHistoryMessageCodes;
namespace Types = PowerEventTypes;

namespace {

void LogEntry(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

// The text of the exception being handled.
std::string Diagnostic() {
  AutoUString<UTF8> const message = MakeDiagnosticMessage();
  return std::string(AsStringView(message.Ref()));
}

// Every type but kOff counts as on. kStart and kOn with two displays are the same state; kOff with
// two, or kOn with three, is a different one.
bool SameMonitorState(MonitorPowerEvent const& a, MonitorPowerEvent const& b) {
  return a.count == b.count && (a.type == b.type || (a.type != Types::kOff && b.type != Types::kOff));
}

template <typename Event>
Event AsStart(Event event) {
  event.type = Types::kStart;
  return event;
}

// Expires one list: the events before the cut-off go, the newest important one of them
// becoming the state at the start of the window; a list still longer than the maximum loses
// its oldest events, and the newest of those becomes the start of the history. Answers the
// instant from which the store keeps events.
template <typename Event>
Instant PowerHistoryClearExpiredEvents(std::deque<Event>& events, NullOr<Event>& expired, Instant cutoff,
                                       std::uint32_t maximum) {
  // With a cut-off of 100 and important events at 80 and 120, the one at 80 moves to expired and
  // 80 is returned, so the store keeps the state in which the window opens. An event exactly at
  // the cut-off stays in the list.
  while (!events.empty() && events.front().instant < cutoff) {
    if (ImportantTypeForActivityTracking(events.front().type)) expired = events.front();
    events.pop_front();
  }
  // With a maximum of 3 and five events, the two oldest go and the second of them becomes the
  // kStart entry. Readers then get four events, the start and the three kept.
  if (events.size() > maximum) {
    while (events.size() > maximum) {
      expired = AsStart(events.front());
      events.pop_front();
    }
  }
  return expired.IsNull() ? cutoff : expired->instant;
}

template <typename Event>
std::deque<Event> WithExpired(std::deque<Event> const& events, NullOr<Event> const& expired) {
  std::deque<Event> result(events);
  if (!expired.IsNull()) result.push_front(*expired);
  return result;
}

}  // namespace

PowerHistory::PowerHistory(PowerHistoryLogger& logger, ApparentServerDate const& serverDate, MarkClock markClock)
    : m_currentSystemEvent{Types::kNone, Instant::Now()},
      m_logger(logger),
      m_serverDate(serverDate),
      m_markClock(markClock) {}

PowerHistory::~PowerHistory() = default;

void PowerHistory::Initialize(TimeInterval trackingWindow, TimeInterval monitorPollPeriod,
                              TimeInterval forcedCleanupPeriod, TimeInterval delayedEventThreshold,
                              TimeInterval idleThreshold, std::uint32_t maximumNumberOfEvents, bool enable,
                              FileLocation const& location) {
  SetTrackingWindow(trackingWindow);
  m_monitorPollPeriod = monitorPollPeriod;
  m_forcedCleanupPeriod = forcedCleanupPeriod;
  m_delayedEventThreshold = delayedEventThreshold;
  m_idleThreshold = idleThreshold;
  m_maximumNumberOfEvents = maximumNumberOfEvents;
  m_databaseLocation = location;
  // The settings are stored even when tracking is off, because a later Enable loads with them.
  // They also have to be in place before the load, which reads and cleans by the tracking window.
  if (!enable) return;
  if (LoadWithRetry("Power History: Failed to Initialize once, backing up log and trying to initialize with clean logs:",
                    "Power History: Failed to Initialize twice, disabling power tracking:"))
    m_enabled = true;
}

bool PowerHistory::LoadWithRetry(std::string_view once, std::string_view twice) {
  try {
    InitializeDBAndStructures();
    return true;
  } catch (...) {
    // The text is taken first, while this exception is the one being handled. BackupLog then sets
    // the old database aside, so that the second attempt starts with a clean one.
    std::string const failure = Diagnostic();
    AutoUString<UTF8> const backup = m_logger.BackupLog(GetCurrentInstant());
    LogEntry(std::string(once) + failure + ". " + std::string(AsStringView(backup.Ref())));
  }
  try {
    InitializeDBAndStructures();
    return true;
  } catch (...) {
    LogEntry(std::string(twice) + Diagnostic());
    return false;
  }
}

void PowerHistory::InitializeDBAndStructures() {
  // A failed attempt may have read part of the old database; the lists start afresh so that
  // nothing of a database set aside mixes into the new one.
  m_systemEvents.clear();
  m_monitorEvents.clear();
  m_expiredSystemEvent = NullOr<PowerEvent>();
  m_expiredMonitorEvent = NullOr<MonitorPowerEvent>();
  Instant const now = GetCurrentInstant();
  m_logger.Initialize(m_databaseLocation);
  m_logger.ReadSystemEvents(now, m_trackingWindow, m_systemEvents);
  // Tracking continues from the last stored state: new events cannot be dated before it, and if it
  // is a sleep, session activity is held back until a wake. With an empty list the previous value
  // stays.
  if (!m_systemEvents.empty()) m_currentSystemEvent = m_systemEvents.back();
  NullOr<unsigned> const count = MacintoshPlatform::GetMonitorCount();
  m_logger.ReadMonitorEvents(now, m_trackingWindow, count, m_monitorEvents);
  CheckCleanup(now);
}

Instant PowerHistory::GetCurrentInstant() const { return m_serverDate.GetApparentServerDate(); }

// ---------------------------------------------------------------------------------------------
// Producers.

void PowerHistory::Post(std::unique_ptr<PowerHistoryEventMessage> message) { m_queue.PushBack(std::move(message)); }

// The mark is taken when the event happens, not when the queue is drained, so a late drain does
// not shift the event's date.
void PowerHistory::ShutdownTriggered() { Post(std::make_unique<PowerEventMessage>(Codes::kStop, MarkNow())); }

void PowerHistory::SuspendTriggered() { SuspendTriggered(MarkNow()); }

void PowerHistory::ResumeTriggered() { ResumeTriggered(MarkNow()); }

void PowerHistory::SuspendTriggered(TimeMark mark) {
  Post(std::make_unique<PowerEventMessage>(Codes::kSleep, mark));
  // Called directly on the reporting thread instead of through the queue, which may not be drained
  // until after the wake; by then the stopwatch would have counted the sleep.
  if (m_evaluationSleep != nullptr) m_evaluationSleep->SystemSuspending();
}

void PowerHistory::ResumeTriggered(TimeMark mark) {
  Post(std::make_unique<PowerEventMessage>(Codes::kWake, mark));
  if (m_evaluationSleep != nullptr) m_evaluationSleep->SystemResumed();
}

void PowerHistory::ActiveEventTriggered(TimeMark mark, std::uint32_t session) {
  Post(std::make_unique<ActivityEventMessage>(Codes::kActive, mark, session));
}

void PowerHistory::IdleEventTriggered(TimeMark mark, std::uint32_t session) {
  Post(std::make_unique<ActivityEventMessage>(Codes::kIdle, mark, session));
}

void PowerHistory::LogOnEventTriggered(std::uint32_t session) {
  Post(std::make_unique<ActivityEventMessage>(Codes::kLogOn, MarkNow(), session));
}

void PowerHistory::LogOffEventTriggered(std::uint32_t session) {
  Post(std::make_unique<ActivityEventMessage>(Codes::kLogOff, MarkNow(), session));
}

void PowerHistory::GlobalActiveEventTriggered(TimeMark mark) {
  Post(std::make_unique<PowerEventMessage>(Codes::kGlobalActive, mark));
}

void PowerHistory::GlobalIdleEventTriggered(TimeMark mark) {
  Post(std::make_unique<PowerEventMessage>(Codes::kGlobalIdle, mark));
}

void PowerHistory::EnablePowerHistoryTriggered() { Post(std::make_unique<PowerHistoryEventMessage>(Codes::kEnable)); }

void PowerHistory::DisablePowerHistoryTriggered() {
  Post(std::make_unique<PowerHistoryEventMessage>(Codes::kDisable));
}

void PowerHistory::SetTrackingWindowTriggered(TimeInterval window) {
  Post(std::make_unique<TimeIntervalSettingEventMessage>(Codes::kTrackingWindow, window));
}

void PowerHistory::SetMonitorPollPeriodTriggered(TimeInterval period) {
  Post(std::make_unique<TimeIntervalSettingEventMessage>(Codes::kMonitorPollPeriod, period));
}

void PowerHistory::SetForcedCleanupPeriodTriggered(TimeInterval period) {
  Post(std::make_unique<TimeIntervalSettingEventMessage>(Codes::kForcedCleanupPeriod, period));
}

void PowerHistory::SetMaximumNumberOfEventsTriggered(std::uint32_t maximum) {
  Post(std::make_unique<UIntSettingEventMessage>(Codes::kMaximumNumberOfEvents, maximum));
}

void PowerHistory::SetIdleThresholdTriggered(TimeInterval threshold) {
  Post(std::make_unique<TimeIntervalSettingEventMessage>(Codes::kIdleThreshold, threshold));
}

// ---------------------------------------------------------------------------------------------
// Readers and settings.

std::deque<PowerEvent> PowerHistory::GetSystemPowerEvents() const {
  return WithExpired(m_systemEvents, m_expiredSystemEvent);
}

std::deque<MonitorPowerEvent> PowerHistory::GetMonitorPowerEvents() const {
  return WithExpired(m_monitorEvents, m_expiredMonitorEvent);
}

std::deque<PowerEvent> PowerHistory::GetActivityEvents(std::uint32_t session) const {
  auto const events = m_activityEvents.find(session);
  auto const expired = m_expiredActivityEvents.find(session);
  std::deque<PowerEvent> result;
  if (events != m_activityEvents.end()) result = events->second;
  // The expired state goes in front, as in WithExpired. A session without any record gives an
  // empty list.
  if (expired != m_expiredActivityEvents.end() && !expired->second.IsNull()) result.push_front(*expired->second);
  return result;
}

void PowerHistory::SetTrackingWindow(TimeInterval window) {
  // A longer window reaches back before the first kept event, of which nothing is known: the
  // lists show their first event as the start of the history.
  if (window > m_trackingWindow && !m_systemEvents.empty() && !m_monitorEvents.empty()) {
    // The added entry has the same instant as the event it precedes, so the order holds: a first
    // event kSleep at 500 becomes kStart at 500, then kSleep at 500.
    m_systemEvents.push_front(AsStart(m_systemEvents.front()));
    m_monitorEvents.push_front(AsStart(m_monitorEvents.front()));
  }
  m_trackingWindow = window;
}

// ---------------------------------------------------------------------------------------------
// The drain.

void PowerHistory::ProcessEventsAndMonitors() {
  try {
    // Both calls come before the queue is read, so that whatever they post is handled in this same
    // pass. They have their own try block, so a failure here does not cost the messages already
    // queued.
    MacintoshPlatform::CheckUserActivity(*this, m_idleThreshold);
    MacintoshPlatform::HandleSystemPowerEvents();
  } catch (...) {
    LogEntry("Power History: Failed to process system and monitor events - " + Diagnostic());
  }
  ThreadsafeOwnershipQueue<PowerHistoryEventMessage>::Items messages;
  m_queue.ReadAll(messages);
  try {
    Instant const now = GetCurrentInstant();
    // Marks become dates by the distance between the two clocks now.
    TimeInterval const offset = now - Instant(MarkNow().Microseconds());
    // One message that fails must not cost the ones behind it.
    for (auto const& message : messages) {
      try {
        // False comes from a stop and ends the whole pass, including the display poll and the
        // cleanup.
        if (!Handle(*message, offset)) return;
      } catch (...) {
        LogEntry("Power History: Failed to process system and monitor events - " + Diagnostic());
      }
    }
    if (m_enabled) {
      CheckMonitors(now);
      CheckCleanup(now);
    }
  } catch (...) {
    LogEntry("Power History: Failed to process system and monitor events - " + Diagnostic());
  }
}

bool PowerHistory::Handle(PowerHistoryEventMessage const& message, TimeInterval offset) {
  std::int32_t const code = message.Code();
  // Settings are handled before the test of m_enabled, so they take effect while tracking is off
  // too. The casts rely on each code being posted with its own message class, as the producers
  // above do.
  switch (code) {
    case Codes::kTrackingWindow:
      SetTrackingWindow(static_cast<TimeIntervalSettingEventMessage const&>(message).Value());
      return true;
    case Codes::kMonitorPollPeriod:
      SetMonitorPollPeriod(static_cast<TimeIntervalSettingEventMessage const&>(message).Value());
      return true;
    case Codes::kForcedCleanupPeriod:
      SetForcedCleanupPeriod(static_cast<TimeIntervalSettingEventMessage const&>(message).Value());
      return true;
    case Codes::kMaximumNumberOfEvents:
      SetMaximumNumberOfEvents(static_cast<UIntSettingEventMessage const&>(message).Value());
      return true;
    case Codes::kIdleThreshold:
      SetIdleThreshold(static_cast<TimeIntervalSettingEventMessage const&>(message).Value());
      return true;
    default:
      break;
  }
  // While tracking is off, power and activity messages are dropped; just kEnable is acted on.
  if (!m_enabled) {
    if (code == Codes::kEnable) Enable();
    return true;
  }
  if (code == Codes::kDisable) {
    DisablePowerHistory();
    return true;
  }
  // Messages without a mark end here, such as a kEnable that arrives when tracking is already on.
  auto const* timed = dynamic_cast<PowerEventMessage const*>(&message);
  if (timed == nullptr) return true;
  // The offset is measured anew in each pass, so a date can come out earlier than the last system
  // event. It is then raised: 497 becomes 500 when that event was at 500.
  Instant const t = std::max(Instant(timed->Mark().Microseconds()) + offset, m_currentSystemEvent.instant);
  switch (code) {
    case Codes::kStop:
      // A stop during a sleep first closes the sleep, so that the session lists get their wake as
      // well.
      if (m_currentSystemEvent.type == Types::kSleep) AddSuspendEvent(PowerEvent{Types::kWake, t});
      AddGlobalEvent(PowerEvent{Types::kOff, t});
      MonitorOffTriggered(t);
      // Nothing follows the stop: the agent ends after this pass.
      return false;
    case Codes::kSleep:
      // Two sleeps in a row: after a sleep at 100 and held activity at 130, a new sleep at 200
      // first adds a wake at 130 and replays the activity. With nothing held, the wake is dated
      // 200, like the new sleep. The wake has to come before the replay, so that the activity
      // follows it in the lists.
      if (m_currentSystemEvent.type == Types::kSleep) {
        // The wake was missed: it happened at the latest when activity was seen again.
        if (m_pendingResumeInstant.IsNull())
          m_pendingResumeInstant = m_delayedActivityEvents.empty() ? t : m_delayedActivityEvents.back().instant;
        AddSuspendEvent(PowerEvent{Types::kWake, *m_pendingResumeInstant});
        DequeueActivityEvents();
      }
      AddSuspendEvent(PowerEvent{Types::kSleep, t});
      MonitorOffTriggered(t);
      return true;
    case Codes::kWake:
      AddSuspendEvent(PowerEvent{Types::kWake, t});
      DequeueActivityEvents();
      return true;
    case Codes::kGlobalActive:
    case Codes::kGlobalIdle:
      // These events name no session and change just the system list. Without a logged-on session
      // they are ignored.
      if (!m_loggedOnSessions.empty())
        AddGlobalEvent(PowerEvent{code == Codes::kGlobalActive ? Types::kActive : Types::kIdle, t});
      return true;
    case Codes::kActive:
    case Codes::kIdle:
    case Codes::kLogOn:
    case Codes::kLogOff: {
      auto const& activity = static_cast<ActivityEventMessage const&>(message);
      // The message code is used as the event type, so for these four kinds the two sets of
      // constants must have equal values.
      HandleActivityEvent(ActivityPowerEvent{code, t, activity.Session()});
      return true;
    }
    default:
      return true;
  }
}

void PowerHistory::Enable() {
  if (!LoadWithRetry(
          "Power History: Failed to enable power tracking once, backing up log and trying to enable with clean logs:",
          "Power History: Failed to enable power tracking twice, disabling power tracking:"))
    return;
  m_enabled = true;
  Instant const now = GetCurrentInstant();
  // Sessions that logged on while tracking was off are unknown here, so each is entered as a
  // log-on at the present date. If the stored history ends in a sleep, these log-ons are held back
  // and the test below does not see kLogOn.
  for (std::uint32_t const session : MacintoshPlatform::GetLoggedOnSessionIds())
    HandleActivityEvent(ActivityPowerEvent{Types::kLogOn, now, session});
  if (m_currentSystemEvent.type == Types::kLogOn) {
    // The machine-wide idle state is measured afresh from the log-on.
    MacintoshPlatform::ForceActive();
    MacintoshPlatform::CheckUserActivity(*this, m_idleThreshold);
  }
}

void PowerHistory::DisablePowerHistory() {
  // Cleared first, so that tracking is off even if clearing the database fails.
  m_enabled = false;
  m_activeSessions.clear();
  m_loggedOnSessions.clear();
  m_monitorEvents.clear();
  m_systemEvents.clear();
  m_activityEvents.clear();
  m_lastActivityInstants.clear();
  m_expiredSystemEvent = NullOr<PowerEvent>();
  m_expiredMonitorEvent = NullOr<MonitorPowerEvent>();
  // A disabled history keeps nothing: a session's state at the start of an old window and the
  // activity held back during a sleep would otherwise reappear when tracking comes back.
  m_expiredActivityEvents.clear();
  m_delayedActivityEvents.clear();
  m_pendingResumeInstant = NullOr<Instant>();
  try {
    m_logger.DisableLogging();
  } catch (...) {
    LogEntry("Power History: Failed to clear database while disabling, will remove PowerHistory.db entirely: " +
             Diagnostic());
    ForceDatabaseNonexistence(m_databaseLocation);
  }
}

// ---------------------------------------------------------------------------------------------
// System and activity events.

void PowerHistory::AddGlobalEvent(PowerEvent event) {
  event.instant = std::max(event.instant, m_currentSystemEvent.instant);
  // List and current state change before the store is written, so an insert that throws still
  // leaves the two in step.
  m_systemEvents.push_back(event);
  m_currentSystemEvent = event;
  m_logger.InsertSystemEvent(event.instant, event.type);
}

void PowerHistory::AddSuspendEvent(PowerEvent event) {
  AddGlobalEvent(event);
  // Takes back the event with the instant AddGlobalEvent may have raised, so that system and
  // session lists carry the same date.
  event = m_currentSystemEvent;
  for (auto& [session, events] : m_activityEvents) {
    if (events.empty()) continue;
    PowerEventType const last = events.back().type;
    // A wake is added just to sessions whose last event is a sleep, which keeps the two in pairs.
    // A session that ends in kActive gets the sleep but would not get a wake.
    if ((event.type == Types::kWake && last == Types::kSleep) || (event.type == Types::kSleep && last != Types::kLogOff))
      events.push_back(event);
  }
}

void PowerHistory::HandleActivityEvent(ActivityPowerEvent const& event) {
  // Activity reported during a sleep may be late news from before it, or the sign of a wake that
  // was missed. It is held until EnqueueActivityEvent or the next wake, sleep or stop decides.
  if (m_currentSystemEvent.type == Types::kSleep)
    EnqueueActivityEvent(event);
  else
    AddActivityEvent(event);
}

void PowerHistory::EnqueueActivityEvent(ActivityPowerEvent const& event) {
  m_delayedActivityEvents.push_back(event);
  // With a threshold of 60 and a sleep at 1000, an event at 1030 is just held and one at 1070
  // becomes the possible wake. An event at 1140 is 70 later, so a wake is added at 1070 and all
  // three are replayed. An event at 1100 instead would have moved the possible wake to 1100.
  if (!m_pendingResumeInstant.IsNull() && event.instant - *m_pendingResumeInstant > m_delayedEventThreshold) {
    AddSuspendEvent(PowerEvent{Types::kWake, *m_pendingResumeInstant});
    DequeueActivityEvents();
  } else if (event.instant - m_currentSystemEvent.instant > m_delayedEventThreshold) {
    m_pendingResumeInstant = event.instant;
  }
}

void PowerHistory::AddActivityEvent(ActivityPowerEvent const& event) {
  std::uint32_t const session = event.session;
  std::deque<PowerEvent>& events = m_activityEvents[session];
  // Nothing is known of the session before its first event, which kStart records. An expired event
  // already serves as that beginning, so then none is added.
  if (event.type != Types::kLogOff && events.empty()) {
    auto const expired = m_expiredActivityEvents.find(session);
    if (expired == m_expiredActivityEvents.end() || expired->second.IsNull())
      events.push_back(PowerEvent{Types::kStart, event.instant});
  }
  NullOr<Instant>& last = m_lastActivityInstants[session];
  // Keeps a session's own events in order: one that arrives with an earlier date than the last
  // gets the last one's date.
  Instant const t = last.IsNull() ? event.instant : std::max(event.instant, *last);
  last = t;

  if (event.type == Types::kLogOff) {
    // The references events and last point into the maps erased here, so neither may be used from
    // this point on; t is a copy and stays valid.
    m_activityEvents.erase(session);
    m_expiredActivityEvents.erase(session);
    // A session id comes back for a later log-on: that session's events are its own, not held
    // back to the last one of the session that had the id before.
    m_lastActivityInstants.erase(session);
    m_loggedOnSessions.erase(session);
    m_activeSessions.erase(session);
    // The system follows the sessions that remain. With none left it is logged off; if the one
    // active session leaves and an idle one stays, it becomes idle, unless it is idle already.
    if (m_loggedOnSessions.empty())
      AddGlobalEvent(PowerEvent{Types::kLogOff, t});
    else if (m_activeSessions.empty() && m_currentSystemEvent.type != Types::kIdle)
      AddGlobalEvent(PowerEvent{Types::kIdle, t});
    return;
  }
  events.push_back(PowerEvent{event.type, t});
  switch (event.type) {
    case Types::kActive:
      // Tested before the insert: just the first session to become active makes the system active.
      if (m_activeSessions.empty()) AddGlobalEvent(PowerEvent{Types::kActive, t});
      m_activeSessions.insert(session);
      break;
    case Types::kIdle:
      // Erased before the test: with sessions 1 and 2 active, the system stays active when 1 goes
      // idle and becomes idle when 2 does.
      m_activeSessions.erase(session);
      if (m_activeSessions.empty()) AddGlobalEvent(PowerEvent{Types::kIdle, t});
      break;
    case Types::kLogOn:
      // The first session logs the system on. A further log-on makes it active if all others were
      // idle, and adds no system event if one is active.
      if (m_loggedOnSessions.empty())
        AddGlobalEvent(PowerEvent{Types::kLogOn, t});
      else if (m_activeSessions.empty())
        AddGlobalEvent(PowerEvent{Types::kActive, t});
      MacintoshPlatform::ForceActive();
      m_loggedOnSessions.insert(session);
      m_activeSessions.insert(session);
      break;
    default:
      break;
  }
}

void PowerHistory::DequeueActivityEvents() {
  std::deque<ActivityPowerEvent> delayed;
  // The list is emptied before the replay, and the events go straight to AddActivityEvent, so none
  // of them can be held a second time.
  delayed.swap(m_delayedActivityEvents);
  m_pendingResumeInstant = NullOr<Instant>();
  for (ActivityPowerEvent const& event : delayed) AddActivityEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Displays.

void PowerHistory::TryAddMonitorEvent(MonitorPowerEvent const& event) {
  // When the list is empty the expired event is still the last known state. Comparing with it
  // keeps repeated polls of an unchanged display from adding an event each time.
  MonitorPowerEvent const* latest = !m_monitorEvents.empty() ? &m_monitorEvents.back() : m_expiredMonitorEvent.Get();
  if (latest != nullptr && SameMonitorState(*latest, event)) return;
  m_monitorEvents.push_back(event);
  m_logger.InsertMonitorEvent(event.instant, event.type, event.count);
}

void PowerHistory::MonitorOffTriggered(Instant instant) {
  TryAddMonitorEvent(MonitorPowerEvent{Types::kOff, instant, MacintoshPlatform::GetMonitorCount()});
}

void PowerHistory::TryAddMonitorCountChange() {
  NullOr<unsigned> count;
  try {
    count = MacintoshPlatform::GetMonitorCount();
  } catch (...) {
    LogEntry("Power History: Failed to get the monitor count.");
    return;
  }
  if (count.IsNull()) return;
  // The display state could not be read, so the last known one is carried over and just the count
  // can differ. After kOff with one display, a count of 2 adds kOff with two; an equal count adds
  // nothing. With no earlier event, kOn is assumed.
  PowerEventType type = Types::kOn;
  if (!m_monitorEvents.empty())
    type = m_monitorEvents.back().type;
  else if (!m_expiredMonitorEvent.IsNull())
    type = m_expiredMonitorEvent->type;
  TryAddMonitorEvent(MonitorPowerEvent{type, GetCurrentInstant(), count});
}

void PowerHistory::CheckMonitors(Instant now) {
  if (!m_lastMonitorPoll.IsNull() && now - *m_lastMonitorPoll < m_monitorPollPeriod) return;
  // Set before the query, so that a failed one is not repeated until the period has passed. The
  // first call always polls, since no earlier poll is recorded.
  m_lastMonitorPoll = now;
  NullOr<MonitorPowerEvent> current;
  try {
    current = MacintoshPlatform::GetCurrentMonitorEvent(now);
  } catch (...) {
    LogEntry("Power History: Failed to get monitor information - " + Diagnostic());
    TryAddMonitorCountChange();
    return;
  }
  if (current.IsNull())
    TryAddMonitorCountChange();
  else
    TryAddMonitorEvent(*current);
}

void PowerHistory::CheckCleanup(Instant now) {
  if (!m_lastCleanup.IsNull() && now - *m_lastCleanup < m_forcedCleanupPeriod) return;
  m_lastCleanup = now;
  Instant const cutoff = now - m_trackingWindow;
  // The lists are trimmed before the store, because the returned instant says how far back the
  // store must keep events: back to the expired state, which can lie before the cut-off.
  Instant const monitorCutoff =
      PowerHistoryClearExpiredEvents(m_monitorEvents, m_expiredMonitorEvent, cutoff, m_maximumNumberOfEvents);
  Instant const systemCutoff =
      PowerHistoryClearExpiredEvents(m_systemEvents, m_expiredSystemEvent, cutoff, m_maximumNumberOfEvents);
  // Session events are not in the database, so the returned instant is not needed.
  for (auto& [session, events] : m_activityEvents)
    PowerHistoryClearExpiredEvents(events, m_expiredActivityEvents[session], cutoff, m_maximumNumberOfEvents);
  // After trimming, a list holds at most the maximum, so a full list is found with >=; a test with
  // > could not succeed.
  m_logger.CleanMonitorEvents(monitorCutoff, m_monitorEvents.size() >= m_maximumNumberOfEvents);
  m_logger.CleanSystemEvents(systemCutoff, m_systemEvents.size() >= m_maximumNumberOfEvents);
}
