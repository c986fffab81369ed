#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/StartupClientAuthentication.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Daemon/Wiring/WireActions.h"
#include "Client/Daemon/Wiring/WireActionsAdapters.h"
#include "Client/Daemon/Wiring/WireChannels.h"
#include "Client/Daemon/Wiring/WireControl.h"
#include "Client/Daemon/Wiring/WireControlAuthentication.h"
#include "Client/Daemon/Wiring/WireDownloads.h"
#include "Client/Daemon/Wiring/WirePeers.h"
#include "Client/Downloads/RelayQueries/RelayQueries.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/ProcessTableWatch.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Kintra/KintraPorts.h"
#include "Client/Kintra/Listening/KintraListening.h"
#include "Client/Relays/ClientAuthentication/CertificateRegistry.h"
#include "Client/Relays/IOManagerPorts/RelayCommandPorts.h"
#include "Client/Relays/LocalServices/LocalServices.h"
#include "Client/Relays/PersistentConnection/PersistentConnection.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Reports/ChildUIGuards.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignerServices.h"
#include "Client/Sites/Store/Site.h"
#include "Client/UIChannel/IOManager/IOManPorts.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Core/Event.h"
#include "Core/Threadable.h"
#include "Inspectors/Portable/Contexts/InspectorCloudContext.h"
#include "Inspectors/Portable/Contexts/WakeOnLanContext.h"
#include "Network/Address/IPAddressText.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Evaluation/Background/WalkerFixture.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/Inspectors/Portable/Client/TestTimingController.h"

namespace wire_control_test {

// The objects of the service function as the wiring sees them; one for the program, as the
// installers keep it.
AgentWiringObjects& Objects() {
  static AgentWiringObjects objects;
  return objects;
}

// Whether the accessor of another area answers yet: until its area is wired its placeholder
// throws std::logic_error.
bool AreaWired(std::function<void()> const& accessor) {
  try {
    accessor();
    return true;
  } catch (std::logic_error const&) {
    return false;
  }
}

class WireControl : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    std::unique_ptr<UIDataList> drained = std::make_unique<UIDataList>();
    GetIOManToCtrlManQueue().ReadMessages(*drained);
  }
  void TearDown() override {
    UIDataList drained;
    GetIOManToCtrlManQueue().ReadMessages(drained);
    InstallMastheadSignerServices(nullptr);
    InstallActionSiteRegistrars(nullptr);
    SiteStoreFolder::TearDown();
  }
  static void Install() { InstallAgentControlServices(Objects()); }
  static void QueueCommand(ClientCommandID id, std::uint32_t argument, std::uint32_t sequence) {
    std::unique_ptr<UIData> item =
        std::make_unique<UICommandData>(static_cast<std::uint32_t>(id), argument, 5, sequence, "");
    GetIOManToCtrlManQueue().WriteMessage(item);
  }
};

TEST_F(WireControl, AQueuedCommandReachesTheLoopOnlyOnceInstalled) {
  ControlManager& control = ControlManager::The();
  control.SetServices({});
  QueueCommand(ClientCommandID::Register, 0, 41);
  // Without the IO manager's queue the control manager takes nothing.
  EXPECT_FALSE(control.IsPendingCommand());

  Install();
  if (!AreaWired([] { AgentIOManQueue(); })) GTEST_SKIP() << "the IO manager's queue is not wired in this build";
  ASSERT_TRUE(control.IsPendingCommand());
  ControlCommand const taken = control.GetPendingCommand();
  EXPECT_EQ(taken.id, ClientCommandID::Register);
  EXPECT_EQ(taken.sequence, 41u);
  EXPECT_FALSE(control.IsPendingCommand());
}

TEST_F(WireControl, TheSelectedRelayGoesThroughTheControlManagerBackToTheSelector) {
  Install();
  RelaySelector& selector = RelaySelector::The();
  ControlManager& control = ControlManager::The();
  URL const url(UTF8Ref("http://relay.example:52311/cgi-bin/zngather/actionsite"));
  URLInfo const gather(url);
  HostSelectorEntry chosen;
  chosen.name = CopiedUString<UTF8>(UTF8Ref("relay.example"));
  selector.SetSelectedHostSelectorEntry(chosen);
  control.SaveSelectedRelay(gather);

  selector.SetSelectedHostSelectorEntry(HostSelectorEntry());
  control.InitLastRelaySelectTime(StoragePath::GetDataLocation(), gather);
  EXPECT_EQ(std::string(AsStringView(selector.SelectedHostSelectorEntry().name.Ref())), "relay.example");
  // The registration manager's forced registration is the control manager's.
  EXPECT_TRUE(RegistrationManager::The().SyncToServerTime());
  EXPECT_TRUE(control.GetForceRegister());
}

