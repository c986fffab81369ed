#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/IOManager/UIMainServices.h"
#include "Core/Threadable.h"
#include "tests/Client/Daemon/CommandListener/ListenerTestSupport.h"
#include "tests/Client/UIChannel/IOManager/IOManTestSupport.h"

namespace ioman_test {

using namespace ioman_test_support;
using listener_test_support::Append;
using listener_test_support::Append32;
using listener_test_support::Bytes;
using listener_test_support::TextDatagram;

constexpr std::int64_t kSecondUs = 1'000'000;

void Advance(std::int64_t seconds) { gNow.fetch_add(seconds * kSecondUs); }

UIMainArguments Arguments(std::string const& folder, std::string const& script, std::string const& enableMode = "",
                          std::string const& holdMode = "") {
  UIMainArguments arguments;
  arguments.uiApplication = ZLN_UI_STAND_IN;
  arguments.uiArgument = script;
  arguments.uiFolder = folder;
  arguments.uiCacheFolder = folder + "/__UICache";
  arguments.userSettingsLocation = folder + "/UserSettings.db";
  arguments.uiEnableMode = enableMode;
  arguments.uiMissingHoldMode = holdMode;
  return arguments;
}

class RecordingPorts;
IOManServices TestServices(RecordingPorts* ports = nullptr);

IOManServices TestServices(IOManCommandPorts* commands, ScannerNotificationPort* scanner) {
  IOManServices services;
  services.commands = commands;
  services.scanner = scanner;
  services.clock = [] { return FakeNow(); };
  services.startThread = false;
  return services;
}

// The channels' clock follows the test's for every test of this program.
class ChannelClock : public ::testing::Environment {
 public:
  void SetUp() override { IOChannel::SetClock(&FakeNow); }
  void TearDown() override { IOChannel::SetClock(nullptr); }
};
::testing::Environment* const gChannelClock = ::testing::AddGlobalTestEnvironment(new ChannelClock);

// ---------------------------------------------------------------------------------------------
// Without processes: the enable mode "none" starts no UI, so any user name will do.

class IOManWithoutUI : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(m_root.Path().empty()); }
  std::unique_ptr<IOMan> Make(std::string const& enableMode = "NONE", std::string const& holdMode = "") {
    return std::make_unique<IOMan>(m_queues.Refs(), Arguments(m_root.Path(), "", enableMode, holdMode), TestServices());
  }
  SessionRoot m_root;
  QueueSet m_queues;
};

TEST_F(IOManWithoutUI, ModesAreReadWithoutRegardToCase) {
  struct Row {
    char const* enable;
    char const* hold;
    std::uint32_t enableMode;
    std::uint32_t holdMode;
  };
  for (Row const& row : {Row{"", "", 0, 1}, Row{"LOCAL", "ALL", 1, 2}, Row{"None", "none", 2, 0},
                         Row{"remote", "failed", 0, 1}, Row{"nonE", "All", 2, 2}, Row{"xone", "xll", 0, 1},
                         Row{"locals", "alls", 0, 1}}) {
    std::unique_ptr<IOMan> const manager = Make(row.enable, row.hold);
    EXPECT_EQ(manager->UIEnableMode(), row.enableMode) << row.enable;
    EXPECT_EQ(manager->UIMissingHoldMode(), row.holdMode) << row.hold;
    EXPECT_TRUE(manager->UIVersionMatches());
  }
}

TEST_F(IOManWithoutUI, AStoreThatIsNotADatabaseIsLoggedAndTheManagerRunsWithoutIt) {
  {
    std::ofstream out(m_root.Path() + "/UserSettings.db");
    out << std::string(4096, 'z');
  }
  std::unique_ptr<IOMan> const manager = Make();
  EXPECT_EQ(manager->GetUserSettings(), nullptr);
  std::vector<std::string> const lines = DrainCommands(m_queues.toCtrl);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("log UserSettings failed to initialize: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("not a database"), std::string::npos) << lines[0];
  m_root.Write(5, "ann", 1000);
  manager->RefreshIOChannels(FakeNow());
  EXPECT_EQ(manager->Channels().size(), 1u);
  EXPECT_EQ(manager->GetLocalLoginCount(), 1u);
}

TEST_F(IOManWithoutUI, AnActionHistoryThatCannotOpenIsLoggedAndLeftOut) {
  UIMainArguments arguments = Arguments(m_root.Path(), "", "NONE");
  arguments.openActionHistory = true;
  // A folder where the database file should be.
  arguments.actionHistoryLocation = m_root.Path() + "/history";
  std::filesystem::create_directories(arguments.actionHistoryLocation + "/inside");
  IOMan manager(m_queues.Refs(), arguments, TestServices());
  EXPECT_EQ(manager.GetActionHistory(), nullptr);
  EXPECT_NE(manager.GetUserSettings(), nullptr);
  std::vector<std::string> const lines = DrainCommands(m_queues.toCtrl);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("log ActionHistoryIO failed to initialize: ", 0), 0u) << lines.back();
}

