#include "Universe/HTTP/ZnHttp/Server/AnyStream.h"

#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>

namespace zn {

namespace asio = boost::asio;

AnyStream::Core::Core(executor_type executor_, std::variant<TcpSocket, TlsStream, LocalSocket> stream_)
    : executor(executor_),
      stream(std::move(stream_)),
      throttleTimer(executor_),
      writeTimer(executor_),
      readTimer(executor_) {}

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

void AnyStream::ArmTimer(std::shared_ptr<Core> const& core, asio::steady_timer& timer, std::chrono::nanoseconds timeOut,
                         std::uint64_t Core::*generation, std::uint64_t value) {
  timer.expires_after(timeOut);
  timer.async_wait([core, generation, value](boost::system::error_code ec) {
    // A stale expiry (its operation has ended) changes nothing.
    if (ec || (*core).*generation != value) return;
    CancelSocket(*core);
  });
}

void AnyStream::async_handshake(asio::const_buffer alreadyRead,
                                std::function<void(boost::system::error_code, std::size_t)> handler) {
  auto core = m_core;
  auto* tls = std::get_if<TlsStream>(&core->stream);
  if (tls == nullptr) {
    return asio::post(core->executor, [handler = std::move(handler)] { handler(asio::error::invalid_argument, {}); });
  }
  std::uint64_t const generation = ++core->readGeneration;
  ArmTimer(core, core->readTimer, core->readTimeOut, &Core::readGeneration, generation);
  tls->async_handshake(asio::ssl::stream_base::server, alreadyRead,
                       [core, handler = std::move(handler)](boost::system::error_code ec, std::size_t used) {
                         ++core->readGeneration;
                         core->readTimer.cancel();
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
    done(ec);
  };
  auto* tls = std::get_if<TlsStream>(&core->stream);
  if (tls == nullptr) {
    return asio::post(core->executor, [finish, handler = std::move(handler)]() mutable { finish({}, handler); });
  }
  std::uint64_t const generation = ++core->writeGeneration;
  ArmTimer(core, core->writeTimer, core->writeTimeOut, &Core::writeGeneration, generation);
  tls->async_shutdown([core, finish, handler = std::move(handler)](boost::system::error_code ec) mutable {
    ++core->writeGeneration;
    core->writeTimer.cancel();
    if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) ec = {};
    // Failed or not, the socket is done with: closing it now ends what the peer still holds.
    finish(ec, handler);
  });
}

}  // namespace zn
