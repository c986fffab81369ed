/*
 * Builds OpenSSL server contexts and runs TLS connections on sockets. A factory makes a context,
 * loads the certificate and key if it is given them, sets the ciphers and then applies SetOptions,
 * which sets the minimum version, Diffie-Hellman key, session id context and curves. The curve
 * list and the key log port are process-wide; the curve list is read while a context is being
 * made, so a later change does not reach existing contexts. For a connection, CreateSSL comes
 * first, then SSLSetFD, SSLAccept and the read and write functions, which move bytes through the
 * cursors of the caller's buffers.
 */
#include "Crypto/TLS/TLSContexts.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <atomic>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Logging/LogPort.h"
#include "Crypto/Base/SecureRandom.h"
#include "Crypto/Envelope/EncryptionCredentials.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/TLS/DiffieHellman.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSKeyLogPort.h"
#include "Files/FileLocation.h"
#include "Network/Sockets/SocketErrors.h"

// The handshake messages in which the custom extension may appear. OpenSSL uses this mask to
// decide where the extension's callbacks apply.
unsigned int const kCustomCAIndicationContexts =
    SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_SERVER_HELLO |
    SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS | SSL_EXT_TLS1_3_CERTIFICATE | SSL_EXT_TLS1_3_NEW_SESSION_TICKET;

void DisposeSSL_CTX::operator()(ssl_ctx_st* context) const noexcept { SSL_CTX_free(context); }
void DisposeSSL::operator()(ssl_st* ssl) const noexcept { SSL_free(ssl); }

// A copy shares the context by adding a reference; an empty handle copies to an empty handle.
SharedSslContext::SharedSslContext(SharedSslContext const& other) noexcept : m_context(other.m_context) {
  if (m_context != nullptr) SSL_CTX_up_ref(m_context);
}

SharedSslContext::SharedSslContext(SharedSslContext&& other) noexcept
    : m_context(std::exchange(other.m_context, nullptr)) {}

// The parameter is taken by value, so one operator serves copy and move. After the swap its
// destructor releases the old context, and assigning a handle to itself leaves the reference count
// as it was.
SharedSslContext& SharedSslContext::operator=(SharedSslContext other) noexcept {
  std::swap(m_context, other.m_context);
  return *this;
}

// Drops one reference; the context goes with the last one. SSL_CTX_free accepts null, so an empty
// or moved-from handle needs no test.
SharedSslContext::~SharedSslContext() { SSL_CTX_free(m_context); }

namespace {

std::atomic<TLSKeyLogPort*>& KeyLogSlot() {
  static std::atomic<TLSKeyLogPort*> port{nullptr};
  return port;
}

}  // namespace

// The release store pairs with the acquire load in InstalledTLSKeyLogPort: a thread that sees the
// pointer also sees what was written to the port before it was installed. The slot does not own
// the port.
void InstallTLSKeyLogPort(TLSKeyLogPort* port) { KeyLogSlot().store(port, std::memory_order_release); }

TLSKeyLogPort* InstalledTLSKeyLogPort() { return KeyLogSlot().load(std::memory_order_acquire); }

