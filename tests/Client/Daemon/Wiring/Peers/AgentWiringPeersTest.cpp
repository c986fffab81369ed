// Peer sharing as start-up wires it, in a fixture root: the process's configuration reads the
// agent's options and the download manager's peer cache folder, takes the control manager's
// listening flag and the registration's interface, the IO manager's peer datagrams reach the
// file and site elections (a held action site offered once the stand-in relay's site version
// agrees), lines written off the main thread reach the main thread's queue, and one agent's
// download manager fetches a file from another agent's peer cache over loopback through the
// installed peer source, refusing a peer's wrong bytes by hash. Before the install the
// configuration reads no options and the download jobs' peer source reaches no cache.

#include <gtest/gtest.h>
#include <net/if.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WirePeers.h"
#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/Listening/KintraListening.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Registration/Ports/RegistrationReplyPorts.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/IOManager/IOManPorts.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Core/MainThread.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Network/Address/IPAddressText.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "Network/Interfaces/NetworkInterfaces.h"
#include "Universe/HTTP/FileServing/CountedFileHandler.h"
#include "tests/Client/Downloads/ClientManager/ClientManagerSupport.h"
#include "tests/Client/Kintra/KintraWire.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace agent_wiring_peers_test {

namespace {

using job_support::ReadAll;
using job_support::WriteAll;
using transfer_support::Sha256Hex;
using transfer_support::SourceBytes;
using Status = DownloadManager::Status;

constexpr std::uint64_t kPeerId = 31;

// The agent's options and folders in a fixture root, and the stand-in relay's mirror.
class PeersRoot : public client_manager_support::ClientManagerFolders {
 protected:
  void SetUp() override {
    client_manager_support::ClientManagerFolders::SetUp();
    std::filesystem::create_directories(PeerCache());
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionsManager::ResetForTesting();
    Store("_ZLNClient_Kintra_Enabled", "1");
    Store("_ZLNClient_Kintra_StatisticsEnabled", "0");
  }
  void TearDown() override {
    m_stores.reset();
    client_manager_support::ClientManagerFolders::TearDown();
  }
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
    MacintoshPlatform::OptionsManager::RefreshPeerControls();
  }
  // A peer's offer of the file, as the IO manager hands the listener's command 29 on.
  static void Offer(std::string const& hash, std::uint32_t priority = 100, std::uint64_t peer = kPeerId) {
    std::string const text = BuildPeerFileText(hash, priority, peer, 3);
    AgentKintraDatagrams().ReceivedCommand("127.0.0.1", 4, std::uint32_t(text.size()), text);
  }
  static KintraTargetRequestStatus Phase(std::string const& hash) {
    KintraTargetRequestStatus phase{};
    KintraDownloadCache::The().WithTarget(hash, [&](KintraDownloadTargetRequest& t) { phase = t.status; });
    return phase;
  }
  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
};

using AgentWiringPeersBeforeInstall = PeersRoot;

TEST_F(AgentWiringPeersBeforeInstall, NothingIsBoundOrReached) {
  KintraConfiguration& configuration = KintraConfiguration::The();
  configuration.InitPeerCache();
  EXPECT_FALSE(configuration.enabled) << "the options are read only through the installed environment";

  configuration.enabled = true;
  configuration.SetListenerActive(true);
  configuration.computerId = 7;
  KintraDownloadCache::The().SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  std::string const hash(64, 'a');
  PeerDownloadsAvailable(KintraDownloadCache::The(), 1, {{hash, "sha256", 10}});
  Offer(hash);
  ASSERT_EQ(Phase(hash), Available) << "the handler itself hears the peer";
  URL source;
  NullOr<kintra_peers::KintraAddress> peer;
  NullOr<IPSubnetUnified> subnet;
  EXPECT_FALSE(configuration.downloadConfiguration.GetDownloadURL(hash, source, peer, subnet, {}))
      << "a download job's peer source reaches no cache before the install";
}

