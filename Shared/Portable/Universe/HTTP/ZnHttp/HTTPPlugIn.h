#pragma once
// Blocking request handlers ("plug-ins") and the view of one request they are given.
// `HTTPPlugIn` is the handler: its paths, its thread limit (read once from the client settings
// under "_HTTPServer_ThreadLimit_{first path}", 250 by default) and the count of its running
// threads. `HTTPPlugInInterface` is the request as the plug-in sees it on its own thread: the
// method, URL and fields, the body as a reader, and the response receiver it writes its answer
// to. The server's adapter (HttpPluginRequestHandler.h) runs each request on a thread of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/MutexGuarded.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Network/Address/IPAddressUnified.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/HttpErrors.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRules.h"

class DataReader;
class URLInfo;
class URLPath;

// The request was abandoned: the connection was cancelled or the server is stopping.
class HTTPPlugInAbortException : public DebuggableException, public NonDumpableException {};

class HTTPPlugInInterface {
 public:
  virtual ~HTTPPlugInInterface();
  virtual HTTPMethod Method() const = 0;
  virtual URLInfo const& GetURL() const = 0;
  virtual HTTPHeaders const& Headers() const = 0;
  // The request body; read until Finished.
  virtual DataReader& Body() = 0;
  virtual IPAddressUnified const& GetClientIPAddress() const = 0;
  // The address before the first "," of "X-Forwarded-For" when it reads as one (no blanks
  // trimmed), else the client's.
  virtual IPAddressUnified GetForwardedOrClientIPAddress() const;
  virtual bool UsingSSL() const = 0;
  // The peer's certificate with a reference of its own; empty when there is none.
  virtual AutoX509 PeerCertificate() const = 0;
  virtual bool HasValidCertificate() const = 0;
  virtual HTTPResponseReceiver& Response() = 0;
  // True from the response's Start until its head is handed to the connection.
  virtual bool ResponseStarted() const = 0;
  // The read and write time-out of the connection from now on.
  virtual void SetPluginTimeout(TimeInterval const& timeOut) = 0;
  virtual void LogError(UStringRef<UTF8> const& component, UStringRef<UTF8> const& error) = 0;
};

class HTTPPlugIn {
 public:
  enum ThreadingModel : std::int32_t { Inline = 0, ThreadPerRequest = 1 };
  static constexpr std::uint32_t kDefaultThreadLimit = 250;

  HTTPPlugIn() = default;
  HTTPPlugIn(UStringRef<UTF8> const& path, ThreadingModel model);
  HTTPPlugIn(std::vector<std::string> paths, ThreadingModel model);
  HTTPPlugIn(HTTPPlugIn const&) = delete;
  HTTPPlugIn& operator=(HTTPPlugIn const&) = delete;
  virtual ~HTTPPlugIn();

  // The plug-in's work for one request; the interface is the plug-in's to destroy.
  virtual void Run(std::unique_ptr<HTTPPlugInInterface> request) = 0;
  // 0: the server's requirement; 1: none; 2: a client certificate is required.
  virtual int ClientCertificateRequirement() const { return 0; }
  virtual bool RequireDescendant() const { return true; }
  virtual bool AcceptOnlyHttpsConnections() const { return false; }
  virtual std::string MetricRoute(URLInfo const& url);

  void AddPath(UStringRef<UTF8> const& path);
  std::vector<std::string> const& Paths() const { return m_paths; }
  // The first path, or the empty text.
  std::string FirstPath() const { return m_paths.empty() ? std::string() : m_paths.front(); }
  ThreadingModel Model() const { return m_model; }
  std::uint32_t ThreadLimit() const { return m_threadLimit; }
  std::uint32_t RunningThreads() const { return *m_running.Acquire(); }

  // False at the limit (logged on "critical"); the ninetieth per cent is logged for "api" only.
  bool TryIncrementThreadCount();
  void DecrementThreadCount();
  // The first path, in the order added, that begins the URL path (one leading "/" removed),
  // letters compared without case; empty when none does.
  std::string PathMatchingTarget(URLPath const& path) const;

 private:
  void LoadThreadLimit();

  std::uint32_t m_threadLimit = 0;
  std::vector<std::string> m_paths;
  ThreadingModel m_model = Inline;
  MutexGuarded<unsigned int> m_running{0u};
};

// The text of the exception being handled: the system's own exceptions' text, another standard
// exception's what(), else "No diagnostic message available". Only inside a handler.
std::string HTTPPlugInExceptionText();

// The rule of GetForwardedOrClientIPAddress over a request's fields and its client address.
IPAddressUnified ForwardedOrClientAddress(HTTPHeaders const& fields, IPAddressUnified const& client);

// No "Referer" and no "Origin": valid. Else the "Referer" (or, without one, the "Origin") must
// contain the "Host" value, compared case-sensitively.
bool IsRefererValid(HTTPPlugInInterface const& request);
// 301 to the HTTPS form of the request's URL on its first "Host" value.
HTTPResponse RedirectToHttpsResponse(HTTPPlugInInterface const& request);
