#pragma once
// The scene of the actions area's wiring tests: a fixture root with the stand-in relay's action
// site, its signed action file read into the agent's advice list, the agent's action manager
// after the installer (with the report manager, the IO manager's queue and the relay queries
// that other areas' wiring installs stood in for), and the client log written to a folder.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Actions/Execution/ClientEvaluationContext.h"
#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Manager/Manager/PendingList.h"
#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/Messages/LeafContentFiller.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/InterruptedActionRecovery.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireActions.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MergeAdvisoryReceiver.h"
#include "Client/Evaluation/ContentStore/NotationHolder.h"
#include "Client/InspectorContexts/ZelnorContext.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "Crypto/Signing/OpenSSLUtility.h"
#include "Crypto/X509/X509Stacks.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"
#include "tests/Client/Actions/Execution/Parsing/ActionParsingFixture.h"
#include "tests/Client/Actions/Manager/Manager/ManagerDoubles.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"

namespace actions_wiring_test {


inline constexpr std::uint64_t kActionId = 31;
inline constexpr char kMadeFolder[] = "made-by-action";
// The script makes a folder in its site folder, its name put together by relevance.
inline constexpr char kScript[] = "folder create {\"made-\" & \"by-action\"}\r\n";

// The agent's one inspector context, as the evaluation manager publishes it; it outlives every
// port that keeps it. Its CPU reading stands still, so that the pacing of one test's work never
// makes the next one sleep.
inline ZelnorContext& AgentInspectors() {
  static ZelnorContext* const context = new ZelnorContext(ControlManager::The(), &TimeMark::Now, [](std::int64_t& cpu) {
    cpu = 0;
    return true;
  });
  return *context;
}

// The report manager the reports area's wiring installs.
inline void InstallReportManager() {
  static ReportManager* const reports = new ReportManager(ReportServices{});
  ReportManager::Install(reports);
}

// Whether a test of this process ran the installer (CTest runs each suite in a process of its own).
inline bool& InstalledInThisProcess() {
  static bool installed = false;
  return installed;
}

inline AgentWiringObjects& Objects() {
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
    // The ports of this test's doubles go with it.
    Manager().SetServices({});
    Manager().SetTakingServices({});
    Manager().SetPassServices(nullptr);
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
    InstalledInThisProcess() = true;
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
  // `more` adds fields to the action's part.
  void RelevantAction(std::string const& script, std::vector<std::string> const& more = {}) {
    std::vector<std::string> fields{"content-type: application/x-corvane-windows-shell",
                                    "site-context: http://relay.example/cgi-bin/actionsite", "corvane-context: 30"};
    fields.insert(fields.end(), more.begin(), more.end());
    std::vector<std::string> const headers{"X-Corvane-Id: " + std::to_string(kActionId), "Subject: the wired action",
                                           "Site-Context: http://relay.example/cgi-bin/actionsite",
                                           "Corvane-Context: 30"};
    std::string const action = action_messages::ActionMessage(
        headers, {action_messages::ScriptPart(zln_test::MimePart(fields, script))},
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
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
  LeafContentFillerFactory m_fillers;
  manager_doubles::RecordingQueue m_queue;
  manager_doubles::RecordingDownloads m_downloads;
  std::unique_ptr<ReportManager> m_reports;
  ClientBusyTracker m_busy;
};

}  // namespace actions_wiring_test
