#include "Client/Relays/Candidates/HostSelector.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Files/FileIO.h"
#include "Network/Address/IPAddressText.h"
#include "Network/ICMP/ICMPMessage.h"
#include "Network/ICMP/ICMPSockets.h"
#include "Network/ICMP/IP4Packet.h"
#include "Network/Sockets/HostAddressResolver.h"
#include "Network/Sockets/SocketErrors.h"

namespace {

constexpr std::uint8_t kUnreachable = 255;
constexpr std::uint8_t kUnanswered = 255;
constexpr std::size_t kIP6HeaderSize = 40;
constexpr std::size_t kEchoHeaderSize = 8;  // type, code, checksum, identifier, sequence
constexpr std::size_t kQuotedIP6EchoSize = kIP6HeaderSize + kEchoHeaderSize + 16;
constexpr unsigned kBalanceEvery = 16;

class SystemProbe final : public ICMPProbePort {
 public:
  int Open(std::int16_t family, std::int32_t& error) override {
    try {
      return MacintoshPlatform::OpenICMPSocket(family);
    } catch (SocketError const& e) {
      error = e.Code();
      return -1;
    }
  }
  void Close(int descriptor) override { MacintoshPlatform::CloseICMPSocket(descriptor); }
  void SetOutgoingTimeToLive(int descriptor, bool isIPv6, std::uint8_t ttl) override {
    MacintoshPlatform::SetOutgoingTimeToLive(descriptor, isIPv6, ttl);
  }
  void Send(int descriptor, IPAddressUnified const& destination, ConstData message, std::uint8_t ttl) override {
    MacintoshPlatform::Send(descriptor, destination, message, ttl);
  }
  bool Receive(std::vector<int> const& descriptors, Buffer& buffer, TimeInterval timeout,
               UnifiedSockAddr& sender) override {
    std::vector<pollfd> polled;
    for (int const descriptor : descriptors) polled.push_back(pollfd{descriptor, POLLIN, 0});
    std::int32_t const milliseconds = std::max<std::int32_t>(0, AsIntMillisecond(timeout));
    int const ready = ::poll(polled.data(), polled.size(), milliseconds);
    if (ready == -1) {
      if (errno == EINTR) return false;
      throw SocketError(errno);
    }
    for (pollfd const& entry : polled)
      if ((entry.revents & POLLIN) != 0) return MacintoshPlatform::Receive(entry.fd, buffer, sender);
    return false;
  }
};

bool SameAddress(IPAddressUnified const& a, IPAddressUnified const& b) {
  return a.GetFamily() == b.GetFamily() && a.AddressBytes() == b.AddressBytes();
}

bool SameAddressAndZone(IPAddressUnified const& a, IPAddressUnified const& b) {
  return SameAddress(a, b) && a.Zone() == b.Zone();
}

std::int16_t FamilyOf(IPAddressUnified const& address) { return address.IsIPv6() ? AF_INET6 : AF_INET; }

IPAddressUnified AddressFromBytes(ConstData bytes, bool isIPv6) {
  if (isIPv6) {
    IPAddressUnified::Bytes raw{};
    std::memcpy(raw.data(), bytes.begin(), 16);
    return IPAddressUnified::IPv6(raw);
  }
  return IPAddressUnified::IPv4(bytes[0], bytes[1], bytes[2], bytes[3]);
}

std::string AddressText(IPAddressUnified const& address) {
  IPAddressText const text = IPAddressToText(address);
  return std::string(text.c_str(), text.size());
}

std::string HostText(HostSelectorEntry const& host) {
  return AddressText(host.address) + ":" + std::to_string(host.port) + " at " + std::to_string(host.knownHops) +
         "-" + std::to_string(host.distance);
}

}  // namespace

ICMPProbePort& ICMPProbePort::System() {
  static SystemProbe probe;
  return probe;
}

