/*
 * Receives commands and wake-on-LAN requests over UDP and the relay's persistent connection, and
 * broadcasts the wake-ups that fall due. Apply opens or closes the listener; after that
 * GetPendingMessage is to be called repeatedly, and each pass services the connection, drains
 * waiting data through ReadAll and HandleMessage, then sends. Commands go out through the I/O
 * port, limited in rate when they do not come from the relay. The sockets live in a global list
 * that ListenTo fills and ShutdownListener closes, and an empty list means that nothing is read or
 * sent.
 */
#include "Client/Daemon/CommandListener/ITListener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "Client/Daemon/CommandListener/ListenerDatagrams.h"
#include "Network/Address/UnifiedSockAddr.h"
#include "Network/Sockets/SocketHelpers.h"

// Sockets that ReadAll polls and ShutdownListener closes. The constructor empties the list without
// closing anything, so it can serve only one listener at a time.
std::vector<int> g_vSocketsToUse;

namespace {

// The persistent connection's reason for a close by the listener.
constexpr std::uint32_t kPersistentClosedByListener = 5;
// ... and for a connection the relay closed.
constexpr std::uint32_t kPersistentClosedByPeer = 3;

// A bound non-blocking UDP socket of the family on the port, or -1 with the failure.
int OpenOne(int family, bool combined, std::uint16_t port, ListenerState& failure) {
  int const descriptor = SocketHelpers::createASocketForMe(family, TimeInterval(0), SOCK_DGRAM, 0, combined);
  if (descriptor == -1) {
    failure = ListenerState::InvalidSocket;
    return -1;
  }
  UnifiedSockAddr address{};
  socklen_t length = 0;
  if (family == AF_INET6) {
    if (!combined) {
      // Keeps the IPv6 socket off the IPv4 side of the port. Both families may be bound to the
      // same port at once during set-up, and a dual-stack socket could make the second bind fail.
      int const on = 1;
      ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    }
    address.v6.sin6_family = AF_INET6;
    address.v6.sin6_addr = in6addr_any;
    address.v6.sin6_port = htons(port);
    length = sizeof address.v6;
  } else {
    address.v4.sin_family = AF_INET;
    address.v4.sin_addr.s_addr = htonl(INADDR_ANY);
    address.v4.sin_port = htons(port);
    length = sizeof address.v4;
  }
  if (::bind(descriptor, &address.generic, length) != 0) {
    failure = ListenerState::BindFailed;
    SocketHelpers::CloseAnySocket(descriptor);
    return -1;
  }
  // The existing flags are read first so that only O_NONBLOCK is added. Poll can report a datagram
  // that is then discarded, and a blocking socket would stall the whole pass on the read.
  int const flags = ::fcntl(descriptor, F_GETFL);
  if (flags == -1 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) == -1) {
    failure = ListenerState::IoctlFailed;
    SocketHelpers::CloseAnySocket(descriptor);
    return -1;
  }
  return descriptor;
}

// On a combined socket an IPv4 sender arrives in mapped IPv6 form; unmapping gives the same
// address whichever kind of socket received it.
IPAddressUnified SenderAddress(UnifiedSockAddr const& from) {
  IPAddressUnified address(from);
  address.unmapToIPV4();
  return address;
}

std::uint16_t SenderPort(UnifiedSockAddr const& from) {
  if (from.generic.sa_family == AF_INET) return ntohs(from.v4.sin_port);
  if (from.generic.sa_family == AF_INET6) return ntohs(from.v6.sin6_port);
  return 0;
}

// An IPv4 address sits in the last four of the sixteen bytes, so index 12 is its first octet. All
// of 127.x.x.x counts as loopback, not only 127.0.0.1.
bool OnLoopback(IPAddressUnified const& address) {
  IPAddressUnified plain = address;
  plain.unmapToIPV4();
  if (plain.IsIPv4()) return plain.AddressBytes()[12] == 127;
  return plain.isLoopbackAddress();
}

}  // namespace