TEST_F(WireControl, EvaluationAsksTheRegistrationManagerOnlyOnceInstalled) {
  RegistrationManager::The().UninstallFromPorts();
  EXPECT_THROW(EvaluationServices::Registration(), NoEvaluationService);
  Install();
  // The apparent server time is the registration manager's: a date long past has expired, one
  // far ahead has not.
  EXPECT_TRUE(EvaluationServices::Registration().IsExpired("Tue, 01 Jan 1980 00:00:00 +0000", true));
  EXPECT_FALSE(EvaluationServices::Registration().IsExpired("Fri, 01 Jan 2100 00:00:00 +0000", true));
  EXPECT_EQ(EvaluationServices::Control(), static_cast<TimingInspectorInterrupterPortHelper*>(&ControlManager::The()));
}

TEST_F(WireControl, RelaySelectionAsksTheRelayQueriesAndTheMachinesAddresses) {
  Install();
  RelaySelectionServices const& services = RelaySelector::The().Services();
  ASSERT_NE(services.relayInfo, nullptr);
  ASSERT_NE(services.localServices, nullptr);
  ASSERT_TRUE(services.ownAddresses);
  EXPECT_EQ(services.ownAddresses().size(), ControlManager::The().GetCurrentIPAddressList().Addresses().size());
  // Before the evaluation manager published its context no local service is asked about.
  EXPECT_ANY_THROW(services.localServices->EvaluateRelevanceAsString("true"));
  // The gateway's subnet is asked in the action manager's evaluation context, which start-up
  // makes later: until then the question throws and the candidates keep their distances.
  ASSERT_TRUE(services.evaluate);
  if (AgentActionContext() == nullptr) {
    EXPECT_ANY_THROW(services.evaluate("\"10.0.0.1\""));
  }
  // Before start-up made the evaluation manager a selected relay has no cycle to disturb.
  ASSERT_TRUE(services.evaluationStateChanged);
  if (EvaluationManager::Current() == nullptr) {
    EXPECT_NO_THROW(services.evaluationStateChanged());
  }
  if (!AreaWired([] { AgentRelayQueries(); })) GTEST_SKIP() << "the relay queries are not wired in this build";
  EXPECT_EQ(services.relayInfo->IsDescendant(7), AgentRelayQueries().IsDescendant(7));
  EXPECT_EQ(services.relayInfo->GetIdOfRelay("127.0.0.1:1"), AgentRelayQueries().GetIdOfRelay("127.0.0.1:1"));
}

TEST_F(WireControl, RegistrationTellsTheRealPersistentConnection) {
  Install();
  RegistrationReplyPorts const& ports = RegistrationManager::The().ReplyPorts();
  ASSERT_NE(ports.persistentConnection, nullptr);
  ports.persistentConnection->PreparePersistentConnection();
  EXPECT_EQ(PersistentConnectionManager::The().GetState(), PersistentConnectionManager::Opening);
  ports.persistentConnection->ClosePersistentConnection();
  EXPECT_EQ(PersistentConnectionManager::The().GetState(), PersistentConnectionManager::CloseRequested);
  // The relay's command 28 reaches the same manager.
  AgentIOManCommandPorts().PreparePersistentConnection();
  EXPECT_EQ(PersistentConnectionManager::The().GetState(), PersistentConnectionManager::Opening);
  ListenerServices const listener = AgentListenerServices();
  EXPECT_EQ(listener.persistent, static_cast<ListenerPersistentPort*>(&PersistentConnectionManager::The()));
  EXPECT_NE(listener.peer, nullptr);
  // Without an evaluation context the identification evaluates nothing.
  ASSERT_NE(ports.identity, nullptr);
  EXPECT_FALSE(ports.identity->Evaluate("\"x\"").succeeded);
}

TEST_F(WireControl, NothingGivesWayWhileSitesAreSavedBeforeTheContextExists) {
  Install();
  Site* const site =
      Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example:52311/cgi-bin/content")), "content", "");
  ASSERT_NE(site, nullptr);
  EXPECT_NO_THROW(ControlManager::The().SaveChangedSites());
}

TEST_F(WireControl, RegistrationSendsTheLoadedActionSitesURL) {
  Install();
  ActionManager::The().ClearActionSite();
  EXPECT_EQ(AgentActionSiteUrl(), "");
  Site* const site =
      Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example:52311/cgi-bin/actionsite")), "actionsite", "");
  ASSERT_NE(site, nullptr);
  ActionManager::The().SetActionSite(site);
  EXPECT_EQ(AgentActionSiteUrl(), "http://relay.example:52311/cgi-bin/actionsite");
  ActionManager::The().ClearActionSite();
}