class AgentWiringPeers : public PeersRoot {
 protected:
  void SetUp() override {
    PeersRoot::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(log.get());
    InstallAgentPeersServices(objects);
    ClientDownloadManager::The().SetKintraCacheLoc(Location(PeerCache()));
    KintraConfiguration& configuration = KintraConfiguration::The();
    configuration.InitPeerCache();
    ASSERT_TRUE(configuration.enabled);
    AgentKintraListening().SetListening(true);
    configuration.ConfigurePeerCache();
    KintraDownloadCache::The().SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });
  }
  void TearDown() override {
    AgentKintraListening().SetListening(false);
    Log::SetEnvironment(nullptr);
    PeersRoot::TearDown();
  }
  bool ClientLogged(std::string const& text) const {
    for (std::string const& line : log->debug)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  AgentWiringObjects objects;
  std::unique_ptr<zln_test::FakeEnvironment> log;
};

TEST_F(AgentWiringPeers, TheOptionsAndTheAgentsManagersReachTheConfiguration) {
  KintraConfiguration& configuration = KintraConfiguration::The();
  EXPECT_TRUE(configuration.listenerActive);
  EXPECT_EQ(configuration.cacheFolder, Location(PeerCache())) << "the download manager's peer cache folder";
  EXPECT_EQ(configuration.deploymentId, 0u) << "without an action-site masthead";
  EXPECT_TRUE(ClientLogged("Kintra: Unable to retrieve Deployment ID. Continuing without it."));
  EXPECT_EQ(configuration.priority, 100u);

  Store("_ZLNClient_Kintra_Priority", "150");
  Store("_ZLNClient_Kintra_IsPassive", "1");
  configuration.ReconfigurePeerCache();
  EXPECT_EQ(configuration.priority, 150u);
  EXPECT_TRUE(configuration.passive);

  // The control manager's flag, through the port it holds.
  ControlPeerListening& control = AgentKintraListening();
  control.SetListening(false);
  EXPECT_FALSE(configuration.listenerActive);
  control.SetListening(true);
  EXPECT_TRUE(configuration.listenerActive);
}

// A peer's request for a file this agent negotiates, as the IO manager hands it on: the lower
// priority loses to this agent, which replies kind 3 by unicast; a higher one makes it wait.
TEST_F(AgentWiringPeers, APeerDatagramReachesTheElection) {
  kintra_test::LoopbackListener listener;
  ASSERT_NE(listener.Port(), 0);
  KintraConfiguration& configuration = KintraConfiguration::The();
  kintra_test::BroadcastOverLoopback(configuration, listener.Port());
  struct Case {
    std::string hash;
    std::uint32_t requester;
    std::vector<std::string> replies;
    KintraTargetRequestStatus after;
  };
  std::vector<Case> const cases{{"ab01", 50, {"3:ab01,100,7,3,-1,,8,"}, Eligibility},
                                {"ab02", 200, {}, WaitingRemote}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.hash);
    EXPECT_FALSE(PeerDownloadsAvailable(KintraDownloadCache::The(), 5, {{c.hash, "sha256", 10}}));
    std::vector<std::string> asks;
    for (std::string const& d : listener.Received(100)) asks.push_back(kintra_test::Check(d).kind);
    EXPECT_EQ(asks, std::vector<std::string>{"1"}) << "the agent asks its peers first";
    std::string const text = BuildPeerFileText(c.hash, c.requester, kPeerId, 3);
    AgentKintraDatagrams().ReceivedCommand("127.0.0.1", 1, std::uint32_t(text.size()), text);
    std::vector<std::string> replies;
    for (std::string const& d : listener.Received(100)) {
      kintra_test::Datagram const datagram = kintra_test::Check(d);
      replies.push_back(datagram.kind + ":" + datagram.text);
    }
    EXPECT_EQ(replies, c.replies);
    EXPECT_EQ(Phase(c.hash), c.after);
  }
}

// The pacing of multicast sends sleeps plainly while no inspector context is published: the
// main thread's processor budget needs one, and a send must not fail for want of it.
TEST_F(AgentWiringPeers, PacingSleepsPlainlyBeforeTheInspectorContextExists) {
  ASSERT_EQ(GetAgentInspectorContext(), nullptr);
  auto const paced = [] {
    std::string failure;
    try {
      KintraConfiguration::The().SlowdownMulticastMessages();
      KintraConfiguration::The().SlowdownMulticastMessages();
    } catch (std::exception const& e) {
      failure = e.what();
    }
    return failure;
  };
  RequireMainThread();
  EXPECT_EQ(paced(), "") << "on the main thread";
  std::string offMain;
  std::thread([&] { offMain = paced(); }).join();
  EXPECT_EQ(offMain, "");
}

