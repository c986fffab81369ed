#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ControlManager/DescriptorSleeper.h"
#include "Client/Daemon/ControlManager/StopInterruptor.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/InspectorContexts/DirectoryCache/ClientActiveDirectoryInspectorContext.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Core/Event.h"
#include "Files/FileIO.h"
#include "tests/BoundedRun.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"

namespace control_manager_test {

using control_doubles::ControlFixture;
using MacintoshPlatform::OptionsManager;

class Stops : public ControlFixture {};

TEST_F(Stops, OnTheMainThreadAStopSavesTheStatesAndWakesTheStopEvent) {
  Control().SetStopRequest(StopReason::UnexpectedError);
  ASSERT_EQ(m_evaluation.saves.size(), 1u);
  EXPECT_TRUE(m_evaluation.saves[0].mainThread);
  EXPECT_TRUE(ThreadKiller::m_kill);
  EXPECT_TRUE(MacintoshPlatform::WaitForSingleEvent(ThreadKiller::m_Event, TimeInterval()));
  // Every request saves the states again; the reason stays the first.
  Control().SetStopRequest(StopReason::ServiceStopRequest);
  EXPECT_EQ(m_evaluation.saves.size(), 2u);
  EXPECT_EQ(Control().GetStopReason(), 7u);
}

TEST_F(Stops, TheStopInterruptorEndsLongWorkOnceAStopIsRequested) {
  StopInterruptor const interruptor(Control());
  EXPECT_NO_THROW(interruptor.ThrowOnStopRequest());
  Control().SetStopRequest(StopReason::ServiceStopRequest);
  EXPECT_THROW(interruptor.ThrowOnStopRequest(), StopRequest);
}

TEST_F(Stops, FromAnotherThreadTheMainThreadFinishesTheStopAtItsNextLook) {
  std::thread([this] { Control().SetStopRequest(StopReason::FatalCommunicationError); }).join();
  EXPECT_TRUE(Control().GetStopRequest());
  EXPECT_TRUE(m_evaluation.saves.empty());
  EXPECT_FALSE(ThreadKiller::m_kill);
  EXPECT_FALSE(Control().ServiceMessageLoop());
  ASSERT_EQ(m_evaluation.saves.size(), 1u);
  EXPECT_TRUE(m_evaluation.saves[0].mainThread);
  EXPECT_TRUE(ThreadKiller::m_kill);
  // Once.
  EXPECT_FALSE(Control().ServiceMessageLoop());
  EXPECT_EQ(m_evaluation.saves.size(), 1u);
  EXPECT_EQ(Control().GetStopReason(), 31u);
}

TEST_F(Stops, EachWayOfLookingFinishesADeferredStop) {
  for (int look = 0; look < 3; ++look) {
    ControlManager control;
    control.SetServices(m_services);
    std::thread([&control] { control.SetStopRequest(StopReason::StopEventDetected); }).join();
    std::size_t const before = m_evaluation.saves.size();
    if (look == 0) control.Sleep(1000, 500, false);
    if (look == 1) control.DeepSleep(1000, 500);
    if (look == 2) {
      EXPECT_THROW(control.ThrowIfMessage(), ControlAction);
    }
    EXPECT_EQ(m_evaluation.saves.size(), before + 1) << look;
  }
}

// The wait a stop from another thread must end: a slice of a minute that only the stop
// descriptor can cut short.
TEST(StopDescriptor, AStopFromAnotherThreadEndsARealSleepAtOnce) {
  EXPECT_EXIT(zln_test::RunBounded([]() -> std::string {
                ControlManager control;
                std::thread stopper([&control] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  control.SetStopRequest(StopReason::StopEventDetectedWhileSleeping);
                });
                std::uint32_t const left = control.Sleep(120000, 60000, false);
                stopper.join();
                // The slice the stop cut short counts as slept.
                if (left != 60000) return "left " + std::to_string(left);
                if (control.GetStopReason() != 9) return "reason " + std::to_string(control.GetStopReason());
                return "";
              }),
              ::testing::ExitedWithCode(0), "");
}