TEST_F(IOManWithoutUI, AnActionHistoryIsOpenedOnlyWhenAsked) {
  UIMainArguments arguments = Arguments(m_root.Path(), "", "NONE");
  arguments.actionHistoryLocation = m_root.Path() + "/ActionHistory.db";
  EXPECT_EQ(IOMan(m_queues.Refs(), arguments, TestServices()).GetActionHistory(), nullptr);
  arguments.openActionHistory = true;
  EXPECT_NE(IOMan(m_queues.Refs(), arguments, TestServices()).GetActionHistory(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(arguments.actionHistoryLocation));
}

TEST_F(IOManWithoutUI, TheStoreIsOpenedAtTheGivenLocation) {
  std::unique_ptr<IOMan> manager = Make();
  ASSERT_NE(manager->GetUserSettings(), nullptr);
  manager->GetUserSettings()->SetSetting("ann", "Theme", "dark");
  manager.reset();
  EXPECT_EQ(UserSettings(FileLocation(UTF8Ref(m_root.Path() + "/UserSettings.db"))).GetSetting("ann", "Theme"), "dark");
  EXPECT_TRUE(DrainCommands(m_queues.toCtrl).empty());
}

std::unique_ptr<UIActionData> Action(std::uint64_t id) {
  auto action = std::make_unique<UIActionData>();
  action->actionID = id;
  return action;
}

struct HoldCase {
  char const* holdMode;
  // What comes back of an action that needs a user, when the only channel is disabled.
  std::vector<std::string> returned;
};
void PrintTo(HoldCase const& row, std::ostream* out) { *out << "hold mode '" << row.holdMode << "'"; }

class IOManHoldModes : public IOManWithoutUI, public ::testing::WithParamInterface<HoldCase> {};

TEST_P(IOManHoldModes, DecideWhetherADisabledSessionIsAUserOfInterest) {
  std::unique_ptr<IOMan> const manager = Make("NONE", GetParam().holdMode);
  auto withCommand = Action(1);
  withCommand->needsLoggedInUser = true;
  withCommand->postActionCommand = 28;
  auto withoutCommand = Action(2);
  withoutCommand->needsLoggedInUser = true;
  auto includingRemote = Action(3);
  includingRemote->needsLoggedInUser = true;
  includingRemote->includeRemoteSessions = true;
  manager->AppendPendingAction(std::move(withCommand));
  manager->AppendPendingAction(std::move(withoutCommand));
  manager->AppendPendingAction(std::move(includingRemote));
  m_root.Write(5, "ann", 1000);
  manager->RefreshIOChannels(FakeNow());
  std::vector<std::string> items = Drain(m_queues.toUIMain);
  ASSERT_GE(items.size(), 2u);
  EXPECT_EQ(items[0], "16:21#0");
  EXPECT_EQ(items[1], "26:5");
  items.erase(items.begin(), items.begin() + 2);
  EXPECT_EQ(items, GetParam().returned);
  EXPECT_EQ(manager->PendingActions().size(), 3 - GetParam().returned.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, IOManHoldModes,
                         ::testing::Values(HoldCase{"failed", {"1:1 accepted", "1:2 no user", "1:3 no user"}},
                                           HoldCase{"none", {"1:1 accepted", "1:2 no user", "1:3 no user"}},
                                           HoldCase{"all", {}}));

TEST_F(IOManWithoutUI, ConstraintStatesChangeOncePerChange) {
  std::unique_ptr<IOMan> const manager = Make();
  auto watching = Action(3);
  watching->watchesSessionConstraint = true;
  auto other = Action(4);
  auto remoteOnly = Action(6);
  remoteOnly->watchesSessionConstraint = true;
  remoteOnly->userGroup = "L:staff";
  manager->AppendPendingAction(std::move(watching));
  manager->AppendPendingAction(std::move(other));
  manager->AppendPendingAction(std::move(remoteOnly));
  m_root.Write(5, "ann", 1000);
  manager->RefreshIOChannels(FakeNow());
  // The new channel is not initialised yet.
  EXPECT_EQ(Drain(m_queues.toUIMain), (std::vector<std::string>{"16:21#0", "26:5", "35:3=4", "35:4=4", "35:6=4"}));
  manager->InitializeNewIOChannels();
  EXPECT_EQ(manager->Channels().front()->GetState(), 2u);
  // The disabled channel fixes the deadlines of the requests it could have shown.
  EXPECT_EQ(Drain(m_queues.toUIMain), (std::vector<std::string>{"10:3", "10:4"}));
  m_root.Write(7, "bob", 1001);
  Advance(31);
  manager->RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain), (std::vector<std::string>{"16:21#0", "26:7", "35:3=217"}));
  // Nothing changes without a change of the sessions.
  Advance(31);
  manager->RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
  m_root.Write(8, "cy", 1002);
  Advance(31);
  manager->RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain), (std::vector<std::string>{"16:21#0", "26:8"}));
  EXPECT_EQ(manager->PendingActions().size(), 3u);
}

TEST_F(IOManWithoutUI, AnAvailabilityCheckIsAnsweredWhenAnApplicableChannelIsInitialised) {
  std::unique_ptr<IOMan> const manager = Make();
  auto staff = Action(11);
  staff->availabilityCheckOnly = true;
  staff->userGroup = "L:staff";
  auto anyone = Action(12);
  anyone->availabilityCheckOnly = true;
  manager->AppendPendingAction(std::move(staff));
  manager->AppendPendingAction(std::move(anyone));
  m_root.Write(5, "ann", 1000);
  manager->RefreshIOChannels(FakeNow());
  Drain(m_queues.toUIMain);
  manager->InitializeNewIOChannels();
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{"1:12 accepted"});
  ASSERT_EQ(manager->PendingActions().size(), 1u);
  EXPECT_EQ(manager->PendingActions().front()->actionID, 11u);
}

// Routing over channels that run no UI: what SendToSingleIOChannel accepts.
struct RouteCase {
  char const* label;
  bool initialised;
  bool killed;
  bool disabled;
  bool delivered;
};
void PrintTo(RouteCase const& row, std::ostream* out) { *out << row.label; }

