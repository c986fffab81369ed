#pragma once
// What the platform's socket system offers, and the free functions every socket user shares:
// creating a descriptor of the right family, closing one without throwing, telling local names
// apart, and keeping descriptors within what a select set can hold.

#include <sys/select.h>

#include <cstdint>

#include "Core/StringFamily/UStringRef.h"
#include "Core/Time.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"

// One process-wide record, constructed during static initialisation. This platform offers both
// families and the combined stack for the life of the process, so every flag is set then.
class OSSocketCapabilities {
 public:
  explicit OSSocketCapabilities(bool all)
      : m_ipv4Available(all), m_ipv6Available(all), m_combinedStack(all), m_initializedProperly(all) {}

  static OSSocketCapabilities& The();
  // Reports a socket system that did not start; the answer is what the capability test gives.
  static bool FailWithMessage(char const* message);

  bool m_ipv4Available;
  bool m_ipv6Available;
  bool m_combinedStack;
  bool m_initializedProperly;
};

namespace SocketHelpers {

using StartupCallback = void (*)();

// Sets every capability; the arguments are not needed on this platform.
bool InitializeSocketSupport(int, int, StartupCallback);
bool IsInitializedProperly();
// Empty when the socket system started, else "Failed to initialize socket system".
char const* GetStartupFailureMessage();

// AF_INET and AF_INET6 by their flags; any other family is not available.
bool IsProtocolFamilyAvailable(int family, int = 0, int = 0);
// One IPv6 socket also carries IPv4 traffic as IPv4-mapped addresses.
bool IsCombinedIPV6AndIPV4Stack();

// A new close-on-exec descriptor, or -1 with errno set. With the combined stack wanted and
// offered the descriptor is IPv6 and also serves IPv4. No system time-out is armed: the
// time-out is the business of the socket's watchdog.
int createASocketForMe(int family, TimeInterval timeout, int type, int protocol, bool useCombinedStack);
// The result of close(); never throws.
int CloseAnySocket(int descriptor);

int LastSocketError();

// "localhost", "127.0.0.1" or "::1", ASCII case ignored.
bool IsLocalAddress(UStringRef<UTF8> const& text);
char const* LocalHostName();
// "localhost" in any case; with the flag also this machine's host name, case ignored.
bool isLocalHostName(UStringRef<UTF8> const& text, bool alsoThisHost);

// Lowers the soft limit of open descriptors to FD_SETSIZE when it is higher, so that every
// descriptor fits a select set.
void CheckFDSetSize();
// Sets the descriptor's bit and raises the running highest descriptor plus one (select's first
// argument) to cover it; a descriptor that does not fit the set is left out.
void addToFDSet(int descriptor, fd_set& set, int& highestPlusOne);

// The setting text of the IP family order: "Ipv6ThenIpv4" gives IPV6ThenIPV4, "OnlyIpv4"
// OnlyIPV4 (ASCII case ignored), every other text IPV4ThenIPV6.
ResolveHostAddressesOrderingMode GetEnumResolveHostAddressesOrderingModeFromOptionString(
    UStringRef<UTF8> const& text);

}  // namespace SocketHelpers
