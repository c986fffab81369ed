// How the agent's registration services tell relays apart.
#include "Client/ServiceLoop/Steps/AgentNetworkRegistration.h"

#include <gtest/gtest.h>

#include "Network/HostSelection/HostInfo.h"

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

}  // namespace

}  // namespace agent_network_registration_test
