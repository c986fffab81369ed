#include "Universe/HTTP/ZnHttp/HttpPluginRequestHandler.h"

#include <exception>
#include <future>
#include <string_view>
#include <utility>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Logging/LogPort.h"
#include "Core/ThreadName.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/ThreadedHandlerList.h"

namespace zn {

namespace {

std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

struct Outcome {
  boost::system::error_code ec;
  std::size_t count = 0;
};

// Runs the operation that `start` begins on the session's executor and waits for its
// completion. An operation that cannot start (it throws there) rethrows here.
Outcome Await(HttpSession& session, std::function<void(HttpByteCompletion)> start) {
  auto promise = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> result = promise->get_future();
  session.Dispatcher()([promise, start = std::move(start)] {
    auto done = std::make_shared<bool>(false);
    try {
      start([promise, done](boost::system::error_code ec, std::size_t count) {
        if (std::exchange(*done, true)) return;
        promise->set_value(Outcome{ec, count});
      });
    } catch (...) {
      if (!std::exchange(*done, true)) promise->set_exception(std::current_exception());
    }
  });
  return result.get();
}

Outcome AwaitDone(HttpSession& session, std::function<void(HttpCompletion)> start) {
  return Await(session, [start = std::move(start)](HttpByteCompletion done) {
    start([done = std::move(done)](boost::system::error_code ec) { done(ec, 0); });
  });
}

// A cancelled operation is the abandoned request; any other failure a system error.
void ThrowOnFailure(boost::system::error_code const& ec) {
  if (!ec) return;
  if (ec == boost::system::errc::operation_canceled) throw HTTPPlugInAbortException();
  throw boost::system::system_error(ec);
}

std::string SanitizedURL(HttpRequest const& request) {
  return std::string(View(CGIUtility::SanitizeURL(request.parsedTarget).UText()));
}

using TaskDispatcher = HttpSession::TaskDispatcher;

Thread StartThread(SharingPtr<Callable<void (*)()>> const& work) { return MacintoshPlatform::CreateThread(work); }

// One request's thread: runs the plug-in, then hands the outcome and the thread itself back
// to the session's executor.
class PlugInThread : public Callable<void (*)()> {
 public:
  PlugInThread(HTTPPlugIn& plugIn, std::shared_ptr<HttpSession> session, HttpRequest const& request,
               HttpCompletion completion, ThreadedHandlerList& list, ThreadedHandlerList::Slot slot)
      : m_plugIn(plugIn),
        m_session(std::move(session)),
        m_request(request),
        m_completion(std::move(completion)),
        m_list(list),
        m_slot(slot),
        m_dispatch(m_session->Dispatcher()) {}

  HttpCompletion TakeCompletion() { return std::move(m_completion); }

  void operator()() override {
    if (m_request.parsedTarget.HasPath()) SetThreadName(std::string(View(m_request.parsedTarget.Path().UText())).c_str());
    std::string const client = m_session->RemoteAddress();
    if (IsLogged("debug")) {
      LogPortStream("debug") << "Running plugin " << SanitizedURL(m_request) << " with client " << client;
    }
    boost::system::error_code outcome;
    try {
      m_plugIn.Run(std::make_unique<HttpPlugInInterface>(m_session, m_request));
    } catch (HTTPPlugInAbortException const&) {
      if (IsLogged("debug")) {
        LogPortStream("debug") << "HTTPPlugInAbortException in plugin " << m_plugIn.FirstPath() << " with client "
                               << client;
      }
      outcome = make_error_code(HTTPPlugInError::abort);
    } catch (...) {
      std::string const text = HTTPPlugInExceptionText();
      if (IsLogged("critical")) {
        LogPortStream("critical") << "Uncaught exception in plugin " << m_plugIn.FirstPath() << " with client "
                                  << client << ": " << text;
      }
      outcome = make_error_code(HTTPPlugInError::generic);
    }
    m_dispatch([completion = std::move(m_completion), outcome] { completion(outcome); });
    m_plugIn.DecrementThreadCount();
    // The last task: the session goes with it, on the executor, and the join there waits only
    // for this thread's exit. The dispatcher keeps the executor running until then.
    TaskDispatcher const dispatch = std::move(m_dispatch);
    dispatch([list = &m_list, slot = m_slot, session = std::move(m_session)] {
      try {
        list->Remove(slot);
      } catch (...) {
      }
    });
  }

