#pragma once
// The process-wide record of what peer sharing knows about this agent: whether it takes part,
// its role in the election (priority, passive), its identity (computer and deployment id), the
// network facts for sending (listen port, chosen interface and subnet, broadcast addresses,
// address-family preference), the relay used instead of multicast, time-outs, the pacing of
// multicast sends, and the Kintra log. It joins and leaves the peer multicast groups on the
// agent's UDP listening sockets.
//
// The configuration is written on the main thread (configuration runs, the control manager) and
// on the IO manager thread (joining may switch peer sharing off); it is read from those and the
// download threads. The flags and numbers read across threads are atomic words; texts are
// written only by the configuration runs on the main thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Downloads/DownloadList/KintraAddress.h"
#include "Client/Downloads/DownloadList/KintraDownloadConfiguration.h"
#include "Client/Kintra/KintraPorts.h"
#include "Client/Kintra/KintraRelaySender.h"
#include "Core/AccessLock.h"
#include "Core/NullOr.h"
#include "Files/FileLocation.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/IPSubnetUnified.h"

class KintraDownloadCache;
class URL;

inline constexpr char c_MulticastIp4Group[] = "224.0.0.75";
inline constexpr char c_MulticastIp6Group[] = "ff02::75";

// The IPv4 address, in network order, that the IPv4 group is joined and sent on: the last 4 of
// the 16 stored bytes; 0 (the system's default interface) when none is chosen.
std::uint32_t KintraMulticastInterfaceAddress(IPAddressUnified const& address);

// Kintra's lines: client-log entries (queued to the main thread when written elsewhere) and an
// optional debug file limited in size by rotation.
class KintraLog {
 public:
  KintraLog() = default;
  void Bind(KintraEnvironment* environment, KintraLogQueue* queue);

  // A client-log line (on the main thread directly, elsewhere through the queue), then the same
  // as a debug line.
  void LogMessage(std::string const& text);
  // A debug line: "{timestamp} {text} \n" appended with rotation while the path is set and the
  // size limit is not 0.
  static void LogDebugMessage(std::string const& text);
  // A path whose parent folder exists becomes the debug path; any other leaves it. The limit is
  // always taken; 0 stops the debug lines.
  void SetDebugLogOut(FileLocation const& path, std::uint64_t maxSize);

  static FileLocation DebugOutPath();
  static std::uint64_t MaxLogSize();

 private:
  static FileLocation s_debugOutPath;
  static std::uint64_t s_maxLogSize;
  static AccessLock s_debugOutLock;
  KintraEnvironment* m_environment = nullptr;
  KintraLogQueue* m_queue = nullptr;
};

// The download jobs' peer source (a download configuration's `kintraSource`): it forwards to
// the download cache.
class KintraDownloadConfigFiles : public KintraDownloadConfiguration {
 public:
  void SetCache(KintraDownloadCache* cache) { m_cache = cache; }
  // False without a cache.
  bool GetDownloadURL(std::string_view hashValue, URL& source, NullOr<kintra_peers::KintraAddress>& peer,
                      NullOr<IPSubnetUnified>& peerSubnet, std::vector<kintra_peers::KintraAddress> const& busy) override;
  void RemovePeerFromList(URL const& peerUrl, std::string_view hashValue) override;
  void RefusePeer(URL const& peerUrl, std::string_view hashValue) override;

  std::atomic<bool> useNoSpaceDownload{false};

 private:
  KintraDownloadCache* m_cache = nullptr;
};

class KintraConfiguration {
 public:
  KintraConfiguration();
  KintraConfiguration(KintraConfiguration const&) = delete;
  KintraConfiguration& operator=(KintraConfiguration const&) = delete;

  static KintraConfiguration& The();

  // The services read from now on; both outlive the configuration's use.
  void Bind(KintraEnvironment* environment, KintraLogQueue* queue, KintraSenderEnvironment* sender,
            KintraReceiver* receiver);

  void InitPeerCache();
  void ConfigurePeerCache();
  void ReconfigurePeerCache();
  void UpdateDeploymentId(std::uint32_t id) { deploymentId = id; }
  void SetIfIndexFromSocket(std::string const& localAddress);
  bool IsPeerClientActive() const { return enabled && !passive; }
  void CleanMulticastGroup(int socket);
  void JoinMulticastGroupIfNeeded(int socket);
  void SlowdownMulticastMessages();
  bool SetupRelayHostname(std::string const& relayAddrPort);
  void SetupBroadcast();
  void LogInfo(std::string const& text) { KintraLog::LogDebugMessage(text); }
  void LogPeerConfiguration();
  struct InterfaceChoice {
    std::uint32_t index = 0;
    IPAddressUnified address;
    NullOr<IPSubnetUnified> subnet;
  };
  // The chosen interface's index, address and subnet, read together.
  InterfaceChoice Interface();

  // The clock of the environment; the system's monotonic clock before one is bound.
  TimeMark Now() const;

  // The control manager's flag: the UDP listener is enabled and the agent registered.
  void SetListenerActive(bool active) { listenerActive = active; }

  std::atomic<bool> enabled{false};
  std::atomic<bool> passive{false};
  std::atomic<bool> useBroadcast{false};
  std::atomic<bool> listenerActive{false};
  std::atomic<bool> multicastDisabled{false};
  std::atomic<std::uint32_t> priority{5};
  std::atomic<std::uint64_t> computerId{0};
  std::atomic<std::uint32_t> deploymentId{0};
  KintraLog log;
  std::atomic<std::uint16_t> listenPort{52311};
  std::atomic<ResolveHostAddressesOrderingMode> ipFamilyPreference{ResolveHostAddressesOrderingMode{}};
  std::string relayHost;
  std::uint32_t relayPort = 52311;
  std::string fileRequestTrackerName = "file-request-tracker";
  std::string siteRequestTrackerName = "site-request-tracker";
  std::atomic<std::uint32_t> downloadRetryLimit{6};
  std::uint32_t const gatherRetryLimit = 4;
  // Written through SetIfIndexFromSocket; read them through Interface() off the main thread.
  std::atomic<std::uint32_t> interfaceIndex{0};
  IPAddressUnified interfaceAddress;
  NullOr<IPSubnetUnified> interfaceSubnet;
  std::vector<IPAddressUnified> broadcastAddresses;
  std::atomic<std::uint32_t> multicastInterval{1};
  std::atomic<std::uint32_t> responseTimeout{30};
  std::string excludedSubnetList;
  std::atomic<std::uint32_t> waitingRemoteTimeout{300};
  std::atomic<std::uint32_t> sendDownloadTimeout{120};
  FileLocation cacheFolder;
  std::uint32_t multicastCount = 0;
  TimeMark lastMulticastTime;
  KintraDownloadConfigFiles downloadConfiguration;
  KintraClientHTTPRequestSender relayRequestSender;
  std::string mirrorGatherUrl;
  std::atomic<bool> gatherEnabled{false};
  std::atomic<bool> statisticsEnabled{false};

 private:
  void ReadRelayMode();
  void CheckStatistics();
  void SetInterface(std::uint32_t index, IPAddressUnified const& address, NullOr<IPSubnetUnified> const& subnet);
  KintraEnvironment* m_environment = nullptr;
  std::mutex m_pacing;
  // Guards the interface address and subnet, written on the main thread and read by the
  // listener's set-up on the IO manager thread.
  std::mutex m_interface;
};