// True only if at least one row has the port and every such row belongs to uid 0. One row of uid 0
// and another of uid 1000 give false, and so do empty tables, so a table that cannot be read never
// proves root.
bool LocalUDPPortHeldByRoot(std::uint16_t port, std::string const& udp4Table, std::string const& udp6Table) {
  if (port == 0) return false;
  bool found = false;
  for (std::string const* table : {&udp4Table, &udp6Table}) {
    std::istringstream lines(*table);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      // "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...", the
      // local address as "{hex address}:{hex port}".
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits;
      long long uid = -1;
      // Rows too short to reach the uid column are skipped, so an incomplete row counts neither
      // for nor against root.
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid)) continue;
      std::size_t const colon = local.rfind(':');
      if (colon == std::string::npos) continue;
      unsigned long held = 0;
      try {
        // The port is the hexadecimal text after the last colon: a local address ending in ":1F40"
        // is port 8000. Text that is not a number throws and the row is skipped.
        held = std::stoul(local.substr(colon + 1), nullptr, 16);
      } catch (...) {
        continue;
      }
      if (held != port) continue;
      found = true;
      if (uid != 0) return false;
    }
  }
  return found;
}

namespace {

std::string ReadSocketTable(char const* path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// The switch has no default, so compilers can warn about a state without a name; "Unknown" is left
// for values outside the enumeration.
char const* ListenerStateName(ListenerState state) {
  switch (state) {
    case ListenerState::NotListening: return "NotListening";
    case ListenerState::StartupFailed: return "StartupFailed";
    case ListenerState::InvalidSocket: return "InvalidSocket";
    case ListenerState::SocketError: return "SocketError";
    case ListenerState::BindFailed: return "BindFailed";
    case ListenerState::IoctlFailed: return "IoctlFailed";
    case ListenerState::RecvFailed: return "RecvFailed";
    case ListenerState::ConnectionClosed: return "ConnectionClosed";
  }
  return "Unknown";
}

bool SetupReachableListener(ResolveHostAddressesOrderingMode preference, std::uint16_t port, int& socket,
                            ListenerState* failure, std::string* outcome) {
  socket = -1;
  ListenerState lastFailure = ListenerState::NotListening;
  // With a combined stack one IPv6 socket also receives IPv4, so a single family is enough unless
  // only IPv4 is wanted.
  bool const combined = SocketHelpers::IsCombinedIPV6AndIPV4Stack() && preference != OnlyIPV4;
  std::vector<int> families;
  if (combined) {
    families = {AF_INET6};
  } else if (preference == OnlyIPV4) {
    families = {AF_INET};
  } else if (preference == OnlyIPV6) {
    families = {AF_INET6};
  } else if (preference == IPV6ThenIPV4) {
    families = {AF_INET6, AF_INET};
  } else {
    families = {AF_INET, AF_INET6};
  }
  bool openedV4 = false;
  bool openedV6 = false;
  for (int const family : families) {
    int const descriptor = OpenOne(family, combined, port, lastFailure);
    // A family that cannot be opened is not final. An earlier socket stays in place, and the call
    // fails only when no family gave one.
    if (descriptor == -1) continue;
    if (socket != -1) SocketHelpers::CloseAnySocket(socket);
    socket = descriptor;
    (family == AF_INET6 ? openedV6 : openedV4) = true;
  }
  // Also written on success: it then holds the failure of a family that did not open, or
  // NotListening. The return value is what decides.
  if (failure != nullptr) *failure = lastFailure;
  if (outcome != nullptr) {
    if (combined && openedV6)
      *outcome = "SetupListener success: IPV4/6";
    else if (openedV4 && openedV6)
      *outcome = "SetupListener success: IPV4 and IPV6";
    else if (openedV6)
      *outcome = "SetupListener success: IPV6";
    else if (openedV4)
      *outcome = "SetupListener success: IPV4";
  }
  return socket != -1;
}

ITListener::ITListener(ListenerIOPort& io, ListenerServices services) : m_io(io), m_services(std::move(services)) {
  g_vSocketsToUse.clear();
  // The sink captures this, so the listener must not be moved or copied while its logger is in
  // use.
  m_logger.sink = [this](std::string const& line) { m_io.ITListenerLog(line); };
  if (!m_services.broadcast) m_services.broadcast = BroadcastWOLMessage;
}

// Shutting down still logs and calls the services, so the I/O port and the service objects must
// outlive the listener.
ITListener::~ITListener() { Shutdown(); }

void ITListener::SetState(ListenerState state) {
  m_state = state;
  m_io.ITListenerLog(std::string("ListenerState: ") + ListenerStateName(state));
}

void ITListener::Apply(UIListenConfigData const& configuration, Instant now) {
  if (configuration.relayOnly) {
    // A relay was selected after the registration that configured the listener: its address is
    // taken, the sockets and the forwarding stay.
    SetRelayAddresses(configuration.forwarding.relayAddresses);
    return;
  }
  // The command rate below is set in both cases, so it also changes while listening is switched
  // off.
  if (configuration.listeningEnabled)
    ListenTo(configuration.port, configuration.forwarding, configuration.familyPreference, now);
  else
    Shutdown();
  SetNonRelayCommandRate(configuration.nonRelayCommandsPerMinute);
}

bool ITListener::ListenTo(std::uint16_t port, ClientWOLForwardingParameters const& forwarding,
                          ResolveHostAddressesOrderingMode preference, Instant now) {
  if (m_services.persistent != nullptr) m_services.persistent->ResetPersistentConnection();
  // The old socket must be closed before a new one is opened, because it may hold the very port
  // that is bound next.
  ShutdownListener();
  m_port = port;
  // -1 means that there is no socket to take over. Any other value is put in the list and later
  // closed by ShutdownListener like a socket opened here.
  int socket = m_services.persistent != nullptr ? m_services.persistent->CopyOfUDPListenerSocket() : -1;
  if (socket != -1) {
    m_io.ITListenerLog("Setup Listener success: reusing existing socket.");
  } else {
    ListenerState failure = ListenerState::NotListening;
    std::string outcome;
    if (SetupReachableListener(preference, port, socket, &failure, &outcome)) {
      m_io.ITListenerLog(outcome);
    } else {
      SetState(failure);
      m_io.ITListenerLog("ShutdownListener");
    }
  }
  if (socket != -1) {
    g_vSocketsToUse.push_back(socket);
    m_state = ListenerState::NotListening;
    if (m_services.peer != nullptr) {
      // Earlier membership is cleaned first, since a reused socket may still carry it.
      m_services.peer->CleanMulticastGroup(socket);
      m_services.peer->JoinMulticastGroupIfNeeded(socket);
    }
    if (m_services.persistent != nullptr) m_services.persistent->ServiceSockets(g_vSocketsToUse);
  }
  // Done even when no socket could be opened, so the relay list and the forwarding state match the
  // configuration either way.
  SetRelayAddresses(forwarding.relayAddresses);
  InitializeWakeOnLan(forwarding, now);
  return !g_vSocketsToUse.empty();
}

void ITListener::Shutdown() { ShutdownListener(); }

// Keeps the first kMaxRelayAddresses entries and ignores the rest. The remembered root check is
// dropped, so the next loopback sender is looked up afresh.
void ITListener::SetRelayAddresses(std::vector<IPAddressUnified> const& addresses) {
  m_relayAddresses.assign(addresses.begin(), addresses.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                                     addresses.size(), kMaxRelayAddresses)));
  m_rootPortChecked.reset();
}