TEST(StopDescriptor, ASleeperWithoutADescriptorWaitsTheTime) {
  auto const start = std::chrono::steady_clock::now();
  DescriptorSleeper().Sleep(30, -1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

void IgnoreSignal(int) {}

// A child process ends, a pipe breaks: such signals interrupt the wait but do not end it.
TEST(StopDescriptor, AnotherSignalDoesNotShortenTheSleep) {
  EXPECT_EXIT(zln_test::RunBounded([]() -> std::string {
                struct sigaction action {};
                action.sa_handler = &IgnoreSignal;
                ::sigemptyset(&action.sa_mask);
                ::sigaction(SIGUSR1, &action, nullptr);
                pthread_t const sleeping = ::pthread_self();
                std::thread interrupter([sleeping] {
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
                  ::pthread_kill(sleeping, SIGUSR1);
                });
                auto const start = std::chrono::steady_clock::now();
                DescriptorSleeper().Sleep(300, -1);
                auto const slept = std::chrono::steady_clock::now() - start;
                interrupter.join();
                return slept >= std::chrono::milliseconds(300) ? "" : "the signal cut the sleep short";
              }),
              ::testing::ExitedWithCode(0), "");
}

class Ports : public ControlFixture {
 protected:
  void TearDown() override {
    Control().UninstallFromPorts();
    ControlFixture::TearDown();
  }
};

TEST_F(Ports, InstalledTheControlManagerAnswersTheBuiltCallers) {
  ClientActiveDirectoryInspectorContext const directory;
  Control().InstallInPorts();
  EXPECT_FALSE(UIConnect::ProgressGetStopped());
  EXPECT_FALSE(EvaluationServices::StopRequested());
  EXPECT_FALSE(directory.GetStopRequest());
  EXPECT_EQ(EvaluationServices::Control(), static_cast<TimingInspectorInterrupterPortHelper*>(&Control()));
  // The options facade's realtime refresh asks for the acceleration setting.
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Resource_AccelerateForPendingMessage"),
                           UTF8Ref("1"), Instant::Now());
  EXPECT_TRUE(OptionsManager::RefreshRealtimeControls());
  EXPECT_TRUE(Control().GetAccelerateForPendingMessage());
  EXPECT_FALSE(OptionsManager::RefreshRealtimeControls());

  Control().SetStopRequest(StopReason::StopEventDetected);
  EXPECT_TRUE(UIConnect::ProgressGetStopped());
  EXPECT_TRUE(EvaluationServices::StopRequested());
  EXPECT_TRUE(directory.GetStopRequest());

  Control().UninstallFromPorts();
  EXPECT_FALSE(UIConnect::ProgressGetStopped());
  EXPECT_FALSE(EvaluationServices::StopRequested());
  EXPECT_FALSE(directory.GetStopRequest());
  EXPECT_EQ(EvaluationServices::Control(), nullptr);
}

class NoBudget : public CpuBudget {
 public:
  void Balance() override {}
};

TEST_F(Ports, GatheringAndTheGatherManagerGetTheControlAndKeepTheirOtherServices) {
  NoBudget budget;
  GatherServices gather;
  gather.budget = &budget;
  Gather::SetServices(gather);
  GatherManagerServices manager;
  manager.budget = &budget;
  GatherManager::SetServices(manager);
  Control().InstallInPorts();
  EXPECT_EQ(Gather::Services().control, static_cast<GatherControl*>(&Control()));
  EXPECT_EQ(GatherManager::Services().control, static_cast<GatherControlManager*>(&Control()));
  EXPECT_EQ(Gather::Services().budget, &budget);
  EXPECT_EQ(GatherManager::Services().budget, &budget);
  // A stop that gathering asks for is the agent's stop.
  Gather::Services().control->SetStopRequest(kStopReasonFatalCommunicationError);
  EXPECT_EQ(Control().GetStopReasonDescription(), "Fatal communication error");

  // Another control manager installed since keeps its place when this one leaves.
  ControlManager other;
  other.InstallInPorts();
  Control().UninstallFromPorts();
  EXPECT_EQ(Gather::Services().control, static_cast<GatherControl*>(&other));
  EXPECT_EQ(GatherManager::Services().control, static_cast<GatherControlManager*>(&other));
  other.UninstallFromPorts();
  EXPECT_EQ(Gather::Services().control, nullptr);
  EXPECT_EQ(GatherManager::Services().control, nullptr);
  EXPECT_EQ(Gather::Services().budget, &budget);
  EXPECT_EQ(GatherManager::Services().budget, &budget);
  Gather::SetServices({});
  GatherManager::SetServices({});
}

TEST_F(Ports, ADestroyedControlManagerLeavesNoPortBehind) {
  {
    ControlManager control;
    control.InstallInPorts();
    control.SetStopRequest(StopReason::StopEventDetected);
    EXPECT_TRUE(UIConnect::ProgressGetStopped());
  }
  EXPECT_FALSE(UIConnect::ProgressGetStopped());
  EXPECT_EQ(EvaluationServices::Control(), nullptr);
  EXPECT_FALSE(ClientActiveDirectoryInspectorContext().GetStopRequest());
}

TEST_F(Ports, TheCloudRefreshFlagAndStopRequestReachTheCloudContext) {
  CloudControlPort& cloud = Control();
  EXPECT_FALSE(cloud.GetCloudDataRefresh());
  Control().SetCloudDataRefresh();
  EXPECT_TRUE(cloud.GetCloudDataRefresh());
  cloud.ClearCloudDataRefresh();
  EXPECT_FALSE(cloud.GetCloudDataRefresh());
  EXPECT_FALSE(cloud.StopRequested());
  // The evaluation manager's exit request is a stop with its reason.
  EvaluationControlPort& evaluation = Control();
  evaluation.SetStopRequest(EvaluationControlPort::kStopExitRequested);
  EXPECT_TRUE(cloud.StopRequested());
  EXPECT_EQ(Control().GetStopReasonDescription(), "Exit action while evaluating relevance");
}

class Requests : public ControlFixture {};

TEST_F(Requests, ClientResetFlags) {
  EXPECT_FALSE(Control().GetClientResetPending());
  Control().SetSoftClientResetPending();
  EXPECT_TRUE(Control().GetClientResetPending());
  EXPECT_FALSE(Control().GetHardClientResetPending());
  Control().SetHardClientResetPending();
  EXPECT_TRUE(Control().GetHardClientResetPending());
  Control().ClearClientResetPending();
  EXPECT_FALSE(Control().GetClientResetPending());
  EXPECT_FALSE(Control().GetHardClientResetPending());
  Control().SetHardClientResetPending();
  EXPECT_TRUE(Control().GetClientResetPending());
}

TEST_F(Requests, TheGatherManagersRequestsSetTheirFlagsAndTheLoopClearsAllFour) {
  GatherControlManager& gather = Control();
  gather.RequestForcedGather();
  EXPECT_TRUE(Control().GetGatherSelectedPending());
  EXPECT_FALSE(Control().GetGatherMailboxPending());
  gather.RequestMailboxGather();
  EXPECT_TRUE(Control().GetGatherMailboxPending());
  Control().SetGatherAllPending(true);
  Control().SetGatherActionPending(true);
  EXPECT_TRUE(Control().GetGatherAllPending());
  EXPECT_TRUE(Control().GetGatherActionPending());
  Control().ClearGatherPending();
  EXPECT_FALSE(Control().GetGatherAllPending());
  EXPECT_FALSE(Control().GetGatherActionPending());
  EXPECT_FALSE(Control().GetGatherMailboxPending());
  EXPECT_FALSE(Control().GetGatherSelectedPending());
  // And the child UI's acceleration.
  EXPECT_FALSE(gather.GetAccelerateForUI());
  Control().SetAccelerateForUI(true);
  EXPECT_TRUE(gather.GetAccelerateForUI());
}

TEST_F(Requests, AForcedRelaySelectionKeepsItsFirstReason) {
  GatherControlManager& gather = Control();
  EXPECT_FALSE(Control().GetForceRelaySelect());
  gather.ForceRelaySelect(13);
  Control().ForceRelaySelect(RegisterOrRelaySelectReason::RelaySelectCommand);
  EXPECT_TRUE(Control().GetForceRelaySelect());
  EXPECT_EQ(Control().GetRelaySelectReason(), RegisterOrRelaySelectReason::SettingChange);
  Control().ForceRegister(RegisterOrRelaySelectReason::IPAddressChanged);
  Control().ForceRegister(RegisterOrRelaySelectReason::ServerIsNowUp);
  EXPECT_EQ(Control().GetRegistrationReason(), RegisterOrRelaySelectReason::IPAddressChanged);
}

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++balances; }
  int balances = 0;
};

