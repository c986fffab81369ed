#include "Client/Daemon/Wiring/WireDownloads.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Downloads/DownloadList/VerifyHash.h"
#include "Client/Downloads/Jobs/JobThread.h"
#include "Client/Downloads/RelayQueries/RelayQueries.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Network/HTTP/Downloads/DownloadTrust.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Daemon/Wiring/FreshProcess.h"
#include "tests/Client/Downloads/Restartable/TransferSupport.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/support/Relay/RelayDownloads.h"
#include "tests/support/Relay/RelayQueryRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace agent_wiring_downloads_test {
namespace {

using Status = DownloadManager::Status;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;

// Also names the job's folder, so the files of a job lie under __Download/site/4711 in the global
// folder.
constexpr std::uint64_t kAction = 4711;

using wiring_test::InFreshProcess;

// A file that cannot be opened gives an empty string, so a comparison with expected bytes fails
// instead of throwing.
std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates the missing parent folders and replaces an existing file. The default mode suits data;
// plug-in programs pass 0700 so that they can be executed.
void WriteAll(std::string const& path, std::string const& bytes, mode_t mode = 0600) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The stream is a temporary, closed at the end of this statement, so the bytes are written out
  // before the mode is changed.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ::chmod(path.c_str(), mode);
}

// Waits at most ten seconds for the action's job to end.
bool JobEnds(std::uint64_t actionId) {
  // The steady clock keeps the limit at ten seconds even if the system time is changed meanwhile.
  auto const giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < giveUp) {
    JobThread* const job = ClientDownloadManager::The().RunningJob(actionId);
    // No job and a finished job that still waits for collection both count as ended. An action
    // that was never started therefore returns true at once, which is why callers first check for
    // JobInProgress.
    if (job == nullptr || job->GetFinished()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Cancels and collects every job of the process's manager, at most ten seconds.
void CollectEveryJob() {
  ClientDownloadManager& manager = ClientDownloadManager::The();
  // Reset comes first so that the loop waits for jobs told to end, not for whole transfers.
  // DoClientWork must then be called repeatedly, since the jobs are collected there and not by the
  // passing of time.
  manager.Reset();
  // 2000 rounds with a 5 ms sleep make the ten seconds. Running out of rounds is not reported, so
  // a test that depends on an idle manager checks ExistsActiveJob itself.
  for (int i = 0; i < 2000 && manager.ExistsActiveJob(); ++i) {
    std::uint64_t finished = 0;
    bool collected = false;
    manager.DoClientWork(finished, collected);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A storage folder of the agent in a system root of its own, with the settings stores.
class AgentStorage : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    // The job code keeps the data folder it first saw; each test has its own.
    JobThread::SetDataLoc(StoragePath::GetDataLocation());
    // Both classes hold a static data location, so both are pointed at the folder that the base
    // SetUp has just prepared.
    DownloadManager::SetDataLoc(StoragePath::GetDataLocation());
  }
  void TearDown() override {
    // Jobs must be gone before the base class takes the storage down, because their threads work
    // with files in it.
    CollectEveryJob();
    SiteStoreFolder::TearDown();
  }
  std::string Global(std::string const& relative) const { return Data("__Global/" + relative); }
  // Writes straight to the setting store and then marks the option cache for reload; without the
  // mark a later read could still return the value cached before the change.
  static void Setting(char const* name, std::string const& value) {
    MacintoshPlatform::ZLNClientSettingStore().SetString(UTF8Ref(name), UTF8Ref(value));
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }
  DownloadConfiguration Mirror(std::uint64_t actionId) const {
    DownloadConfiguration configuration;
    configuration.SetMirrorUrl(relay.HttpBase() + test_relay::RelayDownloads::kMirror, actionId);
    return configuration;
  }
  // An action with one ordinal download from the relay's mirror.
  DownloadList OneFile(std::string const& bytes) const {
    // Size and hash are computed from the very bytes given, so the proof succeeds only if the
    // relay serves the same bytes. The origin host ends in .invalid, a reserved name that does not
    // resolve, so the file has to come from the mirror.
    DownloadList list;
    list.AddOrdinal("http://origin.invalid/tool.pkg", std::to_string(bytes.size()), "sha256:" + Sha256Hex(bytes),
                    "tool.pkg", true, false);
    list.complete = true;
    return list;
  }
  // Starts a job for kAction through the plain mirror configuration. Tests that need other
  // switches call ProcessJobRequest themselves.
  Status Request(DownloadList& list) {
    DownloadList jobList;
    return ClientDownloadManager::The().ProcessJobRequest(kAction, "site", list, jobList, Mirror(kAction), true, false,
                                                          0, 0, 0, {});
  }

  // Members are destroyed after TearDown, so the relay still answers while the remaining jobs are
  // being collected.
  test_relay::TestRelay relay;
  AgentWiringObjects objects;
};

using DownloadsWiringBeforeInstall = AgentStorage;

// Needs the fresh process because an earlier test of the same run may already have installed the
// services, and then none of these checks would see the bare state.
TEST_F(DownloadsWiringBeforeInstall, NoTrustNoJobStorageNoHashPacing) {
  InFreshProcess([&] {
    EXPECT_THROW(CurrentDownloadTrustSettings(), DownloadTrustSourceNotInstalled);
    std::uint32_t wait = 0, direct = 0;
    EXPECT_EQ(ClientDownloadManager::The().DownloadStatus(kAction, "site", wait, direct, false),
              Status::ConfigurationError);
    EXPECT_TRUE(ClientDownloadManager::The().Plugins().Descriptors()->empty());
    EXPECT_EQ(EvaluationSpeedPort::Installed(), nullptr);
  });
}

class DownloadsWiring : public AgentStorage {
 protected:
  void SetUp() override {
    AgentStorage::SetUp();
    // A fatal check in the base SetUp returns only from that function, so this one has to stop by
    // itself and not install services over a half-built folder.
    if (HasFatalFailure()) return;
    // A plug-in for the scheme "wired" waits in the global folder before start-up; its program
    // is named as the agent sees it, under the system root.
    WriteAll(m_root + "/opt/fetch-wired", "#!/bin/sh\nexit 0\n", 0700);
    WriteAll(Global("__Plugins/plugin_wired"), Descriptor("wired", "/opt/fetch-wired"));
    Setting("_ZLNClient_Download_UntrustedSites", "1");
    // Comes last because the plug-in descriptor and the setting must be in place before the
    // services start; a plug-in added later needs another InitializePlugins call.
    InstallAgentDownloadsServices(objects);
  }
  void TearDown() override {
    AgentStorage::TearDown();
    // The trust source is process-wide and would otherwise outlast this fixture.
    InstallDownloadTrustSource(nullptr);
  }
  // Builds the descriptor's JSON. For "wired" and "/opt/fetch-wired" it gives {"managed_scheme":
  // "wired", "check_type": "none", "download_cmd": "/opt/fetch-wired", "download_cmd_pars": null}.
  // The values are inserted without escaping, so they must hold no quotes or backslashes.
  static std::string Descriptor(std::string const& scheme, std::string const& program) {
    return R"({"managed_scheme": ")" + scheme + R"(", "check_type": "none", "download_cmd": ")" + program +
           R"(", "download_cmd_pars": null})";
  }
  static bool Served(std::string const& url) {
    return ClientDownloadManager::The().Plugins().HasPluginFor(URL(UTF8Ref(url)));
  }
};

