// "-register" and "-update-certificate" against the stand-in relay's certificate routes, with the
// agent's process control a double, and the start-up enrollment's relay order, attempts and
// stop with its key exchange and clock given by the test.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Client/Daemon/CommandLine/AgentProcessControl.h"
#include "Client/Daemon/CommandLine/ClientEnrollment.h"
#include "Client/Daemon/CommandLine/CommandLineVerbs.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Obfuscation/TextObfuscator.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include "tests/Client/Daemon/CommandLine/ProcessControlDouble.h"
#include "tests/Client/Daemon/CommandLine/VerbRun.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"

namespace command_line_test {
namespace {

using MacintoshPlatform::OptionsManager;
using test_relay::CertificateFault;
using exchange_test::Routes;

class Enrollment : public exchange_test::AgentFixture {
 protected:
  void SetUp() override {
    exchange_test::AgentFixture::SetUp();
    // As main records it before any verb runs.
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(m_root + "/bin/ZLNAgent")));
    SetAgentProcessControl(&m_processes);
  }
  void TearDown() override {
    SetAgentProcessControl(nullptr);
    exchange_test::AgentFixture::TearDown();
  }
  int Exit(std::vector<std::string> const& words) { return VerbExit(words, m_output); }
  std::string Relay() const { return auth_test::Relay().HttpsBase(); }
  bool Printed(std::string const& line) const { return m_output.find(line + "\n") != std::string::npos; }

  ProcessControlDouble m_processes;
  std::string m_output;
};

TEST_F(Enrollment, RegisterCollectsTheCertificateStoresTheIdAndStartsTheAgent) {
  m_processes.running = true;
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pass-word-1", Relay()}), 0);
  EXPECT_EQ(m_processes.calls, (std::vector<std::string>{"running?", "stop", "start"}));
  EXPECT_EQ(m_output.rfind("\nInitializing for key exchange.\n", 0), 0u) << m_output;
  EXPECT_TRUE(Printed("Sending key exchange request to " + Relay() + "/")) << m_output;
  EXPECT_TRUE(Printed("Successfully collected client certificate.")) << m_output;
  EXPECT_EQ(m_output.find("pass-word-1"), std::string::npos);
  EXPECT_EQ(OptionsManager::ComputerId(), 4242u);
  EXPECT_EQ(LastRequest("/manual-key-exchange").method, "POST");
}

TEST_F(Enrollment, RegisterWithValidCredentialsStartsTheAgentAndExitsWithMinusOne) {
  ASSERT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay() + "/"}), 0);
  EXPECT_TRUE(Printed("Sending key exchange request to " + Relay() + "/")) << m_output;
  m_processes.calls.clear();
  int const before = CountRequests("/manual-key-exchange");
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), -1);
  EXPECT_TRUE(Printed("Aborting key exchange because valid credentials already exist.")) << m_output;
  EXPECT_EQ(m_processes.calls, (std::vector<std::string>{"running?", "start"}));
  EXPECT_EQ(CountRequests("/manual-key-exchange"), before);
  // A start that fails says so.
  m_processes.startWorks = false;
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), -1);
  EXPECT_TRUE(Printed("Could not restart ZLNClient.")) << m_output;
}

TEST_F(Enrollment, AFailedExchangeOrAMissingMastheadLeavesTheStoppedAgentStopped) {
  m_processes.running = true;
  Routes().SetFault("/manual-key-exchange", CertificateFault::Conflict, "denied here");
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), -1);
  EXPECT_TRUE(Printed("Error collecting client certificate with server message: denied here")) << m_output;
  EXPECT_EQ(m_processes.calls, (std::vector<std::string>{"running?", "stop"}));
  EXPECT_EQ(OptionsManager::ComputerId(), 0u);

  std::filesystem::remove(std::string(AsStringView(MacintoshPlatform::ActionMasthead().Path())));
  m_processes = ProcessControlDouble();
  m_processes.running = true;
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", ""}), -1);
  EXPECT_TRUE(Printed("Error loading masthead.")) << m_output;
  EXPECT_NE(m_output.find("\n Error: "), std::string::npos) << m_output;
  EXPECT_EQ(m_processes.calls, (std::vector<std::string>{"running?", "stop"}));
}