namespace {

struct EllipticCurves {
  std::mutex mutex;
  // Null means that no list was chosen; SetOptions then leaves OpenSSL's default groups in place.
  NullOr<CopiedUString<UTF8>> list;
};

EllipticCurves& Curves() {
  static EllipticCurves curves;
  return curves;
}

OwnedSSL_CTX NewServerContext() { return OwnedSSL_CTX(CreateSSLContext(TLS_server_method())); }

void LogDebug(char const* text) {
  if (IsLogged("debug")) LogPortStream("debug") << text;
}

std::string PathOf(FileLocation const& location) {
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  return std::string(path.Get(), path.SizeInUnits());
}

// Looks the port up again for each line, so a context whose callback is already set writes nothing
// once the port has been replaced by null.
void ForwardKeyLogLine(SSL const* ssl, char const* line) {
  if (TLSKeyLogPort* const keyLog = InstalledTLSKeyLogPort()) keyLog->WriteLine(ssl, line);
}

// What every context with a certificate gets once its certificate and key are in place.
void FinishServerContext(ssl_ctx_st* context, UStringRef<Local8Bit> const& ciphers, bool requireTLS13,
                         bool requestClientCertificate) {
  // Finds a key that does not belong to the certificate while the context is made, not in the
  // first handshake.
  ThrowSSLError<SSL_CTX_check_private_key_Failed>(SSL_CTX_check_private_key(context));
  SetCiphers(context, ciphers);
  SetOptions(context, requireTLS13);
  if (requestClientCertificate) RequestClientCertificate(context);
  TLSKeyLogPort const* const keyLog = InstalledTLSKeyLogPort();
  // Decided once per context: enabling the key log later does not add the callback to contexts
  // that already exist.
  if (keyLog != nullptr && keyLog->IsEnabled()) SSL_CTX_set_keylog_callback(context, ForwardKeyLogLine);
}

// The FIPS library context lives until the process ends: TLS contexts made in it keep pointers
// into it, and nothing tells when the last of them is gone.
struct FipsLibrary {
  std::mutex mutex;
  OwnedOSSL_LIB_CTX context;
  OwnedOSSL_PROVIDER provider;
};

FipsLibrary& Fips() {
  static FipsLibrary* const library = new FipsLibrary;
  return *library;
}

OSSL_LIB_CTX* FipsLibraryContext() {
  FipsLibrary& fips = Fips();
  // Held through the whole load, so that threads arriving together wait for one load instead of
  // each making a library context.
  std::lock_guard<std::mutex> const hold(fips.mutex);
  if (fips.provider.IsEmpty()) {
    // A failed load is not kept: a later call tries again.
    OwnedOSSL_LIB_CTX context(OSSL_LIB_CTX_new());
    if (context.IsEmpty()) throw OSSL_LIB_CTX_new_Failed();
    OwnedOSSL_PROVIDER provider = LoadFIPSProvider(context.Get(), NullOrConstRef<FileLocation>());
    // Stored only after the load has returned. The provider is what the test above looks at, so
    // both members are set under the same lock.
    fips.context = std::move(context);
    fips.provider = std::move(provider);
  }
  return fips.context.Get();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Factories.

ssl_ctx_st* CreateSSLContext(ssl_method_st const* method) {
  return ThrowSSLError<SSL_CTX_new_Failed>(SSL_CTX_new(method));
}

OwnedSSL_CTX CreateSSLContext(bool requireTLS13) {
  OwnedSSL_CTX context = NewServerContext();
  // This call covers TLS 1.2 and below; the TLS 1.3 suites stay at OpenSSL's defaults.
  ThrowSSLError<SetSSLCipherListFailure>(SSL_CTX_set_cipher_list(context.Get(), TLSCipherList::cDefaultCiphersCString));
  SetOptions(context.Get(), requireTLS13);
  return context;
}

OwnedSSL_CTX CreateSSLContext(UStringRef<Local8Bit> const& ciphers, bool requireTLS13) {
  OwnedSSL_CTX context = NewServerContext();
  SetCiphers(context.Get(), ciphers);
  SetOptions(context.Get(), requireTLS13);
  return context;
}

// Offers exactly TLS 1.2, as SetOptions sets the minimum and the call after it the maximum. TLS
// 1.3 names in the list are accepted but have no effect under that maximum.
OwnedSSL_CTX CreateTLS12Context(UStringRef<Local8Bit> const& ciphers) {
  OwnedSSL_CTX context = NewServerContext();
  if (!ciphers.empty()) {
    // SetCiphers leaves the context alone for an empty list, so the default list needs the branch
    // below.
    SetCiphers(context.Get(), ciphers);
  } else {
    ThrowSSLError<SetSSLCipherListFailure>(
        SSL_CTX_set_cipher_list(context.Get(), TLSCipherList::cDefaultCiphersCString));
  }
  SetOptions(context.Get(), false);
  // The macro returns the long of SSL_CTX_ctrl, hence the conversion to int for the check.
  ThrowSSLError<SSL_CTX_set_max_proto_version_Failed>(
      int(SSL_CTX_set_max_proto_version(context.Get(), TLS1_2_VERSION)));
  return context;
}

OwnedSSL_CTX CreateBroadTLS12Context() {
  OwnedSSL_CTX context = NewServerContext();
  ThrowSSLError<SetSSLCipherListFailure>(SSL_CTX_set_cipher_list(context.Get(), TLSCipherList::cBroaderCiphersCString));
  SetOptions(context.Get(), false);
  ThrowSSLError<SSL_CTX_set_max_proto_version_Failed>(
      int(SSL_CTX_set_max_proto_version(context.Get(), TLS1_2_VERSION)));
  return context;
}

OwnedSSL_CTX CreateSSLContextInFipsCTX(UStringRef<Local8Bit> const& ciphers, bool requireTLS13) {
  OSSL_LIB_CTX* const library = FipsLibraryContext();
  // The property query "fips=yes" makes OpenSSL fetch for this context only algorithms marked as
  // FIPS implementations.
  OwnedSSL_CTX context(ThrowSSLError<SSL_CTX_new_Failed>(SSL_CTX_new_ex(library, "fips=yes", TLS_server_method())));
  SetCiphers(context.Get(), ciphers);
  SetOptions(context.Get(), requireTLS13);
  // Together with SetOptions this leaves one version or the other: without requireTLS13 both
  // minimum and maximum are TLS 1.2; with it the minimum is TLS 1.3 and no maximum is set.
  if (!requireTLS13) {
    ThrowSSLError<SSL_CTX_set_max_proto_version_Failed>(
        int(SSL_CTX_set_max_proto_version(context.Get(), TLS1_2_VERSION)));
  }
  return context;
}

namespace details {

OwnedSSL_CTX CreateSSLContext(x509_st* certificate, evp_pkey_st* key, UStringRef<Local8Bit> const& ciphers,
                              bool requireTLS13, bool requestClientCertificate) {
  CheckOpenSSLInitialized();
  OwnedSSL_CTX context = NewServerContext();
  // The context takes its own references to the certificate and key, so the caller keeps and frees
  // its own.
  ThrowSSLError<SSL_CTX_use_certificate_Failed>(SSL_CTX_use_certificate(context.Get(), certificate));
  ThrowSSLError<SSL_CTX_use_PrivateKey_Failed>(SSL_CTX_use_PrivateKey(context.Get(), key));
  FinishServerContext(context.Get(), ciphers, requireTLS13, requestClientCertificate);
  return context;
}

OwnedSSL_CTX CreateSSLContext(FileLocation const& certificateFile, FileLocation const& keyFile,
                              UStringRef<Local8Bit> const& ciphers, bool requireTLS13, bool requestClientCertificate) {
  CheckOpenSSLInitialized();
  OwnedSSL_CTX context = NewServerContext();
  std::string const certificatePath = PathOf(certificateFile);
  std::string const keyPath = PathOf(keyFile);
  LogDebug("Attempting to load certificate and private key file assuming PEM encoding/formatting...");
  bool derCertificate = false;
  // The PEM attempt covers the certificate and the key together: a failure of either leads to the
  // second attempt, which loads the certificate again as DER. The chain function reads the
  // server's certificate first and then its intermediates from the same file.
  try {
    ThrowSSLError<SSL_CTX_use_certificate_chain_file_Failed>(
        SSL_CTX_use_certificate_chain_file(context.Get(), certificatePath.c_str()));
    // A certificate file may hold the key too; it is used when there is no key file.
    struct stat keyStatus {};
    std::string const& pemKeyPath = ::stat(keyPath.c_str(), &keyStatus) == 0 ? keyPath : certificatePath;
    ThrowSSLError<SSL_CTX_use_PrivateKey_file_Failed>(
        SSL_CTX_use_PrivateKey_file(context.Get(), pemKeyPath.c_str(), SSL_FILETYPE_PEM));
  } catch (OpenSSLError const&) {
    // The reasons of the PEM attempt would otherwise become the text of a later failure.
    ERR_clear_error();
    LogDebug("Attempting to load certificate and private key file assuming ASN1 / DER encoding...");
    ThrowSSLError<SSL_CTX_use_certificate_file_Failed>(
        SSL_CTX_use_certificate_file(context.Get(), certificatePath.c_str(), SSL_FILETYPE_ASN1));
    ThrowSSLError<SSL_CTX_use_PrivateKey_file_Failed>(
        SSL_CTX_use_PrivateKey_file(context.Get(), keyPath.c_str(), SSL_FILETYPE_PEM));
    // Remembered for the warning after success: the DER call loads a single certificate, so no
    // intermediates come with it.
    derCertificate = true;
  }
  FinishServerContext(context.Get(), ciphers, requireTLS13, requestClientCertificate);
  LogDebug("Certificate and Private Key load successful");
  if (derCertificate) {
    LogDebug(
        "Warning: Not using a certificate in PEM encoding may cause problems if a certificate chain is "
        "required.");
  }
  return context;
}

// The certificate file must be PEM here, since there is no second attempt as DER; the key comes
// from memory and the context adds its own reference to it.
OwnedSSL_CTX CreateSSLContext(FileLocation const& certificateFile, evp_pkey_st* key,
                              UStringRef<Local8Bit> const& ciphers, bool requireTLS13, bool requestClientCertificate) {
  CheckOpenSSLInitialized();
  OwnedSSL_CTX context = NewServerContext();
  std::string const certificatePath = PathOf(certificateFile);
  ThrowSSLError<SSL_CTX_use_certificate_chain_file_Failed>(
      SSL_CTX_use_certificate_chain_file(context.Get(), certificatePath.c_str()));
  ThrowSSLError<SSL_CTX_use_PrivateKey_Failed>(SSL_CTX_use_PrivateKey(context.Get(), key));
  FinishServerContext(context.Get(), ciphers, requireTLS13, requestClientCertificate);
  return context;
}

}  // namespace details

SharedSslContext MakeSharedSslContext(EncryptionCredentials const& credentials, UStringRef<Local8Bit> const& ciphers,
                                      bool requireTLS13, bool requestClientCertificate) {
  return SharedSslContext(details::CreateSSLContext(credentials.Certificate(), credentials.PrivateKey(), ciphers,
                                                    requireTLS13, requestClientCertificate));
}

SharedSslContext MakeSharedSslContext(x509_st* certificate, evp_pkey_st* key, UStringRef<Local8Bit> const& ciphers,
                                      bool requireTLS13, bool requestClientCertificate) {
  return SharedSslContext(
      details::CreateSSLContext(certificate, key, ciphers, requireTLS13, requestClientCertificate));
}

SharedSslContext MakeSharedSslContext(FileLocation const& certificateFile, FileLocation const& keyFile,
                                      UStringRef<Local8Bit> const& ciphers, bool requireTLS13,
                                      bool requestClientCertificate) {
  return SharedSslContext(
      details::CreateSSLContext(certificateFile, keyFile, ciphers, requireTLS13, requestClientCertificate));
}

// ---------------------------------------------------------------------------------------------
// Settings.

void SetOptions(ssl_ctx_st* context, bool requireTLS13) {
  // With server preference the order of the context's own cipher list decides, not the order in
  // the client's offer.
  SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_CIPHER_SERVER_PREFERENCE);
  // Only the minimum is set here. A factory that needs a maximum sets it after this call.
  ThrowSSLError<SSL_CTX_set_min_proto_version_Failed>(
      int(SSL_CTX_set_min_proto_version(context, requireTLS13 ? TLS1_3_VERSION : TLS1_2_VERSION)));

  // The context takes the key over only when it accepts it.
  AutoEVP_PKEY group = DiffieHellman::RFC7919_ffdhe3072();
  ThrowSSLError<SSL_CTX_set0_tmp_dh_pkey_Failed>(SSL_CTX_set0_tmp_dh_pkey(context, group.Get()));
  // The context now frees the key. Without the release both owners would free it; on a throw
  // above, the local owner still does.
  group.Release();

  // No client-certificate engine is set: engines are deprecated in OpenSSL 3 and a fresh context
  // has none.

  // Sessions are resumed only by the context that made them: a new id context for each.
  std::vector<unsigned char> const sessionIdContext = SecureRandomBytes(16);
  // OpenSSL needs an id context to resume sessions when client certificates are requested. The 16
  // bytes stay below its limit of 32.
  ThrowSSLError<SSL_CTX_set_session_id_context_Failed>(
      SSL_CTX_set_session_id_context(context, sessionIdContext.data(), unsigned(sessionIdContext.size())));

  NullOr<CopiedUString<UTF8>> const curves = GetTLSEllipticCurves();
  if (!curves.IsNull()) {
    std::string const list(AsStringView(curves->Ref()));
    ThrowSSLError<SSL_CTX_set1_groups_list_Failed>(int(SSL_CTX_set1_groups_list(context, list.c_str())));
  }
}

// OpenSSL keeps TLS 1.3 suites apart from the older ciphers, so each part goes through its own
// call. An empty part is skipped and leaves that setting as it was: the list
// "TLS_AES_256_GCM_SHA384" alone sets the suites and keeps the context's TLS 1.2 ciphers.
void SetCiphers(ssl_ctx_st* context, UStringRef<Local8Bit> const& ciphers) {
  auto const [tls12, tls13] = SplitTLSCiphers(AutoNullTerminated<Local8Bit>(ciphers, false));
  if (!tls12.empty()) ThrowSSLError<SetSSLCipherListFailure>(SSL_CTX_set_cipher_list(context, tls12.Get()));
  if (!tls13.empty()) ThrowSSLError<SetSSLCipherListFailure>(SSL_CTX_set_ciphersuites(context, tls13.Get()));
}

bool SetTLSEllipticCurves(NullOr<CopiedUString<UTF8>> const& curves) {
  EllipticCurves& stored = Curves();
  if (!curves.IsNull()) {
    // The list is tried on a throwaway context, so a text OpenSSL rejects is reported here with
    // false and the stored list stays, instead of making SetOptions throw for each later context.
    // A null list needs no trial and restores the default.
    OwnedSSL_CTX const scratch = NewServerContext();
    std::string const list(AsStringView(curves->Ref()));
    if (SSL_CTX_set1_groups_list(scratch.Get(), list.c_str()) != 1) {
      // The rejection is already told by the return value; its queued reasons must not turn up in
      // a later OpenSSL failure.
      ERR_clear_error();
      return false;
    }
  }
  std::lock_guard<std::mutex> const hold(stored.mutex);
  stored.list = curves;
  return true;
}

NullOr<CopiedUString<UTF8>> GetTLSEllipticCurves() {
  EllipticCurves& stored = Curves();
  std::lock_guard<std::mutex> const hold(stored.mutex);
  // The copy is made while the lock is held, so the caller can use it without locking.
  return stored.list;
}

namespace {

// The handshake collects the client's certificate without judging it: the HTTP server checks
// it after the handshake (see the header).
int verify_callback(int, X509_STORE_CTX*) { return 1; }

}  // namespace

void RequestClientCertificate(ssl_ctx_st* context) {
  // SSL_VERIFY_FAIL_IF_NO_PEER_CERT is not given, so a client that sends no certificate still
  // completes the handshake. The once flag keeps the server from asking again on renegotiation.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER | SSL_VERIFY_CLIENT_ONCE, verify_callback);
  // Only a parse callback is registered: the server reads the extension and sends none of its own.
  ThrowSSLError<SSL_CTX_add_custom_ext_Failed>(SSL_CTX_add_custom_ext(context, kCustomCAIndicationExtension,
                                                                      kCustomCAIndicationContexts, nullptr, nullptr,
                                                                      nullptr, ParseCustomCAIndicationExtCb, nullptr));
}

extern "C" int AddCustomCAIndicationExtCb(ssl_st*, unsigned int extensionType, unsigned int, unsigned char const** out,
                                          std::size_t* outLength, x509_st*, std::size_t, int*, void* argument) {
  if (extensionType != kCustomCAIndicationExtension) return -1;
  // The argument given at registration must point to a bool that lives as long as handshakes can
  // run this callback; it is read anew for each message.
  bool const customCAUsed = *static_cast<bool const*>(argument);
  char const* const payload = customCAUsed ? kCustomCAUsed : kCustomCANotUsed;
  *out = reinterpret_cast<unsigned char const*>(payload);
  *outLength = std::strlen(payload);
  // 1 tells OpenSSL to include the extension, -1 above aborts the handshake. The payload is one of
  // the two constants, so nothing is allocated that would need a free callback.
  return 1;
}

extern "C" int ParseCustomCAIndicationExtCb(ssl_st*, unsigned int extensionType, unsigned int,
                                            unsigned char const* in, std::size_t inLength, x509_st*, std::size_t,
                                            int* alert, void*) {
  if (extensionType != kCustomCAIndicationExtension) {
    *alert = SSL_AD_ILLEGAL_PARAMETER;
    return -1;
  }
  // Only an exact match with one of the two payloads passes. The input is not zero-terminated, so
  // the lengths are compared first, and an empty payload skips memcmp because its pointer may be
  // null. Nothing is stored; a mismatch ends the handshake with a decode error alert.
  for (char const* payload : {kCustomCAUsed, kCustomCANotUsed}) {
    std::size_t const length = std::strlen(payload);
    if (inLength == length && (length == 0 || std::memcmp(in, payload, length) == 0)) return 1;
  }
  *alert = SSL_AD_DECODE_ERROR;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Connections.

OwnedSSL CreateSSL(ssl_ctx_st* context) {
  // The SSL object holds its own reference to the context, so the caller's handle may go first.
  OwnedSSL ssl(SSL_new(context));
  if (ssl.IsEmpty()) throw SSL_new_Failed();
  return ssl;
}

namespace {

// OpenSSL's socket BIO writes with write(2), which raises SIGPIPE when the peer has gone and so
// would end the agent. This one is the socket BIO with send(2) and MSG_NOSIGNAL instead: the
// write fails with EPIPE, which the result check reports as the socket's error.
int WriteWithoutSIGPIPE(BIO* bio, char const* bytes, int length) {
  // Cleared so that an error number left by an earlier call is not taken for this one's, either by
  // the retry test below or by CheckSSLResult.
  errno = 0;
  int const result = int(::send(int(BIO_get_fd(bio, nullptr)), bytes, std::size_t(length < 0 ? 0 : length),
                                MSG_NOSIGNAL));
  BIO_clear_retry_flags(bio);
  // Marks a write that would merely block as repeatable. OpenSSL then reports SSL_ERROR_WANT_WRITE
  // instead of a failed system call.
  if (result <= 0 && BIO_sock_should_retry(result)) BIO_set_retry_write(bio);
  return result;
}

int PutsWithoutSIGPIPE(BIO* bio, char const* text) { return WriteWithoutSIGPIPE(bio, text, int(std::strlen(text))); }

BIO_METHOD const* SocketMethodWithoutSIGPIPE() {
  // Made once, on first use, and kept until the process ends, since BIOs refer to their method for
  // as long as they live. A null from a failed creation is kept as well, and both SSLSetFD
  // functions throw on it.
  static BIO_METHOD* const method = [] {
    BIO_METHOD const* const socket = BIO_s_socket();
    BIO_METHOD* const made = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
    if (made == nullptr) return made;
    BIO_meth_set_write(made, WriteWithoutSIGPIPE);
    BIO_meth_set_puts(made, PutsWithoutSIGPIPE);
    // Everything but writing is borrowed from OpenSSL's socket BIO, so reading, control calls and
    // descriptor handling stay as they are there.
    BIO_meth_set_read(made, BIO_meth_get_read(socket));
    BIO_meth_set_ctrl(made, BIO_meth_get_ctrl(socket));
    BIO_meth_set_create(made, BIO_meth_get_create(socket));
    BIO_meth_set_destroy(made, BIO_meth_get_destroy(socket));
    return made;
  }();
  return method;
}

}  // namespace

void SSLSetFD(ssl_st* ssl, int descriptor) {
  BIO_METHOD const* const method = SocketMethodWithoutSIGPIPE();
  if (method == nullptr) throw SSL_set_fd_Failed();
  BIO* const bio = BIO_new(method);
  if (bio == nullptr) throw SSL_set_fd_Failed();
  // BIO_NOCLOSE leaves the descriptor to the caller: freeing the connection does not close the
  // socket.
  BIO_set_fd(bio, descriptor, BIO_NOCLOSE);
  // The connection takes the BIO's one reference for both directions.
  SSL_set_bio(ssl, bio, bio);
}

// For a connection whose first bytes were already taken from the socket. With 5 bytes given,
// OpenSSL first reads those 5 and then the socket, as if nothing had been taken. The bytes are
// copied into the buffer BIO, so the caller's array may go after the return.
void SSLSetFD(ssl_st* ssl, int descriptor, unsigned char const* alreadyRead, std::size_t count) {
  if (count == 0) return SSLSetFD(ssl, descriptor);
  BIO_METHOD const* const method = SocketMethodWithoutSIGPIPE();
  // The buffer BIO keeps its length in an int, so a larger count is refused before anything is
  // allocated.
  if (method == nullptr || count > INT_MAX) throw SSL_set_fd_Failed();
  BIO* const writer = BIO_new(method);
  BIO* const reader = BIO_new(method);
  BIO* const buffer = BIO_new(BIO_f_buffer());
  if (writer == nullptr || reader == nullptr || buffer == nullptr ||
      BIO_set_buffer_read_data(buffer, const_cast<unsigned char*>(alreadyRead), long(count)) <= 0) {
    // BIO_free accepts null, so this one path cleans up whichever of the three were made. The
    // connection has not been touched yet.
    BIO_free(writer);
    BIO_free(reader);
    BIO_free(buffer);
    throw SSL_set_fd_Failed();
  }
  BIO_set_fd(writer, descriptor, BIO_NOCLOSE);
  BIO_set_fd(reader, descriptor, BIO_NOCLOSE);
  // Reads drain the given bytes, then go on from the socket; writes go to the socket directly,
  // so nothing waits in a buffer for a flush.
  SSL_set_bio(ssl, BIO_push(buffer, reader), writer);
}

int SSLAccept(ssl_st* ssl) {
  // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier operation
  // could make this result look like a failure.
  ERR_clear_error();
  int const result = SSL_accept(ssl);
  ThrowSSLError<SSL_accept_Failed>(ssl, result);
  return result;
}

namespace {

// OpenSSL takes an int length. With 3 GiB of room one call asks for 2147483647 bytes, and the rest
// is left for a later call.
int CountOf(std::uint64_t length) { return length > std::uint64_t(INT_MAX) ? INT_MAX : int(length); }

// Shared by SSLRead and SSLPeek, which differ in the OpenSSL function and the failure type. It
// fills from the buffer's cursor and advances by what arrived; 0 can also mean that no data was
// ready yet.
template <typename Failure, int (*Call)(SSL*, void*, int)>
std::uint32_t ReadInto(ssl_st* ssl, Buffer& buffer) {
  // OpenSSL reports a read of 0 bytes as a failed system call: a full buffer simply gets nothing.
  if (buffer.RoomLength() == 0) return 0;
  ERR_clear_error();
  int const result = Call(ssl, buffer.Cursor(), CountOf(buffer.RoomLength()));
  ThrowSSLError<Failure>(ssl, result);
  std::uint32_t const count = result > 0 ? std::uint32_t(result) : 0;
  buffer.Advance(count);
  return count;
}

}  // namespace

std::uint32_t SSLRead(ssl_st* ssl, Buffer& buffer) { return ReadInto<SSL_read_Failed, SSL_read>(ssl, buffer); }

// The buffer advances as for a read, but OpenSSL keeps the bytes, so the next SSLRead delivers
// them again.
std::uint32_t SSLPeek(ssl_st* ssl, Buffer& buffer) { return ReadInto<SSL_peek_Failed, SSL_peek>(ssl, buffer); }

std::uint32_t SSLWrite(ssl_st* ssl, ConstBuffer& input) {
  // OpenSSL leaves SSL_write with 0 bytes undefined, so an empty input ends here.
  if (input.RemainingLength() == 0) return 0;
  ERR_clear_error();
  int const result = SSL_write(ssl, input.Cursor(), CountOf(input.RemainingLength()));
  ThrowSSLError<SSL_write_Failed>(ssl, result);
  std::uint32_t const count = result > 0 ? std::uint32_t(result) : 0;
  // A write that has to wait advances by 0, so the next call offers the same bytes again, as
  // OpenSSL requires of a repeated write.
  input.Advance(count);
  return count;
}

namespace details {

// Sorts a result into three outcomes: return for success and for a non-blocking wait,
// SocketClosedError for an orderly close, and an exception for the rest. It must run on the same
// thread right after the operation, before another call changes the error queue or errno.
void CheckSSLResult(ssl_st* ssl, int result, void (*throwFailure)()) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_NONE:
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
      return;
    case SSL_ERROR_SYSCALL:
      // An empty queue means the cause lies in the socket, so its error number is preferred; with
      // queued reasons the operation's own failure is thrown.
      if (ERR_peek_error() == 0) {
        int const error = GetLastSocketError();
        // A peer that simply went away leaves no error number; that is the operation's failure.
        if (error != 0) ThrowSocketError(error);
      }
      throwFailure();
      return;
    // The peer sent a close_notify alert: it ended the TLS stream properly, which callers can tell
    // from a broken connection by the exception type.
    case SSL_ERROR_ZERO_RETURN:
      throw SocketClosedError();
    default:
      throwFailure();
      return;
  }
}

}  // namespace details