HostSelector::HostSelector(std::vector<HostSelectorEntry> hosts, std::uint8_t maximumTTL, TimeInterval pingDelay,
                           HostSelectorEntry const& lastSelected, bool minimalRepetitions,
                           TimeInterval responseWait, HostSelectorServices services)
    : m_hosts(std::move(hosts)),
      m_maximumTTL(maximumTTL),
      m_pingDelay(pingDelay),
      m_lastSelected(lastSelected),
      m_minimalRepetitions(minimalRepetitions),
      m_responseWait(responseWait),
      m_services(std::move(services)),
      m_probe(m_services.probe != nullptr ? *m_services.probe : ICMPProbePort::System()),
      m_receiveTimeout(responseWait),
      m_identifier(m_services.identifier >= 0 ? static_cast<std::uint16_t>(m_services.identifier)
                                               : MacintoshPlatform::ICMPProcessIdentifier()),
      m_random(std::random_device{}()) {
  std::stable_sort(m_hosts.begin(), m_hosts.end(), LessPriority);
}

HostSelector::~HostSelector() = default;

bool HostSelector::LessPriority(HostSelectorEntry const& a, HostSelectorEntry const& b) {
  return a.priority < b.priority;
}

bool HostSelector::LessMaximumDistance(HostSelectorEntry const& a, HostSelectorEntry const& b) {
  return a.distance < b.distance;
}

void HostSelector::Write(std::string_view line) const {
  if (line.empty()) return;
  line = line.substr(0, kLogLineCapacity);
  if (m_services.log) {
    m_services.log(line);
  } else {
    std::string text = "RelaySelectLog: ";
    text.append(line);
    EMsg::VerboseMessage(text);
  }
}

void HostSelector::Balance() {
  if (m_services.budget != nullptr) m_services.budget->Balance();
}

std::uint64_t HostSelector::Draw(std::uint64_t bound) {
  return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(m_random);
}

int HostSelector::IndexToSocketForFamily(std::int16_t family) const {
  for (std::size_t i = 0; i < m_sockets.size(); ++i)
    if (m_sockets[i]->family == family) return static_cast<int>(i);
  return -1;
}

void HostSelector::SetupListeningSockets(ResolveHostAddressesOrderingMode mode) {
  m_mode = mode;
  IPFamilyOrderings const orderings = IPFamilyOrderings::determineIPFamilyOrderings(mode);
  m_families.clear();
  for (std::uint32_t i = 0; i < orderings.Count(); ++i) m_families.push_back(orderings[i]);
  m_sockets.clear();
  std::int32_t lastError = EAFNOSUPPORT;
  for (std::int16_t const family : m_families) {
    std::int32_t error = 0;
    int const descriptor = m_probe.Open(family, error);
    if (descriptor == -1) {
      lastError = error;
      Write("SetupListeningSockets: can't create socket for family " + std::to_string(family) +
            ", error number = " + std::to_string(error));
      continue;
    }
    ICMPProbePort* const probe = &m_probe;
    m_sockets.emplace_back(new ProbeSocket{family, -1, descriptor}, [probe](ProbeSocket* socket) {
      probe->Close(socket->descriptor);
      delete socket;
    });
  }
  if (m_sockets.empty()) throw SocketError(lastError);
}

void HostSelector::ReCreateListeningSockets() {
  Write("Re-creating sockets");
  SetupListeningSockets(m_mode);
}

