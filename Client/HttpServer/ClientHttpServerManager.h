#pragma once
// ClientHttpServerManager: the process-wide owner of the agent's local HTTP server. A background
// worker created paused at start-up; the service loop refreshes its configuration from the
// settings while it is paused and resumes it when there is something to serve: peers over HTTPS
// (peer sharing on, the agent's certificate, key and CA in the key storage folder, no local
// relay or server) or the local scanner over the Unix-domain socket. Each pass while resumed
// builds one server with the masthead's trust, binds it, registers the routes, runs it on the
// I/O pool until a pause or shut-down sets the stop event, then destroys it. A new action-site
// masthead pauses it, so that the next resume trusts the new hierarchy.
//
// The server's log lines ("critical", "audit-ssl", "debug") are written on I/O threads; they
// reach the logs only as log items on the IO-manager-to-control-manager queue, which the main
// thread writes.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Client/Logging/LogService/LogWriter.h"
#include "Core/BackgroundWorker.h"
#include "Core/ExceptionPL.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Files/FileLocation.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"

class ScannerManager;
class UIDataQueue;

namespace MacintoshPlatform {
class OptionsManager;
}

namespace zn {
class StopEvent;
}

// One of the server's log channels, as log items on the IO manager's queue to the control
// manager: the main thread writes them to the debug message log (debug flag) or the client log.
class ClientHttpServerLogWriter : public LogWriter {
 public:
  ClientHttpServerLogWriter(UIDataQueue& queue, std::string channel, bool debug)
      : m_queue(queue), m_channel(std::move(channel)), m_debug(debug) {}

  bool IsWriting(UStringRef<UTF8> const& logName) const override;
  AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text) override;
  AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text, bool flag) override;
  AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, AuditFields const& audit,
                           UStringRef<UTF8> const& text) override;
  void Write(UStringRef<UTF8> const& message) override;
  using LogWriter::Write;
  bool Sync() const override { return true; }

 private:
  UIDataQueue& m_queue;
  std::string m_channel;
  bool m_debug;
};

// What the manager takes from the rest of the agent; each empty member means the agent's own.
struct ClientHttpServerServices {
  // The scanner whose routes the local socket serves (empty: ScannerManager::The()).
  std::function<ScannerManager*()> scanner;
  // The folder files are served from (empty: the download manager's peer-sharing cache).
  std::function<FileLocation()> fileRoot;
  // Where log items go (null: the IO manager's queue to the control manager).
  UIDataQueue* logQueue = nullptr;
  // Whether the IO manager is in a power-save mode (empty: asks the IO manager, when there is one).
  std::function<bool()> powerSaving;
  // Where the local socket is made (empty: the system path).
  std::string localSocketPath;
  // Starts the thread that stops a run (empty: std::thread); throws when it cannot.
  std::function<std::thread(std::function<void()>)> startThread;
};

class ClientHttpServerManager : public BackgroundWorker {
 public:
  // Milliseconds between passes that serve nothing.
  static constexpr std::uint32_t kSleepMilliseconds = 100;
  static constexpr std::uint32_t kPowerSaveSleepMilliseconds = 1000;

  // Once; throws ExceptionPL "ClientHttpServerManager already initialized" on a second call.
  // localServices: a root server, relay or hub service runs here, which rules out peer serving.
  static ClientHttpServerManager& Init(MacintoshPlatform::OptionsManager& options, bool localServices,
                                       bool startPaused, ClientHttpServerServices services = {});
  // Throws ExceptionPL "ClientHttpServerManager not initialized yet" before Init.
  static ClientHttpServerManager& The();
  static bool IsInitialized();
  // Shuts the worker down (30 s) and forgets the instance; nothing before Init.
  static void Destroy();

  ~ClientHttpServerManager() override;

  // Main thread, while paused.
  void SetMastheadLocation(FileLocation const& location);
  void RefreshHttpServerConfiguration(MacintoshPlatform::OptionsManager& options);
  bool ShouldStartHttpServer() const;

  // A copy, for inspection.
  zn::HTTPServerConfiguration Configuration() const;
  std::uint32_t SleepLogic() const;

 protected:
  std::uint32_t DoWork() override;
  void NotifyShutdownRequested() override;
  void NotifyPauseRequested() override;
  void SetPausedFlag(bool paused) override;

 private:
  ClientHttpServerManager(bool localServices, bool startPaused, ClientHttpServerServices services);

  bool ShouldStartHttpServerForPeer();
  bool TryReadClientCredentials(AutoX509& certificate, AutoEVP_PKEY& key, AutoX509& caCertificate, AutoX509& root);
  // The context stays empty when the credentials cannot be read or do not make one.
  void ReadSslContextAndTrustRoot(SharedSslContext& context, AutoX509& root);
  // One server from start to stop; throws what the server's construction or the stop thread throws.
  void RunServer(SharedSslContext const& context);
  UIDataQueue& LogQueue() const;
  // The scanner to serve; null when there is none.
  ScannerManager* Scanner() const;

  zn::HTTPServerConfiguration m_configuration;
  std::unique_ptr<zn::StopEvent> m_stop;
  FileLocation m_masthead;
  FileLocation m_clientCAFile;
  FileLocation m_customRootFile;
  bool const m_localServices;
  ClientHttpServerServices m_services;
};
