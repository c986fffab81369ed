#include "Client/Logging/PowerHistory/PowerHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Client/Logging/Log.h"
#include "Client/Logging/PowerHistory/ClientPowerHistoryContext.h"
#include "Client/Logging/PowerHistory/Ports/ApparentServerDate.h"
#include "Client/Logging/PowerHistory/PowerHistorySQLiteLogger.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Mac/Power/PowerTracking.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Inspectors/Mac/Power/FakePowerPlatform.h"

namespace power_history_test {

namespace {

namespace Types = PowerEventTypes;

// The monotonic clock of the history under test; the server date moves with it, less the
// correction a test gives it.
TimeMark g_mark;
std::int64_t g_serverDateCorrection = 0;  // microseconds
TimeMark FakeMarkClock() { return g_mark; }

constexpr std::int64_t kBase = 1'800'000'000;  // seconds since 1970 at mark 0

class FakeServerDate : public ApparentServerDate {
 public:
  Instant GetApparentServerDate() const override {
    return Instant(kBase * 1'000'000 + g_mark.Microseconds() + g_serverDateCorrection);
  }
};

// The SQLite store, with failures on demand and a record of what the history asked of it.
class RecordingLogger : public PowerHistorySQLiteLogger {
 public:
  void Initialize(FileLocation const& location) override {
    if (failInitialize > 0) {
      --failInitialize;
      throw std::runtime_error("disk on fire");
    }
    PowerHistorySQLiteLogger::Initialize(location);
  }
  void ReadMonitorEvents(Instant now, TimeInterval window, NullOr<unsigned> const& count,
                         std::deque<MonitorPowerEvent>& events) override {
    if (failMonitorReads > 0) {
      --failMonitorReads;
      throw std::runtime_error("display table unreadable");
    }
    PowerHistorySQLiteLogger::ReadMonitorEvents(now, window, count, events);
  }
  void InsertSystemEvent(Instant instant, PowerEventType type) override {
    if (failInserts > 0) {
      --failInserts;
      throw std::runtime_error("insert refused");
    }
    inserted.push_back(type);
    PowerHistorySQLiteLogger::InsertSystemEvent(instant, type);
  }
  void CleanSystemEvents(Instant cutoff, bool relabel) override {
    systemCutoff = cutoff;
    systemRelabel = relabel;
    PowerHistorySQLiteLogger::CleanSystemEvents(cutoff, relabel);
  }

  int failInitialize = 0;
  int failMonitorReads = 0;
  int failInserts = 0;
  std::vector<PowerEventType> inserted;
  Instant systemCutoff;
  bool systemRelabel = false;
};

Instant At(std::int64_t seconds) { return Instant((kBase + seconds) * 1'000'000); }
TimeMark Mark(std::int64_t seconds) { return TimeMark(seconds * 1'000'000); }

std::vector<PowerEventType> TypesOf(std::deque<PowerEvent> const& events) {
  std::vector<PowerEventType> types;
  for (PowerEvent const& event : events) types.push_back(event.type);
  return types;
}

class PowerHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        std::string(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + "/zln-powerhistory-XXXXXX";
    m_folder = mkdtemp(pattern.data());
    std::filesystem::create_directories(m_folder / "Logs");
    m_environment = std::make_unique<zln_test::FakeEnvironment>(m_folder / "Logs");
    Log::SetEnvironment(m_environment.get());
    m_database = m_folder / "PowerHistory.db";
    g_mark = Mark(1000);
    g_serverDateCorrection = 0;
    MacintoshPlatform::ForceActive();
    MacintoshPlatform::UnregisterForSystemPowerEvents();
  }
  void TearDown() override {
    Log::SetEnvironment(nullptr);
    std::filesystem::remove_all(m_folder);
  }

