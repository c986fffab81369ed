// How the agent's registration services tell relays apart.
#include "Client/Daemon/ServiceLoop/Steps/AgentNetworkRegistration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Core/BackgroundWorker.h"
#include "Files/FileLocation.h"
#include "Network/HostSelection/HostInfo.h"
#include "tests/TestRoot.h"

namespace agent_network_registration_test {

namespace {

HostInfo Relay(char const* name, std::uint16_t port) {
  HostInfo host;
  host.name = CopiedUString<UTF8>(UTF8Ref(name));
  host.port = port;
  return host;
}

TEST(RelayIdentities, TellNamePortAndAddressApart) {
  HostInfo const relay = Relay("relay.example.", 52311);
  EXPECT_EQ(IdentityOf(relay), IdentityOf(Relay("relay.example.", 52311)));
  EXPECT_NE(IdentityOf(relay), IdentityOf(Relay("relay.example.", 52312)));
  EXPECT_NE(IdentityOf(relay), IdentityOf(Relay("other.example.", 52311)));
  HostInfo moved = relay;
  moved.address.SetValid(true);
  EXPECT_NE(IdentityOf(relay), IdentityOf(moved));
  // What the host was last measured or ranked at is no part of it.
  HostInfo reranked = relay;
  reranked.priority = 9;
  EXPECT_EQ(IdentityOf(relay), IdentityOf(reranked));
}

// A worker with nothing to do, its thread running.
class IdleWorker : public BackgroundWorker {
 public:
  IdleWorker() : BackgroundWorker(false) { Launch(); }
  ~IdleWorker() override { Shutdown(5); }

 protected:
  std::uint32_t DoWork() override { return 100; }
};

TEST(AgentRegistrationObjects, TheServiceFunctionsOwnObjectsAreUsed) {
  int rebuilt = 0;
  int read = 0;
  IdleWorker upload;
  IdleWorker fastQuery;
  AgentLoopObjects objects;
  objects.rebuildAuth = [&] { ++rebuilt; };
  objects.readComputerId = [&] { ++read; };
  objects.upload = &upload;
  objects.fastQuery = &fastQuery;
  AgentNetworkRegistrationServices services(objects);
  services.RebuildAuthenticationHandler();
  services.ReadComputerId();
  EXPECT_EQ(rebuilt, 1);
  EXPECT_EQ(read, 1);
  for (int i = 0; i < 50 && (upload.IsPaused() || fastQuery.IsPaused()); ++i) usleep(20'000);
  EXPECT_TRUE(services.UploadRunning());
  EXPECT_TRUE(services.FastQueryRunning());
  services.PauseUpload();
  EXPECT_FALSE(services.UploadRunning());
  EXPECT_TRUE(services.FastQueryRunning());
  services.PauseFastQuery();
  EXPECT_FALSE(services.FastQueryRunning());
  EXPECT_TRUE(upload.IsPaused());
}

TEST(AgentRegistrationObjects, AChangedCredentialConfigurationIsToldOnce) {
  zln_test::TestRoot const folderRoot("zln-keys");
  ASSERT_FALSE(folderRoot.Path().empty());
  char const* const folder = folderRoot.Path().c_str();
  AgentNetworkRegistrationServices services(AgentLoopObjects{});
  ClientAuthentication::ResetClientAuthentication(FileLocation(UTF8Ref(folder)));
  EXPECT_TRUE(services.AuthenticationConfigurationChanged());
  EXPECT_FALSE(services.AuthenticationConfigurationChanged());
  rmdir(folder);
}

TEST(AgentRegistrationObjects, TheGatherRequestsGoToTheControlManager) {
  ControlManager& control = ControlManager::The();
  control.ClearGatherPending();
  AgentNetworkRegistrationServices services(AgentLoopObjects{});
  services.SetGatherActionAndMailboxPending();
  EXPECT_TRUE(control.GetGatherActionPending());
  EXPECT_TRUE(control.GetGatherMailboxPending());
  EXPECT_FALSE(control.GetGatherAllPending());
  services.SetGatherAllPending();
  EXPECT_TRUE(control.GetGatherAllPending());
  control.ClearGatherPending();
}

TEST(AgentRegistrationObjects, MissingObjectsAreNotUsed) {
  AgentNetworkRegistrationServices services(AgentLoopObjects{});
  EXPECT_NO_THROW(services.RebuildAuthenticationHandler());
  EXPECT_NO_THROW(services.ReadComputerId());
  EXPECT_FALSE(services.UploadRunning());
  EXPECT_FALSE(services.FastQueryRunning());
  EXPECT_NO_THROW(services.PauseUpload());
  EXPECT_NO_THROW(services.PauseFastQuery());
  EXPECT_NO_THROW(services.PauseHttpServer());
  EXPECT_FALSE(services.DirectSubnetDownloads());
}

}  // namespace

}  // namespace agent_network_registration_test
