// The actions area's wiring as start-up leaves it: in a fixture root with the stand-in relay's
// action site, a signed relevant action is taken by the agent's action manager through the real
// readiness, runs its script in the agent's evaluation context, is echoed in the client log with
// its id, lands in the history opened by the start-up step and reaches the report manager when it
// completes; before the installer the same action is never taken. The smaller ports (the
// relevance classifier, the login state, the local services' questions, action parsing's client
// key, the offer manager's questions) answer through the managers they stand for.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Records/ActionHistoryDetails.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Client/Daemon/ServiceLoop/Steps/ClientRestart.h"
#include "Client/Daemon/Startup/InterruptedActionRecovery.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Reports/ReportManager/ReportAgentContent.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "tests/Client/Daemon/Wiring/Actions/ActionsWiringScene.h"

namespace actions_wiring_test {

namespace {

// ---- The whole path of an action

using ActionsWiring = ActionScene;

TEST_F(ActionsWiring, ASignedRelevantActionIsTakenRunsAndItsCompletionReachesTheReportManager) {
  Install();
  StartContextAndHistory();
  RelevantAction(kScript);
  // Reading the action site's file asked for a report already; the report manager installed now
  // (the ports ask for it when called) hears only of what the action does.
  m_reports = std::make_unique<ReportManager>(ReportServices{});
  ReportManager::Install(m_reports.get());
  ASSERT_FALSE(m_reports->IsReportPending());

  ASSERT_TRUE(PassUntilDone(20)) << LogText();
  EXPECT_EQ(Manager().RunningAction(), nullptr) << "the action ran to its end";
  EXPECT_TRUE(std::filesystem::is_directory(SiteFolder() + "/" + kMadeFolder))
      << "the script ran, its relevance substituted in the agent's context\n"
      << LogText();
  EXPECT_TRUE(m_reports->IsReportPending()) << "the completion reached the report manager";
  // The history opened at start-up, in the folder it was given, has the run.
  EXPECT_TRUE(std::filesystem::exists(m_root + "/history/ActionHistory.db"));
  ASSERT_NE(Manager().History(), nullptr);
  ActionHistoryDetails details;
  EXPECT_TRUE(Manager().History()->ReadActionHistoryDetails(kActionId, 1, details));
  // The echo names the action and stands under the action site's heading.
  std::string const log = LogText();
  std::size_t const heading = log.find("ActionSite (http://relay.example/cgi-bin/actionsite)");
  std::size_t const echo = log.find("Command succeeded folder create made-by-action (action:31)");
  ASSERT_NE(echo, std::string::npos) << log;
  ASSERT_NE(heading, std::string::npos) << log;
  EXPECT_LT(heading, echo);
  EXPECT_EQ(log.find("\n", heading), echo - 4) << "the echo is the heading's first line\n" << log;
}

// Without completion texts the end of an action takes its message off the user interface, unless
// completion notices are suppressed by the setting the installer reads.
class ActionsWiringNotices : public ActionScene, public ::testing::WithParamInterface<bool> {};

TEST_P(ActionsWiringNotices, FollowTheSettingReadAtInstall) {
  bool const suppressed = GetParam();
  MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_ActionManager_SuppressCompletionDialog,
                                           suppressed);
  Install();
  StartContextAndHistory();
  RelevantAction(kScript);
  ASSERT_TRUE(PassUntilDone(20)) << LogText();
  ASSERT_EQ(Manager().RunningAction(), nullptr);
  std::size_t removals = 0;
  for (auto const& item : m_queue.items)
    if (auto const* const removal = dynamic_cast<UIRemoveMessageData*>(item.get()); removal && removal->id == kActionId)
      ++removals;
  EXPECT_EQ(removals, suppressed ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(ActionsWiring, ActionsWiringNotices, ::testing::Bool());

// ---- Before the installer

using ActionsWiringBeforeInstall = ActionScene;

TEST_F(ActionsWiringBeforeInstall, NoActionIsTakenAndAfterItTheSameActionIs) {
  if (InstalledInThisProcess()) GTEST_SKIP() << "an earlier test of this process ran the installer";
  RelevantAction(kScript);
  EXPECT_FALSE(PassUntilDone(3)) << "without taking's services no action may start";
  EXPECT_FALSE(std::filesystem::exists(SiteFolder() + "/" + kMadeFolder));
  Install();
  StartContextAndHistory();
  EXPECT_TRUE(PassUntilDone(20));
  EXPECT_TRUE(std::filesystem::is_directory(SiteFolder() + "/" + kMadeFolder));
}

using ActionsWiringBeforeContext = ActionScene;

TEST_F(ActionsWiringBeforeContext, TheLocalServicesQuestionsCannotBeAsked) {
  if (AgentActionContext() != nullptr) GTEST_SKIP() << "an earlier test of this process made the context";
  Install();
  EXPECT_EQ(AgentActionContext(), nullptr);
  EXPECT_ANY_THROW(AgentLocalServiceEvaluation().EvaluateRelevanceAsString("\"True\""));
  StartContextAndHistory();
  ASSERT_NE(AgentActionContext(), nullptr);
  EXPECT_EQ(AgentActionContext()->GetInspectorContext(), &static_cast<InspectorContext&>(AgentInspectors()));
  EXPECT_EQ(AgentLocalServiceEvaluation().EvaluateRelevanceAsString("\"Tr\" & \"ue\""), "True");
  bool gather = true;
  bool relay = true;
  HaveLocalServices(AgentLocalServiceEvaluation(), gather, relay);
  EXPECT_FALSE(gather) << "this fixture is no root server";
  EXPECT_FALSE(relay);
}

// ---- The smaller ports

using ActionsWiringPorts = ActionScene;

TEST_F(ActionsWiringPorts, AnswerThroughTheManagersTheyStandFor) {
  Install();
  // The background evaluation classifies subsequent relevance with the action scripts' rule.
  EXPECT_EQ(EvaluationServices::SubsequentRelevance().DetermineSubsequentRelevanceState("Targeting"), 2);
  EXPECT_EQ(EvaluationServices::SubsequentRelevance().DetermineSubsequentRelevanceState("Failure"), 4);
  EXPECT_EQ(EvaluationServices::SubsequentRelevance().DetermineSubsequentRelevanceState("targeting"), 0);
  // The constraints read the UI channel's login state.
  ASSERT_NE(InstalledUILoginState(), nullptr);
  EXPECT_EQ(InstalledUILoginState()->ExistsUILocalLogin(), ExistsUILocalLogin());
  // Action parsing borrows the client authentication key: none while the agent has none, then a
  // copy of the one client authentication holds.
  ClientCredentialsPort* const credentials = ActionParsingServices::Installed().credentials;
  ASSERT_NE(credentials, nullptr);
  EXPECT_EQ(ActionParsingServices::Installed().manager, static_cast<ActionParsingManager*>(&Manager()));
  EXPECT_EQ(credentials->ClientKey(), nullptr);
  ClientAuthentication::SetClientKeyAndCert(action_parsing::ClientTestKey(), nullptr, nullptr, nullptr);
  evp_pkey_st* const key = credentials->ClientKey();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_eq(key, action_parsing::ClientTestKey()), 1);
  ClientAuthentication::ResetClientAuthentication(FileLocation(UTF8Ref(m_root + "/KeyStorage")));
  EXPECT_EQ(credentials->ClientKey(), nullptr);
}

// The start-up recovery of the action the last stop cut off ends it through the agent's manager.
TEST_F(ActionsWiringPorts, TheRecoveryOfAnInterruptedActionCompletesItInTheManager) {
  Install();
  StartContextAndHistory();
  RelevantAction("// nothing to do\r\n");
  MacintoshPlatform::OptionsManager::SetActiveActionId(kActionId, kActionCompletedReason);
  MacintoshPlatform::OptionsManager::SetActiveActionComplete(true);
  m_reports = std::make_unique<ReportManager>(ReportServices{});
  ReportManager::Install(m_reports.get());
  RecoverInterruptedAction(List(), AgentInterruptedActions());
  EXPECT_NE(LogText().find("(action:31) ending action (client restarted)"), std::string::npos) << LogText();
  EXPECT_EQ(MacintoshPlatform::OptionsManager::GetActiveActionId(), 0u);
  EXPECT_TRUE(m_reports->IsReportPending());
}

// "administrator add" and "administrator delete" resolve the operator sites again through
// start-up's operator set: an operator site that neither the masthead's list nor the
// "Administrators" setting allows any more goes.
class NoActionSiteForReports final : public ReportActionPort {
 public:
  void PrepareForReport() override {}
  std::optional<std::string> GetActionSiteFolder() override { return std::nullopt; }
  Site* GetActionSite() override { return nullptr; }
  bool IsActiveAction() override { return false; }
};

TEST_F(ActionsWiringPorts, TheAdministratorCommandsResolveTheOperatorSitesOfStartUp) {
  Install();
  StartContextAndHistory();
  // The report manager hears of the operator site that goes.
  NoActionSiteForReports actions;
  AgentReportContent content(AgentReportContent::Services{[] { return static_cast<Site*>(nullptr); },
                                                          [] { return std::uint64_t{0}; }, nullptr, nullptr});
  ReportServices services;
  services.actions = &actions;
  services.content = &content;
  m_reports = std::make_unique<ReportManager>(services);
  ReportManager::Install(m_reports.get());
  URL const gather = BuildOperatorGatherURL(m_actionSite->GetURL(), 3);
  ASSERT_NE(Site::CreateSite(SiteType(true, 3, "jdoe", "", false), gather, "opsite3", ""), nullptr);
  ASSERT_NE(Site::FindSiteWithName("opsite3"), nullptr);
  ClientEvaluationContext* const context = AgentActionContext();
  ASSERT_NE(context, nullptr);
  context->EvalResolveOperatorSites();
  EXPECT_EQ(Site::FindSiteWithName("opsite3"), nullptr) << LogText();
  EXPECT_NE(LogText().find("Removing operator site (operator no longer valid)"), std::string::npos) << LogText();
}

// The self-restart of start-up runs the built-in restart action in the action manager's context:
// its command starts the control script (missing here, so the command fails) and the action ends.
TEST_F(ActionsWiringPorts, TheSelfRestartRunsItsCommandInTheAgentsContext) {
  Install();
  StartContextAndHistory();
  ClientEvaluationContext* const context = AgentActionContext();
  ASSERT_NE(context, nullptr);
  AgentClientRestartServices restart(*context, m_actionSite);
  restart.CreateRestartAction();
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (LogText().find("Command failed (") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    restart.RunRestartAction(TimeInterval::FromSeconds(1));
  restart.DestroyRestartAction();
  std::string const log = LogText();
  EXPECT_NE(log.find("Command started - client restart"), std::string::npos) << log;
  EXPECT_NE(log.find("-selfrestart"), std::string::npos) << log;
  EXPECT_NE(log.find("Command failed ("), std::string::npos) << log;
}

}  // namespace

}  // namespace actions_wiring_test
