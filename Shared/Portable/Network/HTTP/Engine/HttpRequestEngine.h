#pragma once
// The agent's own HTTP/1.0 request engine: GET, POST and PUT of a URL into a destination file,
// with the proxy tunnel, the answers to 401 and 407 challenges, redirects, the address-family
// fallback and the persistent relay connection. Every exchange runs on a worker thread of its
// own while the calling thread waits, calls the stop functor every 100 ms and shuts a stalled
// connection down, or one whose reply falls below the header handler's transfer-rate floor
// (which then fails as a read time-out, -28, with the cause as the failure detail).
//
// Every function returns an HttpRequestResult and writes the reply's HTTP status through the
// status pointer (which may be null). "Headers" is request header text that replaces the
// default User-Agent line; a "header name" names one reply header whose value is handed back
// (lower case, with its colon, as "date:").

#include <cstdint>

#include "Core/SharingPtr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/HttpRequestRecords.h"
#include "Network/HTTP/HttpTrustSettings.h"
#include "Network/URL/URL.h"

class AuthenticationHandler;
class HeaderHandler;
class SocketUnified;

using HttpStopFunction = bool (*)();

// The time the request engine gives a connection without progress beyond its socket time-out
// before it shuts it down (30 s), and the time it then waits for the worker to end before it
// reports a hang (300 s). Tests shorten them; the agent keeps the defaults.
struct HttpWatchdogGrace {
  TimeInterval idle = TimeInterval::FromSeconds(30);
  TimeInterval hang = TimeInterval::FromSeconds(300);
};
void SetHttpWatchdogGrace(HttpWatchdogGrace const& grace);
HttpWatchdogGrace GetHttpWatchdogGrace();

// The core of every request function. `trust` is the trust settings the request's exchanges
// carry; null takes the process-wide ones (CurrentHttpTrustSettings) when the request starts.
// A failure whose result code alone does not tell its cause (a challenge that could not be
// answered, a refused certificate, a destination that cannot be made) writes the cause in words
// to `failureDetail` when it is not null; it is left alone otherwise.
HttpRequestResult commonHttpRequestWithProgress(enumHttpMethod method, URL const& url, AuthenticationHandler& auth,
                                                FileLocation const& bodyFile, FileLocation const& destination,
                                                HeaderHandler& headerHandler, std::int32_t* status,
                                                TimeInterval timeout, HttpProgressCallback progress,
                                                GetStopFunctor& stop, HttpTrustSettings const* trust = nullptr,
                                                CopiedUString<UTF8>* failureDetail = nullptr);

HttpRequestResult GetHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& destination,
                                      HeaderHandler& headerHandler, std::int32_t* status, TimeInterval timeout,
                                      HttpProgressCallback progress, GetStopFunctor& stop);
HttpRequestResult PostHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& bodyFile,
                                       FileLocation const& destination, HeaderHandler& headerHandler,
                                       std::int32_t* status, TimeInterval timeout, HttpProgressCallback progress,
                                       GetStopFunctor& stop);
HttpRequestResult PutHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& bodyFile,
                                      FileLocation const& destination, HeaderHandler& headerHandler,
                                      std::int32_t* status, TimeInterval timeout, HttpProgressCallback progress,
                                      GetStopFunctor& stop);
// 60 s, and the stop function seen through a GetStopAdapter.
HttpRequestResult GetHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& destination,
                                      HeaderHandler& headerHandler, std::int32_t* status,
                                      HttpProgressCallback progress, HttpStopFunction stop);
HttpRequestResult PostHttpWithProgress(URL const& url, AuthenticationHandler& auth, FileLocation const& bodyFile,
                                       FileLocation const& destination, HeaderHandler& headerHandler,
                                       std::int32_t* status, HttpProgressCallback progress, HttpStopFunction stop);

// The replacing forms: the captured header value is copied out whatever the result; an
// exception gives -24 and leaves the outputs untouched.
HttpRequestResult GetHttp(URL const& url, FileLocation const& destination, UStringRef<UTF8> const& headerName,
                          CopiedUString<UTF8>& value, std::int32_t* status, TimeInterval timeout,
                          GetStopFunctor& stop, AuthenticationHandler& auth);
HttpRequestResult GetHttpWithHeaders(URL const& url, FileLocation const& destination,
                                     UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                     std::int32_t* status, UStringRef<UTF8> const& headers, TimeInterval timeout,
                                     GetStopFunctor& stop, AuthenticationHandler& auth);
HttpRequestResult GetHttpWithHeaders(URL const& url, FileLocation const& destination,
                                     UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                     std::int32_t* status, UStringRef<UTF8> const& headers,
                                     AuthenticationHandler& auth, HttpStopFunction stop);
HttpRequestResult PostHttp(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                           UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value, std::int32_t* status,
                           TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth);
HttpRequestResult PostHttp(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                           UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value, std::int32_t* status,
                           AuthenticationHandler& auth, HttpStopFunction stop);
HttpRequestResult PostHttpWithHeaders(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                                      UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                      std::int32_t* status, UStringRef<UTF8> const& headers, TimeInterval timeout,
                                      GetStopFunctor& stop, AuthenticationHandler& auth);
HttpRequestResult PostHttpWithHeaders(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                                      UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                      std::int32_t* status, UStringRef<UTF8> const& headers,
                                      AuthenticationHandler& auth, HttpStopFunction stop);
HttpRequestResult PostHttpWithTransientHeaders(URL const& url, FileLocation const& bodyFile,
                                               FileLocation const& destination, UStringRef<UTF8> const& headerName,
                                               CopiedUString<UTF8>& value, CopiedUString<UTF8>& transientResult,
                                               std::int32_t* status, UStringRef<UTF8> const& headers,
                                               TimeInterval timeout, GetStopFunctor& stop,
                                               AuthenticationHandler& auth);
HttpRequestResult PutHttp(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                          UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value, std::int32_t* status,
                          TimeInterval timeout, GetStopFunctor& stop, AuthenticationHandler& auth);
HttpRequestResult PutHttpWithHeaders(URL const& url, FileLocation const& bodyFile, FileLocation const& destination,
                                     UStringRef<UTF8> const& headerName, CopiedUString<UTF8>& value,
                                     std::int32_t* status, UStringRef<UTF8> const& headers, TimeInterval timeout,
                                     GetStopFunctor& stop, AuthenticationHandler& auth);

// Opens the persistent relay connection on the caller's socket, always with TLS; on success the
// socket stays connected for the caller.
HttpRequestResult EstablishPersistentConnection(UStringRef<UTF8> const& host, std::uint16_t port,
                                                AuthenticationHandler& auth, HeaderHandler& headerHandler,
                                                std::int32_t* status, HttpProgressCallback progress,
                                                GetStopFunctor& stop, SharingPtr<SocketUnified> socket);