class IOManRouting : public IOManWithoutUI, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(IOManRouting, ReachesTheFirstChannelOnlyWhileItIsInitialisedLiveAndEnabled) {
  RouteCase const& row = GetParam();
  std::unique_ptr<IOMan> const manager = Make();
  auto* first = new IOChannel(5, manager->InboundQueue(), *manager, "ann", false);
  auto* second = new IOChannel(6, manager->InboundQueue(), *manager, "bob", false);
  manager->Channels().emplace_back(first);
  manager->Channels().emplace_back(second);
  second->SetInitialized();
  if (row.killed) first->Kill(IOChannelStatus{30, 0, 0, 0});
  if (row.initialised) first->SetInitialized();
  if (row.disabled) first->SetDisabled(true);
  EXPECT_EQ(manager->SendToIOChannel(0, "<ClientToUI/>"), row.delivered);
  EXPECT_FALSE(manager->SendToIOChannel(1, "<ClientToUI/>"));
  EXPECT_EQ(manager->FindIOChannel(6), second);
  EXPECT_EQ(manager->FindIOChannel(7), nullptr);
  bool disabledSeen = false;
  EXPECT_TRUE(manager->SendToIOChannels("<ClientToUI/>", "", false, disabledSeen, nullptr));
  EXPECT_EQ(disabledSeen, row.disabled);
  disabledSeen = false;
  EXPECT_EQ(manager->SendToIOChannels("<ClientToUI/>", "", false, disabledSeen, second), row.delivered);
  EXPECT_FALSE(manager->SendToIOChannels("<ClientToUI/>", "L:staff", true, disabledSeen, nullptr));
  EXPECT_FALSE(manager->SendToSingleIOChannel("<ClientToUI/>", nullptr));
}

INSTANTIATE_TEST_SUITE_P(Channels, IOManRouting,
                         ::testing::Values(RouteCase{"initialised_live_enabled", true, false, false, true},
                                           RouteCase{"not_initialised", false, false, false, false},
                                           RouteCase{"killed", true, true, false, false},
                                           RouteCase{"disabled", true, false, true, false}),
                         [](auto const& info) { return std::string(info.param.label); });

struct FilterCase {
  char const* filter;
  bool accepted;
};
void PrintTo(FilterCase const& row, std::ostream* out) { *out << "'" << row.filter << "'"; }

class IOManGroupFilters : public IOManWithoutUI, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(IOManGroupFilters, AcceptOnlyTheEmptyFilterOnThisPlatform) {
  std::unique_ptr<IOMan> const manager = Make();
  auto* channel = new IOChannel(5, manager->InboundQueue(), *manager, "ann", false);
  manager->Channels().emplace_back(channel);
  EXPECT_EQ(manager->IsGroupMember(*channel, GetParam().filter), GetParam().accepted);
  EXPECT_EQ(manager->IsApplicableChannel(channel, false, GetParam().filter), GetParam().accepted);
  EXPECT_FALSE(manager->IsApplicableChannel(nullptr, true, ""));
}

INSTANTIATE_TEST_SUITE_P(Filters, IOManGroupFilters,
                         ::testing::Values(FilterCase{"", true}, FilterCase{"L:staff", false},
                                           FilterCase{"l:staff,D:corp,admins", false}, FilterCase{"x", false},
                                           FilterCase{",L:staff", false}, FilterCase{"Q:any", false}));

// Deadlines over channels that run no UI.
struct DeadlineCase {
  char const* label;
  // Channels as "k" killed, "d" disabled, "l" live; each initialised.
  std::string channels;
  std::uint32_t localLogins;
  bool watches;
  std::int32_t command;
  // Whether the action comes back at its deadline, and how.
  std::vector<std::string> atDeadline;
  std::uint32_t remoteLogins = 0;
  bool includeRemote = false;
  // Left as the item is made when false.
  bool deadlineBehaviour = true;
};
void PrintTo(DeadlineCase const& row, std::ostream* out) { *out << row.label; }

class IOManDeadlines : public IOManWithoutUI, public ::testing::WithParamInterface<DeadlineCase> {};

TEST_P(IOManDeadlines, ReturnAnActionWhoseUIIsMissingAtItsDeadline) {
  DeadlineCase const& row = GetParam();
  std::unique_ptr<IOMan> const manager = Make();
  std::uint32_t id = 5;
  for (char kind : row.channels) {
    auto* channel = new IOChannel(id++, manager->InboundQueue(), *manager, "ann", false);
    manager->Channels().emplace_back(channel);
    if (kind == 'k') channel->Kill(IOChannelStatus{30, 0, 0, 0});
    if (kind == 'd') channel->SetDisabled(true);
    channel->SetInitialized();
  }
  manager->SetLoginCounts(row.localLogins, row.remoteLogins);
  Instant const deadline = FakeNow() + TimeInterval(600 * kSecondUs);
  auto action = Action(7);
  action->watchesSessionConstraint = row.watches;
  if (row.deadlineBehaviour) action->hasDeadlineBehaviour = true;
  action->includeRemoteSessions = row.includeRemote;
  action->postActionCommand = row.command;
  action->deadline = TimeObject(deadline, TimeZone(3600));
  manager->AppendPendingAction(std::move(action));
  manager->FindEarliestDeadline();
  bool const enforced = !row.atDeadline.empty();
  EXPECT_EQ(manager->EarliestDeadline(), enforced ? deadline : IOMan::kNoDeadline);
  manager->EnforceDeadlines(deadline - TimeInterval(kSecondUs));
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
  EXPECT_EQ(manager->EarliestDeadline(), enforced ? deadline : IOMan::kNoDeadline);
  manager->EnforceDeadlines(deadline);
  EXPECT_EQ(Drain(m_queues.toUIMain), row.atDeadline);
  EXPECT_EQ(manager->PendingActions().size(), enforced ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IOManDeadlines,
    ::testing::Values(DeadlineCase{"every_channel_killed", "kk", 1, true, 0, {"1:7 no user"}},
                      DeadlineCase{"killed_and_disabled_with_a_command", "kd", 1, true, 29, {"1:7 accepted"}},
                      DeadlineCase{"one_live_channel", "kl", 1, true, 0, {}},
                      DeadlineCase{"no_channel", "", 1, true, 0, {}},
                      DeadlineCase{"no_local_login", "kk", 0, true, 0, {}},
                      DeadlineCase{"constraint_not_watched", "kk", 1, false, 0, {}},
                      DeadlineCase{"no_deadline_behaviour", "kk", 1, true, 0, {}, 0, false, false},
                      DeadlineCase{"only_a_remote_login_for_a_local_action", "kk", 0, true, 0, {}, 1, false},
                      DeadlineCase{"a_remote_login_for_an_action_of_every_session", "kk", 0, true, 0, {"1:7 no user"}, 1,
                                   true}),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(IOManWithoutUI, OnlyTheChannelWhoseSessionEndedIsRemoved) {
  std::unique_ptr<IOMan> const manager = Make();
  m_root.Write(5, "ann", 1000);
  m_root.Write(7, "bob", 1001);
  manager->RefreshIOChannels(FakeNow());
  Drain(m_queues.toUIMain);
  m_root.Remove(5);
  Advance(31);
  manager->RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain, true), (std::vector<std::string>{"23:0/0#0 ann", "25:5"}));
  ASSERT_EQ(manager->Channels().size(), 1u);
  EXPECT_EQ(manager->Channels().front()->ChannelID(), 7u);
}

