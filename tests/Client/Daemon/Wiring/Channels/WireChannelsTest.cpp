// The channel area's wiring in a system root of the program's own: after the installer a UI's
// document reaches the users' answers through the IO manager that start-up creates, and the HTTP
// server that start-up makes serves a peer's file request on loopback once the service loop's
// port resumes it; what the installer must leave to the other areas stays theirs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/Actions/Scripts/LoginState/UILoginStatePort.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Daemon/CommandListener/ListenConfig.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ServiceLoop/Steps/BackgroundWorkers.h"
#include "Client/Daemon/ServiceLoop/UploadWorkers.h"
#include "Client/Daemon/Startup/Initialize.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireChannels.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/HttpServer/ClientHttpServerManager.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Client/Reports/Archives/ArchivePorts.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Options/OptionIds.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/Offers/OZKOfferManager.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/UIChannel/UIAnswerItems.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Client/Uploads/Scanner/ScannerNotificationForwarder.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileLocation.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace wire_channels_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool WaitUntil(std::function<bool()> const& condition, std::chrono::milliseconds bound = 10s) {
  auto const end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return condition();
}

bool TcpListens(unsigned short port) { return server_test::Client::Tcp(port).IsConnected(); }

// One system root for the whole program: the storage folders are fixed on first use.
class AgentRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "WireChannels.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    SystemRoot::Reset(root);
    stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    storage = fs::path(root) / "storage";
    fs::create_directories(storage / "KeyStorage");
    stores->Settings().Set(UTF8Ref("UserOrMachine"), UTF8Ref("ZaravozureDazuza\\GlobalOptions\\StoragePath"),
                           UTF8Ref(storage.string()), Instant::Now());
    // The agent's options name its storage folder, where its key storage lies.
    stores->Options().Set(UTF8Ref("GlobalOptions"), UTF8Ref("StoragePath"), UTF8Ref(storage.string()), Instant::Now());
    StoragePath::SetStorageLocation(FileLocation(UTF8Ref(storage.string())));
    fs::create_directories(std::string(AsStringView(StoragePath::GetGlobalLocation().Path())));
    // The folder of the scanner's local socket.
    fs::create_directories(fs::path(root + zn::kLocalSocketPath).parent_path());
    InstallLogServiceAsLogPort();
  }
  void TearDown() override {
    stores.reset();
    SystemRoot::Reset("");
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  std::string root;
  fs::path storage;
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> stores;
};

AgentRoot* gRoot = static_cast<AgentRoot*>(::testing::AddGlobalTestEnvironment(new AgentRoot));

// The installer runs once, as in the agent; the first test to need it runs it.
AgentWiringObjects& Installed() {
  static AgentWiringObjects objects;
  static bool const installed = [] {
    InstallAgentChannelsServices(objects);
    return true;
  }();
  (void)installed;
  return objects;
}

// Whether a client-log line with the text is waiting on the IO manager's queue to the control
// manager; the other items are dropped.
bool QueuedLogLine(std::string const& text) {
  bool found = false;
  for (std::unique_ptr<UIData> item; GetIOManToCtrlManQueue().ReadMessage(item);) {
    if (auto const* line = dynamic_cast<UILogData const*>(item.get()); line != nullptr && line->message == text)
      found = true;
  }
  return found;
}

class CountingBudget : public CpuBudget {
 public:
  void Balance() override {}
};

// Before the installer: no IO manager comes from start-up, nobody counts as logged in and the
// running action has no offer manager. This test runs first in the program.
TEST(WireChannels, BeforeTheInstallTheChannelIsNotThere) {
  UIMainArguments arguments;
  arguments.uiFolder = gRoot->root + "/ui-before";
  UIMainInitialize(arguments);
  EXPECT_EQ(GetIOManPtr(), nullptr);
  EXPECT_EQ(InstalledUILoginState(), nullptr);
  EXPECT_EQ(ActiveAction::Services().offers, nullptr);
  ClientTranscode::QueueErrorText("transcoding UTF8ToLocal in report");
  EXPECT_FALSE(QueuedLogLine("transcoding UTF8ToLocal in report"));
  EXPECT_THROW(EvaluationServices::OfferMode(), NoEvaluationService);
}

