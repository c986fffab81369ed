/*
 * Drives the control manager's power save mode with fake services, a fake clock and a fake
 * sleeper, so that minutes of sleep pass without waiting. EnterPowerSaveMode first looks for
 * reasons to stay awake, then lets EvaluatePowerSaveTimeout pick a timeout from the network state
 * and the power level, then sleeps in slices with the workers paused. The light mode looks around
 * again after each minute, while the deep mode sleeps its timeout in one go and then polls for
 * commands. The evaluation remembers the last network state and power level, so most tests call
 * Settle first; otherwise the change from the starting level would skip the sleep.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <numeric>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Daemon/ControlManager/PowerSavePorts.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"
#include "tests/Client/Relays/LocalServices/FakeInterfaces.h"

namespace power_save_test {

using control_doubles::ControlFixture;
using control_doubles::FakeClock;
using MacintoshPlatform::OptionsManager;
using Kinds = std::vector<std::uint32_t>;

// In milliseconds, the unit of the sleeper's slices and of the timeouts that are returned.
constexpr std::uint64_t kMinute = 60'000;

// Answers the control manager's questions from plain fields that a test may change at any moment,
// also in the middle of a sleep, and counts the calls that have an effect.
class FakePowerSave : public PowerSaveServices {
 public:
  bool MainDialogVisible() override { return mainDialog; }
  bool EvaluationProcessingAction() override { return processingAction; }
  bool ComplianceWork() override { return compliance; }
  bool HasRunnableAction() override { return runnable; }
  bool HasDownloadWaiting() override { return downloadWaiting; }
  bool ReportPending() override { return reportPending; }
  bool DownloadJobActive() override { return downloadJob; }
  std::int32_t RelaySelectorState() override { return selectorState; }
  std::int32_t PowerLevel() override { return level; }
  bool NetworkReachable() override { return reachable; }
  void MarkProcessLoopStart() override { ++loopStarts; }
  // The flag tells whether the workers are paused right now, which the sleep hook checks after
  // each slice; the counters show that pausing and resuming are paired.
  void PauseWorkers() override {
    ++pauses;
    paused = true;
  }
  void ResumeWorkers() override {
    ++resumes;
    paused = false;
  }

  // By default nothing keeps the agent awake and the network is reachable, so a test sets just the
  // one condition it is about.
  bool mainDialog = false, processingAction = false, compliance = false, runnable = false;
  bool downloadWaiting = false, reportPending = false, downloadJob = false, reachable = true;
  std::int32_t selectorState = 0;
  // External power. It differs from the level 1 that the control manager starts with, so the first
  // evaluation sees a switch.
  std::int32_t level = 0x80;
  int loopStarts = 0, pauses = 0, resumes = 0;
  bool paused = false;
};

class PowerSave : public ControlFixture {
 protected:
  // Brings the agent to a state in which no work is due, with the light mode enabled and the deep
  // mode not.
  void SetUp() override {
    ControlFixture::SetUp();
    // The options are shared by the whole process, so they are reset before a test as well as
    // after it.
    OptionsManager::ResetForTesting();
    m_services.clock = &m_clock;
    m_services.interfaces = [this] { return m_machine.Snapshot(); };
    Control().SetServices(m_services);
    Control().SetPowerSaveServices(&m_power);
    // Registered, with the relay selected for a year, so that nothing is due.
    Store("_ZLNClient_RelaySelect_IntervalSeconds", "31536000");
    Control().InitIPAddressList();
    Control().RelaySelected(URLInfo(UTF8Ref("http://relay.example:52311/cgi-bin/gather.exe?id=1")));
    Control().Registered();
    // Drops whatever the preparation wrote, so that ItemKinds shows just the items of the power
    // save period.
    m_io.written.clear();
    Store("_ZLNClient_Resource_PowerSaveEnable", "1");
    // Each slice moves the control manager's clock by its length, then runs the test's hook.
    m_sleeper.afterSlice = [this](std::size_t slice) {
      // Without this step the control manager's clock would stand still while it sleeps, and the
      // time slept could not be seen by code that reads the clock.
      m_clock.now = m_clock.now + TimeInterval::FromMilliseconds(m_sleeper.slices.back());
      EXPECT_TRUE(m_power.paused) << "slept with the workers running";
      EXPECT_EQ(m_evaluation.current, 1u) << "sleep not booked as sleep time";
      // Most tests leave the hook empty, and calling an empty std::function would throw.
      if (m_duringSleep) m_duringSleep(slice);
    };
  }
  // Undoes SetUp in reverse order: the shared options first, the base fixture last.
  void TearDown() override {
    OptionsManager::ResetForTesting();
    ControlFixture::TearDown();
  }
  // Changes a client setting and makes it count at once. The cache is marked before the refresh so
  // that the refresh picks up the new value and not the cached one.
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
    OptionsManager::RefreshRealtimeControls();
  }
  // True means that the period ran to its end or that the timeout came out as 0, so true alone
  // does not prove any sleep. False means that the mode is off, that something kept the agent
  // awake, or that the sleep was interrupted.
  bool Enter() { return Control().EnterPowerSaveMode(m_auth); }
  // The remembered network state and power level agree with the doubles, so that the next
  // evaluation picks a timeout.
  void Settle() { Control().EvaluatePowerSaveTimeout(m_power.reachable); }
  // The 64-bit start value matters, because std::accumulate adds in the type of its start value.
  std::uint64_t Slept() const {
    return std::accumulate(m_sleeper.slices.begin(), m_sleeper.slices.end(), std::uint64_t{0});
  }
  // The types of the written UI items in order, so a comparison also fails on an additional item
  // or a missing end item.
  Kinds ItemKinds() const {
    Kinds kinds;
    for (auto const& item : m_io.written) kinds.push_back(item->Type());
    return kinds;
  }

  FakeClock m_clock;
  FakePowerSave m_power;
  AuthenticationHandler m_auth;
  zln_test::FakeInterfaces m_machine{{{"eth0", "10.0.0.1", IFF_UP, ""}}};
  std::function<void(std::size_t)> m_duringSleep;
};

// The kinds of the UI items that start a deep or light period and end it.
constexpr std::uint32_t kDeep = 32;
constexpr std::uint32_t kLight = 33;
constexpr std::uint32_t kEnd = 34;

// The deep setting is never stored here, so switching off the light one leaves both off. Not even
// a time category is touched.
TEST_F(PowerSave, WithBothSettingsOffNothingHappens) {
  Store("_ZLNClient_Resource_PowerSaveEnable", "0");
  Settle();
  EXPECT_FALSE(Enter());
  EXPECT_TRUE(m_sleeper.slices.empty());
  EXPECT_TRUE(m_io.written.empty());
  EXPECT_EQ(m_power.pauses, 0);
  EXPECT_TRUE(m_evaluation.categories.empty());
}

// The services are optional: with null the mode can't be entered, and the network state reads as
// false.
TEST_F(PowerSave, WithoutItsServicesTheAgentStaysAwake) {
  Control().SetPowerSaveServices(nullptr);
  EXPECT_FALSE(Enter());
  EXPECT_FALSE(Control().GetNetworkState());
  EXPECT_TRUE(m_sleeper.slices.empty());
}

TEST_F(PowerSave, OnExternalPowerTheFirstCallStaysAwakeAndTheSecondSleepsTenMinutes) {
  // The remembered level starts at 1, so the first evaluation sees a switch to external power.
  EXPECT_TRUE(Enter());
  EXPECT_TRUE(m_sleeper.slices.empty());
  EXPECT_TRUE(m_io.written.empty());
  EXPECT_EQ(m_power.pauses, 0);
  EXPECT_EQ(DebugLogged("EvaluatePowerSaveTimeout::Switch in power level detected skip sleep"), 1);
  EXPECT_EQ(m_evaluation.current, 12u);

  // The level is now remembered, so this call does sleep: 10 minutes in slices of 500 ms make 1200
  // slices.
  EXPECT_TRUE(Enter());
  EXPECT_EQ(Slept(), 10 * kMinute);
  EXPECT_EQ(m_sleeper.slices.front(), 500u);
  EXPECT_EQ(ItemKinds(), (Kinds{kLight, kEnd}));
  EXPECT_EQ(ClientLogged("Entering Client Power save mode (10mins)"), 1);
  EXPECT_EQ(ClientLogged("Exiting Client power save mode"), 1);
  EXPECT_EQ(ClientLogged("Interrupted"), 0);
  // One evaluation picks the timeout and ten more follow, one for each minute slept. The first
  // call logged the switch instead of a level, so it adds nothing to the 11.
  EXPECT_EQ(DebugLogged("EvaluatePowerSaveTimeout::Level 0"), 11);
  // A loop start before the period, one after each minute and one after it.
  EXPECT_EQ(m_power.loopStarts, 12);
  // The call that stayed awake did not pause the workers, so one pause and one resume belong to
  // the one period.
  EXPECT_EQ(m_power.pauses, 1);
  EXPECT_EQ(m_power.resumes, 1);
  EXPECT_FALSE(m_power.paused);
  EXPECT_EQ(m_evaluation.current, 12u);
  // A light period leaves command polling to its timer.
  EXPECT_TRUE(m_polling.polls.empty());
}

// One reason to stay awake. The setter gets every object that a reason may live in and uses the
// one it needs.
struct BlockerCase {
  char const* name;
  std::function<void(PowerSave&, FakePowerSave&, control_doubles::FakeIOMan&, control_doubles::FakeFastQueries&,
                     ControlManager&)>
      set;
  // Whether it keeps the agent awake only while the network is reachable.
  bool onlyWhenReachable;
};
// The names contain spaces, which GoogleTest does not accept in test names. The suite therefore
// keeps its numbered names, and this overload shows which case failed.
void PrintTo(BlockerCase const& c, std::ostream* out) { *out << c.name; }

class PowerSaveBlockers : public PowerSave, public ::testing::WithParamInterface<BlockerCase> {
 protected:
  void Apply() { GetParam().set(*this, m_power, m_io, m_fastQueries, Control()); }
};

TEST_P(PowerSaveBlockers, KeepTheAgentAwake) {
  // Settling before the blocker is applied makes sure that a timeout would be picked now, so the
  // blocker is what stops the sleep.
  Settle();
  Apply();
  EXPECT_FALSE(Enter());
  EXPECT_TRUE(m_sleeper.slices.empty());
  EXPECT_EQ(m_power.pauses, 0);
  EXPECT_TRUE(m_io.written.empty());
}

TEST_P(PowerSaveBlockers, WhileTheNetworkIsUnreachableOnlySomeKeepTheAgentAwake) {
  m_power.reachable = false;
  // Index 3 belongs to an unreachable network on external power. Its default is 720 minutes; one
  // minute keeps the run at 120 slices.
  Store("_ZLNClient_Resource_PowerSaveTimeout3", "1");
  Settle();
  Apply();
  bool const entered = Enter();
  if (GetParam().onlyWhenReachable) {
    // A waiting download still ends the period after its first minute.
    EXPECT_EQ(entered, !m_power.downloadWaiting);
    // This holds for the waiting download too: it does not stop the agent from entering, and it is
    // noticed when the first minute is over, which is also the end of the timeout.
    EXPECT_EQ(Slept(), kMinute);
    EXPECT_EQ(ClientLogged("Entering Client Power save mode (1mins)"), 1);
  } else {
    EXPECT_FALSE(entered);
    EXPECT_TRUE(m_sleeper.slices.empty());
  }
}

// Reasons that need the network, such as a pending report or gather, are marked true: they can't
// make progress while it is unreachable. Work on the machine itself, such as an open dialog, a
// query or a runnable action, is marked false and counts in both states.
INSTANTIATE_TEST_SUITE_P(
    EachCondition, PowerSaveBlockers,
    ::testing::Values(
        BlockerCase{"main dialog visible", [](auto&, auto& p, auto&, auto&, auto&) { p.mainDialog = true; }, false},
        BlockerCase{"evaluation speed not idle",
                    [](auto&, auto&, auto&, auto&, auto&) { OptionsManager::SetEvaluationSpeed(OptionsManager::kNormal); },
                    false},
        BlockerCase{"action being processed", [](auto&, auto& p, auto&, auto&, auto&) { p.processingAction = true; },
                    false},
        BlockerCase{"fast query waiting", [](auto&, auto&, auto& io, auto&, auto&) { io.fastQuery = true; }, false},
        BlockerCase{"queries outstanding", [](auto&, auto&, auto&, auto& q, auto&) { q.outstanding = true; }, false},
        BlockerCase{"compliance work", [](auto&, auto& p, auto&, auto&, auto&) { p.compliance = true; }, false},
        BlockerCase{"runnable action", [](auto&, auto& p, auto&, auto&, auto&) { p.runnable = true; }, false},
        BlockerCase{"report pending", [](auto&, auto& p, auto&, auto&, auto&) { p.reportPending = true; }, true},
        BlockerCase{"download job active", [](auto&, auto& p, auto&, auto&, auto&) { p.downloadJob = true; }, true},
        BlockerCase{"relay selector delayed start", [](auto&, auto& p, auto&, auto&, auto&) { p.selectorState = 1; },
                    true},
        BlockerCase{"relay selector running", [](auto&, auto& p, auto&, auto&, auto&) { p.selectorState = 6; }, true},
        BlockerCase{"gather all", [](auto&, auto&, auto&, auto&, auto& c) { c.SetGatherAllPending(true); }, true},
        BlockerCase{"gather action", [](auto&, auto&, auto&, auto&, auto& c) { c.SetGatherActionPending(true); }, true},
        BlockerCase{"gather selected", [](auto&, auto&, auto&, auto&, auto& c) { c.SetGatherSelectedPending(true); },
                    true},
        BlockerCase{"relay selection due",
                    [](auto&, auto&, auto&, auto&, auto& c) {
                      // SetUp selected a relay for a year, so the selection has to be forced to be
                      // due.
                      c.ForceRelaySelect(RegisterOrRelaySelectReason::RelaySelectCommand);
                    },
                    true},
        BlockerCase{"registration forced",
                    [](auto&, auto&, auto&, auto&, auto& c) {
                      // SetUp registered the agent; forcing makes a registration due again without
                      // waiting for its time.
                      c.ForceRegister(RegisterOrRelaySelectReason::RegisterCommand);
                    },
                    true},
        BlockerCase{"download waiting", [](auto&, auto& p, auto&, auto&, auto&) { p.downloadWaiting = true; }, true}));

// The counterpart of the blockers: a relay selector in its finished state and a pending mailbox
// gather look like work but must not prevent the sleep.
TEST_F(PowerSave, AFinishedRelaySelectionOrAMailboxGatherDoesNotKeepTheAgentAwake) {
  Store("_ZLNClient_Resource_PowerSaveTimeout0", "1");
  Settle();
  m_power.selectorState = PowerSaveServices::kSelectorFinished;
  Control().SetGatherMailboxPending(true);
  EXPECT_TRUE(Enter());
  EXPECT_EQ(Slept(), kMinute);
}

// The index is the number at the end of the PowerSaveTimeout setting: 0 to 2 with the network
// reachable, 3 to 5 without it, in each half from the mildest to the strongest power class.
struct TimeoutCase {
  bool reachable;
  std::int32_t level;
  unsigned index;
};
void PrintTo(TimeoutCase const& c, std::ostream* out) {
  *out << (c.reachable ? "reachable" : "unreachable") << " level " << c.level;
}

class PowerSaveTimeouts : public PowerSave, public ::testing::WithParamInterface<TimeoutCase> {};

// Setting number n holds n + 1 minutes, so the answer tells which setting was read. Level 0x04
// without a network uses index 5 and must give 6 minutes, 360,000 ms.
TEST_P(PowerSaveTimeouts, ChosenByReachabilityAndTheClassOfThePowerLevel) {
  for (int index = 0; index < 6; ++index)
    Store(("_ZLNClient_Resource_PowerSaveTimeout" + std::to_string(index)).c_str(), std::to_string(index + 1));
  TimeoutCase const c = GetParam();
  m_power.level = c.level;
  // Brings the remembered state up to date; its result is dropped because it is 0 when the level
  // differs from the starting one.
  Control().EvaluatePowerSaveTimeout(c.reachable);
  EXPECT_EQ(Control().EvaluatePowerSaveTimeout(c.reachable), (c.index + 1) * kMinute);
  // The remembered level starts at 1: with that level the first evaluation picks a timeout too.
  EXPECT_EQ(DebugLogged("EvaluatePowerSaveTimeout::Level " + std::to_string(c.index)), c.level == 1 ? 2 : 1);
}

// External power or a full battery is the mildest class, a normal charge the middle one, a low
// charge (or a UPS alone) the strongest.
INSTANTIATE_TEST_SUITE_P(EachClass, PowerSaveTimeouts,
                         ::testing::Values(TimeoutCase{true, 0x80, 0}, TimeoutCase{true, 0x81, 0},
                                           TimeoutCase{true, 0x82, 0}, TimeoutCase{true, 0x01, 0},
                                           TimeoutCase{true, 0x02, 1}, TimeoutCase{true, 0x04, 2},
                                           TimeoutCase{true, 0x40, 2}, TimeoutCase{true, 0x00, 2},
                                           TimeoutCase{false, 0x80, 3}, TimeoutCase{false, 0x01, 3},
                                           TimeoutCase{false, 0x02, 4}, TimeoutCase{false, 0x04, 5}));

// The calls build on each other, since each evaluation stores what it saw. With the default
// timeouts the answers run 10, 720, 0, 10, 0 and 20 minutes.
TEST_F(PowerSave, AChangeOfNetworkOrPowerKeepsTheAgentAwakeForOneEvaluation) {
  Settle();
  ASSERT_EQ(Control().EvaluatePowerSaveTimeout(true), 10 * kMinute);
  // Losing the network is no reason to stay awake; finding it again is.
  EXPECT_EQ(Control().EvaluatePowerSaveTimeout(false), 720 * kMinute);
  EXPECT_EQ(Control().EvaluatePowerSaveTimeout(true), 0u);
  EXPECT_EQ(DebugLogged("EvaluatePowerSaveTimeout::Network connect detected skip sleep"), 1);
  EXPECT_EQ(Control().EvaluatePowerSaveTimeout(true), 10 * kMinute);
  m_power.level = 0x02;
  EXPECT_EQ(Control().EvaluatePowerSaveTimeout(true), 0u);
  // Settling saw the first switch, from the remembered level 1 to external power.
  EXPECT_EQ(DebugLogged("EvaluatePowerSaveTimeout::Switch in power level detected skip sleep"), 2);
  // The new level is remembered by now, and 0x02 is in the middle class, whose default with a
  // reachable network is 20 minutes.
  EXPECT_EQ(Control().EvaluatePowerSaveTimeout(true), 20 * kMinute);
}

// The setting takes the full 32-bit range, so the minutes must be widened before the
// multiplication: 4294967295 * 60,000 = 257,698,037,700,000 ms.
TEST_F(PowerSave, TheLongestTimeoutDoesNotOverflow) {
  Store("_ZLNClient_Resource_PowerSaveTimeout0", "4294967295");
  Settle();
  EXPECT_EQ(Control().EvaluatePowerSaveTimeout(true), 4294967295ull * kMinute);
}

// One event that cuts a light period short, with the log line that names it and the moment at
// which it takes effect.
struct InterruptionCase {
  char const* name;
  // Run after the first slice of the second minute.
  std::function<void(PowerSave&, FakePowerSave&, control_doubles::FakeIOMan&, zln_test::FakeInterfaces&,
                     ControlManager&)>
      interrupt;
  char const* message;
  // Whether the sleep of that minute ends at the next slice (else at the minute's end).
  bool endsTheSleep;
};
void PrintTo(InterruptionCase const& c, std::ostream* out) { *out << c.name; }

class PowerSaveInterruptions : public PowerSave, public ::testing::WithParamInterface<InterruptionCase> {};

TEST_P(PowerSaveInterruptions, EndTheLightPeriodWithTheirReason) {
  Store("_ZLNClient_Resource_AccelerateForPendingMessage", "1");
  Control().UpdateAccelerateForPendingMessage();
  Settle();
  // 60,000 / 500 = 120 slices. The hook counts slices from one, so the event comes at slice 121,
  // after a full quiet minute.
  constexpr std::size_t kSlicesPerMinute = kMinute / 500;
  m_duringSleep = [this](std::size_t slice) {
    if (slice == kSlicesPerMinute + 1) GetParam().interrupt(*this, m_power, m_io, m_machine, Control());
  };
  // The event arrives in the second of ten minutes; the period must still be closed properly, with
  // an end item, the workers resumed and the time category set back.
  EXPECT_FALSE(Enter());
  EXPECT_EQ(DebugLogged(GetParam().message), 1);
  EXPECT_EQ(ClientLogged("Interrupted Client power save mode"), 1);
  // A period logs either that it was interrupted or that it is exiting, never both.
  EXPECT_EQ(ClientLogged("Exiting"), 0);
  EXPECT_EQ(ItemKinds(), (Kinds{kLight, kEnd}));
  // Within the minute in which it came.
  EXPECT_EQ(m_sleeper.slices.size(), GetParam().endsTheSleep ? kSlicesPerMinute + 1 : 2 * kSlicesPerMinute);
  EXPECT_EQ(m_io.wakeClears, 1);
  EXPECT_EQ(m_power.resumes, 1);
  EXPECT_EQ(m_evaluation.current, 12u);
}

// The first three reasons are looked at between two minutes, so the sleep goes on to slice 240.
// The last three are seen by the sleep itself and end it at slice 121.
INSTANTIATE_TEST_SUITE_P(
    EachReason, PowerSaveInterruptions,
    ::testing::Values(
        InterruptionCase{"download waiting", [](auto&, auto& p, auto&, auto&, auto&) { p.downloadWaiting = true; },
                         "Power save mode exited due to download becoming available.", false},
        InterruptionCase{"address change",
                         [](auto&, auto&, auto&, auto& m, auto&) { m.Set({{"eth0", "10.0.0.2", IFF_UP, ""}}); },
                         "Power save mode exited due to IP address change.", false},
        InterruptionCase{"compliance work", [](auto&, auto& p, auto&, auto&, auto&) { p.compliance = true; },
                         "Power save mode exited due to client API manager work.", false},
        InterruptionCase{"UI command", [](auto&, auto&, auto& io, auto&, auto&) { io.uiCommand = true; },
                         "Power save mode exited due ClientUI activity.", true},
        InterruptionCase{"fast query", [](auto&, auto&, auto& io, auto&, auto&) { io.fastQuery = true; },
                         "Power Save mode exited because a Query was received.", true},
        InterruptionCase{"stop", [](auto&, auto&, auto&, auto&, auto& c) { c.SetStopRequest(StopReason::ServiceStopRequest); },
                         "Power Save mode exited due to sleep interruption.", true}));

// Slice 130 lies in the second minute, so the change is noticed after slice 240, when the timeout
// is evaluated again.
TEST_F(PowerSave, APowerChangeDuringTheLightPeriodEndsItAtTheNextMinute) {
  Settle();
  m_duringSleep = [this](std::size_t slice) {
    // From external power to the middle class: the level has to leave its class or be different
    // from the remembered one for the evaluation to see a switch.
    if (slice == 130) m_power.level = 0x02;
  };
  // The new evaluation answers 0: the period is over, not interrupted.
  EXPECT_TRUE(Enter());
  EXPECT_EQ(Slept(), 2 * kMinute);
  EXPECT_EQ(ClientLogged("Exiting Client power save mode"), 1);
}

// In contrast to the light mode there are no checks between minutes: loop starts are marked before
// and after the period, 2 in place of 12.
TEST_F(PowerSave, TheDeepPeriodWaitsItsWholeTimeoutThenPollsForCommands) {
  Store("_ZLNClient_Resource_PowerSaveEnable", "0");
  Store("_ZLNClient_Resource_PowerSaveDeepSleepEnable", "1");
  Settle();
  EXPECT_TRUE(Enter());
  EXPECT_EQ(Slept(), 10 * kMinute);
  EXPECT_EQ(m_sleeper.slices.front(), ControlManager::kDefaultSlice);
  EXPECT_EQ(ItemKinds(), (Kinds{kDeep, kEnd}));
  EXPECT_EQ(ClientLogged("Entering Client Power DeepSleep mode (10mins)"), 1);
  EXPECT_EQ(ClientLogged("Exiting Client power save mode"), 1);
  // Commands may have come in during the deep sleep, so one poll follows it; the light mode leaves
  // this to the timer.
  EXPECT_EQ(m_polling.polls, (std::vector<bool>{true}));
  EXPECT_EQ(m_power.loopStarts, 2);
  EXPECT_EQ(m_power.resumes, 1);
  EXPECT_EQ(m_io.wakeClears, 0);
}

// The light setting is still on from SetUp, so this also shows that the deep mode wins when both
// are enabled. The timeout is the longest possible, which leaves the event as the one thing that
// can end the sleep.
TEST_F(PowerSave, TheWakeCommandOrAStopEndsTheDeepPeriod) {
  Store("_ZLNClient_Resource_PowerSaveDeepSleepEnable", "1");
  Store("_ZLNClient_Resource_PowerSaveTimeout0", "4294967295");
  // The stop comes second, so its request can't reach into the round of the wake command.
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "wake command");
    Settle();
    // The lists are emptied so that the slices count from one again and the checks see one round;
    // the log is kept, which is why the counts after the loop are 2.
    m_sleeper.slices.clear();
    m_io.written.clear();
    m_polling.polls.clear();
    m_duringSleep = [this, stop](std::size_t slice) {
      if (slice != 3) return;
      if (stop)
        Control().SetStopRequest(StopReason::ServiceStopRequest);
      else
        m_io.wake = true;
    };
    EXPECT_FALSE(Enter());
    EXPECT_EQ(m_sleeper.slices.size(), 3u);
    EXPECT_EQ(ItemKinds(), (Kinds{kDeep, kEnd}));
    // The wake flag must be used up by the sleep it ended, or it would end the next one as well.
    EXPECT_FALSE(m_io.wake);
    EXPECT_EQ(m_polling.polls, (std::vector<bool>{true}));
  }
  EXPECT_EQ(ClientLogged("Entering Client Power DeepSleep mode (4294967295mins)"), 2);
  EXPECT_EQ(DebugLogged("Power save DeepSleep mode exited due to event."), 2);
  EXPECT_EQ(ClientLogged("Interrupted Client power save mode"), 2);
}

// Runs the control manager's own sleep instead of the fake one, to show that a stop request from
// another thread wakes it.
TEST_F(PowerSave, AStopFromAnotherThreadEndsTheRealDeepSleepAtOnce) {
  // Without the fake sleeper its hook does not run either, so the fake clock stands still and real
  // time has to be measured with steady_clock.
  m_services.sleeper = nullptr;
  Control().SetServices(m_services);
  Store("_ZLNClient_Resource_PowerSaveDeepSleepEnable", "1");
  Settle();
  auto const start = std::chrono::steady_clock::now();
  std::thread stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Control().SetStopRequest(StopReason::ServiceStopRequest);
  });
  bool const completed = Enter();
  // The thread uses the fixture and must be joined before the test ends; destroying a std::thread
  // that is still joinable terminates the process.
  stopper.join();
  EXPECT_FALSE(completed);
  // The timeout is 10 minutes and the stop comes after 100 ms. The limit of 2 seconds leaves room
  // for a slow machine and still tells a wake-up from a sleep that ran on.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(ClientLogged("Interrupted Client power save mode"), 1);
}

}  // namespace power_save_test
