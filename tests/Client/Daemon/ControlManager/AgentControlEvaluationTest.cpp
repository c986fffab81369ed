#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Client/Daemon/ControlManager/AgentControlEvaluation.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/ProcessWatch.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Core/Event.h"
#include "Core/Threadable.h"
#include "tests/Client/Evaluation/Background/WalkerFixture.h"

namespace agent_control_evaluation_test {

class NoProcesses : public ProcessWatch {
 public:
  bool BeginLoop(CpuBudget*) override { return true; }
  std::string HighPriorityProcessActive() override { return ""; }
  std::string TrickleProcessActive() override { return ""; }
  void RefreshConflictTable() override {}
  void RefreshTrickleConflictTable() override {}
};

// Every reading a microsecond later, so that each switch of category charges some time.
TimeMark ManagerClock() {
  static TimeMark now(7'000'000'000);
  return now = now + TimeInterval(1);
}
bool NoCpuTime(std::int64_t& microseconds) {
  microseconds = 0;
  return true;
}

class AgentEvaluation : public zln_test::WalkerFolder {
 protected:
  void SetUp() override {
    WalkerFolder::SetUp();
    MacintoshPlatform::OptionsManager::RefreshRealtimeControls();
    ControlManagerServices services;
    services.evaluation = &m_evaluation;
    m_control.SetServices(services);
  }
  void TearDown() override {
    m_manager.reset();
    ResetEvent(ThreadKiller::m_Event);
    ThreadKiller::m_kill = false;
    WalkerFolder::TearDown();
  }
  EvaluationManager& MakeManager() {
    EvaluationManager::Services services;
    services.controller = &m_control;
    services.control = &m_control;
    services.processes = &m_processes;
    services.pool = m_pool.get();
    services.globalFolder = FileLocation(UTF8Ref(m_root));
    services.clock = &ManagerClock;
    services.cpuTime = &NoCpuTime;
    m_manager = std::make_unique<EvaluationManager>(services);
    return *m_manager;
  }
  bool StatesSaved() const { return std::filesystem::exists(m_root + "/" + EvaluationStateFile::kName); }

  NoProcesses m_processes;
  AgentControlEvaluation m_evaluation;
  ControlManager m_control;
  std::unique_ptr<EvaluationManager> m_manager;
};

TEST_F(AgentEvaluation, BeforeTheEvaluationManagerIsMadeThereIsNothingToSaveOrBook) {
  m_evaluation.SaveEvaluationStates();
  m_evaluation.SetLastCommandTime();
  EXPECT_EQ(m_evaluation.StartEvaluationTimeInterval(EvaluationManager::kSleep), EvaluationManager::kOther);
  // A stop at start-up, before evaluation exists, saves nothing and still wakes the waiters.
  m_control.SetStopRequest(StopReason::AlreadyRunning);
  EXPECT_FALSE(StatesSaved());
  EXPECT_TRUE(ThreadKiller::m_kill);
}

TEST_F(AgentEvaluation, TheControlManagerBooksAndSavesThroughTheEvaluationManager) {
  EvaluationManager& manager = MakeManager();
  EXPECT_EQ(m_evaluation.StartEvaluationTimeInterval(EvaluationManager::kGather), EvaluationManager::kOther);
  EXPECT_EQ(manager.CurrentCategory(), EvaluationManager::kGather);
  // A sleep books its time to category 1 and returns to the category before.
  TimeInterval const slept = manager.CategoryTimes()[EvaluationManager::kSleep];
  m_control.Sleep(0, 250, false);
  EXPECT_GT(manager.CategoryTimes()[EvaluationManager::kSleep], slept);
  EXPECT_EQ(manager.CurrentCategory(), EvaluationManager::kGather);

  m_services.registration.serverDate = Instant(1'800'000'000'000'000);
  m_evaluation.SetLastCommandTime();
  EXPECT_EQ(EvaluationManager::SGetLastCommandTime(), Instant(1'800'000'000'000'000));

  EXPECT_FALSE(StatesSaved());
  m_control.SetStopRequest(StopReason::ServiceStopRequest);
  EXPECT_TRUE(StatesSaved());
}

}  // namespace agent_control_evaluation_test
