#pragma once
// Thin wrappers of single socket system calls: each calls the function of its name and turns a
// result of -1 into the exception ThrowSocketError chooses for errno. AutoSOCKET owns one
// descriptor.

#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

#include "Core/Buffers.h"

namespace Sockets {

enum ShutdownType : std::int32_t { ShutdownReceive = 0, ShutdownSend = 1, ShutdownBoth = 2 };

void closesocket(int descriptor);
// A close-on-exec descriptor.
int socket(int family, int type, int protocol);
// Marks the descriptor close-on-exec; never throws.
void DisableInheritance(int descriptor) noexcept;
void setsockopt(int descriptor, int level, int option, void const* value, socklen_t length);
// The integer as a 4-byte option value.
void setsockopt(int descriptor, int level, int option, std::int32_t value);
void connect(int descriptor, sockaddr const* address, socklen_t length);
void bind(int descriptor, sockaddr const* address, socklen_t length);
void listen(int descriptor, int backlog);
// The accepted descriptor, close-on-exec.
int accept(int descriptor, sockaddr* address, socklen_t* length);
// Receives into the buffer's free room and advances its cursor by the count, which it returns.
std::uint64_t recv(int descriptor, Buffer& buffer, int flags);
// Sends what is left of the buffer and advances its cursor by the count sent, which it returns.
// A peer that has gone makes this throw, never raise SIGPIPE: the agent must not die of it.
std::uint64_t send(int descriptor, ConstBuffer& buffer, int flags);
// The number of ready descriptors.
int poll(pollfd* descriptors, nfds_t count, int milliseconds);
// ShutdownReceive, ShutdownSend, or both for any other value.
void shutdown(int descriptor, ShutdownType how);
void SetNonBlocking(int descriptor);
// Closing then discards unsent data and resets the connection.
void DisableLinger(int descriptor);
// Nothing to start on this platform.
void StartupOnce();

}  // namespace Sockets

// The sole owner of a socket descriptor (-1 for none).
class AutoSOCKET {
 public:
  AutoSOCKET() = default;
  explicit AutoSOCKET(int descriptor) : m_descriptor(descriptor) {}
  AutoSOCKET(AutoSOCKET const&) = delete;
  AutoSOCKET& operator=(AutoSOCKET const&) = delete;
  // Closes the descriptor; a failure to close is swallowed.
  ~AutoSOCKET();

  int Get() const { return m_descriptor; }
  // Hands the descriptor over; the owner is left with none.
  int Release();
  // Closes the descriptor held and takes the new one.
  void Reset(int descriptor = -1);

  // Closes a descriptor other than -1 through Sockets::closesocket.
  static void DisposeSOCKET(int descriptor);

 private:
  int m_descriptor = -1;
};
