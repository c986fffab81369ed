// The certificate step after a registration: when the agent runs the key exchange and when it
// renews, over mastheads carrying the certificate policy and the stand-in relay's answers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/RegistrationClocks.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"

namespace certificate_refresh_test {

using MacintoshPlatform::OptionsManager;
using namespace exchange_test;

constexpr std::int64_t kDay = 86400;

class Clocks : public RegistrationClocks {
 public:
  Instant LocalNow() const override { return local; }
  std::int64_t MonotonicMilliseconds() const override { return 1000; }
  Instant local = Instant::Now();
};

class Setter : public SystemClockSetter {
 public:
  bool SetSystemClock(std::int64_t) override { return false; }
};

std::string HostName() {
  char host[1024] = {};
  return ::gethostname(host, 1023) == 0 ? std::string(host) : std::string();
}

class Refresh : public AgentFixture {
 protected:
  void SetUp() override {
    AgentFixture::SetUp();
    OptionsManager::SetConfiguration(false, "127.0.0.1:" + std::to_string(auth_test::Relay().Address().httpsPort));
    OptionsManager::SetRegistrationServerVersionString("11.0.4.0");
    OptionsManager::SetLastRelayVersionString("11.0.4.0");
    MakeManager(HostName());
  }
  void TearDown() override {
    m_manager.reset();
    AgentFixture::TearDown();
  }

  void MakeManager(std::optional<std::string> machineName) {
    m_manager.reset();
    RegistrationManagerServices services;
    services.clocks = &m_clocks;
    services.clockSetter = &m_setter;
    services.control = &m_control;
    services.machineName = std::move(machineName);
    m_manager = std::make_unique<RegistrationManager>(services);
  }

  // A first certificate from the relay through the certificate step.
  void Obtain() {
    m_manager->DoClientAuth(0, m_auth, false);
    ASSERT_TRUE(ClientAuthentication::HaveAuthenticationCertificate()) << Logged();
  }


