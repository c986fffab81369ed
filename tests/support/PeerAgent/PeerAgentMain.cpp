// One agent's peer side as a program, for tests that run several of them on one subnet: the
// peer configuration, the receiving handler and the download cache of the process, the UDP
// listener that hands the peers' datagrams to the handler, a file server over the peer cache
// folder with the agent's "ComputerID:{id}" certificate, and the client download manager with
// its job threads. A small driver on standard input takes the action manager's place:
//
//   fetch {action} {sha256} {size}  the action's one file: ask the peers until the negotiation
//                                   ends, then a job fetches it (from the peer that offers it,
//                                   or from the relay); a peer whose bytes the job refuses is
//                                   said as "refused {action} {url}"; a hash mismatch drops that
//                                   peer and retries up to the limit, then falls back on the
//                                   relay.
//                                   Ends with "done {action} {sha256 of the bytes} {source}",
//                                   source being "RelayDownload", "PeerDownload" or
//                                   "RelayFallback", or "failed {action} {why}".
//   offset {seconds}                moves the peer clock on, so that the peer time-outs (30 s
//                                   to answer, 300 s to wait for a remote download) run out at
//                                   once.
//   site {name} {url} {masthead} {gather URL}
//                                   subscribes to the site of that URL, whose masthead is the
//                                   file given and whose relay serves it at the gather URL.
//   gather {name}                    one gather of the site as the gather manager runs it: the
//                                   peers are asked until the site is ready, then it is gathered
//                                   from the peer that offers it or from the relay; a failed
//                                   peer gather is counted and the site gathered again. Ends
//                                   with "gathered {name} {version} {peer URL or relay}
//                                   {many-version, "-" for none}" or
//                                   "failed {name} {why}"; each failed peer gather is said as
//                                   "gather-failure {name} {url}".
//   rows {action}                   the statistics rows of the action: "row {source} {peer id}"
//                                   each, then "rows {count}".
//   quit
//
// Every command is answered on standard output ("ok ..." at once, the fetch's line when it
// ends). Arguments: --root, --id, --address (the subnet address of the agent), --relay (the
// relay's download mirror URL), --certificate, --key, --trust (PEM files: the relay's root
// first, then the certificate that issued the agent's), and optionally --priority, --passive,
// --port, --retries, --gather (peer gathering on), --mirror-gather (the relay's mirror gather
// URL, for the site-version question). The built-in root is the first certificate of the trust
// file. Test support: never installed, never part of the
// agent.

#include <openssl/pem.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Downloads/ClientManager/Services/ClientDownloadServices.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/DownloadHashMismatchErrorInfo.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Jobs/JobThread.h"
#include "Client/Kintra/GatherPeers/KintraGatherPeers.h"
#include "Client/Kintra/KintraCommunicationHandler.h"
#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraDownloadCache.h"
#include "Client/Kintra/KintraGatherCache.h"
#include "Client/Kintra/KintraSubscribedSites.h"
#include "Client/Kintra/Listening/KintraListening.h"
#include "Client/Kintra/PeerGather/KintraGatherPlugIn.h"
#include "Client/Kintra/PeerGather/KintraGatherSiteFileHandler.h"
#include "Client/Kintra/Statistics/KintraInfoCollectorManager.h"
#include "Client/Kintra/Statistics/KintraPrefetchStatistics.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Certificates/RootData/BuiltInRootData.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/MastheadLoading/MastheadSignerServices.h"
#include "Client/Sites/Store/Site.h"
#include "Core/MainThread.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Crypto/X509/X509Certificates.h"
#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "Network/URL/URL.h"
#include "Universe/HTTP/FileServing/CountedFileHandler.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"
#include "tests/Client/Downloads/Restartable/TransferSupport.h"
#include "tests/Client/Sites/Gather/QuietGatherServices.h"

