#pragma once
// HostSelector: the candidate relays of one host list handed out nearest first. Hosts of the
// best priority are considered until they are used up; among them the order is drawn at random
// in proportion to their weights, then settled by network distance, which ICMP echo requests
// sent with a rising time-to-live measure: an answer to an echo sent with TTL t puts the host at
// most t - 1 routers away, and a router's time-exceeded report for TTL t puts it at least t away
// and names that router.
//
// Every datagram read here comes from a raw socket, which delivers whatever arrives: a packet
// is read only within its received length, and a packet that is malformed, foreign or about
// another host changes nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Network/Address/UnifiedSockAddr.h"
#include "Network/HostSelection/HostInfo.h"

class CpuBudget;

// Every host of the list was handed out.
class NoMoreHosts : public DebuggableException {};
// An ICMPv6 error too short to hold the request it quotes.
class BadIP6Packet : public DebuggableException {};

// The raw-socket operations the selector probes with; the system's unless a caller gives
// another (tests count what is sent).
class ICMPProbePort {
 public:
  ICMPProbePort() = default;
  ICMPProbePort(ICMPProbePort const&) = delete;
  ICMPProbePort& operator=(ICMPProbePort const&) = delete;
  virtual ~ICMPProbePort() = default;

  // A descriptor, or -1 with the error number set.
  virtual int Open(std::int16_t family, std::int32_t& error) = 0;
  virtual void Close(int descriptor) = 0;
  virtual void SetOutgoingTimeToLive(int descriptor, bool isIPv6, std::uint8_t ttl) = 0;
  // Throws SocketError, SocketBusyError, SocketAddrInUse or SocketFileLimit.
  virtual void Send(int descriptor, IPAddressUnified const& destination, ConstData message, std::uint8_t ttl) = 0;
  // Waits up to the time-out for one datagram on any of the descriptors and reads it into the
  // buffer's room; false when nothing came.
  virtual bool Receive(std::vector<int> const& descriptors, Buffer& buffer, TimeInterval timeout,
                       UnifiedSockAddr& sender) = 0;

  // The system's raw ICMP sockets.
  static ICMPProbePort& System();
};

// One open ICMP socket of one family; the last holder closes it.
struct ProbeSocket {
  std::int16_t family = 0;
  std::int32_t errorCode = -1;
  int descriptor = -1;
};

// What the selector works with besides the hosts. Unset members take the system's socket
// operations, no processor budget, the debug log and the system clock.
struct HostSelectorServices {
  ICMPProbePort* probe = nullptr;
  CpuBudget* budget = nullptr;
  // One finished line of the selection log, without its prefix.
  std::function<void(std::string_view)> log;
  // The echo identifier; -1 takes the process's.
  std::int32_t identifier = -1;
};

class HostSelector {
 public:
  static constexpr std::size_t kLogLineCapacity = 1024;
  static constexpr std::size_t kDatagramCapacity = 1000;

  // The outcome of one packet: whether it changed what is known of a host, and whether it was
  // an echo reply that did.
  struct PacketResult {
    bool changed = false;
    bool echoReplyChanged = false;
  };

  HostSelector(std::vector<HostSelectorEntry> hosts, std::uint8_t maximumTTL, TimeInterval pingDelay,
               HostSelectorEntry const& lastSelected, bool minimalRepetitions, TimeInterval responseWait,
               HostSelectorServices services = {});
  HostSelector(HostSelector const&) = delete;
  HostSelector& operator=(HostSelector const&) = delete;
  ~HostSelector();

  // Opens one socket per family of the ordering mode; SocketError with the last error number
  // when none could be opened.
  void SetupListeningSockets(ResolveHostAddressesOrderingMode mode);
  void ReCreateListeningSockets();
  // The next host, nearest first; NoMoreHosts when the list is used up.
  HostSelectorEntry SelectHost();

  static bool LessPriority(HostSelectorEntry const& a, HostSelectorEntry const& b);
  static bool LessMaximumDistance(HostSelectorEntry const& a, HostSelectorEntry const& b);
  int IndexToSocketForFamily(std::int16_t family) const;
  void SetAllReceiveTimeouts(TimeInterval timeout) { m_receiveTimeout = timeout; }
  void CheckInvariant() const {}

  // Reads one received datagram from the sender; exposed for the packet tests and the fuzzer.
  PacketResult ProcessIncomingPacket(ConstData datagram, IPAddressUnified sender);

  std::vector<HostSelectorEntry> const& Hosts() const { return m_hosts; }
  std::uint8_t PingTTL() const { return m_pingTTL; }
  std::uint16_t Identifier() const { return m_identifier; }
  // Test support: the hosts from position `current` to the end form the priority group, probed
  // at the TTL given.
  void BeginPriorityGroupForTesting(std::size_t current, std::uint8_t pingTTL);

 private:
  class Line;

  void SendPing(HostSelectorEntry const& host);
  int SendPingsToThisDistance();
  void InvestigateThisDistance();
  void NextPingTTL();
  void MakePriorityGroup();
  void MakeDistanceGroup();
  // Whether an answer came, and its effect.
  bool ReceiveOneAnswer(PacketResult& result);
  PacketResult ProcessEchoReply(ConstData body, bool isIPv6, std::uint8_t replyTTL);
  PacketResult ProcessTimeExceeded(ConstData body, bool isIPv6, IPAddressUnified const& router);
  PacketResult ProcessHostUnreachable(ConstData body, bool isIPv6);
  void Balance();
  void Write(std::string_view line) const;
  // A draw in [0, bound), bound > 0.
  std::uint64_t Draw(std::uint64_t bound);

  std::vector<HostSelectorEntry> m_hosts;
  std::uint8_t m_maximumTTL;
  TimeInterval m_pingDelay;
  HostSelectorEntry m_lastSelected;
  bool m_minimalRepetitions;
  TimeInterval m_responseWait;
  HostSelectorServices m_services;
  ICMPProbePort& m_probe;
  ResolveHostAddressesOrderingMode m_mode{};
  std::vector<std::int16_t> m_families;
  std::vector<std::shared_ptr<ProbeSocket>> m_sockets;
  TimeInterval m_receiveTimeout;
  std::uint16_t m_identifier;
  std::size_t m_current = 0;
  std::size_t m_priorityEnd = 0;
  std::size_t m_distanceEnd = 0;
  std::uint8_t m_pingTTL = 1;
  // The weighted draw's own generator, seeded once: the process's rand() belongs to others.
  std::mt19937_64 m_random;
};