  void Initialize(bool enable = true, std::uint32_t maximum = 1000, TimeInterval cleanup = TimeInterval::FromSeconds(3600)) {
    m_history.Initialize(TimeInterval::FromSeconds(14 * 86400), TimeInterval::FromSeconds(60), cleanup,
                         TimeInterval::FromSeconds(120), TimeInterval::FromSeconds(300), maximum, enable,
                         FileLocation(UTF8Ref(m_database.string())));
  }
  void Drain() { m_history.ProcessEventsAndMonitors(); }
  // The client log's entries of the power history.
  std::vector<std::string> Entries() const {
    std::vector<std::string> entries;
    for (std::string const& line : m_environment->debug)
      if (line.rfind("Power History:", 0) == 0) entries.push_back(line);
    return entries;
  }
  std::vector<std::string> Rows(std::string const& sql) {
    SQLite::AutoDatabase database = OpenSQLiteDatabase(FileLocation(UTF8Ref(m_database.string())),
                                                       TimeInterval(INT64_MAX), ReadWriteConnection);
    SQLite::AutoStmt statement = SQLite::prepare(database, sql.c_str());
    SQLite::Stepper stepper(statement);
    std::vector<std::string> rows;
    while (stepper.step() == SQLite::kRow) rows.emplace_back(reinterpret_cast<char const*>(SQLite::column_text(statement, 0)));
    return rows;
  }

