#pragma once
// zn::AnyStream: the server's one stream type over plain TCP, TLS over TCP or a Unix-domain
// socket, with a read time-out on every read, a write time-out on every write and an optional
// byte budget per second on writes. Everything runs on the socket's own I/O context thread.
//
// Timers hold the stream's shared core, so a time-out that fires after its operation has ended
// finds the core alive and sees by the generation count that it is stale.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>

namespace zn {

class AnyStream {
 public:
  using TcpSocket = boost::asio::ip::tcp::socket;
  using TlsStream = boost::asio::ssl::stream<TcpSocket>;
  using LocalSocket = boost::asio::local::stream_protocol::socket;
  using executor_type = TcpSocket::executor_type;
  static constexpr std::uint64_t kUnlimited = ~std::uint64_t(0);

  AnyStream(TcpSocket socket, boost::asio::ip::tcp::endpoint peer, std::chrono::nanoseconds readTimeOut,
            std::chrono::nanoseconds writeTimeOut);
  AnyStream(LocalSocket socket, std::chrono::nanoseconds readTimeOut, std::chrono::nanoseconds writeTimeOut);
  AnyStream(AnyStream&&) noexcept = default;
  AnyStream& operator=(AnyStream&&) noexcept = default;

  executor_type get_executor() { return m_core->executor; }

  // 0 plain TCP, 1 TLS, 2 Unix-domain.
  int Kind() const { return static_cast<int>(m_core->stream.index()); }
  TlsStream* Tls() { return std::get_if<TlsStream>(&m_core->stream); }
  boost::asio::ip::tcp::endpoint const& PeerEndpoint() const { return m_core->peer; }
  bool IsLocalhost() const;

  std::chrono::nanoseconds ReadTimeOut() const { return m_core->readTimeOut; }
  void SetReadTimeOut(std::chrono::nanoseconds timeOut) { m_core->readTimeOut = timeOut; }
  std::chrono::nanoseconds WriteTimeOut() const { return m_core->writeTimeOut; }
  void SetWriteTimeOut(std::chrono::nanoseconds timeOut) { m_core->writeTimeOut = timeOut; }
  // The budget left before the next one-second wait; kUnlimited: no throttling.
  void SetByteBudget(std::uint64_t budget) { m_core->budget = budget; }
  std::uint64_t ByteBudget() const { return m_core->budget; }
  // Bytes allowed per second, asked again at every refill; empty: none.
  void SetRateFunction(std::function<std::uint64_t()> rate) { m_core->rate = std::move(rate); }

  bool HasVerifiedCertificate() const { return m_core->verifiedCertificate; }
  void SetVerifiedCertificate(bool verified) { m_core->verifiedCertificate = verified; }

  // Turns a plain TCP stream into TLS over it; other kinds stay as they are.
  void encrypt(std::shared_ptr<boost::asio::ssl::context> const& context, boost::system::error_code& ec);

  bool is_open() const;
  void close(boost::system::error_code& ec);
  void shutdown_plain(boost::system::error_code& ec);
  // Fails every pending operation: the throttle wait, reads and writes.
  void cancel(boost::system::error_code& ec);

  template <typename Buffers, typename Handler>
  void async_read_some(Buffers const& buffers, Handler&& handler) {
    auto core = m_core;
    std::uint64_t const generation = ++core->readGeneration;
    ArmTimer(core, core->readTimer, core->readTimeOut, &Core::readGeneration, generation);
    std::visit(
        [&](auto& stream) {
          stream.async_read_some(buffers, [core, handler = std::forward<Handler>(handler)](
                                              boost::system::error_code ec, std::size_t n) mutable {
            ++core->readGeneration;
            core->readTimer.cancel();
            handler(ec, n);
          });
        },
        core->stream);
  }

  template <typename Buffers, typename Handler>
  void async_write_some(Buffers const& buffers, Handler&& handler) {
    auto core = m_core;
    if (core->budget != 0) return WriteWithinBudget(core, buffers, std::forward<Handler>(handler));
    core->throttleTimer.expires_after(std::chrono::seconds(1));
    core->throttleTimer.async_wait([core, buffers, handler = std::forward<Handler>(handler)](
                                       boost::system::error_code ec) mutable {
      if (ec) return handler(ec, std::size_t(0));
      core->budget = core->rate ? core->rate() : kUnlimited;
      // A rate of 0 would wait for ever without writing: one byte a second at least.
      if (core->budget == 0) core->budget = 1;
      WriteWithinBudget(core, buffers, std::move(handler));
    });
  }

  // The TLS shutdown on a TLS stream (end of file from the peer counts as success), bounded
  // by the write time-out; then the socket is shut down and closed.
  void async_shutdown(std::function<void(boost::system::error_code)> handler);
  // The server handshake over the bytes already read, bounded by the read time-out. The
  // handler gets the error and how many of those bytes the handshake used.
  void async_handshake(boost::asio::const_buffer alreadyRead,
                       std::function<void(boost::system::error_code, std::size_t)> handler);

 private:
  struct Core {
    Core(executor_type executor, std::variant<TcpSocket, TlsStream, LocalSocket> stream);
    executor_type executor;
    std::variant<TcpSocket, TlsStream, LocalSocket> stream;
    boost::asio::ip::tcp::endpoint peer;
    boost::asio::steady_timer throttleTimer;
    std::uint64_t budget = kUnlimited;
    std::function<std::uint64_t()> rate;
    boost::asio::steady_timer writeTimer;
    std::chrono::nanoseconds writeTimeOut{};
    std::uint64_t writeGeneration = 0;
    boost::asio::steady_timer readTimer;
    std::chrono::nanoseconds readTimeOut{};
    std::uint64_t readGeneration = 0;
    bool verifiedCertificate = false;
    std::shared_ptr<boost::asio::ssl::context> context;
  };

  static void CancelSocket(Core& core);
  static void ArmTimer(std::shared_ptr<Core> const& core, boost::asio::steady_timer& timer,
                       std::chrono::nanoseconds timeOut, std::uint64_t Core::*generation, std::uint64_t value);

  template <typename Buffers, typename Handler>
  static void WriteWithinBudget(std::shared_ptr<Core> core, Buffers const& buffers, Handler&& handler) {
    std::size_t const total = boost::asio::buffer_size(buffers);
    std::size_t const allowed = core->budget == kUnlimited ? total : std::min<std::uint64_t>(total, core->budget);
    std::uint64_t const generation = ++core->writeGeneration;
    ArmTimer(core, core->writeTimer, core->writeTimeOut, &Core::writeGeneration, generation);
    auto done = [core, handler = std::forward<Handler>(handler)](boost::system::error_code ec, std::size_t n) mutable {
      ++core->writeGeneration;
      core->writeTimer.cancel();
      if (core->budget != kUnlimited) core->budget -= std::min<std::uint64_t>(n, core->budget);
      handler(ec, n);
    };
    // One write of the first bytes: the first buffer that is not empty, cut to the budget.
    boost::asio::const_buffer first;
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != boost::asio::buffer_sequence_end(buffers); ++it) {
      boost::asio::const_buffer const piece(*it);
      if (piece.size() > 0) {
        first = piece;
        break;
      }
    }
    auto limited = boost::asio::buffer(first.data(), std::min(allowed, first.size()));
    std::visit([&](auto& stream) { stream.async_write_some(limited, std::move(done)); }, core->stream);
  }

  std::shared_ptr<Core> m_core;
};

}  // namespace zn
