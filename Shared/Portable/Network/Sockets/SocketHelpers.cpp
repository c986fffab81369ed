#include "Network/Sockets/SocketHelpers.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "Core/Ascii/Ascii.h"

namespace {
OSSocketCapabilities gCapabilities(true);

ConstData Bytes(UStringRef<UTF8> const& text) { return ConstData(text.begin(), text.end()); }
}  // namespace

OSSocketCapabilities& OSSocketCapabilities::The() { return gCapabilities; }

bool OSSocketCapabilities::FailWithMessage(char const*) { return false; }

namespace SocketHelpers {

bool InitializeSocketSupport(int, int, StartupCallback) {
  OSSocketCapabilities& c = OSSocketCapabilities::The();
  c.m_ipv4Available = c.m_ipv6Available = c.m_combinedStack = c.m_initializedProperly = true;
  return true;
}

bool IsInitializedProperly() { return OSSocketCapabilities::The().m_initializedProperly; }

char const* GetStartupFailureMessage() {
  return IsInitializedProperly() ? "" : "Failed to initialize socket system";
}

bool IsProtocolFamilyAvailable(int family, int, int) {
  OSSocketCapabilities const& c = OSSocketCapabilities::The();
  if (!c.m_initializedProperly)
    return OSSocketCapabilities::FailWithMessage("Socket system was not initialized properly!");
  if (family == AF_INET) return c.m_ipv4Available;
  if (family == AF_INET6) return c.m_ipv6Available;
  return false;
}

bool IsCombinedIPV6AndIPV4Stack() {
  OSSocketCapabilities const& c = OSSocketCapabilities::The();
  if (!c.m_initializedProperly)
    return OSSocketCapabilities::FailWithMessage("Socket system was not initialized properly!");
  return c.m_combinedStack;
}

int createASocketForMe(int family, TimeInterval, int type, int protocol, bool useCombinedStack) {
  if (!IsProtocolFamilyAvailable(family)) return -1;
  bool const combined = useCombinedStack && IsCombinedIPV6AndIPV4Stack();
  // Close-on-exec from the start: a child started by another thread between socket() and a
  // later fcntl() would otherwise inherit the descriptor.
  int const descriptor = ::socket(combined ? AF_INET6 : family, type | SOCK_CLOEXEC, protocol);
  if (descriptor == -1) return -1;
  if (combined) {
    int const off = 0;
    ::setsockopt(descriptor, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  }
  return descriptor;
}

int CloseAnySocket(int descriptor) { return ::close(descriptor); }

int LastSocketError() { return errno; }

bool IsLocalAddress(UStringRef<UTF8> const& text) {
  ConstData const t = Bytes(text);
  return Ascii::EqualIgnoringCase(t, "localhost"_cd) || t == "127.0.0.1"_cd || t == "::1"_cd;
}

char const* LocalHostName() { return "localhost"; }

bool isLocalHostName(UStringRef<UTF8> const& text, bool alsoThisHost) {
  if (Ascii::EqualIgnoringCase(Bytes(text), "localhost"_cd)) return true;
  if (!alsoThisHost) return false;
  char name[512];
  if (::gethostname(name, sizeof name) != 0) return false;
  name[sizeof name - 1] = 0;
  // The local code page is UTF-8 here, so the name needs no conversion.
  return Ascii::EqualIgnoringCase(Bytes(text), ConstData(std::string_view(name)));
}

void CheckFDSetSize() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  if (limit.rlim_cur <= FD_SETSIZE) return;
  limit.rlim_cur = FD_SETSIZE;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void addToFDSet(int descriptor, fd_set& set, int& highestPlusOne) {
  // A descriptor beyond the set's capacity is left out altogether: FD_SET would write past the
  // set, and a select count beyond it would make select read past it.
  if (descriptor < 0 || descriptor >= FD_SETSIZE) return;
  FD_SET(descriptor, &set);
  if (descriptor >= highestPlusOne) highestPlusOne = descriptor + 1;
}

ResolveHostAddressesOrderingMode GetEnumResolveHostAddressesOrderingModeFromOptionString(
    UStringRef<UTF8> const& text) {
  ConstData const t = Bytes(text);
  if (Ascii::EqualIgnoringCase(t, "Ipv6ThenIpv4"_cd)) return IPV6ThenIPV4;
  if (Ascii::EqualIgnoringCase(t, "OnlyIpv4"_cd)) return OnlyIPV4;
  return IPV4ThenIPV6;
}

}  // namespace SocketHelpers
