// The actions area's wiring as start-up leaves it: in a fixture root with the stand-in relay's
// action site, a signed relevant action is taken by the agent's action manager through the real
// readiness, runs its script in the agent's evaluation context, is echoed in the client log with
// its id, lands in the history opened by the start-up step and reaches the report manager when it
// completes; before the installer the same action is never taken. The smaller ports (the
// relevance classifier, the login state, the local services' questions, action parsing's client
// key, the offer manager's questions) answer through the managers they stand for.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Client/ActionExecution/ClientEvaluationContext.h"
#include "Client/ActionExecution/Parsing/ActionParsingPorts.h"
#include "Client/ActionManager/ClientBusyTracker.h"
#include "Client/ActionManager/Manager/ActionManager.h"
#include "Client/ActionManager/Manager/PendingList.h"
#include "Client/ActionScripts/LoginState/UILoginStatePort.h"
#include "Client/ActionScripts/Messages/LeafContentFiller.h"
#include "Client/ActionScripts/Running/ActiveAction.h"
#include "Client/ActionScripts/SubsequentRelevancePort.h"
#include "Client/AgentWiring/AgentWiringObjects.h"
#include "Client/AgentWiring/WireActions.h"
#include "Client/BackgroundEvaluation/EvaluationServices.h"
#include "Client/ClientAuthentication/ClientAuthentication.h"
#include "Client/ClientMain/InterruptedActionRecovery.h"
#include "Client/ContentStore/AdviceList.h"
#include "Client/ContentStore/AdviceListReceiver.h"
#include "Client/ContentStore/MergeAdvisoryReceiver.h"
#include "Client/ContentStore/NotationHolder.h"
#include "Client/ControlManager/ControlManager.h"
#include "Client/InspectorContexts/ZelnorContext.h"
#include "Client/LocalServices/LocalServices.h"
#include "Client/Logging/Log.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/X509/X509Stacks.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "tests/Client/ActionExecution/Parsing/ActionParsingFixture.h"
#include "tests/Client/ActionManager/Manager/ManagerDoubles.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace actions_wiring_test {

namespace {

constexpr std::uint64_t kActionId = 31;
constexpr char kMadeFolder[] = "made-by-action";
// The script makes a folder in its site folder, its name put together by relevance.
constexpr char kScript[] = "folder create {\"made-\" & \"by-action\"}\r\n";

// The agent's one inspector context, as the evaluation manager publishes it; it outlives every
// port that keeps it.
ZelnorContext& AgentInspectors() {
  static ZelnorContext* const context = new ZelnorContext(ControlManager::The());
  return *context;
}

// The report manager the reports area's wiring installs.
void InstallReportManager() {
  static ReportManager* const reports = new ReportManager(ReportServices{});
  ReportManager::Install(reports);
}

AgentWiringObjects& Objects() {
  static AgentWiringObjects objects;
  return objects;
}

class ActionScene : public action_parsing::ActionSiteFolder {
 protected:
  void SetUp() override {
    ActionSiteFolder::SetUp();
    PendingList::Cleanup();
    // Messages are read as the agent reads them: action bodies are recognised as actions.
    MergeContentReceiver::SetFillerFactory(&m_fillers);
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    Manager().SetAdviceList(nullptr);
    Manager().SetActionSite(m_actionSite);
    std::filesystem::create_directories(SiteFolder());
    MacintoshPlatform::OptionsManager::SetActiveActionId(0, 0);
  }
  void TearDown() override {
    Manager().SetActiveAction(nullptr);
    InstallReportManager();
    Manager().ClearRelevantActionList();
    Manager().SetActionSite(nullptr);
    AdviceList::ReleaseAll();
    PendingList::Cleanup();
    Log::SetEnvironment(nullptr);
    MergeContentReceiver::SetFillerFactory(nullptr);
    AdviceListReceiver::context = nullptr;
    ActionSiteFolder::TearDown();
  }

  static ActionManager& Manager() { return ActionManager::The(); }
  static AdviceList& List() { return AdviceList::TheAdviceList(); }
  std::string SiteFolder() const { return std::string(AsStringView(m_actionSite->SiteFolder().Path())); }

