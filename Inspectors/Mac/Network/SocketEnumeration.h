#pragma once
// Every IPv4 and IPv6 TCP and UDP socket held by a process of this machine, as one snapshot: the
// kernel's socket tables joined by inode to the descriptors of each process. Other users'
// descriptor folders are readable only by the superuser, so the walk refuses to run for anyone
// else rather than answer with part of the machine.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Core/NullOr.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Network/Address/IPAddressUnified.h"

enum IPProtocolType : std::uint32_t { kProtocolTCP = 1, kProtocolUDP = 2 };

// The state codes content knows sockets by.
enum SocketStateCode : std::uint32_t {
  kStateClosed = 1,
  kStateListening = 2,
  kStateSynSent = 3,
  kStateSynReceived = 4,
  kStateEstablished = 5,
  kStateFinWait1 = 6,
  kStateFinWait2 = 7,
  kStateCloseWait = 8,
  kStateClosing = 9,
  kStateLastAck = 10,
  kStateTimeWait = 11,
  kStateDeleteTcb = 12,
  kStateUnknown = 13,
  kStateUnavailable = 14,
  kStateUdp = 15,
};

class inspector_socket {
 public:
  // The remote part is dropped unless the socket is TCP and neither closed nor listening: the
  // kernel's tables show a zero peer there, which is no peer at all.
  inspector_socket(IPPortAddress const& local, NullOr<IPPortAddress> const& remote, IPProtocolType protocol,
                   pid_t pid, std::uint32_t state, NullOr<std::uint64_t> const& roundTripMicroseconds);

  IPPortAddress const& Local() const { return m_local; }
  NullOr<IPPortAddress> const& Remote() const { return m_remote; }
  IPProtocolType Protocol() const { return m_protocol; }
  pid_t Pid() const { return m_pid; }
  std::uint32_t State() const { return m_state; }
  NullOr<std::uint64_t> const& RoundTrip() const { return m_rtt; }

  // "socket".
  static char const* TypeName();

 private:
  IPPortAddress m_local;
  NullOr<IPPortAddress> m_remote;
  IPProtocolType m_protocol;
  pid_t m_pid;
  std::uint32_t m_state;
  NullOr<std::uint64_t> m_rtt;
};

class InsufficientPrivileges : public InspectorDefinedError {
 public:
  ConstData Message() const override;
};

namespace MacintoshPlatform {

// The kernel's TCP state number (1 ESTABLISHED ... 11 CLOSING) as a state code; a number the
// kernel does not define gives kStateUnknown.
std::uint32_t TranslateState(std::uint32_t kernelState);

// One socket of the kernel's tables, before its holders are known.
struct TableSocket {
  IPPortAddress local;
  IPPortAddress remote;
  IPProtocolType protocol = kProtocolTCP;
  std::uint32_t kernelState = 0;
};

// Sockets by inode.
using SocketTable = std::unordered_map<std::uint64_t, TableSocket>;

// Table lines longer than this are skipped whole: a cut line could name a wrong inode.
inline constexpr std::size_t kLongestTableLine = 512;

// Adds the sockets of one text table in the layout of /proc/net/tcp (ipv6 for tcp6 and udp6).
// The header and every line that does not parse are skipped; sockets without an inode (no
// holder any more) are left out.
void AddTableText(std::string_view text, bool ipv6, IPProtocolType protocol, SocketTable& table);

// The inode of a descriptor link's text "socket:[N]"; 0 for any other text.
std::uint64_t SocketInodeOfLink(std::string_view link);

// The whole machine's TCP and UDP sockets under the system root. The kernel's tables come from
// its socket-diagnostics interface when the root is the real one and it answers, else from the
// text tables. Order: process ids ascending, then descriptors ascending; a socket held by two
// processes is listed twice. InsufficientPrivileges unless the user id is 0.
std::vector<inspector_socket> ListSockets();

// The sockets of the tables' text files under the system root alone.
SocketTable ReadTextTables();
// The sockets by socket-diagnostics dump; false when the kernel does not answer it.
bool ReadDiagnosticTables(SocketTable& table);

// Where the walk learns the user id: the process's own, or a test's.
using UserIdSource = uid_t (*)();
UserIdSource SetUserIdSource(UserIdSource source);

// How the walk reads the table files and the kernel's dump answers: the system's read, or a
// test's (one that is interrupted by signals, say). Returns the one it replaces; null restores
// the system's.
using ReadFunction = ssize_t (*)(int fd, void* buffer, std::size_t size);
ReadFunction SetReadFunction(ReadFunction read);

class SocketIterator {
 public:
  void Start();
  bool Finished() const { return m_position >= m_sockets.size(); }
  inspector_socket Next();

 private:
  std::uint32_t m_position = 0;
  std::vector<inspector_socket> m_sockets;
};

}  // namespace MacintoshPlatform
