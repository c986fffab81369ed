#include "Client/Relays/PersistentConnection/PersistentConnection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Client/Daemon/CommandListener/ListenerDatagrams.h"
#include "Client/Daemon/CommandListener/WakeOnLanAdapterText.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/HeaderHandlers/PersistentHeaderHandler.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Address/UnifiedSockAddr.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Engine/HttpRequestEngine.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/Sockets/SocketBuilder.h"
#include "Network/Sockets/SocketHelpers.h"
#include "Network/Sockets/SocketUnified.h"

using MacintoshPlatform::OptionsManager;

namespace {

constexpr std::uint16_t kDefaultRelayPort = 52311;

SharingPtr<SocketUnified> MakeConnectionSocket() {
  return SharingPtr<SocketUnified>(
      SocketBuilder().IPv4().Timeout(TimeInterval::FromSeconds(60)).Stream().UseCombinedStack(true).Finish());
}

// "host:port" with a decimal port of at most 16 bits, else nothing.
bool SplitRelay(std::string const& text, std::string& host, std::uint16_t& port) {
  std::size_t const colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) return false;
  std::string const digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 5) return false;
  std::uint32_t value = 0;
  for (char const c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::uint32_t(c - '0');
  }
  if (value > 0xFFFF) return false;
  host = text.substr(0, colon);
  port = std::uint16_t(value);
  return true;
}

bool InSubnet(IPAddressUnified address, IPSubnetUnified const& subnet) {
  address.unmapToIPV4();
  IPAddressUnified const& network = subnet.Address();
  if (!address.IsValid() || address.GetFamily() != network.GetFamily()) return false;
  return address.maskThisAddress(subnet.Mask(), false).mappedEQ(network.maskThisAddress(subnet.Mask(), false));
}

}  // namespace

PersistentConnectionManager& PersistentConnectionManager::The() {
  static PersistentConnectionManager manager;
  return manager;
}

PersistentConnectionManager::PersistentConnectionManager(PersistentConnectionServices services)
    : m_services(std::move(services)), m_socket(MakeConnectionSocket()) {}

PersistentConnectionManager::~PersistentConnectionManager() {
  StopUDPListener();
  if (m_socket) m_socket->ShutdownSocket(m_socket->CloseBehavior(), false);
}

Instant PersistentConnectionManager::Now() const { return m_services.clock ? m_services.clock() : Instant::Now(); }

void PersistentConnectionManager::Log(std::string const& text, bool debug) {
  PersistentConnectionLog* const log = m_log.load();
  if (log == nullptr) return;
  try {
    log->ITListenerLog(text, debug);
  } catch (...) {
  }
}

// ---- main thread ------------------------------------------------------------------------------

bool PersistentConnectionManager::StartPersistentUDPListener() {
  ResolveHostAddressesOrderingMode const preference = OptionsManager::GetIPFamilyPreferred();
  std::uint16_t const port = OptionsManager::ListenPort();
  std::lock_guard const guard(m_lock);
  m_data.familyPreference = preference;
  m_data.listenPort = port;
  if (m_udpListener != -1) SocketHelpers::CloseAnySocket(std::exchange(m_udpListener, -1));
  int socket = -1;
  if (!SetupReachableListener(preference, port, socket)) return false;
  m_udpListener = socket;
  return true;
}

void PersistentConnectionManager::ConfigurePersistentConnection(bool registered) {
  PersistentConnectionData data;
  data.enabled = OptionsManager::GetPersistentConnectionEnabled();
  data.proxyUser = OptionsManager::GetProxyUser();
  data.proxyPassword = OptionsManager::GetProxyPass();
  data.proxyDomain = OptionsManager::GetProxyDomain();
  data.proxyServer = OptionsManager::GetProxyServer();
  data.proxyPort = OptionsManager::GetProxyPort();
  data.encryptedProxyCredentials = OptionsManager::GetEncryptedProxyCredInUse();
  data.requireTls13 = OptionsManager::GetRequireTLS13();
  data.familyPreference = OptionsManager::GetIPFamilyPreferred();
  data.listenPort = OptionsManager::ListenPort();
  data.computerId = OptionsManager::ComputerId();
  data.retryLimit = OptionsManager::GetPersistentConnectionRetries();
  data.retryIntervalSeconds = OptionsManager::GetPersistentConnectionRetryInterval();
  data.relayHost.clear();
  data.relayPort = kDefaultRelayPort;
  try {
    data.subnet = WakeOnLanAdapterText().TextToWakeOnLANAdapterInfo(UTF8Ref(OptionsManager::GetWOLNetInfo())).subnet;
  } catch (...) {
    data.subnet.reset();
  }
  if (registered) {
    std::string addrPort;
    OptionsManager::GetRelaySelectAddrPort(addrPort);
    if (SplitRelay(addrPort, data.relayHost, data.relayPort)) {
      data.credentials = ClientAuthentication::GetClientAuthenticationCredentials();
      data.credentials.useClientAuthentication = data.credentials.certificate.Get() != nullptr;
    } else {
      data.relayHost.clear();
      data.relayPort = kDefaultRelayPort;
    }
  }
  SetData(std::move(data));
}

