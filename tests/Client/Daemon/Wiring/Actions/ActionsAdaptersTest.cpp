// The actions area's adapters over the agent's managers, each asked the way its caller asks it:
// the service pass's control and FIPS questions, taking's evaluation questions before the
// evaluation manager exists, the immediate settings of the UI and of completion notices, the
// download scan's context, the command echoes' view of the action manager, the offer manager's
// questions, the inspectors' records and plug-in blacklist, and what the steps need installed
// before they run.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Content/ClientActionContent.h"
#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Manager/ActionInspectorDataPort.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Downloads/PrefetchPlugIns.h"
#include "Client/Actions/Scripts/Messages/ActionData.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ServiceLoop/Steps/CommandDispatch.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireActionsAdapters.h"
#include "Client/Daemon/Wiring/WireChannels.h"
#include "Client/Daemon/Wiring/WireReports.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Logging/PowerHistory/Ports/ApparentServerDate.h"
#include "Client/Logging/PowerHistory/PowerHistory.h"
#include "Client/Logging/PowerHistory/PowerHistorySQLiteLogger.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Reports/Archives/ArchiveManager.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "tests/Client/Daemon/Wiring/Actions/ActionsWiringScene.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"
#include "tests/Inspectors/Mac/Power/FakePowerPlatform.h"