 private:
  HTTPPlugIn& m_plugIn;
  std::shared_ptr<HttpSession> m_session;
  HttpRequest const& m_request;
  HttpCompletion m_completion;
  ThreadedHandlerList& m_list;
  ThreadedHandlerList::Slot m_slot;
  TaskDispatcher m_dispatch;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

HttpPlugInInterface::RequestBodyDataReader::RequestBodyDataReader(std::shared_ptr<HttpSession> session,
                                                                  HTTPHeaders const& fields)
    : m_session(std::move(session)) {
  std::string_view const length = View(fields.ValueOrEmpty(UTF8Ref("Content-Length")));
  std::uint64_t expected = 0;
  if (TryReadAsciiDecimalNumeral(ConstData(length), expected) == ReadNumeralResult::Read) m_expected = expected;
}

bool HttpPlugInInterface::RequestBodyDataReader::Finished() const { return m_ended || m_read >= m_expected; }

void HttpPlugInInterface::RequestBodyDataReader::operator>>(Buffer& buffer) {
  Data const room = buffer.Room();
  Outcome const got = Await(*m_session, [session = m_session.get(), room](HttpByteCompletion done) {
    session->AsyncReadSomeBody(room, std::move(done));
  });
  boost::system::error_code ec = got.ec;
  if (ec == boost::asio::error::eof) {
    // No more bytes can come: a reader waiting for the rest would wait for ever.
    m_ended = true;
    ec.clear();
  }
  ThrowOnFailure(ec);
  m_read += got.count;
  buffer.Advance(got.count);
}

// ---------------------------------------------------------------------------------------------

void HttpPlugInInterface::ResponseReceiver::BodySender::Receive(ConstData data) {
  if (data.empty()) return;
  Outcome const written = Await(*m_session, [session = m_session, data](HttpByteCompletion done) {
    // All of the bytes, in as many offers as the buffer takes.
    struct WriteAll {
      std::shared_ptr<HttpSession> session;
      ConstData rest;
      std::size_t total = 0;
      HttpByteCompletion done;
      static void Next(std::shared_ptr<WriteAll> self) {
        if (self->rest.empty()) return self->done({}, self->total);
        self->session->async_write_some(self->rest, [self](boost::system::error_code ec, std::size_t taken) {
          if (ec) return self->done(ec, self->total);
          if (taken == 0) return self->done(boost::asio::error::no_buffer_space, self->total);
          self->rest = ConstData(self->rest.begin() + taken, self->rest.end());
          self->total += taken;
          Next(self);
        });
      }
    };
    WriteAll::Next(std::make_shared<WriteAll>(WriteAll{session, data, 0, std::move(done)}));
  });
  ThrowOnFailure(written.ec);
  // Every byte offered must have been taken.
  if (written.count != data.size()) throw boost::system::system_error(boost::asio::error::no_buffer_space);
}

void HttpPlugInInterface::ResponseReceiver::Start(HTTP::StatusCode status, UStringRef<UTF8> const&) { m_status = status; }

void HttpPlugInInterface::ResponseReceiver::InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  m_fields.Add(name, value);
}

DataReceiver& HttpPlugInInterface::ResponseReceiver::StartBody() {
  if (!m_fields.contains(UTF8Ref("Content-Length"))) m_fields.Add(UTF8Ref("Transfer-Encoding"), UTF8Ref("chunked"));
  HTTP::StatusCode const status = std::exchange(m_status, 0);
  HTTPHeaders fields = std::exchange(m_fields, HTTPHeaders());
  Outcome const sent = AwaitDone(*m_session, [session = m_session.get(), status, fields = std::move(fields)](
                                                 HttpCompletion done) mutable {
    session->AsyncSendResponseHeader(status, std::move(fields), std::move(done));
  });
  ThrowOnFailure(sent.ec);
  return m_body;
}

void HttpPlugInInterface::ResponseReceiver::ReceiveEnd() {
  Outcome const flushed = Await(*m_session, [session = m_session.get()](HttpByteCompletion done) {
    session->async_flush(std::move(done));
  });
  ThrowOnFailure(flushed.ec);
}

void HttpPlugInInterface::ResponseReceiver::reset() {
  m_status = 0;
  m_fields = HTTPHeaders();
}

// ---------------------------------------------------------------------------------------------

HttpPlugInInterface::HttpPlugInInterface(std::shared_ptr<HttpSession> session, HttpRequest const& request)
    : m_session(session),
      m_request(request),
      m_client(session->ClientIPAddress()),
      m_body(session, request.headers),
      m_response(session) {}

HttpPlugInInterface::~HttpPlugInInterface() = default;

HTTPMethod HttpPlugInInterface::Method() const { return m_request.method; }

URLInfo const& HttpPlugInInterface::GetURL() const { return m_request.parsedTarget; }

HTTPHeaders const& HttpPlugInInterface::Headers() const { return m_request.headers; }

bool HttpPlugInInterface::UsingSSL() const { return m_session->UsingSSL(); }

AutoX509 HttpPlugInInterface::PeerCertificate() const { return m_session->PeerCertificate(); }

bool HttpPlugInInterface::HasValidCertificate() const { return m_session->HasValidCertificate(); }

void HttpPlugInInterface::SetPluginTimeout(TimeInterval const& timeOut) {
  std::chrono::nanoseconds const interval = std::chrono::microseconds(timeOut.Microseconds());
  AwaitDone(*m_session, [session = m_session.get(), interval](HttpCompletion done) {
    session->SetTimeOuts(interval);
    done({});
  });
}

void HttpPlugInInterface::LogError(UStringRef<UTF8> const& component, UStringRef<UTF8> const& error) {
  if (!IsLogged("debug")) return;
  LogPortStream("debug") << "(" << m_session->RemoteAddress() << ")(" << View(component) << SanitizedURL(m_request)
                         << ")" << View(error);
}

// ---------------------------------------------------------------------------------------------

HttpPluginRequestHandler::HttpPluginRequestHandler(std::unique_ptr<HTTPPlugIn> plugIn, ThreadStarter starter)
    : m_plugIn(std::move(plugIn)), m_starter(starter ? std::move(starter) : ThreadStarter(StartThread)) {}

HttpPluginRequestHandler::~HttpPluginRequestHandler() = default;

void HttpPluginRequestHandler::AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                                                       HttpCompletion completion) {
  if (!m_plugIn->TryIncrementThreadCount()) {
    return session->AsyncSendResponse(PlainTextHTTPResponse(503, UTF8Ref("Server too busy")), std::move(completion));
  }
  ThreadedHandlerList& list = ThreadedHandlerList::ForThisThread();
  ThreadedHandlerList::Slot const slot = list.Append();
  auto* const work = new PlugInThread(*m_plugIn, session, request, std::move(completion), list, slot);
  SharingPtr<Callable<void (*)()>> const shared(work);
  try {
    *slot = m_starter(shared);
  } catch (...) {
    // Nothing runs the plug-in: the count and the slot go back and the request is answered.
    std::string const text = HTTPPlugInExceptionText();
    list.Remove(slot);
    m_plugIn->DecrementThreadCount();
    if (IsLogged("critical")) {
      LogPortStream("critical") << "Could not start a thread for plugin " << m_plugIn->FirstPath() << " with client "
                                << session->RemoteAddress() << ": " << text;
    }
    session->AsyncSendResponse(ErrorHTTPResponse(503), work->TakeCompletion());
  }
}

}  // namespace zn