void PersistentConnectionManager::SetData(PersistentConnectionData data) {
  std::lock_guard const guard(m_lock);
  m_data = std::move(data);
}

PersistentConnectionData PersistentConnectionManager::Data() const {
  std::lock_guard const guard(m_lock);
  return m_data;
}

void PersistentConnectionManager::SetEnabled(bool enabled) {
  std::lock_guard const guard(m_lock);
  m_data.enabled = enabled;
}

bool PersistentConnectionManager::IsEnabled() const {
  std::lock_guard const guard(m_lock);
  return m_data.enabled;
}

void PersistentConnectionManager::PreparePersistentConnection() {
  Instant const now = Now();
  std::lock_guard const guard(m_lock);
  m_state = Opening;
  m_openingRequestedAt = now;
  m_udpReceived = false;
  m_retryCount = 0;
  m_lastRetryAt = now;
}

void PersistentConnectionManager::ReceivedHeartbeat(std::uint32_t seconds) {
  Instant const now = Now();
  std::lock_guard const guard(m_lock);
  Log("Persistent heartbeat received.", true);
  m_lastHeartbeatAt = now;
  m_missedHeartbeats = 0;
  m_heartbeatInterval = seconds;
}

void PersistentConnectionManager::SetUDPReceived() {
  std::lock_guard const guard(m_lock);
  m_udpReceived = true;
}

// ---- IO manager thread ------------------------------------------------------------------------

void PersistentConnectionManager::SetLog(PersistentConnectionLog* log) { m_log.store(log); }

void PersistentConnectionManager::ServiceSockets(std::vector<int>& sockets) {
  std::lock_guard const guard(m_lock);
  m_sockets = &sockets;
}

void PersistentConnectionManager::HandleConnection() {
  std::unique_lock lock(m_lock);
  if (!m_data.enabled) return;
  switch (m_state) {
    case Opening:
      return OpenStep(lock);
    case Open:
      return HeartbeatStep();
    case ReopenPending:
      return ReopenStep();
    case CloseRequested:
      return CloseLocked(Closed);
    case Closed:
      return;
  }
}

void PersistentConnectionManager::OpenStep(std::unique_lock<std::mutex>& lock) {
  if (!m_data.enabled) return CloseLocked(Closed);
  if (m_data.relayHost.empty()) return;
  if (m_udpReceived) {
    Log("OpenPersistentConnection: UDP received.");
    return CloseLocked(Closed);
  }
  if (Now() - m_openingRequestedAt < TimeInterval::FromSeconds(kOpeningDelaySeconds)) return;
  PersistentConnectionData const data = m_data;
  lock.unlock();
  std::uint32_t heartbeat = 0;
  std::int32_t httpStatus = 0;
  std::int32_t result = -1;
  try {
    result = StartPersistentConnection(data, heartbeat, httpStatus);
  } catch (...) {
    result = -1;
  }
  lock.lock();
  if (result != 0 || httpStatus != 200) {
    Log("OpenPersistentConnection: open socket failed with error code " + std::to_string(result) +
        ". Http status code is " + std::to_string(httpStatus));
    return CloseLocked(ReopenPending);
  }
  int const descriptor = m_socket->Descriptor();
  if (descriptor == -1) {
    Log("OpenPersistentConnection: open socket failed.");
    return CloseLocked(ReopenPending);
  }
  // A close asked for while connecting stands.
  if (m_state != Opening) return CloseLocked(m_state == CloseRequested ? Closed : m_state);
  m_state = Open;
  m_heartbeatInterval = heartbeat;
  if (m_sockets != nullptr) m_sockets->push_back(descriptor);
  m_lastHeartbeatAt = Now();
  m_missedHeartbeats = 0;
  Log("OpenPersistentConnection: socket opened successfully.");
}