namespace actions_wiring_test {

namespace {

using namespace agent_actions;

// ---- Before the installer and the steps

TEST(ActionsAdaptersBeforeInstall, TheStepsNeedTheInstallerAndNoContextExists) {
  if (InstalledInThisProcess()) GTEST_SKIP() << "an earlier test of this process ran the installer";
  EXPECT_EQ(AgentActionContext(), nullptr);
  EXPECT_THROW(AgentLocalServiceEvaluation(), std::logic_error);
  EXPECT_THROW(AgentInterruptedActions(), std::logic_error);
  EXPECT_THROW(StartAgentActionContext(), std::logic_error);
  // Nothing answers the inspectors before the manager's records are installed.
  InspectorActionData data;
  EXPECT_FALSE(InstalledActionDataById(kActionId, data, nullptr));
}

// Installed, the action context still needs the agent's inspector context.
using ActionsAdaptersNoInspectorContext = ActionScene;

TEST_F(ActionsAdaptersNoInspectorContext, TheActionContextIsNotMade) {
  if (GetAgentInspectorContext() != nullptr) GTEST_SKIP() << "an earlier test of this process published one";
  Install();
  EXPECT_THROW(StartAgentActionContext(), NoInspectorContext);
  EXPECT_EQ(AgentActionContext(), nullptr) << "nothing was made";
}

// ---- The service pass and taking

TEST(ActionsAdaptersPass, ControlAndFipsQuestionsReachTheirOwners) {
  AgentWiringObjects objects;
  PassServices pass(objects);
  // No inspector context is published in this process: the CPU budget does not exist yet.
  EXPECT_NO_THROW(pass.BalanceCpu());
  // Nor an evaluation manager whose cycle a completed action would disturb.
  ASSERT_EQ(EvaluationManager::Current(), nullptr);
  EXPECT_NO_THROW(pass.SetActionCompleted());
  pass.SetBypassSleep(true);
  EXPECT_TRUE(ControlManager::The().GetBypassSleep());
  pass.SetBypassSleep(false);
  EXPECT_FALSE(ControlManager::The().GetBypassSleep());
  ControlManager::The().SetAccelerateForUI(true);
  EXPECT_TRUE(pass.AccelerateForUI());
  ControlManager::The().SetAccelerateForUI(false);
  EXPECT_FALSE(pass.AccelerateForUI());

  struct Case {
    bool desiredNow;
    FIPSConfiguration winningNow;
    bool desiredAtStart;
    int winningAtStart;
    bool changed;
  };
  // Out of FIPS mode the library is in the desired state only while FIPS mode is not wanted.
  for (Case const c : {Case{false, kFIPSOff, false, kFIPSOff, false}, Case{false, kFIPSOff, false, kFIPS140_2, true},
                       Case{false, kFIPSOff, true, kFIPSOff, false}, Case{true, kFIPSOff, false, kFIPSOff, true},
                       Case{true, kFIPSOff, true, kFIPSOff, false}}) {
    SetEvalFipsContext(c.desiredNow, c.winningNow, nullptr);
    EXPECT_EQ(pass.FipsChangedSince(c.desiredAtStart, c.winningAtStart), c.changed)
        << c.desiredNow << " " << c.winningNow << " " << c.desiredAtStart << " " << c.winningAtStart;
  }
  SetEvalFipsContext(false, kFIPSOff, nullptr);
}

TEST(ActionsAdaptersTaking, WithoutAnEvaluationManagerNothingIsAskedOfIt) {
  TakingEvaluation evaluation;
  EXPECT_FALSE(evaluation.GetProcessingAction());
  EXPECT_NO_THROW(evaluation.GoNormal());
  EXPECT_NO_THROW(evaluation.UpdateProcessingAction());
  EXPECT_NO_THROW(evaluation.RestartNormal());
  EXPECT_NO_THROW(evaluation.ClearCaches(true));
}

TEST(ActionsAdaptersControl, AScriptsCommandWaitsForTheServiceLoop) {
  ControlActions control;
  control.SetActionCommand(4, 7, 3, "text");
  EXPECT_EQ(PendingActionCommand().id, static_cast<ClientCommandID>(4));
  EXPECT_EQ(PendingActionCommand().argument, 7u);
  EXPECT_EQ(PendingActionCommand().argument2, 3u);
  EXPECT_EQ(PendingActionCommand().text, "text");
  control.SetGatherAllPending(true);
  EXPECT_TRUE(ControlManager::The().GetGatherAllPending());
  control.SetGatherSelectedPending(true);
  EXPECT_TRUE(ControlManager::The().GetGatherSelectedPending());
  ControlManager::The().ClearGatherPending();
  EXPECT_EQ(control.IsUnregistered(), ControlManager::The().IsUnregistered());
  EXPECT_FALSE(control.GetStopRequest());
}

// ---- The immediate settings

TEST(ActionsAdaptersSetters, UISettingsAreQueuedAndCompletionSettingsReinstallTaking) {
  AgentWiringObjects objects;
  manager_doubles::RecordingQueue queue;
  ActionTakingServices taking;
  ManagerSetters setters(objects, queue, taking);
  setters.SetClientUITrayMode("Always");
  setters.SetClientUIBalloonMode("Never");
  setters.SetClientUIHasMainDialog(true);
  setters.SetActionRunningTray(false);
  setters.SetActionRunningTopmost(true);
  ASSERT_EQ(queue.items.size(), 5u);
  EXPECT_EQ(dynamic_cast<UITrayModeMessage&>(*queue.items[0]).mode, std::int32_t(GetTrayModeFromString("Always")));
  EXPECT_EQ(dynamic_cast<UIBalloonModeMessage&>(*queue.items[1]).mode,
            std::int32_t(GetBalloonModeFromString("Never")));
  EXPECT_TRUE(dynamic_cast<UIMainDialogEnable&>(*queue.items[2]).flag);
  EXPECT_FALSE(dynamic_cast<UIActionRunningTray&>(*queue.items[3]).flag);
  EXPECT_TRUE(dynamic_cast<UIActionRunningTopmost&>(*queue.items[4]).flag);

  setters.SetCompletionDialogTimeoutSeconds(90);
  setters.SetSuppressCompletionDialog(true);
  EXPECT_EQ(taking.completionDialogTimeoutSeconds, 90u);
  EXPECT_TRUE(taking.suppressCompletionDialog);
  // Without a power history the power-history settings have nothing to change in the agent, but
  // the running UIs hear of the idle threshold and the tracking.
  queue.items.clear();
  EXPECT_NO_THROW(setters.SetPowerHistoryEnable(false));
  EXPECT_NO_THROW(setters.SetPowerHistorySlidingWindow(1'000'000));
  EXPECT_NO_THROW(setters.SetPowerHistoryIdleThreshold(90'000'000));
  ASSERT_EQ(queue.items.size(), 2u);
  EXPECT_EQ(queue.items[0]->Type(), KindNumber(UIDataKind::PowerHistoryEnable));
  EXPECT_FALSE(dynamic_cast<UIPowerHistoryEnable&>(*queue.items[0]).flag);
  EXPECT_EQ(queue.items[1]->Type(), KindNumber(UIDataKind::UpdatePowerHistoryIdleThreshold));
  EXPECT_EQ(dynamic_cast<UIUpdatePowerHistoryIdleThreshold&>(*queue.items[1]).threshold, 90'000'000);
}

// ---- The archive and fast-query managers of the script commands

class ActionsAdaptersManagers : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    SettingStoreFolder::SetUp();
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
  }
  void TearDown() override {
    m_stores.reset();
    SettingStoreFolder::TearDown();
  }
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
  AgentWiringObjects objects;
  ClientActionContent* view = nullptr;
};

