// The key exchange and the certificate update against the stand-in relay over HTTPS.

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/ClientAuthentication/ComputerId/ComputerIdName.h"
#include "Client/Relays/ClientAuthentication/KeyStorageSet.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"

namespace certificate_exchange_test {

using namespace exchange_test;
using namespace KeyStorageFiles;
using test_relay::CertificateFault;

// One byte less than the buffer is offered, so the zeroed last byte ends the string even if the
// system cuts a long name. The result must equal the name the client puts into its request.
std::string HostName() {
  char host[1024] = {};
  if (::gethostname(host, 1023) != 0) return "no hostname";
  return host;
}

// Reads the id from the certificate held in memory, so tests can check it separately from the
// stored files.
std::uint64_t HeldComputerId() {
  AutoX509 const held = ClientAuthentication::GetAuthenticationCertificate();
  return ComputerIdOfCertificate(held.Get());
}

class KeyExchanges : public ExchangeFixture {};

TEST_F(KeyExchanges, PostsTheRequestAndInstallsTheIssuedSetUnderTheAdoptedId) {
  // The id goes in and comes out: 0 is sent as "ComputerID: 0" in the identifier block, and the
  // call replaces it with the 4242 of the issued certificate.
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  EXPECT_EQ(id, 4242u);
  EXPECT_EQ(error, "");

  test_relay::RecordedRequest const request = LastRequest("/key-exchange");
  EXPECT_EQ(request.method, "POST");
  EXPECT_TRUE(request.tls);
  EXPECT_EQ(request.target, "/key-exchange?CertificateRefreshCapable=1&CustomCACapable=1");
  EXPECT_EQ(request.Header("content-type"), "x-zelnor-certificate-request");
  EXPECT_EQ(request.Header("x-zelnor-itclient"), "1");
  EXPECT_NE(request.Header("user-agent").find("Zelnor ZLNClient"), std::string::npos) << request.Header("user-agent");
  // The stored request must be byte for byte what was posted.
  std::string const sent = ReadFile(KeyFile(kRequest));
  EXPECT_EQ(request.body, sent);
  std::string const block =
      "-----END CERTIFICATE REQUEST-----\n-----BEGIN IDENTIFIER-----\r\nComputerID: 0\r\nHostname: " + HostName() +
      "\r\n-----END IDENTIFIER-----";
  // Checked first because the subtraction below is unsigned and would wrap for a shorter request.
  // The expected tail mixes line endings: "\n" after the PEM markers, "\r\n" within the
  // identifier, and nothing after its end marker.
  ASSERT_GE(sent.size(), block.size());
  EXPECT_EQ(sent.substr(sent.size() - block.size()), block);
  EXPECT_EQ(sent.find("-----BEGIN CERTIFICATE REQUEST-----\n"), 0u);

  // Readable and writable by the owner only, the certificates as well as the private key.
  for (char const* name : {kKey, kCertificate, kCACertificate, kRequest}) {
    EXPECT_EQ(ModeOf(KeyFile(name)), 0600u) << name;
  }
  // The custom root and the token are stored only when the reply brings them; the temporary files
  // and the marker must be gone once the set is in place.
  for (char const* name : {kCustomRoot, kToken, "__ClientKey.pvk.tmp", "__ClientCertificate.crt.tmp",
                           kCertificateSetMarker}) {
    EXPECT_FALSE(IsFile(KeyFile(name))) << name;
  }
  EXPECT_EQ(ModeOf(KeyStoragePath()), 0700u);
  EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  EXPECT_EQ(HeldComputerId(), 4242u);
  // The held set is the stored one and passes the stored credentials' test.
  std::uint64_t checked = 4242;
  EXPECT_TRUE(ClientAuthentication::TestClientAuthentication(checked, m_masthead, KeyStorage()));
}

TEST_F(KeyExchanges, AnIdentifierOverSeveralLinesIsStoredAsOneLineBesideTheCustomRoot) {
  // The identifier holds all three kinds of line break: "\r\n", a lone "\n" and a lone "\r" at the
  // end.
  Routes().Configure([](test_relay::CertificateRouteSettings& settings) {
    settings.identifier = "abc\r\ndef\nghi\r";
    settings.sendCustomRoot = true;
  });
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  // Line breaks are dropped, not replaced by spaces: "abc", "def" and "ghi" join to "abcdefghi".
  EXPECT_EQ(ReadFile(KeyFile(kToken)), "abcdefghi");
  std::string root = auth_test::PEM(CustomRoot().Get());
  while (!root.empty() && root.back() == '\n') root.pop_back();
  // The root is stored without its final newline, so the expected PEM text is trimmed before the
  // comparison.
  EXPECT_EQ(ReadFile(KeyFile(kCustomRoot)), root);
  EXPECT_EQ(ModeOf(KeyFile(kToken)), 0600u);
}

struct FailedExchangeCase {
  char const* what;
  CertificateFault fault;
  // Passed to the second exchange: true renews the held set, false starts a new one.
  bool renew;
  // Only the start is compared, so a row can give just the error's class where the rest of the
  // text does not matter.
  std::string errorStart;
  // The id the caller is left with; it started the failing exchange as 4242.
  std::uint64_t idAfter;
  // Whether the client certificate held before is still stored afterwards.
  bool certificateKept;
};

// Found by GoogleTest through the argument's type; without it a failing row would be shown as raw
// bytes.
void PrintTo(FailedExchangeCase const& c, std::ostream* out) { *out << c.what; }

class FailedKeyExchange : public ExchangeFixture, public ::testing::WithParamInterface<FailedExchangeCase> {};

// A proper exchange first sets up certificate 4242, then the same path is made to fail. So each
// row shows what a failure does to an existing set, not to an empty folder.
TEST_P(FailedKeyExchange, FailsWithTheReplysCauseAndKeepsWhatItShould) {
  FailedExchangeCase const& c = GetParam();
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  std::string const before = ReadFile(KeyFile(kCertificate));
  Routes().SetFault("/key-exchange", c.fault);
  // Emptied so that the text checked below can only come from the failing call.
  error.clear();
  EXPECT_FALSE(KeyExchange(id, c.renew, error));
  // For an error shorter than the expected start, substr returns what there is and the comparison
  // fails; it does not throw.
  EXPECT_EQ(error.substr(0, c.errorStart.size()), c.errorStart) << error;
  EXPECT_EQ(id, c.idAfter);
  EXPECT_EQ(IsFile(KeyFile(kCertificate)), c.certificateKept);
  if (c.certificateKept) { EXPECT_EQ(ReadFile(KeyFile(kCertificate)), before); }
  // Whatever the cause, no half-installed set may remain: neither the temporary certificates nor
  // the marker.
  for (char const* name : {"__ClientCertificate.crt.tmp", "__ClientCACertificate.crt.tmp", kCertificateSetMarker}) {
    EXPECT_FALSE(IsFile(KeyFile(name))) << name;
  }
}

// The first two rows get the same faulty reply and differ only in renewing, which decides whether
// the old certificate survives. A 409 is the one reply that takes the id back to 0; status 0 gives
// the same error text but leaves 4242.
INSTANTIATE_TEST_SUITE_P(
    Replies, FailedKeyExchange,
    ::testing::Values(
        FailedExchangeCase{"one block, renewing", CertificateFault::OneBlock, true, "CertVerifyError", 4242, true},
        FailedExchangeCase{"one block, new", CertificateFault::OneBlock, false, "CertVerifyError", 4242, false},
        FailedExchangeCase{"identifier without end", CertificateFault::OpenIdentifier, true,
                           "CertVerifyError: the relay's identifier has no end marker", 4242, true},
        FailedExchangeCase{"another computer id", CertificateFault::OtherComputerId, true,
                           "CertVerifyError: the relay's certificate names another computer id", 4242, true},
        FailedExchangeCase{"409", CertificateFault::Conflict, true, "nope", 0, true},
        FailedExchangeCase{"status 0", CertificateFault::StatusZero, true, "nope", 4242, true}));

TEST_F(KeyExchanges, AReplyOverOneMebibyteIsRefused) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  std::string const before = ReadFile(KeyFile(kCertificate));
  Routes().SetFault("/key-exchange", CertificateFault::Oversized);
  error.clear();
  // Renewing, so the held certificate has to outlive the refusal.
  EXPECT_FALSE(KeyExchange(id, true, error));
  EXPECT_FALSE(error.empty());
  // The wording is left open, but like any error text it must be bounded and on one line, however
  // large the reply.
  EXPECT_LE(error.size(), ClientAuthentication::kErrorTextLimit);
  EXPECT_EQ(error.find('\n'), std::string::npos);
  EXPECT_EQ(ReadFile(KeyFile(kCertificate)), before);
}