  Clocks m_clocks;
  Setter m_setter;
  ControlManager m_control;
  std::unique_ptr<RegistrationManager> m_manager;
};

TEST_F(Refresh, AFirstCertificateComesByTheKeyExchangeAndAForcedNewIdRenewsIt) {
  Obtain();
  EXPECT_TRUE(HasLogged("Completed automatic client authentication key exchange."));
  EXPECT_TRUE(HasLogged("Client has an AuthenticationCertificate"));
  EXPECT_TRUE(m_manager->RelayUsingAuthentication());
  EXPECT_TRUE(LastRequest("/key-exchange").peerCertificate.empty());
  auth_test::Relay().ClearRequests();
  m_manager->DoClientAuth(4242, m_auth, true);
  EXPECT_EQ(CountRequests("/key-exchange"), 1);
  // A renewal goes over the held certificate.
  EXPECT_FALSE(LastRequest("/key-exchange").peerCertificate.empty());
  EXPECT_EQ(CountRequests("/update-client-certificate"), 0);
}

TEST_F(Refresh, WithoutTheGatesNothingIsExchanged) {
  OptionsManager::SetLastRelayVersionString("8.5.594.0");
  m_manager->DoClientAuth(0, m_auth, false);
  EXPECT_TRUE(HasLogged("Server and/or Relay is not AuthenticationCompatible"));
  EXPECT_FALSE(m_manager->RelayUsingAuthentication());
  EXPECT_TRUE(auth_test::Relay().Requests().empty());
  EXPECT_FALSE(ClientAuthentication::HaveAuthenticationCertificate());
}

TEST_F(Refresh, AFailedFirstExchangeWithoutIdResetsTheComputerId) {
  OptionsManager::SetComputerId(55);
  Routes().SetFault("/key-exchange", test_relay::CertificateFault::Conflict, "nope");
  m_manager->DoClientAuth(0, m_auth, false);
  EXPECT_TRUE(HasLogged("Failed automatic client authentication key exchange with server message: nope"));
  EXPECT_TRUE(HasLogged("Resetting computer ID"));
  EXPECT_EQ(OptionsManager::ComputerId(), 0u);
  EXPECT_TRUE(m_control.GetClientResetPending());
}

struct ExpiryCase {
  char const* what;
  std::int64_t secondsBeyondRefreshBefore;
  bool renews;
};

void PrintTo(ExpiryCase const& c, std::ostream* out) { *out << c.what; }

class ExpiryRefresh : public Refresh, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(ExpiryRefresh, RenewsOnceTheTimeLeftReachesTheRefreshBeforeInterval) {
  InstallMasthead({"x-zln-client-certificate-max-validity: 398 days"});
  Obtain();
  EXPECT_EQ(ClientAuthentication::ClientCertValidityPeriod(), cDefaultClientCertificateValidity);
  m_clocks.local = ClientAuthentication::ClientCertNotAfter() - cDefaultClientCertificateRefreshBeforeExpirationPeriod -
                   TimeInterval::FromSeconds(GetParam().secondsBeyondRefreshBefore);
  EXPECT_EQ(m_manager->ShouldRefreshCertificate(m_auth), GetParam().renews) << Logged();
  EXPECT_EQ(HasLogged("Client Certificate expires in "), GetParam().renews) << Logged();
  if (GetParam().secondsBeyondRefreshBefore == 0) { EXPECT_TRUE(HasLogged("Client Certificate expires in 45 days, refreshing it now.")) << Logged(); }
}

INSTANTIATE_TEST_SUITE_P(Times, ExpiryRefresh,
                         ::testing::Values(ExpiryCase{"exactly the interval left", 0, true},
                                           ExpiryCase{"one second more", 1, false},
                                           ExpiryCase{"a day less", -kDay, true}));

TEST_F(Refresh, WithoutAMastheadValidityTheTimeLeftIsNotLookedAt) {
  Obtain();
  m_clocks.local = ClientAuthentication::ClientCertNotAfter();
  EXPECT_FALSE(m_manager->ShouldRefreshCertificate(m_auth)) << Logged();
  EXPECT_EQ(CountRequests("/relay-chain-version"), 0);
}

struct ChainCase {
  char const* what;
  std::string chainVersion;
  bool renews;
};

void PrintTo(ChainCase const& c, std::ostream* out) { *out << c.what; }

class ValidityChange : public Refresh, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ValidityChange, AskTheRelayChainForTheirVersion) {
  Routes().Configure([](test_relay::CertificateRouteSettings& settings) {
    settings.validity = std::chrono::seconds(3650 * kDay);
  });
  InstallMasthead({"x-zln-client-certificate-max-validity: 398 days"});
  Obtain();
  EXPECT_EQ(ClientAuthentication::ClientCertValidityPeriod(), cLegacyClientCertificateValidity);
  Routes().Configure([&](test_relay::CertificateRouteSettings& settings) { settings.chainVersion = GetParam().chainVersion; });
  EXPECT_EQ(m_manager->ShouldRefreshCertificate(m_auth), GetParam().renews);
  EXPECT_EQ(LastRequest("/relay-chain-version").target, "/relay-chain-version?Version=10.0.7.3");
  EXPECT_EQ(HasLogged("does not match the value specified in the masthead"), GetParam().renews) << Logged();
}

INSTANTIATE_TEST_SUITE_P(Chains, ValidityChange,
                         ::testing::Values(ChainCase{"new enough", "10.0.7.3", true},
                                           ChainCase{"one below", "10.0.7.2", false}));

class NameChange : public Refresh, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(NameChange, ACertificateWithoutDnsNameOnANamedMachineRenewsWhenTheChainCan) {
  Routes().Configure([](test_relay::CertificateRouteSettings& settings) { settings.copyRequestExtensions = false; });
  MakeManager(std::string("desk-12"));
  Obtain();
  EXPECT_EQ(ClientAuthentication::ClientCertDns(), "");
  Routes().Configure([&](test_relay::CertificateRouteSettings& settings) { settings.chainVersion = GetParam().chainVersion; });
  EXPECT_EQ(m_manager->ShouldRefreshCertificate(m_auth), GetParam().renews);
  EXPECT_EQ(LastRequest("/relay-chain-version").target, "/relay-chain-version?Version=11.0.3.3");
  EXPECT_EQ(HasLogged("does not contain the subject alternative name extension"), GetParam().renews) << Logged();
}

