// The workers' configuration: the administrators the fast-query manager accepts, over the agent's
// own settings store, and the HTTP-server manager over a double of its port.
#include "Client/Daemon/ServiceLoop/Steps/BackgroundWorkers.h"

#include "Client/Daemon/ServiceLoop/Steps/AgentQueryConfiguration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/FileLocation.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"

namespace background_workers_test {

namespace {

using Names = std::vector<std::string>;

class Administrators : public zln_test::LocalServicesFolder<> {
 protected:
  void Put(char const* name, char const* value) {
    m_stores->Settings().Set(UTF8Ref("Administrators"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
  }
};

TEST_F(Administrators, OnlyAnExactAllowGrants) {
  Put("cn=first", "allow");
  Put("cn=capital", "Allow");
  Put("cn=padded", "allow ");
  Put("cn=deny", "deny");
  Put("cn=second", "allow");
  Put("cn=removed", "allow");
  m_stores->Settings().Clear(UTF8Ref("Administrators"), UTF8Ref("cn=removed"), Instant::Now());
  Names names = AllowedAdministrators(m_stores->Settings());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (Names{"cn=first", "cn=second"}));
}

TEST_F(Administrators, TheFastQueryManagerIsToldTheAgentsOwn) {
  Put("cn=operator", "allow");
  Put("cn=other", "Allow");
  AgentQueryConfiguration configuration;
  EXPECT_EQ(configuration.Administrators(), Names{"cn=operator"});
  // No IO manager in this process: no power saving, no restart waiting.
  EXPECT_FALSE(configuration.PowerSaving());
  EXPECT_FALSE(configuration.HasRestartCommand());
}

TEST_F(Administrators, NoSectionNoAdministrators) { EXPECT_TRUE(AllowedAdministrators(m_stores->Settings()).empty()); }

class RecordingServer : public HttpServerWorkerPort, public HttpServerConfigurationSource {
 public:
  bool IsPaused() override { return paused; }
  bool Pause(unsigned seconds) override {
    calls.push_back("pause " + std::to_string(seconds));
    paused = true;
    return true;
  }
  bool Resume(unsigned seconds) override {
    calls.push_back("resume " + std::to_string(seconds));
    paused = false;
    return true;
  }
  void SetMastheadLocation(FileLocation const& masthead) override {
    calls.push_back("masthead " + std::string(AsStringView(masthead.Path())));
  }
  void RefreshHttpServerConfiguration() override { calls.push_back("refresh-configuration"); }
  bool ShouldStartHttpServer() override { return shouldStart; }
  bool KintraEnabled() override { return kintra; }
  bool ScannerLocationExists() override { return scanner; }
  void ConfigureScanner() override { calls.push_back("configure-scanner"); }
  void RefreshHttpServerControls() override { calls.push_back("refresh-controls"); }
  FileLocation ActionMasthead() override { return FileLocation(UTF8Ref("/agent/actionsite.avkm")); }

  bool paused = true, shouldStart = true, kintra = false, scanner = false;
  std::vector<std::string> calls;
};

struct ServerCase {
  char const* what;
  bool kintra, scanner, shouldStart;
  std::vector<std::string> calls;
};

void PrintTo(ServerCase const& c, std::ostream* out) { *out << c.what; }

class HttpServer : public ::testing::TestWithParam<ServerCase> {};

TEST_P(HttpServer, IsConfiguredAndResumedOnlyWhenNeeded) {
  ServerCase const& c = GetParam();
  RecordingServer server;
  server.kintra = c.kintra;
  server.scanner = c.scanner;
  server.shouldStart = c.shouldStart;
  ConfigureAndResumeHttpServerManager(server, server);
  EXPECT_EQ(server.calls, c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Needs, HttpServer,
    ::testing::Values(
        ServerCase{"neither Kintra nor a scanner", false, false, true, {}},
        ServerCase{"Kintra",
                   true,
                   false,
                   true,
                   {"refresh-controls", "masthead /agent/actionsite.avkm", "refresh-configuration", "resume 30"}},
        ServerCase{"a scanner folder",
                   false,
                   true,
                   true,
                   {"configure-scanner", "refresh-controls", "masthead /agent/actionsite.avkm", "refresh-configuration",
                    "resume 30"}},
        ServerCase{"a server that should not start",
                   true,
                   false,
                   false,
                   {"refresh-controls", "masthead /agent/actionsite.avkm", "refresh-configuration"}}));

TEST(HttpServerPause, OnlyARunningServerIsPaused) {
  RecordingServer server;
  PauseHttpServerManager(server);
  EXPECT_TRUE(server.calls.empty());
  server.paused = false;
  PauseHttpServerManager(server);
  EXPECT_EQ(server.calls, std::vector<std::string>{"pause 1"});
}

}  // namespace

}  // namespace background_workers_test