TEST_F(DownloadsWiring, AFileFromTheRelayIsFetchedIntoTheGlobalDownloadFolderAndProven) {
  std::string const bytes = SourceBytes(90000, 7);
  relay.Downloads().AddActionFile(kAction, "1", bytes);
  DownloadList list = OneFile(bytes);
  ASSERT_EQ(Request(list), Status::JobInProgress);
  std::string const jobFolder = Global("__Download/site/" + std::to_string(kAction));
  // The folder is there as soon as the request returns, whether or not the transfer is done.
  EXPECT_TRUE(std::filesystem::is_directory(jobFolder));
  ASSERT_TRUE(JobEnds(kAction)) << "the job did not end within ten seconds";
  // The job told the client download manager what it fetched.
  ClientDownloadManager::TransferProgress const progress =
      ClientDownloadManager::The().GetTransferProgressEstimate(kAction);
  // Read before DoClientWork, because collecting the job may drop the progress of an action that
  // is not listed.
  EXPECT_EQ(progress.doneBytes, bytes.size());
  EXPECT_EQ(progress.totalBytes, bytes.size());

  std::uint64_t finished = 0;
  bool collected = false;
  ClientDownloadManager::The().DoClientWork(finished, collected);
  EXPECT_TRUE(collected);
  EXPECT_EQ(finished, kAction);
  std::uint32_t wait = 0, direct = 0;
  DownloadHashMismatchErrorInfo mismatch;
  // The job is collected by now, so this status comes from the files it left: JobReady with an
  // empty mismatch means that the file agrees with the list's size and hash.
  EXPECT_EQ(ClientDownloadManager::The().ClientDownloadStatus(kAction, "site", list, wait, mismatch, false, 0, direct),
            Status::JobReady);
  EXPECT_TRUE(mismatch.Empty());
  EXPECT_EQ(ReadAll(jobFolder + "/named/tool.pkg"), bytes);
}

