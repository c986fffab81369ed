#pragma once
// ITListener: the agent's UDP command listener. On every pass of the IO manager thread it reads
// the waiting datagrams of its socket (and of the persistent relay connection's, which shares
// the socket list), turns each valid notification into a ControlCommand for the IO manager,
// drops repeated sequence numbers, and runs wake-on-LAN forwarding (WOLActivity) while that is
// configured. The control manager configures it from the main thread through a
// UIListenConfigData item. Everything here runs on one thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Client/Daemon/CommandListener/ListenConfig.h"
#include "Client/Daemon/CommandListener/ListenerDatagrams.h"
#include "Client/Daemon/CommandListener/WOLActivity.h"
#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"
#include "Core/Bytes.h"
#include "Core/Time.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"

// The sockets the listener reads, shared with the persistent connection manager, which adds
// and removes its own there. One listener per process.
extern std::vector<int> g_vSocketsToUse;

enum class ListenerState : std::uint8_t {
  NotListening = 0,
  StartupFailed = 1,
  InvalidSocket = 2,
  SocketError = 3,
  BindFailed = 4,
  IoctlFailed = 5,
  RecvFailed = 6,
  ConnectionClosed = 7,
};

// "NotListening" ... "ConnectionClosed"; "Unknown" for any other value.
char const* ListenerStateName(ListenerState state);

// What the listener hands on: each decoded command, and its log lines.
class ListenerIOPort {
 public:
  ListenerIOPort() = default;
  ListenerIOPort(ListenerIOPort const&) = delete;
  ListenerIOPort& operator=(ListenerIOPort const&) = delete;
  virtual ~ListenerIOPort() = default;
  virtual void ITListenerCommand(ControlCommand const& command) = 0;
  virtual void ITListenerLog(std::string const& text) = 0;
};

// The peer feature's multicast membership on the listener socket.
class ListenerPeerPort {
 public:
  ListenerPeerPort() = default;
  ListenerPeerPort(ListenerPeerPort const&) = delete;
  ListenerPeerPort& operator=(ListenerPeerPort const&) = delete;
  virtual ~ListenerPeerPort() = default;
  virtual void CleanMulticastGroup(int socket) = 0;
  virtual void JoinMulticastGroupIfNeeded(int socket) = 0;
};

// The persistent relay connection's share of the listener.
class ListenerPersistentPort {
 public:
  ListenerPersistentPort() = default;
  ListenerPersistentPort(ListenerPersistentPort const&) = delete;
  ListenerPersistentPort& operator=(ListenerPersistentPort const&) = delete;
  virtual ~ListenerPersistentPort() = default;
  virtual void ResetPersistentConnection() = 0;
  // A copy of the UDP listener socket the connection manager already holds, which the listener
  // then owns; -1 when it holds none.
  virtual int CopyOfUDPListenerSocket() = 0;
  // The socket list the connection manager services from now on.
  virtual void ServiceSockets(std::vector<int>& sockets) = 0;
  virtual void HandleConnection() = 0;
  // The connection's TCP socket in the list, -1 while none is open.
  virtual int ConnectionSocket() = 0;
  virtual void CloseConnection(std::uint32_t reason) = 0;
};

struct ListenerServices {
  // Null: no peer feature in this process.
  ListenerPeerPort* peer = nullptr;
  // Null: no persistent connection.
  ListenerPersistentPort* persistent = nullptr;
  // Empty: BroadcastWOLMessage.
  std::function<void(std::uint16_t, BroadcastCommand const&)> broadcast;
  // Whether root holds every local UDP socket of the port; empty: the system's socket tables.
  std::function<bool(std::uint16_t)> localPortHeldByRoot;
};

// Whether the system's UDP socket tables (the text of /proc/net/udp and /proc/net/udp6) hold a
// socket of the local port and root owns each of them; false for port 0 or no such socket.
bool LocalUDPPortHeldByRoot(std::uint16_t port, std::string const& udp4Table, std::string const& udp6Table);