// Can be called repeatedly: once the list is empty the loop does nothing. The connection is closed
// before the sockets, and the unfinished frame is dropped so that it cannot run into data from a
// later connection.
void ITListener::ShutdownListener() {
  if (m_services.persistent != nullptr && m_services.persistent->ConnectionSocket() != -1)
    m_services.persistent->CloseConnection(kPersistentClosedByListener);
  for (int const socket : g_vSocketsToUse) {
    if (m_services.peer != nullptr) m_services.peer->CleanMulticastGroup(socket);
    SocketHelpers::CloseAnySocket(socket);
    m_io.ITListenerLog("ShutdownListener");
  }
  g_vSocketsToUse.clear();
  m_persistentKept.clear();
}

void ITListener::InitializeWakeOnLan(ClientWOLForwardingParameters const& parameters, Instant now) {
  // Given the logging flag as it stood before this call; the new flag takes effect on the next
  // line.
  m_wol.Initialize(parameters, m_logger.enabled, now);
  m_logger.enabled = parameters.forwardingEnabled && parameters.debugLogging;
}

// Returns true for a sequence number among the last kDuplicateMemory remembered, otherwise records
// it. The oldest leaves first and a repeat does not renew its place, so a number is accepted again
// after that many new ones.
bool ITListener::SkipDuplicateMessages(std::uint32_t sequence) {
  if (std::find(m_sequence.begin(), m_sequence.end(), sequence) != m_sequence.end()) return true;
  if (m_sequence.size() == kDuplicateMemory) m_sequence.pop_front();
  m_sequence.push_back(sequence);
  return false;
}