TEST_F(DownloadsWiring, TheCachesLieInTheGlobalFolder) {
  auto const text = [](FileLocation const& location) { return std::string(AsStringView(location.Path())); };
  EXPECT_EQ(text(ClientDownloadManager::The().KintraCacheFolder()), Global("__PeerCache"));
  EXPECT_TRUE(std::filesystem::is_directory(Global("__PeerCache")));
  // rfind with start position 0 can match only at the beginning, so this is a prefix test: the
  // folder must lie below __Cache, while its own name is left open.
  EXPECT_EQ(text(ClientDownloadManager::The().DownloadCacheFolder()).rfind(Global("__Cache/"), 0), 0u);
  EXPECT_EQ(text(ClientDownloadManager::The().UtilityCacheFolder()).rfind(Global("__Cache/"), 0), 0u);
}

TEST_F(DownloadsWiring, OutsideDownloadsTakeTheirTrustFromTheClientSection) {
  DownloadTrustSettings trust = CurrentDownloadTrustSettings();
  EXPECT_EQ(std::string(AsStringView(trust.storageFolder.Path())), m_root);
  EXPECT_TRUE(trust.allowUntrustedSites);
  // Changed after the install and without another one, so the false below shows that the settings
  // are not a copy taken at start-up.
  Setting("_ZLNClient_Download_UntrustedSites", "0");
  trust = CurrentDownloadTrustSettings();
  EXPECT_FALSE(trust.allowUntrustedSites) << "read again at each download";
}

TEST_F(DownloadsWiring, ThePluginsOfTheGlobalFolderServeTheirScheme) {
  EXPECT_TRUE(Served("wired://files.example/tool.pkg"));
  EXPECT_FALSE(Served("other://files.example/tool.pkg"));
}

TEST_F(DownloadsWiring, ASecondReadingOfThePluginsWaitsUntilNoJobRuns) {
  std::string const bytes = SourceBytes(60000, 9);
  std::string const path = relay.Downloads().AddActionFile(kAction, "1", bytes);
  test_relay::DownloadFault slow;
  // At 4000 bytes a second the 60000 bytes need about 15 seconds, so the job is still running when
  // the plug-ins are read for the second time.
  slow.bytesPerSecond = 4000;
  relay.Downloads().SetFault(path, slow);
  DownloadList list = OneFile(bytes);
  ASSERT_EQ(Request(list), Status::JobInProgress);
  WriteAll(m_root + "/opt/fetch-late", "#!/bin/sh\nexit 0\n", 0700);
  WriteAll(Global("__Plugins/plugin_late"), Descriptor("late", "/opt/fetch-late"));
  FileLocation const folder(UTF8Ref(Global("__Plugins")));

  ASSERT_TRUE(ClientDownloadManager::The().ExistsActiveJob());
  // With a job active this call leaves the old plug-in map in place: the new scheme is not served
  // and the earlier one still is.
  AgentDownloadFolders().InitializePlugins(folder);
  EXPECT_FALSE(Served("late://files.example/a")) << "a running job reads the map";
  EXPECT_TRUE(Served("wired://files.example/a"));

  CollectEveryJob();
  ASSERT_FALSE(ClientDownloadManager::The().ExistsActiveJob());
  // The same call with the same folder now takes effect; the call during the job was not queued,
  // so it has to be repeated.
  AgentDownloadFolders().InitializePlugins(folder);
  EXPECT_TRUE(Served("late://files.example/a"));
}

