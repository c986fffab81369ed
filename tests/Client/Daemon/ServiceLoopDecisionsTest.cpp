// The service loop's decisions over a clock and doubles of their own: quiet mode, the command
// poll, the monotonic clock's regression, gathering's choice, evaluation completion with the
// deferred report command, the usage statistics' switch and the power history's first pass.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ServiceLoopDecisions.h"

namespace service_loop_decisions_test {
namespace {

// The local zone of these tests is UTC, so that local times are plain to write.
class UtcZone : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};
::testing::Environment* const kZone = ::testing::AddGlobalTestEnvironment(new UtcZone);

constexpr std::int64_t kDaySeconds = 86400;
// 2026-03-10 00:00:00 UTC.
constexpr std::int64_t kMidnight = 1773100800;

Instant At(std::int64_t hours, std::int64_t minutes, std::int64_t seconds = 0) {
  return Instant(0) + TimeInterval::FromSeconds(kMidnight + hours * 3600 + minutes * 60 + seconds);
}

// ---- Quiet start times

TEST(QuietStartTime, ParsesHoursAndMinutes) {
  struct Case {
    char const* text;
    bool valid;
    std::uint32_t hours, minutes;
  };
  Case const cases[] = {
      {"22:30", true, 22, 30}, {"0:0", true, 0, 0},   {"23:59", true, 23, 59}, {"07:05", true, 7, 5},
      {"22:30:15", true, 22, 30}, {"22", false, 0, 0}, {"24:00", false, 0, 0}, {"7:60", false, 0, 0},
      {":30", false, 0, 0},     {"22:", false, 0, 0}, {"2a:30", false, 0, 0}, {"22:3b", false, 0, 0},
      {" 22:30", false, 0, 0},  {"-1:30", false, 0, 0}, {"", false, 0, 0},
      {"99999999999999999999:00", false, 0, 0}, {"1:99999999999999999999", false, 0, 0},
  };
  for (Case const& c : cases) {
    std::optional<QuietStartTime> const parsed = ParseQuietStartTime(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(parsed->hours, c.hours) << c.text;
    EXPECT_EQ(parsed->minutes, c.minutes) << c.text;
  }
}

TEST(QuietModeWindow, DurationMustLieFromOneSecondTo72000) {
  EXPECT_FALSE(QuietModeWindow("22:30", 0, At(22, 40)));
  EXPECT_FALSE(QuietModeWindow("22:30", 72001, At(22, 40)));
  ASSERT_TRUE(QuietModeWindow("22:30", 1, At(22, 40)));
  std::optional<QuietWindow> const longest = QuietModeWindow("22:30", 72000, At(22, 40));
  ASSERT_TRUE(longest);
  EXPECT_EQ(longest->end - longest->start, TimeInterval::FromSeconds(72000));
}

TEST(QuietModeWindow, WindowOverMidnightIsYesterdaysAfterMidnight) {
  std::optional<QuietWindow> const window = QuietModeWindow("23:00", 7200, At(24, 30));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->start, At(23, 0));
  EXPECT_EQ(window->end, At(25, 0));
  EXPECT_TRUE(window->Contains(At(24, 30)));

  std::optional<QuietWindow> const before = QuietModeWindow("23:00", 7200, At(22, 59));
  ASSERT_TRUE(before);
  EXPECT_EQ(before->start, At(23, 0));
  EXPECT_FALSE(before->Contains(At(22, 59)));
}

TEST(QuietModeWindow, EndIsExclusiveAndStartInclusive) {
  std::optional<QuietWindow> const window = QuietModeWindow("10:00", 600, At(10, 5));
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->Contains(At(10, 0)));
  EXPECT_TRUE(window->Contains(At(10, 9, 59)));
  EXPECT_FALSE(window->Contains(At(10, 10)));
  EXPECT_FALSE(window->Contains(At(9, 59, 59)));
}

// ---- The quiet-mode step

