/*
 * Keeps the socket, its optional TLS layer and its timers in one shared Core, which pending
 * operations hold so that it outlives the AnyStream that started them. An operation calls
 * StartDeadline before it begins, and its completion sets the deadline back to kNone. If the
 * deadline passes first, the wait begun in WaitForDeadline closes the socket, which makes the
 * pending operation complete with an error. A plain TCP stream becomes TLS through encrypt, which
 * must come before async_handshake.
 */
#include "Universe/HTTP/ZnHttp/Server/AnyStream.h"

#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>

namespace zn {

namespace asio = boost::asio;

AnyStream::Core::Core(executor_type executor_, std::variant<TcpSocket, TlsStream, LocalSocket> stream_)
    : executor(executor_),
      stream(std::move(stream_)),
      throttleTimer(executor_),
      writeDeadline(executor_),
      readDeadline(executor_) {}

AnyStream::AnyStream(TcpSocket socket, asio::ip::tcp::endpoint peer, std::chrono::nanoseconds readTimeOut,
                     std::chrono::nanoseconds writeTimeOut) {
  auto executor = socket.get_executor();
  m_core = std::make_shared<Core>(executor, std::variant<TcpSocket, TlsStream, LocalSocket>(
                                                std::in_place_index<0>, std::move(socket)));
  m_core->peer = peer;
  m_core->readTimeOut = readTimeOut;
  m_core->writeTimeOut = writeTimeOut;
}

AnyStream::AnyStream(LocalSocket socket, std::chrono::nanoseconds readTimeOut, std::chrono::nanoseconds writeTimeOut) {
  auto executor = socket.get_executor();
  m_core = std::make_shared<Core>(executor, std::variant<TcpSocket, TlsStream, LocalSocket>(
                                                std::in_place_index<2>, std::move(socket)));
  m_core->peer = asio::ip::tcp::endpoint(asio::ip::address_v4::any(), 0);
  m_core->readTimeOut = readTimeOut;
  m_core->writeTimeOut = writeTimeOut;
}

bool AnyStream::IsLocalhost() const {
  if (Kind() == 2) return false;
  auto const address = m_core->peer.address();
  if (address.is_v4()) return (address.to_v4().to_uint() >> 24) == 127;
  auto const v6 = address.to_v6();
  if (v6.is_loopback()) return true;
  if (v6.is_v4_mapped()) return (asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_uint() >> 24) == 127;
  return false;
}

void AnyStream::encrypt(std::shared_ptr<asio::ssl::context> const& context, boost::system::error_code& ec) {
  ec = {};
  auto* plain = std::get_if<TcpSocket>(&m_core->stream);
  if (plain == nullptr) return;
  if (!context) {
    ec = asio::error::invalid_argument;
    return;
  }
  // emplace destroys the variant's current socket before it builds the TLS stream, so the socket
  // has to be moved out first.
  TcpSocket socket = std::move(*plain);
  try {
    m_core->stream.emplace<TlsStream>(std::move(socket), *context);
  } catch (boost::system::system_error const& error) {
    ec = error.code();
    return;
  }
  m_core->context = context;
}

namespace {
// Passes the visitor the bare socket; for TLS that is the TCP socket underneath, so what the
// visitor does there sends no TLS close message.
template <typename Visitor>
auto WithSocket(std::variant<AnyStream::TcpSocket, AnyStream::TlsStream, AnyStream::LocalSocket>& stream,
                Visitor&& visitor) {
  switch (stream.index()) {
    case 0:
      return visitor(std::get<0>(stream));
    case 1:
      return visitor(std::get<1>(stream).next_layer());
    default:
      return visitor(std::get<2>(stream));
  }
}
}  // namespace

bool AnyStream::is_open() const {
  return WithSocket(m_core->stream, [](auto& socket) { return socket.is_open(); });
}

void AnyStream::close(boost::system::error_code& ec) {
  WithSocket(m_core->stream, [&](auto& socket) { socket.close(ec); });
}

void AnyStream::shutdown_plain(boost::system::error_code& ec) {
  WithSocket(m_core->stream, [&](auto& socket) { socket.shutdown(asio::socket_base::shutdown_both, ec); });
}

void AnyStream::CancelSocket(Core& core) {
  boost::system::error_code ignored;
  // A write waiting for its budget has no socket operation pending, so closing the socket would
  // not end it; cancelling the timer does.
  core.throttleTimer.cancel();
  WithSocket(core.stream, [&](auto& socket) {
    socket.shutdown(asio::socket_base::shutdown_both, ignored);
    socket.close(ignored);
  });
}

void AnyStream::cancel(boost::system::error_code& ec) {
  ec = {};
  CancelSocket(*m_core);
}

void AnyStream::StartDeadline(std::shared_ptr<Core> const& core, Deadline Core::*which, std::chrono::nanoseconds timeOut,
                              TimePoint limit) {
  Deadline& deadline = (*core).*which;
  TimePoint const now = std::chrono::steady_clock::now();
  // A time-out too long for the clock never ends the operation.
  TimePoint due = Deadline::kNone;
  // A zero or negative time-out is due at once. The test below subtracts now from kNone because
  // adding a huge time-out to now could overflow.
  if (timeOut <= std::chrono::nanoseconds::zero()) {
    due = now;
  } else if (timeOut < std::chrono::duration_cast<std::chrono::nanoseconds>(Deadline::kNone - now)) {
    due = now + std::chrono::duration_cast<TimePoint::duration>(timeOut);
  }
  deadline.due = std::min(due, limit);
  if (deadline.due == Deadline::kNone) return;
  // A waiting timer that expires no later than the deadline stays: it waits again when it finds
  // the deadline still ahead.
  if (deadline.waits > 0 && deadline.timer.expiry() <= deadline.due) return;
  // Moving the expiry cancels the waits already on this timer; their handlers run with an error
  // and only lower the count.
  deadline.timer.expires_at(deadline.due);
  WaitForDeadline(core, which);
}

void AnyStream::WaitForDeadline(std::shared_ptr<Core> const& core, Deadline Core::*which) {
  ++((*core).*which).waits;
  ((*core).*which).timer.async_wait([weak = std::weak_ptr<Core>(core), which](boost::system::error_code ec) {
    auto const core = weak.lock();
    if (!core) return;
    Deadline& deadline = (*core).*which;
    --deadline.waits;
    // Moved to an earlier deadline (a newer wait stands), or no operation pending: nothing to do.
    if (ec || deadline.due == Deadline::kNone) return;
    if (std::chrono::steady_clock::now() < deadline.due) {
      // The operation that set this expiry ended; a later one's deadline is still ahead.
      if (deadline.waits > 0) return;
      deadline.timer.expires_at(deadline.due);
      return WaitForDeadline(core, which);
    }
    deadline.due = Deadline::kNone;
    // This closes the whole socket, so an operation pending in the other direction fails too.
    CancelSocket(*core);
  });
}

void AnyStream::async_handshake(asio::const_buffer alreadyRead,
                                std::function<void(boost::system::error_code, std::size_t)> handler) {
  auto core = m_core;
  auto* tls = std::get_if<TlsStream>(&core->stream);
  if (tls == nullptr) {
    // Posted, so that the handler never runs inside the initiating call.
    return asio::post(core->executor, [handler = std::move(handler)] { handler(asio::error::invalid_argument, {}); });
  }
  StartDeadline(core, &Core::readDeadline, core->readTimeOut, core->readLimit);
  tls->async_handshake(asio::ssl::stream_base::server, alreadyRead,
                       [core, handler = std::move(handler)](boost::system::error_code ec, std::size_t used) {
                         core->readDeadline.due = Deadline::kNone;
                         handler(ec, used);
                       });
}

void AnyStream::async_shutdown(std::function<void(boost::system::error_code)> handler) {
  auto core = m_core;
  auto finish = [core](boost::system::error_code ec, std::function<void(boost::system::error_code)>& done) {
    boost::system::error_code ignored;
    WithSocket(core->stream, [&](auto& socket) {
      socket.shutdown(asio::socket_base::shutdown_both, ignored);
      socket.close(ignored);
    });
    // The handler runs last and finds the socket already closed.
    done(ec);
  };
  auto* tls = std::get_if<TlsStream>(&core->stream);
  if (tls == nullptr) {
    return asio::post(core->executor, [finish, handler = std::move(handler)]() mutable { finish({}, handler); });
  }
  StartDeadline(core, &Core::writeDeadline, core->writeTimeOut);
  tls->async_shutdown([core, finish, handler = std::move(handler)](boost::system::error_code ec) mutable {
    core->writeDeadline.due = Deadline::kNone;
    // stream_truncated means the peer dropped the connection without its own TLS close message; at
    // this point no more data is expected, so it counts as success.
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) ec = {};
    // Failed or not, the socket is done with: closing it now ends what the peer still holds.
    finish(ec, handler);
  });
}

}  // namespace zn
