#include "Client/Uploads/Scanner/Endpoints/ScannerNotifications.h"

#include <atomic>
#include <exception>
#include <stdexcept>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

#include "Client/Uploads/Scanner/Endpoints/ScannerEndpoints.h"
#include "Client/Uploads/Scanner/ScannerManager.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"

namespace zn {

SseEvent const cPingEvt{"ping", "true"};

namespace {

std::atomic<std::int64_t> g_pingMilliseconds{60000};
// An event must fit the connection's output buffer with its field names.
constexpr std::size_t kMaxEventBytes = kOutputBufferSize - 256;

}  // namespace

std::chrono::milliseconds ScannerPingInterval() { return std::chrono::milliseconds(g_pingMilliseconds.load()); }
void SetScannerPingInterval(std::chrono::milliseconds interval) { g_pingMilliseconds.store(interval.count()); }

std::string EventDataLines(std::string const& text) {
  std::string data;
  data.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char const c = text[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      data += "\ndata: ";
    } else {
      data += c;
    }
  }
  return data;
}

// ---- channel

std::uint64_t EventChannel::AsyncReceive(boost::asio::any_io_executor executor, Receiver receiver) {
  std::unique_lock lock(m_mutex);
  if (m_closed) {
    lock.unlock();
    boost::asio::post(executor, [receiver = std::move(receiver)] { receiver(boost::asio::error::broken_pipe, {}); });
    return 0;
  }
  m_executor = std::move(executor);
  m_receiver = std::move(receiver);
  std::uint64_t const wait = ++m_wait;
  lock.unlock();
  m_receiverReady.notify_all();
  return wait;
}

void EventChannel::Expire(std::uint64_t wait) {
  std::unique_lock lock(m_mutex);
  if (wait != m_wait || !m_receiver) return;
  Receiver receiver = std::move(m_receiver);
  m_receiver = nullptr;
  boost::asio::post(m_executor, [receiver = std::move(receiver)] { receiver(boost::asio::error::timed_out, {}); });
}

bool EventChannel::Send(SseEvent event, std::chrono::milliseconds limit) {
  std::unique_lock lock(m_mutex);
  bool const ready = m_receiverReady.wait_for(lock, limit, [this] { return m_closed || m_receiver != nullptr; });
  if (!ready || m_closed) {
    lock.unlock();
    Close();
    return false;
  }
  Receiver receiver = std::move(m_receiver);
  m_receiver = nullptr;
  boost::asio::post(m_executor, [receiver = std::move(receiver), event = std::move(event)]() mutable {
    receiver({}, std::move(event));
  });
  return true;
}

void EventChannel::Close() {
  std::unique_lock lock(m_mutex);
  m_closed = true;
  if (m_receiver) {
    Receiver receiver = std::move(m_receiver);
    m_receiver = nullptr;
    boost::asio::post(m_executor, [receiver = std::move(receiver)] { receiver(boost::asio::error::broken_pipe, {}); });
  }
  lock.unlock();
  m_receiverReady.notify_all();
}

bool EventChannel::Closed() const {
  std::lock_guard const lock(m_mutex);
  return m_closed;
}

// ---- stream

NotificationSession::NotificationSession(std::shared_ptr<HttpSession> session, boost::asio::any_io_executor executor,
                                         ScannerManager& manager)
    : HttpSessionServiceMember(boost::asio::query(executor, boost::asio::execution::context)),
      m_session(std::move(session)),
      m_channel(std::make_shared<EventChannel>()),
      m_executor(executor),
      m_timer(executor) {
  // The slot shares the channel: a forwarding thread may still send on it after the stream
  // has ended, and then fails at once.
  std::shared_ptr<EventChannel> const channel = m_channel;
  m_connection = manager.Connect([channel](UStringRef<UTF8> const& text, ScannerNotificationSource source) {
    try {
      SseEvent event{ScannerNotificationEventName(source), EventDataLines(std::string(AsStringView(text)))};
      if (event.event.size() + event.data.size() > kMaxEventBytes) return;
      channel->Send(std::move(event), kEventHandOverLimit);
    } catch (...) {
      channel->Close();
    }
  });
}

void NotificationSession::Run(HttpCompletion completion) {
  m_completion = std::move(completion);
  m_step = Step::WritingHead;
  m_session->AsyncStartSseStream([self = shared_from_this()](boost::system::error_code ec) {
    if (ec) return self->Finish(ec);
    self->Wait();
  });
}

void NotificationSession::Wait() {
  m_step = Step::Waiting;
  // The channel holds the waiting stream until a send, the time limit or a close takes the
  // receiver; Finish closes the channel, so nothing is left holding it.
  std::uint64_t const wait =
      m_channel->AsyncReceive(m_executor, [self = shared_from_this()](boost::system::error_code ec, SseEvent event) {
        if (self->m_step != Step::Waiting) return;
        self->m_timer.cancel();
        if (ec == boost::asio::error::timed_out) return self->Write(cPingEvt);
        if (ec) return self->Finish(ec);
        self->Write(std::move(event));
      });
  m_timer.expires_after(ScannerPingInterval());
  m_timer.async_wait([channel = m_channel, wait](boost::system::error_code ec) {
    if (!ec) channel->Expire(wait);
  });
}

void NotificationSession::cancel() { Finish(boost::asio::error::operation_aborted); }

void NotificationSession::Write(SseEvent event) {
  m_step = Step::WritingEvent;
  try {
    m_session->AsyncWriteEvent(std::move(event), [self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return self->Finish(ec);
      self->Wait();
    });
  } catch (std::length_error const&) {
    Finish(boost::system::errc::make_error_code(boost::system::errc::message_size));
  }
}

void NotificationSession::Finish(boost::system::error_code ec) {
  if (m_step == Step::Finished) return;
  m_step = Step::Finished;
  m_timer.cancel();
  m_channel->Close();
  m_connection.reset();
  if (m_completion) std::exchange(m_completion, nullptr)(ec);
}

ScannerNotificationsHandler::~ScannerNotificationsHandler() { m_manager.DisconnectAll(); }

void ScannerNotificationsHandler::AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const&,
                                                          HttpCompletion completion) {
  auto* const server = dynamic_cast<HttpServerSession*>(session.get());
  if (server == nullptr || !IsLocalSocketSession(*session)) {
    return session->AsyncSendResponse(ErrorHTTPResponse(403), std::move(completion));
  }
  auto const stream = std::make_shared<NotificationSession>(session, server->Stream().get_executor(), m_manager);
  stream->Run(std::move(completion));
}

}  // namespace zn
