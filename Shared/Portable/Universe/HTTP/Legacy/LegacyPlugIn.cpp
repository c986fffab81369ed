/*
 * Runs a blocking plug-in against one client's socket. ProcessRequest chooses the thread,
 * RunPlugIn builds a legacy::HTTPPlugInInterface and moves it into the plug-in's Run, and that
 * object is both the source of the request body and the sink of the response. Response bytes pass
 * through the inserter and the writer into Receive, gather in a small buffer and leave in Flush.
 * Waits on the socket are short polls, so the stop flag and the time-out are looked at between
 * them. What the plug-in throws ends in RunPlugIn, which resets the connection.
 */
#include "Universe/HTTP/Legacy/LegacyPlugIn.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/AutoPtr.h"
#include "Core/Callable.h"
#include "Core/Logging/LogPort.h"
#include "Core/ThreadGroup.h"
#include "Network/Address/IPAddressText.h"
#include "Network/Sockets/SocketErrors.h"
#include "Network/URL/URLPath.h"
#include "Universe/HTTP/Legacy/LegacyText.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/Server/HTTPServerConfiguration.h"

using legacy_detail::AddressText;
using legacy_detail::View;

namespace {

// The text is copied within the one expression, so no view into the sanitized URL outlasts it.
std::string SanitizedURL(HTTPRequestParameters const& request) {
  return std::string(View(CGIUtility::SanitizeURL(request.url).UText()));
}

// A copy of a function, run on a thread of a group; nothing it throws leaves the thread.
class FunctionWork : public Callable<void (*)()> {
 public:
  explicit FunctionWork(std::function<void()> function) : m_function(std::move(function)) {}
  void operator()() override {
    try {
      m_function();
    } catch (...) {
    }
  }

 private:
  std::function<void()> m_function;
};

}  // namespace