TEST_F(WireControl, TheWakeOnLanAndCloudContextsReadWhatTheControlManagerKeeps) {
  Install();
  WakeOnLanContext const& wakeOnLan = AgentWakeOnLanContext();
  MacintoshPlatform::OptionsManager::SetListenPort(52311, "");
  IPAddressUnified address;
  EXPECT_FALSE(wakeOnLan.GetAddress(address));
  MacintoshPlatform::OptionsManager::SetListenPort(52311, "00-1a-2b-3c-4d-5e_10.0.0.0/24_10.0.0.5_1");
  ASSERT_TRUE(wakeOnLan.GetAddress(address));
  EXPECT_EQ(address, TryTextToIPAddress(ConstData(std::string_view("10.0.0.5"))));
  MacintoshPlatform::OptionsManager::SetListenPort(52311, "");

  InspectorCloudContext const& cloud = AgentCloudContext();
  ControlManager::The().ClearCloudDataRefresh();
  EXPECT_FALSE(cloud.GetCloudDataRefresh());
  ControlManager::The().SetCloudDataRefresh();
  EXPECT_TRUE(cloud.GetCloudDataRefresh());
  ControlManager::The().ClearCloudDataRefresh();
}

// An action-site owner under a registrar issued by the built-in SHA-256 root that is no built-in
// registrar, named as one.
masthead_test::Signer const& ImpostorOwner() {
  static site_pki::Party const registrar =
      site_pki::Issue({"ActionSite Registrar: Impostor", {}, ""}, &auth_test::Root256(), 77, true);
  static masthead_test::Signer const owner = [] {
    site_pki::Party party =
        site_pki::Issue({"Action Owner 91", {"Server:127.0.0.1", "Sitename:Action Site"}, "Acme"}, &registrar, 91, true,
                        {{NID_key_usage, "critical,digitalSignature,keyCertSign,cRLSign"}});
    masthead_test::Signer signer;
    signer.key = std::move(party.key);
    signer.certificate = std::move(party.certificate);
    X509_up_ref(registrar.Get());
    signer.registrar = AutoX509(registrar.Get());
    return signer;
  }();
  return owner;
}

bool Loads(FileLocation const& file) {
  GuardReceiverBase guard;
  Masthead masthead;
  try {
    masthead.Load(file, guard);
  } catch (...) {
    return false;
  }
  return masthead.IsAuthorized();
}

TEST_F(WireControl, TheActionSiteRuleTrustsOnlyChainsOfAnInstalledRegistrar) {
  zln_test::TemporaryFolder const folder;
  FileLocation const good = auth_test::WriteMasthead(folder, auth_test::ActionMasthead({&auth_test::Owner256()}));
  FileLocation const impostor =
      auth_test::WriteMasthead(folder, auth_test::ActionMasthead({&ImpostorOwner()}), "impostor.avkm");
  EXPECT_FALSE(Loads(good)) << "trusted before the installer";

  Install();
  EXPECT_EQ(InstalledMastheadSignerServices(), &AgentMastheadSignerServices::The());
  EXPECT_TRUE(Loads(good));
  EXPECT_FALSE(Loads(impostor));

  // The name of a registrar alone would have let it in.
  MastheadHeaderSet headers;
  headers.from = "http://127.0.0.1:52311/cgi-bin/zngather/actionsite";
  AutoX509Stack const chain = zln_test::StackOf(
      {ImpostorOwner().certificate.Get(), ImpostorOwner().registrar.Get(), auth_test::Root256().Get()});
  EXPECT_TRUE(ClientMastheadSignerServices::The().IsActionSiteChainAuthorized(headers, chain.Get()));
  EXPECT_FALSE(AgentMastheadSignerServices::The().IsActionSiteChainAuthorized(headers, chain.Get()));
  AutoX509Stack const real = zln_test::StackOf(
      {auth_test::Owner256().certificate.Get(), auth_test::Registrar256().Get(), auth_test::Root256().Get()});
  EXPECT_TRUE(AgentMastheadSignerServices::The().IsActionSiteChainAuthorized(headers, real.Get()));
  AutoX509Stack const shortChain =
      zln_test::StackOf({auth_test::Owner256().certificate.Get(), auth_test::Registrar256().Get()});
  EXPECT_FALSE(AgentMastheadSignerServices::The().IsActionSiteChainAuthorized(headers, shortChain.Get()));
  EXPECT_FALSE(AgentMastheadSignerServices::The().IsActionSiteChainAuthorized(headers, nullptr));
  // A chain whose registrar entry is empty (the certificates borrowed, the stack alone freed).
  stack_st_X509* const withoutRegistrar = sk_X509_new_null();
  for (x509_st* certificate : {auth_test::Owner256().certificate.Get(), static_cast<x509_st*>(nullptr),
                               auth_test::Root256().Get()})
    sk_X509_push(withoutRegistrar, certificate);
  ASSERT_EQ(sk_X509_num(withoutRegistrar), 3);
  EXPECT_FALSE(AgentMastheadSignerServices::The().IsActionSiteChainAuthorized(headers, withoutRegistrar));
  sk_X509_free(withoutRegistrar);
  // Without installed registrars no chain is an action site's.
  InstallActionSiteRegistrars(nullptr);
  EXPECT_FALSE(AgentMastheadSignerServices::The().IsActionSiteChainAuthorized(headers, real.Get()));
}