bool ITListener::FromRelay(IPAddressUnified const& sender, std::uint16_t senderPort, Instant now) {
  bool const named =
      std::any_of(m_relayAddresses.begin(), m_relayAddresses.end(),
                  [&](IPAddressUnified const& relay) { return relay.IsValid() && relay.mappedEQ(sender); });
  // Away from loopback the address match alone decides. A loopback sender must match a relay
  // address and also pass the root check below.
  if (!named || !OnLoopback(sender)) return named;
  // Every local user can send from a loopback address: a relay on this machine is only the
  // relay when root holds the socket it sent from. One look at the socket tables serves a pass.
  if (m_rootPortChecked && m_rootPortChecked->first == senderPort && m_rootPortChecked->second == now)
    return m_rootPortHeld;
  // One port is remembered, for one value of now. Datagrams from the same port in a pass share the
  // answer, while two alternating ports cause a new lookup each time.
  m_rootPortChecked = std::make_pair(senderPort, now);
  m_rootPortHeld = m_services.localPortHeldByRoot
                       ? m_services.localPortHeldByRoot(senderPort)
                       : LocalUDPPortHeldByRoot(senderPort, ReadSocketTable("/proc/net/udp"),
                                                ReadSocketTable("/proc/net/udp6"));
  return m_rootPortHeld;
}

void ITListener::HandleWolfRequest(WolfRequest const& request, IPAddressUnified const& sender,
                                   std::uint16_t senderPort, Instant now) {
  if (!FromRelay(sender, senderPort, now)) {
    m_logger.Log(now, "Recv wolf packet(ignore sender " + SenderText(sender) + " is not the registered relay).");
    return;
  }
  if (m_lastWolfSequence == request.sequence) return;
  // Recorded before the subnet is checked, so repeats of a malformed request are dropped without
  // another log line. Only the latest number is compared.
  m_lastWolfSequence = request.sequence;
  auto const& a = request.subnetAddress;
  // Optional because the subnet's constructor can throw; the request goes on only with a subnet
  // that was built.
  std::optional<IPSubnetUnified> target;
  try {
    target.emplace(IPAddressUnified::IPv4(a[0], a[1], a[2], a[3]), request.prefixLength);
  } catch (DebuggableException const&) {
    m_logger.Log(now, "Recv wolf packet(ignore malformed target subnet).");
    return;
  }
  m_wol.ProcessWolfPacket(now, request.commandID, *target, request.count, request.addresses.data(), m_logger);
}

void ITListener::SetNonRelayCommandRate(std::uint32_t perMinute) {
  // Applying the same rate again must not refill the allowance. A changed rate starts with a full
  // one.
  if (perMinute == m_nonRelayPerMinute) return;
  m_nonRelayPerMinute = perMinute;
  m_nonRelayTokens = NonRelayBurst();
  m_nonRelayRefilled.reset();
}