struct ChildUICase {
  std::uint32_t ozkV2Mode;
  std::uint32_t childAppState;
};
void PrintTo(ChildUICase const& row, std::ostream* out) { *out << "mode " << row.ozkV2Mode; }

class IOManChildUI : public IOManWithoutUI, public ::testing::WithParamInterface<ChildUICase> {};

TEST_P(IOManChildUI, NewChannelsExpectAChildProgramOnlyInMode1) {
  UIMainArguments arguments = Arguments(m_root.Path(), "", "NONE");
  arguments.initialSettings.ozkV2Mode = GetParam().ozkV2Mode;
  IOMan manager(m_queues.Refs(), arguments, TestServices());
  m_root.Write(5, "ann", 1000);
  manager.RefreshIOChannels(FakeNow());
  ASSERT_EQ(manager.Channels().size(), 1u);
  EXPECT_EQ(manager.Channels().front()->GetChildAppState(), GetParam().childAppState);
}

INSTANTIATE_TEST_SUITE_P(Modes, IOManChildUI,
                         ::testing::Values(ChildUICase{0, 0}, ChildUICase{1, 1}, ChildUICase{2, 0}));

TEST_F(IOManWithoutUI, TheLastLoginGoneQueuesOneLogoutItem) {
  std::unique_ptr<IOMan> const manager = Make();
  manager->SetLoginCounts(1, 0);
  manager->SetLoginCounts(2, 1);
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
  manager->SetLoginCounts(2, 0);
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{"15"});
  manager->SetLoginCounts(0, 0);
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{"15"});
  manager->SetLoginCounts(0, 0);
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
  EXPECT_EQ(manager->GetLocalLoginCount(), 0u);
}

TEST_F(IOManWithoutUI, SessionsOfRootTheSetupUserAndNonGraphicalSessionsGetNoChannel) {
  std::unique_ptr<IOMan> const manager = Make();
  struct Row {
    std::uint32_t id;
    char const* user;
    std::uint32_t uid;
    char const* sessionClass;
    char const* type;
  };
  for (Row const& row : {Row{2, "root", 0, "user", "x11"}, Row{3, "_mbsetupuser", 248, "user", "x11"},
                         Row{4, "ann", 1000, "greeter", "x11"}, Row{6, "ann", 1000, "user", "tty"},
                         Row{9, "ann", 1000, "user", "wayland"}, Row{11, "bob", 1001, "user", "x11"},
                         Row{4294967295u, "cy", 1002, "user", "x11"}})
    m_root.Write(row.id, row.user, row.uid, row.sessionClass, row.type);
  // A file whose name is not a number has session id 0, which no channel takes.
  std::filesystem::copy_file(m_root.Path() + "/run/systemd/sessions/11", m_root.Path() + "/run/systemd/sessions/c1");
  // Nor does one beyond the channel ids.
  std::filesystem::copy_file(m_root.Path() + "/run/systemd/sessions/11",
                             m_root.Path() + "/run/systemd/sessions/4294967296");
  manager->RefreshIOChannels(FakeNow());
  std::vector<std::uint32_t> ids;
  for (IOChannelRef const& channel : manager->Channels()) ids.push_back(channel->ChannelID());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{9, 11, 4294967295u}));
  EXPECT_EQ(Drain(m_queues.toUIMain, true), (std::vector<std::string>{"16:21#0 ann", "26:9", "16:21#0 bob", "26:11",
                                                                      "16:21#0 cy", "26:4294967295"}));
  EXPECT_EQ(manager->GetLocalLoginCount(), 9u);
}

// ---------------------------------------------------------------------------------------------
// Commands as real datagrams to the listener on loopback.

class RecordingPorts : public IOManCommandPorts, public ScannerNotificationPort {
 public:
  void ForwardScannerNotification(std::string const& payload, std::uint32_t source) override {
    calls.push_back("scanner " + payload + " " + std::to_string(source));
  }
  void LastPayloadReceived(std::string const& payload) override { calls.push_back("last " + payload); }
  void ForwardMessage(std::string const& text, std::uint32_t length, std::string const& payload) override {
    calls.push_back("forward " + text + " " + std::to_string(length) + " " + payload);
  }
  void PreparePersistentConnection() override { calls.push_back("prepare"); }
  void ReceivedCommand(std::string const& text, std::uint32_t a, std::uint32_t b, std::string const& payload) override {
    calls.push_back("peer " + text + " " + std::to_string(a) + " " + std::to_string(b) + " " + payload);
  }
  std::vector<std::string> calls;
};