class FakeQuietMode : public QuietModePorts {
 public:
  bool ActionActive() override { return actionActive; }
  bool QuietEnabled() override { return enabled; }
  std::string QuietStart() override { return start; }
  std::uint32_t QuietSeconds() override { return seconds; }
  Instant Now() override { return now; }
  bool MarkBusy() override {
    calls.push_back("busy");
    bool const was = busy;
    busy = true;
    return was;
  }
  void ClearBusy() override {
    calls.push_back("clear-busy");
    busy = false;
  }
  void PauseWork() override { calls.push_back("pause"); }
  void ResumeCompliance() override { calls.push_back("resume-compliance"); }
  void StartQuietModeUI(QuietWindow const& window) override {
    calls.push_back("ui-start");
    uiWindow = window;
  }
  void EndQuietModeUI() override { calls.push_back("ui-end"); }
  void Log(std::string const& line) override { calls.push_back(line); }
  void SleepUninterruptible(std::uint32_t total, std::uint32_t slice) override {
    calls.push_back("sleep " + std::to_string(total) + "/" + std::to_string(slice));
    now += TimeInterval::FromMilliseconds(total);
    if (++sleeps == stopAfterSleeps) stop = true;
  }
  bool StopRequested() override { return stop; }
  void BeginProcessLoop() override { calls.push_back("process-loop"); }

  bool actionActive = false;
  bool enabled = true;
  std::string start = "23:00";
  std::uint32_t seconds = 7200;
  Instant now = At(24, 58);
  bool busy = false;
  bool stop = false;
  int sleeps = 0;
  int stopAfterSleeps = -1;
  QuietWindow uiWindow;
  std::vector<std::string> calls;
};

TEST(QuietModeStep, WaitsThroughTheWindowInMinuteSleeps) {
  FakeQuietMode quiet;
  EXPECT_TRUE(QuietModeStep(quiet));
  std::vector<std::string> const expected{"busy",         "pause", "ui-start",         "Start quiet mode.",
                                          "sleep 60000/250", "process-loop", "sleep 60000/250", "process-loop",
                                          "ui-end",       "End quiet mode.", "resume-compliance", "clear-busy"};
  EXPECT_EQ(quiet.calls, expected);
  EXPECT_EQ(quiet.uiWindow.start, At(23, 0));
  EXPECT_EQ(quiet.uiWindow.end, At(25, 0));
  EXPECT_FALSE(quiet.busy);
}

TEST(QuietModeStep, AStopEndsTheWaitAndAnEarlierBusyMarkStays) {
  FakeQuietMode quiet;
  quiet.now = At(23, 1);
  quiet.busy = true;
  quiet.stopAfterSleeps = 1;
  EXPECT_TRUE(QuietModeStep(quiet));
  EXPECT_EQ(quiet.sleeps, 1);
  EXPECT_TRUE(quiet.busy);
  ASSERT_GE(quiet.calls.size(), 3u);
  EXPECT_EQ(quiet.calls[quiet.calls.size() - 3], "ui-end");
  EXPECT_EQ(quiet.calls[quiet.calls.size() - 2], "End quiet mode.");
  EXPECT_EQ(quiet.calls.back(), "resume-compliance");
}

TEST(QuietModeStep, NeverEntersOutsideTheWindowOrWithAnActionOrWhenOff) {
  struct Case {
    char const* name;
    bool actionActive, enabled;
    char const* start;
    std::uint32_t seconds;
    Instant now;
  };
  Case const cases[] = {
      {"no minutes", false, true, "22", 7200, At(22, 10)},
      {"hour 24", false, true, "24:00", 7200, At(0, 10)},
      {"minute 60", false, true, "7:60", 7200, At(8, 10)},
      {"no hours", false, true, ":30", 7200, At(0, 40)},
      {"zero seconds", false, true, "22:30", 0, At(22, 30)},
      {"too long", false, true, "22:30", 72001, At(22, 31)},
      {"before the start", false, true, "23:00", 7200, At(22, 59)},
      {"an action runs", true, true, "23:00", 7200, At(23, 30)},
      {"switched off", false, false, "23:00", 7200, At(23, 30)},
  };
  for (Case const& c : cases) {
    FakeQuietMode quiet;
    quiet.actionActive = c.actionActive;
    quiet.enabled = c.enabled;
    quiet.start = c.start;
    quiet.seconds = c.seconds;
    quiet.now = c.now;
    EXPECT_FALSE(QuietModeStep(quiet)) << c.name;
    EXPECT_TRUE(quiet.calls.empty()) << c.name;
  }
}