TEST(WireChannels, ADocumentAUISendsReachesTheAnswers) {
  // The action area installed the running action's budget first; it stays.
  CountingBudget budget;
  ActiveAction::InstallServices(RunningActionServices{&budget, nullptr});
  Installed();
  EXPECT_EQ(ActiveAction::Services().budget, &budget);
  EXPECT_EQ(ActiveAction::Services().offers, &OZKOfferManager::The());
  EXPECT_EQ(InstalledUILoginState(), &AgentUILoginState());

  fs::create_directories(gRoot->root + "/run/systemd/sessions");
  UIMainArguments arguments;
  arguments.uiApplication = "/nonexistent/ui";
  arguments.uiFolder = gRoot->root + "/ui";
  arguments.uiCacheFolder = arguments.uiFolder + "/__UICache";
  arguments.userSettingsLocation = arguments.uiFolder + "/UserSettings.db";
  fs::create_directories(arguments.uiCacheFolder);
  UIMainInitialize(arguments);
  auto* const manager = dynamic_cast<IOMan*>(GetIOManPtr());
  ASSERT_NE(manager, nullptr);

  // A relay's "ScannerCommand" push notification over the UDP listener reaches the scanner; a
  // port behind it that fails does not end the IO manager thread.
  ScannerManager& scanner = ScannerManager::The();
  scanner.Configure(ScannerConfiguration{}, ClientAuthenticationCredentials{});
  std::vector<std::pair<std::string, ScannerNotificationSource>> notices;
  std::mutex noticesLock;
  std::shared_ptr<void> const slot = scanner.Connect([&](UStringRef<UTF8> const& text, ScannerNotificationSource source) {
    std::lock_guard<std::mutex> const hold(noticesLock);
    notices.emplace_back(std::string(AsStringView(text)), source);
  });
  std::uint16_t const udpPort = listener_test_support::FreePort();
  auto configuration = std::make_unique<UIListenConfigData>();
  configuration->port = udpPort;
  AgentIOManQueue().WriteToIOMan(std::move(configuration));
  listener_test_support::Sender sender;
  std::uint32_t sequence = 100;
  // Command 22 marks the end: once its flag is up, the notification before it was read.
  bool const woken = WaitUntil([&] {
    sender.Send(listener_test_support::TextDatagram(sequence++, 24, "ScannerCommand", "6"), udpPort);
    sender.Send(listener_test_support::TextDatagram(sequence++, 22, "end", ""), udpPort);
    return AgentIOManQueue().HasWakeFromDeepSleepCommand();
  });
  AgentIOManQueue().ClearWakeFromDeepSleepCommand();
  EXPECT_TRUE(woken) << "the listener never handed on a command";
  // The scanner hears the notification on a thread of its own, which a loaded machine may run
  // after the end mark was seen.
  bool const heard = WaitUntil([&] {
    std::lock_guard<std::mutex> const hold(noticesLock);
    return !notices.empty();
  });
  if (heard) {
    std::lock_guard<std::mutex> const hold(noticesLock);
    EXPECT_EQ(notices.front().first, "6");
    EXPECT_EQ(notices.front().second, ScannerNotificationSource::RelayCommand);
  } else {
    ADD_FAILURE() << "the scanner never heard the relay's notification";
  }
  // What a channel's reader hands the IO manager thread from the UI's socket.
  manager->InboundQueue().WriteMessage(
      UIMessage{5, "<UIToClient><RemindInterval><TimeInterval>PT15M</TimeInterval></RemindInterval></UIToClient>"});
  std::unique_ptr<UIData> answer;
  bool const reached = WaitUntil([&] {
    UIDataList items;
    ReadFromIOMan(items);
    for (auto& item : items)
      if (dynamic_cast<UIRemindIntervalData*>(item.get()) != nullptr) answer = std::move(item);
    return answer != nullptr;
  });
  TerminateUI();
  ASSERT_TRUE(reached) << "the UI's reminder never came back from the answers";
  EXPECT_EQ(dynamic_cast<UIRemindIntervalData&>(*answer).remindInterval.Microseconds(), 15 * 60 * 1'000'000ll);
  ActiveAction::InstallServices(RunningActionServices{});
}