// ---- Command 29 -----------------------------------------------------------------------------

class RecordedReceiver : public KintraReceiver {
 public:
  struct Command {
    std::string sender;
    std::uint32_t kind;
    std::string text;
    bool operator==(Command const&) const = default;
  };
  void ReceivedMessage(std::string const&, KintraMessagePayload const&) override { ++messages; }
  void ReceivedCommand(std::string const& sender, std::uint32_t kind, std::string const& text) override {
    commands.push_back({sender, kind, text});
  }
  std::vector<Command> commands;
  int messages = 0;
};

RecordedReceiver& Recorded() {
  static RecordedReceiver receiver;
  return receiver;
}

struct DatagramCase {
  char const* name;
  std::uint32_t length;
  std::string payload;
  std::string received;
};

TEST(KintraDatagramCommands, APeersDatagramReachesTheReceiverWithTheTextTheListenerKept) {
  DatagramCase const cases[] = {
      {"whole", 5, "hello", "hello"},
      {"longer than kept", 3, "hello", "hel"},
      {"shorter than its length", 9, "hi", "hi"},
      {"none kept", 0, "hello", ""},
  };
  KintraDatagramCommands port(Recorded());
  RelayCommandPorts ports(CommandPollingManager::The(), PersistentConnectionManager::The(), &port);
  for (DatagramCase const& c : cases) {
    Recorded().commands.clear();
    ports.ReceivedCommand("fe80::1%eth0", 2, c.length, c.payload);
    EXPECT_EQ(Recorded().commands, (std::vector<RecordedReceiver::Command>{{"fe80::1%eth0", 2, c.received}})) << c.name;
  }
  // The relay's other commands are not the peers'.
  Recorded().commands.clear();
  port.PreparePersistentConnection();
  port.ForwardMessage("10.0.0.1", 3, "abc");
  port.LastPayloadReceived("abc");
  EXPECT_TRUE(Recorded().commands.empty());
  EXPECT_EQ(Recorded().messages, 0);
}

TEST(KintraDatagramCommands, TheAgentsRelayCommandsHandCommand29ToPeerSharing) {
  if (!AreaWired([] { AgentKintraHandler(); })) GTEST_SKIP() << "peer sharing is not wired in this build";
  // A text that is no peer message is dropped by the handler itself.
  EXPECT_NO_THROW(AgentIOManCommandPorts().ReceivedCommand("127.0.0.1", 1, 4, "junk"));
}

// ---- With the evaluation manager --------------------------------------------------------------

class WireControlEvaluation : public zln_test::WalkerFolder {
 protected:
  void SetUp() override {
    WalkerFolder::SetUp();
    MacintoshPlatform::OptionsManager::RefreshRealtimeControls();
    InstallAgentControlServices(Objects());
    EvaluationManager::Services services;
    services.controller = &ControlManager::The();
    services.control = &ControlManager::The();
    services.processes = &m_processes;
    services.pool = m_pool.get();
    services.globalFolder = FileLocation(UTF8Ref(m_root));
    services.clock = &zln_test::WalkerClock;
    services.cpuTime = &interrupter_test::ManualCpuTime;
    m_manager = std::make_unique<EvaluationManager>(services);
  }
  void TearDown() override {
    ControlManager::The().SetAccelerateForUI(false);
    m_manager.reset();
    ResetEvent(ThreadKiller::m_Event);
    ThreadKiller::m_kill = false;
    WalkerFolder::TearDown();
  }
  // The agent's own watch; these tests run no evaluation pass, which is what reads it.
  ProcessTableWatch m_processes;
  std::unique_ptr<EvaluationManager> m_manager;
};

