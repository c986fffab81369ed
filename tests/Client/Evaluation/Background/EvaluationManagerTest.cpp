/*
 * Drives an EvaluationManager pass by pass, as a service loop would, and checks its cycles, time
 * categories, pacing, pauses, stops and saved times. A pass asks PendingWork and calls Evaluate
 * only if it says yes; RunCycle repeats passes until CycleBoundaryReached. Two clocks are
 * involved: ManagerNow, from which cycle and category times are measured, and the fixture's
 * WalkerNow, which moves with each pass. The fakes note sleeps, stop requests and table reloads
 * instead of carrying them out, so nothing waits in real time. The manager is built on first use
 * and holds pointers to the fixture's members.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/Ports/EvaluationControlPort.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/ProcessWatch.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "tests/Client/Evaluation/Background/WalkerFixture.h"

namespace evaluation_manager_test {

using MacintoshPlatform::OptionsManager;
using zln_test::DigestFile;
using zln_test::TextMessage;
using zln_test::WalkerNow;

// An empty name means that no such program runs, which is how a test ends a pause.
class FakeProcesses : public ProcessWatch {
 public:
  bool BeginLoop(CpuBudget*) override {
    // Counted before a failure is thrown, so a failed reload counts as well.
    ++loops;
    if (failure == 1) throw ExitAction();
    if (failure == 2) throw std::runtime_error("no process list");
    return true;
  }
  std::string HighPriorityProcessActive() override { return highPriority; }
  std::string TrickleProcessActive() override { return trickle; }
  void RefreshConflictTable() override { ++conflictRefreshes; }
  void RefreshTrickleConflictTable() override {}
  std::string highPriority;
  std::string trickle;
  int loops = 0;
  int conflictRefreshes = 0;
  // Chooses what BeginLoop does: 0 succeeds, 1 throws ExitAction as an exit request, 2 throws an
  // ordinary exception.
  int failure = 0;
};

// Keeps sleeps and stop reasons in the order they came, so that tests can compare whole sequences.
class FakeControlManager : public EvaluationControlPort {
 public:
  void Sleep(std::uint32_t milliseconds) override { sleeps.push_back(milliseconds); }
  void SetStopRequest(std::uint32_t reason) override { stops.push_back(reason); }
  std::vector<std::uint32_t> sleeps;
  std::vector<std::uint32_t> stops;
};

// The manager's clock: moved by the tests only.
TimeMark& ManagerNow() {
  // One mark for the whole process, not set back between tests, so tests may rely on differences
  // only and not on the starting value.
  static TimeMark now(5'000'000'000);
  return now;
}
// A plain function, because Services and AdvicePool are given the clock by its address.
TimeMark ManagerClock() { return ManagerNow(); }
// Succeeds with zero each time, so the load of the test machine cannot change the pacing.
bool NoCpuTime(std::int64_t& microseconds) {
  microseconds = 0;
  return true;
}

class Evaluations : public zln_test::WalkerFolder {
 protected:
  void SetUp() override {
    WalkerFolder::SetUp();
    // The pacing options, as the service loop reads them at start.
    OptionsManager::RefreshRealtimeControls();
    // The setting is static and outlives a test; it is cleared here and again in TearDown so that
    // a paused test does not affect the next.
    OptionsManager::SetHighPriorityActive(false);
  }
  void TearDown() override {
    // Goes before the base class tears down, since the manager holds a bare pointer to the
    // fixture's pool.
    m_manager.reset();
    OptionsManager::SetHighPriorityActive(false);
    WalkerFolder::TearDown();
  }
  // After m_manager.reset() the next call builds a new manager on the same folder, which is how a
  // restart of the agent is played.
  EvaluationManager& Manager() {
    if (!m_manager) {
      EvaluationManager::Services services;
      services.controller = &m_services.control;
      services.control = &m_control;
      services.processes = &m_processes;
      services.pool = m_pool.get();
      services.globalFolder = FileLocation(UTF8Ref(m_root));
      services.clock = &ManagerClock;
      services.cpuTime = &NoCpuTime;
      m_manager = std::make_unique<EvaluationManager>(services);
    }
    return *m_manager;
  }
  // One pass of the service loop; whether a slice ran.
  bool Pass() {
    WalkerNow() = WalkerNow() + TimeInterval(1000);
    // PendingWork does work of its own: a pause sleeps inside it, and a cycle is completed in it.
    // It must therefore be asked before each Evaluate.
    if (!Manager().PendingWork()) return false;
    Manager().Evaluate();
    return true;
  }
  // Passes until a cycle completes; the passes it took, or -1.
  int RunCycle(TimeInterval length = TimeInterval(), int bound = 200) {
    // The whole length is added before the first pass, and passes leave this clock alone. RunCycle
    // of 4 seconds thus measures as a cycle of 4 seconds, however many passes it takes.
    ManagerNow() = ManagerNow() + length;
    WalkerNow() = WalkerNow() + TimeInterval::FromSeconds(2);
    for (int passes = 1; passes <= bound; ++passes) {
      // The result is ignored because the pass that completes a cycle runs no slice; the boundary
      // is asked for after each pass instead.
      Pass();
      if (Manager().CycleBoundaryReached()) return passes;
    }
    // Callers assert a result above 0, so a cycle that does not end within the bound fails the
    // test rather than hanging it.
    return -1;
  }
  void ThreeSitesOfThreeFiles() {
    m_third = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/cgi-bin/third")), "Third", "");
    ASSERT_NE(m_third, nullptr);
    // Two ids per file over nine files, 100 to 117; the even ones are relevant, the odd ones are
    // not.
    int id = 100;
    for (Site* site : {m_actionSite, m_contentSite, m_third})
      for (int i = 0; i < 3; ++i) {
        SiteFileIn(site, "f" + std::to_string(i),
                   DigestFile({TextMessage(std::to_string(id), {"X-Relevant-When: true"}),
                               TextMessage(std::to_string(id + 1), {"X-Relevant-When: 1 = 2"})}));
        id += 2;
      }
  }

  FakeProcesses m_processes;
  FakeControlManager m_control;
  std::unique_ptr<EvaluationManager> m_manager;
  // Null until ThreeSitesOfThreeFiles has run; tests that use it call that first.
  Site* m_third = nullptr;
};

TEST_F(Evaluations, ADriverEvaluatesEverySiteCycleAfterCycle) {
  ThreeSitesOfThreeFiles();
  Manager().RestartIdle(true);
  Manager().UpdateProcessingAction();
  ASSERT_FALSE(Manager().GetProcessingAction());
  // With action processing already off, a restart with false has to leave every site taking part;
  // otherwise the 27 entries below would not be reached.
  Manager().RestartIdle(false);
  int cycles = 0;
  for (int i = 0; i < 3; ++i) {
    int const passes = RunCycle(TimeInterval::FromSeconds(1));
    ASSERT_GT(passes, 0);
    ++cycles;
  }
  EXPECT_EQ(Manager().CycleCount(), cycles);
  // Nine files of two messages and their containers.
  EXPECT_EQ(m_list->EntryCount(), 27u);
  std::uint32_t relevant = 0;
  for (std::uint32_t i = 0; i < m_list->EntryCount(); ++i)
    if (m_list->Entry(i).Flag(kMessageLeaf) && m_list->Entry(i).Flag(kMessageRelevant)) ++relevant;
  // One relevant message in each of the nine files.
  EXPECT_EQ(relevant, 9u);
  // The relevant messages of the action site went to the action manager.
  std::set<std::uint32_t> handed;
  // A set, because the same index may be handed over more than once during three cycles.
  for (auto const& call : m_actions.added)
    if (m_list->Entry(call.index).Flag(kMessageRelevant)) handed.insert(call.index);
  // Three files in the action site with one relevant message each.
  EXPECT_EQ(handed.size(), 3u);
  for (std::uint32_t index : handed) EXPECT_TRUE(AdviceList::IsActionSite(*m_list->Entry(index).File()));
}

TEST_F(Evaluations, TheCompletingPassRunsNoSliceAndTheNextDoes) {
  ThreeSitesOfThreeFiles();
  Manager().RestartIdle(true);
  ASSERT_GT(RunCycle(), 0);
  // RunCycle returns right after the completing pass, so both answers can still be read before
  // another pass clears them.
  EXPECT_TRUE(Manager().CycleBoundaryReached());
  EXPECT_TRUE(Manager().CleanCycleCompleted());
  // The next pass runs a slice, which clears the boundary.
  EXPECT_TRUE(Pass());
  EXPECT_FALSE(Manager().CycleBoundaryReached());
  EXPECT_FALSE(Manager().CleanCycleCompleted());
}

// Until its first pass a new manager counts as having completed a clean cycle, so that the
// service loop can end the start-up speed of an agent with nothing to evaluate.
TEST_F(Evaluations, ANewManagerCountsAsCleanUntilItsFirstPass) {
  EXPECT_TRUE(Manager().CleanCycleCompleted());
  EXPECT_FALSE(Manager().CycleBoundaryReached());
  // Even with no files to read, a first pass is enough to end the initial clean state.
  Pass();
  EXPECT_FALSE(Manager().CleanCycleCompleted());
}

TEST_F(Evaluations, ADisturbedCycleIsNotClean) {
  Manager().RestartIdle(true);
  ASSERT_GT(RunCycle(), 0);
  // Set between two cycles, the mark counts against the next one to complete and is used up there,
  // so the cycle after that is clean again.
  Manager().SetCycleDisturbed();
  ASSERT_GT(RunCycle(), 0);
  EXPECT_FALSE(Manager().CleanCycleCompleted());
  ASSERT_GT(RunCycle(), 0);
  EXPECT_TRUE(Manager().CleanCycleCompleted());
}

TEST_F(Evaluations, CycleTimesAreAveragedOverTheLastTen) {
  Manager().RestartIdle(true);
  // The first cycle ends at once.
  ASSERT_GT(RunCycle(), 0);
  std::int32_t const before = Manager().CycleCount();
  for (int seconds : {4, 6, 8}) ASSERT_GT(RunCycle(TimeInterval::FromSeconds(seconds)), 0);
  EXPECT_EQ(Manager().CycleCount(), before + 3);
  // The average is (4 + 6 + 8) / 3 = 6 seconds only if the first cycle was not counted; a counted
  // one would take part in it.
  if (before == 0) {
    EXPECT_EQ(Manager().AvgCycleTime(), TimeInterval::FromSeconds(6));
  }
  EXPECT_EQ(Manager().MaxCycleTime(), TimeInterval::FromSeconds(8));
  // Ten more cycles push 4, 6 and 8 out of the average, and the count stays at ten. The maximum is
  // not bound to the last ten, so 8 seconds remains.
  for (int i = 0; i < 10; ++i) ASSERT_GT(RunCycle(TimeInterval::FromSeconds(2)), 0);
  EXPECT_EQ(Manager().CycleCount(), 10);
  EXPECT_EQ(Manager().AvgCycleTime(), TimeInterval::FromSeconds(2));
  EXPECT_EQ(Manager().MaxCycleTime(), TimeInterval::FromSeconds(8));
}

TEST_F(Evaluations, CategoriesChargeTheTimeSinceTheLastSwitch) {
  // Built before the clock moves, so that the first second falls within the manager's life and is
  // charged to kOther.
  EvaluationManager& manager = Manager();
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(1);
  // The call returns the category that ran until now and charges it the time since the last
  // switch, here one second.
  EXPECT_EQ(manager.StartEvaluationTimeInterval(EvaluationManager::kGather), EvaluationManager::kOther);
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(3);
  EXPECT_EQ(manager.StartEvaluationTimeInterval(EvaluationManager::kRelevance), EvaluationManager::kGather);
  // No time passed: the category stays, its time is charged at the next switch.
  EXPECT_EQ(manager.StartEvaluationTimeInterval(EvaluationManager::kReport), EvaluationManager::kRelevance);
  EXPECT_EQ(manager.CurrentCategory(), EvaluationManager::kRelevance);
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(2);
  // Beyond the last category nothing changes.
  EXPECT_EQ(manager.StartEvaluationTimeInterval(13), EvaluationManager::kRelevance);
  // The two seconds are still uncharged after the refused switch; the next valid one gives them to
  // kRelevance.
  EXPECT_EQ(manager.CurrentCategory(), EvaluationManager::kRelevance);
  EXPECT_EQ(manager.StartEvaluationTimeInterval(EvaluationManager::kOther), EvaluationManager::kRelevance);
  auto const& times = manager.CategoryTimes();
  EXPECT_EQ(times[EvaluationManager::kOther], TimeInterval::FromSeconds(1));
  EXPECT_EQ(times[EvaluationManager::kGather], TimeInterval::FromSeconds(3));
  EXPECT_EQ(times[EvaluationManager::kRelevance], TimeInterval::FromSeconds(2));
  EXPECT_EQ(times[EvaluationManager::kReport], TimeInterval());
  // The total is the sum of the charges: 1 + 3 + 2 = 6 seconds.
  EXPECT_EQ(times[EvaluationManager::kTotal], TimeInterval::FromSeconds(6));
  EXPECT_EQ(EvaluationManager::SGetEvaluationTimeIntervals()[EvaluationManager::kTotal], TimeInterval::FromSeconds(6));
}

// A sleep of the machine: the cycle under way does not count it, the sleep category does, and the
// wake goes back to the category that ran before.
TEST_F(Evaluations, ASleepPausesTheCycleAndChargesTheSleepCategoryUntilTheWake) {
  EvaluationManager& manager = Manager();
  EvaluationSleepPort& sleep = manager;
  manager.RestartIdle(true);
  // Completes a cycle first, so that the one measured below starts at a known time.
  ASSERT_GT(RunCycle(), 0);
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(1);
  // Charges the first second to kOther, which leaves exactly three seconds for kGather when the
  // sleep begins.
  manager.StartEvaluationTimeInterval(EvaluationManager::kGather);
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(3);
  TimeInterval const otherBefore = manager.CategoryTimes()[EvaluationManager::kOther];

  // Closes the running category with its three seconds and remembers it for the wake.
  sleep.SystemSuspending();
  EXPECT_EQ(manager.CurrentCategory(), EvaluationManager::kSleep);
  EXPECT_EQ(manager.SavedCategory(), EvaluationManager::kGather);
  EXPECT_EQ(manager.CategoryTimes()[EvaluationManager::kGather], TimeInterval::FromSeconds(3));
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(100);
  sleep.SystemResumed();
  EXPECT_EQ(manager.CurrentCategory(), EvaluationManager::kGather);
  EXPECT_EQ(manager.CategoryTimes()[EvaluationManager::kSleep], TimeInterval::FromSeconds(100));
  // Unchanged, so none of the hundred seconds leaked into kOther.
  EXPECT_EQ(manager.CategoryTimes()[EvaluationManager::kOther], otherBefore);

  // The cycle: four seconds before the sleep and two after it.
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(2);
  ASSERT_GT(RunCycle(), 0);
  // 1 + 3 seconds before the sleep and 2 after it; had the sleep counted, this would be 106.
  EXPECT_EQ(manager.MaxCycleTime(), TimeInterval::FromSeconds(6));
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(1);
  EXPECT_EQ(manager.StartEvaluationTimeInterval(EvaluationManager::kOther), EvaluationManager::kGather);
  // Three seconds before the sleep and 2 + 1 after it.
  EXPECT_EQ(manager.CategoryTimes()[EvaluationManager::kGather], TimeInterval::FromSeconds(6));
}

TEST_F(Evaluations, AHighPriorityProgramPausesEvaluationUntilItEnds) {
  ThreeSitesOfThreeFiles();
  Manager().RestartIdle(true);
  m_processes.highPriority = "render";
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(Pass());
  // One sleep for each paused pass, at the idle length.
  EXPECT_EQ(m_control.sleeps, std::vector<std::uint32_t>(4, OptionsManager::GetSleepIdle()));
  m_processes.highPriority.clear();
  // The pause ends with the next reload of the table.
  int passes = 0;
  // Each failed pass still moves the walker clock on; the bound keeps a pause that does not end
  // from looping forever.
  while (!Pass() && ++passes < 10) {
  }
  EXPECT_LT(passes, 10);
  for (int i = 0; i < 3; ++i) Pass();
  std::string const log = DebugLog();
  // Four passes were paused, yet each line appears once: the change of state is logged, not every
  // pass.
  EXPECT_EQ(Count(log, "High Priority Process Found : render"), 1u) << log;
  EXPECT_EQ(Count(log, "Pausing"), 1u) << log;
  EXPECT_EQ(Count(log, "Resuming"), 1u) << log;
}

TEST_F(Evaluations, ATrickleProgramSleepsBeforeEverySlice) {
  Manager().GoIdle();
  m_processes.trickle = "backup";
  Manager().RestartIdle(true);
  EXPECT_TRUE(Pass());
  InspectorInterrupterPort const& port = Manager().Context();
  EXPECT_TRUE(port.Trickle());
  // The slow trickle sleep belongs to the idle speed; the other speeds use 1, as
  // SpeedsSetThePacing checks.
  EXPECT_EQ(port.TrickleSleep(), OptionsManager::GetSlowTrickleSleep());
  EXPECT_EQ(m_control.sleeps.size(), 1u);
  EXPECT_NE(DebugLog().find("Trickle Process Running : backup"), std::string::npos);
}

TEST_F(Evaluations, SpeedsSetThePacing) {
  EvaluationManager& manager = Manager();
  struct Case {
    void (EvaluationManager::*go)();
    OptionsManager::EvaluationSpeed speed;
    std::uint32_t sleep, work, trickle;
  };
  Case const cases[] = {
      {&EvaluationManager::GoIdle, OptionsManager::kIdle, OptionsManager::GetSleepIdle(), OptionsManager::GetWorkIdle(),
       OptionsManager::GetSlowTrickleSleep()},
      {&EvaluationManager::GoNormal, OptionsManager::kNormal, OptionsManager::GetSleepNormal(),
       OptionsManager::GetWorkNormal(), 1},
      {&EvaluationManager::GoUI, OptionsManager::kUI, OptionsManager::GetSleepUI(), OptionsManager::GetWorkUI(), 1},
      {&EvaluationManager::GoFastHashVerify, OptionsManager::kFastHashVerify,
       OptionsManager::GetSleepFastHashVerify(), OptionsManager::GetWorkFastHashVerify(), 1},
  };
  // The option table's defaults.
  ASSERT_EQ(OptionsManager::GetSleepIdle(), 480u);
  // Literal values, because the table above takes its expectations from the same getters and would
  // not notice a changed default.
  ASSERT_EQ(OptionsManager::GetWorkIdle(), 10u);
  ASSERT_EQ(OptionsManager::GetSlowTrickleSleep(), 32u);
  for (Case const& c : cases) {
    (manager.*c.go)();
    EXPECT_EQ(OptionsManager::GetEvaluationSpeed(), c.speed);
    // With the whole processor allowed, the sleep is the setting's.
    EXPECT_EQ(manager.Context().GetSleepTime(), TimeInterval::FromMilliseconds(c.sleep));
    EXPECT_EQ(manager.Context().GetWorkTime(), TimeInterval::FromMilliseconds(c.work));
    // The manager and the context handed to inspectors must agree on the trickle sleep after each
    // change of speed.
    EXPECT_EQ(manager.TrickleSleep(), c.trickle);
    EXPECT_EQ(static_cast<InspectorInterrupterPort&>(manager.Context()).TrickleSleep(), c.trickle);
  }
}

TEST_F(Evaluations, WhichSitesTakePart) {
  ThreeSitesOfThreeFiles();
  EvaluationManager& manager = Manager();
  // Limits evaluation to the action site. A restart with false keeps that limit, a restart with
  // true lifts it.
  manager.SetProcessingAction();
  EXPECT_TRUE(m_actionSite->Evaluate());
  EXPECT_FALSE(m_contentSite->Evaluate());
  manager.RestartIdle(false);
  EXPECT_FALSE(m_contentSite->Evaluate());
  manager.RestartIdle(true);
  EXPECT_TRUE(m_contentSite->Evaluate());
  manager.ProcessActionSite(false);
  EXPECT_FALSE(m_third->Evaluate());
  manager.RestartNormal();
  EXPECT_TRUE(m_third->Evaluate());
  EXPECT_EQ(OptionsManager::GetEvaluationSpeed(), OptionsManager::kNormal);
  // From here on the mode follows the action manager's answer at each update, in both directions.
  m_services.actions.activeAction = true;
  manager.UpdateProcessingAction();
  EXPECT_TRUE(manager.GetProcessingAction());
  m_services.actions.activeAction = false;
  manager.UpdateProcessingAction();
  EXPECT_FALSE(manager.GetProcessingAction());
  // A pending resume of the action sites keeps the action sites once more.
  m_pool->Resume().actionResumePending = true;
  manager.UpdateProcessingAction();
  EXPECT_TRUE(manager.GetProcessingAction());
  // The update uses the flag up, so one pending resume cannot hold evaluation to the action sites
  // for good.
  EXPECT_FALSE(m_pool->Resume().actionResumePending);
}

TEST_F(Evaluations, ARestartRecordsWhereEvaluationStood) {
  ThreeSitesOfThreeFiles();
  Manager().RestartIdle(true);
  ASSERT_GT(RunCycle(), 0);
  NewCycle();
  Pass();
  // Stops at the second file of the first site, f1, so that the logged position differs from the
  // start of a cycle. With no first file the target is null.
  ASSERT_TRUE(SliceUntilAt(Site::m_list->FirstMessageFile() != nullptr
                               ? static_cast<MessageFile*>(Site::m_list->FirstMessageFile()->NextFile())
                               : nullptr));
  Manager().RestartIdle(false);
  std::string const log = DebugLog();
  EXPECT_NE(log.find("Evaluation stopped, saving site and file: " + Site::m_list->Name() + ", f1, offset = 0"),
            std::string::npos)
      << log;
}

TEST_F(Evaluations, FailuresOfASliceStopTheAgentWithTheirReason) {
  Manager().RestartIdle(true);
  ASSERT_GT(RunCycle(), 0);
  // A failing process table is logged and evaluation goes on.
  m_processes.failure = 2;
  // Ten seconds on both clocks, more than the refresh interval, makes the process table due for a
  // reload.
  ManagerNow() = ManagerNow() + TimeInterval::FromSeconds(10);
  WalkerNow() = WalkerNow() + TimeInterval::FromSeconds(10);
  Manager().Evaluate();
  EXPECT_TRUE(m_control.stops.empty());
  // An exit request stops the agent.
  m_processes.failure = 1;
  WalkerNow() = WalkerNow() + TimeInterval::FromSeconds(10);
  Manager().Evaluate();
  EXPECT_EQ(m_control.stops, (std::vector<std::uint32_t>{EvaluationControlPort::kStopExitRequested}));
  // Cleared so that the second stop can only come from the slice itself.
  m_processes.failure = 0;
  // An unexpected failure of the slice stops it too.
  SiteFileIn(m_actionSite, "needs", DigestFile({TextMessage("5", {"X-Classify-Subsequent-Relevance: Targeting"})}));
  m_actionSite->SetEvaluate(true);
  // The message above names a subsequent relevance class; evaluating it without this service is
  // what makes the slice fail.
  EvaluationServices::SetSubsequentRelevance(nullptr);
  // The slice that reaches the new file may not be the first, hence several tries, ending as soon
  // as a second stop is noted.
  for (int i = 0; i < 10 && m_control.stops.size() < 2; ++i) {
    WalkerNow() = WalkerNow() + TimeInterval::FromSeconds(2);
    Manager().Evaluate();
  }
  EXPECT_EQ(m_control.stops, (std::vector<std::uint32_t>{EvaluationControlPort::kStopExitRequested,
                                                          EvaluationControlPort::kStopEvaluationFailed}));
}

TEST_F(Evaluations, TheProcessTableIsReloadedWhenMoreThanFiveSecondsPassed) {
  // A pool on the manager's clock, which only the test moves.
  AdvicePool pool(*m_list, &ManagerClock);
  EvaluationManager::Services services;
  services.controller = &m_services.control;
  services.control = &m_control;
  services.processes = &m_processes;
  services.pool = &pool;
  services.clock = &ManagerClock;
  services.cpuTime = &NoCpuTime;
  // Declared after the pool it points to, and so destroyed before it.
  EvaluationManager manager(services);
  manager.RestartIdle(true);
  // At the first site the table is reloaded and the time noted.
  ASSERT_TRUE(manager.PendingWork());
  // Taken after PendingWork, whose own reload must not be counted below.
  int const loops = m_processes.loops;
  // Exactly the interval is not enough; one unit more, below, brings the reload.
  ManagerNow() = ManagerNow() + EvaluationManager::kProcessTableRefresh;
  manager.Evaluate();
  EXPECT_EQ(m_processes.loops, loops);
  ManagerNow() = ManagerNow() + TimeInterval(1);
  manager.Evaluate();
  EXPECT_EQ(m_processes.loops, loops + 1);
}

TEST_F(Evaluations, TheSavedTimesSurviveARestart) {
  m_services.registration.serverDate = Instant(1'600'000'000'000'000);
  // Takes no argument: the time comes from the registration's server date set above.
  Manager().SetLastCommandTime();
  Manager().SetLastReportTime(Instant(1'650'000'000'000'000));
  // Earlier times do not replace later ones.
  Manager().SetLastReportTime(Instant(1'500'000'000'000'000));
  Manager().SaveEvaluationStates();
  // The next Manager() call builds a new manager, which has to read the times back from the
  // folder.
  m_manager.reset();
  EXPECT_EQ(Manager().SavedTimes().lastCommand, Instant(1'600'000'000'000'000));
  // Static, so it relies on the line above having built the new manager; the time of
  // 1'500'000'000'000'000 was ignored as earlier.
  EXPECT_EQ(EvaluationManager::SGetLastReportTime(), Instant(1'650'000'000'000'000));
}

}  // namespace evaluation_manager_test