  std::filesystem::path m_folder;
  std::filesystem::path m_database;
  std::unique_ptr<zln_test::FakeEnvironment> m_environment;
  zln_test::FakePowerPlatform m_platform;
  FakeServerDate m_serverDate;
  RecordingLogger m_logger;
  PowerHistory m_history{m_logger, m_serverDate, &FakeMarkClock};
};

TEST_F(PowerHistoryTest, SessionsLogOnAndOff) {
  Initialize();
  m_history.LogOnEventTriggered(7);
  Drain();
  EXPECT_EQ(TypesOf(m_history.GetSystemPowerEvents()), (std::vector<PowerEventType>{1, 103}));
  EXPECT_EQ(m_history.GetActivityEvents(7), (std::deque<PowerEvent>{{1, At(1000)}, {103, At(1000)}}));
  g_mark = Mark(1010);
  m_history.LogOnEventTriggered(8);
  m_history.IdleEventTriggered(Mark(1005), 8);  // clamped to the log-on before it
  m_history.LogOffEventTriggered(7);  // the idle session stays: the machine is idle
  Drain();
  EXPECT_EQ(m_history.GetActivityEvents(8), (std::deque<PowerEvent>{{1, At(1010)}, {103, At(1010)}, {102, At(1010)}}));
  EXPECT_TRUE(m_history.GetActivityEvents(7).empty());
  m_history.LogOffEventTriggered(8);
  Drain();
  EXPECT_EQ(TypesOf(m_history.GetSystemPowerEvents()), (std::vector<PowerEventType>{1, 103, 102, 104}));
  EXPECT_EQ(m_logger.inserted, (std::vector<PowerEventType>{103, 102, 104}));
  EXPECT_EQ(Rows("select EventType from SYSTEM_HISTORY order by EventId"),
            (std::vector<std::string>{"1", "103", "102", "104"}));
}

// Session 8 keeps the machine logged on and active, so that no system event holds the later
// events back; the server date is then corrected back, and session 7's id comes back.
TEST_F(PowerHistoryTest, ASessionIdUsedAgainAfterALogOffStartsAfresh) {
  Initialize();
  m_history.LogOnEventTriggered(8);
  m_history.LogOnEventTriggered(7);
  Drain();
  g_mark = Mark(1100);
  m_history.ActiveEventTriggered(Mark(1100), 7);
  m_history.LogOffEventTriggered(7);
  Drain();
  g_serverDateCorrection = -50'000'000;
  m_history.LogOnEventTriggered(7);
  Drain();
  EXPECT_EQ(m_history.GetActivityEvents(7), (std::deque<PowerEvent>{{1, At(1050)}, {103, At(1050)}}));
}

TEST_F(PowerHistoryTest, EnablingLogsOnTheSessionsThePlatformReports) {
  Initialize(false);
  EXPECT_FALSE(std::filesystem::exists(m_database));
  m_platform.sessions = {5};
  m_history.EnablePowerHistoryTriggered();
  Drain();
  EXPECT_TRUE(m_history.IsEnabled());
  EXPECT_EQ(TypesOf(m_history.GetSystemPowerEvents()), (std::vector<PowerEventType>{1, 103}));
  EXPECT_EQ(TypesOf(m_history.GetActivityEvents(5)), (std::vector<PowerEventType>{1, 103}));
}

TEST_F(PowerHistoryTest, ASecondSleepInfersTheMissedWake) {
  Initialize();
  m_history.SuspendTriggered(Mark(1100));
  m_history.SuspendTriggered(Mark(1200));
  Drain();
  EXPECT_EQ(m_history.GetSystemPowerEvents(),
            (std::deque<PowerEvent>{{1, At(1000)}, {5, At(1100)}, {7, At(1200)}, {5, At(1200)}}));

  // With activity held back, the wake is placed at the last of it.
  m_history.LogOnEventTriggered(9);
  m_history.ResumeTriggered(Mark(1300));
  m_history.SuspendTriggered(Mark(1400));
  m_history.ActiveEventTriggered(Mark(1410), 9);
  m_history.SuspendTriggered(Mark(1420));
  Drain();
  std::deque<PowerEvent> const system = m_history.GetSystemPowerEvents();
  EXPECT_EQ(std::deque<PowerEvent>(system.end() - 3, system.end()),
            (std::deque<PowerEvent>{{5, At(1400)}, {7, At(1410)}, {5, At(1420)}}));
  EXPECT_EQ(TypesOf(m_history.GetActivityEvents(9)), (std::vector<PowerEventType>{1, 103, 5, 7, 101, 5}));
}

// With several activity events held back during the sleep (none far enough into it to show the
// wake), the missed wake is placed at the last of them, not the first.
TEST_F(PowerHistoryTest, ASecondSleepPlacesTheMissedWakeAtTheLastHeldActivity) {
  Initialize();
  m_history.LogOnEventTriggered(9);
  m_history.SuspendTriggered(Mark(1100));
  m_history.ActiveEventTriggered(Mark(1110), 9);
  m_history.IdleEventTriggered(Mark(1150), 9);
  m_history.ActiveEventTriggered(Mark(1180), 9);
  m_history.SuspendTriggered(Mark(1200));
  Drain();
  std::deque<PowerEvent> const system = m_history.GetSystemPowerEvents();
  auto const sleep = std::find(system.begin(), system.end(), PowerEvent{5, At(1100)});
  ASSERT_NE(sleep, system.end());
  ASSERT_NE(sleep + 1, system.end());
  EXPECT_EQ(sleep[1], (PowerEvent{7, At(1180)}));
  EXPECT_EQ(system.back(), (PowerEvent{5, At(1200)}));
}

// A message marked before the current system event is placed at that event: the history never
// goes back behind it, for a session's events and a display event alike.
TEST_F(PowerHistoryTest, SessionAndDisplayEventsMarkedEarlierAreRaisedToTheCurrentSystemEvent) {
  Initialize();
  m_history.SuspendTriggered(Mark(1100));
  m_history.ResumeTriggered(Mark(1200));
  m_history.ActiveEventTriggered(Mark(1150), 6);
  Drain();
  std::deque<PowerEvent> const session = m_history.GetActivityEvents(6);
  ASSERT_FALSE(session.empty());
  for (PowerEvent const& event : session) EXPECT_EQ(event.instant, At(1200)) << event.type;
  EXPECT_EQ(session.back().type, 101);

  // A sleep marked before the wake: the display goes off at the wake too.
  m_history.SuspendTriggered(Mark(1190));
  Drain();
  EXPECT_EQ(m_history.GetSystemPowerEvents().back(), (PowerEvent{5, At(1200)}));
  ASSERT_FALSE(m_history.GetMonitorPowerEvents().empty());
  EXPECT_EQ(m_history.GetMonitorPowerEvents().back().type, 3);
  EXPECT_EQ(m_history.GetMonitorPowerEvents().back().instant, At(1200));
}

TEST_F(PowerHistoryTest, ActivityLongAfterASleepReleasesTheHeldEventsAtTheInferredWake) {
  Initialize();
  m_history.LogOnEventTriggered(4);
  m_history.SuspendTriggered(Mark(1100));
  m_history.ActiveEventTriggered(Mark(1300), 4);  // more than 120 s into the sleep: the wake came
  Drain();
  EXPECT_EQ(TypesOf(m_history.GetSystemPowerEvents()), (std::vector<PowerEventType>{1, 103, 5}));
  m_history.IdleEventTriggered(Mark(1500), 4);
  Drain();
  std::deque<PowerEvent> const system = m_history.GetSystemPowerEvents();
  EXPECT_EQ(std::deque<PowerEvent>(system.end() - 3, system.end()),
            (std::deque<PowerEvent>{{5, At(1100)}, {7, At(1300)}, {102, At(1500)}}));
  EXPECT_EQ(TypesOf(m_history.GetActivityEvents(4)), (std::vector<PowerEventType>{1, 103, 5, 7, 101, 102}));
}

TEST_F(PowerHistoryTest, AStopWhileAsleepWakesFirstAndEndsThePass) {
  Initialize();
  m_history.SuspendTriggered(Mark(1100));
  g_mark = Mark(1100);
  m_platform.asleep = true;
  Drain();
  m_history.StopTriggered();
  m_history.LogOnEventTriggered(3);
  Drain();
  EXPECT_EQ(m_history.GetSystemPowerEvents(),
            (std::deque<PowerEvent>{{1, At(1000)}, {5, At(1100)}, {7, At(1100)}, {3, At(1100)}}));
  EXPECT_TRUE(m_history.GetActivityEvents(3).empty());
  EXPECT_EQ(m_history.GetMonitorPowerEvents(),
            (std::deque<MonitorPowerEvent>{{1, At(1000), 1u}, {3, At(1100), 1u}}));
}

TEST_F(PowerHistoryTest, MarksBeforeTheCurrentEventAreClamped) {
  Initialize();
  m_history.SuspendTriggered(Mark(1100));
  m_history.ResumeTriggered(Mark(900));
  Drain();
  EXPECT_EQ(m_history.GetSystemPowerEvents().back(), (PowerEvent{7, At(1100)}));
}

TEST_F(PowerHistoryTest, TrimmingByCountKeepsTheNewestAndRelabelsTheStart) {
  Initialize(true, 10, TimeInterval());
  for (int i = 1; i <= 14; ++i) {
    if (i % 2 == 1)
      m_history.SuspendTriggered(Mark(1000 + i));
    else
      m_history.ResumeTriggered(Mark(1000 + i));
  }
  Drain();
  std::deque<PowerEvent> const system = m_history.GetSystemPowerEvents();
  ASSERT_EQ(system.size(), 11u);
  EXPECT_EQ(system.front(), (PowerEvent{1, At(1004)}));
  EXPECT_EQ(system[1], (PowerEvent{5, At(1005)}));
  EXPECT_EQ(m_logger.systemCutoff, At(1004));
  EXPECT_TRUE(m_logger.systemRelabel);
  std::vector<std::string> const stored = Rows("select EventType from SYSTEM_HISTORY order by EventId");
  ASSERT_EQ(stored.size(), 11u);
  EXPECT_EQ(stored.front(), "1");
}

TEST_F(PowerHistoryTest, WhileDisabledOnlySettingsApply) {
  Initialize(false);
  m_history.SetTrackingWindowTriggered(TimeInterval::FromSeconds(86400));
  m_history.SuspendTriggered(Mark(1100));
  Drain();
  EXPECT_EQ(m_history.GetTrackingWindow(), TimeInterval::FromSeconds(86400));
  EXPECT_TRUE(m_history.GetSystemPowerEvents().empty());
  EXPECT_TRUE(m_logger.inserted.empty());
  EXPECT_FALSE(std::filesystem::exists(m_database));
}

TEST_F(PowerHistoryTest, ADamagedDatabaseIsSetAsideAndTrackingStarts) {
  std::ofstream(m_database) << "this is no database, and it is long enough to be read as a header by SQLite";
  Initialize();
  EXPECT_TRUE(m_history.IsEnabled());
  std::vector<std::string> const entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0],
            "Power History: Failed to Initialize once, backing up log and trying to initialize with clean "
            "logs:file is not a database (SQLite error 0-26). Backup successfully made as " +
                m_database.string() + ".bak");
  EXPECT_EQ(TypesOf(m_history.GetSystemPowerEvents()), (std::vector<PowerEventType>{1}));
}

