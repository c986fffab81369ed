#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Client/CommandListener/Driver/ListenerDriver.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "tests/Client/CommandListener/ListenerTestSupport.h"

namespace listener_driver_test {

using namespace listener_test_support;

class RecordingRouting : public ListenerCommandRouting {
 public:
  void PushNotification(ControlCommand const& command) override { routed.push_back("push " + command.text); }
  void ForwardMessage(ControlCommand const& command) override { routed.push_back("forward " + command.text); }
  void PreparePersistentConnection() override { routed.push_back("prepare"); }
  void ReceivedCommand(ControlCommand const& command) override { routed.push_back("peer " + command.text); }
  std::vector<std::string> routed;
};

struct Queues {
  UIDataQueue configurations;
  UIDataQueue control;
  UIDataQueue fastQueries;
  ListenerDriverQueues Refs() { return {configurations, control, fastQueries}; }
};

// The commands and log lines waiting in the queue, as "command {id} {text}" and "log {text}".
std::vector<std::string> Drain(UIDataQueue& queue) {
  std::vector<std::string> items;
  for (std::unique_ptr<UIData> item; queue.ReadMessage(item);) {
    if (auto const* command = dynamic_cast<UICommandData const*>(item.get()))
      items.push_back("command " + std::to_string(command->commandID) + " " + command->argumentBytes);
    else if (auto const* line = dynamic_cast<UILogData const*>(item.get()))
      items.push_back("log " + line->message);
  }
  return items;
}

struct RouteCase {
  char const* name;
  std::uint32_t id;
  // Where the command lands: control queue, fast-query queue, routing; and whether the wake
  // flag goes up.
  std::vector<std::string> control;
  std::vector<std::string> fastQueries;
  std::vector<std::string> routed;
  bool wake;
};
void PrintTo(RouteCase const& c, std::ostream* out) { *out << c.name; }

class ListenerDriverRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(ListenerDriverRoutes, SendEachCommandWhereItBelongs) {
  RouteCase const& c = GetParam();
  Queues queues;
  RecordingRouting routing;
  ListenerDriver driver(queues.Refs(), {}, &routing);
  ControlCommand command;
  command.id = static_cast<ClientCommandID>(c.id);
  command.text = "text";
  command.argument2 = 3;
  command.payload[0] = 'p';
  command.payload[1] = 'a';
  command.payload[2] = 'y';
  driver.ITListenerCommand(command);
  std::vector<std::string> control = Drain(queues.control);
  // The log line of command 28 comes first.
  if (c.id == 28) {
    ASSERT_FALSE(control.empty());
    EXPECT_EQ(control.front(), "log Open Persistent Connection command received.");
    control.erase(control.begin());
  }
  EXPECT_EQ(control, c.control);
  EXPECT_EQ(Drain(queues.fastQueries), c.fastQueries);
  EXPECT_EQ(routing.routed, c.routed);
  EXPECT_EQ(queues.control.HasWakeFromDeepSleepCommand(), c.wake);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ListenerDriverRoutes,
    ::testing::Values(RouteCase{"Gather", 9, {"command 9 text"}, {}, {}, false},
                      RouteCase{"WakeFromDeepSleep", 22, {"command 22 text"}, {}, {}, true},
                      RouteCase{"FastQuery", 23, {}, {"command 23 text"}, {}, false},
                      RouteCase{"PushNotification", 24, {}, {}, {"push text"}, false},
                      RouteCase{"PersistentForward", 26, {}, {}, {"forward text"}, false},
                      RouteCase{"OpenPersistentConnection", 28, {}, {}, {"prepare"}, false},
                      RouteCase{"PeerCommand", 29, {}, {}, {"peer text"}, false},
                      RouteCase{"PeerDownload", 30, {"command 30 pay"}, {}, {}, false},
                      RouteCase{"PeerSiteDownload", 31, {"command 31 pay"}, {}, {}, false},
                      RouteCase{"Unnamed", 77, {"command 77 text"}, {}, {}, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(ListenerDriverThread, WithoutRoutingThePeerAndConnectionCommandsAreDroppedWithADebugLine) {
  Queues queues;
  ListenerDriver driver(queues.Refs(), {}, nullptr);
  ControlCommand command;
  command.id = ClientCommandID::PeerCommand;
  driver.ITListenerCommand(command);
  EXPECT_EQ(Drain(queues.control),
            std::vector<std::string>{
                "log Command 29 dropped: neither the peer feature nor the persistent connection runs in this process."});
}

TEST(ListenerDriverThread, ItsThreadAppliesTheConfigurationAndHandsDatagramsToTheControlQueue) {
  Queues queues;
  ListenerDriver driver(queues.Refs(), {}, nullptr);
  std::uint16_t const port = FreePort();
  std::unique_ptr<UIData> other = std::make_unique<UIEndQuietModeData>();
  queues.configurations.WriteMessage(other);
  auto configuration = std::make_unique<UIListenConfigData>();
  configuration->port = port;
  std::unique_ptr<UIData> item = std::move(configuration);
  queues.configurations.WriteMessage(item);
  driver.Start();
  Sender const sender;
  bool arrived = false;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (std::uint32_t sequence = 1; !arrived && std::chrono::steady_clock::now() < deadline; ++sequence) {
    sender.Send(Header11(sequence, 8, 1, 2), port);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (std::string const& line : Drain(queues.control)) arrived = arrived || line == "command 8 UDP";
  }
  driver.Stop();
  EXPECT_TRUE(arrived) << "no command reached the control manager's queue";
  EXPECT_FALSE(queues.configurations.IsPendingMessage());
}

TEST(ListenerDriverThread, ADisablingConfigurationStopsTheListening) {
  Queues queues;
  ListenerDriver driver(queues.Refs(), {}, nullptr);
  auto enable = std::make_unique<UIListenConfigData>();
  enable->port = FreePort();
  std::unique_ptr<UIData> item = std::move(enable);
  queues.configurations.WriteMessage(item);
  driver.RunOnce();
  EXPECT_EQ(g_vSocketsToUse.size(), 1u);
  auto disable = std::make_unique<UIListenConfigData>();
  disable->listeningEnabled = false;
  item = std::move(disable);
  queues.configurations.WriteMessage(item);
  driver.RunOnce();
  EXPECT_TRUE(g_vSocketsToUse.empty());
  std::vector<std::string> const lines = Drain(queues.control);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "log ShutdownListener"), lines.end());
}

}  // namespace listener_driver_test
