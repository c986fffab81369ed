#include "Client/Daemon/Wiring/WireReports.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Reports/Archives/ArchivePorts.h"
#include "Client/Reports/PropertyManager/PropertyManager.h"
#include "Client/Reports/ReportManager/ReportAgentServices.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Core/ExceptionPL.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Daemon/Wiring/FreshProcess.h"
#include "tests/Client/Reports/ReportFixture.h"
#include "tests/Shared/Portable/Crypto/Signing/VerifiedContent.h"
#include "tests/Shared/Portable/Files/Containers/TestCertificates.h"
#include "tests/support/Relay/ReportRoutes.h"
#include "tests/support/Relay/TestRelay.h"

namespace agent_wiring_reports_test {
namespace {

using MacintoshPlatform::OptionsManager;

using wiring_test::InFreshProcess;

using ReportsWiringBeforeInstall = zln_test::ReportFolder;

TEST_F(ReportsWiringBeforeInstall, NoReportOrPropertyManagerIsReachable) {
  InFreshProcess([&] {
    EXPECT_THROW(ReportManager::The(), std::logic_error);
    EXPECT_THROW(PropertyManager::The(), std::logic_error);
    InspectorCorvaneContext context;
    InspectorCorvaneData record{};
    EXPECT_THROW(context.GetCurrentAnalysisProperties(&record), InspectorCorvaneContextError);
  });
}

TEST_F(ReportsWiringBeforeInstall, TheEarlierInstallersGetTheManagerTheInstallInstalls) {
  InFreshProcess([&] {
    ReportManager& early = AgentReportManager();
    EXPECT_THROW(ReportManager::The(), std::logic_error);
    AgentWiringObjects objects;
    InstallAgentReportsServices(objects);
    EXPECT_EQ(&ReportManager::The(), &early);
  });
}

class ReportsWiring : public zln_test::ReportFolder {
 protected:
  void SetUp() override {
    ReportFolder::SetUp();
    if (HasFatalFailure()) return;
    InstallAgentReportsServices(objects);
  }
  AgentWiringObjects objects;
};

TEST_F(ReportsWiring, TheManagersAreInstalledOnce) {
  ReportManager& reports = ReportManager::The();
  PropertyManager& properties = PropertyManager::The();
  InstallAgentReportsServices(objects);
  EXPECT_EQ(&ReportManager::The(), &reports);
  EXPECT_EQ(&PropertyManager::The(), &properties);
}

TEST_F(ReportsWiring, APurgeOfRevisedQuestionsForcesAColumnUpdateOfTheNextReport) {
  InFreshProcess([&] {
    Site& site = MakeSite("actionsite", "http://relay.example:52311/cgi-bin/znenterprise/actionsite.avkm");
    ActionManager::The().SetActionSite(&site);
    EXPECT_FALSE(ReportManager::The().ForceColumnUpdatePending());
    PropertyManager::The().PurgeRevisedQuestionResults();
    EXPECT_TRUE(ReportManager::The().ForceColumnUpdatePending());
    ActionManager::The().SetActionSite(nullptr);
  });
}

TEST_F(ReportsWiring, TheEvaluationContextAsksThePropertyManager) {
  InspectorCorvaneContext context;
  ConnectAgentReportsContext(context);
  InspectorCorvaneData record{};
  EXPECT_FALSE(context.GetCurrentAnalysisProperties(&record)) << "no property is under evaluation";
}

// A report pass; each runs in a fresh run of the program, as the managers keep the storage folder
// they were made in.
class ReportsWiringPass : public ReportsWiring {
 protected:
  static void SetUpTestSuite() { s_client = zln_test::MakeTestCredentials("agent 4242", 77); }
  void SetUp() override {
    ReportsWiring::SetUp();
    if (HasFatalFailure()) return;
    ClientAuthentication::SetClientKeyAndCert(s_client.PrivateKey(), s_client.Certificate(), s_client.Certificate(),
                                              nullptr);
    // A server that takes signed reports.
    OptionsManager::SetRegistrationServerVersionString("11.0.0.1");
    OptionsManager::SetReportUrl(relay.HttpBase() + test_relay::kReportPath);
  }