TEST_F(AgentWiringPeers, LinesWrittenOffTheMainThreadReachTheMainThreadsQueue) {
  std::unique_ptr<UIData> drained;
  while (GetIOManToCtrlManQueue().ReadMessage(drained)) {
  }
  std::thread([] { KintraConfiguration::The().log.LogMessage("Kintra: a line of the IO manager thread"); }).join();
  std::unique_ptr<UIData> item;
  ASSERT_TRUE(GetIOManToCtrlManQueue().ReadMessage(item));
  auto const* line = dynamic_cast<UILogData const*>(item.get());
  ASSERT_NE(line, nullptr) << "the main thread writes only log items of this kind to the client log";
  EXPECT_EQ(line->message, "Kintra: a line of the IO manager thread");
  EXPECT_FALSE(line->debug);
}

// The relay connection's local address, as the registration reports it, chooses the interface
// whose subnet the receiving side hears.
TEST_F(AgentWiringPeers, TheRegistrationsLocalAddressChoosesThePeerInterface) {
  std::string local;
  IFAddrList const list;
  for (IPAddr entry = list.GetFirstIPAddrWithParam(IPv4Only); !entry.IsNull() && local.empty(); entry = entry.Next()) {
    unsigned const flags = entry.Addr().Entry()->ifa_flags;
    IPAddressUnified address;
    if ((flags & IFF_UP) == 0 || (flags & IFF_LOOPBACK) != 0 || (flags & IFF_MULTICAST) == 0 ||
        !entry.TryGetAddress(address))
      continue;
    local = std::string(IPAddressToText(address).Content().AsStringView());
  }
  if (local.empty()) GTEST_SKIP() << "this machine has no up multicast interface besides loopback";
  PeerInterfacePort& port = AgentKintraPeerInterface();
  port.SetIfIndexFromSocket(local);
  KintraConfiguration::InterfaceChoice const chosen = KintraConfiguration::The().Interface();
  EXPECT_NE(chosen.index, 0u);
  EXPECT_EQ(std::string(IPAddressToText(chosen.address).Content().AsStringView()), local);
  EXPECT_FALSE(chosen.subnet.IsNull());
  port.SetIfIndexFromSocket("");
  EXPECT_EQ(KintraConfiguration::The().Interface().index, 0u);
}

// Two agents: the peer's download manager fetched the file from the relay and put it into its
// peer cache, which its file server serves over TLS; this agent hears the peer's offer through
// the IO manager's port, and its download manager's job, whose peer source is the installed
// one, fetches the file from the peer. A peer holding other bytes under the name is refused by
// hash.
class AgentWiringPeersTwoAgents : public AgentWiringPeers {
 protected:
  void SetUp() override {
    AgentWiringPeers::SetUp();
    peerRoot = m_root + "/peer";
    std::filesystem::create_directories(peerRoot + "/__Download");
    std::filesystem::create_directories(peerRoot + "/__PeerCache");
    server.configuration.RootPath = peerRoot + "/__PeerCache";
    server.Route(HTTPMethod::GET, "/", std::make_unique<zn::CountedFileHandler>(4));
    server.Start(true);
    ASSERT_FALSE(server.bindError) << server.bindError.message();
    std::string const root = m_root + "/peer-root.pem";
    WriteAll(root, test_relay::CertificatePEM(server_test::PKI().Root().certificate.Get()) +
                       test_relay::CertificatePEM(server_test::PKI().ServerSigning().certificate.Get()));
    HttpOverrideHttps(Location(root));
    // The peers' file port is the listen port; the datagrams go to loopback only.
    kintra_test::BroadcastOverLoopback(KintraConfiguration::The(), server.Port());
  }
  void TearDown() override {
    server.Stop();
    AgentWiringPeers::TearDown();
  }