// Whether offers can be shown follows the main dialog's setting, unless a self-service
// application takes them.
TEST_F(ActionsAdaptersManagers, TheMainDialogSettingDecidesWhetherOffersCanBeShown) {
  manager_doubles::RecordingQueue queue;
  ActionTakingServices taking;
  ManagerSetters setters(objects, queue, taking);
  bool const before = ActionManager::The().CanDisplayOffers();
  setters.SetClientUIHasMainDialog(false);
  EXPECT_FALSE(ActionManager::The().CanDisplayOffers());
  setters.SetClientUIHasMainDialog(true);
  EXPECT_TRUE(ActionManager::The().CanDisplayOffers());
  MacintoshPlatform::SetSettingValueString("_ZLNClient_ActionManager_SelfServiceApp", "/Applications/OZK.app");
  MacintoshPlatform::SetOptionChanged("_ZLNClient_ActionManager_SelfServiceApp");
  setters.SetClientUIHasMainDialog(false);
  EXPECT_TRUE(ActionManager::The().CanDisplayOffers());
  ASSERT_EQ(queue.items.size(), 3u);
  EXPECT_FALSE(dynamic_cast<UIMainDialogEnable&>(*queue.items[2]).flag) << "the UI hears the setting itself";
  MacintoshPlatform::SetSettingValueString("_ZLNClient_ActionManager_SelfServiceApp", "");
  MacintoshPlatform::SetOptionChanged("_ZLNClient_ActionManager_SelfServiceApp");
  ActionManager::The().SetCanDisplayOffers(before);
}

// "archive now" reaches the service function's archive manager once start-up made it.
TEST_F(ActionsAdaptersManagers, ArchiveNowAsksTheArchiveManagerOfTheServiceFunction) {
  ReportActions reports(view, objects);
  EXPECT_EQ(reports.ArchiveNow(5), "The archive manager is not available.");
  ArchiveManager archive(FileLocation(UTF8Ref(m_root)), AgentArchiveServer(), AgentArchiveUpload(objects));
  objects.archive = &archive;
  EXPECT_EQ(reports.ArchiveNow(0), "No valid computer id");
  EXPECT_EQ(reports.ArchiveNow(5), "Unable to archive now because ArchiveManager not in Manual Operating Mode");
  MacintoshPlatform::SetSettingValueNumeric("_ZLNClient_ArchiveManager_OperatingMode", 2);
  std::filesystem::create_directories(m_root + "/Upload/sha256");
  std::ofstream(m_root + "/Upload/sha256/0abc") << "waiting";
  MacintoshPlatform::SetSettingValueString("_ZLNClient_ArchiveManager_LastArchive", "0abc");
  ArchiveManager reread(FileLocation(UTF8Ref(m_root)), AgentArchiveServer(), AgentArchiveUpload(objects));
  objects.archive = &reread;
  EXPECT_EQ(reports.ArchiveNow(5), "Unable to archive now because last archive is still in the UploadManager queue.");
}

// The pause after an administrator changed: the running fast-query manager is paused (for the
// loop to configure it anew), a paused one or none is left alone.
TEST_F(ActionsAdaptersManagers, AnAdministratorChangePausesTheRunningFastQueryManager) {
  ReportActions reports(view, objects);
  EXPECT_NO_THROW(reports.PauseFastQuery(30)) << "no manager yet";
  FastEvaluationManager* const manager = StartAgentFastEvaluationManager(objects);
  ASSERT_NE(manager, nullptr);
  objects.fastQuery = manager;
  EXPECT_TRUE(manager->IsPaused()) << "start-up makes it paused";
  reports.PauseFastQuery(30);
  EXPECT_TRUE(manager->IsPaused());
  ASSERT_TRUE(manager->Resume(30));
  ASSERT_FALSE(manager->IsPaused());
  reports.PauseFastQuery(30);
  EXPECT_TRUE(manager->IsPaused());
  objects.fastQuery = nullptr;
  FastEvaluationManager::Release();
}

