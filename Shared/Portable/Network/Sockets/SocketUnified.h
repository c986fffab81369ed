#pragma once
// SocketUnified: a socket object that another thread (the request watchdog) can shut down while
// the owner blocks on it. The time-out is fixed at construction and the descriptor is read
// without the lock, so both may be polled from any thread; creating, replacing and shutting down
// the descriptor take the object's recursive lock.

#include <atomic>
#include <cstdint>

#include "Core/AccessLock.h"
#include "Core/Time.h"

class SocketUnified {
 public:
  // How the caller wants the socket closed. Every close takes the same sequence on this
  // platform, so the value is carried but not used.
  enum SocketCloseBehavior : std::int32_t {};

  // A socket without a descriptor. A time-out of 0 or less leaves it unsupervised.
  SocketUnified(TimeInterval timeout, SocketCloseBehavior closeBehavior);
  SocketUnified(SocketUnified const&) = delete;
  SocketUnified& operator=(SocketUnified const&) = delete;
  // Shuts the socket down (not for good) and closes it.
  ~SocketUnified();

  TimeInterval Timeout() const { return m_timeout; }
  // -1 while the socket is closed.
  int Descriptor() const { return m_descriptor.load(std::memory_order_acquire); }
  // 0 after a successful operation, else the system's error number; EBADF before any.
  int ErrorCode() const { return m_errorCode.load(std::memory_order_acquire); }
  bool IsShutDownForGood() const { return m_shutDownForGood.load(std::memory_order_acquire); }

  // Takes ownership of an open descriptor, closing the one held before. A socket shut down for
  // good takes none: the answer is false and the descriptor stays the caller's.
  bool AdoptDescriptor(int descriptor);

  // Under the lock: shuts the descriptor down in both directions and closes it, records the
  // result of the close, and marks the object final when asked (a mark that nothing clears).
  // Throws nothing of its own.
  void ShutdownSocket(SocketCloseBehavior closeBehavior, bool forGood);
  // The same without the lock and without the mark; the caller holds the lock.
  void ShutdownSocketNoLock(SocketCloseBehavior closeBehavior);

 private:
  TimeInterval const m_timeout;
  std::atomic<std::int32_t> m_errorCode;
  SocketCloseBehavior const m_closeBehavior;
  std::atomic<int> m_descriptor{-1};
  std::atomic<bool> m_connected{false};
  std::atomic<bool> m_shutDownForGood{false};
  AccessLock m_lock;
};