TEST_F(Enrollment, ARelayAsTypedIsUsedWithAFinalSlashAndWithoutAMastheadTheExchangeFails) {
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", "x"}), -1);
  EXPECT_TRUE(Printed("Sending key exchange request to x/")) << m_output;

  std::filesystem::remove(std::string(AsStringView(MacintoshPlatform::ActionMasthead().Path())));
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), -1);
  EXPECT_NE(m_output.find("\nError collecting client certificate"), std::string::npos) << m_output;
  EXPECT_EQ(m_output.find("Successfully"), std::string::npos) << m_output;
  EXPECT_EQ(OptionsManager::ComputerId(), 0u);
}

TEST_F(Enrollment, WithoutARelayTheMastheadsSiteURLAndTLSRuleAreTaken) {
  OptionsManager::SetRequireTLS13(false);
  std::string url;
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(BuildRelayUrl(UTF8Ref(""), url));
  EXPECT_EQ(url, "http://127.0.0.1:52311/");
  EXPECT_FALSE(OptionsManager::GetRequireTLS13());
  InstallMasthead({"x-zln-require-tls13: 1"});
  EXPECT_TRUE(BuildRelayUrl(UTF8Ref(""), url));
  EXPECT_TRUE(OptionsManager::GetRequireTLS13());
  EXPECT_TRUE(BuildRelayUrl(UTF8Ref("https://relay:8443/"), url));
  EXPECT_EQ(url, "https://relay:8443/");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  OptionsManager::SetRequireTLS13(false);
}

TEST_F(Enrollment, AnAgentThatCannotBeStoppedOrAnUnknownStateEndsOrGoesOnAsTheVerbSays) {
  m_processes.running = true;
  m_processes.stopWorks = false;
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), -1);
  EXPECT_EQ(m_output, "Aborting key exchange because ZLNClient can't be stopped.\n");
  EXPECT_EQ(Exit({"ZLNAgent", "-update-certificate", "pw", Relay()}), -1);
  EXPECT_EQ(m_output, "Aborting client certificate refresh because ZLNClient can't be stopped.\n");

  m_processes = ProcessControlDouble();
  m_processes.checkWorks = false;
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), 0);
  EXPECT_EQ(m_output.rfind("Can't tell if ZLNClient is running. Assumed not running.\n\n", 0), 0u) << m_output;
}

TEST_F(Enrollment, WithoutArgumentsNeitherVerbStarts) {
  EXPECT_EQ(Exit({"ZLNAgent", "-register"}), -1);
  EXPECT_EQ(m_output, "Aborting key exchange because password was not supplied.\n");
  EXPECT_EQ(Exit({"ZLNAgent", "-update-certificate"}), -1);
  EXPECT_EQ(m_output, "Aborting certificate update because password was not supplied.\n");
  EXPECT_EQ(m_processes.calls, std::vector<std::string>{});
}

TEST_F(Enrollment, UpdateWithoutCredentialsRestartsOnlyAnAgentThatRanAndIdZeroCountsAsMissing) {
  m_processes.running = true;
  EXPECT_EQ(Exit({"ZLNAgent", "-update-certificate", "pw", Relay()}), -1);
  EXPECT_TRUE(Printed("Aborting client certificate refresh because credentials are not in place.")) << m_output;
  EXPECT_FALSE(Printed("Could not restart ZLNClient.")) << m_output;
  EXPECT_EQ(m_processes.calls, (std::vector<std::string>{"running?", "stop", "start"}));
  m_processes = ProcessControlDouble();
  m_processes.running = true;
  m_processes.startWorks = false;
  EXPECT_EQ(Exit({"ZLNAgent", "-update-certificate", "pw", Relay()}), -1);
  EXPECT_TRUE(Printed("Could not restart ZLNClient.")) << m_output;
  m_processes = ProcessControlDouble();

  ASSERT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), 0);
  OptionsManager::SetComputerId(0);
  EXPECT_FALSE(ExistsValidCredentials(0, true));
  m_processes.calls.clear();
  EXPECT_EQ(Exit({"ZLNAgent", "-update-certificate", "pw", Relay()}), -1);
  EXPECT_TRUE(Printed("Aborting client certificate refresh because credentials are not in place.")) << m_output;
  EXPECT_FALSE(Printed("Could not restart ZLNClient.")) << m_output;
  EXPECT_EQ(m_processes.calls, (std::vector<std::string>{"running?"}));
}