  // The installer as start-up calls it. The IO manager's queue and the relay queries behind the
  // downloads belong to the UI channel's and the downloads' wiring, so recording ones stand in.
  void Install() {
    InstallAgentActionsServices(Objects());
    InstallReportManager();
    ActionManagerServices services = Manager().Services();
    services.ioman = &m_queue;
    services.downloads = &m_downloads;
    Manager().SetServices(services);
  }
  // The start-up steps after Initialize made the evaluation manager (which publishes the agent's
  // inspector context) and after the pending restarts were restored.
  void StartContextAndHistory() {
    // The sites area's wiring evaluates the messages' relevance in the agent's context.
    AdviceListReceiver::context = &AgentInspectors();
    StartAgentActionContext();
    std::filesystem::create_directories(m_root + "/history");
    ASSERT_TRUE(InitializeAgentActionHistory(FileLocation(UTF8Ref(m_root + "/history"))));
  }

  // The content signed by the action site's owner, as a site file holds it.
  std::string SignedFile(std::string const& content) const {
    AutoX509Stack extra = CreateX509Stack();
    test_relay::Identity const& owner = s_action->owner;
    return OpenSSLUtility::MIMESignString(ConstData(std::string_view(content)), owner.certificate.Get(),
                                          HashAlgorithmSet(NID_sha256), owner.key.Get(), extra.Get(), UTF8Ref(""),
                                          false, nullptr);
  }
  // The signed action file in the action site, read into the agent's advice list, the action
  // relevant, received in full and listed as a relevant action.
  void RelevantAction(std::string const& script) {
    std::vector<std::string> const fields{"content-type: application/x-corvane-windows-shell",
                                          "site-context: http://relay.example/cgi-bin/actionsite",
                                          "corvane-context: 30"};
    std::string const action = action_messages::ActionMessage(
        {"X-Corvane-Id: " + std::to_string(kActionId), "Subject: the wired action",
         "Site-Context: http://relay.example/cgi-bin/actionsite", "Corvane-Context: 30"},
        {action_messages::ScriptPart(zln_test::MimePart(fields, script))},
        "; type=\"application/x-zelnor-itclient-action\"");
    MessageFile* const file =
        SiteFile(m_actionSite, "actions.fxf", SignedFile(zln_test::DigestFile({zln_test::TextMessage("30"), action})));
    file->SetFileMissing(false);
    NotationHolder holder;
    MergeAdvisoryReceiver receiver(holder, List(), *file);
    ASSERT_TRUE(List().ReadAdviceFile(receiver));
    std::uint32_t index = List().EntryCount();
    for (std::uint32_t i = 0; i < List().EntryCount(); ++i)
      if (List().Entry(i).Id() == kActionId) index = i;
    ASSERT_LT(index, List().EntryCount());
    MessageLocation& location = List().Entry(index);
    location.SetRelevant(true, index, 0);
    location.SetBeenReceived();
    Manager().AddRelevantAction(location, index, false);
  }

  // Service passes until the action has run to its end or `passes` have gone by, within ten
  // seconds; whether an action was ever taken.
  bool PassUntilDone(int passes) {
    bool taken = false;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int i = 0; i < passes && std::chrono::steady_clock::now() < deadline; ++i) {
      Manager().DoWork(0, TimeInterval(1'000'000), m_busy);
      if (Manager().RunningAction() != nullptr) taken = true;
      if (taken && Manager().RunningAction() == nullptr) break;
    }
    return taken;
  }

  std::string LogText() const {
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(m_root + "/Logs")) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      text += bytes.str();
    }
    return text;
  }
  // The name the history's action table holds for the id; empty when it has no row.
  std::string HistoryName(std::uint64_t id) const {
    std::string name;
    sqlite3* db = nullptr;
    std::string const path = m_root + "/history/ActionHistory.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, "select ActionName from ACTION_HISTORY where ActionID = ?", -1, &statement, nullptr);
      sqlite3_bind_int64(statement, 1, sqlite3_int64(id));
      if (sqlite3_step(statement) == SQLITE_ROW) {
        unsigned char const* value = sqlite3_column_text(statement, 0);
        name = value != nullptr ? reinterpret_cast<char const*>(value) : "(null)";
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return name;
  }

  std::unique_ptr<zln_test::FakeEnvironment> m_log;
  LeafContentFillerFactory m_fillers;
  manager_doubles::RecordingQueue m_queue;
  manager_doubles::RecordingDownloads m_downloads;
  std::unique_ptr<ReportManager> m_reports;
  ClientBusyTracker m_busy;
};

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
  EXPECT_FALSE(HistoryName(kActionId).empty()) << "the history opened at start-up has the action";
  std::string const log = LogText();
  EXPECT_NE(log.find("folder create"), std::string::npos) << "the command is echoed\n" << log;
  EXPECT_NE(log.find("(action:31)"), std::string::npos) << "naming the action\n" << log;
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

}  // namespace

}  // namespace actions_wiring_test
