/*
 * Tests the making of server TLS contexts and the wrappers that run connections on them. Most
 * cases build a context from a shared self-signed identity and pass it to a helper that runs a
 * handshake over a socket pair, the server on a second thread and the client on the calling one.
 * That helper joins the server thread before it returns, so what both sides recorded can then be
 * read without a lock. Other cases call the extension callbacks directly, inspect a context's
 * settings, or load certificate files. Process-wide settings such as the curve list, log port and
 * key log are put back by the test that changes them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../Platform/TemporaryFolder.h"
#include "../X509/TestCertificates.h"
#include "Client/FastEvaluation/SSLSecretDump.h"
#include "Core/Logging/LogPort.h"
#include "Core/Buffers.h"
#include "Crypto/Envelope/EncryptionCredentials.h"
#include "Crypto/TLS/DiffieHellman.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Crypto/TLS/TLSKeyLogPort.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Network/Sockets/SocketErrors.h"

namespace tls_contexts_test {

namespace {

// Measures the text up to its terminator, so a text with an embedded null would be cut there.
UStringRef<Local8Bit> Local(char const* text) { return UStringRef<Local8Bit>(text, text + std::strlen(text)); }

// A server identity made at test time.
struct Identity {
  // Members are initialised in the order of their declaration, and the certificate is signed with
  // this key, so the key must stay first.
  AutoEVP_PKEY key = zln_test::ECKey();
  AutoX509 certificate = zln_test::SelfSigned("tls.test", key.Get());
};

// Made on first use and then shared, so every caller in the process sees the same key and
// certificate.
Identity const& Server() {
  static Identity const identity;
  return identity;
}

// What the client of a test handshake sends, and what each side saw.
struct ClientSetup {
  int maxVersion = 0;  // 0: any
  bool sendExtension = false;
  std::string payload;  // the extension's bytes
  bool presentCertificate = false;
};

// Two threads write here, but to different members: the server's thread sets the first two, the
// client's thread the others. Read it only after the server's thread was joined.
struct Outcome {
  bool accepted = false;  // the server's SSLAccept returned
  bool acceptFailed = false;  // ... or threw SSL_accept_Failed
  bool connected = false;
  int alertReceived = -1;  // the description of the alert the client received
  // Stays 0 unless the client's handshake succeeded.
  int version = 0;
};

extern "C" int SendTestPayload(SSL*, unsigned int, unsigned int, unsigned char const** out, std::size_t* length, X509*,
                               std::size_t, int*, void* argument) {
  // The bytes are lent, not copied. No free callback is registered with this one, so the string
  // must outlive the handshake.
  auto const* payload = static_cast<std::string const*>(argument);
  *out = reinterpret_cast<unsigned char const*>(payload->data());
  *length = payload->size();
  // 1 tells OpenSSL to send the extension; 0 would leave it out and -1 would fail the handshake.
  return 1;
}

// The value carries the alert's level in its high byte and its description in the low one: a fatal
// protocol version alert is 0x0246, and the mask leaves 0x46, which is 70. The connection's app
// data must point to an Outcome before the handshake starts.
extern "C" void RecordAlert(SSL const* ssl, int where, int value) {
  if ((where & SSL_CB_READ_ALERT) != 0) static_cast<Outcome*>(SSL_get_app_data(ssl))->alertReceived = value & 0xff;
}

// Shuts the client's end of the pair so that the server's thread ends, waits for it and frees
// the client's side and both ends.
void EndSocketPair(std::thread& server, SSL* ssl, SSL_CTX* context, int const (&descriptors)[2]) {
  ::shutdown(descriptors[1], SHUT_RDWR);
  // The descriptors are closed only after the join: the server's thread still uses its end until
  // then, and a closed number could be handed out again.
  server.join();
  SSL_free(ssl);
  SSL_CTX_free(context);
  ::close(descriptors[0]);
  ::close(descriptors[1]);
  // OpenSSL keeps its error queue per thread, so entries left by a refused handshake could mislead
  // a later call on this thread.
  ERR_clear_error();
}

// One handshake over a socket pair: the server side through the wrappers on a thread of its
// own, the client side with plain OpenSSL on this thread. After a successful handshake each
// side runs its part of the exchange.
Outcome Handshake(ssl_ctx_st* serverContext, ClientSetup const& setup,
                  std::function<void(ssl_st*)> const& serverWork = {},
                  std::function<void(SSL*)> const& clientWork = {}) {
  Outcome outcome;
  int descriptors[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, descriptors), 0);
  // An exception that leaves a thread's function ends the process, so each one derived from
  // std::exception is caught here and turned into a flag or a test failure.
  std::thread server([&] {
    try {
      OwnedSSL const ssl = CreateSSL(serverContext);
      SSLSetFD(ssl.Get(), descriptors[0]);
      SSLAccept(ssl.Get());
      // Set before the exchange, so a failure in the server's work does not undo the accepted
      // handshake.
      outcome.accepted = true;
      if (serverWork) serverWork(ssl.Get());
    } catch (SSL_accept_Failed const&) {
      outcome.acceptFailed = true;
    } catch (std::exception const& e) {
      ADD_FAILURE() << "server: " << e.what();
    }
    ::shutdown(descriptors[0], SHUT_RDWR);
  });

  SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
  if (setup.maxVersion != 0) SSL_CTX_set_max_proto_version(context, setup.maxVersion);
  SSL_CTX_set_info_callback(context, RecordAlert);
  if (setup.sendExtension) {
    // The payload's address goes to the callback as its argument. The cast only satisfies the
    // untyped parameter, as the callback just reads the string.
    SSL_CTX_add_custom_ext(context, kCustomCAIndicationExtension, kCustomCAIndicationContexts, SendTestPayload,
                           nullptr, const_cast<std::string*>(&setup.payload), nullptr, nullptr);
  }
  // A new identity for each handshake, which nothing on the server's side has been told to trust.
  Identity const client;
  if (setup.presentCertificate) {
    SSL_CTX_use_certificate(context, client.certificate.Get());
    SSL_CTX_use_PrivateKey(context, client.key.Get());
  }
  SSL* const ssl = SSL_new(context);
  // Must come before SSL_connect, since the alert callback writes through this pointer during the
  // handshake.
  SSL_set_app_data(ssl, &outcome);
  SSLSetFD(ssl, descriptors[1]);
  // A plain client context does not verify its peer by default, so the server's self-signed
  // certificate is no obstacle.
  outcome.connected = SSL_connect(ssl) == 1;
  if (outcome.connected) {
    outcome.version = SSL_version(ssl);
    if (clientWork) clientWork(ssl);
  }
  // Joins the server's thread, after which its flags in the outcome are final.
  EndSocketPair(server, ssl, context, descriptors);
  return outcome;
}

ClientSetup WithMaxVersion(int version) {
  ClientSetup setup;
  setup.maxVersion = version;
  return setup;
}

// Builds on the shared server identity; by default no client certificate is requested and the
// default cipher text applies.
OwnedSSL_CTX ServerContext(bool requireTLS13, bool requestClientCertificate = false,
                           char const* ciphers = TLSCipherList::cDefaultCiphersCString) {
  return details::CreateSSLContext(Server().certificate.Get(), Server().key.Get(), Local(ciphers), requireTLS13,
                                   requestClientCertificate);
}

// ---------------------------------------------------------------------------------------------

struct VersionCase {
  char const* name;
  bool requireTLS13;
  int clientMaxVersion;
  bool accepted;
};

void PrintTo(VersionCase const& c, std::ostream* out) { *out << c.name; }

class ProtocolVersionTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ProtocolVersionTest, TheMinimumVersionDecides) {
  OwnedSSL_CTX const context = ServerContext(GetParam().requireTLS13);
  Outcome const outcome = Handshake(context.Get(), WithMaxVersion(GetParam().clientMaxVersion));
  EXPECT_EQ(outcome.accepted, GetParam().accepted);
  // Checked apart from the first flag: any other exception on the server's thread would leave both
  // false, and a refusal would then look like the expected one.
  EXPECT_EQ(outcome.acceptFailed, !GetParam().accepted);
  EXPECT_EQ(outcome.connected, GetParam().accepted);
  if (GetParam().accepted) {
    // Both sides settle on the highest version they share, which in the accepted cases is the
    // client's maximum.
    EXPECT_EQ(outcome.version, GetParam().clientMaxVersion);
  } else {
    EXPECT_EQ(outcome.alertReceived, SSL_AD_PROTOCOL_VERSION);
  }
}

INSTANTIATE_TEST_SUITE_P(TLSVersions, ProtocolVersionTest,
                         ::testing::Values(VersionCase{"TLS13RequiredRefusesTLS12", true, TLS1_2_VERSION, false},
                                           VersionCase{"TLS13RequiredAcceptsTLS13", true, TLS1_3_VERSION, true},
                                           VersionCase{"DefaultAcceptsTLS12", false, TLS1_2_VERSION, true},
                                           VersionCase{"DefaultAcceptsTLS13", false, TLS1_3_VERSION, true}),
                         [](auto const& info) { return std::string(info.param.name); });

// The openssl tool as a TLS 1.2 client, on loopback, against a context that requires TLS 1.3.
TEST(TLSContexts, OpensslClientWithTLS12IsRefusedWhenTLS13IsRequired) {
  OwnedSSL_CTX const context = ServerContext(true);
  int const listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port stays zero, so the system picks a free one at bind; getsockname below reads it back
  // for the client's command line.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  bool acceptFailed = false;
  std::thread server([&] {
    // Waits at most five seconds for a connection, so the thread ends and can be joined even if
    // the tool does not connect.
    pollfd ready{listener, POLLIN, 0};
    if (::poll(&ready, 1, 5000) != 1) return;
    int const connection = ::accept(listener, nullptr, nullptr);
    if (connection < 0) return;
    try {
      OwnedSSL const ssl = CreateSSL(context.Get());
      SSLSetFD(ssl.Get(), connection);
      SSLAccept(ssl.Get());
    } catch (SSL_accept_Failed const&) {
      acceptFailed = true;
    }
    ::close(connection);
  });

  // The empty standard input keeps the tool from waiting for something to send, and its error
  // output is merged because popen captures standard output only. The timeout bounds a tool that
  // hangs.
  std::string const command = "timeout 5 openssl s_client -connect 127.0.0.1:" +
                              std::to_string(ntohs(address.sin_port)) + " -tls1_2 </dev/null 2>&1";
  std::string output;
  FILE* const pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char chunk[512];
  // Reads to the end of the output before pclose, so the tool is not cut off while it is still
  // writing.
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) output.append(chunk, n);
  int const status = ::pclose(pipe);
  // The flag set by the server's thread may be read only after this join; the listener is also
  // still in use until then.
  server.join();
  ::close(listener);

  EXPECT_NE(status, 0) << output;
  EXPECT_NE(output.find("alert protocol version"), std::string::npos) << output;
  EXPECT_TRUE(acceptFailed);
}

// ---------------------------------------------------------------------------------------------
// The custom CA extension.

struct ExtensionCase {
  char const* name;
  unsigned int type;
  // A std::string rather than a C string, so that a payload can hold a null byte.
  std::string payload;
  int result;
  int alert;  // -1: untouched
};

void PrintTo(ExtensionCase const& c, std::ostream* out) { *out << c.name; }

class CustomCAParseTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(CustomCAParseTest, AcceptsExactlyTheTwoTexts) {
  // A value that is no alert, so an untouched alert can be told from one the callback set.
  int alert = -1;
  // Connection, certificate and argument are null, so the verdict can rest only on the type and
  // the bytes.
  int const result = ParseCustomCAIndicationExtCb(
      nullptr, GetParam().type, SSL_EXT_CLIENT_HELLO, reinterpret_cast<unsigned char const*>(GetParam().payload.data()),
      GetParam().payload.size(), nullptr, 0, &alert, nullptr);
  EXPECT_EQ(result, GetParam().result);
  EXPECT_EQ(alert, GetParam().alert);
}

// "Custom CA Used" has 14 characters, so a length of 15 takes in the literal's terminator and must
// be refused. A wrong text ends in alert 50, decode_error, and a wrong type in 47,
// illegal_parameter, even though its text is valid.
INSTANTIATE_TEST_SUITE_P(
    TLSExtensionPayloads, CustomCAParseTest,
    ::testing::Values(ExtensionCase{"Used", 0xFF00, "Custom CA Used", 1, -1},
                      ExtensionCase{"NotUsed", 0xFF00, "Custom CA Not Used", 1, -1},
                      ExtensionCase{"OneByteTooLong", 0xFF00, "Custom CA Used!", -1, 50},
                      ExtensionCase{"WithTerminator", 0xFF00, std::string("Custom CA Used", 15), -1, 50},
                      ExtensionCase{"OneByteShort", 0xFF00, "Custom CA Use", -1, 50},
                      ExtensionCase{"OtherCase", 0xFF00, "custom ca used", -1, 50},
                      ExtensionCase{"Empty", 0xFF00, "", -1, 50},
                      ExtensionCase{"OtherType", 0xFF01, "Custom CA Used", -1, 47}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TLSContexts, TheClientSaysWhetherItUsesACustomCA) {
  for (bool const used : {true, false}) {
    unsigned char const* out = nullptr;
    std::size_t length = 0;
    int alert = -1;
    // The callback's argument is the address of a bool, so the variable must live until the call
    // returns.
    bool argument = used;
    ASSERT_EQ(AddCustomCAIndicationExtCb(nullptr, 0xFF00, SSL_EXT_CLIENT_HELLO, &out, &length, nullptr, 0, &alert,
                                         &argument),
              1);
    // Built from pointer and length, so a terminator counted by mistake would show up as a
    // difference.
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(out), length), used ? "Custom CA Used" : "Custom CA Not Used");
  }
  bool argument = true;
  unsigned char const* out = nullptr;
  std::size_t length = 0;
  int alert = -1;
  // Like the parser, the sender refuses a type that is not its own.
  EXPECT_EQ(AddCustomCAIndicationExtCb(nullptr, 0xFF01, SSL_EXT_CLIENT_HELLO, &out, &length, nullptr, 0, &alert,
                                       &argument),
            -1);
  // The mask names the handshake messages in which the extension may appear; the test client
  // registers its extension with the same one.
  EXPECT_EQ(kCustomCAIndicationContexts, 0x3780u);
}

struct RequestCase {
  char const* name;
  bool sendExtension;
  // Ignored unless the extension is sent.
  std::string payload;
  bool presentCertificate;
  bool accepted;
};

void PrintTo(RequestCase const& c, std::ostream* out) { *out << c.name; }

class ClientCertificateRequestTest : public ::testing::TestWithParam<RequestCase> {};

// The server judges neither the certificate (an untrusted self-signed one passes) nor its
// absence; only a malformed extension fails the handshake.
TEST_P(ClientCertificateRequestTest, ReadsTheExtensionAndTakesAnyCertificate) {
  // TLS 1.2 stays allowed and a client certificate is requested.
  OwnedSSL_CTX const context = ServerContext(false, true);
  ClientSetup setup;
  setup.sendExtension = GetParam().sendExtension;
  setup.payload = GetParam().payload;
  setup.presentCertificate = GetParam().presentCertificate;
  Outcome const outcome = Handshake(context.Get(), setup);
  EXPECT_EQ(outcome.accepted, GetParam().accepted);
  EXPECT_EQ(outcome.connected, GetParam().accepted);
  if (!GetParam().accepted) {
    // The parser's alert 50 reaches the client over the wire, which shows that the context has the
    // callback registered.
    EXPECT_EQ(outcome.alertReceived, SSL_AD_DECODE_ERROR);
  }
}

INSTANTIATE_TEST_SUITE_P(
    TLSClients, ClientCertificateRequestTest,
    ::testing::Values(RequestCase{"UntrustedCertificateAndExtension", true, "Custom CA Used", true, true},
                      RequestCase{"NoCertificateNoExtension", false, "", false, true},
                      RequestCase{"NotUsedWithoutCertificate", true, "Custom CA Not Used", false, true},
                      RequestCase{"PayloadOneByteTooLong", true, "Custom CA Used!", true, false}),
    [](auto const& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Settings.

std::vector<std::string> Names(SSL_CTX* context, bool tls13) {
  std::vector<std::string> names;
  // OpenSSL spells the TLS 1.3 suites with the prefix "TLS_" and the older ones without it, as in
  // "ECDHE-ECDSA-AES128-GCM-SHA256", so four characters tell them apart.
  for (std::string_view const name : GetAllTLSCiphers(context))
    if ((name.substr(0, 4) == "TLS_") == tls13) names.emplace_back(name);
  return names;
}

TEST(TLSContexts, CipherTextsSetOnlyTheirOwnPart) {
  // Left untouched as the baseline for the part that a cipher text does not mention.
  OwnedSSL_CTX const plain(CreateSSLContext(TLS_server_method()));
  OwnedSSL_CTX const suitesOnly(CreateSSLContext(TLS_server_method()));
  SetCiphers(suitesOnly.Get(), Local("TLS_AES_256_GCM_SHA384"));
  EXPECT_EQ(Names(suitesOnly.Get(), true), std::vector<std::string>{"TLS_AES_256_GCM_SHA384"});
  // A text with TLS 1.3 suites only must not empty the TLS 1.2 list, and the reverse is checked
  // below.
  EXPECT_EQ(Names(suitesOnly.Get(), false), Names(plain.Get(), false));

  OwnedSSL_CTX const cipherOnly(CreateSSLContext(TLS_server_method()));
  SetCiphers(cipherOnly.Get(), Local("ECDHE-ECDSA-AES128-GCM-SHA256"));
  EXPECT_EQ(Names(cipherOnly.Get(), false), std::vector<std::string>{"ECDHE-ECDSA-AES128-GCM-SHA256"});
  EXPECT_EQ(Names(cipherOnly.Get(), true), Names(plain.Get(), true));

  EXPECT_THROW(SetCiphers(cipherOnly.Get(), Local("NO-SUCH-CIPHER")), SetSSLCipherListFailure);
  // A valid TLS 1.3 suite in the same text does not make up for an unknown name.
  EXPECT_THROW(SetCiphers(cipherOnly.Get(), Local("TLS_AES_128_GCM_SHA256:NO-SUCH-CIPHER")), SetSSLCipherListFailure);
  ERR_clear_error();
}

TEST(TLSContexts, TLS12ContextsStopAtTLS12) {
  OwnedSSL_CTX const broad = CreateBroadTLS12Context();
  OwnedSSL_CTX const narrow = CreateTLS12Context(Local(""));
  for (SSL_CTX* const context : {broad.Get(), narrow.Get()}) {
    EXPECT_EQ(SSL_CTX_get_max_proto_version(context), TLS1_2_VERSION);
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION);
  }
  // The broad list adds RSA key exchange.
  std::vector<std::string> const names = Names(broad.Get(), false);
  // The name has no ECDHE or DHE prefix because the key exchange is plain RSA, which the default
  // text excludes with "!kRSA".
  EXPECT_NE(std::find(names.begin(), names.end(), "AES256-GCM-SHA384"), names.end());
  std::vector<std::string> const narrowNames = Names(narrow.Get(), false);
  EXPECT_EQ(std::find(narrowNames.begin(), narrowNames.end(), "AES256-GCM-SHA384"), narrowNames.end());
}

TEST(TLSContexts, ServerOptionsAreSet) {
  OwnedSSL_CTX const context = CreateSSLContext(true);
  std::uint64_t const options = SSL_CTX_get_options(context.Get());
  // Compares with the whole mask, because a test for non-zero would pass with just one of the
  // options set.
  EXPECT_EQ(options & (SSL_OP_ALL | SSL_OP_CIPHER_SERVER_PREFERENCE), SSL_OP_ALL | SSL_OP_CIPHER_SERVER_PREFERENCE);
  EXPECT_EQ(SSL_CTX_get_min_proto_version(context.Get()), TLS1_3_VERSION);
  // 0 means that no upper bound was set, so the library's highest version applies.
  EXPECT_EQ(SSL_CTX_get_max_proto_version(context.Get()), 0);
}

TEST(TLSContexts, EllipticCurvesMustBeKnownToOpenSSL) {
  EXPECT_TRUE(SetTLSEllipticCurves(NullOr<CopiedUString<UTF8>>(UTF8Ref("P-256:X25519"))));
  // One unknown group refuses the whole text, and the list set before it stays in force, as the
  // next two checks show.
  EXPECT_FALSE(SetTLSEllipticCurves(NullOr<CopiedUString<UTF8>>(UTF8Ref("P-256:no-such-group"))));
  ASSERT_FALSE(GetTLSEllipticCurves().IsNull());
  EXPECT_EQ(AsStringView(GetTLSEllipticCurves()->Ref()), "P-256:X25519");
  // A context made while the list is set applies it and still agrees on a group with a client.
  OwnedSSL_CTX const context = ServerContext(true);
  // Clears the list before the handshake, so the context has to work with what it took over when
  // it was made. It also keeps the list from reaching contexts of later tests.
  EXPECT_TRUE(SetTLSEllipticCurves(NullOr<CopiedUString<UTF8>>()));
  EXPECT_TRUE(GetTLSEllipticCurves().IsNull());
  ERR_clear_error();
  Outcome const outcome = Handshake(context.Get(), WithMaxVersion(TLS1_3_VERSION));
  EXPECT_TRUE(outcome.accepted);
}

TEST(TLSContexts, DiffieHellmanGroupsByName) {
  AutoEVP_PKEY const key = DiffieHellman::RFC7919_ffdhe2048();
  EXPECT_EQ(EVP_PKEY_get_bits(key.Get()), 2048);
  char name[32] = {};
  std::size_t length = 0;
  // Asks the key itself for its group, since a size of 2048 bits alone would also fit other
  // groups.
  ASSERT_EQ(EVP_PKEY_get_utf8_string_param(key.Get(), "group", name, sizeof name, &length), 1);
  EXPECT_STREQ(name, "ffdhe2048");
  EXPECT_THROW(DiffieHellman::DHFromGroupName("ffdhe1024"), DHFromGroupName_Failed);
  ERR_clear_error();
}

TEST(TLSContexts, TheFipsContextNeedsTheFipsModule) {
  // This system has no FIPS module; the failure is the provider's, and a second try fails alike.
  EXPECT_THROW(CreateSSLContextInFipsCTX(Local(TLSCipherList::cDefaultCiphersCString), true), OpenSSLError);
  EXPECT_THROW(CreateSSLContextInFipsCTX(Local(TLSCipherList::cDefaultCiphersCString), false), OpenSSLError);
  ERR_clear_error();
}

TEST(TLSContexts, AKeyThatDoesNotMatchTheCertificateIsRefused) {
  // Comes from the same helper as the server's key, so the mismatch lies in the key itself and not
  // in its kind.
  AutoEVP_PKEY const other = zln_test::ECKey();
  EXPECT_THROW(details::CreateSSLContext(Server().certificate.Get(), other.Get(), Local("HIGH"), false, false),
               OpenSSLError);
  ERR_clear_error();
}

// ---------------------------------------------------------------------------------------------
// Certificate files.

class RecordingSink : public LogPort {
 public:
  // Only the debug level reports a writer, so code that asks first sends nothing at other levels.
  bool HasWriter(std::string_view level) const override { return level == "debug"; }
  // Stores a copy, since the view need not stay valid after the call. The level is not kept.
  void Write(std::string_view level, std::string_view message) override { lines.emplace_back(message); }
  std::vector<std::string> lines;
};

enum class FileForm { PemPair, KeyInCertificateFile, DerCertificate, MissingCertificate };

struct FileCase {
  char const* name;
  FileForm form;
};

void PrintTo(FileCase const& c, std::ostream* out) { *out << c.name; }

class CertificateFilesTest : public ::testing::TestWithParam<FileCase> {};

TEST_P(CertificateFilesTest, LoadsPEMOrFallsBackToDER) {
  zln_test::TemporaryFolder const folder;
  std::string const certificatePem = zln_test::PEMText(Server().certificate.Get());
  std::string keyPem;
  {
    // The key is written as PEM, unencrypted, into a memory BIO. The data pointer refers to the
    // BIO's own memory, so the text is copied before the BIO is freed.
    BIO* const bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, Server().key.Get(), nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long const length = BIO_get_mem_data(bio, &data);
    keyPem.assign(data, std::size_t(length));
    BIO_free(bio);
  }
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer itself, and the caller has to release it
  // with OPENSSL_free.
  int const derLength = i2d_X509(Server().certificate.Get(), &der);
  std::string const certificateDer(reinterpret_cast<char*>(der), std::size_t(derLength));
  OPENSSL_free(der);

  // Starts as a path that was not written; the missing-certificate case keeps it, the others
  // replace it.
  std::string certificate = folder.PathOf("missing.pem");
  std::string key = folder.Write("key.pem", keyPem);
  switch (GetParam().form) {
    case FileForm::PemPair:
      certificate = folder.Write("certificate.pem", certificatePem);
      break;
    case FileForm::KeyInCertificateFile:
      certificate = folder.Write("both.pem", certificatePem + keyPem);
      // No file exists at this path, so loading can succeed only with the key found behind the
      // certificate.
      key = folder.PathOf("no-key.pem");
      break;
    case FileForm::DerCertificate:
      certificate = folder.Write("certificate.der", certificateDer);
      break;
    case FileForm::MissingCertificate:
      break;
  }

  RecordingSink sink;
  // The former port is kept and put back below, because the sink is local and must not stay
  // installed after the test.
  LogPort* const before = InstallLogPort(&sink);
  auto const make = [&] {
    return MakeSharedSslContext(FileLocation(UTF8Ref(certificate)), FileLocation(UTF8Ref(key)), Local("HIGH"), false,
                                false);
  };
  if (GetParam().form == FileForm::MissingCertificate) {
    EXPECT_THROW(make(), OpenSSLError);
  } else {
    SharedSslContext const context = make();
    EXPECT_NE(SSL_CTX_get0_certificate(context.Get()), nullptr);
  }
  InstallLogPort(before);
  ERR_clear_error();

  bool const derForm = GetParam().form == FileForm::DerCertificate;
  bool const missing = GetParam().form == FileForm::MissingCertificate;
  // The PEM attempt comes first in each case. A certificate pair in PEM gives two lines, DER adds
  // the second attempt for three, and a missing file has both attempts but no success line.
  std::vector<std::string> expected{"Attempting to load certificate and private key file assuming PEM encoding/formatting..."};
  if (derForm || missing) expected.push_back("Attempting to load certificate and private key file assuming ASN1 / DER encoding...");
  if (!missing) expected.push_back("Certificate and Private Key load successful");
  // Must stop the test if it fails, since the loop below indexes the recorded lines.
  ASSERT_GE(sink.lines.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(sink.lines[i], expected[i]);
  // Only DER has exactly one line more than listed, the warning: four lines where three are
  // expected.
  EXPECT_EQ(sink.lines.size() == expected.size() + 1, derForm);
  if (derForm) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(sink.lines.back().rfind("Warning: Not using a certificate in PEM encoding", 0), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(TLSCertificateFiles, CertificateFilesTest,
                         ::testing::Values(FileCase{"PemPair", FileForm::PemPair},
                                           FileCase{"KeyInCertificateFile", FileForm::KeyInCertificateFile},
                                           FileCase{"DerCertificate", FileForm::DerCertificate},
                                           FileCase{"MissingCertificate", FileForm::MissingCertificate}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(TLSContexts, ACertificateChainFileTakesTheKeyItIsGiven) {
  zln_test::TemporaryFolder const folder;
  FileLocation const file(UTF8Ref(folder.Write("certificate.pem", zln_test::PEMText(Server().certificate.Get()))));
  OwnedSSL_CTX const context = details::CreateSSLContext(file, Server().key.Get(), Local("HIGH"), true, false);
  // The certificate came from a file and the key from memory; a completed handshake shows that
  // they work together.
  EXPECT_TRUE(Handshake(context.Get(), ClientSetup{}).accepted);
  AutoEVP_PKEY const other = zln_test::ECKey();
  // The same file with a foreign key must fail when the context is made, not at the first
  // connection.
  EXPECT_THROW(details::CreateSSLContext(file, other.Get(), Local("HIGH"), true, false), OpenSSLError);
  ERR_clear_error();
}

// ---------------------------------------------------------------------------------------------
// Connections and the key log.

TEST(TLSContexts, SharedContextServesReadsAndWritesUntilThePeerCloses) {
  EncryptionCredentials const credentials(Server().certificate.Get(), Server().key.Get());
  SharedSslContext copy;
  {
    SharedSslContext const original =
        MakeSharedSslContext(credentials, Local(TLSCipherList::cDefaultCiphersCString), true, false);
    // The original goes out of scope right after this, so the handshake below runs on a context
    // that only the copy keeps alive.
    copy = original;
  }
  std::string received;
  std::string peeked;
  bool closed = false;
  // Runs on the server's thread. The variables it fills are read only after Handshake has
  // returned, and so after the join.
  auto const serverWork = [&](ssl_st* ssl) {
    unsigned char storage[64];
    Buffer peek{Data(storage, storage + sizeof storage)};
    while (SSLPeek(ssl, peek) == 0) {
    }
    // Peeking leaves the bytes in the connection, so the read that follows must deliver the same
    // "ping".
    peeked.assign(reinterpret_cast<char*>(storage), peek.FilledLength());
    Buffer read{Data(storage, storage + sizeof storage)};
    SSLRead(ssl, read);
    received.assign(reinterpret_cast<char*>(storage), read.FilledLength());
    // No room and nothing to write are no failures.
    Buffer full{Data(storage, storage)};
    EXPECT_EQ(SSLRead(ssl, full), 0u);
    EXPECT_EQ(SSLPeek(ssl, full), 0u);
    ConstBuffer nothing{ConstData(storage, std::size_t(0))};
    EXPECT_EQ(SSLWrite(ssl, nothing), 0u);
    ConstBuffer reply{ConstData(reinterpret_cast<unsigned char const*>("pong"), 4)};
    EXPECT_EQ(SSLWrite(ssl, reply), 4u);
    // Writing moves the buffer's position: after four of four bytes nothing is left to send.
    EXPECT_TRUE(reply.AtEnd());
    // The client closes only after it has received the reply, so this read finds no more data and
    // must report the close as an exception.
    try {
      Buffer rest{Data(storage, storage + sizeof storage)};
      SSLRead(ssl, rest);
    } catch (SocketClosedError const&) {
      closed = true;
    }
  };
  std::string answer;
  auto const clientWork = [&](SSL* ssl) {
    SSL_write(ssl, "ping", 4);
    char storage[16];
    int const n = SSL_read(ssl, storage, sizeof storage);
    if (n > 0) answer.assign(storage, std::size_t(n));
    // Sends the close notification that the server's last read is waiting for.
    SSL_shutdown(ssl);
  };
  Outcome const outcome = Handshake(copy.Get(), ClientSetup{}, serverWork, clientWork);
  EXPECT_TRUE(outcome.accepted);
  EXPECT_EQ(peeked, "ping");
  EXPECT_EQ(received, "ping");
  EXPECT_EQ(answer, "pong");
  EXPECT_TRUE(closed);
}

// A connection handed the first bytes of its peer's hello, already taken from the socket, reads
// them before the socket's and completes the handshake; its writes reach the peer directly.
TEST(TLSContexts, BytesAlreadyReadAreTheConnectionsFirst) {
  OwnedSSL_CTX const serverContext = ServerContext(false);
  int descriptors[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, descriptors), 0);
  // Each receive gives up after five seconds, so lost bytes make the test fail instead of leaving
  // both sides waiting for each other.
  timeval const bound{5, 0};
  for (int descriptor : descriptors) ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  bool accepted = false;
  std::string received;
  std::thread server([&] {
    // Ten bytes hold the five-byte record header and only the start of the hello, so the
    // connection has to join them with the rest from the socket. The array is declared outside the
    // try block and so outlives the connection.
    unsigned char early[10];
    std::size_t got = 0;
    // A stream may deliver fewer bytes than asked for, so the loop collects until ten are there or
    // the peer is gone.
    while (got < sizeof early) {
      ssize_t const count = ::recv(descriptors[0], early + got, sizeof early - got, 0);
      if (count <= 0) break;
      got += std::size_t(count);
    }
    try {
      OwnedSSL const ssl = CreateSSL(serverContext.Get());
      SSLSetFD(ssl.Get(), descriptors[0], early, got);
      // Had the early bytes been lost, or read after the socket's, the hello would not parse and
      // this would fail.
      accepted = SSL_accept(ssl.Get()) == 1;
      char text[16];
      int const count = accepted ? SSL_read(ssl.Get(), text, sizeof text) : 0;
      if (count > 0) received.assign(text, std::size_t(count));
      if (accepted) SSL_write(ssl.Get(), "pong", 4);
    } catch (std::exception const& e) {
      ADD_FAILURE() << "server: " << e.what();
    }
    ::shutdown(descriptors[0], SHUT_RDWR);
  });
  SSL_CTX* const context = SSL_CTX_new(TLS_client_method());
  SSL* const ssl = SSL_new(context);
  SSLSetFD(ssl, descriptors[1]);
  bool const connected = SSL_connect(ssl) == 1;
  std::string answer;
  if (connected) {
    SSL_write(ssl, "ping", 4);
    char text[16];
    int const count = SSL_read(ssl, text, sizeof text);
    if (count > 0) answer.assign(text, std::size_t(count));
  }
  // Only after this join may the server's results be read.
  EndSocketPair(server, ssl, context, descriptors);
  EXPECT_TRUE(connected);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(received, "ping");
  EXPECT_EQ(answer, "pong");
}

TEST(TLSContexts, WritingToAPeerThatHasGoneFailsWithoutSIGPIPE) {
  OwnedSSL_CTX const context = ServerContext(true);
  int failure = 0;
  auto const serverWork = [&](ssl_st* ssl) {
    // The client shuts its socket down right after the handshake; once it has, writes fail.
    std::vector<unsigned char> const block(4096, 'x');
    try {
      // The first writes may still succeed, before the client has shut down. The loop tries up to
      // 1024 blocks of 4096 bytes, 4 MiB in all, and leaves at the first failure.
      for (int i = 0; i < 1024; ++i) {
        ConstBuffer bytes{ConstData(block.data(), block.size())};
        SSLWrite(ssl, bytes);
      }
    } catch (SocketError const& e) {
      // By default SIGPIPE would end the whole process, so arriving here with EPIPE shows that the
      // signal was not raised.
      failure = e.Code();
    }
  };
  EXPECT_TRUE(Handshake(context.Get(), ClientSetup{}, serverWork).accepted);
  EXPECT_EQ(failure, EPIPE);
}

class RecordingKeyLog : public TLSKeyLogPort {
 public:
  bool IsEnabled() const override { return enabled; }
  // Called on whichever thread runs the handshake, here the server's, hence the mutex. The line is
  // copied because the pointer is only lent for the call.
  void WriteLine(ssl_st const*, char const* line) noexcept override {
    std::lock_guard const hold(mutex);
    lines.emplace_back(line);
  }
  // Returns a copy made under the lock, so the caller can go through it without holding the mutex.
  std::vector<std::string> Lines() {
    std::lock_guard const hold(mutex);
    return lines;
  }
  // Not covered by the mutex: change it only while no handshake is running.
  bool enabled = false;

 private:
  std::mutex mutex;
  std::vector<std::string> lines;
};

// The space after the label makes it match the whole first word, so a longer label that merely
// begins the same way does not count.
bool HasSecretLine(std::vector<std::string> const& lines, std::string const& label) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](std::string const& line) { return line.rfind(label + " ", 0) == 0; });
}

TEST(TLSContexts, ContextsHandTheirSecretsToTheInstalledKeyLogOnlyWhileItIsOn) {
  // The former port is put back at the end, since the recording one is local to this test.
  TLSKeyLogPort* const before = InstalledTLSKeyLogPort();
  RecordingKeyLog keyLog;
  InstallTLSKeyLogPort(&keyLog);
  {
    OwnedSSL_CTX const context = ServerContext(true);
    // An installed key log that is off leaves the context without a callback, so the handshake
    // below has no way to report a secret.
    EXPECT_EQ(SSL_CTX_get_keylog_callback(context.Get()), nullptr);
    EXPECT_TRUE(Handshake(context.Get(), ClientSetup{}).accepted);
  }
  EXPECT_TRUE(keyLog.Lines().empty());

  keyLog.enabled = true;
  {
    // A new context is needed, because whether to log is decided when a context is made.
    OwnedSSL_CTX const context = ServerContext(true);
    EXPECT_TRUE(Handshake(context.Get(), ClientSetup{}).accepted);
  }
  std::vector<std::string> const lines = keyLog.Lines();
  // Labels of both the handshake and the application stage are looked for, so logging must go on
  // through the whole handshake.
  EXPECT_TRUE(HasSecretLine(lines, "SERVER_HANDSHAKE_TRAFFIC_SECRET")) << lines.size();
  EXPECT_TRUE(HasSecretLine(lines, "CLIENT_TRAFFIC_SECRET_0")) << lines.size();

  // Nothing installed: no context logs keys.
  InstallTLSKeyLogPort(nullptr);
  {
    OwnedSSL_CTX const context = ServerContext(true);
    EXPECT_EQ(SSL_CTX_get_keylog_callback(context.Get()), nullptr);
  }
  InstallTLSKeyLogPort(before);
}

// The key log itself is tested with the agent's (tests/Client/FastEvaluation); here only that a
// context installs its callback once a file is configured.
TEST(TLSContexts, KeyLogOnlyWhenConfigured) {
  zln_test::TemporaryFolder const folder;
  std::string const path = folder.PathOf("keys.log");
  // Stops here if a dump is already configured, since the check for a missing callback would then
  // mean nothing.
  ASSERT_FALSE(IsSSLSecretDumpEnabled());
  {
    OwnedSSL_CTX const context = ServerContext(true);
    EXPECT_EQ(SSL_CTX_get_keylog_callback(context.Get()), nullptr);
  }
  SetSSLSecretOutputFile(FileLocation(UTF8Ref(path)), 0);
  EXPECT_TRUE(IsSSLSecretDumpEnabled());
  {
    // Made after the file was set; the context above was made before and has no callback.
    OwnedSSL_CTX const context = ServerContext(true);
    EXPECT_NE(SSL_CTX_get_keylog_callback(context.Get()), nullptr);
    EXPECT_TRUE(Handshake(context.Get(), ClientSetup{}).accepted);
  }
  // Ends the process-wide setting before the file is read, so contexts of later tests do not pick
  // it up.
  ClearSSLSecretOutputFile();
  EXPECT_FALSE(IsSSLSecretDumpEnabled());
  std::ifstream in(path);
  // The extra parentheses around the first iterator keep the line from being parsed as a function
  // declaration.
  std::string const log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(log.find("SERVER_HANDSHAKE_TRAFFIC_SECRET "), std::string::npos) << log;
}

}  // namespace

}  // namespace tls_contexts_test