namespace legacy {

// The inserter keeps pointers to m_writer and m_fields, so both must stay declared before it in
// the class.
HTTPPlugInInterface::HTTPPlugInInterface(std::shared_ptr<HTTPRequestParameters> request, HTTPStopFlag const& stop,
                                         zn::HTTPServerConfiguration const& configuration)
    : m_request(std::move(request)),
      m_url(m_request->url),
      m_configuration(configuration),
      m_stop(stop),
      m_lastActivity(TimeMark::Now()),
      m_inserter(m_writer, m_fields, configuration.UseSecureHeaders) {
  // Closes the circle: what the writer produces comes back to this object's Receive. It must
  // happen before the plug-in can write a head.
  m_writer(*this);
  // A missing or unreadable length leaves m_expectedBody at 0: the body then counts as finished at
  // once and a read takes nothing.
  unsigned long long length = 0;
  std::string_view const text = View(m_request->headers.ValueOrEmpty(HTTPHeaders::ContentLength));
  if (TryReadAsciiDecimalNumeral(ConstData(text), length) == ReadNumeralResult::Read) m_expectedBody = length;
}

// The order matters: the response goes out first, then the unread body is drained so that a next
// request on the connection starts at its own head, and only then is the connection's fate
// decided. Each step has its own try, so a failed flush does not prevent the draining, and neither
// failure leaves the destructor.
HTTPPlugInInterface::~HTTPPlugInInterface() {
  try {
    Flush();
  } catch (...) {
  }
  try {
    unsigned char scratch[4096];
    while (!Finished() && m_request->connection.IsOpen()) {
      Buffer buffer{Data(scratch, scratch + sizeof scratch)};
      *this >> buffer;
    }
  } catch (...) {
  }
  CloseSocketIfNecessary(*m_request, m_configuration, m_writer);
}

// Relaxed order is enough, because only the flag's own value is read and no other data is
// published through it.
void HTTPPlugInInterface::ThrowOnStopRequest() const {
  if (m_stop.load(std::memory_order_relaxed)) throw HTTPPlugInAbortException();
}

IPAddressUnified const& HTTPPlugInInterface::GetClientIPAddress() const {
  ThrowOnStopRequest();
  return m_request->clientAddress;
}

IPAddressUnified HTTPPlugInInterface::GetForwardedOrClientIPAddress() const {
  ThrowOnStopRequest();
  return m_request->GetForwardedOrClientIPAddress();
}

void HTTPPlugInInterface::MarkActive() {
  if (HasTimeout()) m_lastActivity = TimeMark::Now();
}

bool HTTPPlugInInterface::TimedOut() const {
  return HasTimeout() && (TimeMark::Now() - m_lastActivity).Microseconds() > m_timeout.Microseconds();
}

void HTTPPlugInInterface::operator>>(Buffer& buffer) {
  ThrowOnStopRequest();
  // The body ends at its length: what follows belongs to the next request.
  std::uint64_t const wanted = std::min<std::uint64_t>(buffer.RoomLength(), m_expectedBody - std::min(m_bodyRead, m_expectedBody));
  // Reached with a full buffer as well as with a finished body. With a length of 10, 4 bytes read
  // and room for 4096, wanted is 6; the inner min keeps the subtraction from wrapping.
  if (wanted == 0) return;
  // A second buffer over the same memory, cut to the wanted size, so neither source below can pass
  // the body's end. The caller's buffer learns of the bytes by the Advance at the end.
  Buffer limited{Data(buffer.Cursor(), buffer.Cursor() + wanted)};
  std::uint64_t count = m_request->TakeLeftover(limited);
  if (limited.RoomLength() != 0) {
    ConnectedSocket& connection = m_request->connection;
    if (!connection.IsOpen()) throw SocketClosedError();
    // The TLS layer may already hold decrypted bytes while the socket itself has nothing to read,
    // so it is asked before select.
    if (connection.IsSSLPending() || SelectReadSocket(connection.Descriptor(), kPollInterval)) {
      count += connection.Read(limited);
      MarkActive();
    } else if (TimedOut()) {
      throw HTTPPlugInTimeoutException();
    }
  }
  buffer.Advance(count);
  m_bodyRead += count;
}

// The buffer is flushed as soon as it is full, so there is room at every pass. 2500 bytes written
// to an empty buffer cause two flushes of 1024 and leave 452 waiting.
void HTTPPlugInInterface::Receive(ConstData data) {
  ThrowOnStopRequest();
  while (!data.empty()) {
    std::size_t const room = kOutputBufferSize - m_outputFill;
    std::size_t const taken = std::min<std::size_t>(room, data.size());
    std::memcpy(m_output + m_outputFill, data.begin(), taken);
    m_outputFill += taken;
    data = ConstData(data.begin() + taken, data.end());
    if (m_outputFill == kOutputBufferSize) Flush();
  }
}

void HTTPPlugInInterface::Flush() {
  ConstBuffer pending(ConstData(m_output, m_output + m_outputFill));
  while (!pending.AtEnd()) {
    ThrowOnStopRequest();
    ConnectedSocket& connection = m_request->connection;
    // A connection already let go would never become writable.
    if (!connection.IsOpen()) throw SocketClosedError();
    if (SelectWriteSocket(connection.Descriptor(), kPollInterval)) {
      connection.Write(pending);
    } else if (TimedOut()) {
      throw HTTPPlugInTimeoutException();
    }
  }
  // Only a batch that has gone out whole renews the activity mark; an empty flush sends nothing
  // and leaves it alone.
  if (m_outputFill != 0) MarkActive();
  m_outputFill = 0;
}

void HTTPPlugInInterface::LogError(UStringRef<UTF8> const& component, UStringRef<UTF8> const& error) {
  if (!IsLogged("debug")) return;
  LogPortStream("debug") << "(" << AddressText(m_request->clientAddress) << ")" << View(component) << "("
                         << SanitizedURL(*m_request) << ")" << View(error);
}

URL HTTPPlugInInterface::GetHostURL() const {
  std::string text = m_configuration.UseHttpsUrls ? "https://" : "http://";
  text.append(View(m_request->headers.ValueOrEmpty(HTTPHeaders::Host)));
  return URL(UTF8Ref(text));
}

}  // namespace legacy

// ---------------------------------------------------------------------------------------------