// The quiet-mode sleep of the control manager: a waiting command does not end it, a stop does
// within a slice.
TEST(QuietModeSleep, OnlyAStopEndsTheControlManagersUninterruptibleSleep) {
  ControlManager control;
  control.NewMessageArrived();
  std::atomic<bool> done{false};
  auto const begun = std::chrono::steady_clock::now();
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_FALSE(done.load()) << "a waiting command ended the quiet sleep";
    control.SetStopRequest(StopReason::ServiceStopRequest);
  });
  control.Sleep(kQuietSleepMilliseconds, kQuietSleepSlice, false);
  done = true;
  auto const took = std::chrono::steady_clock::now() - begun;
  stopper.join();
  EXPECT_GE(took, std::chrono::milliseconds(600));
  EXPECT_LT(took, std::chrono::milliseconds(600 + 250 + 400));
}

// ---- Command poll

TEST(CommandPollTimer, FirstPassPollsThenOnlyAfterTheInterval) {
  CommandPollTimer timer;
  Instant const start = At(12, 0);
  EXPECT_TRUE(timer.Due(true, 300, start));
  EXPECT_EQ(timer.LastPoll(), start);
  EXPECT_FALSE(timer.Due(true, 300, start + TimeInterval::FromSeconds(300)));
  EXPECT_TRUE(timer.Due(true, 300, start + TimeInterval::FromSeconds(301)));
  EXPECT_EQ(timer.LastPoll(), start + TimeInterval::FromSeconds(301));
}

TEST(CommandPollTimer, AClockSetBackBeforeTheLastPollPollsAtOnce) {
  CommandPollTimer timer;
  ASSERT_TRUE(timer.Due(true, 3600, At(12, 0)));
  EXPECT_FALSE(timer.Due(true, 3600, At(12, 0)));
  EXPECT_TRUE(timer.Due(true, 3600, At(11, 59, 59)));
  EXPECT_EQ(timer.LastPoll(), At(11, 59, 59));
}

TEST(CommandPollTimer, DisabledNeverPollsAndKeepsTheLastTime) {
  CommandPollTimer timer;
  EXPECT_FALSE(timer.Due(false, 0, At(12, 0)));
  EXPECT_EQ(timer.LastPoll(), Instant(0));
  EXPECT_TRUE(timer.Due(true, 0, At(12, 0)));
}

// ---- Clock check

TEST(TimeMarkWatch, OnlyAStepBackIsARegressionAndItIsReportedOnce) {
  TimeMarkWatch watch;
  EXPECT_FALSE(watch.Regressed(TimeMark(100)));
  EXPECT_FALSE(watch.Regressed(TimeMark(100)));
  EXPECT_FALSE(watch.Regressed(TimeMark(200)));
  EXPECT_TRUE(watch.Regressed(TimeMark(150)));
  EXPECT_FALSE(watch.Regressed(TimeMark(160)));
  EXPECT_STREQ(kTimeMarkRegressionLine, "TimeMark regression");
}

// ---- Gathering

class FakeGather : public GatherStepPorts {
 public:
  bool AllowGather() override { return allow; }
  bool GatherAllPending() override { return all; }
  bool GatherActionPending() override { return action; }
  bool GatherMailboxPending() override { return mailbox; }
  bool GatherSelectedPending() override { return selected; }
  void ClearGatherPending() override {
    calls += "clear;";
    all = action = mailbox = selected = false;
  }
  void GatherAll() override { calls += "all;"; }
  void AutomaticGather(bool forced) override { calls += forced ? "auto-forced;" : "auto;"; }
  void MarkMailboxToGather() override { calls += "mailbox;"; }
  void GatherAction() override { calls += "action;"; }

