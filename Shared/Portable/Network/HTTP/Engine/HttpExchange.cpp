#include "Network/HTTP/Engine/HttpExchange.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <thread>

#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/HTTP/RequestText.h"
#include "Network/Sockets/HostAddressResolver.h"
#include "Network/Sockets/SocketHelpers.h"
#include "Network/Sockets/SocketUnified.h"
#include "Strings/AsciiNumerals.h"

namespace {

namespace R = HttpRequestResults;

// Ends the exchange early; the result is recorded before it is thrown.
struct BailOnPostThread {};

constexpr std::size_t kReadBufferSize = 8192;
constexpr std::size_t kBodyPieceSize = 4096;
constexpr std::size_t kMaxChunkSizeToken = 1024;
// A reply whose header block grows past this is refused rather than held in memory.
constexpr std::size_t kMaxHeaderText = 1 << 20;

std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view SkipBlanks(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  return text.substr(i);
}

// The value of a header line after its name: optional blanks skipped (a value written directly
// after the colon counts too).
std::string_view ValueAfter(std::string_view line, std::size_t nameLength) {
  return SkipBlanks(line.substr(nameLength));
}

// The status code after "HTTP/x.y": the first blank after the name, then blanks.
std::string_view StatusTextOf(std::string_view line, std::size_t nameLength) {
  std::string_view rest = line.substr(nameLength);
  std::size_t const gap = rest.find_first_of(" \t");
  if (gap == std::string_view::npos) return std::string_view();
  return SkipBlanks(rest.substr(gap));
}

template <typename Number>
Number LeadingDecimal(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  Number value = 0;
  if (digits == 0 ||
      TryReadAsciiDecimalNumeral(ConstData(text.substr(0, digits)), value) != ReadNumeralResult::Read) {
    return 0;
  }
  return value;
}

// The value of an authentication or redirect line: blanks on both sides and the terminator
// removed.
std::string_view TrimmedValue(std::string_view line, std::size_t nameLength) {
  std::string_view value = SkipBlanks(line.substr(nameLength));
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || IsBlank(value.back()))) {
    value.remove_suffix(1);
  }
  return value;
}

void AppendView(CopiedUString<UTF8>& text, std::string_view bytes) { text += UTF8Ref(bytes); }

class Exchange {
 public:
  Exchange(HttpRequestInfoWorker& worker, HttpRequestInfoShared& shared) : w_(worker), s_(shared) {}

  void Run();
  // The result is stored and the caller told; nothing of the caller's is touched afterwards.
  void Finish();

 private:
  // Records the code (or -100 when the caller asks to stop and `orCancel` is set) and ends.
  [[noreturn]] void Fail(HttpRequestResult code, bool orCancel = true);
  // Whether the caller asks to stop; a caller that has left counts as asking.
  bool StopAsked();
  // A call into the caller's objects, made only while the caller still waits.
  template <typename Call>
  auto WithCaller(Call call) {
    auto const token = s_.lock.GetToken();
    if (s_.cancelRequested) Fail(R::Cancel, false);
    return call();
  }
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

  // Reply parsing.
  ssize_t ReadSome(unsigned char* buffer, std::size_t size);
  void HeaderByte(unsigned char c, bool& blockEnded);
  void EndLine(unsigned char terminator);
  void EndHeaderBlock();
  // Drains a chunked body from the buffer at `at`, reading more as needed; false when the
  // connection ended before the last chunk.
  bool DrainChunked(unsigned char* buffer, std::size_t& at, std::size_t& filled);
  bool FillIfUsedUp(unsigned char* buffer, std::size_t& at, std::size_t& filled);
  void WriteBody(ConstData bytes);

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
  int descriptor_ = -1;

  // Reply state.
  unsigned char previous_ = 0;
  bool hasLength_ = false;
  std::uint64_t remaining_ = 0;
  bool chunked_ = false;
  bool proxyKeepAlive_ = false;
  bool sendBack_ = false;
  bool headerEnded_ = false;
  FileWritingPath destinationPath_;
  FileWriter destinationWriter_;
  bool destinationOpen_ = false;
  CopiedUString<UTF8> wwwAuthenticate_;
  CopiedUString<UTF8> proxyAuthenticate_;
  CopiedUString<UTF8> location_;
};