TEST(WireChannels, ConversionErrorsReachTheClientLogThroughTheMainLoopsQueue) {
  Installed();
  ClientTranscode::QueueErrorText("transcoding UTF8ToLocal in report");
  EXPECT_TRUE(QueuedLogLine("transcoding UTF8ToLocal in report"));
}

TEST(WireChannels, TheControlManagersQueueIsTheIOManagersCommandQueue) {
  IOManQueuePort& queue = AgentIOManQueue();
  QueuedLogLine("");
  EXPECT_FALSE(queue.PeekPendingCtrlCommand());
  std::unique_ptr<UIData> item = std::make_unique<UICommandData>(24, 1, 2, 3, "payload");
  GetIOManToCtrlManQueue().WriteMessage(item);
  EXPECT_TRUE(queue.PeekPendingCtrlCommand());
  ControlCommand command;
  ASSERT_TRUE(queue.ReadCommand(command));
  EXPECT_EQ(static_cast<std::uint32_t>(command.id), 24u);
  EXPECT_EQ(command.text, "payload");
  EXPECT_FALSE(queue.PeekPendingCtrlCommand());
}

TEST(WireChannels, TheReportManagerSeesARestartAUserAcceptedAndNoMainDialogWithoutAnIOManager) {
  ReportUIPort& ui = AgentReportUI();
  EXPECT_FALSE(ui.HasRestartCommand());
  // What the answers set when a user accepts an action's restart.
  GetIOManToCtrlManQueue().SetRestartCommand(true);
  EXPECT_TRUE(ui.HasRestartCommand());
  ClearRestartCommand();
  EXPECT_FALSE(ui.HasRestartCommand());
  EXPECT_EQ(GetIOManPtr(), nullptr);
  EXPECT_FALSE(ui.ExistsMDVisible());
}

TEST(WireChannels, EvaluationAsksTheOfferManagerForItsProtocol) {
  Installed();
  AgentOZKOfferSwitch().SetOZKV3(true);
  EXPECT_TRUE(OZKOfferManager::The().Enabled());
  EXPECT_TRUE(EvaluationServices::OfferMode().Version3Mode());
  AgentOZKOfferSwitch().SetOZKV3(false);
  EXPECT_FALSE(EvaluationServices::OfferMode().Version3Mode());
}

TEST(WireChannels, ScannerCommandsReachTheScannerManagerWithTheirSource) {
  Installed();
  ScannerManager& scanner = ScannerManager::The();
  scanner.Configure(ScannerConfiguration{}, ClientAuthenticationCredentials{});
  std::vector<std::pair<std::string, ScannerNotificationSource>> received;
  std::shared_ptr<void> const slot = scanner.Connect([&](UStringRef<UTF8> const& text, ScannerNotificationSource source) {
    received.emplace_back(std::string(AsStringView(text)), source);
  });
  AgentScannerNotifications().ForwardScannerNotification("from the relay", 0);
  AgentScannerNotifications().ForwardScannerNotification("from an action", 1);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].first, "from the relay");
  EXPECT_EQ(received[0].second, ScannerNotificationSource::RelayCommand);
  EXPECT_EQ(received[1].first, "from an action");
  EXPECT_EQ(received[1].second, ScannerNotificationSource::ActionScript);
}

