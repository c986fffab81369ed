/*
 * Queues commands in a fake IO manager and checks what the control manager does with them. A
 * command is either dealt with while the queue is being read, with at most a log line and a call
 * to a handler, or it is kept in a single waiting slot for the loop to collect. IsPendingCommand
 * fills that slot and reports whether it is taken; GetPendingCommand fills it if needed and then
 * empties it. The later tests cover two side effects: collecting a command while unregistered
 * forces a registration, and keeping one for the loop restarts the too-soon timer of the current
 * evaluation context.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "Client/Sites/GatherManager/GatherManager.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"

namespace pending_command_test {

using control_doubles::Command;
using control_doubles::ControlFixture;
using control_doubles::FakePolling;

// The CRC of the many-part version 1,2.
constexpr std::uint32_t kCrcOfOneTwo = 0x7140B0B5u;

// Which site the command is set up to find: the action site held by the fake actions, the content
// site named by its URL checksum, or neither.
enum class Held { Nothing, ActionSite, ContentSite };

struct CommandCase {
  char const* name;
  ClientCommandID id;
  std::uint32_t argument;
  // With ContentSite, the second argument is the URL checksum of the site "content".
  Held site;
  // True if the command must end up in the waiting slot; false if it is finished or dropped during
  // the read, so that GetPendingCommand has nothing to give.
  bool handedOn;
  // The client-log line the command leaves, or "" for none.
  char const* line;
};
// GoogleTest finds this overload by argument-dependent lookup and shows the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(CommandCase const& c, std::ostream* out) { *out << c.name; }

class TakenCommands : public ControlFixture, public ::testing::WithParamInterface<CommandCase> {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    // Both sites at version 41 and many-part version 1,2,0,0.
    m_actionSite = MakeSite("actionsite");
    m_contentSite = MakeSite("content");
    // The plain gather commands are compared with version 41 and the MV ones with the checksum of
    // the many-part version, so a site needs both for the table to tell the two comparisons apart.
    for (Site* site : {m_actionSite, m_contentSite}) site->SetVersionInfo(41, ManyVersion{1, 2, 0, 0});
  }
  Site* m_actionSite = nullptr;
  Site* m_contentSite = nullptr;
};

TEST_P(TakenCommands, ReachTheLoopOrAreHandledWithTheirLine) {
  CommandCase const& c = GetParam();
  // The action site is set just for the cases that ask for it; the WithoutActionSite rows depend
  // on its being absent and expect the command to be dropped without a line.
  if (c.site == Held::ActionSite) m_actions.actionSite = m_actionSite;
  // The 5 serves two purposes. It is a checksum that matches neither site in the GatherHash rows,
  // and it is the upper half of the ID in the DownloadPing row: 5 * 4294967296 + 1 = 21474836481.
  std::uint32_t const argument2 =
      c.site == Held::ContentSite ? GatherManager::URLChecksum(*m_contentSite) : 5;
  Queue(Command(c.id, c.argument, argument2, "", 9));
  // This call does the reading, so the checks on the queue, the command time and the log have to
  // come after it.
  EXPECT_EQ(Control().IsPendingCommand(), c.handedOn);
  EXPECT_TRUE(m_io.queue.empty());
  // The command time is booked once per command read, whether the command is handed on or not, and
  // even for the command None.
  EXPECT_EQ(m_evaluation.commandTimes, 1);
  // Counting the matching lines in the whole log, not just looking for the expected one, also
  // catches a line left by a case that should be silent, and a second line beside the right one.
  int lines = 0;
  for (std::string const& entry : m_log->debug)
    if (entry.find("command received") != std::string::npos) ++lines;
  EXPECT_EQ(lines, *c.line != '\0' ? 1 : 0);
  if (*c.line != '\0') {
    EXPECT_EQ(ClientLogged(c.line), 1) << c.line;
  }
  // A command that is not handed on must not be announced to polling either, and collecting then
  // yields the None command.
  if (!c.handedOn) {
    EXPECT_TRUE(m_polling.arrivals.empty());
    EXPECT_EQ(Control().GetPendingCommand().id, ClientCommandID::None);
    return;
  }
  // An arrival is recorded as id, sequence, argument, second argument, so the sequence 9 comes
  // before the two arguments here although it is the last value given to Command.
  EXPECT_EQ(
      m_polling.arrivals,
      (std::vector<FakePolling::Arrival>{{static_cast<std::uint32_t>(c.id), 9, c.argument, argument2}}));
  ControlCommand const taken = Control().GetPendingCommand();
  EXPECT_EQ(taken.id, c.id);
  EXPECT_EQ(taken.argument, c.argument);
  EXPECT_EQ(taken.argument2, argument2);
  EXPECT_EQ(taken.sequence, 9u);
  // Collecting emptied the slot and the queue holds nothing more, so the same command can't be
  // seen twice.
  EXPECT_FALSE(Control().IsPendingCommand());
}

// Rows to read in pairs: with version 41 held, argument 41 is up to date and 42 is handed on. For
// the MV commands 41 is just a checksum that differs from that of 1,2, so the same number is
// handed on there. ForceRefresh goes to the loop with 41 as well, since it is not held back by the
// version. The id 99 shows that a number without a case of its own is passed to the loop, not
// dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, TakenCommands,
    ::testing::Values(
        CommandCase{"GatherActionUpToDate", ClientCommandID::GatherAction, 41, Held::ActionSite, false,
                    "GatherAction command received.  Version up to date, gathering skipped."},
        CommandCase{"GatherActionNewer", ClientCommandID::GatherAction, 42, Held::ActionSite, true, ""},
        CommandCase{"GatherActionWithoutActionSite", ClientCommandID::GatherAction, 42, Held::Nothing, false,
                    ""},
        CommandCase{"GatherActionMVUpToDate", ClientCommandID::GatherActionMV, kCrcOfOneTwo, Held::ActionSite,
                    false, "GatherActionMV command received.  Version up to date, gathering skipped."},
        CommandCase{"GatherActionMVComparesTheChecksum", ClientCommandID::GatherActionMV, 41,
                    Held::ActionSite, true, ""},
        CommandCase{"GatherActionMVWithoutActionSite", ClientCommandID::GatherActionMV, kCrcOfOneTwo,
                    Held::Nothing, false, ""},
        CommandCase{"GatherHashNewer", ClientCommandID::GatherHash, 42, Held::ContentSite, true, ""},
        CommandCase{"GatherHashUpToDate", ClientCommandID::GatherHash, 41, Held::ContentSite, false,
                    "GatherHash command received. Already have site 'content' (version 41)"},
        CommandCase{"GatherHashNoSite", ClientCommandID::GatherHash, 42, Held::Nothing, false,
                    "GatherHash command received. No matching site"},
        CommandCase{"GatherHashMVUpToDate", ClientCommandID::GatherHashMV, kCrcOfOneTwo, Held::ContentSite,
                    false, "GatherHashMV command received. Already have site 'content' (version 1,2)"},
        CommandCase{"GatherHashMVNewer", ClientCommandID::GatherHashMV, 41, Held::ContentSite, true, ""},
        CommandCase{"GatherHashMVNoSite", ClientCommandID::GatherHashMV, 41, Held::Nothing, false,
                    "GatherHashMV command received. No matching site"},
        CommandCase{"DownloadPing", ClientCommandID::DownloadAvailable, 1, Held::Nothing, false,
                    "DownloadPing command received (ID=21474836481)"},
        CommandCase{"DownloadCRCPing", ClientCommandID::DownloadCRC, 77, Held::Nothing, false,
                    "DownloadCRCPing command received"},
        CommandCase{"WakeFromDeepSleep", ClientCommandID::WakeFromDeepSleep, 0, Held::Nothing, false,
                    "WakeFromDeepSleep command received"},
        CommandCase{"PeerDownload", ClientCommandID::PeerDownload, 0, Held::Nothing, false, ""},
        CommandCase{"PeerSiteDownload", ClientCommandID::PeerSiteDownload, 0, Held::Nothing, false, ""},
        CommandCase{"NoCommand", ClientCommandID::None, 0, Held::Nothing, false, ""},
        CommandCase{"Register", ClientCommandID::Register, 0, Held::Nothing, true, ""},
        CommandCase{"ForceRefresh", ClientCommandID::ForceRefresh, 41, Held::ActionSite, true, ""},
        CommandCase{"PushNotification", ClientCommandID::PushNotification, 3, Held::Nothing, true, ""},
        CommandCase{"Unnamed", static_cast<ClientCommandID>(99), 0, Held::Nothing, true, ""}),
    [](auto const& info) { return std::string(info.param.name); });

class Commands : public ControlFixture {};

// Checks the effect of the commands that never reach the loop, where the table above looks just at
// their log lines.
TEST_F(Commands, ImmediateCommandsReachTheirHandlers) {
  Queue(Command(ClientCommandID::DownloadAvailable, 1, 2));
  Queue(Command(ClientCommandID::DownloadCRC, 77, 3));
  Queue(Command(ClientCommandID::PeerDownload, 0, 0, "download text"));
  Queue(Command(ClientCommandID::PeerSiteDownload, 0, 0, "site text"));
  m_io.wake = true;
  Queue(Command(ClientCommandID::WakeFromDeepSleep));
  // Five calls are enough to drain five commands. None of them leaves a command waiting, so each
  // call answers false although work was done.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(Control().IsPendingCommand());
  // The ping ID is put together from both arguments, the second as the upper 32 bits: 2 *
  // 4294967296 + 1 = 8589934593. It has to be built in 64 bits.
  EXPECT_EQ(ClientLogged("DownloadPing command received (ID=8589934593)"), 1);
  EXPECT_EQ(m_actions.pings, std::vector<std::uint64_t>{8589934593u});
  EXPECT_EQ(m_actions.crcPings, std::vector<std::uint32_t>{77});
  EXPECT_EQ(m_peers.downloads, std::vector<std::string>{"download text"});
  EXPECT_EQ(m_peers.siteDownloads, std::vector<std::string>{"site text"});
  // The wake command is answered by clearing the wake flag, once; a flag left set would still be
  // there for the next deep sleep.
  EXPECT_FALSE(m_io.wake);
  EXPECT_EQ(m_io.wakeClears, 1);
  EXPECT_EQ(m_evaluation.commandTimes, 5);
  EXPECT_TRUE(m_polling.arrivals.empty());
}

// The slot holds one command. While it is taken the queue is left alone, which keeps the commands
// in order and loses none of them.
TEST_F(Commands, WhileOneWaitsTheNextStaysQueued) {
  Queue(Command(ClientCommandID::Register, 1));
  Queue(Command(ClientCommandID::ResendReport, 2));
  EXPECT_TRUE(Control().IsPendingCommand());
  // Asking again must be free of side effects: the queue still holds the second command and the
  // number of reads stays at 1.
  EXPECT_TRUE(Control().IsPendingCommand());
  EXPECT_EQ(m_io.queue.size(), 1u);
  EXPECT_EQ(m_io.reads, 1);
  EXPECT_EQ(Control().GetPendingCommand().argument, 1u);
  // No IsPendingCommand comes before this call, so GetPendingCommand must read the queue itself
  // once the slot is empty.
  ControlCommand const second = Control().GetPendingCommand();
  EXPECT_EQ(second.id, ClientCommandID::ResendReport);
  EXPECT_EQ(second.argument, 2u);
  EXPECT_EQ(Control().GetPendingCommand().id, ClientCommandID::None);
  EXPECT_EQ(m_polling.arrivals.size(), 2u);
  // The middle number is the command's argument, 1 and then 2; a count of one for each line shows
  // that the repeated look did not announce the first command again.
  EXPECT_EQ(DebugLogged("NewCommandArrived 7 1 0"), 1);
  EXPECT_EQ(DebugLogged("NewCommandArrived 12 2 0"), 1);
}

TEST_F(Commands, AnEmptyOrFailingQueueGivesNoCommand) {
  EXPECT_FALSE(Control().IsPendingCommand());
  // An empty queue is noticed without a read being tried.
  EXPECT_EQ(m_io.reads, 0);
  Queue(Command(ClientCommandID::Register));
  // A command is now in the queue but can't be read. The failure counts as no command: nothing is
  // booked, and what GetPendingCommand returns has its default values, not half-read ones.
  m_io.readFails = true;
  EXPECT_FALSE(Control().IsPendingCommand());
  EXPECT_EQ(m_evaluation.commandTimes, 0);
  ControlCommand const none = Control().GetPendingCommand();
  EXPECT_EQ(none.id, ClientCommandID::None);
  EXPECT_EQ(none.argument, 0u);
  EXPECT_TRUE(none.text.empty());
  // Without an IO manager no command arrives.
  m_services.ioManager = nullptr;
  Control().SetServices(m_services);
  // Reads work again, so a failing read can't be what makes the last answer false.
  m_io.readFails = false;
  EXPECT_FALSE(Control().IsPendingCommand());
}

// Text, payload and sequence have to survive the way from the queue through the slot to the
// caller, not just the id and the arguments.
TEST_F(Commands, TheWholeCommandIsHandedOver) {
  ControlCommand command = Command(ClientCommandID::PushNotification, 13, 5, "ModhubDiscovery", 4);
  // Marking the first and the last byte shows that the payload is carried over its full fixed
  // size; a copy that stopped at the first zero byte would lose the 'z'.
  command.payload[0] = 'h';
  command.payload[ControlCommand::kPayloadSize - 1] = 'z';
  Queue(command);
  ControlCommand const taken = Control().GetPendingCommand();
  EXPECT_EQ(taken.text, "ModhubDiscovery");
  EXPECT_EQ(taken.payload, command.payload);
  EXPECT_EQ(taken.sequence, 4u);
}

// One starting state and the registration state expected after two commands have been collected.
struct RegistrationCase {
  char const* name;
  bool unregistered;
  // A registration forced before, with reason 3.
  bool forcedBefore;
  bool forcedAfter;
  RegisterOrRelaySelectReason reason;
};
void PrintTo(RegistrationCase const& c, std::ostream* out) { *out << c.name; }

class CommandsWhileUnregistered : public ControlFixture,
                                  public ::testing::WithParamInterface<RegistrationCase> {};

// Two commands are queued because the second must not replace the reason set by the first, nor one
// that was there before either of them.
TEST_P(CommandsWhileUnregistered, ForceRegistrationOnceWithTheFirstReason) {
  RegistrationCase const& c = GetParam();
  // Set before any command is read. With false, as in the Registered row, collecting leaves the
  // force flag off and the reason at NoReason.
  Control().SetUnregistered(c.unregistered);
  if (c.forcedBefore) Control().ForceRegister(RegisterOrRelaySelectReason::RegisterCommand);
  Queue(Command(ClientCommandID::Register));
  Queue(Command(ClientCommandID::ResendReport));
  // Looking at a waiting command forces nothing; collecting it does.
  EXPECT_TRUE(Control().IsPendingCommand());
  EXPECT_EQ(Control().GetForceRegister(), c.forcedBefore);
  // The results are dropped on purpose; the calls are made for their effect on the registration
  // state.
  Control().GetPendingCommand();
  Control().GetPendingCommand();
  EXPECT_EQ(Control().GetForceRegister(), c.forcedAfter);
  EXPECT_EQ(Control().GetRegistrationReason(), c.reason);
}

// AlreadyForced keeps RegisterCommand, while Unregistered gets ServerIsNowUp: a command that
// arrives shows that the server can be reached.
INSTANTIATE_TEST_SUITE_P(Table, CommandsWhileUnregistered,
                         ::testing::Values(RegistrationCase{"Unregistered", true, false, true,
                                                            RegisterOrRelaySelectReason::ServerIsNowUp},
                                           RegistrationCase{"AlreadyForced", true, true, true,
                                                            RegisterOrRelaySelectReason::RegisterCommand},
                                           RegistrationCase{"Registered", false, false, false,
                                                            RegisterOrRelaySelectReason::NoReason}),
                         [](auto const& info) { return std::string(info.param.name); });

// A timing port that is the evaluation's context, on a clock the test moves.
TimeMark& PortNow() {
  // A function-local static handed out by reference, so the test moves the clock by assigning to
  // it. It is not set back between tests, so compare with a mark taken earlier and not with the
  // starting number.
  static TimeMark now(50'000'000);
  return now;
}
TimeMark PortClock() { return PortNow(); }
// Stores zero and reports success, so that just the clock above moves in this test.
bool NoCpu(std::int64_t& microseconds) {
  microseconds = 0;
  return true;
}

// Being both the context and the port lets the control manager reach the timer through whichever
// context is current. The control manager itself is passed in as the port's helper.
class PortContext : public InspectorContext, public TimingInspectorInterrupterPort {
 public:
  explicit PortContext(TimingInspectorInterrupterPortHelper& controller)
      : TimingInspectorInterrupterPort(controller, &PortClock, &NoCpu) {}
  TimeMark TooSoonStart() const { return m_tooSoon.startMark; }
};

// A command for the loop gives a running evaluation a fresh too-soon period. The clock is moved by
// 3,000 before each part, so a restarted timer can be told from an untouched one.
TEST_F(Commands, ACommandForTheLoopRestartsTheEvaluatingContextsTooSoonTimer) {
  PortContext context(Control());
  context.StartTooSoonTimer();
  TimeMark const started = PortNow();
  PortNow() = PortNow() + TimeInterval(3'000);
  {
    // Makes the context the current one until the end of this block; the last part of the test
    // needs it to be gone.
    InspectorContextMaintainer const current(&context);
    Queue(Command(ClientCommandID::DownloadCRC));
    Control().IsPendingCommand();
    // DownloadCRC was finished during the read, so the timer still has its first start mark, 3,000
    // behind the clock.
    EXPECT_EQ(context.TooSoonStart(), started);
    Queue(Command(ClientCommandID::Register));
    Control().IsPendingCommand();
    EXPECT_EQ(context.TooSoonStart(), PortNow());
  }
  PortNow() = PortNow() + TimeInterval(3'000);
  // Frees the slot. With the first Register still waiting, the next one would not be read and the
  // check below would prove nothing.
  Control().GetPendingCommand();
  Queue(Command(ClientCommandID::Register));
  Control().IsPendingCommand();
  // Without a current context the arrival touches no timer: the clock stands 6,000 past the start,
  // the mark still at 3,000.
  EXPECT_EQ(context.TooSoonStart(), PortNow() - TimeInterval(3'000));
}

}  // namespace pending_command_test
