#include "Network/Sockets/SocketUnified.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "Network/Sockets/SocketHelpers.h"

SocketUnified::SocketUnified(std::int16_t family, TimeInterval timeout, int socketType, int protocol,
                             bool useCombinedStack, bool createAtOnce, SocketCloseBehavior closeBehavior,
                             SocketIPAddressNode const& address)
    : m_family(family),
      m_timeout(timeout),
      m_socketType(socketType),
      m_protocol(protocol),
      m_useCombinedStack(useCombinedStack),
      m_address(address),
      m_errorCode(EBADF),
      m_closeBehavior(closeBehavior) {
  if (createAtOnce) CreateSocketInternal();
}

SocketUnified::SocketUnified(TimeInterval timeout, SocketCloseBehavior closeBehavior)
    : SocketUnified(AF_INET, timeout, SOCK_STREAM, IPPROTO_TCP, false, false, closeBehavior,
                    SocketIPAddressNode()) {}

SocketUnified::~SocketUnified() {
  AccessLocker locker(m_lock);
  ShutdownSocketNoLock(m_closeBehavior);
}

int SocketUnified::CreateSocketInternal() {
  AccessLocker locker(m_lock);
  ShutdownSocketNoLock(m_closeBehavior);
  if (IsShutDownForGood()) {
    InitErrorCode();
    return EBADF;
  }
  bool const combinedWanted = m_useCombinedStack && SocketHelpers::IsCombinedIPV6AndIPV4Stack();
  std::int16_t const family = combinedWanted ? std::int16_t(AF_INET6) : m_family;
  int const descriptor =
      SocketHelpers::createASocketForMe(family, m_timeout, m_socketType, m_protocol, m_useCombinedStack);
  if (descriptor == -1) {
    PickUpErrorCode(true);
    return ErrorCode();
  }
  m_descriptor.store(descriptor, std::memory_order_release);
  m_family = family;
  m_combined = combinedWanted;
  m_errorCode.store(0, std::memory_order_release);
  return 0;
}

bool SocketUnified::CloseWhenFinal() {
  if (!IsShutDownForGood()) return false;
  ShutdownSocketNoLock(m_closeBehavior);
  InitErrorCode();
  return true;
}

bool SocketUnified::ReopenSocketWithNewFamily(std::int16_t family) {
  AccessLocker locker(m_lock);
  if (CloseWhenFinal()) return false;
  if (Descriptor() != -1 && (family == m_family || m_combined)) return true;
  ShutdownSocketNoLock(m_closeBehavior);
  m_family = family;
  CreateSocketInternal();
  return Descriptor() != -1;
}

bool SocketUnified::ConnectSocket(SocketIPAddressNode const& node) {
  InitErrorCode();
  {
    AccessLocker locker(m_lock);
    // A descriptor that was only shut down would still connect: the object is final.
    if (CloseWhenFinal()) return false;
  }
  if (Descriptor() == -1 && !ReopenSocketWithNewFamily(node.Family())) return false;
  m_address = node;
  m_connected.store(false, std::memory_order_release);
  if (::connect(Descriptor(), node.SocketAddress(), node.Length()) == 0) {
    AccessLocker locker(m_lock);
    // A shut-down that came between the test above and the connect found nothing connected to
    // shut down: the connection is the object's no longer.
    if (CloseWhenFinal()) return false;
    m_connected.store(true, std::memory_order_release);
    m_errorCode.store(0, std::memory_order_release);
    return true;
  }
  int const error = errno;
  {
    // Under the lock, so that a shut-down from another thread never reaches a number that this
    // close has just let go.
    AccessLocker locker(m_lock);
    ShutdownSocketNoLock(m_closeBehavior);
  }
  m_errorCode.store(error, std::memory_order_release);
  return false;
}

ssize_t SocketUnified::DoSendTo(void const* bytes, std::size_t length, int flags,
                                SocketIPAddressNode const& node) {
  InitErrorCode();
  int const descriptor = Descriptor();
  if (descriptor == -1 || IsShutDownForGood()) return -1;
  // A peer that has gone makes the call fail instead of raising SIGPIPE.
  ssize_t const result =
      ::sendto(descriptor, bytes, length, flags | MSG_NOSIGNAL, node.SocketAddress(), node.Length());
  PickUpErrorCode(result == -1);
  return result;
}

bool SocketUnified::SetBroadcast(bool on) {
  InitErrorCode();
  int const descriptor = Descriptor();
  if (descriptor == -1) return false;
  int const value = on ? 1 : 0;
  if (::setsockopt(descriptor, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) != 0) return false;
  m_broadcast = on;
  return true;
}

void SocketUnified::ShutdownSocket(SocketCloseBehavior closeBehavior, bool forGood) {
  AccessLocker locker(m_lock);
  if (!forGood) {
    ShutdownSocketNoLock(closeBehavior);
    return;
  }
  InitErrorCode();
  int const descriptor = Descriptor();
  // Shutting down wakes a thread blocked in a read, a write or a connect on the descriptor;
  // the number stays taken until the owner closes it.
  if (descriptor != -1) ::shutdown(descriptor, SHUT_RDWR);
  m_connected.store(false, std::memory_order_release);
  m_shutDownForGood.store(true, std::memory_order_release);
  m_errorCode.store(0, std::memory_order_release);
}

void SocketUnified::ShutdownSocketNoLock(SocketCloseBehavior) {
  InitErrorCode();
  // Withdrawn before it is closed, so that a reader without the lock does not pick up a number
  // the system may already have given to another file.
  int const descriptor = m_descriptor.exchange(-1, std::memory_order_acq_rel);
  int error = 0;
  if (descriptor != -1) {
    ::shutdown(descriptor, SHUT_RDWR);
    if (SocketHelpers::CloseAnySocket(descriptor) != 0) error = errno;
  }
  m_connected.store(false, std::memory_order_release);
  m_errorCode.store(error, std::memory_order_release);
}

bool SocketUnified::AdoptDescriptor(int descriptor) {
  AccessLocker locker(m_lock);
  if (IsShutDownForGood()) return false;
  ShutdownSocketNoLock(m_closeBehavior);
  m_descriptor.store(descriptor, std::memory_order_release);
  return true;
}

int SocketUnified::DuplicateDescriptor() {
  AccessLocker locker(m_lock);
  int const descriptor = Descriptor();
  if (descriptor == -1 || IsShutDownForGood()) return -1;
  return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
}

void SocketUnified::PickUpErrorCode(bool failed) {
  m_errorCode.store(failed ? errno : 0, std::memory_order_release);
}

void SocketUnified::InitErrorCode() { m_errorCode.store(EBADF, std::memory_order_release); }
