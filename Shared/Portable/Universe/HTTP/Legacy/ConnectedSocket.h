#pragma once
// The connection objects of the older serving path: ConnectedSocket, an accepted socket that
// speaks plain HTTP or TLS and decides which on its first read; HTTPRequestParameters, one
// request over it; SocketSet, the poll entries a host waits on; and CloseSocketIfNecessary,
// which decides after a response whether the connection stays open. A socket and a set belong
// to one thread at a time and hold no locks.

#include <poll.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Time.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Network/Address/IPAddressUnified.h"
#include "Network/Sockets/Sockets.h"
#include "Network/URL/URL.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRules.h"

namespace zn {
struct HTTPServerConfiguration;
}
class HTTPResponseWriter;

class ConnectedSocket {
 public:
  ConnectedSocket() = default;
  // Takes the descriptor over. An empty context: plain HTTP only. With a context the
  // configuration's DetectTls says whether the first byte decides (a method's first letter
  // is plain HTTP) or every connection is TLS.
  ConnectedSocket(int descriptor, SharedSslContext context, IPAddressUnified const& client,
                  zn::HTTPServerConfiguration const& configuration);
  ConnectedSocket(ConnectedSocket&& other) noexcept;
  ConnectedSocket& operator=(ConnectedSocket&& other) noexcept;
  ConnectedSocket(ConnectedSocket const&) = delete;
  ConnectedSocket& operator=(ConnectedSocket const&) = delete;
  ~ConnectedSocket();

  // Shuts the connection down and closes it for good; shutdown failures are logged on "debug".
  void Reset();
  // Plain or TLS, once. A peer that closed before its first byte raises SocketClosedError.
  void Initialize();
  // Into the buffer's room (0 when it has none), initialising first. A plain peer that
  // closed raises SocketClosedError; a TLS read of nothing returns 0.
  std::uint64_t Read(Buffer& buffer);
  // Without consuming and without initialising.
  std::uint64_t Peek(Buffer& buffer);
  // What the socket takes now of the input's rest (a plain socket never waits); the cursor
  // advances by it.
  std::uint64_t Write(ConstBuffer& input);
  bool IsSSLPending() const;
  bool UsingSSL() const { return !m_session.IsEmpty(); }
  AutoX509 GetClientCertificate() const;
  // The certificates the client sent beside its own (as OpenSSL keeps them on a server: without
  // the client's certificate), not verified; empty without TLS.
  AutoX509Stack GetClientCertificateChain() const;

  int Descriptor() const { return m_socket.Get(); }
  bool IsOpen() const { return m_socket.Get() != -1; }
  bool IsInitialized() const { return m_initialized; }
  IPAddressUnified const& ClientAddress() const { return m_client; }
  // 1: the client certificate was validated (by the host); 0 until then.
  std::int32_t CertificateState() const { return m_certificateState; }
  void SetCertificateState(std::int32_t state) { m_certificateState = state; }

 private:
  AutoSOCKET m_socket;
  OwnedSSL m_session;
  SharedSslContext m_context;
  IPAddressUnified m_client;
  bool m_initialized = false;
  bool m_detect = false;
  std::int32_t m_certificateState = 0;
};

// One request of the older path. The body starts with the leftover bytes that arrived with
// the head.
struct HTTPRequestParameters {
  // The address before the first "," of "X-Forwarded-For" when it reads as one, else the
  // client's; computed on the first call and kept.
  IPAddressUnified const& GetForwardedOrClientIPAddress() const;
  // Takes up to the buffer's room of the leftover bytes; the count.
  std::uint64_t TakeLeftover(Buffer& buffer);
  std::uint64_t LeftoverRemaining() const { return leftover.size() - leftoverRead; }

  ConnectedSocket connection;
  HTTPMethod method = HTTPMethod::GET;
  URL url;
  HTTPHeaders headers;
  std::string leftover;
  std::size_t leftoverRead = 0;
  IPAddressUnified clientAddress;
  mutable IPAddressUnified forwardedOrClient;
  TimeInterval processingTime;
};

class SocketSet {
 public:
  SocketSet();

  // A new entry for the socket, or its events added to the one it has; the entry's index.
  std::size_t Insert(pollfd const& entry);
  // The events added for the socket; -1 is ignored.
  void Set(int socket, short events);
  void AddReadSocket(int socket) { Set(socket, POLLIN); }
  void AddWriteSocket(int socket) { Set(socket, POLLOUT); }
  bool IsEmpty() const { return m_entries.empty(); }
  std::size_t Size() const { return m_entries.size(); }
  short RequestedEvents(int socket) const;
  // Polls for the interval's whole milliseconds (system errors thrown); an empty set sleeps
  // that long instead, not at all below one millisecond.
  void Select(TimeInterval interval);
  bool ReadyForRead(int socket) const;
  bool ReadyForWrite(int socket) const;

 private:
  short ReturnedEvents(int socket) const;

  std::unordered_map<int, std::size_t> m_index;
  std::vector<pollfd> m_entries;
};

// Whether the one socket becomes readable, or writable, within the interval.
bool SelectReadSocket(int socket, TimeInterval interval);
bool SelectWriteSocket(int socket, TimeInterval interval);

// Keeps the connection when keep-alive is on, the response both started and finished, and
// the request's "Connection" is absent or not "close" (any case); otherwise resets it.
void CloseSocketIfNecessary(HTTPRequestParameters& request, zn::HTTPServerConfiguration const& configuration,
                            HTTPResponseWriter const& writer);
// True when the request's first "Connection" value is "close" in any letter case.
bool RequestAsksToClose(HTTPHeaders const& headers);
