#pragma once
// What peer sharing needs of the rest of the agent, as interfaces beside their callers: the
// settings and services the configuration reads (options, server-side services on this machine,
// the relay's statistics support, the action-site masthead's deployment id, the download
// manager's peer cache folder and the cache report to the relay), the clock and sleeps of the
// send pacing, the queue that carries log lines written off the main thread to the main thread,
// the receiving side that takes the relay's answers, and the transport settings and post of the
// relay request sender. Start-up installs the agent's implementations; tests install doubles.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Client/Daemon/ControlManager/Commands/UIData.h"
#include "Client/Relays/Candidates/ProxyList.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/HTTP/TransportStatus.h"

class KintraMessagePayload;
class AuthenticationHandler;
class URL;

// The "_ZLNClient_Kintra_" settings and the agent values peer sharing reads, within their bounds.
struct KintraOptionValues {
  bool enabled = false;
  bool passive = false;
  bool useBroadcast = false;
  bool disableMulticast = false;
  bool gatherEnabled = false;
  bool statisticsEnabled = true;
  bool useNoSpaceDownload = false;
  std::uint32_t priority = 100;
  std::uint32_t multicastIntervalMilliseconds = 10;
  std::uint32_t responseTimeoutSeconds = 30;
  std::uint32_t waitingRemoteTimeoutSeconds = 300;
  std::uint32_t sendDownloadTimeoutSeconds = 120;
  std::uint64_t maxLogSize = 4194304;
  FileLocation debugOutPath;
  std::string excludedSubnetList;
  std::uint32_t downloadRetryLimit = 6;
  std::uint64_t computerId = 0;
  std::uint16_t listenPort = 52311;
  ResolveHostAddressesOrderingMode ipFamilyPreference{};
  // The selected relay's host and port joined by a colon; empty when none is selected.
  std::string relayAddrPort;
  std::string mirrorGatherUrl;
};

class KintraEnvironment {
 public:
  KintraEnvironment() = default;
  KintraEnvironment(KintraEnvironment const&) = delete;
  KintraEnvironment& operator=(KintraEnvironment const&) = delete;
  virtual ~KintraEnvironment() = default;

  // Re-reads the peer controls; true when any of them changed.
  virtual bool RefreshPeerControls() = 0;
  virtual KintraOptionValues ReadSettings() = 0;
  // A main gather service, a relay or the plug-in service runs on this machine.
  virtual bool HaveLocalServices() = 0;
  // The relay records peer statistics.
  virtual bool IsKintraStatsCompatible() = 0;
  virtual FileLocation CacheFolder() = 0;
  // The action-site masthead's deployment id; nothing when it cannot be loaded.
  virtual std::optional<std::uint32_t> LoadDeploymentId() = 0;
  // The download cache reports what it holds to the relay.
  virtual void SendCacheInfo() = 0;
  // One client-log entry; called on the main thread only.
  virtual void WriteClientLog(std::string const& text) = 0;
  virtual TimeMark Now() = 0;
  // The main thread sleeps through the CPU budget, any other thread plainly.
  virtual void Sleep(std::chrono::milliseconds duration, bool mainThread) = 0;
};

// A client-log line written off the main thread: the local time of the call and the text.
class KintraLogItem : public UIData {
 public:
  static constexpr std::uint32_t kType = 22;
  KintraLogItem(Instant when, std::string text) : UIData(kType), when(when), text(std::move(text)) {}
  ~KintraLogItem() override;

  Instant const when;
  std::string const text;
};

// The IO-manager-to-control queue as far as peer sharing writes to it.
class KintraLogQueue {
 public:
  KintraLogQueue() = default;
  KintraLogQueue(KintraLogQueue const&) = delete;
  KintraLogQueue& operator=(KintraLogQueue const&) = delete;
  virtual ~KintraLogQueue() = default;
  virtual void QueueLogItem(std::unique_ptr<KintraLogItem> item) = 0;
};

// The receiving side: the relay's answers and the peers' datagrams.
class KintraReceiver {
 public:
  KintraReceiver() = default;
  KintraReceiver(KintraReceiver const&) = delete;
  KintraReceiver& operator=(KintraReceiver const&) = delete;
  virtual ~KintraReceiver() = default;
  // `line` is written to the debug log before the answer is handled.
  virtual void ReceivedMessage(std::string const& line, KintraMessagePayload const& answer) = 0;
  virtual void ReceivedCommand(std::string const& sender, std::uint32_t kind, std::string const& text) = 0;
};

// The proxy and transport settings and the client identity an exchange with the relay carries.
struct KintraTransportSettings : RelayTransportSettings {
  ClientAuthenticationCredentials credentials;
};

// The outcome of one post: the transfer status and the HTTP status (0 when none arrived).
struct KintraPostResult {
  TransportStatus status;
  std::int32_t httpStatus = 0;
};

class KintraSenderEnvironment {
 public:
  KintraSenderEnvironment() = default;
  KintraSenderEnvironment(KintraSenderEnvironment const&) = delete;
  KintraSenderEnvironment& operator=(KintraSenderEnvironment const&) = delete;
  virtual ~KintraSenderEnvironment() = default;

  virtual KintraTransportSettings ReadTransportSettings() = 0;
  // The download manager's peer cache folder, where the exchange files are written.
  virtual FileLocation WorkFolder() = 0;
  // Posts the request file as "application/octet-stream" and writes the answer's body to the
  // response file; the transfer ends when the agent is asked to stop.
  virtual KintraPostResult Post(URL const& url, FileLocation const& request, FileLocation const& response,
                                AuthenticationHandler& auth) = 0;
};
