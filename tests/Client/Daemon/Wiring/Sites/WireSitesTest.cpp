// The sites' wiring as start-up uses it: before the install no gather pass runs and there is no
// evaluation manager; after it, over a fixture root whose action-site masthead the stand-in relay
// signed, Initialize with the wiring's services makes the action site, a gather pass of the gather
// manager fetches the site from the relay through the installed services, and the evaluation
// manager's slices store the relevance of the site's messages.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireSites.h"
#include "Client/Daemon/Wiring/WireSitesAdapters.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/InspectorContexts/ClientRegistrationContext.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/PowerHistory/Ports/ApparentServerDate.h"
#include "Client/Logging/PowerHistory/PowerHistory.h"
#include "Client/Logging/PowerHistory/PowerHistorySQLiteLogger.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Reports/PropertyManager/PropertyManager.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/CustomSites/CustomSitePorts.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URL.h"
#include "tests/Client/Daemon/Wiring/Sites/WireSitesRelay.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/support/Relay/RelaySites.h"

namespace wire_sites_test {

using MacintoshPlatform::OptionsManager;

namespace {

class Tracker final : public GatherBusyTracker {
 public:
  bool IsBusy() const override { return busy; }
  void SetBusy(bool value) override {
    busy = value;
    if (value) ++passes;
  }
  bool busy = false;
  int passes = 0;
};

// What the property manager that the reports' wiring installs asks of the action manager.
class ManagerActions final : public ReportActionPort {
 public:
  void PrepareForReport() override {}
  std::optional<std::string> GetActionSiteFolder() override { return std::nullopt; }
  Site* GetActionSite() override { return ActionManager::The().GetActionSite(); }
  bool IsActiveAction() override { return false; }
};

class StillServerDate final : public ApparentServerDate {
 public:
  Instant GetApparentServerDate() const override { return Instant::Now(); }
};

// One multipart digest of plain content messages, each with its id and relevance.
std::string Message(std::string const& id, std::string const& relevance) {
  return "Content-Type: text/plain\r\nSubject: message " + id + "\r\nX-Corvane-Id: " + id +
         "\r\nX-Relevant-When: " + relevance + "\r\n\r\nbody of the message";
}
std::string Digest(std::string const& first, std::string const& second) {
  return "Content-Type: multipart/digest; boundary=\"file-boundary\"\r\nSubject: site content\r\n\r\n"
         "--file-boundary\r\n" +
         first + "\r\n--file-boundary\r\n" + second + "\r\n--file-boundary--\r\n";
}

std::string Text(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

class AgentWiringSites : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    OptionsManager::ResetForTesting();
    AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
    Site::CloseSiteDataDb();
    std::filesystem::create_directories(m_root + "/Logs");
    std::filesystem::create_directories(m_root + "/agent");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    EMsg::Configure(10, 1 << 22, FileLocation(UTF8Ref(m_root + "/emsg.log")));
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(m_root + "/agent/ZLNAgent")));
  }
  void TearDown() override {
    // The pool and the list go before the sites they point into.
    AdvicePool::DestroyAll();
    AdviceList::ReleaseAll();
    EMsg::Configure(0, 0, FileLocation());
    Log::SetEnvironment(nullptr);
    OptionsManager::ResetForTesting();
    AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
    TLSCipherList::gTLSCipherList.SetCipherList(UTF8Ref(""));
    SiteStoreFolder::TearDown();
    Site::CloseSiteDataDb();
  }

  std::string DebugLog() const {
    std::ifstream in(m_root + "/emsg.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string ClientLog() const {
    std::string text;
    for (std::string const& line : m_log->debug) text += line + "\n";
    return text;
  }
  // The log files the client log wrote for the sites.
  std::string LogFiles() const {
    std::string text;
    for (auto const& entry : std::filesystem::directory_iterator(m_root + "/Logs")) {
      std::ifstream in(entry.path(), std::ios::binary);
      text.append(std::istreambuf_iterator<char>(in), {});
    }
    return text;
  }
  int ClientLogCount(std::string const& text) const {
    int count = 0;
    for (std::string const& line : m_log->debug)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }
  // The advice list's entry of the message id; null while there is none.
  static MessageLocation const* EntryOf(std::uint64_t id) {
    AdviceList const& list = AdviceList::TheAdviceList();
    for (std::uint32_t i = 0; i < list.EntryCount(); ++i)
      if (list.Entry(i).Id() == id && list.Entry(i).Flag(kMessageLeaf)) return &list.Entry(i);
    return nullptr;
  }

  masthead_files::InstalledServices m_signers;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

// Declared first: the installs of the next test hold for the rest of the program.
TEST_F(AgentWiringSites, BeforeTheInstallNoGatherPassRunsAndThereIsNoEvaluationManager) {
  Tracker tracker;
  AuthenticationHandler auth;
  EXPECT_THROW(GatherManager::The().AutomaticGather(true, auth, tracker), NoGatherManagerServices);
  EXPECT_EQ(tracker.passes, 0);
  EXPECT_THROW(EvaluationManager::The(), NoEvaluationService);
  EXPECT_EQ(AdviceList::GetRelevanceRecords(), nullptr);
  EXPECT_EQ(GetSiteSubscribingServices().actionSite, nullptr);
  // Without an evaluation context the process's budget cannot be made; the sites' budget then
  // gives way to nothing instead of failing the step that balances.
  EXPECT_EQ(GetAgentInspectorContext(), nullptr);
  EXPECT_THROW(ClientCpuBudget::The(), NoInspectorContext);
  EXPECT_NO_THROW(AgentSitesBudget().Balance());
}

TEST_F(AgentWiringSites, StartUpMakesTheActionSiteAndAGatherPassAndEvaluationReachTheRealServices) {
  test_relay::SiteSpec spec;
  spec.name = "actionsite";
  spec.kind = test_relay::SiteKind::Action;
  spec.versions = {{1, {{"content.vkf", Digest(Message("101", "true"), Message("102", "1 = 2"))}}}};
  test_relay::PublishedSite const& published = Relay().AddSite(spec);
  masthead_files::WriteFile(Text(MacintoshPlatform::ActionMasthead()), published.masthead);

  // The administrator's allow-list beside the program.
  masthead_files::WriteFile(m_root + "/agent/AllowedSites.json",
                            "{\"AllowedSites\": [\"http://a.example/site\", \"http://b.example/site\"]}");

  // The program's power history, whose sleeps reach the evaluation manager that start-up makes.
  PowerHistorySQLiteLogger powerStore;
  StillServerDate serverDate;
  PowerHistory powerHistory(powerStore, serverDate);
  AgentWiringObjects objects;
  objects.powerHistory = &powerHistory;
  InstallAgentSitesServices(objects);
  // What the control and reports areas install: registration into evaluation, the property
  // manager that the action site's gather asks to purge revised questions.
  RegistrationManager::The().InstallInPorts();
  ManagerActions actions;
  PropertyManagerServices properties;
  properties.actions = &actions;
  PropertyManager propertyManager(properties, Instant::Now());
  PropertyManager::Install(&propertyManager);
  InitializeServices const& services = AgentInitializeServices();
  ASSERT_NE(services.control, nullptr);
  ASSERT_NE(services.customSites, nullptr);
  ASSERT_NE(services.budget, nullptr);
  ASSERT_TRUE(Initialize(services)) << DebugLog() << ClientLog();

  // The action site is the action manager's, made from the masthead.
  Site* const site = ActionManager::The().GetActionSite();
  ASSERT_NE(site, nullptr) << DebugLog();
  EXPECT_EQ(site, Site::FindSite(URL(UTF8Ref(published.gatherURL))));
  EXPECT_TRUE(site->Type().IsAction());
  // The masthead's serial reached peer sharing's deployment id.
  long const serial = ASN1_INTEGER_get(X509_get_serialNumber(published.owner.certificate.Get()));
  EXPECT_EQ(KintraConfiguration::The().deploymentId.load(), static_cast<std::uint32_t>(serial));
  // The allow-list reached the options' port; the site store held none before.
  EXPECT_EQ(AgentAllowedSites::The().LockAvailableSites(),
            (std::set<std::string>{"http://a.example/site", "http://b.example/site"}));
  EXPECT_TRUE(AgentAllowedSites::The().OldLockAvailableSites().empty());
  // The download manager got its folders.
  std::string const global = Text(StoragePath::GetGlobalLocation());
  EXPECT_EQ(Text(ClientDownloadManager::The().DownloadCacheFolder()).rfind(global + "/__Cache/", 0), 0u);
  EXPECT_EQ(Text(ClientDownloadManager::The().KintraCacheFolder()).rfind(global + "/__PeerCache", 0), 0u);
  // The one evaluation manager: its context is the agent's, the subscriptions evaluate in it,
  // and a second making keeps it.
  EvaluationManager& manager = EvaluationManager::The();
  EXPECT_EQ(GetAgentInspectorContext(), static_cast<InspectorContext*>(&manager.Context()));
  EXPECT_EQ(GetSiteSubscribingServices().inspectorContext, static_cast<InspectorContext*>(&manager.Context()));
  services.createEvaluationManager();
  EXPECT_EQ(&EvaluationManager::The(), &manager);
  // A sleep of the machine charges the sleep category; the wake restores the one that ran.
  std::uint32_t const running = manager.StartEvaluationTimeInterval(EvaluationManager::kGather);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  powerHistory.SuspendTriggered();
  EXPECT_EQ(manager.CurrentCategory(), EvaluationManager::kSleep);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  powerHistory.ResumeTriggered();
  EXPECT_EQ(manager.CurrentCategory(), EvaluationManager::kGather);
  EXPECT_GT(manager.CategoryTimes()[EvaluationManager::kSleep], TimeInterval());
  manager.StartEvaluationTimeInterval(running);
  // The registration inspectors' record comes from the registration manager.
  InspectorRegistrationData registration;
  EXPECT_TRUE(static_cast<ClientRegistrationContext&>(manager.Context()).GetRegistrationData(&registration));
  EXPECT_NE(AdviceList::GetRelevanceRecords(), nullptr);

  // A connection that hangs during a gather stops the agent through the control manager.
  EXPECT_EQ(Gather::Services().control, static_cast<GatherControl*>(&ControlManager::The()));

  // A gather pass fetches the site from the relay through the installed services.
  Tracker tracker;
  AuthenticationHandler auth;
  ASSERT_NO_THROW(GatherManager::The().GatherAll(auth, tracker)) << DebugLog();
  EXPECT_GE(tracker.passes, 1);
  EXPECT_EQ(site->Version(), 1u) << DebugLog() << ClientLog();
  EXPECT_TRUE(std::filesystem::exists(Text(site->SiteFolder()) + "/content.vkf")) << DebugLog();

  // Slices of the evaluation manager read the file into the advice list and store each message's
  // relevance.
  for (int slice = 0; slice < 200; ++slice) {
    MessageLocation const* const relevant = EntryOf(101);
    MessageLocation const* const other = EntryOf(102);
    if (relevant != nullptr && other != nullptr && relevant->Flag(kMessageRelevant)) break;
    if (manager.PendingWork()) manager.Evaluate();
  }
  MessageLocation const* const relevant = EntryOf(101);
  MessageLocation const* const other = EntryOf(102);
  ASSERT_NE(relevant, nullptr) << DebugLog();
  ASSERT_NE(other, nullptr) << DebugLog();
  EXPECT_TRUE(relevant->Flag(kMessageRelevant)) << DebugLog() << ClientLog();
  EXPECT_FALSE(other->Flag(kMessageRelevant)) << DebugLog();
  EXPECT_NO_THROW(ClientCpuBudget::The());
  // The change reached the client log with the message's subject and id.
  EXPECT_EQ(ClientLogCount("Relevant - message 101 (corvane:101)"), 1) << ClientLog();
  EXPECT_EQ(ClientLogCount("message 102"), 0) << ClientLog();
  EXPECT_NE(LogFiles().find("Relevant - message 101 (corvane:101)"), std::string::npos) << LogFiles();

  // The relevance is stored: written back from the list, the file's notation storage holds it.
  SiteMessageFile* const record = site->FindMessageFile(site->SiteFolder().Relative(UTF8Ref("content.vkf")));
  ASSERT_NE(record, nullptr);
  auto& file = dynamic_cast<MessageFile&>(*record);
  AdviceList::TheAdviceList().FlushDirty(*site);
  NotationStorage& stored = file.GetNotationFile();
  std::map<std::uint64_t, bool> storedRelevance;
  for (std::uint32_t i = 0; i < stored.NotationCount(); ++i) {
    Notation notation;
    stored.Read(i, notation);
    // The digest that holds the messages has no id of its own.
    if (notation.CorvaneID() != 0) storedRelevance[notation.CorvaneID()] = (notation.Flags() & kMessageRelevant) != 0;
  }
  EXPECT_EQ(storedRelevance, (std::map<std::uint64_t, bool>{{101, true}, {102, false}}));

  // What the by-file pass does to a changed file, through the installed content store: its
  // messages leave the list and come back with their state carried over.
  GatherContent& content = *Gather::Services().content;
  EXPECT_TRUE(content.BufferedWriteWanted());
  std::unique_ptr<GatherNotationHolder> const holder = content.NewNotationHolder(*site);
  holder->Add(*record);
  holder->Commit();
  content.StopIdle();
  // An interruption: the walker goes on at its next slice.
  EXPECT_FALSE(AdvicePool::TheAdvicePool().BackGroundAdviceEvaluationStopped());
  file.SetUnprocessed(false);
  content.SetUnprocessed(*record);
  EXPECT_TRUE(file.Unprocessed());
  // Held open by the open-file cache once its use ended.
  file.Open();
  file.Close();
  ASSERT_TRUE(file.IsOpen());
  content.CloseIfOpen(*record);
  EXPECT_FALSE(file.IsOpen());
  content.Problematic(*record);
  EXPECT_EQ(EntryOf(101), nullptr);
  EXPECT_TRUE(file.Missing());
  content.ClearMissing(*record);
  EXPECT_FALSE(file.Missing());
  file.SetSideLined(true);
  content.ClearSideLined(*record);
  EXPECT_FALSE(file.SideLined());
  EXPECT_GT(file.LastEvaluation(), TimeInterval());
  content.ResetEvaluationPeriod(*record);
  EXPECT_EQ(file.LastEvaluation(), TimeInterval());
  content.MergeAdviceFile(*record, *holder);
  ASSERT_NE(EntryOf(101), nullptr);
  ASSERT_NE(EntryOf(102), nullptr);
  EXPECT_TRUE(EntryOf(101)->Flag(kMessageRelevant));
  EXPECT_FALSE(EntryOf(102)->Flag(kMessageRelevant));

  // Held messages that do not come back are handed to the deletion callback with their site, the
  // relevant ones listed in the deleted store.
  std::unique_ptr<GatherNotationHolder> const leaving = content.NewNotationHolder(*site);
  leaving->Add(*record);
  leaving->Commit();
  std::string const deletedStore = m_root + "/deleted.txt";
  std::set<std::uint64_t> gone;
  leaving->TransferRemaining(FileLocation(UTF8Ref(deletedStore)), [&](std::uint64_t id, Site& from) {
    EXPECT_EQ(&from, site);
    gone.insert(id);
  });
  EXPECT_EQ(gone, (std::set<std::uint64_t>{101, 102}));
  std::ifstream listed(deletedStore, std::ios::binary);
  std::string const deletedText((std::istreambuf_iterator<char>(listed)), {});
  EXPECT_NE(deletedText.find("101"), std::string::npos) << deletedText;
  EXPECT_EQ(deletedText.find("102"), std::string::npos) << deletedText;

  // The custom-site and operator services read the names of a section of the client settings.
  MacintoshPlatform::CFPreferenceSettingStore& settings = m_stores->Settings();
  for (char const* name : {"tagB", "tagA"}) settings.Set(UTF8Ref("CustomSites"), UTF8Ref(name), UTF8Ref("1"), Instant(1'000'000));
  EXPECT_EQ(AgentCustomSiteServices().settings.SettingArray("CustomSites"),
            (std::vector<std::string>{"tagA", "tagB"}));
  EXPECT_TRUE(AgentCustomSiteServices().settings.SettingArray("Missing").empty());
  EXPECT_EQ(AgentCustomSiteServices().actions.GetActionSite(), site);
  PropertyManager::Install(nullptr);
}

}  // namespace

}  // namespace wire_sites_test
