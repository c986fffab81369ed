// Configuring and resuming the fast-query manager from the agent's settings, with doubles for its
// ports and its thread launched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Daemon/ServiceLoop/Steps/BackgroundWorkers.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Client/UIChannel/Queues/UIDataQueue.h"
#include "Files/FileLocation.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"

namespace fast_query_resume_test {

namespace {

class Configuration : public QueryConfigurationPort {
 public:
  std::vector<std::string> Administrators() override { return {"cn=admin"}; }
  bool HasRestartCommand() override { return false; }
  bool PowerSaving() override { return false; }
};

class Fetcher : public QueryFetchPort {
 public:
  QueryFetchOutcome Fetch(std::string const&, std::string const&, std::size_t, std::function<bool()> const&) override {
    return {};
  }
};

class Poster : public ReportPoster {
 public:
  std::string ReportUrl() override { return ""; }
  ReportPostOutcome Post(std::string const&, std::string const&, std::function<bool()> const&) override { return {}; }
};

class FastQueryResume : public zln_test::LocalServicesFolder<> {
 protected:
  void TearDown() override {
    manager.Shutdown(5);
    LocalServicesFolder::TearDown();
  }

  UIDataQueue fromIOManager;
  UIDataQueue log;
  Configuration configuration;
  Fetcher fetcher;
  Poster poster;
  FastEvaluationManager manager{fromIOManager, log, "", true, configuration, fetcher, poster};
  FastQueryConfiguration held;
};

TEST_F(FastQueryResume, APausedManagerIsConfiguredAndRuns) {
  manager.Start();
  ASSERT_TRUE(manager.IsPaused() || manager.Pause(5));
  Instant const serverTime(std::int64_t{1'700'000'000} * 1'000'000);
  // No masthead at that place: neither certificate nor signatures, and no failure.
  ConfigureAndResumeFastEvaluationManager(manager, held, FileLocation(UTF8Ref(m_root + "/missing.avkm")), 42,
                                          "http://relay.example:52311/cgi-bin/report", "http://relay.example:52311",
                                          serverTime);
  EXPECT_FALSE(manager.IsPaused());
  FastEvaluationManagerData const& data = manager.Data();
  EXPECT_EQ(data.relayBaseUrl, "http://relay.example:52311");
  EXPECT_EQ(data.report.computerId, 42u);
  EXPECT_EQ(data.report.reportUrl, "http://relay.example:52311/cgi-bin/report");
  EXPECT_EQ(data.report.reportDate, serverTime);
  EXPECT_TRUE(data.report.encryptionCompatible);
  EXPECT_TRUE(data.report.signingCompatible);
  EXPECT_TRUE(data.report.strongestHashCompatible);
  EXPECT_EQ(data.report.encryptionCertificate, nullptr);
  EXPECT_EQ(data.actionSiteSignatures, nullptr);
  EXPECT_FALSE(data.storageFolder.empty());
  EXPECT_FALSE(held.haveSignatures);
}

}  // namespace

}  // namespace fast_query_resume_test