TEST_F(KeyExchanges, TheCommandLineFormsAskTheManualPaths) {
  std::uint64_t id = 0;
  std::string error;
  // This overload takes two strings in place of the authentication object and uses the manual
  // paths; id is still 0 here and becomes 4242 for the update below.
  ASSERT_TRUE(ClientAuthentication::GetAuthenticationCertificate(id, m_masthead, KeyStorage(), RelayUrl(), "", "",
                                                                 error))
      << error;
  EXPECT_EQ(LastRequest("/manual-key-exchange").target,
            "/manual-key-exchange?CertificateRefreshCapable=1&CustomCACapable=1");
  // A path that was never asked gives an empty record, so the empty target shows that the
  // automatic exchange was not tried.
  EXPECT_EQ(LastRequest("/key-exchange").target, "");
  ASSERT_TRUE(ClientAuthentication::UpdateAuthenticationCertificate(id, m_masthead, KeyStorage(), RelayUrl(), "", "",
                                                                    error))
      << error;
  // A position of 0 means that the target starts with this text; the rest of the query is left
  // open.
  EXPECT_EQ(LastRequest("/manual-update-client-certificate").target.find("/manual-update-client-certificate?computer-id=4242&"),
            0u);
  EXPECT_TRUE(IsFile(KeyFile(kCertificateLegacy)));
}

