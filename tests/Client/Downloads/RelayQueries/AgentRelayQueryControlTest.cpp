#include "Client/Downloads/RelayQueries/RelayQueryControl.h"

#include <gtest/gtest.h>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Network/Address/IPAddressText.h"

namespace agent_relay_query_control_test {
namespace {

TEST(AgentRelayQueryControl, ReadsAndStopsTheControlManager) {
  ControlManager control;
  AgentRelayQueryControl const reader(control);
  control.SetUnregistered(true);
  EXPECT_TRUE(reader.IsUnregistered());
  control.SetUnregistered(false);
  EXPECT_FALSE(reader.IsUnregistered());
  control.SetConnectedAddress("10.1.2.3");
  EXPECT_EQ(reader.ConnectedAddress(), control.GetConnectedAddress());
  EXPECT_FALSE(reader.StopRequested());

  AgentRelayQueryControl stopper(control);
  stopper.StopForFatalCommunicationError();
  EXPECT_TRUE(reader.StopRequested());
  EXPECT_EQ(control.GetStopReason(), 31u);
}

}  // namespace
}  // namespace agent_relay_query_control_test
