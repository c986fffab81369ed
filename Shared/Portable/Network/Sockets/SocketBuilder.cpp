#include "Network/Sockets/SocketBuilder.h"

#include <netinet/in.h>
#include <sys/socket.h>

SocketBuilder::SocketBuilder()
    : m_family(AF_INET),
      m_timeout(TimeInterval::FromSeconds(30)),
      m_socketType(SOCK_STREAM),
      m_protocol(IPPROTO_TCP),
      m_address(IPAddressUnified::IPv4(0, 0, 0, 0), 0, false) {}

SocketBuilder& SocketBuilder::IPv4() {
  m_family = AF_INET;
  return *this;
}

SocketBuilder& SocketBuilder::IPv6() {
  m_family = AF_INET6;
  return *this;
}

SocketBuilder& SocketBuilder::Timeout(TimeInterval timeout) {
  m_timeout = timeout;
  return *this;
}

SocketBuilder& SocketBuilder::Stream() {
  m_socketType = SOCK_STREAM;
  m_protocol = IPPROTO_TCP;
  return *this;
}

SocketBuilder& SocketBuilder::Datagram() {
  m_socketType = SOCK_DGRAM;
  m_protocol = 0;
  return *this;
}

SocketBuilder& SocketBuilder::UseCombinedStack(bool use) {
  m_useCombinedStack = use;
  return *this;
}

SocketBuilder& SocketBuilder::Create() {
  m_createAtOnce = true;
  return *this;
}

SocketBuilder& SocketBuilder::CloseBehavior(SocketUnified::SocketCloseBehavior behavior) {
  m_closeBehavior = behavior;
  return *this;
}

AutoPtr<SocketUnified> SocketBuilder::Finish() const {
  return AutoPtr<SocketUnified>(new SocketUnified(m_family, m_timeout, m_socketType, m_protocol,
                                                  m_useCombinedStack, m_createAtOnce, m_closeBehavior,
                                                  m_address));
}