TEST_F(DownloadsWiring, TheHashChecksArePacedByTheEvaluationSpeed) {
  EvaluationSpeedPort* const pacing = EvaluationSpeedPort::Installed();
  ASSERT_NE(pacing, nullptr);
  EXPECT_EQ(pacing->CurrentSpeed(), std::int32_t(MacintoshPlatform::OptionsManager::GetEvaluationSpeed()));
}

struct AvailabilityCase {
  char const* name;
  // 0: not there, 1: there, 2: no room on the relay.
  int relay;
  bool available;
  Status status;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in messages instead
// of the raw bytes of the struct.
void PrintTo(AvailabilityCase const& c, std::ostream* out) { *out << c.name; }

class DownloadsWiringRelayAnswers : public DownloadsWiring, public ::testing::WithParamInterface<AvailabilityCase> {
 protected:
  test_relay::RelayQueryRoutes routes{relay};
};

TEST_P(DownloadsWiringRelayAnswers, TheAgentsRelayQueriesAskTheRelay) {
  AvailabilityCase const& c = GetParam();
  if (c.relay == 2)
    routes.MarkNoSpace(kAction);
  else
    routes.MarkAvailable(kAction, c.relay == 1);
  EXPECT_EQ(&AgentRelayQueries(), &AgentRelayQueries()) << "one set for the process";
  // Two of the three rows expect Busy back, so an answer that leaves the status alone passes them;
  // the no-space row needs it replaced.
  Status status = Status::Busy;
  EXPECT_EQ(AgentRelayQueries().DownloadsAvailable(kAction, relay.HttpBase() + test_relay::RelayDownloads::kMirror,
                                                   status),
            c.available);
  EXPECT_EQ(status, c.status);
  // Exactly one check shows that the answer came from the relay and that it was asked without
  // repeats.
  EXPECT_EQ(routes.AvailabilityChecks(kAction).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Agent, DownloadsWiringRelayAnswers,
                         ::testing::Values(AvailabilityCase{"There", 1, true, Status::Busy},
                                           AvailabilityCase{"NotThere", 0, false, Status::Busy},
                                           AvailabilityCase{"NoRoom", 2, false, Status::ActiveDownloadsNoSpace}),
                         [](auto const& info) { return std::string(info.param.name); });

// The action manager's relevant list decides which transfer progress the download manager keeps.
class DownloadsWiringActivity : public zln_test::AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    if (HasFatalFailure()) return;
    JobThread::SetDataLoc(StoragePath::GetDataLocation());
    DownloadManager::SetDataLoc(StoragePath::GetDataLocation());
    InstallAgentDownloadsServices(objects);
    // The action site's file: a container, the leaf action kListed, and the multiple-action
    // group kGroup with its sub-action kMember.
    MessageFile* const file = SiteFile(m_actionSite, "actions", "unused");
    Restore(file, 0, 0, 1000, 0, 0, 1);
    Restore(file, 1, 10, 15, 1, kMessageLeaf | kMessageComplete | kMessageRelevant, kListed);
    Restore(file, 2, 100, 200, 2, kMessageMultiActionGroup | kMessageComplete | kMessageRelevant, kGroup);
    Restore(file, 3, 110, 120, 1, kMessageLeaf | kMessageComplete | kMessageMultiActionGroup, kMember);
    // Restore is not given this flag, so it is added to the entry afterwards. Entries 3 and 5 both
    // get it; what sets them apart is kMessageMultiActionGroup and the group that holds them.
    NotationReference(m_list->Entry(3)).Mutable().Action().StateFlags |= kActionKindFlag;
    // An ordinary group kPlainGroup holding the action kPlainMember: no multiple-action group.
    Restore(file, 4, 300, 400, 4, kMessageComplete | kMessageRelevant, kPlainGroup);
    Restore(file, 5, 310, 320, 1, kMessageLeaf | kMessageComplete, kPlainMember);
    NotationReference(m_list->Entry(5)).Mutable().Action().StateFlags |= kActionKindFlag;
    ActionManager::The().SetAdviceList(m_list.get());
    // Lists kListed, kGroup and kPlainGroup. The members at 3 and 5 are left out on purpose, so
    // what happens to their progress depends on their group alone.
    for (std::uint32_t index : {1u, 2u, 4u}) ActionManager::The().AddRelevantAction(m_list->Entry(index), index, false);
  }
  void TearDown() override {
    // Jobs are collected while the action manager still has its list. The manager holds a plain
    // pointer to the fixture's list, so that pointer is cleared before the base class tears down.
    CollectEveryJob();
    ActionManager::The().ClearRelevantActionList();
    ActionManager::The().SetAdviceList(nullptr);
    InstallDownloadTrustSource(nullptr);
    AdviceListFolder::TearDown();
  }
  // Fetches one file for the action and collects the job, what is given running between the two:
  // the progress record left.
  ClientDownloadManager::TransferProgress FetchAndCollect(std::uint64_t actionId, std::string const& bytes,
                                                          std::function<void()> const& beforeCollecting = {}) {
    relay.Downloads().AddActionFile(actionId, "1", bytes);
    DownloadList list;
    list.AddOrdinal("http://origin.invalid/tool.pkg", std::to_string(bytes.size()), "sha256:" + Sha256Hex(bytes),
                    "tool.pkg", true, false);
    list.complete = true;
    DownloadConfiguration configuration;
    configuration.SetMirrorUrl(relay.HttpBase() + test_relay::RelayDownloads::kMirror, actionId);
    DownloadList jobList;
    // EXPECT is used because GoogleTest's ASSERT macros return without a value and cannot stand in
    // a function that returns the progress.
    EXPECT_EQ(ClientDownloadManager::The().ProcessJobRequest(actionId, "site", list, jobList, configuration, true,
                                                             false, 0, 0, 0, {}),
              Status::JobInProgress);
    EXPECT_TRUE(JobEnds(actionId)) << "the job did not end within ten seconds";
    // The job has ended but its progress has not been settled yet, so a stop requested here acts
    // on the decision made in DoClientWork and not on the transfer.
    if (beforeCollecting) beforeCollecting();
    std::uint64_t finished = 0;
    bool collected = false;
    ClientDownloadManager::The().DoClientWork(finished, collected);
    EXPECT_TRUE(collected);
    return ClientDownloadManager::The().GetTransferProgressEstimate(actionId);
  }

