#pragma once
// The adapter that runs a blocking plug-in inside the asynchronous server:
// zn::HttpPluginRequestHandler starts one thread per request (up to the plug-in's thread
// limit; one more is answered 503 "Server too busy") and runs the plug-in there over a
// zn::HttpPlugInInterface. Each blocking call of that interface becomes one task on the
// session's executor, which the plug-in thread waits for; a cancelled connection reaches the
// plug-in as HTTPPlugInAbortException, another failed transfer as a system error.

#include <cstdint>
#include <functional>
#include <memory>

#include "Core/Callable.h"
#include "Core/SharingPtr.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Thread.h"
#include "Files/DataReader.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"

namespace zn {

class HttpRequest;

class HttpPlugInInterface : public HTTPPlugInInterface {
 public:
  class RequestBodyDataReader : public DataReader {
   public:
    using DataReader::operator>>;
    // The expected length is the request's "Content-Length" in decimal, 0 without one.
    RequestBodyDataReader(std::shared_ptr<HttpSession> session, HTTPHeaders const& fields);
    // A body cannot be read twice: nothing happens.
    void Reset() override {}
    // True once the expected length is read, or when the connection ended before it.
    bool Finished() const override;
    void operator>>(Buffer& buffer) override;

    std::uint64_t BytesRead() const { return m_read; }
    std::uint64_t ExpectedLength() const { return m_expected; }

   private:
    std::shared_ptr<HttpSession> m_session;
    std::uint64_t m_read = 0;
    std::uint64_t m_expected = 0;
    bool m_ended = false;
  };

  class ResponseReceiver : public HTTPResponseReceiver {
   public:
    class BodySender : public DataReceiver {
     public:
      using DataReceiver::Receive;
      explicit BodySender(std::shared_ptr<HttpSession> session) : m_session(std::move(session)) {}
      void Start() override {}
      // Writes all of the bytes through the session's buffered body writes and waits.
      void Receive(ConstData data) override;
      void ReceiveEnd() override {}

     private:
      std::shared_ptr<HttpSession> m_session;
    };

    explicit ResponseReceiver(std::shared_ptr<HttpSession> session) : m_session(session), m_body(std::move(session)) {}
    // Keeps the status; the session writes the status line with its own reason phrase.
    void Start(HTTP::StatusCode status, UStringRef<UTF8> const& reasonPhrase) override;
    void InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) override;
    // Sends the head ("Transfer-Encoding: chunked" added without a "Content-Length") and
    // leaves the receiver holding no status.
    DataReceiver& StartBody() override;
    // Writes what is buffered and, for a chunked body, its last chunk.
    void ReceiveEnd() override;
    void reset() override;

    bool HoldsStatus() const { return m_status != 0; }

   private:
    std::shared_ptr<HttpSession> m_session;
    HTTP::StatusCode m_status = 0;
    HTTPHeaders m_fields;
    BodySender m_body;
  };

  HttpPlugInInterface(std::shared_ptr<HttpSession> session, HttpRequest const& request);
  ~HttpPlugInInterface() override;

  HTTPMethod Method() const override;
  URLInfo const& GetURL() const override;
  HTTPHeaders const& Headers() const override;
  DataReader& Body() override { return m_body; }
  IPAddressUnified const& GetClientIPAddress() const override { return m_client; }
  bool UsingSSL() const override;
  AutoX509 PeerCertificate() const override;
  bool HasValidCertificate() const override;
  HTTPResponseReceiver& Response() override { return m_response; }
  bool ResponseStarted() const override { return m_response.HoldsStatus(); }
  void SetPluginTimeout(TimeInterval const& timeOut) override;
  void LogError(UStringRef<UTF8> const& component, UStringRef<UTF8> const& error) override;

 private:
  std::shared_ptr<HttpSession> m_session;
  HttpRequest const& m_request;
  IPAddressUnified m_client;
  RequestBodyDataReader m_body;
  ResponseReceiver m_response;
};

class HttpPluginRequestHandler : public HttpRequestHandler {
 public:
  // Starts the plug-in's thread (with the base library's thread stack); a refusal throws.
  using ThreadStarter = std::function<Thread(SharingPtr<Callable<void (*)()>> const&)>;

  explicit HttpPluginRequestHandler(std::unique_ptr<HTTPPlugIn> plugIn, ThreadStarter starter = {});
  ~HttpPluginRequestHandler() override;

  int ClientCertificateRequirement() const override { return m_plugIn->ClientCertificateRequirement(); }
  bool RequireDescendant() const override { return m_plugIn->RequireDescendant(); }
  bool AcceptOnlyHttpsConnections() const override { return m_plugIn->AcceptOnlyHttpsConnections(); }
  std::string MetricRoute(URLInfo const& url) override { return m_plugIn->MetricRoute(url); }
  void AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                               HttpCompletion completion) override;

  HTTPPlugIn& PlugIn() const { return *m_plugIn; }

 private:
  std::unique_ptr<HTTPPlugIn> m_plugIn;
  ThreadStarter m_starter;
};

}  // namespace zn