TEST_F(KeyExchanges, TwoBlocksWithoutIdentifierInstallNoRootAndNoToken) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  // The counterpart of the test with an identifier and a custom root: a plain certificate and
  // authority must not leave empty files for what the reply lacks.
  EXPECT_FALSE(IsFile(KeyFile(kCustomRoot)));
  EXPECT_FALSE(IsFile(KeyFile(kToken)));
}

class CertificateUpdate : public ExchangeFixture {};

TEST_F(CertificateUpdate, KeepsTheKeyMovesTheOldSetToLegacyAndTheNextKeyExchangeDeletesIt) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  // Read before the update, which moves both files to their legacy names.
  std::string const oldCertificate = ReadFile(KeyFile(kCertificate));
  std::string const oldCA = ReadFile(KeyFile(kCACertificate));
  std::string const key = ReadFile(KeyFile(kKey));

  ASSERT_TRUE(Update(id, error)) << error;
  test_relay::RecordedRequest const request = LastRequest("/update-client-certificate");
  EXPECT_EQ(request.method, "GET");
  // The relay saw a client certificate, so the update was made over the held one.
  EXPECT_FALSE(request.peerCertificate.empty());
  // The target is checked in three pieces because the DNS name in its middle depends on the
  // machine. The last piece, "&CustomCACapable=1", is 18 characters long.
  EXPECT_EQ(request.target.find("/update-client-certificate?computer-id=4242&CertificateRefreshCapable=1&"), 0u)
      << request.target;
  EXPECT_NE(request.target.find("&computer-dns="), std::string::npos) << request.target;
  EXPECT_EQ(request.target.substr(request.target.size() - 18), "&CustomCACapable=1");
  EXPECT_EQ(ReadFile(KeyFile(kCertificateLegacy)), oldCertificate);
  EXPECT_EQ(ReadFile(KeyFile(kCACertificateLegacy)), oldCA);
  // A new certificate over the unchanged key: this is what sets an update apart from a key
  // exchange.
  EXPECT_NE(ReadFile(KeyFile(kCertificate)), oldCertificate);
  EXPECT_EQ(ReadFile(KeyFile(kKey)), key);
  EXPECT_EQ(HeldComputerId(), 4242u);
  // The reply may be gone or still be there with its text, but an empty file must not be left
  // behind.
  EXPECT_FALSE(IsFile(KeyFile(kResponse)) && ReadFile(KeyFile(kResponse)).empty());

  // Renewing makes a new key. The legacy certificates were issued for the old one, so they go with
  // it.
  ASSERT_TRUE(KeyExchange(id, true, error)) << error;
  EXPECT_FALSE(IsFile(KeyFile(kCertificateLegacy)));
  EXPECT_FALSE(IsFile(KeyFile(kCACertificateLegacy)));
  EXPECT_NE(ReadFile(KeyFile(kKey)), key);
  // The renewal went over the held certificate.
  EXPECT_FALSE(LastRequest("/key-exchange").peerCertificate.empty());
}