  static constexpr std::uint64_t kListed = 812;
  static constexpr std::uint64_t kGroup = 900;
  static constexpr std::uint64_t kMember = 901;
  static constexpr std::uint64_t kPlainGroup = 950;
  static constexpr std::uint64_t kPlainMember = 951;
  // The notation's content kind of an action.
  static constexpr std::uint16_t kActionKindFlag = 0x10;
  test_relay::TestRelay relay;
  AgentWiringObjects objects;
};

TEST_F(DownloadsWiringActivity, TheProgressOfAListedGroupsSubActionStays) {
  std::string const member = SourceBytes(15000, 4);
  EXPECT_EQ(FetchAndCollect(kMember, member).doneBytes, member.size());
}

TEST_F(DownloadsWiringActivity, AnOrdinaryGroupsMemberThatIsNotListedKeepsNoProgress) {
  // Zero is what remains after collection although all 15000 bytes were fetched, because a listed
  // ordinary group does not speak for its members.
  EXPECT_EQ(FetchAndCollect(kPlainMember, SourceBytes(15000, 6)).doneBytes, 0u);
}

TEST_F(DownloadsWiringActivity, AStoppedAgentKeepsNoProgress) {
  InFreshProcess([&] {
    // Uses kMember, whose progress stays in a running agent, so the zero can be put down to the
    // stop request. The request is process-wide, hence the fresh process.
    auto const stop = [] { ControlManager::The().SetStopRequest(StopReason::ServiceStopRequest); };
    EXPECT_EQ(FetchAndCollect(kMember, SourceBytes(15000, 5), stop).doneBytes, 0u);
  });
}