TEST(WireChannels, TheLoopsScannerStepHandsOnlyChangedSettingsToTheScanner) {
  Installed();
  ScannerManager& scanner = ScannerManager::The();
  RunAgentScannerWorkerStep();
  ScannerPacing pacing;
  pacing.coolDown = 7;
  scanner.SetCPUBadgetParams(pacing);
  // Nothing changed since the last step: the scanner keeps what it has.
  RunAgentScannerWorkerStep();
  EXPECT_EQ(scanner.CoolDownLength(), 7'000);
  ASSERT_TRUE(MacintoshPlatform::SetSettingValueString("_ZLNClient_Scanner_CoolDown", "250"));
  MacintoshPlatform::OptionCache::The().SetChanged("_ZLNClient_Scanner_CoolDown");
  RunAgentScannerWorkerStep();
  EXPECT_EQ(scanner.CoolDownLength(), 250'000);
}

TEST(WireChannels, TheArchiveManagerReadsTheUploadManagerOnlyOnceItIsMade) {
  AgentWiringObjects objects;
  ArchiveUploadPort& upload = AgentArchiveUpload(objects);
  EXPECT_EQ(upload.GetUploadProgress(), "");
  // Start-up's step that makes the upload manager.
  fs::create_directories(gRoot->root + "/upload-buffer");
  UploadManagerWorker worker(GetIOManToCtrlManQueue(), FileLocation(UTF8Ref(gRoot->root + "/upload.chunk")),
                             FileLocation(UTF8Ref(gRoot->root + "/upload-buffer")));
  objects.upload = &worker.Manager();
  EXPECT_EQ(upload.GetUploadProgress(), "No Progress");
  objects.upload = nullptr;
}

struct Credentials {
  site_pki::Party ca = site_pki::Issue({"Agent Client CA", {}, "Acme"}, nullptr, 31, true);
  site_pki::Party agent = site_pki::Issue({"agent.peer.example", {}, "Acme"}, &ca, 32, false);
};

class WireChannelsHttpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    Installed();
    fs::path const keys = gRoot->storage / "KeyStorage";
    masthead_files::WriteFile((keys / "__ClientCertificate.crt").string(), server_test::PEM(credentials.agent.Get()));
    masthead_files::WriteFile((keys / "__ClientCACertificate.crt").string(), server_test::PEM(credentials.ca.Get()));
    WriteSecurePrivateKey(credentials.agent.key.Get(), FileLocation(UTF8Ref((keys / "__ClientKey.pvk").string())), true);
    std::string const masthead(AsStringView(MacintoshPlatform::ActionMasthead().Path()));
    fs::create_directories(fs::path(masthead).parent_path());
    masthead_files::WriteFile(masthead, masthead_files::SignedMasthead(
                                            masthead_files::Headers("http://relay.example:52311/cgi-bin/zngather/actionsite"),
                                            signer));
    cache = fs::path(gRoot->root) / "peer-cache";
    fs::create_directories(cache);
    ClientDownloadManager::The().SetKintraCacheLoc(FileLocation(UTF8Ref(cache.string())));
    port = listener_test_support::FreeUdpAndTcpPort();
    MacintoshPlatform::OptionsManager::SetListenPort(port, "");
    MacintoshPlatform::OptionsManager::SetRequireTLS13(false);
    PeerSharing(true);
  }
  void TearDown() override {
    ClientHttpServerManager::Destroy();
    objects.httpServer = nullptr;
  }
  static void PeerSharing(bool on) {
    MacintoshPlatform::OptionCache::The().SetValueBoolean(BooleanOptionId::ZLNClient_Kintra_Enabled, on);
  }
  std::string Fetch(std::string const& name) {
    std::string output;
    server_test::RunTool("curl -sS -k -i --http1.1 --max-time 10 https://127.0.0.1:" + std::to_string(port) + "/" + name,
                         output);
    return output;
  }

  masthead_files::InstalledServices signerServices;
  masthead_test::Signer signer = masthead_files::ActionSigner();
  Credentials credentials;
  AgentWiringObjects objects;
  fs::path cache;
  unsigned short port = 0;
};

TEST_F(WireChannelsHttpServer, TheLoopsPortBeforeStartUpMadeTheServerHasNothingToRun) {
  HttpServerWorkerPort& worker = AgentHttpServerWorker(objects);
  EXPECT_TRUE(worker.IsPaused());
  EXPECT_FALSE(worker.ShouldStartHttpServer());
  EXPECT_FALSE(worker.Resume(1));
  ConfigureAndResumeHttpServerManager(worker, AgentHttpServerConfiguration(objects));
  EXPECT_FALSE(TcpListens(port));
}