TEST_F(PowerHistoryTest, ALoadThatFailsHalfwayLeavesNothingOfTheOldDatabase) {
  m_logger.failMonitorReads = 1;  // the system events are read, the display events are not
  Initialize();
  EXPECT_TRUE(m_history.IsEnabled());
  EXPECT_EQ(m_history.GetSystemPowerEvents(), (std::deque<PowerEvent>{{1, At(1000)}}));
  EXPECT_EQ(Rows("select EventType from SYSTEM_HISTORY"), (std::vector<std::string>{"1"}));
}

TEST_F(PowerHistoryTest, TwoFailedLoadsLeaveTrackingOff) {
  struct Case {
    bool byMessage;
    std::string once;
    std::string twice;
  };
  for (Case const& c :
       {Case{false, "Power History: Failed to Initialize once, backing up log and trying to initialize with clean logs:",
             "Power History: Failed to Initialize twice, disabling power tracking:"},
        Case{true,
             "Power History: Failed to enable power tracking once, backing up log and trying to enable with clean "
             "logs:",
             "Power History: Failed to enable power tracking twice, disabling power tracking:"}}) {
    SCOPED_TRACE(c.once);
    m_environment->debug.clear();
    m_logger.failInitialize = 2;
    Initialize(!c.byMessage);
    if (c.byMessage) {
      m_history.EnablePowerHistoryTriggered();
      Drain();
    }
    EXPECT_FALSE(m_history.IsEnabled());
    std::vector<std::string> const entries = Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].rfind(c.once + "disk on fire. Failed to create backup: ", 0), 0u) << entries[0];
    EXPECT_EQ(entries[1], c.twice + "disk on fire");
  }
}

