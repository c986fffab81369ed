#pragma once
// The ICMP sockets that relay selection probes with: one raw socket per address family, the
// socket operations it needs, and the wait for the first answer on any of them. Opening a raw
// socket needs the agent's root privileges.
//
// An IPv4 raw socket delivers whole IP packets (read them with IP4PacketIgnoringLength); an IPv6
// raw socket delivers the ICMPv6 message alone, and the system computes ICMPv6 checksums.

#include <sys/time.h>

#include <cstdint>
#include <vector>

#include "Core/Buffers.h"
#include "Core/SharingPtr.h"
#include "Core/Time.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/UnifiedSockAddr.h"
#include "Network/Sockets/SocketIPAddressList.h"

// Whole milliseconds, truncated towards zero; beyond what 32 bits hold, 2,147,483,647.
std::int32_t AsIntMillisecond(TimeInterval interval);
// Seconds and microseconds, both negative for a negative interval; beyond 2,147,483,647 s,
// 2,147,483,647 s and 999,999 µs.
timeval AsTimeVal(TimeInterval interval);

// One ICMP socket of one family. A socket that could not be opened keeps the error number and
// no descriptor; relay selection passes it over.
class FamiliedSocket {
 public:
  explicit FamiliedSocket(std::int16_t family);
  FamiliedSocket(FamiliedSocket const&) = delete;
  FamiliedSocket& operator=(FamiliedSocket const&) = delete;
  ~FamiliedSocket();

  std::int16_t Family() const { return m_family; }
  // -1 when the socket was opened.
  std::int32_t ErrorCode() const { return m_errorCode; }
  int Descriptor() const { return m_descriptor; }

 private:
  std::int16_t m_family;
  std::int32_t m_errorCode = -1;
  int m_descriptor = -1;
};

namespace MacintoshPlatform {

// A raw ICMP (AF_INET) or ICMPv6 (AF_INET6) socket. A failure throws SocketError with the
// system's error number (EAFNOSUPPORT for another family).
int OpenICMPSocket(std::int16_t family);
void CloseICMPSocket(int descriptor);
void Bind(int descriptor, SocketIPAddressNode const& node);
// Sends the message to the destination (port 0). The last argument is not needed here.
void Send(int descriptor, IPAddressUnified const& destination, ConstData message, std::uint8_t);
// Nothing to do: the system computes ICMPv6 checksums.
void InsertIPV6Checksum(int descriptor, IPAddressUnified const& address, Data message);
// IP_TTL, or IPV6_UNICAST_HOPS for IPv6.
void SetOutgoingTimeToLive(int descriptor, bool isIPv6, std::uint8_t hopLimit);
void SetReceiveTimeout(int descriptor, TimeInterval timeout);
// Waits up to the time-out (the largest interval: not at all) for a datagram on any of the
// sockets and reads one, from the first ready socket in vector order, into the buffer's free
// room. False when nothing came.
bool GetUsAnAnswer(std::vector<SharingPtr<FamiliedSocket>> const& sockets, Buffer& buffer,
                   TimeInterval timeout, UnifiedSockAddr& sender);
// Reads one datagram into the buffer's free room and advances its cursor; false when none is
// waiting on a non-blocking socket. Other failures throw SocketError.
bool Receive(int descriptor, Buffer& buffer, UnifiedSockAddr& sender);
// The process identifier in 16 bits, the identifier of every echo request the process sends.
std::uint16_t ICMPProcessIdentifier();

}  // namespace MacintoshPlatform

// The sole owner of an ICMP socket descriptor; closing failures are swallowed.
class AutoICMPSocket {
 public:
  explicit AutoICMPSocket(int descriptor = -1) : m_descriptor(descriptor) {}
  AutoICMPSocket(AutoICMPSocket const&) = delete;
  AutoICMPSocket& operator=(AutoICMPSocket const&) = delete;
  ~AutoICMPSocket();
  int Get() const { return m_descriptor; }

 private:
  int m_descriptor;
};