void Exchange::Fail(HttpRequestResult code, bool orCancel) {
  w_.result = orCancel && StopAsked() ? R::Cancel : code;
  throw BailOnPostThread();
}

bool Exchange::StopAsked() {
  auto const token = s_.lock.GetToken();
  if (s_.cancelRequested) return true;
  return w_.stopFunctor.GetStop();
}

void Exchange::Report(char const* stage) {
  if (w_.progressCallback == nullptr) return;
  if (!WithCaller([&] { return w_.progressCallback(UTF8Ref(stage)); })) Fail(R::Cancel, false);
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
  resolver_ = std::make_unique<HostAddressResolver>(connectHost_.Ref(), connectPort_, w_.orderingMode,
                                                    SocketHelpers::IsCombinedIPV6AndIPV4Stack(), 0, IPPROTO_TCP,
                                                    SOCK_STREAM);
  family_ = resolver_->GetAddressesForIPAddressFamily(addresses_, true);
  ChangeAndWake(s_, [&] { s_.resolved = true; });
  for (;;) {
    bool cancelled = false;
    bool const acknowledged = WaitUntil(s_, std::chrono::milliseconds(1), [&] {
      cancelled = s_.cancelRequested;
      return s_.resolvedAcknowledged || s_.cancelRequested;
    });
    if (cancelled) Fail(R::Cancel, false);
    if (acknowledged) return;
  }
}