  bool allow = true, all = false, action = false, mailbox = false, selected = false;
  std::string calls;
};

TEST(GatherStep, FlagTable) {
  struct Case {
    bool all, action, mailbox, selected;
    char const* calls;
  };
  Case const cases[] = {
      {false, false, false, false, "auto;clear;"},
      {true, true, true, true, "all;clear;"},
      {true, false, false, false, "all;clear;"},
      {false, true, false, false, "action;clear;"},
      {false, false, true, false, "mailbox;auto-forced;clear;"},
      {false, true, true, false, "mailbox;action;clear;"},
      {false, false, false, true, "auto-forced;clear;"},
      {false, true, false, true, "action;clear;"},
      {false, false, true, true, "mailbox;auto-forced;clear;"},
  };
  for (Case const& c : cases) {
    FakeGather gather;
    gather.all = c.all;
    gather.action = c.action;
    gather.mailbox = c.mailbox;
    gather.selected = c.selected;
    GatherStep(gather);
    EXPECT_EQ(gather.calls, c.calls) << c.all << c.action << c.mailbox << c.selected;
  }
}

TEST(GatherStep, NothingWhileGatheringIsNotAllowed) {
  FakeGather gather;
  gather.allow = false;
  gather.all = true;
  GatherStep(gather);
  EXPECT_EQ(gather.calls, "");
  EXPECT_TRUE(gather.all);
}

// ---- Evaluation completion

class FakeCompletion : public EvaluationCompletionPorts {
 public:
  bool CycleComplete() override { return cycleComplete; }
  bool Quiescent() override { return quiescent; }
  bool AdviceListEmpty() override { return adviceEmpty; }
  void SetComplianceEvaluationComplete() override { calls += "api-complete;"; }
  bool StartupNormalSpeed() override { return startupNormal; }
  void EndStartupNormalSpeed() override {
    calls += "end-normal;";
    startupNormal = false;
  }
  void SendChanges() override { calls += "changes;"; }
  void SendForcedRefresh() override { calls += "forced;"; }
  bool IgnoreForceRefresh() override { return ignoreForceRefresh; }
  void RestartEvaluationIdle() override { calls += "idle;"; }
  void SetLogDetail() override { calls += "detail;"; }
  void Log(std::string const& line) override { calls += "log " + line + ";"; }
  void ResetCreateDeleteCount() override { calls += "count;"; }
  void RefreshSettings() override { calls += "settings;"; }
  void RefreshUsageStatistics() override { calls += "usage;"; }
  bool StopRequested() override { return stop; }

  bool cycleComplete = true, quiescent = true, adviceEmpty = false, startupNormal = false;
  bool ignoreForceRefresh = false, stop = false;
  std::string calls;
};

ControlCommand Deferred(ClientCommandID id) {
  ControlCommand command;
  command.id = id;
  command.argument = 77;
  return command;
}

TEST(EvaluationCompletion, DeferredCommandTable) {
  struct Case {
    ClientCommandID id;
    bool ignore;
    char const* calls;
    bool reset;
  };
  constexpr char kTail[] = "count;settings;usage;";
  Case const cases[] = {
      {ClientCommandID::None, false, "changes;idle;detail;", true},
      {ClientCommandID::GatherAction, false, "changes;idle;detail;", true},
      {ClientCommandID::GatherHash, false, "changes;idle;detail;", true},
      {ClientCommandID::ForceRefresh, false, "forced;idle;", true},
      {ClientCommandID::ForceRefresh, true, "log ForceRefresh command ignored via setting.;", true},
      {ClientCommandID::Register, false, "", false},
      {ClientCommandID::GatherActionMV, false, "", false},
  };
  for (Case const& c : cases) {
    FakeCompletion ports;
    ports.ignoreForceRefresh = c.ignore;
    ControlCommand deferred = Deferred(c.id);
    bool powerSave = false;
    EXPECT_TRUE(EvaluationCompletionStep(deferred, powerSave, ports));
    EXPECT_EQ(ports.calls, std::string("api-complete;") + c.calls + kTail) << static_cast<int>(c.id);
    if (c.reset) {
      EXPECT_EQ(deferred.id, ClientCommandID::None);
      EXPECT_EQ(deferred.argument, 0u);
    } else {
      EXPECT_EQ(deferred.id, c.id);
    }
    EXPECT_EQ(powerSave, c.reset) << static_cast<int>(c.id);
  }
}