TEST_F(DownloadsWiringActivity, TheProgressOfAListedActionStaysAndTheRestGoes) {
  std::string const listed = SourceBytes(20000, 1);
  EXPECT_EQ(FetchAndCollect(kListed, listed).doneBytes, listed.size());
  std::string const other = SourceBytes(25000, 2);
  // Action 813 is in no list, so its record goes when its job is collected. The check on kListed
  // afterwards shows that this second collection leaves the listed record alone.
  ClientDownloadManager::TransferProgress const gone = FetchAndCollect(kListed + 1, other);
  EXPECT_EQ(gone.doneBytes, 0u);
  EXPECT_FALSE(gone.totalIsValid);
  EXPECT_EQ(ClientDownloadManager::The().GetTransferProgressEstimate(kListed).doneBytes, listed.size());
}

// The statistics database stays where the first install of the process found the data folder.
class DownloadsWiringStatistics : public DownloadsWiring {};

TEST_F(DownloadsWiringStatistics, AJobWithPeerStatisticsOnRecordsEachFetchedFile) {
  InFreshProcess([&] {
    std::string const bytes = SourceBytes(30000, 5);
    relay.Downloads().AddActionFile(kAction, "1", bytes);
    DownloadList list = OneFile(bytes);
    DownloadConfiguration configuration = Mirror(kAction);
    // These two switches are what sets this job apart from one started by Request, which uses the
    // mirror configuration unchanged.
    configuration.kintraSwitches[0] = true;
    configuration.kintraSwitches[3] = true;
    DownloadList jobList;
    // A failed ASSERT leaves only the lambda; InFreshProcess then prints the failure and ends the
    // child with status 1, which fails the test in the parent.
    ASSERT_EQ(ClientDownloadManager::The().ProcessJobRequest(kAction, "site", list, jobList, configuration, true, false,
                                                             0, 0, 0, {}),
              Status::JobInProgress);
    ASSERT_TRUE(JobEnds(kAction)) << "the job did not end within ten seconds";
    // Read before any DoClientWork call, so the row was written by the job itself and not by its
    // collection.
    std::vector<KintraDownloadInfo> const rows = KintraInfoCollectorManager::The().GetPrefetchDownloadInfo(kAction);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].size, bytes.size());
    EXPECT_EQ(rows[0].source, "127.0.0.1");
  });
}

// The stop stays set for the rest of the process.
class DownloadsWiringHungRelay : public DownloadsWiring {};

TEST_F(DownloadsWiringHungRelay, StopsTheAgentThroughTheControlManager) {
  InFreshProcess([&] {
    test_relay::RelayQueryRoutes routes(relay);
    routes.Configure([](test_relay::RelayQuerySettings& settings) { settings.hang = true; });
    // The final checks mean something only if no stop was set before the query.
    ASSERT_FALSE(ControlManager::The().GetStopRequest());
    // The watch shuts the silent connection down a second after it opened: the exchange counts as
    // hung at once, as it would after minutes.
    HttpWatchdogGrace const saved = GetHttpWatchdogGrace();
    SetHttpWatchdogGrace(HttpWatchdogGrace{TimeInterval::FromSeconds(-59), TimeInterval::FromSeconds(0)});
    std::string const address = "127.0.0.1:" + std::to_string(relay.Address().httpPort);
    std::string const gather = relay.HttpBase() + "/cgi-bin/znenterprise/ZLNGatherMirror.exe?url=http://SiteAZ/az";
    // The hung exchange yields 0 instead of an id. The query recorded by the relay, checked below,
    // rules out that the call gave up without asking.
    EXPECT_EQ(AgentRelayQueries().GetIdOfRelay(address, URLInfo(UTF8Ref(gather))), 0u);
    SetHttpWatchdogGrace(saved);
    EXPECT_FALSE(routes.RegistrationQueries().empty()) << "the relay was asked";
    EXPECT_TRUE(ControlManager::The().GetStopRequest());
    EXPECT_EQ(ControlManager::The().GetStopReason(), std::uint32_t(StopReason::FatalCommunicationError));
  });
}

}  // namespace
}  // namespace agent_wiring_downloads_test