struct FailedUpdateCase {
  ClientAuthentication::Request kind;
  // The path that gets the fault. It has to be the one this kind of update asks, or the 404 would
  // never be met.
  char const* path;
  std::string error;
};

// The path serves as the row's name in failure messages, being different in each row.
void PrintTo(FailedUpdateCase const& c, std::ostream* out) { *out << c.path; }

class FailedUpdate : public ExchangeFixture, public ::testing::WithParamInterface<FailedUpdateCase> {};

TEST_P(FailedUpdate, A404NamesTheMissingKindExceptForTheAutomaticOne) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  std::string const before = ReadFile(KeyFile(kCertificate));
  // The text is the body of the 404; whether it reaches the caller depends on the kind of update.
  Routes().SetFault(GetParam().path, CertificateFault::NotFound, "no such thing here");
  error.clear();
  EXPECT_FALSE(Update(id, error, GetParam().kind));
  EXPECT_EQ(error, GetParam().error);
  EXPECT_EQ(ReadFile(KeyFile(kCertificate)), before);
  // The held set moves to the legacy names only when a new one takes its place, so a failed update
  // must not create them.
  EXPECT_FALSE(IsFile(KeyFile(kCertificateLegacy)));
}

// For the manual and token kinds a 404 means the relay lacks that service, so a fixed sentence
// replaces the body. The automatic kind passes the body on.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FailedUpdate,
    ::testing::Values(FailedUpdateCase{ClientAuthentication::Manual, "/manual-update-client-certificate",
                                       "Selected relay does not support manual certificate update"},
                      FailedUpdateCase{ClientAuthentication::Token, "/token-update-client-certificate",
                                       "Selected relay does not support token certificate update"},
                      FailedUpdateCase{ClientAuthentication::Automatic, "/update-client-certificate",
                                       "no such thing here"}));

TEST_F(CertificateUpdate, AnotherComputerIdInTheReplyKeepsTheHeldSet) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  std::string const before = ReadFile(KeyFile(kCertificate));
  Routes().SetFault("/update-client-certificate", CertificateFault::OtherComputerId);
  error.clear();
  EXPECT_FALSE(Update(id, error));
  // 15 is the length of "CertVerifyError"; the detail after it is left open.
  EXPECT_EQ(error.substr(0, 15), "CertVerifyError");
  EXPECT_EQ(ReadFile(KeyFile(kCertificate)), before);
  // The certificate in memory must stay as it was too, not only the file.
  EXPECT_EQ(HeldComputerId(), 4242u);
}

TEST_F(CertificateUpdate, AnAgentBehindALocalRelayNotifiesItAndAFailedNotificationChangesNothing) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  zln_test::TemporaryFolder logFolder;
  zln_test::FakeEnvironment log(logFolder.Path());
  Log::SetEnvironment(&log);
  MacintoshPlatform::OptionsManager::SetConfiguration(true, "127.0.0.1:1");
  ASSERT_TRUE(MacintoshPlatform::OptionsManager::IsControlledThroughLocalRelay());
  // Forgets the key exchange, so that the update is request 0 and the notification request 1.
  auth_test::Relay().ClearRequests();
  // Called directly because the fixture's Update() leaves the notification out, as the single
  // request at the end shows.
  ASSERT_TRUE(ClientAuthentication::UpdateAuthenticationCertificate(id, m_masthead, KeyStorage(), m_auth,
                                                                    ClientAuthentication::Automatic, false, RelayUrl(),
                                                                    error, false))
      << error;
  std::vector<test_relay::RecordedRequest> const requests = auth_test::Relay().Requests();
  // Has to stop the test on a mismatch, since the lines below index both entries.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].target, "/");
  EXPECT_EQ(requests[1].Header("x-zln-client-certificate-refreshed-notification"), "1");
  // A header that was not sent reads as empty: the mark belongs to the notification alone, not to
  // the update before it.
  EXPECT_EQ(requests[0].Header("x-zln-client-certificate-refreshed-notification"), "");
  // The relay has nothing at "/": the notification fails and is logged, the update stands.
  std::vector<std::string> const lines = log.debug;
  // The lines were copied above, so the checks that follow no longer need the fake environment.
  Log::SetEnvironment(nullptr);
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](std::string const& line) {
                            return line.find("Error while notifying local relay of Client Certificate refresh: ") !=
                                   std::string::npos;
                          }),
            1);
  EXPECT_TRUE(ClientAuthentication::HaveAuthenticationCertificate());
  // With the notification skipped nothing follows the update.
  auth_test::Relay().ClearRequests();
  // The agent is still set up as behind a local relay, so the single request is due to the
  // skipping and not to a changed configuration.
  ASSERT_TRUE(Update(id, error)) << error;
  EXPECT_EQ(auth_test::Relay().Requests().size(), 1u);
}

