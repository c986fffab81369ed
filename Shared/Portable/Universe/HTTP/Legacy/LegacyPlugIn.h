#pragma once
// The older entry of the blocking plug-ins: LegacyHTTPPlugIn::ProcessRequest serves one request
// of the older path on the calling thread (threading model 0) or on a new thread of the host's
// group, handing the plug-in a legacy::HTTPPlugInInterface that reads and writes the socket
// itself in short polls; refusals go through the host's WritingHTTPConnectionPool.
//
// The entry is a class of its own because the plug-in class lies below this library; a plug-in
// that the older path should serve derives from LegacyHTTPPlugIn. The host owns the stop flag,
// the thread group, the pool and the configuration, and outlives the threads it starts.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Interruption.h"
#include "Core/Stopwatch.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Time.h"
#include "Files/DataReader.h"
#include "Network/URL/URLInfo.h"
#include "Universe/HTTP/Legacy/ConnectedSocket.h"
#include "Universe/HTTP/Legacy/HTTPResponseWriter.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"

class ThreadGroup;
class WritingHTTPConnectionPool;

// No progress on the connection within the plug-in's time-out.
class HTTPPlugInTimeoutException : public DebuggableException, public NonDumpableException {
 public:
  UStringRef<UTF8> uwhat() const override {
    return UTF8Ref("The client sent or took nothing within the plug-in's time-out");
  }
};

// The stop flag of a host: once it reads true, every request is abandoned.
using HTTPStopFlag = std::atomic<bool>;

namespace legacy {

class HTTPPlugInInterface final : public ::HTTPPlugInInterface,
                                  public DataReader,
                                  public DataReceiver,
                                  public Interruptor {
 public:
  using DataReader::operator>>;
  using DataReceiver::Receive;
  static constexpr TimeInterval kDefaultTimeout = TimeInterval(60'000'000);
  static constexpr std::size_t kOutputBufferSize = 1024;
  // The interval of one wait on the socket, so that the flag and the time-out are seen often.
  static constexpr TimeInterval kPollInterval = TimeInterval(10'000);

  HTTPPlugInInterface(std::shared_ptr<HTTPRequestParameters> request, HTTPStopFlag const& stop,
                      zn::HTTPServerConfiguration const& configuration);
  HTTPPlugInInterface(HTTPPlugInInterface const&) = delete;
  HTTPPlugInInterface& operator=(HTTPPlugInInterface const&) = delete;
  // Flushes, reads and drops the rest of the body (failures ignored), then keeps or resets the
  // connection (CloseSocketIfNecessary).
  ~HTTPPlugInInterface() override;

  HTTPMethod Method() const override { return m_request->method; }
  URLInfo const& GetURL() const override { return m_url; }
  HTTPHeaders const& Headers() const override { return m_request->headers; }
  DataReader& Body() override { return *this; }
  IPAddressUnified const& GetClientIPAddress() const override;
  IPAddressUnified GetForwardedOrClientIPAddress() const override;
  bool UsingSSL() const override { return m_request->connection.UsingSSL(); }
  AutoX509 PeerCertificate() const override { return m_request->connection.GetClientCertificate(); }
  bool HasValidCertificate() const override { return m_request->connection.CertificateState() == 1; }
  HTTPResponseReceiver& Response() override { return m_inserter; }
  bool ResponseStarted() const override { return m_writer.ResponseStarted(); }
  // 0 switches the time-out off.
  void SetPluginTimeout(TimeInterval const& timeOut) override { m_timeout = timeOut; }
  void LogError(UStringRef<UTF8> const& component, UStringRef<UTF8> const& error) override;

  // HTTPPlugInAbortException once the stop flag is set.
  void ThrowOnStopRequest() const override;

  // The body: the bytes that came with the head first, then at most one short wait on the
  // socket; a read may give nothing. Never beyond the "Content-Length".
  void Reset() override {}
  bool Finished() const override { return m_bodyRead >= m_expectedBody; }
  void operator>>(Buffer& buffer) override;

  // The response bytes from the writer, sent in batches of the output buffer.
  void Start() override {}
  void Receive(ConstData data) override;
  void ReceiveEnd() override { Flush(); }
  void Flush();

  DataReceiver& ResumeResponse() { return m_writer.Resume(); }
  bool HasTimeout() const { return m_timeout.Microseconds() != 0; }
  void MarkActive();
  bool TimedOut() const;
  // "http{s}://{Host}".
  URL GetHostURL() const;

  HTTPResponseWriter const& Writer() const { return m_writer; }
  std::uint64_t BodyBytesRead() const { return m_bodyRead; }

 private:
  std::shared_ptr<HTTPRequestParameters> m_request;
  URLInfo m_url;
  zn::HTTPServerConfiguration const& m_configuration;
  HTTPStopFlag const& m_stop;
  TimeMark m_lastActivity;
  TimeInterval m_timeout = kDefaultTimeout;
  unsigned char m_output[kOutputBufferSize];
  std::size_t m_outputFill = 0;
  HTTPResponseWriter m_writer;
  HTTPHeaders m_fields;
  HTTPHeaderInserter m_inserter;
  std::uint64_t m_bodyRead = 0;
  std::uint64_t m_expectedBody = 0;
};

}  // namespace legacy

// Stores the time its scope took as the request's processing time.
class ScopeSetProcessingTime {
 public:
  explicit ScopeSetProcessingTime(HTTPRequestParameters& request) : m_request(&request) { m_stopwatch.Start(); }
  ~ScopeSetProcessingTime() {
    m_stopwatch.Stop();
    m_request->processingTime = m_stopwatch.ElapsedTime();
  }
  ScopeSetProcessingTime(ScopeSetProcessingTime const&) = delete;
  ScopeSetProcessingTime& operator=(ScopeSetProcessingTime const&) = delete;

 private:
  HTTPRequestParameters* m_request;
  Stopwatch m_stopwatch;
};

// Reaps the group's finished threads, then starts the function on a new thread of the group;
// whatever it throws is swallowed there.
void CreateThread(ThreadGroup& group, std::function<void()> const& function);

class LegacyHTTPPlugIn : public HTTPPlugIn {
 public:
  using HTTPPlugIn::HTTPPlugIn;

  // Model 0: on this thread. Otherwise on a thread of the group within the plug-in's thread
  // limit; beyond it the pool answers 503 "Server too busy".
  virtual void ProcessRequest(std::shared_ptr<HTTPRequestParameters> const& request, WritingHTTPConnectionPool& pool,
                              HTTPStopFlag const& stop, zn::HTTPServerConfiguration const& configuration,
                              ThreadGroup& threads);
  // Names the thread after the URL path and gives the thread count back when it ends.
  void RunPlugInThread(std::shared_ptr<HTTPRequestParameters> const& request, HTTPStopFlag const& stop,
                       zn::HTTPServerConfiguration const& configuration);
  // Runs the plug-in over a legacy::HTTPPlugInInterface; a failure is logged and resets the
  // connection.
  void RunPlugIn(std::shared_ptr<HTTPRequestParameters> const& request, HTTPStopFlag const& stop,
                 zn::HTTPServerConfiguration const& configuration);
};