  // The peer agent's download manager fetches the file from the relay and offers it through
  // its peer cache.
  void PeerFetchesFromTheRelay(std::uint64_t action, DownloadList list) {
    ClientDownloadManager peer;
    client_manager_support::KintraDouble peerKintra;
    peerKintra.peerClientActive = true;
    peer.SetStoragePath(Location(peerRoot + "/__Download"));
    peer.SetCacheLoc(Location(peerRoot + "/__Cache"));
    peer.SetKintraCacheLoc(Location(peerRoot + "/__PeerCache"));
    ClientDownloadManager::Services services;
    services.actions = &activity;
    services.control = &stop;
    services.kintra = &peerKintra;
    peer.SetServices(services);
    JobThread::SetProgressSink(&peer);
    DownloadList jobList;
    ASSERT_EQ(peer.ProcessJobRequest(action, "site", list, jobList, Mirror(action), true, false, 0, 0, 0, {}),
              Status::JobInProgress);
    JobThread* const job = peer.RunningJob(action);
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(job_support::WaitFinished(*job));
    std::uint64_t finished = 0;
    bool collected = false;
    peer.DoClientWork(finished, collected);
    ASSERT_EQ(finished, action);
    DownloadHashMismatchErrorInfo mismatch;
    std::uint32_t wait = 0, direct = 0;
    ASSERT_EQ(peer.ClientDownloadStatus(action, "site", list, wait, mismatch, false, 0, direct), Status::JobReady);
    peer.AddListToKintraCache("site", action, list, int(ClientDownloadManager::SourceDisposition::Copy));
    job_support::ResetAndCollect(peer);
    JobThread::SetProgressSink(&manager);
    ASSERT_EQ(peerKintra.completed.size(), 1u) << "the file entered the peer's cache";
  }

  // This agent's job for the action, with the installed peer source, run to its end; the file
  // handed over, empty when the job did not end ready.
  std::string FetchHere(std::uint64_t action, DownloadList list, Status expected = Status::JobReady) {
    DownloadConfiguration configuration = Mirror(action);
    configuration.kintraSource = &KintraConfiguration::The().downloadConfiguration;
    configuration.SetKintraConfiguration("https://kintra-relay.invalid:52311/x", true, false, false, true);
    DownloadList jobList;
    EXPECT_EQ(manager.ProcessJobRequest(action, "site", list, jobList, configuration, true, false, 0, 0, 0, {}),
              Status::JobInProgress);
    FinishJob(action);
    std::string const folder = m_root + "/action" + std::to_string(action);
    DownloadHashMismatchErrorInfo mismatch;
    std::uint32_t wait = 0, direct = 0;
    Status const status = manager.ClientDownloadStatus(action, "site", list, wait, mismatch, false, 0, direct);
    EXPECT_EQ(status, expected);
    if (status != Status::JobReady) return std::string();
    EXPECT_TRUE(manager.MoveFiles(action, "site", Location(folder)));
    return ReadAll(folder + "/shared.pkg");
  }

  static DownloadList OneFile(std::string const& bytes) {
    DownloadList list;
    list.AddHashItem("http://origin.invalid/shared.pkg", std::to_string(bytes.size()), "sha256:" + Sha256Hex(bytes),
                     "shared.pkg", true, false);
    list.complete = true;
    return list;
  }

  server_test::ServerRun server;
  std::string peerRoot;
};

TEST_F(AgentWiringPeersTwoAgents, TheFileComesFromThePeerAgentOnce) {
  std::uint64_t const action = 71;
  activity.active.insert(action);
  std::string const bytes = SourceBytes(50000, 41);
  std::string const hash = Sha256Hex(bytes);
  std::string const relayPath = relay.Downloads().AddHashFile("sha256", hash, bytes);
  DownloadList const list = OneFile(bytes);
  PeerFetchesFromTheRelay(action, list);
  ASSERT_TRUE(ReadAll(peerRoot + "/__PeerCache/" + hash) == bytes);
  std::size_t const relayGets = relay.Downloads().Requests(relayPath).size();
  EXPECT_GE(relayGets, 1u);

  EXPECT_FALSE(PeerDownloadsAvailable(KintraDownloadCache::The(), action, {{hash, "sha256", bytes.size()}}));
  Offer(hash);
  ASSERT_EQ(Phase(hash), Available);
  EXPECT_TRUE(FetchHere(action, list) == bytes);
  EXPECT_EQ(relay.Downloads().Requests(relayPath).size(), relayGets) << "this agent asked the relay nothing";
  std::lock_guard<std::mutex> hold(statistics.mutex);
  ASSERT_FALSE(statistics.rows.empty());
  EXPECT_EQ(statistics.rows.back().peerId, kPeerId);
  EXPECT_EQ(statistics.rows.back().sourceHost, "127.0.0.1");
}