INSTANTIATE_TEST_SUITE_P(Chains, NameChange,
                         ::testing::Values(ChainCase{"new enough", "11.0.3.3", true},
                                           ChainCase{"one below", "11.0.3.2", false}));

TEST_F(Refresh, AChangedHostNameIsNamedInTheLog) {
  Routes().Configure([](test_relay::CertificateRouteSettings& settings) { settings.chainVersion = "12.0.0.0"; });
  MakeManager(std::string("desk-12"));
  Obtain();
  std::string const named = ClientAuthentication::ClientCertDns();
  ASSERT_EQ(named, HostName());
  EXPECT_TRUE(m_manager->ShouldRefreshCertificate(m_auth));
  EXPECT_TRUE(HasLogged("Client hostname changed from " + named + " to desk-12, refreshing certificate now.")) << Logged();
}

TEST_F(Refresh, ACustomCAThatTheRelayCannotServeRenewsNothingFromThatStep) {
  InstallMasthead({"x-zln-use-custom-ca: 1"});
  Obtain();
  EXPECT_FALSE(m_manager->ShouldRefreshCertificate(m_auth)) << Logged();
  EXPECT_EQ(LastRequest("/relay-chain-version").target, "/relay-chain-version?Version=11.0.4.0&UseCustomClientCA=1");
  EXPECT_FALSE(HasLogged("Custom CA installed"));
  Routes().Configure([](test_relay::CertificateRouteSettings& settings) { settings.chainVersion = "11.0.4.0"; });
  EXPECT_TRUE(m_manager->ShouldRefreshCertificate(m_auth));
  EXPECT_TRUE(HasLogged("Custom CA installed, refreshing certificate now."));
}

TEST_F(Refresh, ACertificateOfACustomCAThatTheMastheadNoLongerAsksForIsRenewed) {
  Routes().Configure([](test_relay::CertificateRouteSettings& settings) {
    settings.decorate = [](x509_st* certificate) { AddZLNCustomCertificateAuthorityExtension(certificate); };
  });
  Obtain();
  EXPECT_TRUE(HasLogged("Client is using Custom CA"));
  EXPECT_TRUE(m_manager->ShouldRefreshCertificate(m_auth));
  EXPECT_TRUE(HasLogged("Custom CA uninstalled, refreshing certificate now."));
  EXPECT_EQ(CountRequests("/relay-chain-version"), 0);
}

TEST_F(Refresh, TheAgentAuthenticatesToItsRelayWhenTheRelayRequiresItAndACertificateIsHeld) {
  OptionsManager::SetAuthenticationRequired(true);
  m_manager->DoClientAuth(0, m_auth, false);
  EXPECT_TRUE(ClientAuthentication::GetSetClientUsingAuthentication());
  OptionsManager::SetAuthenticationRequired(false);
  m_manager->DoClientAuth(4242, m_auth, false);
  EXPECT_FALSE(ClientAuthentication::GetSetClientUsingAuthentication());
}

TEST_F(Refresh, ADueRenewalRunsTheAutomaticUpdate) {
  InstallMasthead({"x-zln-client-certificate-max-validity: 398 days"});
  Obtain();
  m_clocks.local = ClientAuthentication::ClientCertNotAfter();
  std::string const before = exchange_test::ReadFile(
      std::string(OptionsManager::KeyStorageLocation().LocalPath().Get()) + "/" + KeyStorageFiles::kCertificate);
  m_manager->DoClientAuth(4242, m_auth, false);
  EXPECT_TRUE(HasLogged("Completed Client certificate update.")) << Logged();
  EXPECT_EQ(CountRequests("/update-client-certificate"), 1);
  EXPECT_EQ(exchange_test::ReadFile(std::string(OptionsManager::KeyStorageLocation().LocalPath().Get()) + "/" +
                                    KeyStorageFiles::kCertificateLegacy),
            before);
}

}  // namespace certificate_refresh_test