  // The last states of a site that went wait in the action site's local folder for the next
  // report, as the unsubscribing of a site leaves them.
  void LeaveAnUnsubscribeReport() {
    Site& actionSite = MakeSite("actionsite", "http://relay.example:52311/cgi-bin/znenterprise/actionsite.avkm");
    Site& gone = MakeSite("gonesite", kGoneUrl);
    ActionManager::The().SetActionSite(&actionSite);
    std::filesystem::create_directories(std::string(AsStringView(actionSite.SiteFolder().Path())) + "/__Local");
    ReportManager::The().UnsubscribeSite(gone);
  }
  void TearDown() override {
    ActionManager::The().SetActionSite(nullptr);
    ClientAuthentication::ResetClientAuthentication(FileLocation(UTF8Ref(m_root + "/keys")));
    ReportsWiring::TearDown();
  }

  static constexpr char kGoneUrl[] = "http://relay.example:52311/cgi-bin/znenterprise/gonesite.fxf";
  static inline EncryptionCredentials s_client;
  test_relay::TestRelay relay;
  test_relay::ReportRoutes routes{relay};
};

TEST_F(ReportsWiringPass, PostsASignedReportOfAnUnsubscribedSiteToTheRelay) {
  InFreshProcess([&] {
    AgentReportSettings settings;
    settings.SetReportSequenceNumber(5);
    LeaveAnUnsubscribeReport();
    ReportManager& reports = ReportManager::The();
    reports.ForceReport();
    EXPECT_TRUE(reports.SendChanges());
    std::vector<test_relay::RecordedRequest> const posts = routes.Posts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].Header("content-type"), cReportContentType);
    EXPECT_EQ(settings.GetReportSequenceNumber(), 6u);

    zln_test::TrustingPolicy policy;
    policy.AddTrustedCertificate(s_client.Certificate());
    std::string const content = zln_test::VerifiedContent(posts[0].body, policy);
    EXPECT_NE(content.find(kGoneUrl), std::string::npos) << content;

    // Signed by the agent's certificate, by no other.
    EncryptionCredentials const other = zln_test::MakeTestCredentials("someone else", 78);
    zln_test::TrustingPolicy foreign;
    foreign.AddTrustedCertificate(other.Certificate());
    EXPECT_ANY_THROW(zln_test::VerifiedContent(posts[0].body, foreign));
  });
}

TEST_F(ReportsWiringPass, TheFirstReportIsAFullOneAndGoesOutWhileNoEvaluationRuns) {
  InFreshProcess([&] {
    AgentReportSettings settings;
    settings.SetReportSequenceNumber(1);
    LeaveAnUnsubscribeReport();
    ReportManager::The().ForceReport();
    EXPECT_TRUE(ReportManager::The().SendChanges());
    EXPECT_EQ(routes.Posts().size(), 1u);
    EXPECT_EQ(settings.GetReportSequenceNumber(), 2u);
  });
}

TEST_F(ReportsWiringPass, PostsWithTheServiceFunctionsAuthenticationOnceItExists) {
  InFreshProcess([&] {
    // A report program that wants the relay's own credentials.
    std::string const path = "/cgi-bin/guarded/postresults.exe";
    relay.AddRoute(path, [](test_relay::RecordedRequest const& request) {
      test_relay::RouteReply reply;
      if (request.Header("authorization").empty()) {
        reply.status = 401;
        reply.headers = {{"WWW-Authenticate", "Basic realm=\"relay\""}};
        reply.body = "credentials needed";
      } else {
        reply.headers = {{"x-zelnor-itclient-status", "1"}};
        reply.body = "ok";
      }
      return reply;
    });
    OptionsManager::SetReportUrl(relay.HttpBase() + path);
    LeaveAnUnsubscribeReport();
    ReportManager& reports = ReportManager::The();
    reports.ForceReport();
    EXPECT_FALSE(reports.SendChanges()) << "without the service function's handler there are no credentials";

    AuthenticationHandler auth(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref("agent"), UTF8Ref("secret"), UTF8Ref(""),
                               0, false, false, IPV4ThenIPV6, UTF8Ref(""));
    objects.auth = &auth;
    reports.ResetLastReportFailureTime();
    reports.ForceReport();
    EXPECT_TRUE(reports.SendChanges());
    objects.auth = nullptr;
    bool answered = false;
    for (test_relay::RecordedRequest const& request : relay.Requests())
      if (request.target == path && request.Header("authorization") == "Basic YWdlbnQ6c2VjcmV0") answered = true;
    EXPECT_TRUE(answered);
  });
}

