/*
 * Runs TLS handshakes in memory between a client set up by the relay TLS code and a plain OpenSSL
 * server, and checks which certificates the client accepts and what it records about them. A test
 * makes certificates with MakeIdentity, builds credentials whose store holds a chosen root, and
 * gives both to Handshake, which configures, connects and reports the outcome. The credentials go
 * in by reference and carry results back: the accepted flag, and a store that can gain an
 * intermediate. Further tests cover logging once per relay, copied trust settings and whether the
 * relay's own certificate chains to the trust.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Logging/LogPort.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/TLS/TLSContexts.h"
#include "Crypto/X509/X509Files.h"
#include "Crypto/X509/X509Stores.h"
#include "Files/TemporaryFiles.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"
#include "TestPKI.h"

namespace {

using zln_test::MakeIdentity;
using zln_test::TestIdentity;
using zln_test::Validity;

// Seconds relative to the moment the certificate is made: this window opened two hours ago and
// closed one hour ago, while the next one opens in an hour.
constexpr Validity kExpired{-7200, -3600};
constexpr Validity kNotYetValid{3600, 7200};

// A relay: its own certificate, and the chain it sends after it.
struct Relay {
  // Both pointers are borrowed, so the identities must outlive the Relay. Without an intermediate
  // the server sends its leaf alone.
  TestIdentity const* leaf;
  TestIdentity const* intermediate = nullptr;
};

// The server side makes no judgement of its own: it only presents the leaf, proves possession of
// its key and sends the intermediate if there is one.
OwnedSSL_CTX ServerContext(Relay const& relay) {
  OwnedSSL_CTX context(SSL_CTX_new(TLS_server_method()));
  SSL_CTX_use_certificate(context.Get(), relay.leaf->certificate.Get());
  SSL_CTX_use_PrivateKey(context.Get(), relay.leaf->key.Get());
  if (relay.intermediate != nullptr) {
    // SSL_CTX_add_extra_chain_cert takes over the reference it is given. Without this extra one,
    // the context and the TestIdentity would both release the same reference.
    X509_up_ref(relay.intermediate->certificate.Get());
    SSL_CTX_add_extra_chain_cert(context.Get(), relay.intermediate->certificate.Get());
  }
  return context;
}

// Runs one handshake in memory, the client configured and the relay noted as a request engine
// worker does; true when the client completed it.
bool Handshake(Relay const& relay, ClientAuthenticationCredentials& credentials, HttpTrustSettings const& trust,
               bool externalSite = false, TestIdentity const* contextRoot = nullptr,
               char const* host = "localhost", bool* verified = nullptr) {
  OwnedSSL_CTX client(CreateSSLContext(TLS_client_method()));
  // What OpenSSL's own verdict trusts; relay mode loads nothing into the context itself.
  if (contextRoot != nullptr) X509_STORE_add_cert(SSL_CTX_get_cert_store(client.Get()), contextRoot->certificate.Get());
  // The same setup object passes through configuration, preparation of the connection, the note
  // about the relay and the chain check, so it has to live through all of them.
  ClientTLSSetup setup;
  ConfigureClientTLSContext(client.Get(), credentials, trust, externalSite, false, setup);
  OwnedSSL_CTX server = ServerContext(relay);
  OwnedSSL clientSSL(SSL_new(client.Get()));
  OwnedSSL serverSSL(SSL_new(server.Get()));
  PrepareClientConnection(clientSSL.Get(), credentials, setup, externalSite, UTF8Ref(host));
  BIO* clientBio = nullptr;
  BIO* serverBio = nullptr;
  // What one end writes the other end reads, so no socket is needed. A size of 0 selects OpenSSL's
  // default buffer size.
  BIO_new_bio_pair(&clientBio, 0, &serverBio, 0);
  // With the same BIO for reading and writing, SSL_set_bio takes over a single reference. Each SSL
  // then owns its end, which is why neither BIO is freed here.
  SSL_set_bio(clientSSL.Get(), clientBio, clientBio);
  SSL_set_bio(serverSSL.Get(), serverBio, serverBio);
  SSL_set_connect_state(clientSSL.Get());
  SSL_set_accept_state(serverSSL.Get());
  int clientResult = 0;
  // The client speaks first and the two ends take turns. The server also gets its turn after the
  // client's last step, and the limit of 20 rounds keeps a stalled handshake from looping for
  // ever.
  for (int round = 0; round < 20 && clientResult != 1; ++round) {
    clientResult = SSL_do_handshake(clientSSL.Get());
    // WANT_READ means the client waits for the server's next bytes. Any other error is final, such
    // as a refused certificate, and leaves clientResult different from 1.
    if (clientResult <= 0 && SSL_get_error(clientSSL.Get(), clientResult) != SSL_ERROR_WANT_READ) break;
    SSL_do_handshake(serverSSL.Get());
  }
  // A refused handshake leaves entries in the thread's OpenSSL error queue. SSL_get_error looks at
  // that queue, so leftovers could distort the result of the next handshake.
  ERR_clear_error();
  if (clientResult != 1) return false;
  // Reached only after a completed handshake, so a refused relay is not noted here; an outside
  // site is not a relay and is left out.
  if (!externalSite) NoteUncheckedRelayCertificate(credentials, setup, UTF8Ref(host));
  // A failed handshake returns earlier and leaves *verified as the caller set it, so callers must
  // check the return value first.
  if (verified != nullptr) *verified = RelayChainVerified(clientSSL.Get(), credentials, setup);
  return true;
}

AutoX509_STORE StoreOf(TestIdentity const& root) {
  AutoX509_STORE store = NewX509_STORE();
  AddToX509_STORE(store.Get(), root.certificate.Get());
  return store;
}

// With required false, a relay that does not chain to the store can still be accepted. A null
// trustedRoot puts no store into the credentials.
ClientAuthenticationCredentials RelayCredentials(bool required, TestIdentity const* trustedRoot) {
  ClientAuthenticationCredentials credentials;
  credentials.useHttps = credentials.useClientAuthentication = true;
  credentials.authenticationRequired = required;
  if (trustedRoot != nullptr) credentials.trustedCertificates = StoreOf(*trustedRoot);
  return credentials;
}

// Two unrelated self-signed roots with their own keys: a leaf signed by root chains to a store
// made from it, one signed by stranger does not.
class ClientCredentialsTLS : public ::testing::Test {
 protected:
  TestIdentity root = MakeIdentity("Relay Root", nullptr, true);
  TestIdentity stranger = MakeIdentity("Stranger Root", nullptr, true);
};

TEST_F(ClientCredentialsTLS, TheTunnelFileTrustsItsCertificatesEvenExpired) {
  TestIdentity const expired = MakeIdentity("tunnel", &root, false, kExpired);
  TestIdentity const foreign = MakeIdentity("tunnel", &stranger, false);
  TemporaryFileLocation const tunnelFile;
  PEMWriteX509File(root.certificate.Get(), tunnelFile.Location());
  HttpTrustSettings trust;
  trust.tunnelCertificateFile = tunnelFile.Location();

  // No contextRoot is passed to Handshake, so OpenSSL can get its trust only through the tunnel
  // file. Without that file a plain leaf under the same root is refused, as the
  // ChainedLeftToOpenSSL row shows.
  ClientAuthenticationCredentials credentials = RelayCredentials(true, &root);
  EXPECT_TRUE(Handshake({&expired}, credentials, trust));
  EXPECT_FALSE(Handshake({&foreign}, credentials, trust));
}

// The credentials' store holds root in every row. trusted decides whether root or stranger signs
// the leaf, contextTrusted whether OpenSSL's own store gets root too, and clientVersion whether
// the leaf carries the version extension.
struct JudgementCase {
  char const* name;
  bool required;
  Validity validity;
  bool clientVersion;
  bool trusted;
  // OpenSSL's own verdict has the root too.
  bool contextTrusted;
  bool accepted;
};

class RelayJudgement : public ClientCredentialsTLS, public ::testing::WithParamInterface<JudgementCase> {};

TEST_P(RelayJudgement, FollowsTheAgentsRules) {
  JudgementCase const& c = GetParam();
  auto const addVersion = [](x509_st* x) { AddZLNClientCertificateVersionExtension(x); };
  // The unary plus turns the lambda into a plain function pointer; without it the conditional
  // would have no common type with nullptr.
  TestIdentity const leaf =
      MakeIdentity("relay", c.trusted ? &root : &stranger, false, c.validity, c.clientVersion ? +addVersion : nullptr);
  ClientAuthenticationCredentials credentials = RelayCredentials(c.required, &root);
  EXPECT_EQ(Handshake({&leaf}, credentials, HttpTrustSettings(), false, c.contextTrusted ? &root : nullptr),
            c.accepted);
  // A plain relay certificate chained to the store is not one the agent vouches for itself.
  EXPECT_FALSE(credentials.relayCertificateAccepted);
}

// Rows are best read in pairs. The two expired ones differ only in the version extension: without
// it the leaf passes, with it the leaf is refused. The two chained ones differ only in OpenSSL
// knowing the root: unknown is refused, known is accepted.
INSTANTIATE_TEST_SUITE_P(
    ClientCredentialsTLS, RelayJudgement,
    ::testing::Values(JudgementCase{"UnchainedWithoutRequirement", false, {}, false, false, false, true},
                      JudgementCase{"UnchainedWhenRequired", true, {}, false, false, true, false},
                      // A plain relay certificate is left to OpenSSL's verdict, which trusts
                      // nothing of its own here.
                      JudgementCase{"ChainedLeftToOpenSSL", true, {}, false, true, false, false},
                      JudgementCase{"ChainedAndKnownToOpenSSL", true, {}, false, true, true, true},
                      JudgementCase{"NotYetValidWhenRequired", true, kNotYetValid, false, true, true, true},
                      JudgementCase{"ExpiredWithoutVersion", true, kExpired, false, true, true, true},
                      JudgementCase{"ExpiredClientCertificate", true, kExpired, true, true, true, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ClientCredentialsTLS, AServerSigningIntermediateJoinsOnlyTheExchangesStore) {
  // The chain is leaf, signing, root. The client starts with root alone, so it has to take the
  // signing certificate from what the relay sends.
  TestIdentity const signing = MakeIdentity("ServerSigningCertificate 1", &root, true);
  TestIdentity const leaf = MakeIdentity("relay", &signing, false);
  AuthenticationHandler handler;
  handler.Credentials() = RelayCredentials(true, &root);

  // The handshake changes the credentials it is given. The expectations on handler.Credentials()
  // below hold only if this copy has a store of its own instead of sharing the handler's.
  ClientAuthenticationCredentials exchangeCopy = handler.Credentials();
  EXPECT_TRUE(Handshake({&leaf, &signing}, exchangeCopy, HttpTrustSettings()));
  EXPECT_TRUE(exchangeCopy.relayCertificateAccepted);
  EXPECT_TRUE(X509_STOREContains(exchangeCopy.trustedCertificates.Get(), signing.certificate.Get()));
  EXPECT_FALSE(X509_STOREContains(handler.Credentials().trustedCertificates.Get(), signing.certificate.Get()));
  EXPECT_FALSE(handler.Credentials().relayCertificateAccepted);
}

TEST_F(ClientCredentialsTLS, TheAgentsOwnAuthorityAndCustomAuthorityLeavesAreAccepted) {
  // This authority is self-signed and is itself the root in the store, while OpenSSL's own store
  // gets nothing. Acceptance therefore has to come from the agent's judgement.
  TestIdentity const authority = MakeIdentity("Client Certificate Authority", nullptr, true);
  TestIdentity const relay = MakeIdentity("relay", &authority, false);
  ClientAuthenticationCredentials credentials = RelayCredentials(true, &authority);
  // The relay sends the authority along; the agent vouches for it by its name.
  EXPECT_TRUE(Handshake({&relay, &authority}, credentials, HttpTrustSettings()));
  EXPECT_TRUE(credentials.relayCertificateAccepted);

  auto const customCA = [](x509_st* x) { AddZLNCustomCertificateAuthorityExtension(x); };
  // An unmarked leaf under root is refused in the same setting by the ChainedLeftToOpenSSL row, so
  // the extension is what makes the difference.
  TestIdentity const custom = MakeIdentity("relay", &root, false, {}, +customCA);
  ClientAuthenticationCredentials required = RelayCredentials(true, &root);
  EXPECT_TRUE(Handshake({&custom}, required, HttpTrustSettings()));
}

// The names and marks the agent vouches for count only on a certificate that chains to its trust:
// a stranger's authority named like the agent's, its server signing certificate or a leaf with the
// custom authority mark are refused where a certificate is required.
TEST_F(ClientCredentialsTLS, VouchedForNamesOutsideTheTrustAreRefused) {
  // The name matches the agent's authority, but stranger signed it and the store holds only root,
  // so the chain cannot reach the trust.
  TestIdentity const authority = MakeIdentity("Client Certificate Authority", &stranger, true);
  TestIdentity const relay = MakeIdentity("relay", &authority, false);
  ClientAuthenticationCredentials credentials = RelayCredentials(true, &root);
  EXPECT_FALSE(Handshake({&relay, &authority}, credentials, HttpTrustSettings()));
  EXPECT_FALSE(credentials.relayCertificateAccepted);

  TestIdentity const signing = MakeIdentity("ServerSigningCertificate 1", &stranger, true);
  TestIdentity const signed_ = MakeIdentity("relay", &signing, false);
  ClientAuthenticationCredentials second = RelayCredentials(true, &root);
  EXPECT_FALSE(Handshake({&signed_, &signing}, second, HttpTrustSettings()));
  EXPECT_FALSE(second.relayCertificateAccepted);
  // A refused intermediate must not enter the store either; later handshakes with the same
  // credentials would otherwise trust what it signed.
  EXPECT_FALSE(X509_STOREContains(second.trustedCertificates.Get(), signing.certificate.Get()));

  auto const customCA = [](x509_st* x) { AddZLNCustomCertificateAuthorityExtension(x); };
  TestIdentity const custom = MakeIdentity("relay", &stranger, false, {}, +customCA);
  ClientAuthenticationCredentials third = RelayCredentials(true, &root);
  EXPECT_FALSE(Handshake({&custom}, third, HttpTrustSettings()));
}

TEST_F(ClientCredentialsTLS, OutsideSitesAreCheckedAgainstTheBundleUnlessUntrustedSitesAreAllowed) {
  TestIdentity const site = MakeIdentity("localhost", &stranger, false);
  TemporaryFileLocation const bundle;
  PEMWriteX509File(root.certificate.Get(), bundle.Location());
  HttpTrustSettings trust;
  trust.caCertPath = bundle.Location();
  // Default credentials, with no trust store: for an outside site the decision rests on the bundle
  // file, which holds root, and on allowUntrustedSites.
  ClientAuthenticationCredentials none;
  EXPECT_FALSE(Handshake({&site}, none, trust, true));
  trust.allowUntrustedSites = true;
  EXPECT_TRUE(Handshake({&site}, none, trust, true));

  TestIdentity const trusted = MakeIdentity("localhost", &root, false);
  trust.allowUntrustedSites = false;
  EXPECT_TRUE(Handshake({&trusted}, none, trust, true));
  // A trusted certificate of another host does not serve this one.
  EXPECT_FALSE(Handshake({&trusted}, none, trust, true, nullptr, "other.example"));
}

// Keeps log messages for later counting. HasWriter says yes to whatever it is asked, and the lock
// guards the list for both writing and counting.
class RecordingSink : public LogPort {
 public:
  bool HasWriter(std::string_view) const override { return true; }
  void Write(std::string_view, std::string_view message) override {
    std::lock_guard const guard(m_lock);
    m_messages.emplace_back(message);
  }
  // Counts messages, not occurrences: a message that holds the text twice still counts once.
  int CountNaming(std::string const& text) {
    std::lock_guard const guard(m_lock);
    int count = 0;
    for (std::string const& message : m_messages) count += message.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_messages;
};

TEST_F(ClientCredentialsTLS, ARelayAcceptedUncheckedIsLoggedOncePerRelay) {
  RecordingSink sink;
  // The sink is a local object, so the previous port is kept here and must be put back before the
  // test ends; otherwise the log would point at a destroyed sink.
  LogPort* const previous = InstallLogPort(&sink);
  TestIdentity const leaf = MakeIdentity("relay", &stranger, false);
  // No certificate is required, so the stranger's leaf passes unchecked. The three handshakes
  // share credentials and leaf and differ only in host: relay-a twice and relay-b once must give
  // one message each.
  ClientAuthenticationCredentials credentials = RelayCredentials(false, &root);
  EXPECT_TRUE(Handshake({&leaf}, credentials, HttpTrustSettings(), false, nullptr, "relay-a.test"));
  EXPECT_TRUE(Handshake({&leaf}, credentials, HttpTrustSettings(), false, nullptr, "relay-a.test"));
  EXPECT_TRUE(Handshake({&leaf}, credentials, HttpTrustSettings(), false, nullptr, "relay-b.test"));
  // A relay the agent vouches for is not named.
  TestIdentity const authority = MakeIdentity("Client Certificate Authority", nullptr, true);
  TestIdentity const vouched = MakeIdentity("relay", &authority, false);
  ClientAuthenticationCredentials known = RelayCredentials(false, &authority);
  EXPECT_TRUE(Handshake({&vouched, &authority}, known, HttpTrustSettings(), false, nullptr, "relay-c.test"));
  InstallLogPort(previous);
  EXPECT_EQ(sink.CountNaming("Relay relay-a.test presented a certificate"), 1);
  EXPECT_EQ(sink.CountNaming("Relay relay-b.test presented a certificate"), 1);
  EXPECT_EQ(sink.CountNaming("relay-c.test"), 0);
}

TEST(ClientCredentialsTLSSettings, TheIndexIsAllocatedOnceAndSettingsAreCopied) {
  EXPECT_EQ(GetClientAuthCredDataIndex(), GetClientAuthCredDataIndex());
  EXPECT_NE(GetClientAuthCredDataIndex(), -1);
  SetAllowUntrustedSites(true);
  SetCaCertPath(FileLocation(UTF8Ref("/bundle.crt")));
  HttpTrustSettings const copy = CurrentHttpTrustSettings();
  // The settings change after the copy was taken. The copy must still hold true and /bundle.crt,
  // so a request that works from a copy is not affected by later changes.
  SetAllowUntrustedSites(false);
  SetCaCertPath(FileLocation());
  EXPECT_TRUE(copy.allowUntrustedSites);
  EXPECT_EQ(std::string(copy.caCertPath.Path().begin(), copy.caCertPath.Path().end()), "/bundle.crt");
}

}  // namespace

namespace {

enum class RelayKind { UnderRoot, UnderSigning, UnderStranger, Expired, NoIntermediateSent };

struct VerifiedCase {
  char const* name;
  RelayKind relay;
  bool required;
  bool externalSite;
  bool verified;
};

// GoogleTest finds this by its name and argument type and prints the row's name; without it the
// raw bytes of the struct would appear.
void PrintTo(VerifiedCase const& c, std::ostream* out) { *out << c.name; }

class ReplyVerification : public ClientCredentialsTLS, public ::testing::WithParamInterface<VerifiedCase> {};

TEST_P(ReplyVerification, TellsWhetherTheRelaysOwnCertificateChainsToTheTrust) {
  VerifiedCase const& c = GetParam();
  TestIdentity const signing = MakeIdentity("ServerSigningCertificate 1", &root, true);
  TestIdentity const underSigning = MakeIdentity("relay", &signing, false);
  TestIdentity const underRoot = MakeIdentity("relay", &root, false);
  TestIdentity const underStranger = MakeIdentity("relay", &stranger, false);
  TestIdentity const expired = MakeIdentity("relay", &root, false, kExpired);
  Relay relay{&underRoot};
  if (c.relay == RelayKind::UnderSigning) relay = Relay{&underSigning, &signing};
  // The leaf is still signed by the signing certificate, but the relay does not send that one. The
  // client knows only root and cannot close the gap between them.
  if (c.relay == RelayKind::NoIntermediateSent) relay = Relay{&underSigning};
  if (c.relay == RelayKind::UnderStranger) relay = Relay{&underStranger, &signing};
  if (c.relay == RelayKind::Expired) relay = Relay{&expired};
  ClientAuthenticationCredentials credentials = RelayCredentials(c.required, &root);
  HttpTrustSettings trust;
  // The OutsideSite row has no bundle to be checked against, so this lets its handshake complete
  // and the test reach the verdict.
  trust.allowUntrustedSites = true;
  // Starts as the opposite of the expected value, so the comparison fails if the verdict is not
  // written.
  bool verified = !c.verified;
  // Each row must complete its handshake, the unverified ones too: being accepted and being
  // verified are separate answers, and the verdict is written only after completion.
  ASSERT_TRUE(Handshake(relay, credentials, trust, c.externalSite, nullptr, "localhost", &verified));
  EXPECT_EQ(verified, c.verified);
}

INSTANTIATE_TEST_SUITE_P(
    ClientCredentialsTLS, ReplyVerification,
    ::testing::Values(VerifiedCase{"DirectlyUnderTheRoot", RelayKind::UnderRoot, false, false, true},
                      VerifiedCase{"UnderTheServerSigningCertificate", RelayKind::UnderSigning, true, false, true},
                      // The relay's certificate alone does not lead to the root.
                      VerifiedCase{"WithoutItsIntermediate", RelayKind::NoIntermediateSent, false, false, false},
                      // Accepted because authentication is not required, and sending a trusted
                      // intermediate along does not make its own certificate trusted.
                      VerifiedCase{"UnderAStrangerWithATrustedIntermediateSent", RelayKind::UnderStranger, false,
                                   false, false},
                      VerifiedCase{"Expired", RelayKind::Expired, false, false, false},
                      // An outside site is not a relay: it is not judged by the relay trust.
                      VerifiedCase{"OutsideSite", RelayKind::UnderRoot, false, true, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ClientCredentialsTLS, WithoutATrustStoreNoRelayIsVerified) {
  TestIdentity const leaf = MakeIdentity("relay", &root, false);
  // Without a store there is nothing to chain to, so even a valid leaf is accepted but not
  // verified. verified starts as true to show that the verdict is really written.
  ClientAuthenticationCredentials credentials = RelayCredentials(false, nullptr);
  bool verified = true;
  ASSERT_TRUE(Handshake({&leaf}, credentials, HttpTrustSettings(), false, nullptr, "localhost", &verified));
  EXPECT_FALSE(verified);
  // A null connection gives false even when the credentials hold a store.
  EXPECT_FALSE(RelayChainVerified(nullptr, RelayCredentials(false, &root), ClientTLSSetup()));
}

}  // namespace