IOManServices TestServices(RecordingPorts* ports) { return TestServices(ports, ports); }

struct CommandCase {
  char const* label;
  std::uint32_t powerSave;
  std::uint32_t id;
  std::string text;
  std::string payload;
  std::vector<std::string> control;
  std::vector<std::string> fastQueries;
  std::vector<std::string> ports;
  bool wake;
};
void PrintTo(CommandCase const& row, std::ostream* out) { *out << row.label; }

class IOManCommands : public IOManWithoutUI, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(IOManCommands, ArriveAsDatagramsAndGoWhereTheyBelong) {
  CommandCase const& row = GetParam();
  RecordingPorts ports;
  IOMan manager(m_queues.Refs(), Arguments(m_root.Path(), "", "NONE"), TestServices(&ports));
  manager.SetPowerSaveMode(row.powerSave);
  ITListener listener(manager);
  std::uint16_t const port = listener_test_support::FreePort();
  ASSERT_TRUE(listener.ListenTo(port, {}, IPV4ThenIPV6, FakeNow()));
  DrainCommands(m_queues.toCtrl);
  listener_test_support::Sender sender;
  ASSERT_TRUE(sender.Send(TextDatagram(100, row.id, row.text, row.payload), port));
  // Command 22 ends every run: once its item (or flag) is there, the row's datagram was read.
  ASSERT_TRUE(sender.Send(TextDatagram(101, 22, "end", ""), port));
  bool const ended = WithinLimit(5s, [&] {
    manager.Process_UDP_Messages(listener, FakeNow());
    return m_queues.toCtrl.HasWakeFromDeepSleepCommand();
  });
  ASSERT_TRUE(ended);
  std::vector<std::string> control = DrainCommands(m_queues.toCtrl);
  ASSERT_FALSE(control.empty());
  EXPECT_EQ(control.back(), "command 22 end");
  control.pop_back();
  EXPECT_EQ(control, row.control);
  EXPECT_EQ(DrainCommands(m_queues.toFastQ), row.fastQueries);
  EXPECT_EQ(ports.calls, row.ports);
  listener.Shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, IOManCommands,
    ::testing::Values(
        CommandCase{"deep_power_save_ignores_7", 2, 7, "site", "", {}, {}, {}, true},
        CommandCase{"deep_power_save_still_wakes", 2, 22, "wake", "", {"command 22 wake"}, {}, {}, true},
        CommandCase{"light_power_save_takes_7", 1, 7, "site", "", {"command 7 site"}, {}, {}, true},
        CommandCase{"fast_query", 0, 23, "query", "", {}, {"command 23 query"}, {}, true},
        CommandCase{"enable_plugin",
                    0,
                    24,
                    "ModhubEnablePlugin",
                    "a b",
                    {"log ModhubEnablePlugin received: a b",
                     "command 24 DynamicRegister?plugins=a%20b&action=ModhubEnablePlugin"},
                    {},
                    {"last a b"},
                    true},
        CommandCase{"discovery",
                    0,
                    24,
                    "ModhubDiscovery",
                    "x/y",
                    {"log ModhubDiscovery received: x/y", "command 24 StartDiscovery?plugins=x%2fy"},
                    {},
                    {"last x/y"},
                    true},
        CommandCase{"refresh_config",
                    0,
                    24,
                    "ModhubRefreshPluginConfig",
                    "p&q",
                    {"log ModhubRefreshPluginConfig received: p&q",
                     "command 24 DynamicRegister?plugins=p%26q&action=ModhubRefreshPluginConfig"},
                    {},
                    {"last p&q"},
                    true},
        CommandCase{"scanner",
                    0,
                    24,
                    "ScannerCommand",
                    "scan now",
                    {"log ScannerCommand received: scan now"},
                    {},
                    {"scanner scan now 0", "last scan now"},
                    true},
        CommandCase{"other_push", 0, 24, "Other", "z", {"log Other received: z"}, {}, {"last z"}, true},
        CommandCase{"forward", 0, 26, "relay", "pay", {}, {}, {"forward relay 3 pay"}, true},
        CommandCase{"open_persistent",
                    0,
                    28,
                    "",
                    "",
                    {"debug Open Persistent Connection command received."},
                    {},
                    {"prepare"},
                    true},
        CommandCase{"peer", 0, 29, "peer", "bytes", {}, {}, {"peer peer 4 5 bytes"}, true},
        CommandCase{"peer_download_payload", 0, 30, "ignored", "hash\x01", {"command 30 hash\x01"}, {}, {}, true},
        CommandCase{"reachability", 0, 25, "ping", "", {"command 25 ping"}, {}, {}, true}),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(IOManWithoutUI, ACommandForAManagerThatIsNotThereIsLoggedAsDropped) {
  std::unique_ptr<IOMan> const manager = Make();
  DrainCommands(m_queues.toCtrl);
  ControlCommand command;
  command.id = ClientCommandID::PeerCommand;
  manager->ITListenerCommand(command);
  command.id = ClientCommandID::PushNotification;
  command.text = "ModhubEnablePlugin";
  command.argument = 18;
  manager->ITListenerCommand(command);
  EXPECT_EQ(DrainCommands(m_queues.toCtrl),
            (std::vector<std::string>{"debug Command 29 dropped: peer sharing does not run in this process.",
                                      "log ModhubEnablePlugin received: ",
                                      "debug Command 24 dropped: command polling does not run in this process.",
                                      "command 24 DynamicRegister?plugins=&action=ModhubEnablePlugin"}));
  command.text = "ScannerCommand";
  command.argument = 14;
  manager->ITListenerCommand(command);
  EXPECT_EQ(DrainCommands(m_queues.toCtrl),
            (std::vector<std::string>{"log ScannerCommand received: ",
                                      "debug Command 24 dropped: the scanner does not run in this process.",
                                      "debug Command 24 dropped: command polling does not run in this process."}));
}

struct LogCase {
  char const* label;
  std::string text;
  std::string logged;
};
void PrintTo(LogCase const& row, std::ostream* out) { *out << row.label; }

class IOManLogLines : public IOManWithoutUI, public ::testing::WithParamInterface<LogCase> {};

TEST_P(IOManLogLines, ArriveFromAnotherThreadAsOneEscapedBoundedLine) {
  std::unique_ptr<IOMan> const manager = Make();
  DrainCommands(m_queues.toCtrl);
  std::thread writer([&] { manager->ITListenerLog(GetParam().text, false); });
  writer.join();
  std::unique_ptr<UIData> item;
  ASSERT_TRUE(m_queues.toCtrl.ReadMessage(item));
  EXPECT_EQ(item->Type(), 22u);
  auto const* line = dynamic_cast<UILogData const*>(item.get());
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->message, GetParam().logged);
  EXPECT_LE(line->message.size(), IOMan::kMaxLogText);
  EXPECT_FALSE(line->debug);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, IOManLogLines,
    ::testing::Values(LogCase{"plain", "ScannerCommand received: x", "ScannerCommand received: x"},
                      LogCase{"line_breaks", "a\nFAKE LINE\r\tb\\", "a\\nFAKE LINE\\r\\tb\\\\"},
                      LogCase{"controls", std::string("a\x01\x1b[31m\x7f", 8) + std::string(1, '\0') + "z",
                              "a\\x01\\x1B[31m\\x7F\\x00z"},
                      LogCase{"long", std::string(5000, 'x'), std::string(4096, 'x')},
                      LogCase{"long_escapes", std::string(3000, '\n'), std::string(4096, 'n').replace(0, 4096, [] {
                                std::string s;
                                for (int i = 0; i < 2048; ++i) s += "\\n";
                                return s;
                              }())},
                      LogCase{"utf8_kept_whole", std::string(4095, 'x') + "\xC3\xA9", std::string(4095, 'x')}),
    [](auto const& info) { return std::string(info.param.label); });