// The report raises the busy flag the agent shares with the IO manager thread while it posts, and
// marks the new report number in the service function's measure log.
TEST_F(ReportsWiringPass, RaisesTheSharedBusyFlagAndMarksTheMeasureLog) {
  InFreshProcess([&] {
    ClientBusyTracker busy;
    ClientMeasureLogger logger(FileLocation(UTF8Ref(m_root + "/measure.log")),
                               FileLocation(UTF8Ref(m_root + "/measure.tmp")),
                               FileLocation(UTF8Ref(m_root + "/measure.tim")), 60);
    logger.Startup();
    objects.busy = &busy;
    objects.measureLogger = &logger;
    std::string const path = "/cgi-bin/busy/postresults.exe";
    std::vector<bool> seen;
    relay.AddRoute(path, [&](test_relay::RecordedRequest const&) {
      {
        AccessLocker const locker(busy.lock);
        seen.push_back(busy.busy);
      }
      test_relay::RouteReply reply;
      reply.headers = {{"x-zelnor-itclient-status", "1"}};
      reply.body = "ok";
      return reply;
    });
    OptionsManager::SetReportUrl(relay.HttpBase() + path);
    AgentReportSettings settings;
    settings.SetReportSequenceNumber(5);
    LeaveAnUnsubscribeReport();
    ReportManager::The().ForceReport();
    EXPECT_TRUE(ReportManager::The().SendChanges());
    objects.busy = nullptr;
    objects.measureLogger = nullptr;
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_FALSE(busy.busy);
    EXPECT_EQ(logger.LastReportNumber(), 6u);
  });
}

TEST_F(ReportsWiringPass, AnUnregisteredAgentPostsNothingUntilItIsRegistered) {
  InFreshProcess([&] {
    LeaveAnUnsubscribeReport();
    ReportManager& reports = ReportManager::The();
    ControlManager::The().SetUnregistered(true);
    reports.ForceReport();
    EXPECT_FALSE(reports.SendChanges());
    EXPECT_TRUE(routes.Posts().empty());
    ControlManager::The().SetUnregistered(false);
    reports.ForceReport();
    EXPECT_TRUE(reports.SendChanges());
    EXPECT_EQ(routes.Posts().size(), 1u);
  });
}

// The stop stays set for the rest of the process.
class ReportsWiringStopped : public ReportsWiringPass {};

TEST_F(ReportsWiringStopped, AStopOfTheControlManagerAbortsTheReport) {
  InFreshProcess([&] {
    LeaveAnUnsubscribeReport();
    ControlManager::The().SetStopRequest(StopReason::ServiceStopRequest);
    ReportManager::The().ForceReport();
    EXPECT_FALSE(ReportManager::The().SendChanges());
    EXPECT_TRUE(routes.Posts().empty());
  });
}

class ReportsWiringArchiveServer : public ReportsWiring {
 protected:
  static void SetUpTestSuite() { s_client = zln_test::MakeTestCredentials("agent 4242", 79); }
  static void Setting(char const* name, std::string const& value) {
    MacintoshPlatform::ZLNClientSettingStore().SetString(UTF8Ref(name), UTF8Ref(value));
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }
  void TearDown() override {
    ClientAuthentication::ResetClientAuthentication(FileLocation(UTF8Ref(m_root + "/keys")));
    ReportsWiring::TearDown();
  }
  static inline EncryptionCredentials s_client;
};