// Opens a non-blocking UDP socket on the port as the listener does (one dual-stack IPv6 socket
// where the system offers one and IPv4 alone is not asked for); false when none opened, with
// the state of the last failure.
bool SetupReachableListener(ResolveHostAddressesOrderingMode preference, std::uint16_t port, int& socket,
                            ListenerState* failure = nullptr, std::string* outcome = nullptr);

class ITListener {
 public:
  // The most datagrams one reading pass takes, so that a flood cannot hold the thread, which
  // also serves the UI channels.
  static constexpr std::size_t kMaxDatagramsPerPass = 1024;
  static constexpr std::size_t kDuplicateMemory = 5;

  explicit ITListener(ListenerIOPort& io, ListenerServices services = {});
  ITListener(ITListener const&) = delete;
  ITListener& operator=(ITListener const&) = delete;
  ~ITListener();

  // Listening enabled: ListenTo; disabled: Shutdown.
  void Apply(UIListenConfigData const& configuration, Instant now);
  bool ListenTo(std::uint16_t port, ClientWOLForwardingParameters const& forwarding,
                ResolveHostAddressesOrderingMode preference, Instant now);
  void Shutdown();
  // One reading pass, then the forwarding's sending step.
  void GetPendingMessage(Instant now);

  // Handles one message as it was read, from the sender (and its port; 0 when unknown). A sender
  // on a loopback address is the relay only when root holds the socket it sent from: any local
  // user can send from 127.0.0.1. A mend: the relay's address alone would let a local user ask
  // for wake-on-LAN and pass the bound of the other hosts' commands.
  void HandleMessage(ConstData bytes, IPAddressUnified const& sender, Instant now,
                     std::uint16_t senderPort = 0);
  // Whether the sequence number was among the last five; if not it is remembered.
  bool SkipDuplicateMessages(std::uint32_t sequence);

  void InitializeWakeOnLan(ClientWOLForwardingParameters const& parameters, Instant now);
  // Commands a minute taken from hosts other than the relay, in a burst of ten seconds' worth (at
  // least one); 0: no bound.
  // Relays send from their own address, and peers only their own command (29), which is not
  // counted; a flood from elsewhere costs a bounded number of commands.
  void SetNonRelayCommandRate(std::uint32_t perMinute);
  // Whether a command from a host other than the relay may pass now (one is used up if so).
  bool TakeNonRelayCommand(Instant now);

  ListenerState State() const { return m_state; }
  std::uint16_t Port() const { return m_port; }
  WOLActivity const& WakeOnLan() const { return m_wol; }

 private:
  void SetState(ListenerState state);
  void ShutdownListener();
  // False when reading failed.
  bool ReadAll(Instant now);
  void SendingStep(Instant now);
  void HandleWolfRequest(WolfRequest const& request, IPAddressUnified const& sender, std::uint16_t senderPort,
                         Instant now);
  bool FromRelay(IPAddressUnified const& sender, std::uint16_t senderPort, Instant now);
  void SetRelayAddresses(std::vector<IPAddressUnified> const& addresses);
  double NonRelayBurst() const;

  ListenerIOPort& m_io;
  ListenerServices m_services;
  ListenerState m_state = ListenerState::NotListening;
  std::uint16_t m_port = 0;
  std::deque<std::uint32_t> m_sequence;
  std::optional<std::uint32_t> m_lastWolfSequence;
  std::vector<IPAddressUnified> m_relayAddresses;
  // The last loopback port looked up in the socket tables, in which pass, and the answer.
  std::optional<std::pair<std::uint16_t, Instant>> m_rootPortChecked;
  bool m_rootPortHeld = false;
  WOLActivity m_wol;
  WOLActivityLogger m_logger;
  std::vector<std::uint8_t> m_persistentKept;
  std::uint32_t m_nonRelayPerMinute = 0;
  double m_nonRelayTokens = 0;
  std::optional<Instant> m_nonRelayRefilled;
  std::uint64_t m_nonRelayDropped = 0;
  std::optional<Instant> m_nonRelayLogged;
};