TEST_F(PowerHistoryTest, AMessageThatFailsDoesNotCostTheOnesBehindIt) {
  Initialize();
  m_logger.inserted.clear();
  m_logger.failInserts = 1;
  m_history.SuspendTriggered(Mark(1100));
  m_history.SuspendTriggered(Mark(1200));  // infers the wake it missed
  Drain();
  EXPECT_EQ(m_logger.inserted, (std::vector<PowerEventType>{Types::kWake, Types::kSleep}));
  EXPECT_EQ(Entries(),
            (std::vector<std::string>{"Power History: Failed to process system and monitor events - insert refused"}));
}

TEST_F(PowerHistoryTest, AFailingDropDeletesTheDatabase) {
  Initialize();
  m_history.SuspendTriggered(Mark(1100));
  Drain();
  {
    SQLite::AutoDatabase database = OpenSQLiteDatabase(FileLocation(UTF8Ref(m_database.string())),
                                                       TimeInterval(INT64_MAX), ReadWriteConnection);
    SQLite::exec(database, "drop index ix_monitortime");
  }
  std::ofstream(m_database.string() + "-wal") << "a log the database no longer uses";
  m_history.DisablePowerHistoryTriggered();
  Drain();
  EXPECT_FALSE(m_history.IsEnabled());
  EXPECT_FALSE(std::filesystem::exists(m_database));
  EXPECT_FALSE(std::filesystem::exists(m_database.string() + "-wal"));
  EXPECT_TRUE(m_history.GetSystemPowerEvents().empty());
  EXPECT_TRUE(m_history.GetMonitorPowerEvents().empty());
  std::vector<std::string> const entries = Entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].rfind("Power History: Failed to clear database while disabling, will remove PowerHistory.db "
                             "entirely: no such index: ix_monitortime",
                             0),
            0u)
      << entries[0];
}

TEST_F(PowerHistoryTest, DisplayPollsRecordChanges) {
  Initialize();
  Drain();  // the same state as at the start: nothing new
  ASSERT_EQ(m_history.GetMonitorPowerEvents().size(), 1u);
  m_platform.count = 2u;
  g_mark = Mark(1060);
  Drain();
  g_mark = Mark(1070);
  m_platform.asleep = true;
  Drain();  // within the poll period
  g_mark = Mark(1130);
  Drain();
  m_platform.displaysFail = true;
  g_mark = Mark(1190);
  Drain();  // a failed poll records a count change only: the same state
  m_platform.count = 3u;
  g_mark = Mark(1250);
  Drain();
  m_platform.displaysFail = false;
  m_platform.asleep = NullOr<bool>();
  m_platform.countFails = true;
  g_mark = Mark(1310);
  Drain();
  EXPECT_EQ(m_history.GetMonitorPowerEvents(),
            (std::deque<MonitorPowerEvent>{{1, At(1000), 1u}, {2, At(1060), 2u}, {3, At(1130), 2u}, {3, At(1250), 3u}}));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Power History: Failed to get monitor information - displays unreadable",
                                                 "Power History: Failed to get monitor information - displays unreadable",
                                                 "Power History: Failed to get the monitor count."}));
}