void CreateThread(ThreadGroup& group, std::function<void()> const& function) {
  group.ReapFinishedThreads();
  // The function is copied into the work object, so the caller's own may end before the thread
  // runs it.
  group.CreateThread(AutoPtr<ThreadGroup::Work>(new FunctionWork(function)));
}

void LegacyHTTPPlugIn::ProcessRequest(std::shared_ptr<HTTPRequestParameters> const& request,
                                      WritingHTTPConnectionPool& pool, HTTPStopFlag const& stop,
                                      zn::HTTPServerConfiguration const& configuration, ThreadGroup& threads) {
  if (Model() == Inline) return RunPlugIn(request, stop, configuration);
  // From here a thread slot is held and must be given back exactly once: by RunPlugInThread, or
  // below when no thread could be started.
  if (!TryIncrementThreadCount()) return pool.SendResponse(request, PlainTextHTTPResponse(503, UTF8Ref("Server too busy")), false);
  try {
    // The request is captured by value, which keeps it alive for the thread; the plug-in, the flag
    // and the configuration are only referred to.
    CreateThread(threads, [this, request, &stop, &configuration] { RunPlugInThread(request, stop, configuration); });
  } catch (...) {
    std::string const reason = HTTPPlugInExceptionText();
    DecrementThreadCount();
    pool.SendResponse(request, ErrorHTTPResponse(503), false);
    if (IsLogged("critical")) {
      LogPortStream("critical") << "Failed to create plugin thread for client " << AddressText(request->clientAddress)
                                << ": " << reason;
    }
  }
}

void LegacyHTTPPlugIn::RunPlugInThread(std::shared_ptr<HTTPRequestParameters> const& request, HTTPStopFlag const& stop,
                                       zn::HTTPServerConfiguration const& configuration) {
  // The name is a convenience: a URL that cannot be parsed costs the name, not the request or the
  // thread slot.
  try {
    URLInfo const url(request->url);
    if (url.HasPath()) {
      // Thread names hold 15 bytes.
      std::string name(View(url.Path().UText()).substr(0, 15));
      ::pthread_setname_np(::pthread_self(), name.c_str());
    }
  } catch (...) {
  }
  // A destructor gives the slot back, so it also happens when RunPlugIn throws.
  struct GiveBack {
    LegacyHTTPPlugIn* plugIn;
    ~GiveBack() {
      try {
        plugIn->DecrementThreadCount();
      } catch (...) {
      }
    }
  } const giveBack{this};
  RunPlugIn(request, stop, configuration);
}

void LegacyHTTPPlugIn::RunPlugIn(std::shared_ptr<HTTPRequestParameters> const& request, HTTPStopFlag const& stop,
                                 zn::HTTPServerConfiguration const& configuration) {
  // Client and path are worked out before the interface exists, so that the handlers below can
  // still name them.
  std::string const client = AddressText(request->clientAddress);
  std::string path;
  try {
    path = SanitizedURL(*request);
  } catch (...) {
    path = FirstPath();
  }
  try {
    auto interface = std::make_unique<legacy::HTTPPlugInInterface>(request, stop, configuration);
    if (IsLogged("debug")) LogPortStream("debug") << "Running plugin " << path << " with client " << client;
    // Stores the elapsed time also when Run throws.
    ScopeSetProcessingTime const timing(*request);
    Run(std::move(interface));
  } catch (SocketClosedError const&) {
    if (IsLogged("debug")) {
      LogPortStream("debug") << "Connection closed by remote host in plugin " << path << " with client " << client;
    }
    request->connection.Reset();
  } catch (HTTPPlugInAbortException const&) {
    if (IsLogged("debug")) LogPortStream("debug") << "HTTPPlugInAbortException in plugin " << path << " with client " << client;
    request->connection.Reset();
  } catch (...) {
    // A time-out that leaves the plug-in ends here too. As in the handlers above, the response may
    // have stopped halfway, so the connection cannot carry another one.
    if (IsLogged("critical")) {
      LogPortStream("critical") << "Uncaught exception in plugin " << FirstPath() << " with client " << client << ": "
                                << HTTPPlugInExceptionText();
    }
    request->connection.Reset();
  }
}
