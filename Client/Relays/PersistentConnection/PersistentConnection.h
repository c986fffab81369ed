#pragma once
// PersistentConnectionManager: when a relay cannot reach its agents by UDP (address
// translation, firewalls), one agent of a subnet keeps a TCP connection to the relay. The relay
// writes its notifications into it in the framing of the UDP datagrams, sends heartbeats
// (command 27) and asks the agent to pass datagrams on to its neighbours (command 26). The
// manager opens the connection after registration asked for it, watches the heartbeats, recycles
// and closes it, and owns the UDP listener socket the agent opens at start-up when the feature is
// enabled.
//
// States: 5 closed (initial) -> 1 opening (PreparePersistentConnection) -> 2 open, or 3 reopen
// pending after a failure, or 5 when disabled or the relay reaches the agent by UDP. 2 -> 3 when
// heartbeats stay out or the relay ends the stream; 3 -> 1 after the retry interval while retries
// remain, else 5. A close request is state 4, which becomes 5 at the next step.
//
// The IO manager thread runs the state machine, forwards datagrams and reads the socket (through
// the command listener, whose socket list the connection's descriptor joins); the main thread
// configures, enables and prepares it and records heartbeats and the UDP-received flag. Every
// member is guarded by one lock, which is not held while the connection is being established.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Client/Daemon/CommandListener/ITListener.h"
#include "Client/Relays/Registration/Ports/RegistrationReplyPorts.h"
#include "Core/SharingPtr.h"
#include "Core/Time.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"

class SocketUnified;

// The IO manager's listener log, through which every line of the manager is written.
class PersistentConnectionLog {
 public:
  PersistentConnectionLog() = default;
  PersistentConnectionLog(PersistentConnectionLog const&) = delete;
  PersistentConnectionLog& operator=(PersistentConnectionLog const&) = delete;
  virtual ~PersistentConnectionLog() = default;
  virtual void ITListenerLog(std::string const& text, bool debug) = 0;
};

struct PersistentConnectionData {
  bool enabled = false;
  std::string proxyUser;
  std::string proxyPassword;
  std::string proxyDomain;
  std::string proxyServer;
  std::uint16_t proxyPort = 0;
  bool encryptedProxyCredentials = false;
  bool requireTls13 = false;
  ResolveHostAddressesOrderingMode familyPreference = IPV4ThenIPV6;
  std::uint16_t listenPort = 52311;
  ClientAuthenticationCredentials credentials;
  std::string relayHost;
  std::uint16_t relayPort = 52311;
  std::uint64_t computerId = 0;
  std::uint32_t retryLimit = 4;
  std::uint32_t retryIntervalSeconds = 180;
  // The agent's own subnet as the relay gave it at registration (the wake-on-LAN adapter text):
  // the only one a forward request may send to. None: nothing is forwarded.
  std::optional<IPSubnetUnified> subnet;
};

struct PersistentConnectionServices {
  // Empty: the system clock.
  std::function<Instant()> clock;
  // Empty: the control manager's stop request.
  std::function<bool()> stop;
};

class PersistentConnectionManager : public ListenerPersistentPort, public PersistentConnectionPort {
 public:
  enum State : std::uint32_t { Opening = 1, Open = 2, ReopenPending = 3, CloseRequested = 4, Closed = 5 };

  // The wait between asking for a connection and connecting, in which a UDP ping may show that
  // none is needed.
  static constexpr std::int64_t kOpeningDelaySeconds = 60;
  // A heartbeat may come this much later than its interval.
  static constexpr std::int64_t kHeartbeatGraceSeconds = 5;

  static PersistentConnectionManager& The();

  explicit PersistentConnectionManager(PersistentConnectionServices services = {});
  ~PersistentConnectionManager() override;
  PersistentConnectionManager(PersistentConnectionManager const&) = delete;
  PersistentConnectionManager& operator=(PersistentConnectionManager const&) = delete;

  // ---- main thread
  // At start-up when the feature is enabled: opens the UDP listener socket on the listen port
  // (closing an earlier one); whether it opened.
  bool StartPersistentUDPListener();
  // Reads the settings into the connection data; the relay host only when registered.
  void ConfigurePersistentConnection(bool registered);
  void SetEnabled(bool enabled);
  bool IsEnabled() const;
  // Asks for the connection to be opened (registration, and command 28 on the IO manager thread).
  void PreparePersistentConnection() override;
  // Command 27.
  void ReceivedHeartbeat(std::uint32_t seconds);
  // Command 25: the relay reaches this agent by UDP.
  void SetUDPReceived();

  // ---- IO manager thread
  void SetLog(PersistentConnectionLog* log);
  // One step of the state machine, on every pass of the command listener.
  void HandleConnection() override;
  // Command 26: sends the payload with "DONE" appended by UDP to the address on the listen port,
  // when the address lies in the agent's own subnet and the result is a notification datagram.
  void ForwardMessage(std::string const& address, std::uint32_t length, std::string const& payload);
  bool IsPersistentConnection(int descriptor) const;
  bool IsOpen() const;
  bool IsOpening() const;
  // Closes the socket and sets the state.
  void ClosePersistentConnection(std::uint32_t newState);
  // Asks for a close (state 4) unless already closed.
  void ClosePersistentConnection() override;
  void ResetPersistentConnection() override;
  bool IsUDPListening() const;
  // Hands the UDP listener socket over and forgets it; -1 when none.
  int CopyPersistentUDPListener();
  // Takes the socket over as the UDP listener.
  void CopyListenerToPersistentUDP(int socket);
  void StopUDPListener();

  // The listener's view.
  int CopyOfUDPListenerSocket() override { return CopyPersistentUDPListener(); }
  void ServiceSockets(std::vector<int>& sockets) override;
  int ConnectionSocket() override;
  void CloseConnection(std::uint32_t reason) override { ClosePersistentConnection(reason); }

  State GetState() const;
  std::uint32_t HeartbeatInterval() const;
  std::uint16_t MissedHeartbeats() const;
  bool UDPReceived() const;
  std::uint32_t RetryCount() const;
  PersistentConnectionData Data() const;
  // For tests that configure the connection without settings.
  void SetData(PersistentConnectionData data);

 private:
  Instant Now() const;
  void Log(std::string const& text, bool debug = false);
  void CloseLocked(std::uint32_t newState);
  void OpenStep(std::unique_lock<std::mutex>& lock);
  void HeartbeatStep();
  void ReopenStep();
  // The connection's exchange and socket options; 0 on success.
  std::int32_t StartPersistentConnection(PersistentConnectionData const& data, std::uint32_t& heartbeat,
                                         std::int32_t& httpStatus);

  PersistentConnectionServices m_services;
  mutable std::mutex m_lock;
  State m_state = Closed;
  bool m_udpReceived = false;
  Instant m_openingRequestedAt;
  PersistentConnectionData m_data;
  // Read without the lock while the connection is being established.
  std::atomic<PersistentConnectionLog*> m_log{nullptr};
  std::optional<Instant> m_lastRetryAt;
  std::uint32_t m_retryCount = 0;
  Instant m_lastHeartbeatAt;
  std::uint32_t m_heartbeatInterval = 0;
  std::uint16_t m_missedHeartbeats = 0;
  int m_udpListener = -1;
  SharingPtr<SocketUnified> m_socket;
  std::vector<int>* m_sockets = nullptr;
};