TEST_F(KeyExchanges, WithoutTrustRootsNeitherExchangeStartsAndTheErrorIsLeftAlone) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  std::string const before = ReadFile(KeyFile(kCertificate));
  auth_test::Relay().ClearRequests();
  // No such file exists, so the trust roots cannot be loaded from here on.
  m_masthead = FileLocation(UTF8Ref(m_folder.PathOf("missing.avkm")));
  // A marker text: finding it unchanged shows that this failure is told by the return value alone.
  error = "untouched";
  EXPECT_FALSE(KeyExchange(id, true, error));
  EXPECT_FALSE(Update(id, error));
  EXPECT_EQ(error, "untouched");
  // Both calls give up before anything is sent to the relay.
  EXPECT_TRUE(auth_test::Relay().Requests().empty());
  EXPECT_EQ(ReadFile(KeyFile(kCertificate)), before);
  // The roots that served the first exchange are not kept when the new masthead cannot be read.
  EXPECT_EQ(ClientAuthentication::TrustedCertificates(), nullptr);
}

// The reply the relay's key exchange gave, as the held set holds it.
std::string HeldReply(std::string const& certificate, std::string const& authority) {
  // A line of plain text stands before the blocks, so the reader has to find the PEM markers and
  // cannot expect them at the start.
  return "issued by the test relay\r\n" + certificate + "\n" + authority + "\n";
}

// A reply read when no trust roots are loaded is refused for that cause, by name.
TEST_F(KeyExchanges, AReplyReadWithoutTrustRootsIsRefusedForThatCause) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  // Put together from the set issued by the first exchange, so its certificates are genuine and
  // only the roots will be missing.
  std::string const reply = HeldReply(ReadFile(KeyFile(kCertificate)), ReadFile(KeyFile(kCACertificate)));
  m_masthead = FileLocation(UTF8Ref(m_folder.PathOf("missing.avkm")));
  // Made for its side effect: the failed load leaves the process without trust roots, as the next
  // line makes sure.
  EXPECT_FALSE(KeyExchange(id, true, error));
  ASSERT_EQ(ClientAuthentication::TrustedCertificates(), nullptr);
  // Written by hand because an exchange without roots stops before it fetches a reply.
  WriteKeyStorageFile(KeyStorage(), kResponse, reply);
  error.clear();
  EXPECT_FALSE(ClientAuthentication::ExtractAndVerifyCertificates(id, KeyStorage(), m_masthead, error, true, true));
  EXPECT_EQ(error, "CertVerifyError: there are no trusted certificates to verify with");
}