TEST_F(Enrollment, UpdateRenewsAHeldCertificateAndStartsTheAgent) {
  ASSERT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), 0);
  m_processes.calls.clear();
  EXPECT_EQ(Exit({"ZLNAgent", "-update-certificate", "pw", Relay()}), 0);
  EXPECT_TRUE(Printed("Successfully updated client certificate.")) << m_output;
  EXPECT_NE(m_output.find("Sending certificate update request to "), std::string::npos) << m_output;
  EXPECT_EQ(m_processes.calls, (std::vector<std::string>{"running?", "start"}));
  EXPECT_EQ(LastRequest("/manual-update-client-certificate").target.find("/manual-update-client-certificate?computer-id=4242"),
            0u);
}

// Replaces the stored client certificate by one for the same key and id that expired a day ago,
// marked with the version extension without which the trust store overlooks its expiry.
void StoreExpiredCertificate(std::uint64_t computerId) {
  std::string const folder(AsStringView(OptionsManager::KeyStorageLocation().Path()));
  std::FILE* const keyFile = std::fopen((folder + "/" + KeyStorageFiles::kKey).c_str(), "r");
  ASSERT_NE(keyFile, nullptr);
  AutoEVP_PKEY const key(PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr));
  std::fclose(keyFile);
  ASSERT_TRUE(key.Get() != nullptr);
  AutoX509 const certificate(X509_new());
  X509* const raw = certificate.Get();
  X509_set_version(raw, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(raw), 9001);
  X509_gmtime_adj(X509_getm_notBefore(raw), -400L * 86400);
  X509_gmtime_adj(X509_getm_notAfter(raw), -86400);
  std::string const name = "ComputerID:" + std::to_string(computerId);
  X509_NAME_add_entry_by_NID(X509_get_subject_name(raw), NID_name, MBSTRING_ASC,
                             reinterpret_cast<unsigned char const*>(name.data()), int(name.size()), -1, 0);
  X509_set_issuer_name(raw, X509_get_subject_name(exchange_test::Authority().certificate.Get()));
  X509_set_pubkey(raw, key.Get());
  AddZLNClientCertificateVersionExtension(raw);
  ASSERT_GT(X509_sign(raw, exchange_test::Authority().key.Get(), EVP_sha256()), 0);
  std::FILE* const out = std::fopen((folder + "/" + KeyStorageFiles::kCertificate).c_str(), "w");
  ASSERT_NE(out, nullptr);
  PEM_write_X509(out, raw);
  std::fclose(out);
}

TEST_F(Enrollment, AnExpiredCertificateCountsOnlyForTheUpdate) {
  ASSERT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), 0);
  StoreExpiredCertificate(OptionsManager::ComputerId());
  std::uint64_t const id = OptionsManager::ComputerId();
  ASSERT_NE(id, 0u);
  EXPECT_TRUE(ExistsValidCredentials(id, true));
  EXPECT_FALSE(ExistsValidCredentials(id, false));
  EXPECT_FALSE(ExistsValidCredentials(id + 1, true));
  EXPECT_EQ(Exit({"ZLNAgent", "-update-certificate", "pw", Relay()}), 0);
  EXPECT_TRUE(Printed("Successfully updated client certificate.")) << m_output;
  // The key exchange in the same state starts anew.
  StoreExpiredCertificate(id);
  EXPECT_EQ(Exit({"ZLNAgent", "-register", "pw", Relay()}), 0);
  EXPECT_TRUE(Printed("Successfully collected client certificate.")) << m_output;
}

TEST_F(Enrollment, TheRelayOnlyFormAsksForThePasswordFirst) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  int const saved = ::dup(STDIN_FILENO);
  ::dup2(fds[0], STDIN_FILENO);
  ::close(fds[0]);
  ASSERT_EQ(::write(fds[1], "typed-pw\n", 9), 9);
  ::close(fds[1]);
  std::clearerr(stdin);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Exit({"ZLNAgent", "-register", Relay()}), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Enter the password: \n");
  ::dup2(saved, STDIN_FILENO);
  ::close(saved);
  std::clearerr(stdin);
  EXPECT_EQ(m_output.find("typed-pw"), std::string::npos);
}

// ---- The start-up enrollment

