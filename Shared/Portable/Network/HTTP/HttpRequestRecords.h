#pragma once
// What the request engine passes between the caller, the waiting thread and the worker thread of
// one request: the method, the result codes, the caller's stop interface, the progress callback,
// the record the waiting caller shares with the worker, and the description of one exchange that
// the worker owns.

#include <functional>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>

#include "Core/AccessLock.h"
#include "Core/SharingPtr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"
#include "Files/FileLocation.h"
#include "Network/Address/ResolveHostAddressesOrderingMode.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/HTTP/HttpTrustSettings.h"

class SocketUnified;

enum enumHttpMethod : std::int32_t { HttpMethodGET = 0, HttpMethodPOST = 1, HttpMethodPUT = 2 };

// "GET", "POST" or "PUT"; empty for any other value. A tunnel request says "CONNECT" instead.
UStringRef<UTF8> HttpMethodText(enumHttpMethod method);

// 0: the exchange ran to its end and the HTTP status (any status) was delivered; otherwise one of
// the negative codes below. The HTTP status is never a failure of its own.
using HttpRequestResult = std::int32_t;

namespace HttpRequestResults {
inline constexpr HttpRequestResult Success = 0;
// No scheme, no authority, or a scheme other than http and https.
inline constexpr HttpRequestResult Protocol = -2;
// The body file of a POST or PUT does not exist.
inline constexpr HttpRequestResult NoFile = -4;
// No host, or no address family of the host gave an address that could be tried.
inline constexpr HttpRequestResult BadServerName = -6;
inline constexpr HttpRequestResult SocketConnect = -8;
inline constexpr HttpRequestResult SocketSend = -9;
inline constexpr HttpRequestResult SocketReceive = -10;
// Making the TLS context, the connection object, or the handshake failed.
inline constexpr HttpRequestResult SSL1 = -11;
inline constexpr HttpRequestResult SSL2 = -12;
inline constexpr HttpRequestResult SSL3 = -13;
// The handshake failed with OpenSSL's SSL_ERROR_SSL or SSL_ERROR_SYSCALL.
inline constexpr HttpRequestResult SSLUnsupported = -14;
inline constexpr HttpRequestResult BadURL = -20;
inline constexpr HttpRequestResult ProxyConnect = -21;
inline constexpr HttpRequestResult TooManyRedirects = -22;
inline constexpr HttpRequestResult ThreadStartup = -23;
inline constexpr HttpRequestResult ThreadException = -24;
inline constexpr HttpRequestResult ThreadStartup3 = -26;
inline constexpr HttpRequestResult SocketHang = -27;
inline constexpr HttpRequestResult SocketTimeout = -28;
// Only a 407 reply may use chunked transfer coding.
inline constexpr HttpRequestResult ChunkedTransferUsed = -29;
// The stop functor asked to stop, or the progress callback answered false.
inline constexpr HttpRequestResult Cancel = -100;
// The server answered 401 and a new authorization was computed: the request is to be repeated.
inline constexpr HttpRequestResult Reauthorize = -102;
}  // namespace HttpRequestResults

// The caller's stop interface for every HTTP transfer.
class GetStopFunctor {
 public:
  // True when the caller wants the transfer stopped.
  virtual bool GetStop() = 0;
  virtual bool operator()() { return GetStop(); }
  // Called by the waiting thread every 100 ms for the caller's own periodic work; the answer is
  // not used.
  virtual bool GetProcessMessages() = 0;
  virtual ~GetStopFunctor();
};

// A plain stop function (which may be none) seen as a stop functor.
class GetStopAdapter : public GetStopFunctor {
 public:
  using StopFunction = bool (*)();
  explicit GetStopAdapter(StopFunction function = nullptr) : stopFunction(function) {}

  bool GetStop() override { return false; }
  bool operator()() override { return stopFunction != nullptr && stopFunction(); }
  bool GetProcessMessages() override { return stopFunction != nullptr; }

  StopFunction stopFunction;
};

// A stop test (which may be empty) seen as a stop functor; the test is borrowed.
class GetStopTest : public GetStopFunctor {
 public:
  explicit GetStopTest(std::function<bool()> const& test) : m_test(test) {}
  bool GetStop() override { return m_test && m_test(); }
  bool GetProcessMessages() override { return false; }

 private:
  std::function<bool()> const& m_test;
};

// Told "Looking up server", "Connecting to server", "Sending request", "Sending data", "Waiting
// for response" and "Receiving data"; false cancels the request.
using HttpProgressCallback = bool (*)(UStringRef<UTF8> const& stage);

// A header-handler call that the worker hands to the waiting caller, which makes it on its own
// thread: the handler is the caller's and may be gone once the caller has left.
enum class HeaderHandlerCall : std::int32_t {
  None,
  // ProcessRequestHeader and AddSocketAddress on `handlerText` with the caller's descriptor.
  RequestHeader,
  // ProcessResponseHeader with the lower-case header block in `handlerText`; answers the
  // handler's `sendBackChannel` in `handlerSendBack`.
  ResponseHeader,
};