void HostSelector::SendPing(HostSelectorEntry const& host) {
  IPAddressUnified destination = host.address;
  destination.unmapToIPV4();
  bool const isIPv6 = destination.IsIPv6();
  int const index = IndexToSocketForFamily(FamilyOf(destination));
  std::string const ttl = std::to_string(m_pingTTL);
  if (index == -1 || m_sockets[static_cast<std::size_t>(index)]->descriptor == -1) {
    Write("Not pinging " + AddressText(destination) + " at TTL " + ttl);
    return;
  }
  int const descriptor = m_sockets[static_cast<std::size_t>(index)]->descriptor;
  unsigned char echo[4 + 16];
  ConstData const target = destination.FamilyBytes();
  Data const echoRest = Data(echo, sizeof echo) << ICMPEcho{m_identifier, static_cast<std::uint16_t>(m_pingTTL << 8), target};
  ConstData const echoBytes(echo, static_cast<std::size_t>(echoRest.begin() - echo));
  unsigned char message[4 + sizeof echo];
  Data const rest = Data(message, sizeof message)
                    << ICMPMessage(isIPv6 ? ICMPTypes::kV6EchoRequest : ICMPTypes::kEchoRequest, 0, echoBytes);
  Data const written(message, rest.begin());
  if (isIPv6) MacintoshPlatform::InsertIPV6Checksum(descriptor, destination, written);
  m_probe.Send(descriptor, destination, written, m_pingTTL);
  Write("Pinging " + AddressText(destination) + " at TTL " + ttl);
}

int HostSelector::SendPingsToThisDistance() {
  int unanswered = 0;
  std::int64_t account = 0;
  unsigned hostsSeen = 0;
  for (std::size_t i = m_current; i < m_priorityEnd; ++i) {
    if (++hostsSeen % kBalanceEvery == 0) Balance();
    HostSelectorEntry const& host = m_hosts[i];
    IPAddressUnified family = host.address;
    family.unmapToIPV4();
    if (IndexToSocketForFamily(FamilyOf(family)) == -1) continue;
    if (host.knownHops >= m_pingTTL || host.distance < m_pingTTL || host.probeHopLimit < m_pingTTL) continue;
    if (account >= 1000) {
      std::int64_t const milliseconds = account / 1000;
      account %= 1000;
      TimeInterval const window = TimeInterval::FromMilliseconds(milliseconds);
      if (!(m_receiveTimeout == window)) SetAllReceiveTimeouts(window);
      auto const deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
      while (unanswered > 0) {
        PacketResult result;
        if (!ReceiveOneAnswer(result)) break;
        if (result.changed) --unanswered;
        if (result.echoReplyChanged) return unanswered;
        if (std::chrono::steady_clock::now() >= deadline) break;
      }
    }
    std::string const address = AddressText(host.address);
    try {
      SendPing(host);
      ++unanswered;
    } catch (SocketBusyError const&) {
      Write("SocketBusyError, not pinging " + address);
    } catch (SocketAddrInUse const&) {
      Write("SocketAddrInUse, not pinging " + address);
    } catch (SocketFileLimit const&) {
      Write("SocketFileLimit, not pinging " + address);
    } catch (SocketError const& e) {
      Write("SocketError, not pinging " + address + " error = " + std::to_string(e.Code()));
    }
    account += m_pingDelay.Microseconds();
  }
  return unanswered;
}

void HostSelector::InvestigateThisDistance() {
  Write("Setting TTL to " + std::to_string(m_pingTTL));
  for (auto const& socket : m_sockets)
    m_probe.SetOutgoingTimeToLive(socket->descriptor, socket->family == AF_INET6, m_pingTTL);
  Write("Sending pings");
  int const detour = int(m_lastSelected.distance) + 1;
  int sweeps = 1;
  if (m_minimalRepetitions) {
    sweeps = m_pingTTL == detour ? 2 : 1;
  } else if (m_pingTTL == detour) {
    sweeps = 4;
  } else {
    sweeps = m_pingTTL <= 3 ? 3 : (m_pingTTL <= 7 ? 2 : 1);
  }
  for (int sweep = 0; sweep < sweeps; ++sweep) {
    int unanswered = SendPingsToThisDistance();
    if (unanswered <= 0) continue;
    SetAllReceiveTimeouts(m_responseWait);
    auto const deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(std::max<std::int64_t>(0, m_responseWait.Microseconds()));
    unsigned answers = 0;
    for (;;) {
      PacketResult result;
      if (!ReceiveOneAnswer(result)) break;
      if (result.changed) --unanswered;
      if (++answers % kBalanceEvery == 0) Balance();
      if (unanswered <= 0 || std::chrono::steady_clock::now() >= deadline) break;
    }
  }
}