void Exchange::Connect() {
  SocketUnified& socket = *s_.socket;
  if (socket.Descriptor() != -1 && socket.IsConnected()) return;
  IPFamilyOrderings const orderings = IPFamilyOrderings::determineIPFamilyOrderings(w_.orderingMode);
  std::int16_t const lastFamily = orderings.Count() > 0 ? orderings[orderings.Count() - 1] : 0;
  std::int16_t const secondToLast = orderings.Count() > 1 ? orderings[orderings.Count() - 2] : 0;
  for (; family_ != 0; family_ = resolver_->GetAddressesForIPAddressFamily(addresses_, true)) {
    if (w_.retryLastFamily && orderings.Count() > 1 && family_ == secondToLast) continue;
    SocketIPAddressNode const* const first = addresses_ != nullptr ? addresses_->FirstNode() : nullptr;
    if (first == nullptr || (first->Family() != AF_INET && first->Family() != AF_INET6)) continue;
    Report("Connecting to server");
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
  int const result = SSL_connect(ssl_.Get());
  if (result <= 0) {
    int const error = SSL_get_error(ssl_.Get(), result);
    ERR_clear_error();
    Fail(error == SSL_ERROR_SSL || error == SSL_ERROR_SYSCALL ? R::SSLUnsupported : R::SSL3);
  }
  rw_.SetTLS(ssl_.Get());
  if (!w_.externalSite) NoteUncheckedRelayCertificate(w_.credentials, tlsSetup_, w_.host.Ref());
}

void Exchange::SendRequest() {
  CopiedUString<UTF8> request(prepareRequestCommand(w_.method, w_.host.Ref(), w_.port, w_.path.Ref(), w_.useTls,
                                                    useProxy_, w_.isConnect, w_.authorization.Ref(),
                                                    w_.proxyAuthorization.Ref(), bodyLength_));
  WithCaller([&] {
    w_.headerHandler.ProcessRequestHeader(request);
    w_.headerHandler.AddSocketAddress(request, descriptor_);
  });
  // Whatever the handler added must not start lines of its own making or end the block early.
  if (!IsSendableRequestText(request.Ref())) Fail(R::BadURL, false);
  request += UTF8Ref("\r\n");
  Report("Sending request");
  if (!SendTheBytes(request.SizeInUnits(), rw_, w_.useTls, descriptor_, request.Ref().begin())) Fail(R::SocketSend);
  Advance();
}

void Exchange::SendBody() {
  if (!hasBody_) return;
  unsigned char piece[kBodyPieceSize];
  for (;;) {
    Buffer buffer{Data(piece, piece + sizeof piece)};
    bodyReader_ >> buffer;
    if (buffer.FilledLength() == 0) break;
    Report("Sending data");
    if (!SendTheBytes(buffer.FilledLength(), rw_, w_.useTls, descriptor_, piece)) Fail(R::SocketSend);
    Advance();
  }
  Report("Waiting for response");
}

ssize_t Exchange::ReadSome(unsigned char* buffer, std::size_t size) {
  std::memset(buffer, 0, kReadBufferSize);
  ssize_t const count = rw_.Read(w_.useTls, descriptor_, buffer, size, sendBack_);
  if (count < 0) Fail(R::SocketReceive);
  Advance();
  return count;
}

void Exchange::EndLine(unsigned char terminator) {
  w_.headerText += UStringRef<UTF8>(&terminator, &terminator + 1);
  std::string_view const text = View(w_.headerText.Ref());
  std::string_view const line = text.substr(w_.lineStart);
  w_.lineStart = std::uint32_t(text.size());
  auto const named = [&](std::string_view name) { return line.size() > name.size() && StartsWithIgnoringCase(line, name); };
  if (w_.linesSeen == 0 && named("http/")) {
    w_.httpStatus = std::int32_t(LeadingDecimal<std::uint32_t>(StatusTextOf(line, 5)));
  } else if (named("content-length:")) {
    hasLength_ = true;
    remaining_ = LeadingDecimal<unsigned long long>(ValueAfter(line, 15));
  } else if (named("transfer-encoding:")) {
    std::string_view const value = ValueAfter(line, 18);
    chunked_ = value.size() >= 7 && StartsWithIgnoringCase(value, "chunked");
  } else if (named("proxy-connection:")) {
    std::string_view const value = ValueAfter(line, 17);
    proxyKeepAlive_ = value.size() >= 10 && StartsWithIgnoringCase(value, "keep-alive");
  } else if (named("www-authenticate:")) {
    AppendView(wwwAuthenticate_, TrimmedValue(line, 17));
  } else if (named("proxy-authenticate:")) {
    AppendView(proxyAuthenticate_, TrimmedValue(line, 19));
  } else if (named("location:")) {
    AppendView(location_, TrimmedValue(line, 9));
  }
  ++w_.linesSeen;
}

void Exchange::EndHeaderBlock() {
  std::string lowered(View(w_.headerText.Ref()));
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
  bool sendBack = false;
  WithCaller([&] {
    w_.headerHandler.ProcessResponseHeader(UTF8Ref(lowered));
    sendBack = w_.headerHandler.sendBackChannel;
  });
  w_.headerText.clear();
  w_.lineStart = 0;
  sendBack_ = w_.method == HttpMethodGET && sendBack;
}

void Exchange::HeaderByte(unsigned char c, bool& blockEnded) {
  unsigned char const previous = previous_;
  previous_ = c;
  if (c == '\r') {
    if (previous == '\r' || previous == '\n') {
      blockEnded = true;
    } else {
      EndLine(c);
    }
  } else if (c == '\n') {
    if (previous == '\r') return;
    if (previous == '\n') {
      blockEnded = true;
    } else {
      EndLine(c);
    }
  } else {
    if (w_.headerText.SizeInUnits() >= kMaxHeaderText) Fail(R::SocketReceive, false);
    w_.headerText += UStringRef<UTF8>(&c, &c + 1);
  }
}

bool Exchange::FillIfUsedUp(unsigned char* buffer, std::size_t& at, std::size_t& filled) {
  if (at < filled) return true;
  ssize_t const count = ReadSome(buffer, kReadBufferSize - 1);
  if (count == 0) return false;
  at = 0;
  filled = std::size_t(count);
  return true;
}

bool Exchange::DrainChunked(unsigned char* buffer, std::size_t& at, std::size_t& filled) {
  for (;;) {
    for (;;) {
      if (!FillIfUsedUp(buffer, at, filled)) return false;
      if (buffer[at] != '\r' && buffer[at] != '\n') break;
      ++at;
    }
    std::string token;
    for (;;) {
      if (!FillIfUsedUp(buffer, at, filled)) return false;
      char const c = char(buffer[at]);
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') break;
      if (token.size() >= kMaxChunkSizeToken) Fail(R::ThreadException, false);
      token += c;
      ++at;
    }
    while (at < filled && IsBlank(char(buffer[at]))) ++at;
    unsigned long long size = 0;
    if (TryReadAsciiHexNumeral(ConstData(std::string_view(token)), size) != ReadNumeralResult::Read) size = 0;
    // The CR LF after the token, and for a chunk with data the data and its CR LF.
    std::uint64_t skip = size == 0 ? 4 : size + 4;
    // The token's line end was not consumed: the count starts at it.
    while (skip > 0) {
      if (!FillIfUsedUp(buffer, at, filled)) return size == 0;
      std::uint64_t const step = std::min<std::uint64_t>(skip, filled - at);
      at += std::size_t(step);
      skip -= step;
    }
    if (size == 0) return true;
  }
}

void Exchange::WriteBody(ConstData bytes) {
  if (bytes.empty()) return;
  if (destinationOpen_) {
    // The caller may reuse the destination once it has left.
    WithCaller([] {});
    destinationWriter_ << bytes;
  }
  if (w_.method == HttpMethodGET) Report("Receiving data");
}

void Exchange::ReadReply() {
  if (!w_.destinationFile.Path().empty()) {
    destinationPath_.OpenNewOrAsNew(w_.destinationFile);
    destinationWriter_.Start(destinationPath_, 0);
    destinationOpen_ = true;
  }
  unsigned char buffer[kReadBufferSize];
  int state = 0;  // 0 headers, 1 headers ended at the end of a read, 2 body
  bool lastWasCR = false;
  for (;;) {
    ssize_t const count = ReadSome(buffer, kReadBufferSize - 1);
    if (count == 0) {
      // A reply cut short is a failed read, not a complete reply.
      if (state == 0 && (w_.linesSeen > 0 || !w_.headerText.empty())) Fail(R::SocketReceive, false);
      if (state != 0 && hasLength_ && remaining_ > 0) Fail(R::SocketReceive, false);
      break;
    }
    std::size_t filled = std::size_t(count);
    std::size_t at = 0;
    if (state == 1) {
      state = 2;
      if (lastWasCR && buffer[0] == '\n') at = 1;
    }
    if (state == 0) {
      bool ended = false;
      while (at < filled && !ended) HeaderByte(buffer[at++], ended);
      if (ended) {
        lastWasCR = previous_ == '\r';
        EndHeaderBlock();
        if (at == filled) {
          state = 1;
        } else {
          state = 2;
          if (lastWasCR && buffer[at] == '\n') ++at;
        }
      }
    }
    if (state == 2 && at < filled) {
      if (chunked_) {
        if (w_.httpStatus != 407) Fail(R::ChunkedTransferUsed, false);
        DrainChunked(buffer, at, filled);
        break;
      }
      std::size_t piece = filled - at;
      if (hasLength_) piece = std::size_t(std::min<std::uint64_t>(piece, remaining_));
      WriteBody(ConstData(buffer + at, buffer + at + piece));
      if (hasLength_) remaining_ -= piece;
    }
    if (state != 0 && hasLength_ && remaining_ == 0) break;
    if (state != 0 && w_.isConnect && w_.httpStatus == 200) break;
  }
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
  descriptor_ = socket.Descriptor();
  Handshake();
  SendRequest();
  SendBody();
  if (w_.result == R::Success) ReadReply();
}

void Exchange::Finish() {
  if (destinationOpen_) destinationPath_.Close();
  if (ssl_.Get() != nullptr) {
    SSL_shutdown(ssl_.Get());
    ssl_ = OwnedSSL();
  }
  ERR_clear_error();
  ChangeAndWake(s_, [&] {
    s_.proxyKeepAlive = proxyKeepAlive_;
    s_.result = w_.result;
    s_.httpStatus = w_.httpStatus;
    s_.wwwAuthenticate = wwwAuthenticate_;
    s_.proxyAuthenticate = proxyAuthenticate_;
    s_.location = location_;
    s_.workerDone = true;
  });
}

}  // namespace

void commonHttpRequestThread(void* argument) {
  std::unique_ptr<HttpExchangeArguments> const arguments(static_cast<HttpExchangeArguments*>(argument));
  SharingPtr<HttpRequestInfoShared> const shared = arguments->shared;
  HttpRequestInfoWorker& worker = *arguments->worker;
  {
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
      // Finishing only closes and stores; it has nothing left to report.
    }
  }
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
  std::string_view const bytes = View(text);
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
  return View(text).find_first_of(std::string_view("\0\r\n \t", 5)) == std::string_view::npos;
}