TEST_F(IOManWithoutUI, TerminateUIEndsTheThreadAndLeavesNoManager) {
  IOManServices services;
  services.clock = [] { return FakeNow(); };
  InstallIOManFactory(services);
  m_root.Write(5, "ann", 1000);
  UIMainInitialize(Arguments(m_root.Path(), "", "none"));
  IOManagerPort* const port = GetIOManPtr();
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(WithinLimit(5s, [&] { return port->LocalLoginCount() == 1; }));
  // The loop goes on passing: a session that comes later is seen at the next refresh.
  m_root.Write(7, "bob", 1001);
  Advance(31);
  EXPECT_TRUE(WithinLimit(5s, [&] { return port->LocalLoginCount() == 2; }));
  // The thread runs the listener the control manager configures, and queues its commands.
  std::uint16_t const listenPort = listener_test_support::FreePort();
  auto configuration = std::make_unique<UIListenConfigData>();
  configuration->port = listenPort;
  WriteToIOMan(std::move(configuration));
  listener_test_support::Sender sender;
  std::vector<std::string> commands;
  std::uint32_t sequence = 7000;
  EXPECT_TRUE(WithinLimit(5s, [&] {
    sender.Send(TextDatagram(sequence++, 7, "site", ""), listenPort);
    std::this_thread::sleep_for(20ms);
    for (std::string& item : DrainCommands(GetIOManToCtrlManQueue())) commands.push_back(std::move(item));
    return std::find(commands.begin(), commands.end(), "command 7 site") != commands.end();
  }));
  EXPECT_TRUE(ExistsUILocalLogin());
  EXPECT_FALSE(ExistsUIRemoteLogin());
  EXPECT_FALSE(port->ThreadFinished());
  // What the report manager and the conversions see of it.
  UIMainReportUI reportUI;
  EXPECT_FALSE(reportUI.ExistsMDVisible());
  dynamic_cast<IOMan&>(*port).SetMainDialogVisible(true);
  EXPECT_TRUE(reportUI.ExistsMDVisible());
  EXPECT_FALSE(reportUI.HasRestartCommand());
  GetIOManToCtrlManQueue().SetRestartCommand(true);
  EXPECT_TRUE(reportUI.HasRestartCommand());
  ClearRestartCommand();
  EXPECT_FALSE(reportUI.HasRestartCommand());
  UIMainTranscodeErrorLog transcodeLog;
  transcodeLog.Queue("TranscodeError -- x");
  bool logged = false;
  for (std::unique_ptr<UIData> item; GetIOManToCtrlManQueue().ReadMessage(item);)
    if (auto const* line = dynamic_cast<UILogData const*>(item.get()))
      logged = logged || (line->message == "TranscodeError -- x" && !line->debug);
  EXPECT_TRUE(logged);
  ThreadKiller::m_kill.store(true);
  auto const start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WithinLimit(5s, [&] { return port->ThreadFinished(); }));
  TerminateUI();
  ThreadKiller::m_kill.store(false);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_EQ(GetIOManPtr(), nullptr);
  EXPECT_FALSE(ExistsUILocalLogin());
  EXPECT_FALSE(reportUI.ExistsMDVisible());
  SetIOManagerFactory(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Real UI processes as a throwaway account.

class IOManWithUI : public WithUIProcesses {
 protected:
  IOMan& Make(std::string const& script, std::string const& enableMode = "",
              std::function<NullOr<WinVersion>(std::string const&)> version = {}) {
    IOManServices services = TestServices();
    services.versionReader = std::move(version);
    m_manager = std::make_unique<IOMan>(m_queues.Refs(), Arguments(m_root.Path(), script, enableMode), services);
    return *m_manager;
  }
};

TEST_F(IOManWithUI, TheLastLocalLogoutReportsInOrderAndTheWriterClosesTheChannel) {
  // The stand-in waits for its sockets to close, then exits.
  IOMan& manager = Make("");
  m_root.Write(5, s_account.user, s_account.uid);
  manager.RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain, true), (std::vector<std::string>{"16:0#0 " + s_account.user, "26:5"}));
  ASSERT_EQ(manager.Channels().size(), 1u);
  IOChannelRef const channel = manager.Channels().front();
  Note(*channel);
  EXPECT_EQ(manager.GetLocalLoginCount(), 1u);
  m_root.Remove(5);
  // Not before the next refresh, which comes within 30 seconds.
  Advance(27);
  manager.RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain), std::vector<std::string>{});
  Advance(3);
  manager.RefreshIOChannels(FakeNow());
  EXPECT_EQ(Drain(m_queues.toUIMain, true),
            (std::vector<std::string>{"15", "23:0/0#0 " + s_account.user, "25:5"}));
  EXPECT_TRUE(manager.Channels().empty());
  EXPECT_EQ(manager.GetLocalLoginCount(), 0u);
  ASSERT_TRUE(WithinLimit(10s, [&] { return channel->Killed(); }));
  EXPECT_EQ(channel->GetKillReason().reason, 24u);
  // The UI ends once its sockets close, and the next checks wait for it (it was still running at
  // the check of second 27). Looked at without reaping it here.
  pid_t const ui = channel->LaunchedProcess();
  EXPECT_TRUE(WithinLimit(10s, [&] {
    Advance(3);
    manager.RefreshIOChannels(FakeNow());
    siginfo_t info{};
    return waitid(P_PID, id_t(ui), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
  }));
}