// The peer's bytes never pass the hash proof: the job refuses the peer, removes what it wrote,
// and takes the file from the relay's mirror in the same job; the peer's bytes are never handed
// over and the peer is not asked for the file again.
TEST_F(AgentWiringPeersTwoAgents, APeerWithWrongBytesIsRefusedAndTheRelayServesTheFile) {
  std::uint64_t const action = 72;
  activity.active.insert(action);
  std::string const bytes = SourceBytes(30000, 43);
  std::string const hash = Sha256Hex(bytes);
  std::string const relayPath = relay.Downloads().AddHashFile("sha256", hash, bytes);
  WriteAll(peerRoot + "/__PeerCache/" + hash, SourceBytes(30000, 44));

  EXPECT_FALSE(PeerDownloadsAvailable(KintraDownloadCache::The(), action, {{hash, "sha256", bytes.size()}}));
  Offer(hash);
  ASSERT_EQ(Phase(hash), Available);
  EXPECT_TRUE(FetchHere(action, OneFile(bytes)) == bytes) << "the relay's bytes, not the peer's";
  EXPECT_EQ(relay.Downloads().Requests(relayPath).size(), 1u);
  Offer(hash);
  EXPECT_NE(Phase(hash), Available) << "a refused peer's new offer is not taken";
}

// The site election over the agent's subscribed sites: a peer asking for an older version of
// the action site than this agent holds is offered it only once the parent relay's site version
// is this agent's.
class AgentWiringPeersSites : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    AgentWiringObjects objects;
    InstallAgentPeersServices(objects);
    ASSERT_NE(listener.Port(), 0);
    KintraConfiguration& configuration = KintraConfiguration::The();
    configuration.enabled = true;
    kintra_test::BroadcastOverLoopback(configuration, listener.Port());
    configuration.mirrorGatherUrl = relay.MirrorGatherURL();
  }
  std::vector<std::string> Replies() {
    std::vector<std::string> replies;
    for (std::string const& d : listener.Received(100)) {
      kintra_test::Datagram const datagram = kintra_test::Check(d);
      replies.push_back(datagram.kind + ":" + datagram.text);
    }
    return replies;
  }

  test_relay::TestRelay relay;
  kintra_test::LoopbackListener listener;
};

TEST_F(AgentWiringPeersSites, AnActionSiteIsOfferedOnceTheParentsVersionIsThisAgents) {
  std::string const url = "http://relay.example:52311/cgi-bin/zlngather.exe/actionsite";
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(url)), "ActionSite", "");
  ASSERT_NE(site, nullptr);
  site->SetVersionInfo(9, ManyVersion{9, 2});
  std::string const hash = HashData(URL(UTF8Ref(url)).Bytes(), Sha1()).AsHexString();
  std::string const request = BuildPeerSiteText(hash, 100, kPeerId, 3, 5, ManyVersion{5});
  std::uint32_t const crc = CRC(WithoutTrailingZeroes(ManyVersion{9, 2}));

  relay.SetSiteVersionCRC(url, crc + 1);
  AgentKintraDatagrams().ReceivedCommand("127.0.0.1", 1, std::uint32_t(request.size()), request);
  EXPECT_TRUE(Replies().empty()) << "the parent holds another version";
  relay.SetSiteVersionCRC(url, crc);
  AgentKintraDatagrams().ReceivedCommand("127.0.0.1", 1, std::uint32_t(request.size()), request);
  EXPECT_EQ(Replies(), (std::vector<std::string>{"4:" + hash + ",100,7,3,9,9;2,9,"}));
}

}  // namespace

}  // namespace agent_wiring_peers_test