void HostSelector::NextPingTTL() {
  int const t = m_pingTTL;
  int const n = t + 1 + t / 10;
  int const x = m_lastSelected.distance;
  int const maximum = m_maximumTTL;
  int next = maximum;
  if (t < x && x < n) {
    next = x;
  } else if (x == t && t + 1 < n) {
    next = t + 1;
  } else if (n < maximum) {
    next = n;
  } else if (maximum - 1 > t) {
    next = maximum - 1;
  }
  m_pingTTL = static_cast<std::uint8_t>(next);
}

void HostSelector::MakePriorityGroup() {
  if (m_current != m_priorityEnd) return;
  if (m_current >= m_hosts.size()) throw NoMoreHosts();
  auto const first = m_hosts.begin() + static_cast<std::ptrdiff_t>(m_current);
  auto const last = std::upper_bound(first, m_hosts.end(), *first, LessPriority);
  std::size_t const end = static_cast<std::size_t>(last - m_hosts.begin());
  std::uint64_t total = 0;
  for (std::size_t i = m_current; i < end; ++i) total += m_hosts[i].weight;
  std::uint32_t const size = static_cast<std::uint32_t>(end - m_current);
  for (std::size_t i = m_current; i < end; ++i) {
    m_hosts[i].priorityGroupSize = size;
    m_hosts[i].priorityGroupWeight = static_cast<std::uint32_t>(total);
  }
  std::size_t front = m_current;
  if (size != 0 && size == m_lastSelected.priorityGroupSize && total == m_lastSelected.priorityGroupWeight) {
    for (std::size_t i = front; i < end; ++i) {
      if (SameAddressAndZone(m_hosts[i].address, m_lastSelected.address) && m_hosts[i].port == m_lastSelected.port) {
        std::swap(m_hosts[i], m_hosts[front]);
        total -= m_hosts[front].weight;
        ++front;
      }
    }
  }
  while (total != 0 && front < end) {
    std::uint64_t rest = Draw(total);
    std::size_t i = front;
    while (i + 1 < end && m_hosts[i].weight <= rest) {
      rest -= m_hosts[i].weight;
      ++i;
    }
    std::swap(m_hosts[i], m_hosts[front]);
    total -= m_hosts[front].weight;
    ++front;
  }
  for (std::size_t i = front; i + 1 < end; ++i) std::swap(m_hosts[i], m_hosts[i + Draw(end - i)]);
  m_priorityEnd = end;
  m_distanceEnd = m_current;
  m_pingTTL = 1;
}

void HostSelector::MakeDistanceGroup() {
  if (m_current != m_distanceEnd) return;
  Balance();
  MakePriorityGroup();
  auto const first = m_hosts.begin() + static_cast<std::ptrdiff_t>(m_current);
  auto const last = m_hosts.begin() + static_cast<std::ptrdiff_t>(m_priorityEnd);
  while (m_pingTTL < m_maximumTTL) {
    InvestigateThisDistance();
    std::stable_sort(first, last, LessMaximumDistance);
    if (m_hosts[m_current].distance != kUnanswered) break;
    ReCreateListeningSockets();
    Balance();
    NextPingTTL();
  }
  std::size_t end = m_current + 1;
  while (end < m_priorityEnd && m_hosts[end].distance == m_hosts[m_current].distance) ++end;
  m_distanceEnd = end;
}

HostSelectorEntry HostSelector::SelectHost() {
  MakeDistanceGroup();
  while (m_hosts[m_current].knownHops == kUnreachable) {
    ++m_current;
    MakeDistanceGroup();
  }
  Write("Selecting " + HostText(m_hosts[m_current]));
  return m_hosts[m_current++];
}