std::int32_t PersistentConnectionManager::StartPersistentConnection(PersistentConnectionData const& data,
                                                                    std::uint32_t& heartbeat,
                                                                    std::int32_t& httpStatus) {
  PersistentHeaderHandler handler(data.computerId);
  AuthenticationHandler auth(UTF8Ref(data.proxyUser), UTF8Ref(data.proxyPassword), UTF8Ref(data.proxyDomain),
                             UTF8Ref(""), UTF8Ref(""), UTF8Ref(data.proxyServer), data.proxyPort,
                             data.encryptedProxyCredentials, data.requireTls13, data.familyPreference, UTF8Ref(""));
  ClientAuthenticationSetter const setter(auth, data.credentials);
  std::function<bool()> const stop =
      m_services.stop ? m_services.stop : std::function<bool()>([] { return ControlManager::The().GetStopRequest(); });
  GetStopTest stopTest(stop);
  Log("Establishing persistent connection", true);
  HttpRequestResult const result = EstablishPersistentConnection(UTF8Ref(data.relayHost), data.relayPort, auth,
                                                                 handler, &httpStatus, nullptr, stopTest, m_socket);
  // A relay that answers without taking the connection (a refusal, a redirect) has not opened it.
  if (result != 0 || httpStatus != 200) {
    Log("EstablishPersistentConnection failed.");
    return result;
  }
  heartbeat = handler.HeartbeatFrequency();
  int const descriptor = m_socket->Descriptor();
  if (descriptor == -1) return 0;
  int const on = 1;
  if (::setsockopt(descriptor, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0) {
    Log("PersistentConnection failed to set SO_KEEPALIVE.");
    return errno != 0 ? errno : -1;
  }
  int const count = 10;
  int const interval = 30;
  int const idle = 14400;
  if (::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0)
    Log("PersistentConnection failed to set TCP_KEEPCNT.");
  if (::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0)
    Log("PersistentConnection failed to set TCP_KEEPINTVL.");
  // The idle time before the first probe (TCP_KEEPALIVE where the option has that name).
  if (::setsockopt(descriptor, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0)
    Log("PersistentConnection failed to set TCP_KEEPALIVE.");
  timeval none{};
  if (::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &none, sizeof none) != 0)
    Log("PersistentConnection failed to set SO_RCVTIMEO.");
  return 0;
}

void PersistentConnectionManager::HeartbeatStep() {
  if (m_heartbeatInterval == 0) return;
  Instant const now = Now();
  if (now - m_lastHeartbeatAt < TimeInterval::FromSeconds(std::int64_t(m_heartbeatInterval) + kHeartbeatGraceSeconds))
    return;
  if (m_missedHeartbeats > 2) {
    Log("PersistentConnection Heartbeat is not received three times in a row, recycling the Persistent Connection.");
    return CloseLocked(ReopenPending);
  }
  m_lastHeartbeatAt = now;
  ++m_missedHeartbeats;
}

void PersistentConnectionManager::ReopenStep() {
  Instant const now = Now();
  if (!m_lastRetryAt) m_lastRetryAt = now;
  if (now - *m_lastRetryAt < TimeInterval::FromSeconds(m_data.retryIntervalSeconds)) return;
  if (m_retryCount >= m_data.retryLimit) return CloseLocked(Closed);
  m_state = Opening;
  m_openingRequestedAt = now;
  ++m_retryCount;
  m_lastRetryAt = now;
}

void PersistentConnectionManager::CloseLocked(std::uint32_t newState) {
  int const descriptor = m_socket->Descriptor();
  if (descriptor != -1) {
    Log("ClosePersistentConnection: close socket.");
    if (m_sockets != nullptr) m_sockets->erase(std::remove(m_sockets->begin(), m_sockets->end(), descriptor), m_sockets->end());
  }
  m_missedHeartbeats = 0;
  m_socket->ShutdownSocket(m_socket->CloseBehavior(), false);
  m_state = static_cast<State>(newState);
}

void PersistentConnectionManager::ClosePersistentConnection(std::uint32_t newState) {
  std::lock_guard const guard(m_lock);
  CloseLocked(newState);
}

void PersistentConnectionManager::ClosePersistentConnection() {
  std::lock_guard const guard(m_lock);
  if (m_state != Closed) m_state = CloseRequested;
}

void PersistentConnectionManager::ResetPersistentConnection() {
  std::lock_guard const guard(m_lock);
  if (!m_data.enabled) {
    CloseLocked(Closed);
    return;
  }
  CloseLocked(m_state == Open ? ReopenPending : m_state == Opening ? Opening : Closed);
  // The UDP listener socket survives the listener's reconfiguration: the listener takes it back.
  if (m_sockets != nullptr && m_sockets->size() == 1) {
    if (m_udpListener != -1) SocketHelpers::CloseAnySocket(m_udpListener);
    m_udpListener = m_sockets->front();
    m_sockets->clear();
  }
}

bool PersistentConnectionManager::IsPersistentConnection(int descriptor) const {
  std::lock_guard const guard(m_lock);
  return m_state == Open && descriptor != -1 && descriptor == m_socket->Descriptor();
}

int PersistentConnectionManager::ConnectionSocket() {
  std::lock_guard const guard(m_lock);
  return m_state == Open ? m_socket->Descriptor() : -1;
}

bool PersistentConnectionManager::IsOpen() const {
  std::lock_guard const guard(m_lock);
  return m_state == Open;
}

bool PersistentConnectionManager::IsOpening() const {
  std::lock_guard const guard(m_lock);
  return m_state == Opening;
}

bool PersistentConnectionManager::IsUDPListening() const {
  std::lock_guard const guard(m_lock);
  return m_udpListener != -1;
}

int PersistentConnectionManager::CopyPersistentUDPListener() {
  std::lock_guard const guard(m_lock);
  return std::exchange(m_udpListener, -1);
}

void PersistentConnectionManager::CopyListenerToPersistentUDP(int socket) {
  std::lock_guard const guard(m_lock);
  if (m_udpListener != -1 && m_udpListener != socket) SocketHelpers::CloseAnySocket(m_udpListener);
  m_udpListener = socket;
}

void PersistentConnectionManager::StopUDPListener() {
  std::lock_guard const guard(m_lock);
  if (m_udpListener != -1) SocketHelpers::CloseAnySocket(std::exchange(m_udpListener, -1));
}

PersistentConnectionManager::State PersistentConnectionManager::GetState() const {
  std::lock_guard const guard(m_lock);
  return m_state;
}

std::uint32_t PersistentConnectionManager::HeartbeatInterval() const {
  std::lock_guard const guard(m_lock);
  return m_heartbeatInterval;
}

std::uint16_t PersistentConnectionManager::MissedHeartbeats() const {
  std::lock_guard const guard(m_lock);
  return m_missedHeartbeats;
}

bool PersistentConnectionManager::UDPReceived() const {
  std::lock_guard const guard(m_lock);
  return m_udpReceived;
}

std::uint32_t PersistentConnectionManager::RetryCount() const {
  std::lock_guard const guard(m_lock);
  return m_retryCount;
}

// ---- forwarding -------------------------------------------------------------------------------

void PersistentConnectionManager::ForwardMessage(std::string const& address, std::uint32_t length,
                                                 std::string const& payload) {
  std::optional<IPSubnetUnified> subnet;
  std::uint16_t port = 0;
  {
    std::lock_guard const guard(m_lock);
    subnet = m_data.subnet;
    port = m_data.listenPort;
  }
  std::size_t const taken = std::min<std::size_t>({length, payload.size(), kListenerBufferSize});
  std::vector<std::uint8_t> buffer(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(taken));
  std::size_t const room = kListenerBufferSize - buffer.size();
  buffer.insert(buffer.end(), UDP_TRAILER.begin(),
                UDP_TRAILER.begin() + static_cast<std::ptrdiff_t>(std::min(room, UDP_TRAILER.size())));
  try {
    IPAddressUnified target = TryTextToIPAddress(ConstData(address));
    if (!target.IsValid() || address.empty()) {
      Log("Forward request dropped: '" + address + "' is not an IP address.", true);
      return;
    }
    target.unmapToIPV4();
    if (!subnet || !InSubnet(target, *subnet)) {
      Log("Forward request dropped: " + address + " is outside the agent's own subnet.", true);
      return;
    }
    DatagramKind const kind =
        ParseListenerDatagram(ConstData(buffer.data(), buffer.data() + buffer.size()), IPAddressUnified()).kind;
    if (kind != DatagramKind::Command && kind != DatagramKind::PeerCommand) {
      Log("Forward request dropped: its payload is no notification datagram.", true);
      return;
    }
    UnifiedSockAddr destination{};
    socklen_t destinationLength = 0;
    int family = AF_INET;
    if (target.IsIPv4()) {
      destination.v4.sin_family = AF_INET;
      destination.v4.sin_port = htons(port);
      std::memcpy(&destination.v4.sin_addr, target.FamilyBytes().begin(), 4);
      destinationLength = sizeof destination.v4;
    } else {
      family = AF_INET6;
      destination.v6.sin6_family = AF_INET6;
      destination.v6.sin6_port = htons(port);
      std::memcpy(&destination.v6.sin6_addr, target.FamilyBytes().begin(), 16);
      destinationLength = sizeof destination.v6;
    }
    int const socket = SocketHelpers::createASocketForMe(family, TimeInterval(0), SOCK_DGRAM, 0, true);
    if (socket == -1) {
      Log("ERROR: unable to send packet (Error #" + std::to_string(errno) + ").");
      return;
    }
    ssize_t const sent = ::sendto(socket, buffer.data(), buffer.size(), 0, &destination.generic, destinationLength);
    int const error = errno;
    SocketHelpers::CloseAnySocket(socket);
    if (sent < 0)
      Log("ERROR: unable to send packet (Error #" + std::to_string(error) + ").");
    else if (std::size_t(sent) != buffer.size())
      Log("ERROR: " + std::to_string(sent) + " bytes of message sent, " + std::to_string(buffer.size()) + " expected.");
    else
      Log("Sent UDP message to " + address + ".", true);
  } catch (...) {
    Log("Failure sending UDP message to " + address + ".");
  }
}
