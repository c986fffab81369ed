#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Client/UIChannel/IOManager/IOMan.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"
#include "tests/Client/UIChannel/IOManager/IOManTestSupport.h"

namespace ioman_items_test {

using namespace ioman_test_support;

UIMainArguments NoUIArguments(std::string const& folder, std::string const& holdMode = "") {
  UIMainArguments arguments;
  arguments.uiApplication = "/nonexistent/ui";
  arguments.uiFolder = folder;
  arguments.uiCacheFolder = folder + "/__UICache";
  arguments.userSettingsLocation = folder + "/UserSettings.db";
  arguments.uiEnableMode = "none";
  arguments.uiMissingHoldMode = holdMode;
  return arguments;
}

class RecordingDocuments : public IOManDocumentPorts {
 public:
  void ProcessInputMessage(IOMan& /*manager*/, UIMessage const& message) override {
    calls.push_back("message " + std::to_string(message.channelID) + " " + message.text);
    if (message.text == "bad") throw std::runtime_error("unreadable");
  }
  std::vector<std::string> calls;
};

class IOManItems : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_root.Path().empty()); }
  std::unique_ptr<IOMan> Make(IOManDocumentPorts* documents = nullptr, std::string const& holdMode = "") {
    IOManServices services;
    services.documents = documents;
    services.clock = [] { return FakeNow(); };
    services.startThread = false;
    auto manager = std::make_unique<IOMan>(m_queues.Refs(), NoUIArguments(m_root.Path(), holdMode), services);
    DrainCommands(m_queues.toCtrl);
    return manager;
  }
  IOChannel& AddChannel(IOMan& manager, std::uint32_t id) {
    auto* channel = new IOChannel(id, manager.InboundQueue(), manager, "ann", false);
    manager.Channels().emplace_back(channel);
    return *channel;
  }
  void Queue(std::unique_ptr<UIData> item) { m_queues.toIOMan.WriteMessage(item); }

  SessionRoot m_root;
  QueueSet m_queues;
};

TEST_F(IOManItems, TheListenerConfigurationAndThePowerSaveModesAreHandledHere) {
  std::unique_ptr<IOMan> const manager = Make();
  ITListener listener(*manager);
  auto configuration = std::make_unique<UIListenConfigData>();
  std::uint16_t const port = listener_test_support::FreePort();
  configuration->port = port;
  Queue(std::move(configuration));
  Queue(std::make_unique<UIStartDeepPowerSaveModeData>());
  manager->Process_UIMain_To_IOMan(listener, FakeNow());
  EXPECT_EQ(listener.Port(), port);
  EXPECT_EQ(manager->PowerSaveMode(), 2u);
  EXPECT_TRUE(manager->IsPowerSaveMode());
  manager->AlertClient();
  EXPECT_TRUE(m_queues.toCtrl.HasWakeFromDeepSleepCommand());
  m_queues.toCtrl.SetWakeFromDeepSleepCommand(false);
  Queue(std::make_unique<UIStartLightPowerSaveModeData>());
  manager->Process_UIMain_To_IOMan(listener, FakeNow());
  EXPECT_EQ(manager->PowerSaveMode(), 1u);
  manager->AlertClient();
  EXPECT_FALSE(m_queues.toCtrl.HasWakeFromDeepSleepCommand());
  Queue(std::make_unique<UIStartNormalPowerSaveModeData>());
  auto disabling = std::make_unique<UIListenConfigData>();
  disabling->listeningEnabled = false;
  Queue(std::move(disabling));
  manager->Process_UIMain_To_IOMan(listener, FakeNow());
  EXPECT_EQ(manager->PowerSaveMode(), 0u);
  EXPECT_FALSE(manager->IsPowerSaveMode());
  EXPECT_EQ(listener.State(), ListenerState::NotListening);
}

TEST_F(IOManItems, ThePortGetsEveryNonEmptyMessageInOrder) {
  RecordingDocuments documents;
  std::unique_ptr<IOMan> const manager = Make(&documents);
  for (char const* text : {"first", "", "bad", "last"}) manager->InboundQueue().WriteMessage(UIMessage{5, text});
  manager->Process_IThread_To_IOMan(FakeNow());
  EXPECT_EQ(documents.calls, (std::vector<std::string>{"message 5 first", "message 5 bad", "message 5 last"}));
  std::vector<std::string> const lines = DrainCommands(m_queues.toCtrl);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "debug A UI document from session 5 could not be handled: unreadable");
}