TEST_F(IOManWithUI, DocumentsReachAnInitialisedChannelAndItsAnswersTheInboundQueue) {
  IOMan& manager = Make("echo=2 sleep=600000");
  m_root.Write(5, s_account.user, s_account.uid);
  manager.RefreshIOChannels(FakeNow());
  ASSERT_EQ(manager.Channels().size(), 1u);
  IOChannelRef const channel = manager.Channels().front();
  Note(*channel);
  EXPECT_FALSE(manager.SendToIOChannel(0, "<ClientToUI><Early/></ClientToUI>"));
  channel->SetReady();
  manager.InitializeNewIOChannels();
  EXPECT_EQ(channel->GetState(), 2u);
  EXPECT_TRUE(manager.SendToIOChannel(0, "<ClientToUI><Ping/></ClientToUI>"));
  UIMessageList received;
  ASSERT_TRUE(WithinLimit(10s, [&] {
    UIMessageList more;
    manager.InboundQueue().ReadMessages(more);
    received.splice(received.end(), more);
    return received.size() >= 2;
  }));
  // The start-up data comes first, then the document sent.
  EXPECT_EQ(received.front().channelID, 5u);
  EXPECT_NE(received.front().text.find("<InitializationInfo>"), std::string::npos) << received.front().text;
  EXPECT_EQ(received.back().text, "<ClientToUI><Ping/></ClientToUI>");
}

TEST_F(IOManWithUI, WithHoldModeNoneAStartedUICountsUnlessItsChildProgramFailed) {
  m_manager = std::make_unique<IOMan>(m_queues.Refs(), Arguments(m_root.Path(), "sleep=600000", "", "none"),
                                      TestServices());
  IOMan& manager = *m_manager;
  m_root.Write(5, s_account.user, s_account.uid);
  manager.RefreshIOChannels(FakeNow());
  ASSERT_EQ(manager.Channels().size(), 1u);
  IOChannel& channel = *manager.Channels().front();
  Note(channel);
  ASSERT_TRUE(channel.Started());
  EXPECT_EQ(channel.GetChildAppState(), 0u);
  EXPECT_EQ(manager.GetLoginCountOfInterest(false), 1u);
  auto report = [&](char const* failed) {
    channel.UpdateChildAppState(UIMessage{5, std::string("<UIToClient><ChildUIAppState><failed>") + failed +
                                                 "</failed></ChildUIAppState></UIToClient>"});
    return manager.GetLoginCountOfInterest(false);
  };
  EXPECT_EQ(report("true"), 0u);
  EXPECT_EQ(report("false"), 1u);
  EXPECT_EQ(manager.GetKilledOrDisabledChannelCount(false), 0u);
}

TEST_F(IOManWithUI, StoppingKillsEveryChannelWithReasonZeroWithinTheWait) {
  IOMan& manager = Make("sleep=600000");
  m_root.Write(5, s_account.user, s_account.uid);
  m_root.Write(7, s_account.user, s_account.uid);
  std::thread loop([&] { manager.Run(); });
  bool const started = WithinLimit(20s, [&] { return manager.GetLocalLoginCount() == 2; });
  // Both UIs are started by the refresh that counted them; give their starts time to end.
  std::this_thread::sleep_for(500ms);
  manager.RequestStop();
  auto const stop = std::chrono::steady_clock::now();
  loop.join();
  EXPECT_LT(std::chrono::steady_clock::now() - stop, 5s);
  ASSERT_TRUE(started);
  ASSERT_EQ(manager.Channels().size(), 2u);
  for (IOChannelRef const& channel : manager.Channels()) {
    Note(*channel);
    EXPECT_TRUE(channel->Killed());
    EXPECT_EQ(channel->GetKillReason().reason, 0u);
    EXPECT_EQ(channel->GetRefCount(), 1u);
  }
}