// A certificate for the agent's own key and id, issued by an authority outside the agent's trust
// (a foreign one, sent along as the reply's authority), is never put in place.
TEST_F(KeyExchanges, ACertificateOutsideTheTrustRootsIsNotPutInPlace) {
  std::uint64_t id = 0;
  std::string error;
  ASSERT_TRUE(KeyExchange(id, false, error)) << error;
  std::string const before = ReadFile(KeyFile(kCertificate));
  // The agent's own key, so that the forged certificate matches it and cannot be turned down for a
  // foreign key.
  std::string const keyText = ReadFile(KeyFile(kKey));
  // The BIO reads from keyText without copying it, so the string has to outlive the BIO.
  AutoBIO const keyBio(BIO_new_mem_buf(keyText.data(), int(keyText.size())));
  AutoEVP_PKEY const key(PEM_read_bio_PrivateKey(keyBio.Get(), nullptr, nullptr, nullptr));
  ASSERT_FALSE(key.IsEmpty());
  site_pki::Party const& foreign = auth_test::ForeignCA();
  AutoX509 forged(X509_new());
  // The encoded value 2 stands for an X.509 version 3 certificate.
  X509_set_version(forged.Get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(forged.Get()), 77);
  // Valid from an hour ago until a day from now, so the dates give no ground for refusal.
  X509_gmtime_adj(X509_getm_notBefore(forged.Get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(forged.Get()), 86400);
  X509_NAME* const subject = X509_get_subject_name(forged.Get());
  // The id sits in the subject's name attribute beside the common name "Client" and equals the
  // held one. With key, id and dates in order, what is left to object to is the issuer.
  std::string const name = "ComputerID:4242";
  X509_NAME_add_entry_by_NID(subject, NID_commonName, MBSTRING_ASC, reinterpret_cast<unsigned char const*>("Client"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_NID(subject, NID_name, MBSTRING_ASC, reinterpret_cast<unsigned char const*>(name.data()),
                             int(name.size()), -1, 0);
  X509_set_issuer_name(forged.Get(), X509_get_subject_name(foreign.Get()));
  X509_set_pubkey(forged.Get(), key.Get());
  // X509_sign returns the signature's size, and 0 on failure. It follows all the setters because
  // the signature covers what they set.
  ASSERT_GT(X509_sign(forged.Get(), foreign.key.Get(), EVP_sha256()), 0);
  // The same reply is read once as an update's and once as a key exchange's; neither way may put
  // it in place.
  for (bool const exchange : {false, true}) {
    SCOPED_TRACE(exchange ? "key exchange" : "update");
    // Written anew on each pass, so the second does not depend on what the first left of the file.
    WriteKeyStorageFile(KeyStorage(), kResponse,
                        HeldReply(auth_test::PEM(forged.Get()), auth_test::PEM(foreign.Get())));
    error.clear();
    EXPECT_FALSE(ClientAuthentication::ExtractAndVerifyCertificates(id, KeyStorage(), m_masthead, error, exchange, true));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(ReadFile(KeyFile(kCertificate)), before);
    EXPECT_EQ(HeldComputerId(), 4242u);
    AutoX509 const held = ClientAuthentication::GetAuthenticationCertificate();
    // X509_cmp gives 0 for equal certificates, so any other value shows that the forged one is not
    // held.
    EXPECT_NE(X509_cmp(held.Get(), forged.Get()), 0);
  }
}

TEST(ErrorTextOfReply, KeepsAtMostFourKibibytesWithoutLineBreaks) {
  // A reply of exactly the limit, in a buffer that ends there: nothing past it is read.
  std::vector<char> const exact(ClientAuthentication::kErrorTextLimit, 'q');
  EXPECT_EQ(ClientAuthentication::ErrorTextOfReply(std::string_view(exact.data(), exact.size())),
            std::string(exact.size(), 'q'));
  // Each break character becomes one space, so "\r\n" gives two and the final "\r" leaves one at
  // the end. The stored identifier, by contrast, drops its breaks.
  EXPECT_EQ(ClientAuthentication::ErrorTextOfReply("a\r\nb\nc\r"), "a  b c ");
  // The two bytes of the accented letter are numbers 4096 and 4097, so a plain cut at 4096 would
  // keep half of it. The whole character is dropped, which leaves 4095 bytes.
  std::string const longText = std::string(4095, 'x') + "\xc3\xa9" + std::string(100, 'y');
  std::string const kept = ClientAuthentication::ErrorTextOfReply(longText);
  EXPECT_EQ(kept, std::string(4095, 'x'));
  // With single-byte text the limit is used in full: 5000 bytes are cut to 4096, and exactly 4096
  // stay as they are.
  EXPECT_EQ(ClientAuthentication::ErrorTextOfReply(std::string(5000, 'z')).size(), 4096u);
  EXPECT_EQ(ClientAuthentication::ErrorTextOfReply(std::string(4096, 'z')).size(), 4096u);
}

// Run in a child of its own: the stop request stays set for the rest of the process.
TEST_F(KeyExchanges, AStopDuringTheTransferEndsItWithAFailure) {
  // In this style the child starts the test program again instead of going on from a bare fork,
  // which matters because the statement starts a thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 if the exchange returned false, 1 if it succeeded.
  // _Exit ends it at once, without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        Routes().SetFault("/key-exchange", CertificateFault::Hang);
        std::thread stopper([] {
          // The pause gives the transfer time to begin, so that the stop meets a request already
          // waiting on the hanging relay.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          ControlManager::The().SetStopRequest(StopReason(15));
        });
        std::uint64_t id = 0;
        std::string error;
        bool const result = KeyExchange(id, false, error);
        stopper.join();
        std::_Exit(result ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace certificate_exchange_test