TEST(EvaluationCompletion, UnfinishedCycleWithAdviceClearsPowerSaveAndKeepsTheCommand) {
  FakeCompletion ports;
  ports.cycleComplete = false;
  ControlCommand deferred = Deferred(ClientCommandID::ForceRefresh);
  bool powerSave = true;
  EXPECT_TRUE(EvaluationCompletionStep(deferred, powerSave, ports));
  EXPECT_FALSE(powerSave);
  EXPECT_EQ(ports.calls, "");
  EXPECT_EQ(deferred.id, ClientCommandID::ForceRefresh);
}

TEST(EvaluationCompletion, EmptyAdviceListCountsAsComplete) {
  FakeCompletion ports;
  ports.cycleComplete = false;
  ports.quiescent = false;
  ports.adviceEmpty = true;
  ports.startupNormal = true;
  ControlCommand deferred;
  bool powerSave = true;
  EXPECT_TRUE(EvaluationCompletionStep(deferred, powerSave, ports));
  EXPECT_EQ(ports.calls, "api-complete;end-normal;changes;idle;detail;count;settings;usage;");
  EXPECT_FALSE(powerSave) << "not quiescent";
}

TEST(EvaluationCompletion, StartupNormalSpeedEndsOnlyWhenQuiescent) {
  FakeCompletion ports;
  ports.quiescent = false;
  ports.startupNormal = true;
  ControlCommand deferred;
  bool powerSave = true;
  EXPECT_TRUE(EvaluationCompletionStep(deferred, powerSave, ports));
  EXPECT_TRUE(ports.startupNormal);
  EXPECT_FALSE(powerSave);
}

TEST(EvaluationCompletion, AStopEndsTheLoopAndLeavesPowerSaveAlone) {
  FakeCompletion ports;
  ports.stop = true;
  ControlCommand deferred;
  bool powerSave = false;
  EXPECT_FALSE(EvaluationCompletionStep(deferred, powerSave, ports));
  EXPECT_FALSE(powerSave);
}

// ---- Usage statistics

class FakeUsage : public UsageStatisticsPorts {
 public:
  void StartMeasureLogger() override { calls += "start;"; }
  void ShutdownMeasureLogger() override { calls += "shutdown;"; }
  void ResetMeasureLogger() override { calls += "reset;"; }
  void UseMeasureLogger(bool use) override { calls += use ? "use;" : "none;"; }
  bool ProcessTableStarted() override { return started; }
  void BeginProcessLoop() override { calls += "loop;"; }
  bool started = true;
  std::string calls;
};

TEST(UsageStatistics, OnlyAChangeReconfigures) {
  FakeUsage ports;
  bool remembered = false;
  ApplyUsageStatistics(remembered, false, ports);
  EXPECT_EQ(ports.calls, "");
  ApplyUsageStatistics(remembered, true, ports);
  EXPECT_EQ(ports.calls, "start;reset;use;loop;");
  EXPECT_TRUE(remembered);
  ports.calls.clear();
  ports.started = false;
  ApplyUsageStatistics(remembered, false, ports);
  EXPECT_EQ(ports.calls, "shutdown;reset;none;");
  EXPECT_FALSE(remembered);
}

// ---- Power history

class FakeHistory : public PowerHistoryPassPorts {
 public:
  void Initialize() override { calls += "init;"; }
  void ProcessEventsAndMonitors() override { calls += "events;"; }
  std::string calls;
};

TEST(PowerHistoryPass, InitialisedAtTheEndOfTheFirstPassOnly) {
  PowerHistoryPass pass;
  FakeHistory history;
  EXPECT_FALSE(pass.Initialized());
  pass.EndOfPass(history);
  EXPECT_TRUE(pass.Initialized());
  pass.EndOfPass(history);
  pass.EndOfPass(history);
  EXPECT_EQ(history.calls, "init;events;events;events;");
}

