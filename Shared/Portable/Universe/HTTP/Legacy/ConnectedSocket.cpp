/*
 * Carries a request over one accepted socket, plain or TLS, and waits on sockets with poll. The
 * first Read or an explicit Initialize settles the protocol; from then on a non-empty m_session
 * routes Read, Peek and Write through TLS, and an empty one leaves them on the bare descriptor.
 * HTTPRequestParameters owns the connection along with the unread start of the body, and
 * CloseSocketIfNecessary keeps or resets that connection after the response.
 */
#include "Universe/HTTP/Legacy/ConnectedSocket.h"

#include <errno.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <chrono>
#include <string_view>
#include <thread>

#include "Core/Ascii/Ascii.h"
#include "Core/Logging/LogPort.h"
#include "Network/Sockets/SocketErrors.h"
#include "Universe/HTTP/Legacy/HTTPResponseWriter.h"
#include "Universe/HTTP/Legacy/LegacyText.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"

using legacy_detail::AddressText;
using legacy_detail::View;

namespace {

// The first letters of the methods a plain request can start with.
bool StartsPlainRequest(unsigned char byte) {
  // A TLS connection opens with a handshake record whose first byte is 22, which matches none of
  // these letters. The test is case-sensitive: a request starting with 'g' is taken as TLS.
  switch (byte) {
    case 'C':
    case 'D':
    case 'G':
    case 'H':
    case 'O':
    case 'P':
    case 'T':
      return true;
    default:
      return false;
  }
}

}  // namespace

ConnectedSocket::ConnectedSocket(int descriptor, SharedSslContext context, IPAddressUnified const& client,
                                 zn::HTTPServerConfiguration const& configuration)
    : m_socket(descriptor), m_context(std::move(context)), m_client(client), m_detect(configuration.DetectTls) {}

ConnectedSocket::ConnectedSocket(ConnectedSocket&& other) noexcept { *this = std::move(other); }

ConnectedSocket& ConnectedSocket::operator=(ConnectedSocket&& other) noexcept {
  if (this == &other) return *this;
  // Ends the connection held so far before taking over the other's. Releasing from the other
  // leaves it without a descriptor, so its destructor shuts nothing down.
  Reset();
  m_socket.Reset(other.m_socket.Release());
  m_session = OwnedSSL(other.m_session.Release());
  m_context = std::move(other.m_context);
  other.m_context = SharedSslContext();
  m_client = other.m_client;
  other.m_client = IPAddressUnified();
  m_initialized = other.m_initialized;
  m_detect = other.m_detect;
  m_certificateState = other.m_certificateState;
  return *this;
}

ConnectedSocket::~ConnectedSocket() { Reset(); }

void ConnectedSocket::Reset() {
  // Both go into locals first, so the members are already empty if a shutdown step throws, and a
  // second Reset finds -1 and returns. Locals are destroyed in reverse order: the session goes
  // before the descriptor it works on.
  AutoSOCKET socket(m_socket.Release());
  OwnedSSL session(m_session.Release());
  if (socket.Get() == -1) return;
  try {
    if (!session.IsEmpty()) {
      ERR_clear_error();
      // Only our close_notify: the peer's answer is not awaited.
      if (SSL_shutdown(session.Get()) < 0) ERR_clear_error();
    }
    Sockets::shutdown(socket.Get(), Sockets::ShutdownSend);
  } catch (...) {
    if (IsLogged("debug")) LogPortStream("debug") << "Socket shutdown error: " << HTTPPlugInExceptionText();
  }
}

void ConnectedSocket::Initialize() {
  if (m_initialized) return;
  if (!m_context.IsEmpty()) {
    bool tls = true;
    if (m_detect) {
      unsigned char first = 0;
      // m_session is still empty here, so Peek reads the bare socket with MSG_PEEK, and the byte
      // stays queued for the TLS handshake or the request parser.
      Buffer peek(Data(&first, &first + 1));
      if (Peek(peek) == 0) throw SocketClosedError();
      tls = !StartsPlainRequest(first);
    }
    if (tls) {
      // Kept local until the handshake succeeds: if SSLAccept throws, m_session stays empty and
      // m_initialized stays false.
      OwnedSSL session = CreateSSL(m_context.Get());
      SSLSetFD(session.Get(), m_socket.Get());
      SSLAccept(session.Get());
      m_session = std::move(session);
    }
  }
  m_initialized = true;
}

std::uint64_t ConnectedSocket::Read(Buffer& buffer) {
  if (buffer.RoomLength() == 0) return 0;
  Initialize();
  if (!m_session.IsEmpty()) return SSLRead(m_session.Get(), buffer);
  std::uint64_t const count = Sockets::recv(m_socket.Get(), buffer, 0);
  if (count == 0) throw SocketClosedError();
  return count;
}

std::uint64_t ConnectedSocket::Peek(Buffer& buffer) {
  if (buffer.RoomLength() == 0) return 0;
  if (!m_session.IsEmpty()) return SSLPeek(m_session.Get(), buffer);
  return Sockets::recv(m_socket.Get(), buffer, MSG_PEEK);
}