namespace {

using Status = DownloadManager::Status;

struct Arguments {
  std::string root;
  std::string address;
  std::string relay;
  std::string certificate;
  std::string key;
  std::string trust;
  std::uint64_t id = 0;
  std::uint32_t priority = 100;
  bool passive = false;
  std::uint16_t port = 52311;
  std::uint32_t retries = 6;
  bool gather = false;
  std::string mirrorGather;
};

std::optional<Arguments> ParseOrThrow(int argc, char** argv) {
  Arguments a;
  for (int i = 1; i < argc; ++i) {
    std::string const name = argv[i];
    if (name == "--passive" || name == "--gather") {
      (name == "--passive" ? a.passive : a.gather) = true;
      continue;
    }
    if (i + 1 == argc) return std::nullopt;
    std::string const value = argv[++i];
    if (name == "--root")
      a.root = value;
    else if (name == "--address")
      a.address = value;
    else if (name == "--relay")
      a.relay = value;
    else if (name == "--certificate")
      a.certificate = value;
    else if (name == "--key")
      a.key = value;
    else if (name == "--trust")
      a.trust = value;
    else if (name == "--id")
      a.id = std::stoull(value);
    else if (name == "--priority")
      a.priority = std::uint32_t(std::stoul(value));
    else if (name == "--port")
      a.port = std::uint16_t(std::stoul(value));
    else if (name == "--retries")
      a.retries = std::uint32_t(std::stoul(value));
    else if (name == "--mirror-gather")
      a.mirrorGather = value;
    else
      return std::nullopt;
  }
  if (a.root.empty() || a.address.empty() || a.relay.empty() || a.certificate.empty() || a.key.empty() ||
      a.trust.empty() || a.id == 0)
    return std::nullopt;
  return a;
}

// A number that does not read makes the arguments unusable, as a missing one does.
std::optional<Arguments> Parse(int argc, char** argv) {
  try {
    return ParseOrThrow(argc, argv);
  } catch (std::exception const&) {
    return std::nullopt;
  }
}

std::mutex g_output;

void Say(std::string const& line) {
  std::lock_guard const hold(g_output);
  std::cout << line << std::endl;
}

std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

AutoX509 ReadCertificate(std::string const& path) {
  FILE* const file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return AutoX509();
  AutoX509 certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return certificate;
}

AutoEVP_PKEY ReadKey(std::string const& path) {
  FILE* const file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return AutoEVP_PKEY();
  AutoEVP_PKEY key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return key;
}

// The second certificate of the file; none when it holds fewer.
AutoX509 ReadSecondCertificate(std::string const& path) {
  FILE* const file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return AutoX509();
  X509_free(PEM_read_X509(file, nullptr, nullptr, nullptr));
  AutoX509 second(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return second;
}

// Every certificate of the trust file in one store.
AutoX509_STORE ReadTrust(std::string const& path) {
  AutoX509_STORE store(X509_STORE_new());
  FILE* const file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return store;
  while (X509* const certificate = PEM_read_X509(file, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store.Get(), certificate);
    X509_free(certificate);
  }
  std::fclose(file);
  return store;
}

// The built-in root: the first certificate of the trust file, in DER.
std::string g_builtInRootFile;

std::vector<unsigned char> const& BuiltInRoot() {
  static std::vector<unsigned char> const der = [] {
    std::vector<unsigned char> bytes;
    AutoX509 const root = ReadCertificate(g_builtInRootFile);
    int const length = root.Get() == nullptr ? 0 : i2d_X509(root.Get(), nullptr);
    if (length <= 0) return bytes;
    bytes.resize(std::size_t(length));
    unsigned char* out = bytes.data();
    if (i2d_X509(root.Get(), &out) != length) bytes.clear();
    return bytes;
  }();
  return der;
}

// The masthead signers the relay's sites carry, in place of the agent's certificate registry: a
// repository site's owner issued by the registered certificate, an action site's chain under an
// action-site registrar.
class RelaySigners final : public MastheadSignerServices {
 public:
  std::vector<AutoX509> RegisteredCertificates() const override { return {}; }
  bool IsRepositorySiteChainAuthorized(x509_st* registered, MastheadHeaderSet const&,
                                       stack_st_X509* chain) const override {
    return sk_X509_num(chain) >= 2 && X509_cmp(sk_X509_value(chain, 1), registered) == 0;
  }
  bool IsActionSiteChainAuthorized(MastheadHeaderSet const&, stack_st_X509* chain) const override {
    if (sk_X509_num(chain) != 3) return false;
    ConstData const name = FirstCommonName(sk_X509_value(chain, 1));
    return std::string(name.begin(), name.end()).rfind("ActionSite Registrar:", 0) == 0;
  }
};

// The settings of this agent, its peer cache folder, and the peer clock that the driver moves on.
class PeerEnvironment final : public KintraEnvironment {
 public:
  explicit PeerEnvironment(Arguments const& arguments) : m_arguments(arguments) {}

  bool RefreshPeerControls() override { return false; }
  KintraOptionValues ReadSettings() override {
    KintraOptionValues values;
    values.enabled = true;
    values.passive = m_arguments.passive;
    values.priority = m_arguments.priority;
    values.computerId = m_arguments.id;
    values.listenPort = m_arguments.port;
    values.ipFamilyPreference = OnlyIPV4;
    values.multicastIntervalMilliseconds = 1;
    values.downloadRetryLimit = m_arguments.retries;
    values.statisticsEnabled = true;
    values.gatherEnabled = m_arguments.gather;
    values.mirrorGatherUrl = m_arguments.mirrorGather;
    values.debugOutPath = FileLocation(UTF8Ref(m_arguments.root + "/kintra.log"));
    values.maxLogSize = 8 << 20;
    return values;
  }
  bool HaveLocalServices() override { return false; }
  bool IsKintraStatsCompatible() override { return true; }
  FileLocation CacheFolder() override { return FileLocation(UTF8Ref(m_arguments.root + "/__PeerCache")); }
  // Deployment 0: heard by every peer.
  std::optional<std::uint32_t> LoadDeploymentId() override { return 0u; }
  void SendCacheInfo() override {}
  void WriteClientLog(std::string const& text) override {
    std::ofstream(m_arguments.root + "/client.log", std::ios::app) << text << "\n";
  }
  TimeMark Now() override {
    return TimeMark::Now() + TimeInterval::FromSeconds(m_offsetSeconds.load(std::memory_order_acquire));
  }
  void Sleep(std::chrono::milliseconds duration, bool) override { std::this_thread::sleep_for(duration); }

  void MoveOn(std::int64_t seconds) { m_offsetSeconds.fetch_add(seconds, std::memory_order_acq_rel); }

 private:
  Arguments const& m_arguments;
  std::atomic<std::int64_t> m_offsetSeconds{0};
};

// Lines written off the main thread: straight to the client log file, in order.
class FileLogQueue final : public KintraLogQueue {
 public:
  explicit FileLogQueue(std::string path) : m_path(std::move(path)) {}
  void QueueLogItem(std::unique_ptr<KintraLogItem> item) override {
    std::lock_guard const hold(m_mutex);
    std::ofstream(m_path, std::ios::app) << item->text << "\n";
  }

 private:
  std::string m_path;
  std::mutex m_mutex;
};

// The IO manager's share: the listener's peer datagrams (command 29) reach the handler.
class DatagramsToHandler final : public ListenerIOPort {
 public:
  explicit DatagramsToHandler(KintraDatagramCommands& datagrams) : m_datagrams(datagrams) {}
  void ITListenerCommand(ControlCommand const& command) override {
    if (command.id != ClientCommandID::PeerCommand) return;
    std::size_t const length = std::min<std::size_t>(command.argument2, ControlCommand::kPayloadSize);
    m_datagrams.ReceivedCommand(command.text, command.argument, command.argument2,
                                std::string(reinterpret_cast<char const*>(command.payload.data()), length));
  }
  void ITListenerLog(std::string const& text) override { KintraLog::LogDebugMessage(text); }

 private:
  KintraDatagramCommands& m_datagrams;
};

// The jobs' peer source: the configuration's, remembering the last peer URL it handed out, so
// that the driver can drop a peer whose bytes failed the hash proof.
class RememberingPeerSource final : public KintraDownloadConfiguration {
 public:
  explicit RememberingPeerSource(KintraDownloadConfiguration& source) : m_source(source) {}
  bool GetDownloadURL(std::string_view hash, URL& source, NullOr<kintra_peers::KintraAddress>& peer,
                      NullOr<IPSubnetUnified>& subnet, std::vector<kintra_peers::KintraAddress> const& busy) override {
    bool const found = m_source.GetDownloadURL(hash, source, peer, subnet, busy);
    if (found) {
      std::lock_guard const hold(m_mutex);
      m_last = std::string(AsStringView(source.UText()));
    }
    return found;
  }
  void RemovePeerFromList(URL const& url, std::string_view hash) override {
    m_source.RemovePeerFromList(url, hash);
  }
  void RefusePeer(URL const& url, std::string_view hash) override {
    m_source.RefusePeer(url, hash);
    std::lock_guard const hold(m_mutex);
    m_refused.push_back(std::string(AsStringView(url.UText())));
  }
  // The peers refused so far, forgotten once taken.
  std::vector<std::string> TakeRefused() {
    std::lock_guard const hold(m_mutex);
    return std::exchange(m_refused, {});
  }
  // The last URL, forgotten once taken.
  std::string TakeLast() {
    std::lock_guard const hold(m_mutex);
    return std::exchange(m_last, std::string());
  }

 private:
  KintraDownloadConfiguration& m_source;
  std::mutex m_mutex;
  std::string m_last;
  std::vector<std::string> m_refused;
};

class EveryActionActive final : public ActionActivityPort {
 public:
  bool ActionOrParentIsActive(std::uint64_t) override { return true; }
};

class NoStop final : public ControlStopPort {
 public:
  void SetStopRequest(std::uint32_t) override {}
};

char const* SourceName(KintraJobStatus status) {
  switch (status) {
    case KintraJobStatus::RelayDownload:
      return "RelayDownload";
    case KintraJobStatus::PeerDownload:
      return "PeerDownload";
    case KintraJobStatus::RelayFallback:
      return "RelayFallback";
    case KintraJobStatus::NotKintra:
      return "NotKintra";
    case KintraJobStatus::PeerProcessing:
      return "PeerProcessing";
    case KintraJobStatus::Blocked:
      return "Blocked";
    case KintraJobStatus::Failed:
      return "Failed";
  }
  return "Unknown";
}

class PeerAgent {
 public:
  explicit PeerAgent(Arguments const& arguments)
      : m_arguments(arguments),
        m_environment(arguments),
        m_queue(arguments.root + "/client.log"),
        m_configuration(KintraConfiguration::The()),
        m_cache(KintraDownloadCache::The()),
        m_datagrams(KintraCommunicationHandler::The()),
        m_listening(m_configuration),
        m_io(m_datagrams),
        m_statistics(FileLocation(UTF8Ref(arguments.root + "/KintraDB.db"))),
        m_rows(&m_statistics),
        m_peers(m_configuration, m_cache, m_statistics),
        m_source(m_configuration.downloadConfiguration),
        m_heldSites(m_configuration, [] { return false; }) {}

  // False, with the reason said, when a part does not start.
  bool Start() {
    std::string const root = m_arguments.root;
    for (char const* folder : {"/__Download", "/__Cache", "/__PeerCache", "/data", "/actions"})
      std::filesystem::create_directories(root + folder);
    m_configuration.Bind(&m_environment, &m_queue, nullptr, &KintraCommunicationHandler::The());
    m_configuration.downloadConfiguration.SetCache(&m_cache);
    KintraCommunicationHandler::The().SetHeldSites(&m_heldSites);
    m_configuration.InitPeerCache();
    m_configuration.SetListenerActive(true);
    m_configuration.ConfigurePeerCache();
    m_configuration.SetIfIndexFromSocket(m_arguments.address);
    if (m_configuration.Interface().index == 0) return Refuse("no interface holds " + m_arguments.address);
    m_cache.SetSpaceLimits([] { return KintraSpaceLimits{0, 0, {}}; });

    // The jobs: folders, retry pacing, the peer trust and this agent's certificate.
    FileLocation const data(UTF8Ref(root + "/data"));
    JobThread::SetDataLoc(data);
    DownloadManager::SetDataLoc(data);
    JobThread::SetRetryIntervalMinutes(1);
    JobThread::SetMaxRetryIntervalMinutes(480);
    JobThread::SetMaxRetries(432);
    JobThread::SetDownloadInactivityTimeout(10);
    JobThread::SetProgressSink(&m_manager);
    JobThread::SetStatisticsSink(&m_rows);
    HttpOverrideHttps(FileLocation(UTF8Ref(m_arguments.trust)));
    m_manager.SetStoragePath(FileLocation(UTF8Ref(root + "/__Download")));
    m_manager.SetCacheLoc(FileLocation(UTF8Ref(root + "/__Cache")));
    m_manager.SetKintraCacheLoc(FileLocation(UTF8Ref(root + "/__PeerCache")));
    ClientDownloadManager::Services services;
    services.actions = &m_active;
    services.control = &m_stop;
    services.kintra = &m_peers;
    m_manager.SetServices(services);
    m_credentials.certificate = ReadCertificate(m_arguments.certificate);
    m_credentials.privateKey = ReadKey(m_arguments.key);
    m_credentials.trustedCertificates = ReadTrust(m_arguments.trust);
    if (m_credentials.certificate.Get() == nullptr || m_credentials.privateKey.Get() == nullptr)
      return Refuse("the agent's certificate or key cannot be read");

    // The file server over the peer cache folder, on the listen port of every address.
    static constexpr char kCiphers[] = "HIGH";
    m_serverConfiguration.BindAddressList = "0.0.0.0";
    m_serverConfiguration.Port = m_arguments.port;
    m_serverConfiguration.RootPath = root + "/__PeerCache";
    m_server = std::make_unique<zn::HttpServer>(
        m_pool,
        MakeSharedSslContext(m_credentials.certificate.Get(), m_credentials.privateKey.Get(),
                             UStringRef<Local8Bit>(kCiphers, kCiphers + sizeof kCiphers - 1), false, true),
        m_serverConfiguration, 0, m_registry);
    m_server->Router().Add(HTTPMethod::GET, "/", std::make_unique<zn::CountedFileHandler>(4));
    m_server->Router().Register(HTTPMethod::GET, std::make_unique<KintraGatherPlugIn>());
    m_server->Router().Register(HTTPMethod::GET, std::make_unique<KintraGatherSiteFileHandler>());
    // The TLS chain as a relay sends it: the leaf and the certificate that issued it.
    if (AutoX509 const issuer = ReadSecondCertificate(m_arguments.trust); issuer.Get() != nullptr)
      SSL_CTX_add1_chain_cert(m_server->TlsContext()->native_handle(), issuer.Get());
    zn::StopEvent stop;
    boost::system::error_code error;
    m_server->Bind(stop, error);
    if (error) return Refuse("the file server cannot listen: " + error.message());
    m_server->Start();
    m_serverThread = std::thread([this] { m_pool.Run(); });

    // The UDP listener on its own thread, as the IO manager runs it.
    ListenerServices listenerServices;
    listenerServices.peer = &m_listening;
    m_listener = std::make_unique<ITListener>(m_io, listenerServices);
    if (!m_listener->ListenTo(m_arguments.port, ClientWOLForwardingParameters{}, OnlyIPV4, Instant::Now()))
      return Refuse("the UDP listener cannot listen");
    m_ioThread = std::thread([this] {
      while (!m_stopping.load(std::memory_order_acquire)) {
        m_listener->GetPendingMessage(Instant::Now());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
    return true;
  }

  void Stop() {
    m_stopping.store(true, std::memory_order_release);
    if (m_ioThread.joinable()) m_ioThread.join();
    if (m_listener) m_listener->Shutdown();
    if (m_server) m_server->Stop();
    m_pool.Stop();
    if (m_serverThread.joinable()) m_serverThread.join();
    std::uint64_t finished = 0;
    bool collected = false;
    m_manager.Reset();
    for (int i = 0; i < 2000 && m_manager.ExistsActiveJob(); ++i) {
      m_manager.DoClientWork(finished, collected);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    JobThread::SetProgressSink(nullptr);
    JobThread::SetStatisticsSink(nullptr);
  }

  // One command line; false for "quit".
  bool Command(std::string const& line) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "quit") return false;
    if (verb == "offset") {
      std::int64_t seconds = 0;
      words >> seconds;
      m_environment.MoveOn(seconds);
      Say("ok offset");
    } else if (verb == "fetch") {
      Fetch fetch;
      words >> fetch.action >> fetch.hash >> fetch.size;
      if (fetch.action == 0 || fetch.hash.size() != 64 || m_fetches.count(fetch.action) != 0) {
        Say("error fetch needs a new action, a SHA-256 and a size");
      } else {
        fetch.list.AddHashItem("http://origin.invalid/shared.pkg", std::to_string(fetch.size),
                               "sha256:" + fetch.hash, "shared.pkg", true, false);
        fetch.list.complete = true;
        fetch.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        m_fetches.emplace(fetch.action, std::move(fetch));
        Say("ok fetch");
      }
    } else if (verb == "site") {
      std::string name, url, masthead, gatherUrl;
      words >> name >> url >> masthead >> gatherUrl;
      Site* const site =
          gatherUrl.empty() ? nullptr : Site::CreateSite(SiteType(), URL(UTF8Ref(url)), name, "");
      if (site == nullptr) {
        Say("error site needs a name, a URL, a masthead and a gather URL");
      } else {
        m_gathers[name] = SiteGather{name, site, GatherManager::URLHash(*site), masthead, gatherUrl};
        Say("ok site");
      }
    } else if (verb == "gather") {
      std::string name;
      words >> name;
      auto const found = m_gathers.find(name);
      if (found == m_gathers.end()) {
        Say("error no site " + name);
      } else {
        found->second.running = true;
        found->second.attempts = 0;
        found->second.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        Say("ok gather");
      }
    } else if (verb == "rows") {
      std::uint64_t action = 0;
      words >> action;
      std::vector<KintraDownloadInfo> const rows = m_statistics.GetPrefetchDownloadInfo(action);
      for (KintraDownloadInfo const& row : rows)
        Say("row " + row.source + " " + std::to_string(row.sourceId));
      Say("rows " + std::to_string(rows.size()));
    } else {
      Say("error unknown command " + verb);
    }
    return true;
  }

  // One pass of the driver over the fetches and gathers still running.
  void Step() {
    for (auto& [name, gather] : m_gathers)
      if (gather.running) GatherStep(gather);
    FetchSteps();
  }

  void FetchSteps() {
    for (auto it = m_fetches.begin(); it != m_fetches.end(); ++it) {
      Fetch& fetch = it->second;
      if (fetch.ended) continue;
      if (std::chrono::steady_clock::now() > fetch.deadline) {
        End(fetch, "failed " + std::to_string(fetch.action) + " the fetch did not end in time");
        continue;
      }
      if (!fetch.running) {
        if (!PeerDownloadsAvailable(m_cache, fetch.action,
                                    {KintraRelevantDownload{fetch.hash, "sha256", fetch.size}}))
          continue;
        fetch.source = m_cache.GetActionJobStatus(fetch.action);
        StartJob(fetch, true);
        continue;
      }
      JobThread* const job = m_manager.RunningJob(fetch.action);
      if (job != nullptr && !job->GetFinished()) continue;
      for (std::string const& refused : m_source.TakeRefused())
        Say("refused " + std::to_string(fetch.action) + " " + refused);
      std::uint64_t finished = 0;
      bool collected = false;
      m_manager.DoClientWork(finished, collected);
      DownloadHashMismatchErrorInfo mismatch;
      std::uint32_t wait = 0;
      std::uint32_t direct = 0;
      Status const status =
          m_manager.ClientDownloadStatus(fetch.action, "site", fetch.list, wait, mismatch, true, 0, direct);
      if (status == Status::JobInProgress) continue;
      fetch.running = false;
      if (status == Status::JobReady) {
        Finish(fetch);
      } else if (status == Status::JobHashMismatch) {
        std::string const peer = m_source.TakeLast();
        Say("mismatch " + std::to_string(fetch.action) + " " + peer);
        m_manager.ClearFailure(fetch.action, "site");
        if (!peer.empty()) m_cache.RemovePeerFromList(peer, fetch.hash);
        if (fetch.source == KintraJobStatus::PeerDownload && m_cache.KintraNeedsRetry(fetch.action)) {
          StartJob(fetch, true);
        } else {
          FallBack(fetch);
        }
      } else if (++fetch.jobs > 20) {
        End(fetch, "failed " + std::to_string(fetch.action) + " status " + std::to_string(int(status)));
      } else {
        m_manager.ClearFailure(fetch.action, "site");
        if (m_cache.KintraDownloadFailed(fetch.action)) {
          FallBack(fetch);
        } else {
          StartJob(fetch, fetch.source != KintraJobStatus::RelayFallback);
        }
      }
    }
  }

 private:
  struct SiteGather {
    std::string name;
    Site* site = nullptr;
    std::string hash;
    std::string masthead;
    std::string relayGatherUrl;
    bool running = false;
    int attempts = 0;
    std::chrono::steady_clock::time_point deadline;
  };

  static std::string ManyText(Site const& site) {
    ManyVersionText const many = ManyVersionToText(WithoutTrailingZeroes(site.GetManyVersion()));
    return std::string(many.c_str(), many.size());
  }

  // The gather manager's pass over one site, with its peer questions.
  void GatherStep(SiteGather& g) {
    Site& site = *g.site;
    if (std::chrono::steady_clock::now() > g.deadline) {
      g.running = false;
      Say("failed " + g.name + " the gather did not end in time");
      return;
    }
    std::string const siteUrl(AsStringView(site.GetURL().UText()));
    if (m_gatherPeers.NeedsPeerProcessing(g.hash) &&
        !m_gatherPeers.PeerSiteAvailable(g.hash, siteUrl, site.Version(), ManyText(site)))
      return;
    bool const peerSite = m_gatherPeers.IsKintraSite(g.hash);
    std::string url;
    KintraAddress peer;
    bool const fromPeer = peerSite && m_gatherPeers.GetGatherURLAndPeerAddress(g.hash, url, peer);
    AuthenticationHandler auth;
    if (fromPeer) {
      ClientAuthenticationCredentials& credentials = auth.Credentials();
      credentials = m_credentials;
      credentials.authenticationRequired = true;
      credentials.useClientAuthentication = true;
    } else {
      url = g.relayGatherUrl;
    }
    Gather gather(site);
    TransportStatus const status =
        gather.SyncSite(nullptr, "Zelnor ZLNClient", nullptr, FileLocation(UTF8Ref(g.masthead)), url, false,
                        auth, fromPeer, fromPeer ? std::optional<KintraAddress>(peer) : std::nullopt);
    if (peerSite) {
      if (status.GetSuccess()) {
        m_gatherPeers.PeerGatherSiteComplete(g.hash, site.Version(), ManyText(site));
        m_gatherPeers.PrepareForNextPeerGather(g.hash);
      } else if (fromPeer && !(status.m_hasHttpCode && status.m_httpCode == 503)) {
        m_gatherPeers.RemovePeerFromList(url, g.hash);
        if (!m_gatherPeers.KintraNeedsRetry(g.hash)) m_gatherPeers.SetJobStatus(g.hash, 6);
      }
    }
    if (status.GetSuccess()) {
      g.running = false;
      std::string const many = ManyText(site);
      Say("gathered " + g.name + " " + std::to_string(site.Version()) + " " +
          (fromPeer ? url : std::string("relay")) + " " + (many.empty() ? std::string("-") : many));
    } else if (++g.attempts > 12) {
      g.running = false;
      Say("failed " + g.name + " " + std::string(AsStringView(status.GetText().Ref())));
    } else if (fromPeer) {
      Say("gather-failure " + g.name + " " + url);
    }
  }

  struct Fetch {
    std::uint64_t action = 0;
    std::string hash;
    std::uint64_t size = 0;
    DownloadList list;
    bool running = false;
    bool ended = false;
    int jobs = 0;
    KintraJobStatus source = KintraJobStatus::NotKintra;
    std::chrono::steady_clock::time_point deadline;
  };

  bool Refuse(std::string const& why) {
    Say("error " + why);
    return false;
  }

  void End(Fetch& fetch, std::string const& line) {
    fetch.ended = true;
    Say(line);
  }

  void StartJob(Fetch& fetch, bool fromPeers) {
    DownloadConfiguration configuration;
    configuration.SetMirrorUrl(m_arguments.relay, fetch.action);
    configuration.clientCredentials = DownloadClientCredentials(m_credentials);
    configuration.kintraSource = fromPeers ? &m_source : nullptr;
    configuration.SetKintraConfiguration(m_arguments.relay, true, false, m_arguments.passive, true);
    DownloadList jobList;
    Status const status = m_manager.ProcessJobRequest(fetch.action, "site", fetch.list, jobList,
                                                      configuration, true, false, 0, 0, 0, {});
    if (status == Status::JobReady) {
      Finish(fetch);
    } else if (status != Status::JobInProgress) {
      End(fetch, "failed " + std::to_string(fetch.action) + " no job: status " + std::to_string(int(status)));
    } else {
      fetch.running = true;
    }
  }

  void FallBack(Fetch& fetch) {
    m_cache.SetActionJobStatus(fetch.action, KintraJobStatus::RelayFallback);
    m_cache.LogRelayFallback(fetch.action);
    fetch.source = KintraJobStatus::RelayFallback;
    StartJob(fetch, false);
  }

  // The file is offered through the peer cache, then handed to the action's folder.
  void Finish(Fetch& fetch) {
    m_manager.AddListToKintraCache("site", fetch.action, fetch.list,
                                   int(ClientDownloadManager::SourceDisposition::Copy));
    std::string const folder = m_arguments.root + "/actions/" + std::to_string(fetch.action);
    if (!m_manager.MoveFiles(fetch.action, "site", FileLocation(UTF8Ref(folder)))) {
      End(fetch, "failed " + std::to_string(fetch.action) + " the files could not be handed over");
      return;
    }
    std::string const digest = transfer_support::Sha256Hex(ReadFile(folder + "/shared.pkg"));
    End(fetch, "done " + std::to_string(fetch.action) + " " + digest + " " + SourceName(fetch.source));
  }

  Arguments const& m_arguments;
  PeerEnvironment m_environment;
  FileLogQueue m_queue;
  KintraConfiguration& m_configuration;
  KintraDownloadCache& m_cache;
  KintraDatagramCommands m_datagrams;
  KintraListeningAdapter m_listening;
  DatagramsToHandler m_io;
  KintraInfoCollectorManager m_statistics;
  KintraPrefetchStatistics m_rows;
  ClientDownloadKintra m_peers;
  RememberingPeerSource m_source;
  EveryActionActive m_active;
  NoStop m_stop;
  ClientAuthenticationCredentials m_credentials;
  ClientDownloadManager m_manager;
  zn::HTTPServerConfiguration m_serverConfiguration;
  MetricsCollectorRegistry m_registry;
  zn::io_context_pool m_pool{2};
  std::unique_ptr<zn::HttpServer> m_server;
  std::thread m_serverThread;
  std::unique_ptr<ITListener> m_listener;
  std::thread m_ioThread;
  std::atomic<bool> m_stopping{false};
  std::map<std::uint64_t, Fetch> m_fetches;
  KintraSubscribedSites m_heldSites;
  KintraGatherPeers m_gatherPeers;
  std::map<std::string, SiteGather> m_gathers;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> const arguments = Parse(argc, argv);
  if (!arguments) {
    std::cerr << "usage: PeerAgent --root DIR --id N --address A --relay URL --certificate PEM --key PEM "
                 "--trust PEM [--priority P] [--passive] [--port N] [--retries N]\n";
    return 2;
  }
  RequireMainThread();
  InitializeOpenSSL(kFIPSOff, false);
  SystemRoot::Reset(arguments->root);
  g_builtInRootFile = arguments->trust;
  auto stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
  RelaySigners signers;
  InstallMastheadSignerServices(&signers);
  // The gathered sites hold no message files for a content store to keep in step with.
  gather_test::QuietContent content;
  gather_test::RecordingControl control;
  Gather::SetServices({nullptr, nullptr, &control, nullptr, nullptr, &content});
  std::filesystem::create_directories(arguments->root + "/storage");
  StoragePath::SetStorageLocation(FileLocation(UTF8Ref(arguments->root + "/storage")));
  if (!StoragePath::Create()) {
    std::cout << "error the storage folder cannot be made" << std::endl;
    return 1;
  }
  int result = 0;
  {
    PeerAgent agent(*arguments);
    if (agent.Start()) {
      Say("ready " + std::to_string(arguments->id));
      std::string pending;
      for (bool going = true; going;) {
        pollfd input{0, POLLIN, 0};
        if (::poll(&input, 1, 20) == 1) {
          char room[512];
          ssize_t const got = ::read(0, room, sizeof room);
          if (got <= 0) break;
          pending.append(room, std::size_t(got));
          for (std::size_t end; going && (end = pending.find('\n')) != std::string::npos;) {
            going = agent.Command(pending.substr(0, end));
            pending.erase(0, end + 1);
          }
        }
        agent.Step();
      }
    } else {
      result = 1;
    }
    agent.Stop();
  }
  Site::DestroyAll();
  Gather::SetServices({});
  InstallMastheadSignerServices(nullptr);
  stores.reset();
  return result;
}

BuiltInRootBytes ZelnorRootDER(int digestNID) {
  std::vector<unsigned char> const& der = BuiltInRoot();
  if (digestNID != NID_sha256 || der.empty()) return {};
  return {der.data(), der.size()};
}