// The power-history settings reach the service function's power history, read when they change.
class StillServerDate final : public ApparentServerDate {
 public:
  Instant GetApparentServerDate() const override { return Instant(1'800'000'000'000'000); }
};

// A power history of the service function, enabled over the fixture's store.
class ActionsAdaptersPowerHistory : public ActionScene {
 protected:
  void SetUp() override {
    ActionScene::SetUp();
    history = std::make_unique<PowerHistory>(logger, date);
    history->Initialize(TimeInterval::FromSeconds(14 * 86400), TimeInterval::FromSeconds(60),
                       TimeInterval::FromSeconds(3600), TimeInterval::FromSeconds(120),
                       TimeInterval::FromSeconds(300), 1000, true,
                       FileLocation(UTF8Ref(m_root + "/PowerHistory.db")));
  }
  void TearDown() override {
    history->ShutdownTriggered();
    history->ProcessEventsAndMonitors();
    history.reset();
    ActionScene::TearDown();
  }
  zln_test::FakePowerPlatform platform;
  PowerHistorySQLiteLogger logger;
  StillServerDate date;
  std::unique_ptr<PowerHistory> history;
};

TEST_F(ActionsAdaptersPowerHistory, SettingsReachThePowerHistoryOfTheServiceFunction) {
  ASSERT_TRUE(history->IsEnabled()) << LogText();
  AgentWiringObjects objects;
  manager_doubles::RecordingQueue queue;
  ActionTakingServices taking;
  ManagerSetters setters(objects, queue, taking);
  // Made after the setters: they read the member when a setting changes.
  objects.powerHistory = history.get();
  setters.SetPowerHistorySlidingWindow(TimeInterval::FromSeconds(2 * 86400).Microseconds());
  history->ProcessEventsAndMonitors();
  EXPECT_EQ(history->GetTrackingWindow(), TimeInterval::FromSeconds(2 * 86400));
  setters.SetPowerHistoryEnable(false);
  history->ProcessEventsAndMonitors();
  EXPECT_FALSE(history->IsEnabled());
  setters.SetPowerHistoryEnable(true);
  history->ProcessEventsAndMonitors();
  EXPECT_TRUE(history->IsEnabled());
}

// The users' activity the service pass reads from the UIs goes to the service function's history->
TEST_F(ActionsAdaptersPowerHistory, TheUsersActivityReachesThePowerHistoryOfTheServiceFunction) {
  ASSERT_TRUE(history->IsEnabled()) << LogText();
  AgentWiringObjects objects;
  PassServices pass(objects);
  EXPECT_NO_THROW(pass.LogOnEventTriggered(7)) << "no history yet: nothing is recorded";
  objects.powerHistory = history.get();
  pass.LogOnEventTriggered(7);
  pass.IdleEventTriggered(Instant::Now() - TimeInterval::FromSeconds(30), 7);
  pass.ActiveEventTriggered(Instant::Now(), 7);
  pass.LogOffEventTriggered(8);
  history->ProcessEventsAndMonitors();
  std::vector<PowerEventType> types;
  for (PowerEvent const& event : history->GetActivityEvents(7)) types.push_back(event.type);
  EXPECT_NE(std::find(types.begin(), types.end(), PowerEventTypes::kLogOn), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), PowerEventTypes::kIdle), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), PowerEventTypes::kActive), types.end());
}

// ---- The offer manager's questions

TEST(ActionsAdaptersOffers, TheIssueDateIsTheActionsParameter) {
  OfferActions offers;
  ActionData action;
  Instant const untouched(12345);
  Instant date = untouched;
  EXPECT_FALSE(offers.GetActionIssueDate(action, date));
  EXPECT_EQ(date, untouched) << "no parameters: the date stays";
  action.parameters = std::make_unique<ActionParameterTable>();
  ASSERT_EQ(action.parameters->Add(UTF8Ref("\"other\"=\"1\""), false), 0);
  EXPECT_FALSE(offers.GetActionIssueDate(action, date));
  EXPECT_EQ(date, untouched);
  ASSERT_EQ(action.parameters->Add(UTF8Ref("\"action issue date\"=\"Mon, 01 Jan 2024 00:00:00 +0000\""), false), 0);
  EXPECT_TRUE(offers.GetActionIssueDate(action, date));
  EXPECT_NE(date, untouched);
  EXPECT_EQ(offers.IncludedRestartCommand(action), 0);
}

// ---- Over the agent's manager and its site

// The report manager's view of the action manager, counting how often the unsubscribe asks it.
class CountingReportActions final : public ReportActionPort {
 public:
  void PrepareForReport() override {}
  std::optional<std::string> GetActionSiteFolder() override { return std::nullopt; }
  Site* GetActionSite() override {
    ++asked;
    return nullptr;
  }
  bool IsActiveAction() override { return false; }
  int asked = 0;
};