TEST_F(PowerHistoryTest, ALongerWindowMarksTheFirstEventsAsTheStart) {
  Initialize();
  m_history.SuspendTriggered(Mark(1100));
  g_mark = Mark(1100);
  m_platform.asleep = true;
  Drain();
  m_history.SetTrackingWindowTriggered(TimeInterval::FromSeconds(86400));  // shorter: nothing yet
  m_history.SetTrackingWindowTriggered(TimeInterval::FromSeconds(30 * 86400));
  Drain();
  EXPECT_EQ(m_history.GetSystemPowerEvents(), (std::deque<PowerEvent>{{1, At(1000)}, {1, At(1000)}, {5, At(1100)}}));
  EXPECT_EQ(m_history.GetMonitorPowerEvents().front(), (MonitorPowerEvent{1, At(1000), 1u}));
  EXPECT_EQ(m_history.GetMonitorPowerEvents().size(), 3u);
}

TEST_F(PowerHistoryTest, AnEqualWindowChangesNothing) {
  Initialize();
  m_history.SuspendTriggered(Mark(1100));
  Drain();
  std::deque<PowerEvent> const system = m_history.GetSystemPowerEvents();
  std::deque<MonitorPowerEvent> const monitors = m_history.GetMonitorPowerEvents();
  m_history.SetTrackingWindowTriggered(TimeInterval::FromSeconds(14 * 86400));
  Drain();
  EXPECT_EQ(m_history.GetSystemPowerEvents(), system);
  EXPECT_EQ(m_history.GetMonitorPowerEvents(), monitors);
}

TEST_F(PowerHistoryTest, SleepAndWakeNeverBecomeTheStateAtTheStartOfTheWindow) {
  Initialize(true, 1000, TimeInterval());
  m_history.LogOnEventTriggered(6);
  m_history.SuspendTriggered(Mark(1100));
  m_history.ResumeTriggered(Mark(1200));
  m_history.SetTrackingWindowTriggered(TimeInterval::FromSeconds(50));
  g_mark = Mark(1300);
  Drain();
  // Everything lies before the cut-off; the machine was last known logged on, whatever sleeps
  // and wakes followed.
  EXPECT_EQ(m_history.GetSystemPowerEvents(), (std::deque<PowerEvent>{{103, At(1000)}}));
  EXPECT_EQ(m_history.GetActivityEvents(6), (std::deque<PowerEvent>{{103, At(1000)}}));
  EXPECT_EQ(m_logger.systemCutoff, At(1000));
}

// One step of a script: a message and the second it carries (log-ons and log-offs are stamped
// when posted, so the clock is set to it first).
struct Step {
  enum Kind { LogOn, LogOff, Active, Idle, Sleep, Wake, GlobalActive, GlobalIdle } kind;
  std::int64_t second;
  std::uint32_t session = 0;
};

struct TransitionCase {
  char const* name;
  std::vector<Step> steps;
  std::vector<PowerEventType> system;
  std::uint32_t session;  // whose activity list is checked
  std::vector<PowerEventType> activity;
};

void PrintTo(TransitionCase const& c, std::ostream* out) { *out << c.name; }

