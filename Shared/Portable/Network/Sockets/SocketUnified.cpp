#include "Network/Sockets/SocketUnified.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

SocketUnified::SocketUnified(TimeInterval timeout, SocketCloseBehavior closeBehavior)
    : m_timeout(timeout), m_errorCode(EBADF), m_closeBehavior(closeBehavior) {}

SocketUnified::~SocketUnified() { ShutdownSocket(m_closeBehavior, false); }

bool SocketUnified::AdoptDescriptor(int descriptor) {
  AccessLocker locker(m_lock);
  if (IsShutDownForGood()) return false;
  ShutdownSocketNoLock(m_closeBehavior);
  m_descriptor.store(descriptor, std::memory_order_release);
  return true;
}

void SocketUnified::ShutdownSocket(SocketCloseBehavior closeBehavior, bool forGood) {
  AccessLocker locker(m_lock);
  ShutdownSocketNoLock(closeBehavior);
  if (!IsShutDownForGood()) m_shutDownForGood.store(forGood, std::memory_order_release);
}

void SocketUnified::ShutdownSocketNoLock(SocketCloseBehavior) {
  m_errorCode.store(EBADF, std::memory_order_release);
  // The descriptor is withdrawn before it is closed, so that a reader without the lock does not
  // pick up a number the system may already have given to another file.
  int const descriptor = m_descriptor.exchange(-1, std::memory_order_acq_rel);
  int error = 0;
  if (descriptor != -1) {
    // Shutting down first wakes a thread blocked in a read or write on the descriptor; closing
    // alone would leave it blocked.
    ::shutdown(descriptor, SHUT_RDWR);
    if (::close(descriptor) != 0) error = errno;
  }
  m_connected.store(false, std::memory_order_release);
  m_errorCode.store(error, std::memory_order_release);
}