using ActionsAdaptersScene = ActionScene;

// A site the script unsubscribes reaches the report manager through the content's handle; no
// content, or a handle the content never gave, reaches nothing.
TEST_F(ActionsAdaptersScene, AnUnsubscribedSiteReachesTheReportManager) {
  CountingReportActions actions;
  ReportServices services;
  services.actions = &actions;
  m_reports = std::make_unique<ReportManager>(services);
  ReportManager::Install(m_reports.get());
  ClientActionContent::Services none;
  ClientActionContent content(none);
  ClientActionContent other(none);
  ActionSiteHandle& handle = content.Handle(*m_actionSite);

  ClientActionContent* view = nullptr;
  AgentWiringObjects objects;
  ReportActions reports(view, objects);
  reports.UnsubscribeSite(handle);
  EXPECT_EQ(actions.asked, 0) << "without the content no site is known";
  view = &content;
  reports.UnsubscribeSite(other.Handle(*m_actionSite));
  EXPECT_EQ(actions.asked, 0) << "a handle of another content names no site";
  reports.UnsubscribeSite(handle);
  EXPECT_EQ(actions.asked, 1);
}

TEST_F(ActionsAdaptersScene, TheEchoesTheScanAndTheRecordsSeeTheAgentsActions) {
  Install();
  RelevantAction(kScript);
  std::uint32_t index = 0;
  Manager().FindActionLocation(kActionId, index);
  OfferActions offers;
  OZKSubActions const none = offers.GetSubActionIds(index);
  EXPECT_EQ(none.count, 0u) << "a single action has no sub-actions";
  EXPECT_FALSE(none.hasIssueDate);
  EXPECT_GE(offers.FindSubActionAdviceListIndex(index, 0), List().EntryCount());

  EchoContext echo;
  ASSERT_TRUE(echo.ActionAt(index).has_value());
  EXPECT_EQ(echo.ActionAt(index)->action, kActionId);
  EXPECT_FALSE(echo.ActionAt(index)->groupLeader.has_value());
  EXPECT_FALSE(echo.ActionAt(List().EntryCount() + 5).has_value());
  EXPECT_EQ(echo.ActionSite().name, m_actionSite->Name());
  EXPECT_EQ(echo.ActionSite().locator, m_actionSite->SiteLocatorDecoded());
  Manager().SetActionSite(nullptr);
  EXPECT_TRUE(echo.ActionSite().name.empty());
  Manager().SetActionSite(m_actionSite);
  EXPECT_EQ(echo.CommandKeyword(7), ActionEchoContext(nullptr, nullptr, {}).CommandKeyword(7));

  // The inspectors read the listed action's record through the manager's records.
  InspectorActionData data;
  EXPECT_TRUE(InstalledActionDataById(kActionId, data, nullptr));
  EXPECT_FALSE(InstalledActionDataById(kActionId + 1, data, nullptr));

  // The download scan points the agent's context at the action's parameters and site, once made.
  ActionParameterTable parameters;
  EXPECT_THROW(Manager().Services().scanContext->PointAt(parameters, m_actionSite), NoActionParsingManager);
  StartContextAndHistory();
  EvaluationContext& scan = Manager().Services().scanContext->PointAt(parameters, m_actionSite);
  EXPECT_EQ(&scan, static_cast<EvaluationContext*>(AgentActionContext()));
  ASSERT_NE(AgentActionContext()->CurrentSite(), nullptr);
  EXPECT_EQ(AgentActionContext()->CurrentSite()->Name(), m_actionSite->Name());
  Manager().Services().scanContext->PointAt(parameters, nullptr);
  EXPECT_EQ(AgentActionContext()->CurrentSite(), nullptr);
  // The local services' questions are evaluated in it.
  EXPECT_EQ(AgentLocalServiceEvaluation().EvaluateRelevanceAsString("\"Tr\" & \"ue\""), "True");

  // The agent's context lists the plug-ins banned earlier.
  BlackListPlugin({"slow-plugin", ""});
  std::vector<std::string> banned;
  AgentInspectors().GetBlackListedPlugins(banned);
  EXPECT_NE(std::find(banned.begin(), banned.end(), "slow-plugin"), banned.end());
}

}  // namespace

}  // namespace actions_wiring_test
