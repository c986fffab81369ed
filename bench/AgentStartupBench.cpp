// The agent program's start-up, from exec to "Entering Service Loop." in its client log, with 200
// subscribed and gathered sites and no start-up sleep, against what start-up cannot do without:
// the site map built from the store (SiteMapHolder::FindAll), every site's record loaded from its
// rows (Site::Load) in a plain loop, and one registration with the same relay (RegisterOnce), done
// in this process over the same system root. Start-up adds only constant steps to these.
//
// The stand-in relay serves the action site and the 200 content sites; the agent program is the
// one whose built-in root and action-site registrar are the relay's (ZLNAgentUnderTest). The
// sites are subscribed here with the agent's own subscription services, and a first run of the
// program gathers them. Each measured pass starts the program, times it to the loop's line, then
// (untimed) stops it with SIGTERM and removes its logs. Sides alternate, as in PairedRatio.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Relays/Registration/RegistrationClocks.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Client/Sites/MastheadLoading/MastheadSignerServices.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Subscription/AddSite.h"
#include "Client/Sites/Subscription/SiteMastheadFileLoader.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Files/SystemRoot.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URL.h"
#include "tests/support/Relay/RegistrationRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSites = 200;
constexpr char kDataFolder[] = "/var/lib/Zelnor/ZLN Agent";
constexpr char kLoopLine[] = "Entering Service Loop.";

// The relay's root, this process's built-in root once the relay exists.
std::vector<unsigned char> g_rootDER;

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class NoClockSetting final : public SystemClockSetter {
 public:
  bool SetSystemClock(std::int64_t) override { return false; }
};

// What a registration reply tells the rest of the agent: nothing of it matters here.
class QuietPorts final : public ReportRefreshPort,
                         public RegistrationSuccessPort,
                         public PeerInterfacePort,
                         public PersistentConnectionPort,
                         public RegistrationIdentitySource {
 public:
  void SetRefreshPending() override {}
  void SetPartialRefresh(std::uint32_t) override {}
  void NotifyRegistrationSuccess() override {}
  void SetIfIndexFromSocket(std::string const&) override {}
  void PreparePersistentConnection() override {}
  void ClosePersistentConnection() override {}
  Evaluated Evaluate(std::string_view) override { return {}; }
  std::string DirectoryDeviceId() override { return {}; }
  std::string DirectoryDistinguishedName() override { return {}; }
};

class Holder final : public ActionSiteHolder {
 public:
  Site* GetActionSite() override { return site; }
  void SetActionSite(Site* value) override { site = value; }
  Site* site = nullptr;
};

// The action-site rule of a deployment whose action-site registrar is the relay's; no registered
// repository providers.
class RelaySignerServices final : public MastheadSignerServices {
 public:
  explicit RelaySignerServices(X509* actionRegistrar) : m_actionRegistrar(actionRegistrar) {}
  std::vector<AutoX509> RegisteredCertificates() const override { return {}; }
  bool IsRepositorySiteChainAuthorized(x509_st*, MastheadHeaderSet const&, stack_st_X509*) const override {
    return false;
  }
  bool IsActionSiteChainAuthorized(MastheadHeaderSet const&, stack_st_X509* chain) const override {
    return sk_X509_num(chain) >= 2 && X509_cmp(sk_X509_value(chain, 1), m_actionRegistrar) == 0;
  }

 private:
  X509* m_actionRegistrar;
};

class NoDeploymentId final : public DeploymentIdPort {
 public:
  void UpdateDeploymentId(std::uint32_t) override {}
};

// The relay with its sites, the fixture root, and this process's site and registration services
// over that root.
class Fixture {
 public:
  static Fixture& The() {
    static Fixture fixture;
    return fixture;
  }

  // One start of the program to the loop's line; the time to it. Stopped and cleaned afterwards.
  std::int64_t StartToLoop(Clock::duration& elapsed) {
    Clock::time_point const start = Clock::now();
    pid_t const child = Launch();
    bool const reached = WaitForLog(child, std::chrono::seconds(60));
    elapsed = Clock::now() - start;
    Stop(child);
    fs::remove_all(Data("/__ZLNData/__Global/Logs"));
    return reached ? kSites : -1;
  }

  // The reference's time in RegisterOnce, summed over its passes.
  Clock::duration registrationTime{};

  // What the reference made, gone before the program's next start.
  void Release() {
    m_holder.site = nullptr;
    Site::DestroyAll();
    SiteMapHolder::ReleaseAll();
    Site::CloseSiteDataDb();
    // The program writes the settings too: this process's stores are read afresh each pass.
    m_stores.reset();
    MacintoshPlatform::OptionsManager::ResetForTesting();
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }

  // The reference: the site map, every site's record, one registration.
  std::int64_t LoadAndRegister() {
    Release();
    m_stores.emplace();
    SiteMapHolder::ResetCheckedForTest();
    if (!SiteMapHolder::FindAll(true, {}, {})) return -1;
    std::uint64_t const id = MacintoshPlatform::OptionsManager::ComputerId();
    Site* action = nullptr;
    for (SiteMap* entry = SiteMapHolder::List(); entry != nullptr; entry = entry->next)
      if (entry->name == "actionsite") action = Site::Load(entry->name, nullptr, id);
    if (action == nullptr) return -2;
    m_holder.site = action;
    std::int64_t loaded = 0;
    for (SiteMap* entry = SiteMapHolder::List(); entry != nullptr;) {
      SiteMap* const next = entry->next;
      if (entry->name != "actionsite" && Site::Load(entry->name, action, id) != nullptr) ++loaded;
      entry = next;
    }
    Clock::time_point const registering = Clock::now();
    RegisterArguments arguments{false, URL(UTF8Ref(m_relay.HttpsBase() + test_relay::kRegistrationPath)),
                                false, false, false, 0, 0, nullptr, m_auth};
    bool const registered = m_registration->RegisterOnce(arguments);
    registrationTime += Clock::now() - registering;
    if (!registered) return -3;
    return loaded;
  }

 private:
  Fixture() : m_routes(m_relay), m_signers(m_relay.PKI().Registrar(test_relay::SiteKind::Action).certificate.Get()) {
    InstallMastheadSignerServices(&m_signers);
    std::string pattern = (fs::temp_directory_path() / "AgentStartupBench.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no fixture folder");
    m_root = fs::canonical(pattern).string();
    fs::create_directories(m_root + "/proc/1");
    std::ofstream(m_root + "/proc/1/comm") << "init\n";
    g_rootDER.resize(std::size_t(i2d_X509(m_relay.PKI().Root().certificate.Get(), nullptr)));
    unsigned char* out = g_rootDER.data();
    i2d_X509(m_relay.PKI().Root().certificate.Get(), &out);

    test_relay::SiteSpec action;
    action.name = "actionsite";
    action.kind = test_relay::SiteKind::Action;
    action.versions = {{1, {{"a.fxf", "content"}}}};
    test_relay::PublishedSite const& actionSite = m_relay.AddSite(action);
    std::vector<std::string> mastheads;
    for (int i = 0; i < kSites; ++i) {
      test_relay::SiteSpec content;
      content.name = "content" + std::to_string(i);
      content.versions = {{1, {{"c.fxf", "content " + std::to_string(i)}}}};
      mastheads.push_back(m_relay.MastheadFile(m_relay.AddSite(content)));
    }
    fs::create_directories(Data());
    fs::copy_file(m_relay.MastheadFile(actionSite), Data("/actionsite.avkm"));
    fs::copy_file(m_relay.RootCertificateFile(), m_root + "/built-in-root.pem");
    fs::copy_file(m_relay.RegistrarFile(test_relay::SiteKind::Action), m_root + "/built-in-registrar.pem");

    SystemRoot::Reset(m_root);
    {
      MacintoshPlatform::AgentSettingStores stores;
      stores.Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_Resource_StartupSleepSeconds"), UTF8Ref("0"),
                            Instant::Now());
    }
    // The first run registers and gathers the action site.
    RunOnce();
    MacintoshPlatform::OptionsManager::ResetForTesting();
    m_stores.emplace();
    StoragePath::SetStorageLocation(MacintoshPlatform::OptionsManager::StorageLocation());
    std::uint64_t const id = MacintoshPlatform::OptionsManager::ComputerId();
    if (id == 0) throw std::runtime_error("the first run did not register");

    AddSite::SetServices({&m_saver, nullptr, id});
    Site::SetSaver(&m_saver);
    Site::SetMastheadLoader(&m_loader);
    RegistrationManagerServices registration;
    registration.clocks = &m_clocks;
    registration.clockSetter = &m_clockSetter;
    registration.control = &m_control;
    registration.ports = RegistrationReplyPorts{&m_ports, &m_ports, &m_ports, &m_ports, &m_ports};
    std::string const gather = actionSite.gatherURL;
    registration.actionSiteUrl = [gather] { return gather; };
    m_registration = std::make_unique<RegistrationManager>(registration);
    SiteSubscribingServices services;
    services.actionSite = &m_holder;
    services.control = &m_control;
    services.registration = m_registration.get();
    services.deploymentId = &m_deploymentId;
    SetSiteSubscribingServices(services);
    if (LoadAndRegister() != 0) throw std::runtime_error("the action site did not load or register after the first run");
    int subscribed = 0;
    for (std::string const& file : mastheads)
      if (AddSiteFromMasthead(FileLocation(UTF8Ref(file)), false) != nullptr) ++subscribed;
    if (subscribed != kSites) throw std::runtime_error("not every content site could be subscribed");
    Release();
    // The second run gathers them: every site's file arrives in the data folder.
    pid_t const child = Launch();
    if (!WaitForLog(child, std::chrono::seconds(120))) throw std::runtime_error("the gathering run did not start");
    auto const deadline = Clock::now() + std::chrono::seconds(180);
    while (GatheredFiles() < kSites && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Stop(child);
    if (GatheredFiles() < kSites) throw std::runtime_error("the agent did not gather every site");
    fs::remove_all(Data("/__ZLNData/__Global/Logs"));
  }
  ~Fixture() {
    SetSiteSubscribingServices({});
    Release();
    InstallMastheadSignerServices(nullptr);
    m_registration.reset();
    Site::SetMastheadLoader(nullptr);
    Site::SetSaver(nullptr);
    AddSite::SetServices({});
    Site::CloseSiteDataDb();
    SystemRoot::Reset("");
    std::error_code ignored;
    if (std::getenv("ZLN_KEEP_TEST_ROOT") == nullptr) fs::remove_all(m_root, ignored);
  }