// Ten seconds' worth of commands, but at least one: a rate of 120 a minute gives 20, and a rate of
// 3 still gives 1, without which no command could ever pass.
double ITListener::NonRelayBurst() const { return std::max<double>(1, m_nonRelayPerMinute / 6); }

// A token bucket in which each accepted command costs one token. At 60 a minute the bucket holds
// 10 and gains one a second: of eleven commands at once the last is dropped, and 2.5 seconds later
// two more pass with half a token left. A rate of 0 means no limit.
bool ITListener::TakeNonRelayCommand(Instant now) {
  if (m_nonRelayPerMinute == 0) return true;
  if (!m_nonRelayRefilled) m_nonRelayRefilled = now;
  double const seconds = double((now - *m_nonRelayRefilled).Microseconds()) / 1e6;
  // If the clock has not advanced or has gone back, nothing is added and the reference time stays,
  // so tokens are never taken away here.
  if (seconds > 0) {
    m_nonRelayTokens = std::min(NonRelayBurst(), m_nonRelayTokens + seconds * m_nonRelayPerMinute / 60.0);
    m_nonRelayRefilled = now;
  }
  if (m_nonRelayTokens >= 1) {
    m_nonRelayTokens -= 1;
    return true;
  }
  ++m_nonRelayDropped;
  // At most one line a minute, so a flood of commands does not flood the log. The count is a
  // running total and is not reset by logging.
  if (!m_nonRelayLogged || (now - *m_nonRelayLogged).Microseconds() >= 60'000'000) {
    m_nonRelayLogged = now;
    m_io.ITListenerLog("Commands from hosts other than the relay are limited to " + std::to_string(m_nonRelayPerMinute) +
                       " a minute: " + std::to_string(m_nonRelayDropped) + " dropped so far.");
  }
  return false;
}

void ITListener::HandleMessage(ConstData bytes, IPAddressUnified const& sender, Instant now,
                               std::uint16_t senderPort) {
  ListenerDatagram const datagram = ParseListenerDatagram(bytes, sender);
  // The persistent connection is the relay's own (no sender address).
  bool const relay = !sender.IsValid() || FromRelay(sender, senderPort, now);
  switch (datagram.kind) {
    case DatagramKind::Ignored:
      return;
    case DatagramKind::Command:
      // Checked before the rate limit, so repeats of one command use up a single token at most.
      // The number is remembered even when the limit then refuses the command.
      if (SkipDuplicateMessages(datagram.command.sequence)) return;
      if (!relay && !TakeNonRelayCommand(now)) return;
      m_io.ITListenerCommand(datagram.command);
      return;
    case DatagramKind::PeerCommand:
      // The relay's peer commands (a file or a site to fetch for the peers) count as commands;
      // the peers' own messages do not.
      if (datagram.command.id != ClientCommandID::PeerCommand && !relay && !TakeNonRelayCommand(now)) return;
      m_io.ITListenerCommand(datagram.command);
      return;
    case DatagramKind::WolfRequest:
      if (m_wol.Active()) HandleWolfRequest(datagram.wolf, sender, senderPort, now);
      return;
    case DatagramKind::MagicPacket:
      // Unlike the request above, a magic packet is accepted from any sender while forwarding is
      // active.
      if (m_wol.Active()) m_wol.ProcessMagicPacket(now, sender, datagram.magicAddress, m_logger);
      return;
  }
}