// Held by the waiting caller and the worker alike; the last to let go deletes it.
struct HttpRequestInfoShared {
  explicit HttpRequestInfoShared(SharingPtr<SocketUnified> requestSocket);
  ~HttpRequestInfoShared();
  HttpRequestInfoShared(HttpRequestInfoShared const&) = delete;
  HttpRequestInfoShared& operator=(HttpRequestInfoShared const&) = delete;

  SharingPtr<SocketUnified> socket;
  // Set once by the caller when it leaves (stop, hang, any return before the worker is done),
  // without the lock so that a worker busy in a callback never delays it. The worker looks at it
  // before every file and socket call and touches nothing of the caller's once it is set.
  std::atomic<bool> cancelRequested{false};
  // Held by the worker around every open of and write to the destination file, with
  // `cancelRequested` checked inside; the caller takes it once after setting the flag, so that
  // no write lands in the file after the caller has left. It waits for it a bounded time only,
  // so that a write stuck on a hung file system cannot hold it: that one write may still land.
  std::timed_mutex fileLock;
  // The remaining flags are read and written under `lock`.
  bool resolved = false;
  bool resolvedAcknowledged = false;
  bool workerStarted = false;
  bool proxyKeepAlive = false;
  // Whether the request went out on a plain connection an earlier reply kept open, rather than
  // on one the worker opened.
  bool keptConnection = false;
  // Whether any byte of the reply arrived: a kept connection that fails before one did may have
  // been given up by its peer, and a request the peer cannot have acted on may go again on a new
  // one.
  bool replyStarted = false;
  // Advanced by the worker after every send and every read; the watchdog reads it without the
  // lock to see whether the connection still moves.
  std::atomic<std::int32_t> progressCount{0};
  // The reply bytes the worker has read, for the watchdog's transfer-rate floor.
  std::atomic<std::uint64_t> replyBytes{0};
  bool workerDone = false;
  HttpRequestResult result = HttpRequestResults::Success;
  // The result turns into -100 when the caller's stop functor's GetStop answers true.
  bool stopMayCancel = false;
  std::int32_t httpStatus = 0;
  // The reply's challenge texts, one line per header, and its redirect text, its lines joined
  // without a separator; the caller copies them out once `workerDone` is set.
  CopiedUString<UTF8> wwwAuthenticate{};
  CopiedUString<UTF8> proxyAuthenticate{};
  CopiedUString<UTF8> location{};
  // The cause of the worker's failure in words, where its result code does not tell it (a
  // refused certificate, a destination that cannot be made); empty otherwise.
  CopiedUString<UTF8> failureDetail{};
  // Whether the request and its whole body went out: a request with a body is never sent
  // again once the server may have acted on it.
  bool requestSent = false;
  // Whether the exchange ran over TLS with a relay whose certificate chained to the trusted store
  // of the exchange's credentials (RelayChainVerified).
  bool relayVerified = false;
  // The worker's pending header-handler call; the caller sets it back to None once made.
  HeaderHandlerCall handlerCall = HeaderHandlerCall::None;
  CopiedUString<UTF8> handlerText{};
  bool handlerSendBack = false;
  // The handler threw.
  bool handlerFailed = false;
  CriticalSectionPL lock;
  // Notified whenever the worker sets one of the flags, so that neither side sleeps a whole
  // polling step once the other has moved. Never held together with `lock` by the worker.
  std::mutex wakeMutex;
  std::condition_variable wake;
};

// One exchange, made by the caller and owned by the worker thread from the moment it exists.
// It holds copies only: the caller's header handler and stop functor stay on the caller's side
// (see HeaderHandlerCall and `stopMayCancel`), and the progress callback is a plain function.
struct HttpRequestInfoWorker {
  enumHttpMethod method = HttpMethodGET;
  CopiedUString<UTF8> host{};
  std::uint16_t port = 0;
  CopiedUString<UTF8> path{};
  // An empty location means none.
  FileLocation bodyFile{};
  FileLocation destinationFile{};
  bool useTls = false;
  bool requireTls13 = false;
  bool isConnect = false;
  HttpProgressCallback progressCallback = nullptr;
  bool retryLastFamily = false;
  CopiedUString<UTF8> authorization{};
  CopiedUString<UTF8> proxyAuthorization{};
  CopiedUString<UTF8> proxyHost{};
  std::uint16_t proxyPort = 0;
  ResolveHostAddressesOrderingMode orderingMode = IPV4ThenIPV6;
  ClientAuthenticationCredentials credentials{};
  HttpTrustSettings trust{};
  // The header handler's outside-site flag, read when the exchange is made.
  bool externalSite = false;
  // The header handler's limit of the reply body written to the destination; 0 for none.
  std::uint64_t maximumBodyBytes = 0;
  HttpRequestResult result = HttpRequestResults::Success;
  bool stopMayCancel = false;
  std::int32_t httpStatus = 0;
};

// Passed wherever a request has no body file or no destination.
extern FileLocation const sEmptyFileLocation;