  std::string Data(std::string const& relative = "") const { return m_root + kDataFolder + relative; }

  int GatheredFiles() const {
    int count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(Data("/__ZLNData"), error); !error && it != fs::end(it);
         it.increment(error))
      if (it->path().filename() == "c.fxf") ++count;
    return count;
  }

  pid_t Launch() const {
    std::string program = ZLN_AGENT_UNDER_TEST;
    char* const argv[] = {program.data(), nullptr};
    std::string root = "ZLN_ROOT=" + m_root;
    std::string path = "PATH=/usr/bin:/bin";
    char* const envp[] = {root.data(), path.data(), nullptr};
    std::string const out = m_root + "/out";
    pid_t const child = ::fork();
    if (child == 0) {
      int const sink = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      ::dup2(sink, STDOUT_FILENO);
      ::dup2(sink, STDERR_FILENO);
      ::close_range(3, ~0U, 0);
      ::execve(argv[0], argv, envp);
      ::_exit(127);
    }
    return child;
  }

  static void Stop(pid_t child) {
    ::kill(child, SIGTERM);
    auto const deadline = Clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) != child) {
      if (Clock::now() > deadline) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void RunOnce() {
    pid_t const child = Launch();
    bool const reached = WaitForLog(child, std::chrono::seconds(120));
    Stop(child);
    if (!reached) throw std::runtime_error("the agent did not reach its loop: " + ReadAll(m_root + "/out"));
    fs::remove_all(Data("/__ZLNData/__Global/Logs"));
  }

  // Whether the loop's line reached a client log before the limit; false when the child ended.
  bool WaitForLog(pid_t child, std::chrono::seconds limit) const {
    auto const deadline = Clock::now() + limit;
    std::string const folder = Data("/__ZLNData/__Global/Logs");
    while (Clock::now() < deadline) {
      std::error_code error;
      for (auto it = fs::directory_iterator(folder, error); !error && it != fs::end(it); it.increment(error))
        if (ReadAll(it->path().string()).find(kLoopLine) != std::string::npos) return true;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Before the relay, which makes its keys at once.
  struct OpenSSLReady {
    OpenSSLReady() { InitializeOpenSSL(kFIPSOff, false); }
  } m_openSSL;
  test_relay::TestRelay m_relay;
  test_relay::RegistrationRoutes m_routes;
  std::string m_root;
  RelaySignerServices m_signers;
  SiteStoreSaver m_saver;
  SiteMastheadFileLoader m_loader{nullptr};
  MachineClocks m_clocks;
  NoClockSetting m_clockSetter;
  ControlManager m_control;
  QuietPorts m_ports;
  Holder m_holder;
  NoDeploymentId m_deploymentId;
  AuthenticationHandler m_auth;
  std::unique_ptr<RegistrationManager> m_registration;
  std::optional<MacintoshPlatform::AgentSettingStores> m_stores;
};

void BM_AgentStartupAgainstLoadAndRegister(benchmark::State& state) {
  Fixture& fixture = Fixture::The();
  fixture.registrationTime = {};
  Clock::duration measured{};
  Clock::duration reference{};
  bool measuredFirst = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      bool const isMeasured = (side == 0) == measuredFirst;
      std::int64_t got = 0;
      if (isMeasured) {
        Clock::duration elapsed{};
        got = fixture.StartToLoop(elapsed);
        measured += elapsed;
      } else {
        Clock::time_point const start = Clock::now();
        got = fixture.LoadAndRegister();
        reference += Clock::now() - start;
        fixture.Release();
      }
      if (got != kSites) state.SkipWithError(isMeasured ? "wrong result (measured)" : "wrong result (reference)");
    }
    measuredFirst = !measuredFirst;
  }
  double const passes = double(std::max<std::int64_t>(std::int64_t(state.iterations()), 1));
  state.counters["ratio"] = double(measured.count()) / double(std::max<Clock::rep>(reference.count(), 1));
  state.counters["start ms"] = std::chrono::duration<double, std::milli>(measured).count() / passes;
  state.counters["reference ms"] = std::chrono::duration<double, std::milli>(reference).count() / passes;
  state.counters["register ms"] = std::chrono::duration<double, std::milli>(fixture.registrationTime).count() / passes;
  state.counters["ns/value"] =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(measured).count()) / (passes * kSites);
  state.SetItemsProcessed(std::int64_t(state.iterations()) * kSites);
}
BENCHMARK(BM_AgentStartupAgainstLoadAndRegister)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

BuiltInRootBytes ZelnorRootDER(int digestNID) {
  if (digestNID != NID_sha256 || g_rootDER.empty()) return {};
  return {g_rootDER.data(), g_rootDER.size()};
}