TEST_F(WireChannelsHttpServer, ThePeerCacheIsServedOnLoopbackOnceTheLoopResumesTheServer) {
  masthead_files::WriteFile((cache / "0123abcd").string(), "peer file");
  ClientHttpServerManager* const made = StartAgentHttpServerManager(objects);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(objects.httpServer, made);
  HttpServerWorkerPort& worker = AgentHttpServerWorker(objects);
  // Made paused: nothing listens until the loop resumes it.
  EXPECT_TRUE(worker.IsPaused());
  EXPECT_FALSE(TcpListens(port));

  ConfigureAndResumeHttpServerManager(worker, AgentHttpServerConfiguration(objects));
  EXPECT_FALSE(worker.IsPaused());
  // A loaded machine may take a while to start the server's threads.
  ASSERT_TRUE(WaitUntil([&] { return TcpListens(port); }, 60s)) << "the server never listened";
  std::string const output = Fetch("0123abcd");
  EXPECT_NE(output.find("HTTP/1.1 200"), std::string::npos) << output;
  EXPECT_NE(output.find("peer file"), std::string::npos) << output;

  // A network change pauses it: the listener closes.
  PauseHttpServerManager(worker);
  EXPECT_TRUE(worker.IsPaused());
  EXPECT_TRUE(WaitUntil([&] { return !TcpListens(port); }));
}

TEST_F(WireChannelsHttpServer, WithoutPeerSharingOrAScannerTheLoopLeavesItPaused) {
  PeerSharing(false);
  StartAgentHttpServerManager(objects);
  HttpServerWorkerPort& worker = AgentHttpServerWorker(objects);
  ConfigureAndResumeHttpServerManager(worker, AgentHttpServerConfiguration(objects));
  EXPECT_TRUE(worker.IsPaused());
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(TcpListens(port));
}

TEST_F(WireChannelsHttpServer, AFileOrAFolderAtTheScannersPlaceIsAnInstalledScanner) {
  HttpServerConfigurationSource& source = AgentHttpServerConfiguration(objects);
  fs::path const place(std::string(AsStringView(MacintoshPlatform::OptionsManager::ScannerLocation().Path())));
  fs::remove_all(place);
  EXPECT_FALSE(source.ScannerLocationExists());
  fs::create_directories(place.parent_path());
  masthead_files::WriteFile(place.string(), "a scanner program");
  EXPECT_TRUE(source.ScannerLocationExists());
  fs::remove(place);
  fs::create_symlink(place.parent_path() / "nowhere", place);
  EXPECT_FALSE(source.ScannerLocationExists());
  fs::remove(place);
  fs::create_directories(place);
  EXPECT_TRUE(source.ScannerLocationExists());
  fs::remove_all(place);
}

TEST_F(WireChannelsHttpServer, AnInstalledScannerIsConfiguredAndServedOnTheLocalSocket) {
  PeerSharing(false);
  std::string const scannerFolder(AsStringView(MacintoshPlatform::OptionsManager::ScannerLocation().Path()));
  fs::create_directories(scannerFolder);
  std::string const socket = gRoot->root + zn::kLocalSocketPath;
  StartAgentHttpServerManager(objects);
  HttpServerWorkerPort& worker = AgentHttpServerWorker(objects);
  ConfigureAndResumeHttpServerManager(worker, AgentHttpServerConfiguration(objects));
  fs::remove_all(scannerFolder);
  EXPECT_TRUE(ScannerManager::The().Configured());
  ASSERT_TRUE(WaitUntil([&] { return server_test::Client::Local(socket).IsConnected(); })) << "no local socket";
  EXPECT_FALSE(TcpListens(port));
  server_test::Client client = server_test::Client::Local(socket);
  ASSERT_TRUE(client.Send("GET /scanner/status HTTP/1.1\r\nHost: x\r\n\r\n"));
  std::string const response = client.Response();
  EXPECT_EQ(response.substr(0, 12), "HTTP/1.1 200") << response;
}

// Last in the program: the stop request cannot be taken back.
TEST(WireChannelsStop, TheSiteStoresProgressSeesTheAgentsStopRequest) {
  Installed();
  EXPECT_FALSE(UIConnect::ProgressGetStopped());
  ControlManager::The().SetStopRequest(StopReason(15));
  EXPECT_TRUE(UIConnect::ProgressGetStopped());
}

}  // namespace wire_channels_test