class ChangedSites : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    OptionsManager::SetComputerId(42);
    m_services.budget = &m_budget;
    Control().SetServices(m_services);
  }
  void TearDown() override {
    OptionsManager::SetFullReportNeeded(false);
    Site::CloseSiteDataDb();
    ControlFixture::TearDown();
  }
  CountingBudget m_budget;
};

TEST_F(ChangedSites, AFailedSaveAsksForAFullReportAndTheWalkGoesOn) {
  for (char const* name : {"first", "second", "third", "unchanged"}) MakeSite(name)->SetChanged(true);
  Site::FindSiteWithName("unchanged")->SetChanged(false);
  std::vector<std::string> changed;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next())
    if (site->Changed()) changed.push_back(site->Name());
  std::vector<std::string> tried;
  std::vector<std::uint64_t> ids;
  m_services.saveSite = [&](Site& site, std::uint64_t id) {
    tried.push_back(site.Name());
    ids.push_back(id);
    if (site.Name() == "second") throw std::runtime_error("disk full");
  };
  Control().SetServices(m_services);
  ASSERT_FALSE(OptionsManager::GetFullReportNeeded());

  Control().SaveChangedSites();
  EXPECT_EQ(tried, changed);
  EXPECT_EQ(ids, std::vector<std::uint64_t>(3, 42));
  EXPECT_EQ(DebugLogged("Failed saving site, setup for full report."), 1);
  EXPECT_EQ(DebugLogged("SaveChangedSites: saving site first"), 1);
  EXPECT_EQ(DebugLogged("SaveChangedSites: saving site unchanged"), 0);
  EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
  // Once before the walk and once after every site, changed or not.
  EXPECT_EQ(m_budget.balances, 5);
}

TEST_F(ChangedSites, TheSiteStoreSavesThemAndItsFailuresAreNotLost) {
  Site* const first = MakeSite("first");
  Site* const second = MakeSite("second");
  first->SetChanged(true);
  second->SetChanged(true);
  Control().SaveChangedSites();
  EXPECT_FALSE(first->Changed());
  EXPECT_FALSE(second->Changed());
  EXPECT_FALSE(OptionsManager::GetFullReportNeeded());

  // The store cannot be opened: a folder stands where its file was.
  Site::CloseSiteDataDb();
  std::string const database(AsStringView(StoragePath::GetSiteDataDbLocation().Path()));
  std::filesystem::remove(database);
  std::filesystem::create_directory(database);
  first->SetChanged(true);
  Control().SaveChangedSites();
  EXPECT_TRUE(first->Changed());
  EXPECT_EQ(DebugLogged("Failed saving site, setup for full report."), 1);
  EXPECT_TRUE(OptionsManager::GetFullReportNeeded());
}

}  // namespace control_manager_test
