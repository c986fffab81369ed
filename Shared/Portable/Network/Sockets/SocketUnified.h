#pragma once
// SocketUnified: a socket object of either IP family that is reopened with another family on
// demand, records the last error, and can be shut down from another thread (the request
// watchdog) while its owner blocks on it.
//
// Only the owner closes the descriptor. Another thread that shuts the socket down for good only
// shuts the connection down, which ends the owner's blocked call; the number stays the owner's
// until its next close, so it cannot be handed to a file that another thread opens meanwhile
// and then read or written by the owner's late call. Creating, replacing, shutting down and
// closing the descriptor take the object's recursive lock; the descriptor and the error code
// may be read from any thread.

#include <sys/types.h>

#include <atomic>
#include <cstdint>

#include "Core/AccessLock.h"
#include "Core/Time.h"
#include "Network/Sockets/SocketIPAddressList.h"

class SocketUnified {
 public:
  // How the caller wants the socket closed. Every close takes the same sequence on this
  // platform, so the value is carried but not used.
  enum SocketCloseBehavior : std::int32_t {};

  // Without a descriptor unless createAtOnce asks for one; the error code starts at EBADF.
  SocketUnified(std::int16_t family, TimeInterval timeout, int socketType, int protocol,
                bool useCombinedStack, bool createAtOnce, SocketCloseBehavior closeBehavior,
                SocketIPAddressNode const& address);
  // An IPv4 TCP socket for a descriptor that the caller adopts. A time-out of 0 or less leaves
  // it unsupervised.
  SocketUnified(TimeInterval timeout, SocketCloseBehavior closeBehavior);
  SocketUnified(SocketUnified const&) = delete;
  SocketUnified& operator=(SocketUnified const&) = delete;
  // Closes the descriptor.
  ~SocketUnified();

  // Closes any descriptor and creates one of the stored family (IPv6 with the combined stack
  // wanted and offered); returns 0 or the error number, which it also records.
  int CreateSocketInternal();
  // Keeps a descriptor of that family (or a combined one), else replaces it; false once the
  // object was shut down for good.
  bool ReopenSocketWithNewFamily(std::int16_t family);
  // A blocking connect, creating the descriptor when there is none. A failure closes the
  // descriptor, so the next connect starts afresh.
  bool ConnectSocket(SocketIPAddressNode const& node);
  // sendto the node; the system's result, -1 without a descriptor.
  ssize_t DoSendTo(void const* bytes, std::size_t length, int flags, SocketIPAddressNode const& node);
  bool SetBroadcast(bool on);

  // Safe from any thread. For good: shuts the connection down in both directions, which wakes
  // the owner's blocked call, and makes the object final (a mark nothing clears), but leaves
  // the closing to the owner. Not for good: the owner's close (shut down, then closed).
  void ShutdownSocket(SocketCloseBehavior closeBehavior, bool forGood);
  // The owner's close without taking the lock; the caller holds it.
  void ShutdownSocketNoLock(SocketCloseBehavior closeBehavior);

  // Takes ownership of an open descriptor, closing the one held before. A socket shut down for
  // good takes none: the answer is false and the descriptor stays the caller's.
  bool AdoptDescriptor(int descriptor);

  void SetSocketIPAddress(SocketIPAddressNode const& node) { m_address = node; }
  // errno when true, 0 when false.
  void PickUpErrorCode(bool failed);
  // EBADF: no operation was possible.
  void InitErrorCode();

  std::int16_t Family() const { return m_family; }
  TimeInterval Timeout() const { return m_timeout; }
  int SocketType() const { return m_socketType; }
  int Protocol() const { return m_protocol; }
  bool UsesCombinedStack() const { return m_useCombinedStack; }
  bool IsCombined() const { return m_combined; }
  SocketIPAddressNode const& Address() const { return m_address; }
  SocketCloseBehavior CloseBehavior() const { return m_closeBehavior; }
  // A descriptor of the connection of the caller's own (close-on-exec), made under the lock so
  // that it never copies a number being let go; -1 when there is no descriptor or the object
  // was shut down for good. A thread that may outlive the object's owner reads and writes
  // through such a copy: the owner's close cannot hand its number to another file.
  int DuplicateDescriptor();
  // -1 when there is none.
  int Descriptor() const { return m_descriptor.load(std::memory_order_acquire); }
  bool IsConnected() const { return m_connected.load(std::memory_order_acquire); }
  bool IsBroadcast() const { return m_broadcast; }
  // 0 after a successful operation, else the system's error number; EBADF before any.
  int ErrorCode() const { return m_errorCode.load(std::memory_order_acquire); }
  bool IsShutDownForGood() const { return m_shutDownForGood.load(std::memory_order_acquire); }

 private:
  // The owner's close after the object became final, so that the number is let go.
  bool CloseWhenFinal();

  std::int16_t m_family;
  TimeInterval const m_timeout;
  int m_socketType;
  int m_protocol;
  bool m_useCombinedStack;
  bool m_combined = false;
  SocketIPAddressNode m_address;
  std::atomic<std::int32_t> m_errorCode;
  SocketCloseBehavior const m_closeBehavior;
  std::atomic<int> m_descriptor{-1};
  std::atomic<bool> m_connected{false};
  bool m_broadcast = false;
  std::atomic<bool> m_shutDownForGood{false};
  AccessLock m_lock;
};
