#pragma once
// The fluent builder through which socket users make a SocketUnified: every setter returns the
// builder, and Finish hands the caller a new socket object of its own.

#include <cstdint>

#include "Core/AutoPtr.h"
#include "Core/Time.h"
#include "Network/Sockets/SocketIPAddressList.h"
#include "Network/Sockets/SocketUnified.h"

class SocketBuilder {
 public:
  // An IPv4 TCP stream, 30 s, combined stack wanted, no descriptor until it is needed, close
  // behaviour 0, and the address 0.0.0.0 port 0.
  SocketBuilder();

  SocketBuilder& IPv4();
  SocketBuilder& IPv6();
  SocketBuilder& Timeout(TimeInterval timeout);
  SocketBuilder& Stream();
  SocketBuilder& Datagram();
  SocketBuilder& UseCombinedStack(bool use);
  // The descriptor is made by Finish, not on first use.
  SocketBuilder& Create();
  SocketBuilder& CloseBehavior(SocketUnified::SocketCloseBehavior behavior);

  AutoPtr<SocketUnified> Finish() const;

 private:
  std::int16_t m_family;
  TimeInterval m_timeout;
  int m_socketType;
  int m_protocol;
  bool m_useCombinedStack = true;
  bool m_createAtOnce = false;
  SocketUnified::SocketCloseBehavior m_closeBehavior{};
  SocketIPAddressNode m_address;
};
