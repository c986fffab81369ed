#pragma once
// zn::AnyStream: the server's one stream type over plain TCP, TLS over TCP or a Unix-domain
// socket, with a read time-out on every read, a write time-out on every write and an optional
// byte budget per second on writes. Everything runs on the socket's own I/O context thread.
//
// Each direction has one deadline: an operation sets when it must end, its completion clears it.
// The timer under it is moved only when a deadline comes earlier than the timer's expiry; a
// timer that expires before the current deadline waits again, one that finds no operation
// pending rests until the next one. So a connection that answers request after request arms a
// timer about once per time-out, not once per read and write. Timers hold the core weakly: a
// stream that is gone leaves nothing for them to do.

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
  // A bound on every read until cleared (none: time_point::max()), beside each read's own
  // time-out: whatever comes first ends the read. A whole head is read under one.
  void SetReadLimit(std::chrono::steady_clock::time_point limit) { m_core->readLimit = limit; }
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
    StartDeadline(core, &Core::readDeadline, core->readTimeOut, core->readLimit);
    std::visit(
        [&](auto& stream) {
          stream.async_read_some(buffers, [core, handler = std::forward<Handler>(handler)](
                                              boost::system::error_code ec, std::size_t n) mutable {
            core->readDeadline.due = Deadline::kNone;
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
  using TimePoint = std::chrono::steady_clock::time_point;
  struct Deadline {
    static constexpr TimePoint kNone = TimePoint::max();
    explicit Deadline(executor_type const& executor) : timer(executor) {}
    boost::asio::steady_timer timer;
    // When the pending operation must have ended; kNone: no operation pending.
    TimePoint due = kNone;
    // Waits started and not yet completed (a moved timer's old wait completes as cancelled).
    unsigned waits = 0;
  };
  struct Core {
    Core(executor_type executor, std::variant<TcpSocket, TlsStream, LocalSocket> stream);
    executor_type executor;
    std::variant<TcpSocket, TlsStream, LocalSocket> stream;
    boost::asio::ip::tcp::endpoint peer;
    boost::asio::steady_timer throttleTimer;
    std::uint64_t budget = kUnlimited;
    std::function<std::uint64_t()> rate;
    Deadline writeDeadline;
    std::chrono::nanoseconds writeTimeOut{};
    Deadline readDeadline;
    std::chrono::nanoseconds readTimeOut{};
    TimePoint readLimit = Deadline::kNone;
    bool verifiedCertificate = false;
    std::shared_ptr<boost::asio::ssl::context> context;
  };

  static void CancelSocket(Core& core);
  // The operation in that direction must end within timeOut, and by limit.
  static void StartDeadline(std::shared_ptr<Core> const& core, Deadline Core::*which, std::chrono::nanoseconds timeOut,
                            TimePoint limit = Deadline::kNone);
  static void WaitForDeadline(std::shared_ptr<Core> const& core, Deadline Core::*which);

  template <typename Buffers, typename Handler>
  static void WriteWithinBudget(std::shared_ptr<Core> core, Buffers const& buffers, Handler&& handler) {
    std::size_t const total = boost::asio::buffer_size(buffers);
    std::size_t const allowed = core->budget == kUnlimited ? total : std::min<std::uint64_t>(total, core->budget);
    StartDeadline(core, &Core::writeDeadline, core->writeTimeOut);
    auto done = [core, handler = std::forward<Handler>(handler)](boost::system::error_code ec, std::size_t n) mutable {
      core->writeDeadline.due = Deadline::kNone;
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
