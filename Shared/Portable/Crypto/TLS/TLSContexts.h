#pragma once
// The agent's TLS contexts: the factory of the HTTP client's contexts, the server contexts of
// the agent's local HTTPS server with their common settings, and the ClientHello extension by
// which an agent acting as client says whether it trusts a custom certificate authority.
//
// Every OpenSSL refusal while a context is built throws (an OpenSSLError, TLSFailures.h) and
// the partly built context is freed by its holder: no context is handed out half-configured.
//
// Client certificates: a server context that requests one (RequestClientCertificate) accepts
// every certificate the client presents, valid or not, trusted or not, and also a client that
// presents none. The handshake only collects the certificate; the HTTP server judges it after
// the handshake, before it serves anything that needs an authenticated client. A server that
// uses these contexts must make that check itself.

#include <cstddef>
#include <cstdint>

#include "Core/NullOr.h"
#include "Core/Owned.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"
#include "Crypto/TLS/TLSFailures.h"

struct ssl_ctx_st;
struct ssl_st;
struct ssl_method_st;
struct x509_st;
struct evp_pkey_st;
class EncryptionCredentials;
class FileLocation;

struct DisposeSSL_CTX {
  void operator()(ssl_ctx_st* context) const noexcept;
};
struct DisposeSSL {
  void operator()(ssl_st* ssl) const noexcept;
};
using OwnedSSL_CTX = Owned<ssl_ctx_st*, DisposeSSL_CTX>;
using OwnedSSL = Owned<ssl_st*, DisposeSSL>;

// A server context shared by the HTTP server's threads, counted with OpenSSL's own reference
// count of the context: the handle adopts the context's initial reference, every copy takes
// one more, and the last copy released frees the context.
class SharedSslContext {
 public:
  SharedSslContext() noexcept = default;
  explicit SharedSslContext(OwnedSSL_CTX context) noexcept : m_context(context.Release()) {}
  SharedSslContext(SharedSslContext const& other) noexcept;
  SharedSslContext(SharedSslContext&& other) noexcept;
  SharedSslContext& operator=(SharedSslContext other) noexcept;
  ~SharedSslContext();

  ssl_ctx_st* Get() const noexcept { return m_context; }
  bool IsEmpty() const noexcept { return m_context == nullptr; }

 private:
  ssl_ctx_st* m_context = nullptr;
};

// The ClientHello extension: its type and the messages it may appear in.
inline constexpr unsigned int kCustomCAIndicationExtension = 0xFF00;
extern unsigned int const kCustomCAIndicationContexts;
// Its two payloads, sent without a terminator.
inline constexpr char kCustomCAUsed[] = "Custom CA Used";
inline constexpr char kCustomCANotUsed[] = "Custom CA Not Used";

// ---------------------------------------------------------------------------------------------
// Context factories. Cipher texts are OpenSSL cipher-list text that may mix TLS 1.2 ciphers and
// TLS 1.3 suites (SetCiphers). All but the first make server contexts.

// A bare context of the method, for the caller's holder. Throws SSL_CTX_new_Failed.
ssl_ctx_st* CreateSSLContext(ssl_method_st const* method);
// The default cipher list and SetOptions.
OwnedSSL_CTX CreateSSLContext(bool requireTLS13);
OwnedSSL_CTX CreateSSLContext(UStringRef<Local8Bit> const& ciphers, bool requireTLS13);
// TLS 1.2 at most; an empty cipher text gives the default list.
OwnedSSL_CTX CreateTLS12Context(UStringRef<Local8Bit> const& ciphers);
// TLS 1.2 at most with the broader cipher list (RSA key exchange and SHA-1 MACs allowed).
OwnedSSL_CTX CreateBroadTLS12Context();
// A context in a library context of its own with the FIPS provider loaded, fetching only FIPS
// algorithms; TLS 1.3 only when required, else TLS 1.2 only. That library context is made on
// first use and kept until the process ends, so that it outlives every context made in it.
// Throws the provider's load failures when the FIPS module cannot be loaded.
OwnedSSL_CTX CreateSSLContextInFipsCTX(UStringRef<Local8Bit> const& ciphers, bool requireTLS13);

namespace details {
// The server context with the certificate and key. CheckOpenSSLInitialized first; then the
// certificate, the key and their match (each failure throws), SetCiphers, SetOptions, the
// client-certificate request when asked for, and the key-log callback when the TLS secret dump
// is configured.
OwnedSSL_CTX CreateSSLContext(x509_st* certificate, evp_pkey_st* key, UStringRef<Local8Bit> const& ciphers,
                              bool requireTLS13, bool requestClientCertificate);
// Certificate chain and key from PEM files (the key from the certificate file when the key
// file does not exist); when that fails, the certificate as DER and the key as PEM.
OwnedSSL_CTX CreateSSLContext(FileLocation const& certificateFile, FileLocation const& keyFile,
                              UStringRef<Local8Bit> const& ciphers, bool requireTLS13, bool requestClientCertificate);
// Certificate chain from a PEM file, the key given.
OwnedSSL_CTX CreateSSLContext(FileLocation const& certificateFile, evp_pkey_st* key,
                              UStringRef<Local8Bit> const& ciphers, bool requireTLS13, bool requestClientCertificate);
}  // namespace details