// ---- UI check

TEST(ClientUICheck, SpeedTable) {
  struct Case {
    std::uint32_t speed;
    bool shown, accelerated;
    EvaluationSpeedChange change;
  };
  Case const cases[] = {
      {2, false, false, EvaluationSpeedChange::ToIdle}, {2, true, false, EvaluationSpeedChange::None},
      {2, false, true, EvaluationSpeedChange::None},    {0, false, false, EvaluationSpeedChange::None},
      {0, true, false, EvaluationSpeedChange::ToUI},    {0, false, true, EvaluationSpeedChange::ToUI},
      {1, false, false, EvaluationSpeedChange::None},   {1, true, true, EvaluationSpeedChange::None},
      {3, false, false, EvaluationSpeedChange::None},   {3, true, false, EvaluationSpeedChange::None},
  };
  for (Case const& c : cases)
    EXPECT_EQ(ClientUICheckChange(c.speed, c.shown, c.accelerated), c.change) << c.speed << c.shown << c.accelerated;
}

// ---- Downloads, actions and offers

class FakeActionWork : public ActionWorkPorts {
 public:
  bool HighPriorityActive() override { return highPriority; }
  bool ActionActive() override { return active; }
  void DownloadWork(std::uint64_t& finished, bool& blockedOut) override {
    calls += "downloads;";
    finished = finishedAction;
    blockedOut = blocked;
  }
  void TriggerDownloadsBlockedByBusy() override { calls += "blocked;"; }
  void DownloadsFinished(std::uint64_t id) override { calls += "finished " + std::to_string(id) + ";"; }
  std::uint64_t CompliancePendingActionId() override {
    calls += "api;";
    return pendingAction;
  }
  void EvaluateActionRelevance(std::uint64_t id) override { calls += "relevance " + std::to_string(id) + ";"; }
  std::uint32_t ActionWorkMilliseconds() override { return 250; }
  void Balance() override { ++balances; }
  void ActionWork(std::uint64_t id, TimeInterval budget) override {
    calls += "work " + std::to_string(id) + "/" + std::to_string(budget.Microseconds()) + ";";
  }
  void OfferWork() override { calls += "offers;"; }

  bool highPriority = false, active = false, blocked = false;
  std::uint64_t finishedAction = 0, pendingAction = 0;
  int balances = 0;
  std::string calls;
};

TEST(DownloadsActionsAndOffers, StepTable) {
  struct Case {
    char const* name;
    bool active, blocked;
    std::uint64_t finished, pending;
    char const* calls;
  };
  Case const cases[] = {
      {"idle", false, false, 0, 0, "downloads;api;work 0/250000;offers;"},
      {"downloads of 7 done", false, false, 7, 9, "downloads;finished 7;work 7/250000;offers;"},
      {"blocked", false, true, 0, 0, "downloads;blocked;api;work 0/250000;offers;"},
      {"compliance action", false, false, 0, 9, "downloads;api;relevance 9;work 9/250000;offers;"},
      {"an action runs", true, true, 7, 9, "api;relevance 9;work 9/250000;offers;"},
      {"an action runs, nothing pending", true, false, 0, 0, "api;work 0/250000;offers;"},
  };
  for (Case const& c : cases) {
    FakeActionWork ports;
    ports.active = c.active;
    ports.blocked = c.blocked;
    ports.finishedAction = c.finished;
    ports.pendingAction = c.pending;
    DownloadsActionsAndOffersStep(ports);
    EXPECT_EQ(ports.calls, c.calls) << c.name;
    EXPECT_EQ(ports.balances, 3) << c.name;
  }
}

TEST(DownloadsActionsAndOffers, NothingWhileAHighPriorityActionRuns) {
  FakeActionWork ports;
  ports.highPriority = true;
  DownloadsActionsAndOffersStep(ports);
  EXPECT_EQ(ports.calls, "");
  EXPECT_EQ(ports.balances, 0);
}

}  // namespace
}  // namespace service_loop_decisions_test