// Takes what is waiting without blocking, up to kMaxDatagramsPerPass reads, so that a busy sender
// cannot hold the caller. False means a socket failure, on which the callers shut the listener
// down; having nothing to read is true.
bool ITListener::ReadAll(Instant now) {
  std::uint8_t buffer[kListenerBufferSize];
  for (std::size_t taken = 0; taken < kMaxDatagramsPerPass; ++taken) {
    // Rebuilt on each turn because handling a message or closing the connection can change which
    // sockets exist.
    std::vector<pollfd> polled;
    polled.reserve(g_vSocketsToUse.size());
    for (int const socket : g_vSocketsToUse) polled.push_back(pollfd{socket, POLLIN, 0});
    if (polled.empty()) return true;
    int const ready = ::poll(polled.data(), polled.size(), 0);
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    // One socket is read per turn, the first ready one in list order; the others are found again
    // by the next poll.
    auto const first = std::find_if(polled.begin(), polled.end(), [](pollfd const& p) { return p.revents != 0; });
    if (first == polled.end()) return true;
    int const socket = first->fd;
    bool const persistent =
        m_services.persistent != nullptr && socket == m_services.persistent->ConnectionSocket();
    UnifiedSockAddr from{};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC gives a datagram's whole length, so that one longer than the buffer is known
    // and dropped instead of read as its first 512 bytes.
    ssize_t const got = persistent ? ::recv(socket, buffer, sizeof buffer, 0)
                                   : ::recvfrom(socket, buffer, sizeof buffer, MSG_TRUNC, &from.generic, &fromLength);
    if (got < 0) {
      // An error on the persistent connection ends only this pass and leaves the listener open. On
      // UDP, data that has vanished since the poll is no failure either.
      if (persistent || errno == EAGAIN || errno == EWOULDBLOCK || errno == EMSGSIZE) return true;
      return false;
    }
    // On the persistent connection zero bytes mean that the peer has closed it. On UDP it is an
    // empty datagram, which just ends the pass.
    if (got == 0) {
      if (persistent) m_services.persistent->CloseConnection(kPersistentClosedByPeer);
      return true;
    }
    if (persistent) {
      // Stream data has no message boundaries: one read may complete several messages or none, and
      // m_persistentKept carries the unfinished rest to the next read.
      auto const messages = ParsePersistentSocket(m_persistentKept, ConstData(buffer, buffer + got));
      for (auto const& message : messages)
        HandleMessage(ConstData(message.data(), message.data() + message.size()), IPAddressUnified(), now);
      continue;
    }
    // With a 512-byte buffer, a 600-byte datagram gives got = 600 and is skipped; reading goes on
    // with the next one.
    if (static_cast<std::size_t>(got) > sizeof buffer) continue;
    HandleMessage(ConstData(buffer, buffer + got), SenderAddress(from), now, SenderPort(from));
  }
  return true;
}

void ITListener::SendingStep(Instant now) {
  if (!m_wol.BeginSendingStep(now, m_logger)) return;
  BroadcastCommand command;
  while (m_wol.MoreWork(now, m_logger, command)) {
    // A failed broadcast is logged and the loop moves on, so one bad target does not hold up the
    // remaining wake-ups.
    try {
      m_services.broadcast(m_port, command);
    } catch (BroadcastWOLError const& e) {
      m_logger.Log(now, std::string(e.what()) + " (error code = " + std::to_string(e.Error()) + ")");
    } catch (...) {
      m_logger.Log(now, "Unknown error broadcasting WOL message");
    }
    // Reading between broadcasts keeps a long series from delaying incoming commands. After a
    // failure the sockets are closed, so the step must end here.
    if (!ReadAll(now)) {
      SetState(ListenerState::RecvFailed);
      ShutdownListener();
      return;
    }
  }
}

void ITListener::GetPendingMessage(Instant now) {
  // Serviced before the test for an empty list, so the persistent connection gets its turn even
  // when no socket is listening.
  if (m_services.persistent != nullptr) {
    m_services.persistent->HandleConnection();
    // What a closed connection left unfinished must not prefix the next connection's first frame.
    if (m_services.persistent->ConnectionSocket() == -1) m_persistentKept.clear();
  }
  if (g_vSocketsToUse.empty()) return;
  if (!ReadAll(now)) {
    SetState(ListenerState::RecvFailed);
    // This empties the socket list, so later passes stop at the test above until ListenTo opens a
    // socket again.
    ShutdownListener();
    return;
  }
  if (m_wol.Active()) SendingStep(now);
}
