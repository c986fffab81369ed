#pragma once
// The scanner's event stream: each GET "/scanner/notifications" on the local socket becomes one
// NotificationSession, which writes the stream's head and then, for every notification the
// scanner manager forwards while it is open, one event named after the notification's source;
// after a quiet minute it writes the ping event. The forwarding thread hands each event over
// through an unbuffered channel: its send returns when the stream has taken the event, or
// fails, closing that stream's channel only, when the stream has not taken it within
// kEventHandOverLimit (a stuck reader must not hold up the main and IO manager threads).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"

class ScannerManager;

namespace zn {

// The event of a quiet stream.
extern SseEvent const cPingEvt;

inline constexpr std::chrono::seconds kEventHandOverLimit{5};
// How long a stream waits for a notification before it writes the ping; tests shorten it.
std::chrono::milliseconds ScannerPingInterval();
void SetScannerPingInterval(std::chrono::milliseconds interval);

// Every line of the text (split at CR LF, CR or LF) as its own "data: " line of one event, so
// that a notice cannot end the event early or add fields: the reader joins the lines with line
// feeds again.
std::string EventDataLines(std::string const& text);

// An unbuffered hand-over of events from any thread to one stream's executor.
class EventChannel {
 public:
  using Receiver = std::function<void(boost::system::error_code, SseEvent)>;

  // The receiver runs on the executor with the event, with an error once the channel is
  // closed, or with timed_out when Expire is called for this wait.
  std::uint64_t AsyncReceive(boost::asio::any_io_executor executor, Receiver receiver);
  // Ends the wait numbered by AsyncReceive with timed_out, when it is still pending.
  void Expire(std::uint64_t wait);
  // Blocks until a receiver takes the event; false (and the channel closed) when none does
  // within the limit or the channel is closed.
  bool Send(SseEvent event, std::chrono::milliseconds limit);
  void Close();
  bool Closed() const;

 private:
  mutable std::mutex m_mutex;
  std::condition_variable m_receiverReady;
  Receiver m_receiver;
  boost::asio::any_io_executor m_executor;
  std::uint64_t m_wait = 0;
  bool m_closed = false;
};

// One open stream. It belongs to its I/O context's live sessions, so that the server's abort
// ends it like any connection; every step runs on the connection's executor.
class NotificationSession : public HttpSessionServiceMember,
                            public std::enable_shared_from_this<NotificationSession> {
 public:
  enum class Step { NotStarted, WritingHead, Waiting, WritingEvent, Finished };

  NotificationSession(std::shared_ptr<HttpSession> session, boost::asio::any_io_executor executor,
                      ScannerManager& manager);
  // Starts the operation; the completion hears how it ended.
  void Run(HttpCompletion completion);
  Step CurrentStep() const { return m_step; }
  // The server's abort: the stream finishes with operation_aborted.
  void cancel() override;

 private:
  void Wait();
  void Write(SseEvent event);
  void Finish(boost::system::error_code ec);

  Step m_step = Step::NotStarted;
  std::shared_ptr<HttpSession> m_session;
  std::shared_ptr<EventChannel> m_channel;
  std::shared_ptr<void> m_connection;
  boost::asio::any_io_executor m_executor;
  boost::asio::steady_timer m_timer;
  HttpCompletion m_completion;
};

class ScannerNotificationsHandler : public HttpRequestHandler {
 public:
  explicit ScannerNotificationsHandler(ScannerManager& manager) : m_manager(manager) {}
  ~ScannerNotificationsHandler() override;
  void AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                               HttpCompletion completion) override;

 private:
  ScannerManager& m_manager;
};

}  // namespace zn