struct UrlCase {
  char const* relay;
  char const* port;
  char const* url;
};

TEST(EnrollmentRelayUrl, AddsTheDefaultPortToARelayWithoutOneAndDropsAPath) {
  for (UrlCase const& c : {UrlCase{"https://host", "52311", "https://host:52311/"},
                           UrlCase{"http://host:8080", "52311", "http://host:8080/"},
                           UrlCase{"https://host/some/path?x=1", "443", "https://host:443/"},
                           UrlCase{"http://h:1/path/", "9", "http://h:1/"}, UrlCase{"", "52311", ""}}) {
    EXPECT_EQ(EnrollmentRelayUrl(c.relay, c.port), c.url) << c.relay;
  }
}

class FakeClock : public RetryTimer::Environment {
 public:
  Instant Now() const override { return now; }
  std::uint32_t Random32() const override { return 0; }
  Instant now = Instant(1'700'000'000'000'000);
};

struct Attempt {
  std::string relay;
  std::string port;
  std::int64_t second;
};

class StartupEnrollment : public exchange_test::AgentFixture {
 protected:
  EnrollmentServices Services(bool succeed = false) {
    EnrollmentServices services;
    services.clock = &m_clock;
    services.registerAt = [this, succeed](std::string const& password, std::string const& relay,
                                          std::string const& port) {
      m_passwords.push_back(password);
      m_attempts.push_back({relay, port, (m_clock.now.Microseconds() - m_start) / 1'000'000});
      return succeed;
    };
    services.stopRequested = [this] { return m_stopAfterSleeps >= 0 && m_sleeps >= m_stopAfterSleeps; };
    services.sleep = [this] {
      ++m_sleeps;
      m_clock.now = Instant(m_clock.now.Microseconds() + 1'000'000);
    };
    return services;
  }
  std::vector<std::string> Relays() const {
    std::vector<std::string> relays;
    for (Attempt const& attempt : m_attempts) relays.push_back(attempt.relay);
    return relays;
  }