TEST_F(WireControlEvaluation, AChildUIThatAcceleratesTakesEvaluationToTheUISpeedAndItsEndResetsTheGuards) {
  using MacintoshPlatform::OptionsManager;
  m_manager->GoIdle();
  ASSERT_EQ(OptionsManager::GetEvaluationSpeed(), OptionsManager::kIdle);
  SkipForChildUI& guard = GatherSkipForChildUI();
  guard.Reset();
  ControlManager::The().SetAccelerateForUI(true);
  EXPECT_EQ(OptionsManager::GetEvaluationSpeed(), OptionsManager::kUI);
  EXPECT_TRUE(guard.Skip());
  EXPECT_EQ(guard.Count(), 1u);
  ControlManager::The().SetAccelerateForUI(false);
  EXPECT_EQ(guard.Count(), 0u);
  // At the UI speed a child UI's acceleration keeps it.
  m_manager->GoUI();
  ControlManager::The().SetAccelerateForUI(true);
  EXPECT_EQ(OptionsManager::GetEvaluationSpeed(), OptionsManager::kUI);
  ControlManager::The().SetAccelerateForUI(false);
  // Another speed is left alone.
  m_manager->GoNormal();
  ControlManager::The().SetAccelerateForUI(true);
  EXPECT_EQ(OptionsManager::GetEvaluationSpeed(), OptionsManager::kNormal);
}

TEST_F(WireControlEvaluation, AConnectionEventPollsTheRelayBeforeTheAuthenticationHandlerExists) {
  ASSERT_EQ(Objects().auth, nullptr);
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Comm_EnableConnectionTriggers"), UTF8Ref("1"),
                           Instant::Now());
  MacintoshPlatform::OptionCache::The().MarkForReload();
  AuthenticationHandler auth;
  try {
    ControlManager::The().TriggerConnectionEvent(auth);
  } catch (std::logic_error const&) {
    // The report manager is told after the poll; its area may not be wired in this build.
  }
  int polls = 0;
  for (std::string const& line : m_logEnvironment->debug)
    if (line.find("PollForCommands: Requesting commands") != std::string::npos) ++polls;
  EXPECT_EQ(polls, 1);
}

// A selected relay and a completed action both make the evaluation cycle under way a disturbed one.
TEST_F(WireControlEvaluation, ASelectedRelayDisturbsTheCycle) {
  ASSERT_EQ(EvaluationManager::Current(), m_manager.get());
  ASSERT_FALSE(m_manager->CycleDisturbed());
  RelaySelector::The().Services().evaluationStateChanged();
  EXPECT_TRUE(m_manager->CycleDisturbed());
}

TEST_F(WireControlEvaluation, ACompletedActionDisturbsTheCycle) {
  ASSERT_FALSE(m_manager->CycleDisturbed());
  agent_actions::PassServices pass(Objects());
  pass.SetActionCompleted();
  EXPECT_TRUE(m_manager->CycleDisturbed());
}

TEST_F(WireControlEvaluation, RegistrationAndRelaySelectionEvaluateInTheAgentsContext) {
  RegistrationIdentitySource* const identity = RegistrationManager::The().ReplyPorts().identity;
  ASSERT_NE(identity, nullptr);
  RegistrationIdentitySource::Evaluated const evaluated = identity->Evaluate("(\"ab\"; \"cd\")");
  EXPECT_TRUE(evaluated.succeeded);
  EXPECT_EQ(evaluated.text, "abcd");
  EXPECT_FALSE(identity->Evaluate("no such thing at all").succeeded);
  LocalServiceEvaluation* const local = RelaySelector::The().Services().localServices;
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->EvaluateRelevanceAsString("\"True\""), "True");
  bool mainGather = true, relay = true;
  HaveLocalServices(*AgentStartupAuthenticationServices().localServices, mainGather, relay);
  EXPECT_FALSE(mainGather);
  EXPECT_FALSE(relay);
  // The control manager books its sleeps to the evaluation manager (a sleep asks the IO manager's
  // queue whether a child UI is active).
  if (!AreaWired([] { AgentIOManQueue(); })) GTEST_SKIP() << "the IO manager's queue is not wired in this build";
  EXPECT_EQ(m_manager->StartEvaluationTimeInterval(EvaluationManager::kGather), EvaluationManager::kOther);
  ControlManager::The().Sleep(0, 250, false);
  EXPECT_EQ(m_manager->CurrentCategory(), EvaluationManager::kGather);
  EXPECT_GT(m_manager->CategoryTimes()[EvaluationManager::kSleep], TimeInterval());
}

}  // namespace wire_control_test