SharedSslContext MakeSharedSslContext(EncryptionCredentials const& credentials, UStringRef<Local8Bit> const& ciphers,
                                      bool requireTLS13, bool requestClientCertificate);
SharedSslContext MakeSharedSslContext(x509_st* certificate, evp_pkey_st* key, UStringRef<Local8Bit> const& ciphers,
                                      bool requireTLS13, bool requestClientCertificate);
SharedSslContext MakeSharedSslContext(FileLocation const& certificateFile, FileLocation const& keyFile,
                                      UStringRef<Local8Bit> const& ciphers, bool requireTLS13,
                                      bool requestClientCertificate);

// ---------------------------------------------------------------------------------------------
// Settings.

// The settings of every server context: OpenSSL's bug workarounds and the server's cipher
// preference; TLS 1.2 or, when required, TLS 1.3 at least; the ffdhe3072 group for DHE suites;
// a fresh random session id context; the group list of SetTLSEllipticCurves when one is set.
void SetOptions(ssl_ctx_st* context, bool requireTLS13);
// Splits the text (SplitTLSCiphers) and sets each non-empty part; an empty part keeps OpenSSL's
// default for it. A refused part throws SetSSLCipherListFailure.
void SetCiphers(ssl_ctx_st* context, UStringRef<Local8Bit> const& ciphers);
// Sets the group list that new server contexts apply (null: none), after trying it on a scratch
// context. A list OpenSSL refuses returns false and keeps the list in force. Set it before
// contexts are made.
bool SetTLSEllipticCurves(NullOr<CopiedUString<UTF8>> const& curves);
NullOr<CopiedUString<UTF8>> GetTLSEllipticCurves();
// Asks the client for a certificate once, accepting whatever comes (see the top of this file),
// and reads the custom CA extension of its ClientHello (ParseCustomCAIndicationExtCb).
void RequestClientCertificate(ssl_ctx_st* context);

// The client's add callback of the extension; its argument points to a bool that says whether a
// custom CA is used. Returns -1 for any other extension type.
extern "C" int AddCustomCAIndicationExtCb(ssl_st* ssl, unsigned int extensionType, unsigned int context,
                                          unsigned char const** out, std::size_t* outLength, x509_st* certificate,
                                          std::size_t chainIndex, int* alert, void* argument);
// The server's parse callback: accepts exactly one of the two payloads; any other payload fails
// the handshake with a decode_error alert, any other extension type with illegal_parameter.
extern "C" int ParseCustomCAIndicationExtCb(ssl_st* ssl, unsigned int extensionType, unsigned int context,
                                            unsigned char const* in, std::size_t inLength, x509_st* certificate,
                                            std::size_t chainIndex, int* alert, void* argument);

// Result checks of OpenSSL calls that build contexts: null or 0 throws the failure.
template <typename Failure = OpenSSLError>
ssl_ctx_st* ThrowSSLError(ssl_ctx_st* context) {
  if (context == nullptr) throw Failure();
  return context;
}
template <typename Failure = OpenSSLError>
int ThrowSSLError(int result) {
  if (result == 0) throw Failure();
  return result;
}

// ---------------------------------------------------------------------------------------------
// Connections.

class Buffer;
class ConstBuffer;

// Throws SSL_new_Failed.
OwnedSSL CreateSSL(ssl_ctx_st* context);
// Binds the connection to the socket, which stays the caller's. Writes never raise SIGPIPE: a
// peer that has gone makes them fail with EPIPE. Throws SSL_set_fd_Failed.
void SSLSetFD(ssl_st* ssl, int descriptor);
// The same, with bytes already taken from the socket that belong to the connection (those that
// came after a proxy's answer to CONNECT): the connection reads them before the socket's.
void SSLSetFD(ssl_st* ssl, int descriptor, unsigned char const* alreadyRead, std::size_t count);
// The server side of the handshake. Returns OpenSSL's result; on a non-blocking socket a result
// of 0 or less without an error means: call again when the socket is ready.
int SSLAccept(ssl_st* ssl);
// Read into, or peek into, the buffer's room, or write the input's remaining bytes; the cursor
// advances by the count, which is returned (0 when the socket would block, and also, without a
// call into OpenSSL, when the buffer has no room or the input no bytes).
std::uint32_t SSLRead(ssl_st* ssl, Buffer& buffer);
std::uint32_t SSLPeek(ssl_st* ssl, Buffer& buffer);
std::uint32_t SSLWrite(ssl_st* ssl, ConstBuffer& input);

// The result check of a connection call, by SSL_get_error: nothing for success, want-read and
// want-write; the socket error of the last system call for a failed system call with no
// OpenSSL error queued; SocketClosedError when the peer closed the TLS session; the failure of
// the operation otherwise.
template <typename Failure>
void ThrowSSLError(ssl_st* ssl, int result);

namespace details {
void CheckSSLResult(ssl_st* ssl, int result, void (*throwFailure)());
}  // namespace details

template <typename Failure>
void ThrowSSLError(ssl_st* ssl, int result) {
  details::CheckSSLResult(ssl, result, [] { throw Failure(); });
}