void HostSelector::BeginPriorityGroupForTesting(std::size_t current, std::uint8_t pingTTL) {
  m_current = std::min(current, m_hosts.size());
  m_priorityEnd = m_hosts.size();
  m_distanceEnd = m_current;
  m_pingTTL = pingTTL;
}

bool HostSelector::ReceiveOneAnswer(PacketResult& result) {
  std::vector<int> descriptors;
  for (auto const& socket : m_sockets) descriptors.push_back(socket->descriptor);
  unsigned char room[kDatagramCapacity];
  Buffer buffer(Data(room, sizeof room));
  UnifiedSockAddr sender{};
  if (!m_probe.Receive(descriptors, buffer, m_receiveTimeout, sender)) return false;
  result = ProcessIncomingPacket(buffer.Filled(), IPAddressUnified(sender));
  return true;
}

HostSelector::PacketResult HostSelector::ProcessIncomingPacket(ConstData datagram, IPAddressUnified sender) {
  sender.unmapToIPV4();
  if (!sender.IsValid()) return {};
  try {
    if (sender.IsIPv4()) {
      IP4Packet packet;
      datagram >> IP4PacketIgnoringLength{packet};
      if (packet.header.protocol != IPPROTO_ICMP) {
        Write("message is not ICMP");
        return {};
      }
      ICMPMessage const message(packet.payload);
      switch (message.type) {
        case ICMPTypes::kEchoReply:
          return ProcessEchoReply(message.body, false, packet.header.timeToLive);
        case ICMPTypes::kDestinationUnreachable:
          return ProcessHostUnreachable(message.body, false);
        case ICMPTypes::kTimeExceeded:
          return ProcessTimeExceeded(message.body, false, packet.header.source);
        default:
          return {};
      }
    }
    if (datagram.size() > kIP6HeaderSize && (datagram[0] >> 4) == 6) datagram = datagram.From(kIP6HeaderSize);
    ICMPMessage message;
    datagram >> ICMPMessageIgnoringChecksum{message};
    switch (message.type) {
      case ICMPTypes::kV6EchoReply:
        return ProcessEchoReply(message.body, true, m_maximumTTL);
      case ICMPTypes::kV6DestinationUnreachable:
        return ProcessHostUnreachable(message.body, true);
      case ICMPTypes::kV6TimeExceeded:
        return ProcessTimeExceeded(message.body, true, sender);
      default:
        return {};
    }
  } catch (std::exception const& e) {
    Write(std::string("Received a packet causing exception: ") + e.what());
  } catch (...) {
    Write("Received a packet we don't understand.");
  }
  return {};
}

HostSelector::PacketResult HostSelector::ProcessEchoReply(ConstData body, bool isIPv6, std::uint8_t replyTTL) {
  ICMPEcho echo;
  body >> echo;
  std::size_t const expected = isIPv6 ? 16 : 4;
  if (echo.identifier != m_identifier || echo.data.size() != expected) {
    Write("ProcessEchoReply - bad identifier or length, id=" + std::to_string(echo.identifier) +
          " len=" + std::to_string(echo.data.size()));
    return {};
  }
  int p = echo.sequence >> 8;
  if (p == 0 || p > m_pingTTL) {
    Write("ProcessEchoReply - bad reply TTL =" + std::to_string(p) + " pingTTL=" + std::to_string(m_pingTTL));
    return {};
  }
  IPAddressUnified const target = AddressFromBytes(echo.data, isIPv6);
  int const r = replyTTL;
  if (r < p && p + r <= 29 && (p - r) % 2 == 0) p = (p - r) / 2;
  auto const d = static_cast<std::uint8_t>(p - 1);
  PacketResult result;
  for (std::size_t i = m_current; i < m_priorityEnd; ++i) {
    HostSelectorEntry& host = m_hosts[i];
    if (!SameAddress(host.address, target) || host.distance <= d) continue;
    host.distance = d;
    host.knownHops = std::min(host.knownHops, d);
    result.changed = true;
  }
  result.echoReplyChanged = result.changed;
  Write("Received echo reply from " + AddressText(target) + " at distance " + std::to_string(d));
  return result;
}

