#pragma once
// Name resolution: a host text (a name, a numeric address, or empty for this machine) and a port
// become socket addresses, one IP family at a time, in the order the agent's IP-family setting
// chooses. Nothing is cached: every resolver asks the system anew.

#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Bytes.h"
#include "Core/StringFamily/UStringRef.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Network/Sockets/SocketIPAddressList.h"

// The families a mode tries, in order; each at most once and only when the platform offers it.
class IPFamilyOrderings {
 public:
  static IPFamilyOrderings determineIPFamilyOrderings(ResolveHostAddressesOrderingMode mode);
  // Skips a family already present or not offered.
  void addFamily(std::int16_t family);

  std::uint32_t Count() const { return m_count; }
  std::int16_t operator[](std::uint32_t index) const { return m_families[index]; }

 private:
  std::int16_t m_families[2] = {0, 0};
  std::uint32_t m_count = 0;
};

class HostAddressResolver {
 public:
  // The flags, protocol and socket type go to getaddrinfo as its hints. A combined-stack
  // resolver asked for passive addresses of a named host serves IPv6 alone.
  HostAddressResolver(UStringRef<UTF8> const& host, std::uint16_t port, ResolveHostAddressesOrderingMode mode,
                      bool useCombinedStack, int flags, int protocol, int socketType);
  HostAddressResolver(HostAddressResolver const&) = delete;
  HostAddressResolver& operator=(HostAddressResolver const&) = delete;
  ~HostAddressResolver();

  // Serves the next family that yields addresses and returns it (AF_INET or AF_INET6), or 0
  // when no family is left. The list stays the resolver's: with the fresh flag each call starts
  // a new one (the previous is deleted, and out is null when nothing was found); without it the
  // next family's nodes are appended to the one list. A failed look-up is an empty answer.
  int GetAddressesForIPAddressFamily(SocketIPAddressList*& out, bool fresh);

  ResolveHostAddressesOrderingMode Mode() const { return m_mode; }
  bool Combined() const { return m_combined; }

 private:
  void AddLookedUp(int family);

  std::int32_t m_index = -1;
  IPFamilyOrderings m_orderings;
  std::unique_ptr<SocketIPAddressList> m_list;
  std::string m_host;
  std::uint16_t m_port;
  ResolveHostAddressesOrderingMode m_mode;
  bool m_combined;
  int m_flags;
  int m_protocol;
  int m_socketType;
};

// The system resolver's entry for an IPv4 name, built in the caller's entry and buffer (which
// holds the names and addresses the entry points to); null when the name is unknown or the
// buffer too small. Safe on any thread.
hostent* MultiPlatformGetHostByName(char const* name, hostent* entry, Data buffer);

// Every address of the name: those of the mode's first family, then those of its second; empty
// when nothing is found.
std::vector<IPAddressUnified> NameToIPAddresses(UStringRef<UTF8> const& name,
                                                ResolveHostAddressesOrderingMode mode);
