#include "Client/HttpServer/ClientHttpServerManager.h"

#include <openssl/ssl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <exception>

#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/FastEvaluation/SSLSecretDump.h"
#include "Client/HttpServer/ClientHTTPServerConfigurationLoader.h"
#include "Client/HttpServer/ClientMastheadTrust.h"
#include "Client/Kintra/PeerGather/KintraGatherPlugIn.h"
#include "Client/Kintra/PeerGather/KintraGatherSiteFileHandler.h"
#include "Client/Logging/LogService/LogManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Client/Uploads/Scanner/Endpoints/ScannerEndpoints.h"
#include "Client/Uploads/Scanner/Endpoints/ScannerNotifications.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Core/Logging/LogPort.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/X509/X509Files.h"
#include "Files/FileName.h"
#include "Files/ReservedNames.h"
#include "Universe/HTTP/FileServing/CountedFileHandler.h"
#include "Universe/HTTP/Metrics/Metrics.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"
#include "Universe/HTTP/ZnHttp/Server/MastheadTrustPort.h"

namespace {

constexpr zn::HttpServerTransport kPeerTransport = 2;

std::mutex& InstanceMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unique_ptr<ClientHttpServerManager>& Instance() {
  static std::unique_ptr<ClientHttpServerManager> instance;
  return instance;
}

std::string PathText(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

bool IsRegularFile(std::string const& path) {
  struct stat status {};
  return !path.empty() && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void Log(char const* channel, std::string const& text) {
  if (IsLogged(channel)) LogPortStream(channel) << text;
}

std::string Diagnostic(std::exception const& error) {
  char const* const text = error.what();
  return text != nullptr && *text != '\0' ? std::string(text) : std::string("an error without a description");
}

// Registers a writer with the log manager while it lives, and deletes it after.
class LogWriterLink {
 public:
  explicit LogWriterLink(std::unique_ptr<LogWriter> writer) : m_writer(std::move(writer)) {
    LogManager::The().AddWriter(m_writer.get());
  }
  ~LogWriterLink() { LogManager::The().RemoveWriter(m_writer.get()); }
  LogWriterLink(LogWriterLink const&) = delete;
  LogWriterLink& operator=(LogWriterLink const&) = delete;

 private:
  std::unique_ptr<LogWriter> m_writer;
};

// Lets the log manager deliver while a run lasts. A manager that was already running (the
// agent's own logging) is left running afterwards: stopping it would silence every log of the
// process and end its logging thread.
class ScopedSyncLogWriterEnabler {
 public:
  ScopedSyncLogWriterEnabler() : m_started(LogManager::The().IsStopped()) {
    if (m_started) LogManager::The().Start();
  }
  ~ScopedSyncLogWriterEnabler() {
    if (m_started) LogManager::The().Stop();
  }
  ScopedSyncLogWriterEnabler(ScopedSyncLogWriterEnabler const&) = delete;
  ScopedSyncLogWriterEnabler& operator=(ScopedSyncLogWriterEnabler const&) = delete;

 private:
  bool m_started;
};

// The three server channels, routed to the queue while a run lasts.
class ServerLogChannels {
 public:
  explicit ServerLogChannels(UIDataQueue& queue)
      : m_critical(std::make_unique<ClientHttpServerLogWriter>(queue, "critical", false)),
        m_audit(std::make_unique<ClientHttpServerLogWriter>(queue, "audit-ssl", false)),
        m_debug(std::make_unique<ClientHttpServerLogWriter>(queue, "debug", true)) {}

 private:
  ScopedSyncLogWriterEnabler m_enabler;
  LogWriterLink m_critical;
  LogWriterLink m_audit;
  LogWriterLink m_debug;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

bool ClientHttpServerLogWriter::IsWriting(UStringRef<UTF8> const& logName) const {
  return AsStringView(logName) == m_channel;
}

AutoUString<UTF8> ClientHttpServerLogWriter::Format(UStringRef<UTF8> const&, UStringRef<UTF8> const& text) {
  return CopiedUString<UTF8>(text).Release();
}

AutoUString<UTF8> ClientHttpServerLogWriter::Format(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text,
                                                    bool) {
  return Format(logName, text);
}

AutoUString<UTF8> ClientHttpServerLogWriter::Format(UStringRef<UTF8> const&, AuditFields const&,
                                                    UStringRef<UTF8> const&) {
  return NotImplementedAuditFormat();
}

void ClientHttpServerLogWriter::Write(UStringRef<UTF8> const& message) {
  std::unique_ptr<UIData> item = std::make_unique<UILogData>(std::string(AsStringView(message)), m_debug);
  m_queue.WriteMessage(item);
}

// ---------------------------------------------------------------------------------------------

ClientHttpServerManager& ClientHttpServerManager::Init(MacintoshPlatform::OptionsManager& options, bool localServices,
                                                       bool startPaused, ClientHttpServerServices services) {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  if (Instance()) throw ExceptionPL("ClientHttpServerManager already initialized");
  if (zn::MastheadTrustPort::Installed() == nullptr) {
    static ClientMastheadTrust trust;
    zn::MastheadTrustPort::Install(&trust);
  }
  std::unique_ptr<ClientHttpServerManager> manager(
      new ClientHttpServerManager(localServices, startPaused, std::move(services)));
  manager->RefreshHttpServerConfiguration(options);
  manager->Launch();
  Instance() = std::move(manager);
  return *Instance();
}

ClientHttpServerManager& ClientHttpServerManager::The() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  if (!Instance()) throw ExceptionPL("ClientHttpServerManager not initialized yet");
  return *Instance();
}

bool ClientHttpServerManager::IsInitialized() {
  std::lock_guard<std::mutex> lock(InstanceMutex());
  return Instance() != nullptr;
}

void ClientHttpServerManager::Destroy() {
  std::unique_ptr<ClientHttpServerManager> manager;
  {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    manager = std::move(Instance());
  }
  manager.reset();
}

ClientHttpServerManager::ClientHttpServerManager(bool localServices, bool startPaused,
                                                 ClientHttpServerServices services)
    : BackgroundWorker(startPaused),
      m_stop(std::make_unique<zn::StopEvent>()),
      m_localServices(localServices),
      m_services(std::move(services)) {}

ClientHttpServerManager::~ClientHttpServerManager() { Shutdown(30); }

void ClientHttpServerManager::SetMastheadLocation(FileLocation const& location) { m_masthead = location; }

void ClientHttpServerManager::RefreshHttpServerConfiguration(MacintoshPlatform::OptionsManager&) {
  ClientHTTPServerConfigurationLoader::LoadImplementation(m_configuration);
  m_configuration.Port = MacintoshPlatform::OptionsManager::ListenPort();
  m_configuration.RequireTLS13 = MacintoshPlatform::OptionsManager::GetRequireTLS13();
  if (m_services.fileRoot) {
    m_configuration.RootPath = PathText(m_services.fileRoot());
  } else {
    m_configuration.RootPath = PathText(ClientDownloadManager::The().KintraCacheFolder());
  }
  // The key storage folder the client authentication writes: the stored storage path, or the
  // default one when none is stored.
  FileLocation const keys = MacintoshPlatform::OptionsManager::KeyStorageLocation();
  ClientMastheadTrust::SetKeyStorageFolder(keys);
  m_configuration.CertificateFile = PathText(keys.Child(FileName(cRESERVED_CLIENT_KEYSTORAGE_CLIENT_CERTIFICATE)));
  m_configuration.PrivateKeyFile = PathText(keys.Child(FileName(cRESERVED_CLIENT_KEYSTORAGE_KEY)));
  m_clientCAFile = keys.Child(FileName(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCA_CERTIFICATE));
  m_customRootFile = keys.Child(FileName(cRESERVED_CLIENT_KEYSTORAGE_CLIENTCUSTOMROOT_CERTIFICATE));
  m_configuration.ServePeers = ShouldStartHttpServerForPeer();
  ScannerManager* const scanner = Scanner();
  m_configuration.ListenOnLocalSocket = scanner != nullptr && scanner->Configured();
  if (!m_configuration.SSLPreMasterSecretPath.empty()) {
    SetSSLSecretOutputFile(FileLocation(UTF8Ref(m_configuration.SSLPreMasterSecretPath)),
                           m_configuration.SSLPreMasterSecretOutputFileMaxlen);
  }
}

bool ClientHttpServerManager::ShouldStartHttpServer() const {
  return m_configuration.ServePeers || m_configuration.ListenOnLocalSocket;
}

zn::HTTPServerConfiguration ClientHttpServerManager::Configuration() const { return m_configuration; }

std::uint32_t ClientHttpServerManager::SleepLogic() const {
  bool saving = false;
  if (m_services.powerSaving) {
    saving = m_services.powerSaving();
  } else if (IOManagerPort* const ioManager = GetIOManPtr()) {
    saving = ioManager->IsPowerSaveMode();
  }
  return saving ? kPowerSaveSleepMilliseconds : kSleepMilliseconds;
}

bool ClientHttpServerManager::ShouldStartHttpServerForPeer() {
  if (!m_configuration.ServePeers || m_localServices) return false;
  struct Required {
    std::string path;
    char const* missing;
  } const required[] = {
      {m_configuration.CertificateFile, "ClientHttpServerManager: could not start because the certificate is missing"},
      {PathText(m_clientCAFile), "ClientHttpServerManager: could not start because client CA is missing"},
      {m_configuration.PrivateKeyFile, "ClientHttpServerManager: could not start because the private key is missing"},
  };
  for (Required const& file : required) {
    if (!IsRegularFile(file.path)) {
      Log("debug", file.missing);
      return false;
    }
  }
  return true;
}

bool ClientHttpServerManager::TryReadClientCredentials(AutoX509& certificate, AutoEVP_PKEY& key,
                                                       AutoX509& caCertificate, AutoX509& root) {
  AutoX509 readCertificate;
  AutoEVP_PKEY readKey;
  AutoX509 readCA;
  AutoX509 readRoot;
  char const* step = "ClientHttpServer: Error reading client certificate file: ";
  try {
    readCertificate = ReadX509File(FileLocation(UTF8Ref(m_configuration.CertificateFile)));
    step = "ClientHttpServer: Error reading client private key file: ";
    readKey = ReadSecurePrivateKey(FileLocation(UTF8Ref(m_configuration.PrivateKeyFile)), true);
    step = "ClientHttpServer: Error reading client CA file: ";
    readCA = ReadX509File(m_clientCAFile);
    step = "ClientHttpServer: Error reading client root file: ";
    if (HasZLNCustomCertificateAuthorityExtension(readCertificate.Get()) &&
        IsRegularFile(PathText(m_customRootFile))) {
      readRoot = ReadX509File(m_customRootFile);
    }
  } catch (std::exception const& error) {
    Log("critical", step + Diagnostic(error));
    return false;
  }
  certificate = std::move(readCertificate);
  key = std::move(readKey);
  caCertificate = std::move(readCA);
  root = std::move(readRoot);
  return true;
}

void ClientHttpServerManager::ReadSslContextAndTrustRoot(SharedSslContext& context, AutoX509& root) {
  AutoX509 certificate;
  AutoEVP_PKEY key;
  AutoX509 caCertificate;
  if (!TryReadClientCredentials(certificate, key, caCertificate, root)) {
    Log("debug", "ClientHttpServerManager: could not read client credentials");
    context = SharedSslContext();
    return;
  }
  try {
    AutoNullTerminated<Local8Bit> const ciphers = TLSCipherList::gTLSCipherList.GetCipherString();
    SharedSslContext made = MakeSharedSslContext(certificate.Get(), key.Get(), ciphers.Ref(),
                                                 m_configuration.RequireTLS13, m_configuration.RequestClientCertificate);
    if (SSL_CTX_add1_chain_cert(made.Get(), caCertificate.Get()) != 1) throw OpenSSLError();
    context = std::move(made);
  } catch (std::exception const& error) {
    Log("debug", "ClientHttpServerManager: " + Diagnostic(error));
    context = SharedSslContext();
  }
}

ScannerManager* ClientHttpServerManager::Scanner() const {
  if (m_services.scanner) return m_services.scanner();
  try {
    return &ScannerManager::The();
  } catch (std::exception const& error) {
    // Its folder could not be made: no scanner is served until a later refresh finds one.
    Log("critical", "ClientHttpServerManager: " + Diagnostic(error));
    return nullptr;
  }
}

UIDataQueue& ClientHttpServerManager::LogQueue() const {
  return m_services.logQueue != nullptr ? *m_services.logQueue : GetIOManToCtrlManQueue();
}

std::uint32_t ClientHttpServerManager::DoWork() {
  if (!ShouldStartHttpServer()) return SleepLogic();
  ServerLogChannels const channels(LogQueue());
  // Whatever fails here is logged and tried again on the next pass: an exception that left
  // the worker would end its thread while the service loop still sees a resumed manager.
  try {
    SharedSslContext context;
    if (m_configuration.ServePeers) {
      AutoX509 root;
      ReadSslContextAndTrustRoot(context, root);
      if (context.IsEmpty()) {
        m_configuration.ServePeers = false;
        if (!m_configuration.ListenOnLocalSocket) return SleepLogic();
      }
    }
    RunServer(context);
  } catch (std::exception const& error) {
    Log("critical", "ClientHttpServerManager: " + Diagnostic(error));
  }
  return SleepLogic();
}

void ClientHttpServerManager::RunServer(SharedSslContext const& context) {
  zn::io_context_pool pool(m_configuration.IoThreadCount);
  MetricsCollectorRegistry registry;
  zn::HttpServer server(m_masthead, pool, context, m_configuration, kPeerTransport, registry);
  if (!m_services.localSocketPath.empty()) server.SetLocalSocketPath(m_services.localSocketPath);

  boost::system::error_code bound;
  server.Bind(*m_stop, bound);
  if (bound) {
    Log("critical", "ClientHttpServerManager - bind: " + bound.message());
    return;
  }

  zn::HttpRequestRouter& router = server.Router();
  ScannerManager* scanner = nullptr;
  if (m_configuration.ListenOnLocalSocket) {
    scanner = Scanner();
    if (scanner != nullptr) {
      router.Add(HTTPMethod::POST, "/scanner/upload", std::make_unique<zn::ScannerUploadHandler>(*scanner));
      router.Add(HTTPMethod::GET, "/scanner/status", std::make_unique<zn::ScannerStatusHandler>());
      router.Add(HTTPMethod::DELETE, "/scanner/delete", std::make_unique<zn::ScannerDeleteHandler>());
      router.Add(HTTPMethod::GET, "/scanner/notifications", std::make_unique<zn::ScannerNotificationsHandler>(*scanner));
    }
  }
  router.Register(HTTPMethod::GET, std::unique_ptr<HTTPPlugIn>(std::make_unique<KintraGatherPlugIn>()));
  if (m_configuration.ServeFiles) {
    router.Add(HTTPMethod::GET, "/", std::make_unique<zn::CountedFileHandler>(m_configuration.MaxActiveFileDownloads));
    router.Register(HTTPMethod::GET, std::make_unique<KintraGatherSiteFileHandler>());
  }

  server.Start();
  // The stop thread ends the run when the stop event is set, or leaves when the run ended
  // some other way.
  std::atomic<bool> abandoned{false};
  auto stopRun = [this, &server, &pool, &abandoned, scanner] {
    while (!m_stop->WaitFor(std::chrono::milliseconds(200))) {
      if (abandoned.load()) return;
    }
    if (scanner != nullptr) scanner->ForwardScannerNotification(UTF8Ref("6"), ScannerNotificationSource::Client);
    server.Stop();
    pool.Stop();
  };
  std::thread stopper;
  try {
    stopper = m_services.startThread ? m_services.startThread(stopRun) : std::thread(stopRun);
  } catch (...) {
    // Nothing may stay listening: the run is stopped and drained before the failure passes on.
    server.Stop();
    pool.Stop();
    pool.Run();
    throw;
  }
  try {
    pool.Run();
  } catch (...) {
    abandoned.store(true);
    server.Stop();
    pool.Stop();
    stopper.join();
    throw;
  }
  stopper.join();
}

void ClientHttpServerManager::NotifyShutdownRequested() {
  Log("debug", "ClientHttpServerManager requested to shutdown");
  m_stop->Set();
}

void ClientHttpServerManager::NotifyPauseRequested() {
  Log("debug", "ClientHttpServerManager requested to pause");
  m_stop->Set();
}

void ClientHttpServerManager::SetPausedFlag(bool paused) {
  if (paused) m_stop->Reset();
  BackgroundWorker::SetPausedFlag(paused);
}