// Unlike Read, this does not initialise: where TLS is expected, Initialize or Read must have run
// first, because with an empty m_session the bytes go out plain.
std::uint64_t ConnectedSocket::Write(ConstBuffer& input) {
  if (input.RemainingLength() == 0) return 0;
  if (!m_session.IsEmpty()) return SSLWrite(m_session.Get(), input);
  // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE, which
  // ends the process by default. send may take only part: if it takes 600 of 1000 bytes, the
  // cursor moves by 600 and the caller has to offer the other 400 again.
  ssize_t const sent = ::send(m_socket.Get(), input.Cursor(), input.RemainingLength(), MSG_DONTWAIT | MSG_NOSIGNAL);
  if (sent < 0) {
    int const error = errno;
    // Nothing taken now (EWOULDBLOCK is the same number on this platform).
    if (error == EAGAIN) return 0;
    ThrowSocketError(error);
  }
  input.Advance(static_cast<std::uint64_t>(sent));
  return static_cast<std::uint64_t>(sent);
}

bool ConnectedSocket::IsSSLPending() const { return !m_session.IsEmpty() && SSL_pending(m_session.Get()) > 0; }

AutoX509 ConnectedSocket::GetClientCertificate() const {
  if (m_session.IsEmpty()) return AutoX509();
  return AutoX509(SSL_get1_peer_certificate(m_session.Get()));
}

AutoX509Stack ConnectedSocket::GetClientCertificateChain() const {
  if (m_session.IsEmpty()) return AutoX509Stack();
  STACK_OF(X509)* const chain = SSL_get_peer_cert_chain(m_session.Get());
  if (chain == nullptr) return AutoX509Stack();
  // The session keeps its own: the caller gets a copy holding its own references.
  return AutoX509Stack(X509_chain_up_ref(chain));
}

// ---------------------------------------------------------------------------------------------

IPAddressUnified const& HTTPRequestParameters::GetForwardedOrClientIPAddress() const {
  // The field is mutable so that this const call can keep its result; changes made to headers or
  // clientAddress after the first call are not picked up.
  if (!forwardedOrClient.IsValid()) {
    forwardedOrClient = ForwardedOrClientAddress(headers, clientAddress);
    // A client address that was never set still counts as computed.
    forwardedOrClient.SetValid(true);
  }
  return forwardedOrClient;
}

std::uint64_t HTTPRequestParameters::TakeLeftover(Buffer& buffer) {
  // With 10 leftover bytes and room for 4 each time, successive calls take 4, 4 and 2, then return
  // 0.
  std::uint64_t const count = std::min<std::uint64_t>(buffer.RoomLength(), LeftoverRemaining());
  if (count == 0) return 0;
  auto const* const first = reinterpret_cast<unsigned char const*>(leftover.data()) + leftoverRead;
  buffer << ConstData(first, first + count);
  leftoverRead += count;
  return count;
}

// ---------------------------------------------------------------------------------------------

SocketSet::SocketSet() { m_entries.reserve(100); }

std::size_t SocketSet::Insert(pollfd const& entry) {
  // emplace leaves an existing index alone, so a socket added for reading and for writing has one
  // pollfd with both events. Entries are not removed, which keeps the stored indexes valid.
  auto const [found, added] = m_index.emplace(entry.fd, m_entries.size());
  if (added) {
    m_entries.push_back(pollfd{entry.fd, entry.events, 0});
  } else {
    m_entries[found->second].events |= entry.events;
  }
  return found->second;
}

void SocketSet::Set(int socket, short events) {
  if (socket == -1) return;
  Insert(pollfd{socket, events, 0});
}

short SocketSet::RequestedEvents(int socket) const {
  auto const found = m_index.find(socket);
  return found == m_index.end() ? 0 : m_entries[found->second].events;
}

short SocketSet::ReturnedEvents(int socket) const {
  if (socket == -1) return 0;
  auto const found = m_index.find(socket);
  return found == m_index.end() ? 0 : m_entries[found->second].revents;
}

void SocketSet::Select(TimeInterval interval) {
  std::int64_t const milliseconds = interval.Microseconds() / 1000;
  for (pollfd& entry : m_entries) entry.revents = 0;
  if (m_entries.empty()) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return;
  }
  // 1500 microseconds wait 1 millisecond and 999 do not wait at all. A negative interval becomes
  // 0, since poll takes a negative timeout as no limit, and one too long for an int is capped.
  int const wait = milliseconds > INT32_MAX ? INT32_MAX : static_cast<int>(milliseconds < 0 ? 0 : milliseconds);
  Sockets::poll(m_entries.data(), static_cast<nfds_t>(m_entries.size()), wait);
}

bool SocketSet::ReadyForRead(int socket) const { return (ReturnedEvents(socket) & POLLIN) != 0; }

bool SocketSet::ReadyForWrite(int socket) const { return (ReturnedEvents(socket) & POLLOUT) != 0; }

bool SelectReadSocket(int socket, TimeInterval interval) {
  SocketSet set;
  set.AddReadSocket(socket);
  set.Select(interval);
  return set.ReadyForRead(socket);
}

bool SelectWriteSocket(int socket, TimeInterval interval) {
  SocketSet set;
  set.AddWriteSocket(socket);
  set.Select(interval);
  return set.ReadyForWrite(socket);
}

// ---------------------------------------------------------------------------------------------

bool RequestAsksToClose(HTTPHeaders const& headers) {
  return Ascii::EqualIgnoringCase(ConstData(View(headers.ValueOrEmpty(HTTPHeaders::Connection))),
                                  ConstData(std::string_view("close")));
}

void CloseSocketIfNecessary(HTTPRequestParameters& request, zn::HTTPServerConfiguration const& configuration,
                            HTTPResponseWriter const& writer) {
  // After a response that never started or ended short, the peer cannot tell where the next one
  // begins, so the connection is not reused.
  bool const keep = configuration.UseKeepAlive && writer.ResponseStarted() && writer.ResponseFinished() &&
                    !RequestAsksToClose(request.headers);
  if (!keep) request.connection.Reset();
}