TEST_F(IOManItems, WithoutTheDocumentsAChildProgramReportIsReadAndOthersLoggedOnce) {
  std::unique_ptr<IOMan> const manager = Make();
  IOChannel& channel = AddChannel(*manager, 5);
  manager->InboundQueue().WriteMessage(
      UIMessage{5, "<UIToClient><ChildUIAppState><failed>true</failed></ChildUIAppState></UIToClient>"});
  manager->InboundQueue().WriteMessage(UIMessage{5, "<UIToClient><Ping/></UIToClient>"});
  manager->InboundQueue().WriteMessage(UIMessage{6, "<UIToClient><Ping/></UIToClient>"});
  manager->InboundQueue().WriteMessage(UIMessage{5, "ChildUIAppState"});
  manager->Process_IThread_To_IOMan(FakeNow());
  EXPECT_EQ(channel.GetChildAppState(), 2u);
  std::vector<std::string> const lines = DrainCommands(m_queues.toCtrl);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "debug UI documents from session 5 dropped: this agent handles no UI documents.");
  EXPECT_EQ(lines[1].rfind("debug A UI document from session 5 could not be handled: ", 0), 0u) << lines[1];
}

TEST_F(IOManItems, ChannelsAreInitialisedWhenReadyOrKilledOrDisabled) {
  std::unique_ptr<IOMan> const manager = Make();
  AddChannel(*manager, 1);  // starting: left alone
  AddChannel(*manager, 2).SetReady();
  AddChannel(*manager, 3).Kill(IOChannelStatus{30, 0, 0, 0});
  AddChannel(*manager, 4).SetDisabled(true);
  AddChannel(*manager, 5).SetInitialized();
  manager->InitializeNewIOChannels();
  std::vector<std::uint32_t> states;
  for (std::uint32_t id = 1; id <= 5; ++id) states.push_back(manager->FindIOChannel(id)->GetState());
  EXPECT_EQ(states, (std::vector<std::uint32_t>{0, 2, 2, 2, 2}));
}

struct CountRow {
  char const* holdMode;
  std::uint32_t ofInterest;
  std::uint32_t killedOrDisabled;
};
void PrintTo(CountRow const& row, std::ostream* out) { *out << "hold mode '" << row.holdMode << "'"; }

class IOManChannelCounts : public IOManItems, public ::testing::WithParamInterface<CountRow> {};

TEST_P(IOManChannelCounts, FollowTheHoldMode) {
  std::unique_ptr<IOMan> const manager = Make(nullptr, GetParam().holdMode);
  AddChannel(*manager, 1);                                    // neither started nor killed
  AddChannel(*manager, 2).Kill(IOChannelStatus{30, 0, 0, 0});  // killed
  AddChannel(*manager, 3).SetDisabled(true);                  // disabled
  EXPECT_EQ(manager->GetLoginCountOfInterest(false), GetParam().ofInterest);
  EXPECT_EQ(manager->GetLoginCountOfInterest(true), 0u);
  EXPECT_EQ(manager->GetKilledOrDisabledChannelCount(false), GetParam().killedOrDisabled);
  EXPECT_EQ(manager->GetKilledOrDisabledChannelCount(true), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modes, IOManChannelCounts,
                         ::testing::Values(CountRow{"all", 3, 2}, CountRow{"failed", 1, 1}, CountRow{"none", 0, 0}));

TEST_F(IOManItems, UsingTheLocaleRefreshesAtOnceAndRemovesKilledChannels) {
  std::unique_ptr<IOMan> const manager = Make();
  m_root.Write(5, "ann", 1000);
  manager->RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain), (std::vector<std::string>{"16:21#0", "26:5"}));
  manager->FindIOChannel(5)->Kill(IOChannelStatus{30, 0, 0, 1});
  gNow.fetch_add(3'000'000);
  manager->RefreshIOChannels(FakeNow());
  // Killed while launching, and no refresh is due yet.
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
  manager->SetUseLocale(true);
  EXPECT_TRUE(manager->GetUseLocale());
  gNow.fetch_add(3'000'000);
  manager->RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain), (std::vector<std::string>{"23:0/0#0", "25:5", "16:21#0", "26:5"}));
  manager->FindIOChannel(5)->Kill(IOChannelStatus{30, 0, 0, 1});
  gNow.fetch_add(3'000'000);
  manager->RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
}

TEST_F(IOManItems, AChildUIActiveSetsTheControlManagersOneShot) {
  std::unique_ptr<IOMan> const manager = Make();
  EXPECT_FALSE(m_queues.toCtrl.GetChildUIActiveOneShot());
  manager->SetChildUIActive();
  EXPECT_TRUE(m_queues.toCtrl.GetChildUIActiveOneShot());
  EXPECT_FALSE(m_queues.toCtrl.GetChildUIActiveOneShot());
}

}  // namespace ioman_items_test