  FakeClock m_clock;
  std::int64_t const m_start = 1'700'000'000'000'000;
  std::vector<Attempt> m_attempts;
  std::vector<std::string> m_passwords;
  int m_sleeps = 0;
  int m_stopAfterSleeps = -1;
};

TEST_F(StartupEnrollment, TriesPrimarySecondaryManualThenFailoverEachTwiceAfterTheMinimumDelay) {
  OptionsManager::SetPrimaryDownloadRelayUrl("http://primary:1/");
  OptionsManager::SetSecondaryDownloadRelayUrl("http://secondary:2/");
  OptionsManager::SetManualRelayList("m1  ;;m2");
  OptionsManager::SetFailoverRelayUrl("http://failover:3/");
  OptionsManager::SetFailoverRelayList("");
  EXPECT_FALSE(UEMOtaEnrollment(OptionsManager::The(), textobfuscator::Obfuscate("secret"), Services()));
  std::vector<std::string> const relays = Relays();
  ASSERT_EQ(relays.size(), 10u);
  URL manual;
  OptionsManager::BuildManualRelayUrl("m1", manual);
  std::string const m1(AsStringView(manual.UText()));
  OptionsManager::BuildManualRelayUrl("m2", manual);
  std::string const m2(AsStringView(manual.UText()));
  EXPECT_EQ(relays, (std::vector<std::string>{"http://primary:1/", "http://primary:1/", "http://secondary:2/",
                                              "http://secondary:2/", m1, m1, m2, m2, "http://failover:3/",
                                              "http://failover:3/"}));
  // The first try of a relay at once, the second no sooner than 30 s after the failure.
  EXPECT_GE(m_attempts[1].second - m_attempts[0].second, 30);
  EXPECT_LE(m_attempts[1].second - m_attempts[0].second, 32);
  EXPECT_GE(m_attempts[2].second - m_attempts[1].second, 0);
  EXPECT_LE(m_attempts[2].second - m_attempts[1].second, 2);
  for (std::string const& password : m_passwords) EXPECT_EQ(password, "secret");
  for (Attempt const& attempt : m_attempts) EXPECT_EQ(attempt.port, "52311");
}

TEST_F(StartupEnrollment, AFailoverListReplacesTheFailoverRelayAndTheCountIsTheSettings) {
  Store("_ZLNClient_Register_AttemptCount", "1");
  OptionsManager::SetFailoverRelayUrl("http://failover:3/");
  OptionsManager::SetFailoverRelayList("l1");
  EXPECT_FALSE(UEMOtaEnrollment(OptionsManager::The(), "secret", Services()));
  URL listed;
  OptionsManager::BuildManualRelayUrl("l1", listed);
  EXPECT_EQ(Relays(), std::vector<std::string>{std::string(AsStringView(listed.UText()))});
}

TEST_F(StartupEnrollment, AStopEndsItWithinOneSleepAndTheValueIsStoredObfuscated) {
  OptionsManager::SetPrimaryDownloadRelayUrl("http://primary:1/");
  OptionsManager::SetSecondaryDownloadRelayUrl("http://secondary:2/");
  m_stopAfterSleeps = 1;
  EXPECT_FALSE(UEMOtaEnrollment(OptionsManager::The(), "plain-secret", Services()));
  EXPECT_EQ(Relays(), std::vector<std::string>{"http://primary:1/"});
  EXPECT_EQ(m_sleeps, 1);
  bool found = false;
  std::string const stored(AsStringView(
      MacintoshPlatform::ZLNClientSettingStore().GetString(UTF8Ref("_ZLNClient_SecureRegistration"), found).Ref()));
  EXPECT_TRUE(found);
  EXPECT_EQ(stored, textobfuscator::Obfuscate("plain-secret"));
  EXPECT_NE(stored.find("{obf}"), std::string::npos);
}

TEST_F(StartupEnrollment, SucceedsAtTheFirstRelayThatRegistersAndSkipsItAllWithCredentials) {
  OptionsManager::SetPrimaryDownloadRelayUrl("http://primary:1/");
  EXPECT_TRUE(UEMOtaEnrollment(OptionsManager::The(), "secret", Services(true)));
  EXPECT_EQ(Relays(), std::vector<std::string>{"http://primary:1/"});

  // Real credentials from the relay: the enrollment then asks no relay.
  EXPECT_TRUE(UEMClientRegister("distinct-pass-77", auth_test::Relay().HttpsBase(), "52311"));
  EXPECT_EQ(OptionsManager::ComputerId(), 4242u);
  EXPECT_TRUE(HasLogged("Successfully collected client certificate.")) << Logged();
  EXPECT_FALSE(HasLogged("distinct-pass-77"));
  m_attempts.clear();
  EXPECT_TRUE(UEMOtaEnrollment(OptionsManager::The(), "secret", Services()));
  EXPECT_TRUE(m_attempts.empty());
}

TEST_F(StartupEnrollment, TheDefaultPortIsTheMastheadSiteURLsPort) {
  std::string const gather = "http://127.0.0.1:8443/cgi-bin/zngather/actionsite";
  std::string const masthead = masthead_test::SignedByEach(
      masthead_test::RelatedEntity({"x-corvane-site-name: Action Site", "x-corvane-site-masthead-version: 2",
                                    "organization: Acme", "from: " + gather, "x-corvane-site-gather-url: " + gather},
                                   {}),
      {&auth_test::Owner256()});
  ASSERT_TRUE(OptionsManager::SetActionMasthead(FileLocation(UTF8Ref(m_folder.Write("port.avkm", masthead)))));
  OptionsManager::SetPrimaryDownloadRelayUrl("https://relay-host");
  EXPECT_TRUE(UEMOtaEnrollment(OptionsManager::The(), "secret", Services(true)));
  ASSERT_EQ(m_attempts.size(), 1u);
  EXPECT_EQ(m_attempts[0].port, "8443");
  EXPECT_EQ(EnrollmentRelayUrl(m_attempts[0].relay, m_attempts[0].port), "https://relay-host:8443/");
}

TEST_F(StartupEnrollment, OneAttemptWithoutARelayOrAgainstARefusingRelayFails) {
  EXPECT_FALSE(UEMClientRegister("pw", "", "52311"));
  Routes().SetFault("/manual-key-exchange", CertificateFault::Conflict, "refused");
  EXPECT_FALSE(UEMClientRegister("pw", auth_test::Relay().HttpsBase(), "52311"));
  EXPECT_EQ(OptionsManager::ComputerId(), 0u);
}

}  // namespace
}  // namespace command_line_test