HostSelector::PacketResult HostSelector::ProcessTimeExceeded(ConstData body, bool isIPv6,
                                                             IPAddressUnified const& router) {
  ICMPError error;
  body >> error;
  IPAddressUnified target;
  ICMPMessage inner;
  std::string const prefix = isIPv6 ? "Bad ipv6 " : "Bad ";
  if (isIPv6) {
    if (error.offending.size() < kQuotedIP6EchoSize) {
      Write("Bad ipv6 packet length=" + std::to_string(error.offending.size()));
      throw BadIP6Packet();
    }
    error.offending.From(kIP6HeaderSize) >> ICMPMessageIgnoringChecksum{inner};
  } else {
    IP4Packet quoted;
    error.offending >> IP4PacketIgnoringLength{quoted};
    if (quoted.header.protocol != IPPROTO_ICMP) return {};
    quoted.payload >> ICMPMessageIgnoringChecksum{inner};
    target = quoted.header.destination;
  }
  std::uint8_t const requestType = isIPv6 ? ICMPTypes::kV6EchoRequest : ICMPTypes::kEchoRequest;
  if (inner.type != requestType || inner.code != 0) {
    Write(prefix + (isIPv6 ? "type or code, type=" : "reply type or code, type=") + std::to_string(inner.type) +
          " code=" + std::to_string(inner.code));
    return {};
  }
  ICMPEcho echo;
  inner.body >> echo;
  if (echo.identifier != m_identifier) {
    Write(prefix + "identifier=" + std::to_string(echo.identifier));
    return {};
  }
  int const f = echo.sequence >> 8;
  if (f < 1 || f > m_pingTTL) {
    Write(prefix + "failedTTL=" + std::to_string(f) + " pingTTL=" + std::to_string(m_pingTTL));
    return {};
  }
  if (isIPv6) target = AddressFromBytes(echo.data, true);
  PacketResult result;
  auto const failed = static_cast<std::uint8_t>(f);
  for (std::size_t i = m_current; i < m_priorityEnd; ++i) {
    HostSelectorEntry& host = m_hosts[i];
    if (!SameAddressAndZone(host.address, target) || host.knownHops >= failed || host.distance <= failed) continue;
    host.knownHops = failed;
    if (failed <= HostSelectorEntry::kGatewayCapacity) host.gatewayAddresses[failed - 1] = router;
    result.changed = true;
  }
  Write("Received time exceeded for " + AddressText(target) + " at distance " + std::to_string(f) +
        " from gateway " + AddressText(router));
  return result;
}

HostSelector::PacketResult HostSelector::ProcessHostUnreachable(ConstData body, bool isIPv6) {
  ICMPError error;
  body >> error;
  IPAddressUnified target;
  if (isIPv6) {
    if (error.offending.size() < kQuotedIP6EchoSize) {
      Write("Bad ipv6 packet length=" + std::to_string(error.offending.size()));
      throw BadIP6Packet();
    }
    target = AddressFromBytes(error.offending.From(kIP6HeaderSize + kEchoHeaderSize), true);
  } else {
    IP4Packet quoted;
    error.offending >> IP4PacketIgnoringLength{quoted};
    target = quoted.header.destination;
  }
  PacketResult result;
  for (std::size_t i = m_current; i < m_priorityEnd; ++i) {
    HostSelectorEntry& host = m_hosts[i];
    if (!SameAddressAndZone(host.address, target) || host.knownHops == kUnreachable ||
        host.distance != kUnanswered)
      continue;
    host.knownHops = kUnreachable;
    result.changed = true;
  }
  Write("Received host unreachable for " + AddressText(target));
  return result;
}