// One table over the clock: each step moves it by `seconds` (in strides, refreshing at each),
// after killing the UI process when asked; `items` are the main loop's items of the step and
// `kills` the number of kills seen (-1: any).
struct Step {
  bool killUI;
  std::int64_t seconds;
  std::vector<std::string> items;
  int kills = 0;
  std::int64_t stride = 3;
};

struct RetryCase {
  char const* label;
  bool knownUser;
  std::string enableMode;
  bool versionMismatch;
  std::vector<Step> steps;
};
void PrintTo(RetryCase const& row, std::ostream* out) { *out << row.label; }

class IOManRetries : public IOManWithUI, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(IOManRetries, FollowTheRulesOverTheClock) {
  RetryCase const& row = GetParam();
  std::function<NullOr<WinVersion>(std::string const&)> version;
  if (row.versionMismatch) version = [](std::string const&) { return NullOr<WinVersion>(WinVersion(9, 9, 9, 9, 4)); };
  IOMan& manager = Make("sleep=600000", row.enableMode, version);
  m_root.Write(5, row.knownUser ? s_account.user : "zln-no-such-user", row.knownUser ? s_account.uid : 4242);
  IOChannel* seen = nullptr;
  Instant seenKill{0};
  bool seenKilled = false;
  int stepNumber = 0;
  for (Step const& step : row.steps) {
    SCOPED_TRACE("step " + std::to_string(stepNumber++));
    if (step.killUI) {
      IOChannel* const channel = manager.FindIOChannel(5);
      ASSERT_NE(channel, nullptr);
      ASSERT_NE(channel->LaunchedProcess(), 0);
      kill(channel->LaunchedProcess(), SIGKILL);
      ASSERT_TRUE(WithinLimit(10s, [&] { return channel->Killed(); }));
    }
    int kills = 0;
    std::vector<std::string> items;
    std::int64_t moved = 0;
    do {
      std::int64_t const by = std::min(step.stride, step.seconds - moved);
      Advance(by);
      moved += by;
      manager.RefreshIOChannels(FakeNow());
      manager.InitializeNewIOChannels();
      for (std::string& item : Drain(m_queues.toUIMain)) items.push_back(std::move(item));
      IOChannel* const channel = manager.FindIOChannel(5);
      if (channel != nullptr) Note(*channel);
      if (channel != nullptr && channel->Killed() &&
          (channel != seen || !seenKilled || channel->GetStateChangeTime() != seenKill))
        ++kills;
      seen = channel;
      seenKilled = channel != nullptr && channel->Killed();
      seenKill = channel != nullptr ? channel->GetStateChangeTime() : Instant(0);
    } while (moved < step.seconds);
    EXPECT_EQ(items, step.items);
    if (step.kills >= 0) EXPECT_EQ(kills, step.kills);
  }
}

std::vector<RetryCase> RetryCases() {
  std::int64_t const day = 86'400;
  return {
      RetryCase{"before_the_fork_every_30_seconds_reported_hourly",
                false,
                "",
                false,
                {Step{false, 0, {"16:18#0", "26:5"}, 1}, Step{false, 30, {}, 0}, Step{false, 30, {}, 1},
                 Step{false, 3540, {}, 59}, Step{false, 120, {"16:18#0"}, 2}}},
      RetryCase{"three_exits_then_a_new_channel_after_a_day",
                true,
                "",
                false,
                {Step{false, 0, {"16:0#0", "26:5"}}, Step{true, 3, {"23:30/0#0"}, 1}, Step{false, 297, {}},
                 Step{false, 36, {"16:0#1"}}, Step{true, 3, {"23:30/0#1"}, 1}, Step{false, 297, {}},
                 Step{false, 36, {"16:0#2"}}, Step{true, 3, {"23:30/0#2"}, 1},
                 Step{false, day - 3 - 30, {}, 0, 60}, Step{false, 120, {"23:0/0#0", "25:5", "16:0#0", "26:5"}}}},
      RetryCase{"an_hour_alive_resets_the_try_count",
                true,
                "",
                false,
                {Step{false, 0, {"16:0#0", "26:5"}}, Step{true, 3, {"23:30/0#0"}, 1}, Step{false, 333, {"16:0#1"}},
                 Step{false, 3601, {}, 0, 60}, Step{true, 3, {"23:30/0#0"}, 1}, Step{false, 333, {"16:0#1"}}}},
      RetryCase{"enable_mode_none_is_disabled_and_killed_silently",
                true,
                "NONE",
                false,
                {Step{false, 0, {"16:21#0", "26:5"}}, Step{false, 60, {}}, Step{false, 3, {}, 1},
                 Step{false, 27, {}}, Step{false, 30, {"16:21#0"}}}},
      RetryCase{"version_mismatch_restarted_after_five_minutes_twice",
                true,
                "",
                true,
                {Step{false, 0, {"16:37#0", "26:5"}}, Step{false, 63, {}, 1}, Step{false, 300, {}},
                 Step{false, 33, {"16:37#0"}}, Step{false, 63, {}, 1}, Step{false, 333, {"16:37#0"}, -1},
                 Step{false, 63, {}, -1}, Step{false, 3600, {}, 0, 30}}},
  };
}

INSTANTIATE_TEST_SUITE_P(Rules, IOManRetries, ::testing::ValuesIn(RetryCases()),
                         [](auto const& info) { return std::string(info.param.label); });

}  // namespace ioman_test
