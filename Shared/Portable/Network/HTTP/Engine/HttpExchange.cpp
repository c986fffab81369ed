#include "Network/HTTP/Engine/HttpExchange.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "Core/Ascii/AsciiNumerals.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileOperations.h"
#include "Files/TemporaryLocations.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"
#include "Network/HTTP/Engine/ExchangeReplyReader.h"
#include "Network/HTTP/RequestText.h"
#include "Network/Sockets/HostAddressResolver.h"
#include "Network/Sockets/SocketHelpers.h"
#include "Network/Sockets/SocketUnified.h"
#include "Processes/FileDescriptor.h"

namespace {

namespace R = HttpRequestResults;

// Ends the exchange early; the result is recorded before it is thrown.
struct BailOnPostThread {};

constexpr std::size_t kBodyPieceSize = 4096;
constexpr std::size_t kWriteBatch = 32 * 1024;

// Whether a connection kept open after an earlier reply can carry the next request: the peer
// has neither closed it while it sat idle nor sent anything unasked (what it sent would be read
// as the reply). Looked at on a copy of the descriptor, which no other thread can close.
bool KeptConnectionUsable(SocketUnified& socket) {
  FileDescriptor const probe(socket.DuplicateDescriptor());
  if (!probe.IsOpen()) return false;
  unsigned char byte = 0;
  ssize_t count;
  do {
    count = ::recv(probe.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (count < 0 && errno == EINTR);
  return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

class Exchange {
 public:
  Exchange(HttpRequestInfoWorker& worker, HttpRequestInfoShared& shared) : w_(worker), s_(shared) {}

  void Run();
  // Closes what the exchange holds and tells the caller; nothing of the caller's is touched
  // afterwards.
  void Finish();
  // Stores the result for the caller and marks the worker done.
  void ReportDone() noexcept;

 private:
  // Records the code and ends. With `orCancel` the caller turns it into -100 when its stop
  // functor asks to stop: the functor is the caller's, asked on the caller's thread.
  [[noreturn]] void Fail(HttpRequestResult code, bool orCancel = true);
  // Ends the exchange once the caller has left.
  void CheckCancel() {
    if (s_.cancelRequested.load(std::memory_order_acquire)) Fail(R::Cancel, false);
  }
  // Has the waiting caller make the header-handler call on its own thread; the worker waits
  // for it, or ends when the caller leaves first.
  void CallHandler(HeaderHandlerCall call, CopiedUString<UTF8>& text, bool& sendBack);
  // An open of or a write to the destination, made only while the caller still waits; the
  // caller leaving waits for one already under way.
  template <typename Use>
  void WithDestination(Use use) {
    std::lock_guard const guard(s_.fileLock);
    CheckCancel();
    use();
  }
  // The progress callback is a plain function of the caller's: it runs without any lock, so
  // that one that blocks holds up neither the watchdog nor the caller's leaving.
  void Report(char const* stage);
  void Advance() { s_.progressCount.fetch_add(1, std::memory_order_relaxed); }

  void OpenBody();
  void SetUpTLSContext();
  void Resolve();
  void Connect();
  void Handshake();
  void SendRequest();
  void SendBody();
  void ReadReply();
  void OpenDestinationAnew();

  void WriteBody(ConstData bytes);
  // Writes what the body pieces gathered.
  void FlushBody();

  // The reply comes from the connection; its header block goes to the caller's handler.
  class Connection : public HttpReplySource, public HttpReplyEvents {
   public:
    explicit Connection(Exchange& exchange) : m_exchange(exchange) {}
    ssize_t Read(unsigned char* buffer, std::size_t size) override;
    void HeaderBlock(UStringRef<UTF8> const& lowered) override;
    void Body(ConstData bytes) override { m_exchange.WriteBody(bytes); }

   private:
    Exchange& m_exchange;
  };

  HttpRequestInfoWorker& w_;
  HttpRequestInfoShared& s_;
  SocketReaderWriter rw_;
  std::unique_ptr<HostAddressResolver> resolver_;
  SocketIPAddressList* addresses_ = nullptr;
  int family_ = 0;
  FileReadingPath bodyPath_;
  FileReader bodyReader_;
  bool hasBody_ = false;
  std::uint64_t bodyLength_ = 0;
  OwnedSSL_CTX context_;
  OwnedSSL ssl_;
  ClientTLSSetup tlsSetup_;
  bool useProxy_ = false;
  CopiedUString<UTF8> connectHost_;
  std::uint16_t connectPort_ = 0;
  // The worker's own copy of the connection's descriptor: the socket object's number may be
  // closed by its owner once the caller has left, and handed to another file.
  FileDescriptor connection_;
  int descriptor_ = -1;

  // Reply state.
  bool proxyKeepAlive_ = false;
  bool keptConnection_ = false;
  bool replyStarted_ = false;
  bool sendBack_ = false;
  FileWritingPath destinationPath_;
  FileWriter destinationWriter_;
  bool destinationOpen_ = false;
  // Body pieces gathered for one write: the reads are small, the file writes need not be.
  std::vector<unsigned char> pending_;
  CopiedUString<UTF8> wwwAuthenticate_;
  CopiedUString<UTF8> proxyAuthenticate_;
  CopiedUString<UTF8> location_;
  CopiedUString<UTF8> failureDetail_;
  bool requestSent_ = false;
  bool relayVerified_ = false;
};

// Why the server's certificate or the handshake was refused, in words.
std::string HandshakeFailureText(SSL* ssl) {
  long const verify = SSL_get_verify_result(ssl);
  switch (verify) {
    case X509_V_OK: {
      char const* const reason = ERR_reason_error_string(ERR_peek_last_error());
      return reason != nullptr ? std::string("TLS handshake failed: ") + reason : "TLS handshake failed";
    }
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return "certificate: host name mismatch";
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "certificate: expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "certificate: not yet valid";
    default:
      return std::string("certificate: untrusted (") + X509_verify_cert_error_string(verify) + ")";
  }
}

// Why the destination could not be made, in words: the folder's state first, then the error.
std::string DestinationFailureText(FileLocation const& destination, int code) {
  std::string const folder = ParentFolderPath(destination.LocalPath().Get());
  std::string const shown(AsStringView(destination.Path()));
  std::string cause;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    cause = std::strerror(errno);
  } else if (!S_ISDIR(info.st_mode)) {
    cause = std::strerror(ENOTDIR);
  } else if (code > 0) {
    cause = std::strerror(code);
  } else {
    cause = "the file could not be made";
  }
  return "cannot create the local file " + shown + ": " + cause;
}

void Exchange::Fail(HttpRequestResult code, bool orCancel) {
  w_.result = code;
  w_.stopMayCancel = orCancel;
  throw BailOnPostThread();
}

void Exchange::Report(char const* stage) {
  CheckCancel();
  if (w_.progressCallback == nullptr) return;
  if (!w_.progressCallback(UTF8Ref(stage))) Fail(R::Cancel, false);
}

void Exchange::CallHandler(HeaderHandlerCall call, CopiedUString<UTF8>& text, bool& sendBack) {
  CheckCancel();
  ChangeAndWake(s_, [&] {
    s_.handlerText = text;
    s_.handlerFailed = false;
    s_.handlerCall = call;
  });
  for (;;) {
    bool made = false;
    bool failed = false;
    WaitUntil(s_, std::chrono::milliseconds(100), [&] {
      made = s_.handlerCall == HeaderHandlerCall::None;
      if (made) {
        failed = s_.handlerFailed;
        text = s_.handlerText;
        sendBack = s_.handlerSendBack;
      }
      return made || s_.cancelRequested.load(std::memory_order_acquire);
    });
    if (made) {
      if (failed) Fail(R::ThreadException, false);
      return;
    }
    // Only the caller's own thread sets the flag, and it makes the call on that thread too: a
    // caller that has left makes it no more.
    if (s_.cancelRequested.load(std::memory_order_acquire)) {
      ChangeAndWake(s_, [&] { s_.handlerCall = HeaderHandlerCall::None; });
      Fail(R::Cancel, false);
    }
  }
}

void Exchange::OpenBody() {
  if (w_.method == HttpMethodGET || w_.bodyFile.Path().empty()) return;
  MacintoshPlatform::MacFileInfo info;
  info.Set(w_.bodyFile);
  if (!info.IsValid()) {
    w_.result = R::NoFile;
    throw BailOnPostThread();
  }
  bodyPath_.OpenExisting(w_.bodyFile);
  bodyReader_.Start(bodyPath_, 0);
  bodyLength_ = bodyReader_.Length();
  hasBody_ = true;
}

void Exchange::SetUpTLSContext() {
  if (!w_.useTls) return;
  OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
  try {
    context_ = OwnedSSL_CTX(CreateSSLContext(TLS_client_method()));
  } catch (...) {
    w_.result = R::SSL1;
    throw BailOnPostThread();
  }
  SSL_CTX_set_min_proto_version(context_.Get(), w_.requireTls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  SSL_CTX_set_cipher_list(context_.Get(), TLSCipherList::cBroaderCiphersCString);
  SSL_CTX_set_ciphersuites(context_.Get(), TLSCipherList::cAllTLS13CiphersCString);
}

void Exchange::Resolve() {
  CheckCancel();
  resolver_ = std::make_unique<HostAddressResolver>(connectHost_.Ref(), connectPort_, w_.orderingMode,
                                                    SocketHelpers::IsCombinedIPV6AndIPV4Stack(), 0, IPPROTO_TCP,
                                                    SOCK_STREAM);
  family_ = resolver_->GetAddressesForIPAddressFamily(addresses_, true);
  ChangeAndWake(s_, [&] { s_.resolved = true; });
  for (;;) {
    bool const acknowledged = WaitUntil(s_, std::chrono::milliseconds(1), [&] {
      return s_.resolvedAcknowledged || s_.cancelRequested.load(std::memory_order_acquire);
    });
    CheckCancel();
    if (acknowledged) return;
  }
}

void Exchange::Connect() {
  SocketUnified& socket = *s_.socket;
  if (socket.Descriptor() != -1 && socket.IsConnected()) {
    // Over TLS a kept connection is the tunnel just opened through the proxy (a redirect closes
    // any connection whose session has ended), which a new connection would not pass: it is
    // taken as it is.
    if (w_.useTls) return;
    CheckCancel();
    if (KeptConnectionUsable(socket)) {
      keptConnection_ = true;
      return;
    }
    // Given up by the peer: the request goes out once, on a connection of its own.
    socket.ShutdownSocket(socket.CloseBehavior(), false);
  }
  IPFamilyOrderings const orderings = IPFamilyOrderings::determineIPFamilyOrderings(w_.orderingMode);
  std::int16_t const lastFamily = orderings.Count() > 0 ? orderings[orderings.Count() - 1] : 0;
  std::int16_t const secondToLast = orderings.Count() > 1 ? orderings[orderings.Count() - 2] : 0;
  for (; family_ != 0; family_ = resolver_->GetAddressesForIPAddressFamily(addresses_, true)) {
    if (w_.retryLastFamily && orderings.Count() > 1 && family_ == secondToLast) continue;
    SocketIPAddressNode const* const first = addresses_ != nullptr ? addresses_->FirstNode() : nullptr;
    if (first == nullptr || (first->Family() != AF_INET && first->Family() != AF_INET6)) continue;
    Report("Connecting to server");
    CheckCancel();
    if (socket.ReopenSocketWithNewFamily(first->Family()) && socket.ConnectSocket(*first)) return;
    if (family_ == lastFamily) Fail(R::SocketConnect);
  }
  ChangeAndWake(s_, [&] { s_.resolved = false; });
  Fail(R::BadServerName);
}

void Exchange::Handshake() {
  if (!w_.useTls) return;
  ConfigureClientTLSContext(context_.Get(), w_.credentials, w_.trust, w_.externalSite, w_.isConnect, tlsSetup_);
  try {
    ssl_ = CreateSSL(context_.Get());
  } catch (...) {
    Fail(R::SSL2);
  }
  PrepareClientConnection(ssl_.Get(), w_.credentials, tlsSetup_, w_.externalSite, w_.host.Ref());
  SSLSetFD(ssl_.Get(), descriptor_);
  CheckCancel();
  int const result = SSL_connect(ssl_.Get());
  if (result <= 0) {
    int const error = SSL_get_error(ssl_.Get(), result);
    failureDetail_ = CopiedUString<UTF8>(UTF8Ref(HandshakeFailureText(ssl_.Get())));
    ERR_clear_error();
    Fail(error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL ? R::SSLUnsupported : R::SSL3);
  }
  rw_.SetTLS(ssl_.Get());
  if (!w_.externalSite) {
    NoteUncheckedRelayCertificate(w_.credentials, tlsSetup_, w_.host.Ref());
    relayVerified_ = RelayChainVerified(ssl_.Get(), w_.credentials, tlsSetup_);
  }
}

void Exchange::SendRequest() {
  CopiedUString<UTF8> request(prepareRequestCommand(w_.method, w_.host.Ref(), w_.port, w_.path.Ref(), w_.useTls,
                                                    useProxy_, w_.isConnect, w_.authorization.Ref(),
                                                    w_.proxyAuthorization.Ref(), bodyLength_));
  bool sendBack = false;
  CallHandler(HeaderHandlerCall::RequestHeader, request, sendBack);
  // Whatever the handler added must not start lines of its own making or end the block early.
  if (!IsSendableRequestText(request.Ref())) Fail(R::BadURL, false);
  request += UTF8Ref("\r\n");
  Report("Sending request");
  CheckCancel();
  if (!SendTheBytes(request.SizeInUnits(), rw_, w_.useTls, descriptor_, request.Ref().begin())) Fail(R::SocketSend);
  Advance();
}

void Exchange::SendBody() {
  if (!hasBody_) {
    requestSent_ = true;
    return;
  }
  unsigned char piece[kBodyPieceSize];
  for (;;) {
    CheckCancel();
    Buffer buffer{Data(piece, piece + sizeof piece)};
    bodyReader_ >> buffer;
    if (buffer.FilledLength() == 0) break;
    Report("Sending data");
    CheckCancel();
    if (!SendTheBytes(buffer.FilledLength(), rw_, w_.useTls, descriptor_, piece)) Fail(R::SocketSend);
    Advance();
  }
  requestSent_ = true;
  Report("Waiting for response");
}

void Exchange::WriteBody(ConstData bytes) {
  if (bytes.empty()) return;
  if (destinationOpen_) {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() >= kWriteBatch) FlushBody();
  }
  if (w_.method == HttpMethodGET) Report("Receiving data");
}

void Exchange::FlushBody() {
  if (pending_.empty()) return;
  // The caller may reuse the destination once it has left.
  WithDestination(
      [&] { destinationWriter_ << ConstData(pending_.data(), pending_.data() + pending_.size()); });
  pending_.clear();
}

ssize_t Exchange::Connection::Read(unsigned char* buffer, std::size_t size) {
  Exchange& e = m_exchange;
  e.CheckCancel();
  ssize_t const count = e.rw_.Read(e.w_.useTls, e.descriptor_, buffer, size, e.sendBack_);
  if (count >= 0) e.Advance();
  if (count > 0) e.s_.replyBytes.fetch_add(std::uint64_t(count), std::memory_order_relaxed);
  return count;
}

void Exchange::Connection::HeaderBlock(UStringRef<UTF8> const& lowered) {
  Exchange& e = m_exchange;
  bool sendBack = false;
  CopiedUString<UTF8> block(lowered);
  e.CallHandler(HeaderHandlerCall::ResponseHeader, block, sendBack);
  e.sendBack_ = e.w_.method == HttpMethodGET && sendBack;
}

// The file is made under a new name beside the destination and renamed over it before the first
// byte is written. The rename replaces a file or a link at the name in one step, never follows
// the link and never leaves the name free for someone else to take; it fails on a folder. A
// worker left behind by an earlier caller keeps writing to the file it opened, which no name
// leads to any more. A file the caller made beforehand (private to it, say) keeps its
// permission bits; anything else, a file planted by someone else or one with other names
// besides, gives way to a new file as the umask has it.
void Exchange::OpenDestinationAnew() {
  FileLocation const& destination = w_.destinationFile;
  std::string const target(destination.LocalPath().Get());
  struct stat before {};
  bool const ownFile = ::lstat(target.c_str(), &before) == 0 && S_ISREG(before.st_mode) &&
                       before.st_uid == ::geteuid() && before.st_nlink == 1;
  // The set-user and set-group bits stay behind: they do not belong on fetched content.
  mode_t const mode = ownFile ? before.st_mode & 0777 : 0666 & ~CurrentUmask();
  // A bare file name lies in the current folder.
  FileLocation const folder =
      target.find('/') == std::string::npos ? FileLocation(UTF8Ref(".")) : destination.Parent();
  FileLocation const fresh = CreateUniqueFileLocation(folder, UTF8Ref(".zelnor-download-"));
  try {
    destinationPath_.OpenExisting(fresh, FinalLink::Refuse);
    int const descriptor = destinationPath_.ReadingPath().Descriptor();
    // Between its making and the opening, anyone who can write the folder could have put
    // something else at the name: only an empty regular file with no other name is taken.
    struct stat opened {};
    if (::fstat(descriptor, &opened) != 0) throw FileIOError(fresh, errno);
    // The owner is not asked: on a mount that maps owners (squashed root, a fixed uid) the file
    // just made is not the agent's own.
    if (!S_ISREG(opened.st_mode) || opened.st_nlink != 1 || opened.st_size != 0) {
      throw FileIOError(fresh, EEXIST);
    }
    if (::fchmod(descriptor, mode) != 0) throw FileIOError(fresh, errno);
    if (::rename(fresh.LocalPath().Get(), target.c_str()) != 0) throw FileMoveError(fresh, destination, errno);
  } catch (...) {
    try {
      if (destinationPath_.IsOpen()) destinationPath_.Close();
    } catch (...) {
    }
    ::unlink(fresh.LocalPath().Get());
    throw;
  }
  destinationWriter_.Start(destinationPath_, 0);
  destinationOpen_ = true;
}

void Exchange::ReadReply() {
  if (!w_.destinationFile.Path().empty()) {
    // Opening replaces what the file held: never once the caller has left.
    try {
      WithDestination([&] { OpenDestinationAnew(); });
    } catch (FileIOError const& failure) {
      // The code of a failed unique name is no error number.
      failureDetail_ = CopiedUString<UTF8>(UTF8Ref(DestinationFailureText(
          w_.destinationFile, dynamic_cast<CreateUniqueFileLocationFailed const*>(&failure) ? 0 : failure.GetCode())));
      throw;
    }
    pending_.reserve(kWriteBatch + ExchangeReplyReader::kReadBufferSize);
  }
  Connection connection(*this);
  ExchangeReplyReader reader(connection, connection, w_.isConnect);
  // The limit guards the destination: a body nobody keeps fills nothing.
  if (!w_.destinationFile.Path().empty()) reader.LimitBody(w_.maximumBodyBytes);
  HttpRequestResult const result = reader.Read();
  // What arrived before a failure stays in the file too.
  if (destinationOpen_) FlushBody();
  w_.httpStatus = reader.HttpStatus();
  proxyKeepAlive_ = reader.ProxyKeepAlive();
  replyStarted_ = reader.ReplyStarted();
  wwwAuthenticate_ = reader.WwwAuthenticate();
  proxyAuthenticate_ = reader.ProxyAuthenticate();
  location_ = reader.Location();
  if (reader.BodyTooLong()) {
    failureDetail_ = CopiedUString<UTF8>(UTF8Ref("reply refused: its body is longer than the " +
                                                 std::to_string(reader.BodyLimit()) + " bytes the caller allows"));
    Fail(R::SocketReceive, false);
  }
  if (result == R::SocketReceive) Fail(R::SocketReceive);
  if (result != R::Success) Fail(result, false);
}

void Exchange::Run() {
  SocketUnified& socket = *s_.socket;
  OpenBody();
  SetUpTLSContext();
  if (!w_.proxyHost.empty()) useProxy_ = !SocketHelpers::IsLocalAddress(w_.host.Ref());
  connectHost_ = useProxy_ ? w_.proxyHost : w_.host;
  connectPort_ = useProxy_ ? w_.proxyPort : w_.port;
  if (connectHost_.empty()) {
    w_.result = R::BadServerName;
    throw BailOnPostThread();
  }
  w_.result = R::Success;
  ChangeAndWake(s_, [&] { s_.workerStarted = true; });
  Resolve();
  Connect();
  CheckCancel();
  connection_.Reset(socket.DuplicateDescriptor());
  if (!connection_.IsOpen()) Fail(R::SocketConnect);
  descriptor_ = connection_.Get();
  Handshake();
  SendRequest();
  SendBody();
  if (w_.result == R::Success) ReadReply();
}

void Exchange::Finish() {
  // Told on every way out, or the caller would wait for a worker that has ended.
  struct ReportOnExit {
    Exchange& e;
    ~ReportOnExit() { e.ReportDone(); }
  } const report{*this};
  if (destinationOpen_) {
    try {
      // Pieces an early end left behind, unless the caller has left and may reuse the file.
      FlushBody();
    } catch (BailOnPostThread const&) {
    } catch (...) {
      if (w_.result == R::Success) w_.result = R::ThreadException;
    }
    try {
      // Closing lets go of the worker's own handle only; a failed close may have lost the
      // last bytes written.
      destinationPath_.Close();
    } catch (...) {
      if (w_.result == R::Success) w_.result = R::ThreadException;
    }
  }
  if (ssl_.Get() != nullptr) {
    // The close notice goes out on a connection that is still the caller's only while it waits.
    if (!s_.cancelRequested.load(std::memory_order_acquire)) SSL_shutdown(ssl_.Get());
    ssl_ = OwnedSSL();
  }
  connection_.Reset();
  ERR_clear_error();
  // The caller may end the process as soon as it is told (a program's last request): what OpenSSL
  // holds for this thread is let go before the report, not only once the thread ends, which may
  // come after the process has cleaned OpenSSL up and the state can no longer be released.
  OPENSSL_thread_stop();
}

void Exchange::ReportDone() noexcept {
  try {
    ChangeAndWake(s_, [&] {
      s_.proxyKeepAlive = proxyKeepAlive_;
      s_.keptConnection = keptConnection_;
      s_.replyStarted = replyStarted_;
      s_.result = w_.result;
      s_.stopMayCancel = w_.stopMayCancel;
      s_.httpStatus = w_.httpStatus;
      s_.wwwAuthenticate = wwwAuthenticate_;
      s_.proxyAuthenticate = proxyAuthenticate_;
      s_.location = location_;
      s_.failureDetail = failureDetail_;
      s_.requestSent = requestSent_;
      s_.relayVerified = relayVerified_;
      s_.workerDone = true;
    });
  } catch (...) {
    // A copy failed before the flag was set: the caller finds the worker ended without a report
    // and takes the exchange as failed.
  }
}

}  // namespace

void commonHttpRequestThread(void* argument) {
  {
    std::unique_ptr<HttpExchangeArguments> const arguments(static_cast<HttpExchangeArguments*>(argument));
    SharingPtr<HttpRequestInfoShared> const shared = arguments->shared;
    HttpRequestInfoWorker& worker = *arguments->worker;
    Exchange exchange(worker, *shared);
    try {
      exchange.Run();
    } catch (BailOnPostThread const&) {
    } catch (...) {
      if (worker.result == R::Success) worker.result = R::ThreadException;
    }
    try {
      exchange.Finish();
    } catch (...) {
      // Finishing has reported the worker done on its way out.
    }
  }
  // The thread lingers until its creator lets it go; OpenSSL's per-thread state (the error
  // queue) is released once more now rather than when the thread finally ends, in case letting
  // go of the exchange (credentials and stores included) made it again.
  OPENSSL_thread_stop();
}

// ---------------------------------------------------------------------------------------------

void SocketReaderWriter::OutBuffer::Receive(ConstData data) { bytes.append(data.AsChars(), data.size()); }

SocketReaderWriter::SocketReaderWriter() : m_start(TimeMark::Now()) {
  m_arrivalTimes(m_out);
  m_arrivalTimes.Start();
}

SocketReaderWriter::~SocketReaderWriter() = default;

ssize_t SocketReaderWriter::Read(bool tls, int descriptor, unsigned char* buffer, std::size_t size, bool sendBack) {
  ssize_t result;
  if (tls) {
    int const count = SSL_read(m_ssl, buffer, int(size - 1));
    if (count > 0) {
      result = count;
    } else {
      int const error = SSL_get_error(m_ssl, count);
      ERR_clear_error();
      result = error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
  } else {
    result = ::recv(descriptor, buffer, size, 0);
  }
  if (result == -1) return result;
  m_totalReceived += std::uint64_t(result);
  if (sendBack) {
    m_arrivalTimes.ReceiveArrivalTime(m_totalAtLastRecord, m_totalReceived - m_totalAtLastRecord,
                                      TimeMark::Now() - m_start);
    ssize_t const written = Write(tls, descriptor, reinterpret_cast<unsigned char const*>(m_out.bytes.data()),
                                  m_out.bytes.size());
    if (written > 0) m_out.bytes.erase(0, std::size_t(written));
    m_totalAtLastRecord = m_totalReceived;
  }
  return result;
}

ssize_t SocketReaderWriter::Write(bool tls, int descriptor, unsigned char const* bytes, std::size_t length) {
  if (length == 0) return 0;
  if (tls) {
    int const count = SSL_write(m_ssl, bytes, int(length));
    if (count > 0) return count;
    ERR_clear_error();
    return -1;
  }
  return ::send(descriptor, bytes, length, MSG_NOSIGNAL);
}

bool SendTheBytes(std::size_t length, SocketReaderWriter& readerWriter, bool tls, int descriptor,
                  unsigned char const* bytes, std::chrono::milliseconds pause) {
  std::size_t sent = 0;
  int emptyWrites = 0;
  while (sent < length) {
    ssize_t const written = readerWriter.Write(tls, descriptor, bytes + sent, length - sent);
    if (written < 0 || std::size_t(written) > length - sent) return false;
    sent += std::size_t(written);
    if (written == 0 && ++emptyWrites > 10) return false;
    if (sent < length) std::this_thread::sleep_for(pause);
  }
  return true;
}

bool IsSendableRequestText(UStringRef<UTF8> const& text) {
  std::string_view const bytes = AsStringView(text);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char const c = bytes[i];
    if (c == '\0') return false;
    if (c == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) return false;
    if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) return false;
    // An empty line would end the header block before the engine ends it.
    if (c == '\n' && i >= 3 && bytes[i - 2] == '\n') return false;
  }
  return true;
}

bool IsSendableToken(UStringRef<UTF8> const& text) {
  return AsStringView(text).find_first_of(std::string_view("\0\r\n \t", 5)) == std::string_view::npos;
}

void EmptyRedirectBody(FileLocation const& destination) noexcept {
  try {
    struct stat info {};
    if (::lstat(destination.LocalPath().Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return;
    FileWritingPath file;
    file.OpenExisting(destination, FinalLink::Refuse);
    // The name may lead elsewhere by now.
    struct stat opened {};
    if (::fstat(file.ReadingPath().Descriptor(), &opened) == 0 && opened.st_dev == info.st_dev &&
        opened.st_ino == info.st_ino && opened.st_nlink == 1) {
      file.SetLength(0);
    }
    file.Close();
  } catch (...) {
  }
}