class Transitions : public PowerHistoryTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(Transitions, FollowTheStateOfTheSessionsAndTheSystem) {
  TransitionCase const& c = GetParam();
  Initialize();
  for (Step const& step : c.steps) {
    TimeMark const mark = Mark(step.second);
    g_mark = mark;
    switch (step.kind) {
      case Step::LogOn:
        m_history.LogOnEventTriggered(step.session);
        break;
      case Step::LogOff:
        m_history.LogOffEventTriggered(step.session);
        break;
      case Step::Active:
        m_history.ActiveEventTriggered(mark, step.session);
        break;
      case Step::Idle:
        m_history.IdleEventTriggered(mark, step.session);
        break;
      case Step::Sleep:
        m_history.SuspendTriggered(mark);
        break;
      case Step::Wake:
        m_history.ResumeTriggered(mark);
        break;
      case Step::GlobalActive:
        m_history.GlobalActiveEventTriggered(mark);
        break;
      case Step::GlobalIdle:
        m_history.GlobalIdleEventTriggered(mark);
        break;
    }
  }
  Drain();
  EXPECT_EQ(TypesOf(m_history.GetSystemPowerEvents()), c.system);
  EXPECT_EQ(TypesOf(m_history.GetActivityEvents(c.session)), c.activity);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Transitions,
    ::testing::Values(
        TransitionCase{"SecondLogOnWhileOneIsActive",
                       {{Step::LogOn, 1000, 1}, {Step::LogOn, 1010, 2}},
                       {1, 103},
                       2,
                       {1, 103}},
        TransitionCase{"SecondLogOnWhileTheOtherIsIdle",
                       {{Step::LogOn, 1000, 1}, {Step::Idle, 1005, 1}, {Step::LogOn, 1010, 2}},
                       {1, 103, 102, 101},
                       2,
                       {1, 103}},
        TransitionCase{
            "ActivityBesideAnActiveSession",
            {{Step::LogOn, 1000, 1}, {Step::LogOn, 1010, 2}, {Step::Idle, 1020, 2}, {Step::Active, 1030, 2}},
            {1, 103},
            2,
            {1, 103, 102, 101}},
        TransitionCase{
            "TheLastActiveSessionGoingIdle",
            {{Step::LogOn, 1000, 1}, {Step::LogOn, 1010, 2}, {Step::Idle, 1020, 1}, {Step::Idle, 1030, 2}},
            {1, 103, 102},
            1,
            {1, 103, 102}},
        TransitionCase{"LogOffBesideAnActiveSession",
                       {{Step::LogOn, 1000, 1}, {Step::LogOn, 1010, 2}, {Step::LogOff, 1020, 1}},
                       {1, 103},
                       1,
                       {}},
        TransitionCase{"LogOffBesideAnIdleSessionWhenTheMachineIsIdleAlready",
                       {{Step::LogOn, 1000, 1},
                        {Step::LogOn, 1010, 2},
                        {Step::Idle, 1020, 1},
                        {Step::Idle, 1030, 2},
                        {Step::LogOff, 1040, 2}},
                       {1, 103, 102},
                       1,
                       {1, 103, 102}},
        TransitionCase{"MachineWideActivityWithoutSessions",
                       {{Step::GlobalIdle, 1010}, {Step::GlobalActive, 1020}},
                       {1},
                       0,
                       {}},
        TransitionCase{"MachineWideActivityWithASession",
                       {{Step::LogOn, 1000, 1}, {Step::GlobalIdle, 1010}, {Step::GlobalActive, 1020}},
                       {1, 103, 102, 101},
                       1,
                       {1, 103}},
        TransitionCase{"AWakeWithoutASleepLeavesTheSessionsAlone",
                       {{Step::LogOn, 1000, 1}, {Step::Wake, 1010}},
                       {1, 103, 7},
                       1,
                       {1, 103}},
        TransitionCase{"ASleepAndWakeReachEverySession",
                       {{Step::LogOn, 1000, 1}, {Step::Sleep, 1010}, {Step::Wake, 1020}},
                       {1, 103, 5, 7},
                       1,
                       {1, 103, 5, 7}},
        // Activity exactly the threshold into a sleep does not yet say that the wake came.
        TransitionCase{
            "ActivityAtTheThresholdIntoASleep",
            {{Step::LogOn, 1000, 1}, {Step::Sleep, 1100}, {Step::Active, 1220, 1}, {Step::Idle, 1400, 1}},
            {1, 103, 5},
            1,
            {1, 103, 5}},
        TransitionCase{
            "ActivityPastTheThresholdIntoASleep",
            {{Step::LogOn, 1000, 1}, {Step::Sleep, 1100}, {Step::Active, 1221, 1}, {Step::Idle, 1400, 1}},
            {1, 103, 5, 7, 102},
            1,
            {1, 103, 5, 7, 101, 102}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(PowerHistoryTest, MessagesFromAnotherThreadArriveInOrder) {
  Initialize(false);
  constexpr std::int64_t kLast = 2000;
  std::thread producer([this] {
    for (std::int64_t seconds = 1; seconds <= kLast; ++seconds)
      m_history.SetTrackingWindowTriggered(TimeInterval::FromSeconds(seconds));
  });
  // Every pass sees a later window than the one before, never an earlier one.
  TimeInterval seen;
  while (seen < TimeInterval::FromSeconds(kLast)) {
    Drain();
    ASSERT_GE(m_history.GetTrackingWindow(), seen);
    seen = m_history.GetTrackingWindow();
  }
  producer.join();
}

TEST_F(PowerHistoryTest, TheContextAnswersOnlyWithAHistory) {
  ClientPowerHistoryContext context;
  EXPECT_THROW(context.GetSystemPowerEvents(), InvalidPowerHistory);
  Initialize();
  context.SetPowerHistory(&m_history);
  EXPECT_EQ(context.GetSystemPowerEvents(), m_history.GetSystemPowerEvents());
  EXPECT_EQ(context.GetCurrentInstant(), At(1000));
}

}  // namespace

}  // namespace power_history_test