TEST_F(ReportsWiringArchiveServer, SignsWithTheClientCertificateOnceTheAgentHoldsOne) {
  ArchiveServerPort& server = AgentArchiveServer();
  EXPECT_EQ(&AgentArchiveServer(), &server);
  EXPECT_EQ(server.AuthenticationCertificate(), nullptr);
  ClientAuthentication::SetClientKeyAndCert(s_client.PrivateKey(), s_client.Certificate(), s_client.Certificate(),
                                            nullptr);
  x509_st* const certificate = server.AuthenticationCertificate();
  ASSERT_NE(certificate, nullptr);
  EXPECT_EQ(X509_cmp(certificate, s_client.Certificate()), 0);
  ASSERT_NE(server.AuthenticationKey(), nullptr);
  EXPECT_EQ(EVP_PKEY_eq(server.AuthenticationKey(), s_client.PrivateKey()), 1);
  std::string const digest = server.SignatureDigestName();
  EXPECT_FALSE(digest.empty());
  EXPECT_TRUE(AllowableHashAlgorithms::The().IsSignatureAlgorithm(digest)) << digest;
}

TEST_F(ReportsWiringArchiveServer, GivesWayToNothingBeforeTheEvaluationContextExists) {
  EXPECT_NO_THROW(AgentArchiveServer().BalanceCpu());
}

TEST_F(ReportsWiringArchiveServer, TellsTheReportEncryptionOptionAsTheBuildReadsIt) {
  struct Case {
    char const* option;
    char const* told;
  };
  for (Case const& c : {Case{"required", "required"}, Case{"Optional", "optional"}, Case{"none", ""},
                        Case{"", ""}}) {
    Setting("_ZLNClient_Report_Encryption", c.option);
    EXPECT_EQ(AgentArchiveServer().ReportEncryption(), c.told) << c.option;
  }
}

// The build asks for the certificate and decides by the option; a failure to load it is none.
TEST_F(ReportsWiringArchiveServer, AnActionMastheadWithoutAnEncryptionCertificateGivesNone) {
  x509_st* certificate = reinterpret_cast<x509_st*>(1);
  EXPECT_NO_THROW(certificate = AgentArchiveServer().LoadEncryptionCertificate());
  EXPECT_EQ(certificate, nullptr);
}

TEST_F(ReportsWiringArchiveServer, AsksTheRegistrationGatesOfTheLastServerVersion) {
  OptionsManager::SetRegistrationServerVersionString("7.0.0.0");
  EXPECT_FALSE(AgentArchiveServer().IsArchive64Compatible());
  OptionsManager::SetRegistrationServerVersionString("11.0.0.1");
  EXPECT_TRUE(AgentArchiveServer().IsArchive64Compatible());
}

// The query manager is made once for the process; its suite releases it.
class ReportsWiringQueryManager : public ReportsWiring {
 protected:
  void TearDown() override {
    if (FastEvaluationManager::IsInitialized()) FastEvaluationManager::Release();
    ReportsWiring::TearDown();
  }
};

TEST_F(ReportsWiringQueryManager, StartsPausedAsTheOneInstance) {
  EXPECT_FALSE(FastEvaluationManager::IsInitialized());
  FastEvaluationManager* const manager = StartAgentFastEvaluationManager(objects);
  ASSERT_NE(manager, nullptr);
  EXPECT_TRUE(FastEvaluationManager::IsInitialized());
  EXPECT_EQ(&FastEvaluationManager::The(), manager);
  EXPECT_TRUE(manager->IsPaused()) << "paused until the service function configures it";
  EXPECT_THROW(StartAgentFastEvaluationManager(objects), ExceptionPL);
}

}  // namespace
}  // namespace agent_wiring_reports_test
