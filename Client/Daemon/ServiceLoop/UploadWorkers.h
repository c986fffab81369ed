#pragma once
// The service loop's upload and scanner workers. The upload worker creates the upload manager
// paused at start (its log on the IO-to-control queue, its chunk file in the data folder),
// applies the settings, and once the agent is registered gives it the relay, the proxy data and
// the client certificate and resumes it; around the loop's pause windows it pauses it and
// applies everything again before resuming. The scanner worker hands the scanner settings to the
// scanner manager whenever the settings facade reports that one of them changed.

#include <cstdint>
#include <memory>
#include <string>

#include "Client/Uploads/Manager/Manager/UploadManager.h"

class ScannerManager;
class UIDataQueue;

// The agent's upload log: each line a log item on the queue to the main thread; debug lines
// begin "UploadManager: ".
class ClientUploadManagerLog : public UploadManagerLog {
 public:
  explicit ClientUploadManagerLog(UIDataQueue& queue) : m_queue(queue) {}
  void LogMessage(UStringRef<UTF8> const& message) override;
  void LogDebugMessage(UStringRef<UTF8> const& message) override;

 private:
  UIDataQueue& m_queue;
};

// Reads "_ZLNClient_UploadManager_ParentURL", "_ZLNClient_UploadManager_ChunkSize",
// "_ZLNClient_UploadManager_ThrottleKBPS" and "_ZLNClient_UploadManager_CleanupHours" from the
// client settings and applies them; only while the manager is paused.
void ConfigureUploadManager(UploadManager& manager);

// What the upload manager needs of the relay once the agent is registered.
struct UploadRelayAccess {
  std::string relayBase;
  std::string proxyUser, proxyPassword, proxyDomain, proxyServer;
  std::uint16_t proxyPort = 0;
  bool encryptedProxyCredentials = false;
  bool requireTls13 = false;
  ResolveHostAddressesOrderingMode orderingMode{};
  ClientAuthenticationCredentials credentials;

  // From the settings facade and the agent's client credentials.
  static UploadRelayAccess FromAgent();
};

class UploadManagerWorker {
 public:
  // Creates the manager paused and configures it, and publishes it to the status inspector
  // until the worker goes. Main thread.
  UploadManagerWorker(UIDataQueue& queue, FileLocation const& chunkFile, FileLocation const& bufferFolder,
                      UploadManagerClock clock = {}, ScannerManager* scanner = nullptr);
  ~UploadManagerWorker();
  UploadManagerWorker(UploadManagerWorker const&) = delete;
  UploadManagerWorker& operator=(UploadManagerWorker const&) = delete;

  // The loop's step: whenever it finds the agent registered and the manager not running (never
  // resumed, or paused by one of the loop's triggers) it applies the settings and the relay
  // access and resumes the manager (waiting up to 30 seconds). Answers whether the manager runs.
  bool Step(bool registered, UploadRelayAccess const& access);
  // A pause window of the loop begins: the manager pauses (up to 30 seconds).
  void BeginPause();
  // It ends: when the manager ran before it, settings and relay access again, then it resumes.
  void EndPause(UploadRelayAccess const& access);

  UploadManager& Manager() { return *m_manager; }
  bool Running() const { return m_running; }

 private:
  void Apply(UploadRelayAccess const& access);
  void Resume();

  ClientUploadManagerLog m_log;
  std::unique_ptr<UploadManager> m_manager;
  bool m_running = false;
  bool m_resumeAfterPause = false;
};

// The scanner worker's step: when `changed` (RefreshScannerControls' answer) the scanner settings
// go to the manager's budget and cool-down.
void ScannerWorkerStep(ScannerManager& scanner, bool changed);
