/*
 * Drives a ControlManager through registration, relay selection and listener set-up, using a fake
 * clock and recording doubles, and checks its answers, reasons, log lines and queued items. The
 * Triggers fixture hands the doubles over with SetServices; tests then write settings with Store,
 * move m_clock.now and ask whether registration or relay selection is due. What the listener would
 * receive is read back from m_io.written by Configurations. Tests of persistence call Restart and
 * then use a new ControlManager, so that whatever it knows must have come from the stores. Tables
 * of cases cover the registration clock, the preferred relay rules and the listener settings.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "Client/Daemon/CommandListener/ListenConfig.h"
#include "Client/Daemon/ControlManager/RegisterOrRelaySelectReason.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Files/FileLocation.h"
#include "Network/Address/IPAddressText.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URLInfo.h"
#include "tests/Client/Daemon/ControlManager/ControlDoubles.h"
#include "tests/Client/Relays/LocalServices/FakeInterfaces.h"

namespace registration_triggers_test {

using control_doubles::ControlFixture;
using control_doubles::FakeClock;
using MacintoshPlatform::OptionsManager;
using Reason = RegisterOrRelaySelectReason;

constexpr TimeInterval Seconds(std::int64_t seconds) { return TimeInterval::FromSeconds(seconds); }

// The relay that the ControlManager reads as chosen comes from `selected`, because RelaySelected
// is given just a URL. Tests therefore fill it before that call. Entries that start-up passes back
// pile up in handedBack in call order, across several ControlManagers in one test.
class FakeRelaySelection : public RelaySelectionState {
 public:
  HostSelectorEntry SelectedHostSelectorEntry() override { return selected; }
  void SetSelectedHostSelectorEntry(HostSelectorEntry const& entry) override { handedBack.push_back(entry); }
  void SetConnectionEvent() override { ++connectionEvents; }
  HostSelectorEntry selected;
  std::vector<HostSelectorEntry> handedBack;
  int connectionEvents = 0;
};

// Keeps each call instead of the last value, so a test can also tell that the flag was set once
// and not twice.
class RecordingPeerListening : public ControlPeerListening {
 public:
  void SetListening(bool listening) override { flags.push_back(listening); }
  std::vector<bool> flags;
};

class CountingReports : public ControlReports {
 public:
  void ForceReport() override { ++forced; }
  int forced = 0;
};

// Builds an entry whose host, port, priority and first gateway are fixed, so callers vary just the
// two numbers that the hop limits look at. The fixed values are compared one by one after a
// restart, so a change here must be made there too.
HostSelectorEntry RelayEntry(std::uint8_t knownHops, std::uint8_t distance) {
  HostInfo host;
  host.name = CopiedUString<UTF8>(UTF8Ref("relay-one.example."));
  host.address = TextToIPAddress(ConstData(std::string_view("10.20.30.40")));
  host.port = 52311;
  host.priority = 3;
  HostSelectorEntry entry(host);
  entry.knownHops = knownHops;
  entry.distance = distance;
  entry.gatewayAddresses[0] = TextToIPAddress(ConstData(std::string_view("10.20.0.1")));
  return entry;
}

class Triggers : public ControlFixture {
 protected:
  // The base fixture comes first because the services are added to what it provides.
  // OptionsManager is used through static calls, so its state would outlive a test; it is reset
  // here and again in TearDown.
  void SetUp() override {
    ControlFixture::SetUp();
    OptionsManager::ResetForTesting();
    m_services.clock = &m_clock;
    m_services.relaySelection = &m_selection;
    m_services.peerListening = &m_peerListening;
    m_services.reports = &m_reports;
    // The adapters are read from m_machine at each call, so a change to the fake machine during a
    // test is seen without setting the services again.
    m_services.interfaces = [this] { return m_machine.Snapshot(); };
    Control().SetServices(m_services);
  }
  void TearDown() override {
    OptionsManager::ResetForTesting();
    ControlFixture::TearDown();
  }
  // Writes the setting to the "Client" section and then marks the option cache, since a value read
  // earlier could otherwise still be answered. The time given is the real clock and not m_clock,
  // so moving the fake clock does not affect the stored setting's age.
  void Store(char const* name, std::string const& value) {
    m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant::Now());
    MacintoshPlatform::OptionCache::The().MarkForReload();
  }
  // The stores closed and opened again, as after a restart.
  void Restart() {
    // The old stores are destroyed before the new ones are built. Assigning the new object
    // directly would construct it while the old one was still open, which is not what a restart
    // looks like.
    m_stores.reset();
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    // Without this reset, values held in memory by OptionsManager could answer for the stores, and
    // the persistence tests would prove nothing.
    OptionsManager::ResetForTesting();
  }
  // Both outputs start as false, so a true seen by the test was set by the call. A caller that
  // does not care about one of them passes nothing.
  bool NeedToRegister(bool* needRelaySelect = nullptr, bool* delay = nullptr) {
    bool select = false;
    bool wait = false;
    bool const need = Control().NeedToRegister(FileLocation(), select, wait);
    if (needRelaySelect != nullptr) *needRelaySelect = select;
    if (delay != nullptr) *delay = wait;
    return need;
  }
  // Registered, with the relay selected long enough ago that it is not due for a year.
  void RegisteredAt(Instant when) {
    // The interval is 365 × 86400 seconds. It is stored before the first use of the retry timer,
    // which takes up changed settings only after more than a minute.
    Store("_ZLNClient_RelaySelect_IntervalSeconds", "31536000");
    m_clock.now = when;
    Control().InitIPAddressList();
    // The relay is selected before the registration, so the listener configuration queued by
    // Registered can already name it.
    Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
    Control().Registered();
  }

  static constexpr char kGatherUrl[] = "http://relay.example:52311/cgi-bin/gather.exe?id=1";

  FakeClock m_clock;
  FakeRelaySelection m_selection;
  RecordingPeerListening m_peerListening;
  // The listener configurations queued for the IO manager (relay-only ones when asked).
  std::vector<UIListenConfigData const*> Configurations(bool relayOnly = false) const {
    std::vector<UIListenConfigData const*> items;
    // Other kinds of items share the queue, so the cast filters by type and the flag then
    // separates full configurations from relay-only updates. The returned pointers are borrowed:
    // they last as long as the items stay in m_io.written.
    for (auto const& item : m_io.written)
      if (auto const* configuration = dynamic_cast<UIListenConfigData const*>(item.get()))
        if (configuration->relayOnly == relayOnly) items.push_back(configuration);
    return items;
  }
  CountingReports m_reports;
  zln_test::FakeInterfaces m_machine{{{"eth0", "10.0.0.1", IFF_UP, ""}}};
};

TEST_F(Triggers, EveryReasonIsLoggedWithItsOwnTextAndAnUnknownOneAsNoReason) {
  std::set<std::string> lines;
  // Runs one value past the last reason. With 17 as the last, that makes 19 rounds but 18
  // different lines, because 0 and 18 both read as "No reason specified".
  for (std::uint32_t reason = 0; reason <= kLastRegisterOrRelaySelectReason + 1; ++reason) {
    // A new ControlManager for each round keeps a reason forced in one round from still being
    // pending in the next.
    ControlManager control;
    control.SetServices(m_services);
    control.ForceRegister(static_cast<Reason>(reason));
    bool select = false, delay = false;
    EXPECT_TRUE(control.NeedToRegister(FileLocation(), select, delay));
    std::string const line = "Registration triggered " + std::string(RegisterOrRelaySelectReasonText(reason));
    // The log is counted over the whole test, so the round beyond the table finds two equal lines:
    // its own and the one from reason 0.
    EXPECT_EQ(DebugLogged(line), reason > kLastRegisterOrRelaySelectReason ? 2 : 1) << line;
    lines.insert(line);
  }
  EXPECT_EQ(lines.size(), kLastRegisterOrRelaySelectReason + 1);
  EXPECT_EQ(DebugLogged("Registration triggered No reason specified"), 2);
}

// While a selection is forced, neither a second force nor the question whether one is due replaces
// the reason. RelaySelected ends that by clearing the force and noting the time, after which a new
// reason is taken.
TEST_F(Triggers, AForcedRelaySelectionKeepsItsFirstReasonUntilARelayIsSelected) {
  Control().ForceRelaySelect(RegisterOrRelaySelectReason::SettingChange);
  Control().ForceRelaySelectCommand();
  EXPECT_EQ(Control().GetRelaySelectReason(), Reason::SettingChange);
  bool delay = false;
  EXPECT_TRUE(Control().NeedToRelaySelect(delay));
  EXPECT_EQ(Control().GetRelaySelectReason(), Reason::SettingChange);
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  EXPECT_FALSE(Control().GetForceRelaySelect());
  EXPECT_EQ(Control().GetLastRelaySelectedTime(), m_clock.now);
  Control().ForceRelaySelectCommand();
  EXPECT_EQ(Control().GetRelaySelectReason(), Reason::RelaySelectCommand);
}

// A successful registration clears its own force but leaves a forced relay selection pending,
// while RunUnregistered(true) clears both. Each outcome queues one full configuration, so the
// count goes from 1 to 2. Gathering is allowed by Registered and stays allowed until
// ClearAllowGather.
TEST_F(Triggers, RegistrationOutcomesClearTheForcesAndConfigureTheListener) {
  Control().ForceRegister(Reason::RegisterCommand);
  Control().ForceRelaySelect(Reason::RelaySelectCommand);
  EXPECT_FALSE(Control().AllowGather());
  Control().Registered();
  EXPECT_FALSE(Control().GetForceRegister());
  EXPECT_TRUE(Control().GetForceRelaySelect());
  EXPECT_FALSE(Control().IsUnregistered());
  EXPECT_TRUE(Control().AllowGather());
  EXPECT_EQ(Control().GetLastRegisteredTime(), m_clock.now);
  EXPECT_EQ(Configurations().size(), 1u);
  Control().ClearAllowGather();
  EXPECT_FALSE(Control().AllowGather());

  Control().ForceRegister(Reason::RegisterCommand);
  Control().RunUnregistered(true);
  EXPECT_FALSE(Control().GetForceRegister());
  EXPECT_FALSE(Control().GetForceRelaySelect());
  EXPECT_TRUE(Control().IsUnregistered());
  // With true the attempt is not noted as tried, so the time stays at the zero instant. The next
  // test passes false and finds the time recorded.
  EXPECT_EQ(Control().GetLastTriedToRegisterTime(), Instant());
  EXPECT_EQ(Configurations().size(), 2u);
}

TEST_F(Triggers, AFailedRegistrationPutsTheNextSelectionAfterTheMinimumRetryInterval) {
  Store("_ZLNClient_RelaySelect_IntervalSeconds", "31536000");
  Control().InitIPAddressList();
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  // The ten seconds keep the failure apart from the selection before it, so the retry time must be
  // counted from the failure and not from the last success.
  Instant const failed = m_clock.now + Seconds(10);
  m_clock.now = failed;
  Control().RunUnregistered(false);
  EXPECT_EQ(Control().GetLastTriedToRegisterTime(), failed);
  RetryTimer const& timer = Control().RelaySelectRetryTimer();
  EXPECT_TRUE(timer.LastTryFailed());
  // The minimum delay is 60 seconds and the test accepts up to 30 more. The exact moment is
  // therefore taken from nextTry below instead of being assumed.
  EXPECT_GE(timer.nextTry, failed + Seconds(60));
  EXPECT_LT(timer.nextTry, failed + Seconds(90));
  bool delay = false;
  m_clock.now = failed + Seconds(59);
  EXPECT_FALSE(Control().NeedToRelaySelect(delay));
  // Due only once the next try lies in the past.
  m_clock.now = timer.nextTry;
  EXPECT_FALSE(Control().NeedToRelaySelect(delay));
  EXPECT_FALSE(Control().GetForceRelaySelect());
  // One unit past nextTry is enough. The year-long interval is not what makes it due here: the
  // failed try has moved the schedule forward, yet the reason is still the configured interval.
  m_clock.now = timer.nextTry + TimeInterval(1);
  EXPECT_TRUE(Control().NeedToRelaySelect(delay));
  EXPECT_EQ(Control().GetRelaySelectReason(), Reason::ConfiguredIntervalReached);
  EXPECT_FALSE(delay);
}

// Settings are read again once more than 60 seconds have passed since the last reading. At exactly
// 60 the old minimum of 60 still holds, and at 61 the stored 120 appears.
TEST_F(Triggers, TheRetryTimerTakesChangedSettingsAfterAMinute) {
  Control().RelaySelectRetryTimer();
  Store("_ZLNClient_RelaySelect_MinRetryIntervalSeconds", "120");
  m_clock.now = m_clock.now + Seconds(60);
  EXPECT_EQ(Control().RelaySelectRetryTimer().minRetryDelay, Seconds(60));
  m_clock.now = m_clock.now + Seconds(1);
  EXPECT_EQ(Control().RelaySelectRetryTimer().minRetryDelay, Seconds(120));
  Store("_ZLNClient_RelaySelect_MinRetryIntervalSeconds", "180");
  // The clock is now one second before the last reading at 61. A backward step also causes a new
  // reading; without that, a large step back would keep the old settings until the clock had
  // caught up.
  m_clock.now = m_clock.now - Seconds(1);
  EXPECT_EQ(Control().RelaySelectRetryTimer().minRetryDelay, Seconds(180));
}

// One call of NeedToRegister: seconds after registration, the answer and what it forced.
struct ClockStep {
  // Counted from the registration and not from the step before, so a smaller number than in the
  // previous step means that the clock went back.
  std::int64_t seconds;
  bool need;
  Reason registration;
  // NoReason here means that no relay selection is forced. State carries over from step to step,
  // so each row lists what holds after all the steps so far.
  Reason selection;
};

struct ClockCase {
  char const* name;
  // Empty text leaves the setting unstored, so the default interval applies.
  char const* interval;
  std::vector<ClockStep> steps;
};
// Lets a failing test print the case's name instead of the raw bytes of the struct.
void PrintTo(ClockCase const& c, std::ostream* out) { *out << c.name; }

class RegistrationClock : public Triggers, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(RegistrationClock, AnswersAtEachStep) {
  ClockCase const& c = GetParam();
  if (*c.interval != '\0') Store("_ZLNClient_Register_IntervalSeconds", c.interval);
  Instant const registered = m_clock.now;
  RegisteredAt(registered);
  for (ClockStep const& step : c.steps) {
    m_clock.now = registered + Seconds(step.seconds);
    bool select = false;
    EXPECT_EQ(NeedToRegister(&select), step.need) << step.seconds;
    EXPECT_EQ(Control().GetRegistrationReason(), step.registration) << step.seconds;
    EXPECT_EQ(Control().GetForceRelaySelect(), step.selection != Reason::NoReason) << step.seconds;
    EXPECT_EQ(select, step.selection != Reason::NoReason) << step.seconds;
    EXPECT_EQ(Control().GetRelaySelectReason(), step.selection) << step.seconds;
  }
}

constexpr Reason kNone = Reason::NoReason;

// The default interval lies between 21599 and 21601 seconds, that is six hours, and a stored 1 is
// raised to ten minutes, so 599 is early and 601 is due. The backward cases compare with the
// previous call and not with the registration: from 1000 to 400 is 600 seconds back and forces
// both registration and relay selection, while from 1000 to 760 is 240 seconds back and is
// tolerated. Their first step is needed to give the later time.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistrationClock,
    ::testing::Values(
        ClockCase{"IntervalReached",
                  "",
                  {{0, false, kNone, kNone},
                   {21599, false, kNone, kNone},
                   {21601, true, Reason::ConfiguredIntervalReached, kNone}}},
        ClockCase{"AStoredOneReadsAsTenMinutes",
                  "1",
                  {{1, false, kNone, kNone}, {599, false, kNone, kNone}, {601, true, Reason::ConfiguredIntervalReached, kNone}}},
        ClockCase{"BackTenMinutes",
                  "",
                  {{1000, false, kNone, kNone}, {400, true, Reason::BackwardClockShift, Reason::BackwardClockShift}}},
        ClockCase{"BackFourMinutes", "", {{1000, false, kNone, kNone}, {760, false, kNone, kNone}}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Triggers, ADelayedReRegistrationWaitsWhateverIsPendingUnlessItLiesTooFarAhead) {
  RegisteredAt(m_clock.now);
  Instant const start = m_clock.now;
  Control().ForceRegister(Reason::RegisterCommand);
  // The delay holds back even a registration that is already forced. It ends at exactly 120
  // seconds, and the reason given before the delay is still the one reported.
  Control().DelayReRegistration(Seconds(120));
  m_clock.now = start + Seconds(119);
  EXPECT_FALSE(NeedToRegister());
  m_clock.now = start + Seconds(120);
  EXPECT_TRUE(NeedToRegister());
  EXPECT_EQ(Control().GetRegistrationReason(), Reason::RegisterCommand);

  // The clock went back ten minutes after the delay was set: it now lies too far ahead.
  m_clock.now = start + Seconds(200);
  Control().DelayReRegistration(Seconds(120));
  // The delay was to end at 320 seconds after the start, and the clock now stands 400 seconds
  // before it. That leaves 720 seconds to wait although 120 were asked for, so the delay no longer
  // counts.
  m_clock.now = start + Seconds(200) - Seconds(600);
  EXPECT_TRUE(NeedToRegister());
}

TEST_F(Triggers, AnUnregisteredAgentIsNotDueByTheInterval) {
  RegisteredAt(m_clock.now);
  Control().RunUnregistered(true);
  // 30000 seconds is past the default interval of 21600, so a registered agent would be due here.
  // The unregistered state alone keeps the interval from asking.
  m_clock.now = m_clock.now + Seconds(30000);
  EXPECT_FALSE(NeedToRegister());
  EXPECT_FALSE(Control().GetForceRegister());
}

TEST_F(Triggers, TheSelectedRelayComesBackAfterARestartForTheSameGatherUrl) {
  // Must be set before RelaySelected, which takes the entry to save from the selection state.
  m_selection.selected = RelayEntry(1, 0);
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  Instant const selected = m_clock.now;
  Restart();
  // Control() still remembers the selection, so a new ControlManager is used to prove that the
  // entry comes from the stores.
  ControlManager restarted;
  restarted.SetServices(m_services);
  HostSelectorEntry entry;
  ASSERT_TRUE(restarted.LoadSelectedRelay(entry, URLInfo(UTF8Ref(kGatherUrl))));
  EXPECT_EQ(AsStringView(entry.name.Ref()), "relay-one.example.");
  EXPECT_TRUE(entry.address == m_selection.selected.address);
  EXPECT_EQ(entry.port, 52311);
  EXPECT_EQ(entry.priority, 3);
  EXPECT_EQ(entry.knownHops, 1);
  EXPECT_EQ(entry.distance, 0);
  EXPECT_TRUE(entry.gatewayAddresses[0] == m_selection.selected.gatewayAddresses[0]);
  // Byte for byte: another letter case is another URL.
  HostSelectorEntry other;
  EXPECT_FALSE(restarted.LoadSelectedRelay(other, URLInfo(UTF8Ref("http://RELAY.example:52311/cgi-bin/gather.exe?id=1"))));
  Instant stored;
  ASSERT_TRUE(OptionsManager::GetLastRelaySelectTime(stored));
  // Compared in whole seconds, because the stored time is not expected to keep the fraction.
  EXPECT_EQ(stored.Microseconds() / 1'000'000, selected.Microseconds() / 1'000'000);
}

TEST_F(Triggers, ADamagedStoredEntryGivesAnEmptyOne) {
  m_selection.selected = RelayEntry(1, 0);
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  for (char const* damaged : {"%00%01", "", "not an entry"}) {
    MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("HostSelector"), UTF8Ref(damaged));
    // The entry starts filled, so the checks below show that a failed load empties it instead of
    // leaving the caller with an old relay. An empty entry has 255 known hops, the largest value
    // the field holds, so it cannot pass for a near relay.
    HostSelectorEntry entry = RelayEntry(2, 2);
    EXPECT_FALSE(Control().LoadSelectedRelay(entry, URLInfo(UTF8Ref(kGatherUrl)))) << damaged;
    EXPECT_TRUE(entry.name.Ref().empty()) << damaged;
    EXPECT_EQ(entry.knownHops, 255) << damaged;
  }
  // The saved entry with a byte more.
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  bool found = false;
  std::string const saved(AsStringView(
      MacintoshPlatform::ZLNGlobalOptionStore().GetString(UTF8Ref("HostSelector"), found).Ref()));
  ASSERT_TRUE(found);
  HostSelectorEntry whole;
  EXPECT_TRUE(Control().LoadSelectedRelay(whole, URLInfo(UTF8Ref(kGatherUrl))));
  // The same text was loaded successfully just before, so the added byte is the sole cause of the
  // refusal: an entry must end exactly where its data ends.
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("HostSelector"), UTF8Ref(saved + "x"));
  EXPECT_FALSE(Control().LoadSelectedRelay(whole, URLInfo(UTF8Ref(kGatherUrl))));
  // A value far longer than a real entry has to be refused like other damage.
  std::string const huge(20000, 'a');
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("HostSelector"), UTF8Ref(huge));
  HostSelectorEntry entry;
  EXPECT_FALSE(Control().LoadSelectedRelay(entry, URLInfo(UTF8Ref(kGatherUrl))));
}

TEST_F(Triggers, AClearedSelectionIsForgotten) {
  Store("_ZLNClient_RelaySelect_IntervalSeconds", "31536000");
  Control().InitIPAddressList();
  m_selection.selected = RelayEntry(1, 0);
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  Control().ClearSelectedRelay();
  HostSelectorEntry entry;
  EXPECT_FALSE(Control().LoadSelectedRelay(entry, URLInfo(UTF8Ref(kGatherUrl))));
  // The cleared record must not match an empty URL either, or a caller without a URL would get an
  // entry back.
  EXPECT_FALSE(Control().LoadSelectedRelay(entry, URLInfo(UTF8Ref(""))));
  EXPECT_EQ(Control().GetLastRelaySelectedTime(), Instant());
  // Starts as the present time, so finding the zero instant shows that the call wrote it.
  Instant stored = Instant::Now();
  ASSERT_TRUE(OptionsManager::GetLastRelaySelectTime(stored));
  EXPECT_EQ(stored, Instant());
  // A success marked at the zero instant is older news than the selection before it: the
  // schedule stays.
  EXPECT_TRUE(Control().RelaySelectRetryTimer().lastSuccess > Instant());
}

TEST_F(Triggers, StartUpLogsTheLastSelectionAndHandsTheSavedEntryBack) {
  Store("_ZLNClient_RelaySelect_IntervalSeconds", "31536000");
  m_selection.selected = RelayEntry(1, 0);
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  Restart();
  ControlManager restarted;
  restarted.SetServices(m_services);
  restarted.InitIPAddressList();
  // False means that no selection is due: the last one was just made and the interval is a year.
  // The call also reads the saved entry, logs it and hands it to the selection state, which the
  // checks below follow in that order.
  EXPECT_FALSE(restarted.InitLastRelaySelectTime(FileLocation(), URLInfo(UTF8Ref(kGatherUrl))));
  EXPECT_EQ(DebugLogged(std::string("Gather URL: ") + kGatherUrl + "."), 1);
  // The stored time, to the second, as the local time of day.
  Instant stored;
  ASSERT_TRUE(OptionsManager::GetLastRelaySelectTime(stored));
  time_t const seconds = static_cast<time_t>(stored.Microseconds() / 1'000'000);
  tm local{};
  // The expected text is made with the same local time zone as the process uses, so the test does
  // not depend on where it runs. The eight characters and the closing null fit in the buffer;
  // strftime gives 0 if they did not.
  ASSERT_NE(::localtime_r(&seconds, &local), nullptr);
  char timeOfDay[16];
  ASSERT_GT(::strftime(timeOfDay, sizeof timeOfDay, "%H:%M:%S", &local), 0u);
  EXPECT_EQ(DebugLogged(std::string("Last selection time: ") + timeOfDay + "."), 1);
  EXPECT_EQ(DebugLogged("Need Relay selection: false - Reason: No reason specified."), 1);
  // The first dot belongs to the stored name, which is fully qualified; the last one ends the log
  // text.
  EXPECT_EQ(DebugLogged("Host selector entry: relay-one.example. ."), 1);
  ASSERT_EQ(m_selection.handedBack.size(), 1u);
  EXPECT_EQ(AsStringView(m_selection.handedBack[0].name.Ref()), "relay-one.example.");

  // Another gather URL, and no stored selection time: selection is due and no entry is found.
  Restart();
  // The stored time has to be emptied as well. With it in place the year-long interval would still
  // answer that no selection is due.
  MacintoshPlatform::ZLNGlobalOptionStore().SetString(UTF8Ref("LastRelaySelectTime"), UTF8Ref(""));
  ControlManager fresh;
  fresh.SetServices(m_services);
  fresh.InitIPAddressList();
  EXPECT_TRUE(fresh.InitLastRelaySelectTime(FileLocation(), URLInfo(UTF8Ref("http://other.example:52311/"))));
  EXPECT_EQ(DebugLogged("Need Relay selection: true - Reason: Configured interval reached."), 1);
  // The earlier line begins with the same text, so a count of 1 relies on DebugLogged comparing
  // the whole message and not its start.
  EXPECT_EQ(DebugLogged("Host selector entry: "), 1);
  ASSERT_EQ(m_selection.handedBack.size(), 2u);
  // An entry is handed back even when none was found, and it is empty, so the selection state is
  // told in both cases.
  EXPECT_TRUE(m_selection.handedBack[1].name.Ref().empty());
}

// One arrangement of the relay settings, the affiliation and the stored hops, with the answer
// expected from IsPreferredRelay. Empty server names and lists are stored as empty settings.
struct PreferredCase {
  char const* name;
  bool unregistered;
  bool automatic;
  char const* relayServer1;
  char const* relayServer2;
  char const* affiliation;
  char const* seekList;
  // Empty leaves the default, under which just the first usable affiliation of the seek list is
  // checked.
  char const* maxAffiliations;
  // The stored selection for the action site: none when knownHops is negative.
  int knownHops;
  int distance;
  bool preferred;
};
void PrintTo(PreferredCase const& c, std::ostream* out) { *out << c.name; }

class PreferredRelays : public Triggers, public ::testing::WithParamInterface<PreferredCase> {};

TEST_P(PreferredRelays, FollowTheConfiguredRelaysAffiliationsOrHops) {
  PreferredCase const& c = GetParam();
  Store("__RelaySelect_Automatic", c.automatic ? "1" : "0");
  Store("__RelayServer1", c.relayServer1);
  Store("__RelayServer2", c.relayServer2);
  Store("_ZLNClient_Register_Affiliation_SeekList", c.seekList);
  if (*c.maxAffiliations != '\0') Store("_ZLNClient_PreferredRelay_MaxAffiliationsToCheck", c.maxAffiliations);
  // The host is written in mixed case while most cases configure it in lower case, so the manual
  // matches also depend on the letter case being ignored.
  OptionsManager::SetActionSiteInfo(URL(UTF8Ref("http://Relay.Example:52311/cgi-bin/zngather/actionsite")));
  OptionsManager::SetConfiguration(false, "Relay.Example:52311");
  Site* const actionSite = MakeSite("actionsite");
  m_actions.actionSite = actionSite;
  // A negative value must be caught before the cast, since -1 would become 255 and be stored as a
  // real entry.
  if (c.knownHops >= 0) {
    m_selection.selected = RelayEntry(static_cast<std::uint8_t>(c.knownHops), static_cast<std::uint8_t>(c.distance));
    // Saved under the action site's own URL, because a stored selection is found again just for
    // the URL it was saved with.
    Control().RelaySelected(URLInfo(actionSite->GetURL()));
  }
  Control().SetAffilliatedTo(c.affiliation);
  Control().SetUnregistered(c.unregistered);
  EXPECT_EQ(Control().IsPreferredRelay(), c.preferred);
}

// An unregistered agent has no preferred relay even when the server and the hops would both fit.
// Otherwise a configured server counts in manual mode and an affiliation in automatic mode, and
// the stored hops decide when those give no match. Known hops and distance must both be below 1: 0
// and 0 pass, 1 and 0 or 0 and 1 do not. Affiliations match without regard to case, with "site_a"
// equal to "Site.A"; blanks are trimmed and a lone "*" is no match.
INSTANTIATE_TEST_SUITE_P(
    Table, PreferredRelays,
    ::testing::Values(
        PreferredCase{"Unregistered", true, false, "http://relay.example:52311", "", "", "", "", 0, 0, false},
        PreferredCase{"ManualPrimaryIgnoringCase", false, false, "http://relay.EXAMPLE:52311", "", "", "", "", -1, -1,
                      true},
        PreferredCase{"ManualSecondary", false, false, "http://elsewhere:52311", "http://relay.example:52311", "", "",
                      "", -1, -1, true},
        PreferredCase{"ManualOther", false, false, "http://elsewhere:52311", "", "", "", "", -1, -1, false},
        PreferredCase{"ManualNotSet", false, false, "", "", "", "", "", -1, -1, false},
        PreferredCase{"AutomaticAffiliated", false, true, "http://relay.example:52311", "", "site_a", "Site.A;*", "",
                      -1, -1, true},
        PreferredCase{"AutomaticWildcardAloneIsNoMatch", false, true, "", "", "site_a", "*;;", "", -1, -1, false},
        PreferredCase{"AutomaticBlanksTrimmed", false, true, "", "", "SITE_B", " site.a ; site.b ", "2", -1, -1, true},
        PreferredCase{"AutomaticBeyondTheAffiliationsChecked", false, true, "", "", "site_b", "site.a;site.b", "", -1,
                      -1, false},
        PreferredCase{"AutomaticWithoutAffiliation", false, true, "", "", "", "Site.A", "", -1, -1, false},
        PreferredCase{"StoredHopsBelowTheLimit", false, true, "", "", "", "", "", 0, 0, true},
        PreferredCase{"StoredHopsAtTheLimit", false, true, "", "", "", "", "", 1, 0, false},
        PreferredCase{"StoredDistanceAtTheLimit", false, true, "", "", "", "", "", 0, 1, false},
        PreferredCase{"ManualOtherFallsBackToTheHops", false, false, "http://elsewhere:52311", "", "", "", "", 0, 0,
                      true}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Triggers, ConnectedAddressAndMinimumVersions) {
  // An IPv4 address mapped into IPv6 is turned into plain IPv4. Without that, it would compare as
  // different from the same address written in the usual way.
  Control().SetConnectedAddress("::ffff:10.0.0.5");
  EXPECT_TRUE(Control().GetConnectedAddress().IsIPv4());
  EXPECT_TRUE(Control().GetConnectedAddress() == TextToIPAddress(ConstData(std::string_view("10.0.0.5"))));
  Control().SetConnectedAddress("fd00::5");
  EXPECT_TRUE(Control().GetConnectedAddress().IsIPv6());
  // A valid address was set just before, so each bad text must clear it and not leave the old one.
  // A host name counts as bad too: it is not looked up.
  for (char const* bad : {"10.0.0.500", "", "relay.example"}) {
    Control().SetConnectedAddress(bad);
    EXPECT_FALSE(Control().GetConnectedAddress().IsValid()) << bad;
    EXPECT_TRUE(Control().GetConnectedAddress() == IPAddressUnified()) << bad;
  }

  Control().SetMinimumSupportedClient("10.0.2.17");
  EXPECT_EQ(Control().GetMinimumSupportedClient().AsString(), "10.0.2.17");
  // The two minimum versions treat empty text differently. The client's keeps the value it had,
  // while the relay's goes back to 0.0.0.0.
  Control().SetMinimumSupportedClient("");
  EXPECT_EQ(Control().GetMinimumSupportedClient().AsString(), "10.0.2.17");
  Control().SetMinimumSupportedRelay("9.5.1.2");
  EXPECT_EQ(Control().GetMinimumSupportedRelay().AsString(), "9.5.1.2");
  Control().SetMinimumSupportedRelay("");
  EXPECT_EQ(Control().GetMinimumSupportedRelay().AsString(), "0.0.0.0");
}


TEST_F(Triggers, TheNetworkConnectionSettingIsCachedAndWritten) {
  AuthenticationHandler auth;
  EXPECT_TRUE(Control().GetConnectedToZLNNetwork(auth));
  Store("_ZLNClient_Comm_ConnectedToZLNNetwork", "0");
  EXPECT_FALSE(Control().GetConnectedToZLNNetwork(auth));
  // The new value must reach the option store as well as the ControlManager, which is why it is
  // read back both ways.
  Control().SetConnectedToZLNNetwork(true, auth);
  EXPECT_TRUE(MacintoshPlatform::GetOptionValueBoolean(BooleanOptionId::ZLNClient_Comm_ConnectedToZLNNetwork));
  EXPECT_TRUE(Control().GetConnectedToZLNNetwork(auth));
}

TEST_F(Triggers, AConnectionEventTriggersOnlyWhenEnabled) {
  // The event is a network record, written at the debug log's highest detail.
  EMsg::Configure(100, 1 << 20, FileLocation(UTF8Ref(m_root + "/emsg.log")));
  AuthenticationHandler auth;
  Site* const site = MakeSite("content");
  // Cleared first, so the true found after the enabled event must come from the trigger.
  site->SetNonTimerRetry(false);
  Control().SetUnregistered(true);
  // With the setting off the event is still logged, but it forces no registration and does not
  // reach the relay selection.
  Control().TriggerConnectionEvent(auth);
  EXPECT_EQ(DebugLogged("Client detected possible network connection event."), 1);
  EXPECT_FALSE(Control().GetForceRegister());
  EXPECT_EQ(m_selection.connectionEvents, 0);
  EXPECT_FALSE(Control().GetConnectionTriggersEnabled());

  Store("_ZLNClient_Comm_EnableConnectionTriggers", "1");
  EXPECT_TRUE(Control().GetConnectionTriggersEnabled());
  Control().TriggerConnectionEvent(auth);
  EXPECT_EQ(DebugLogged("Client detected possible network connection event."), 2);
  // The registration is forced because the agent was marked unregistered above. The polling, the
  // site's retry, the report and the action downloads are each set off once, by the enabled event
  // alone.
  EXPECT_TRUE(Control().GetForceRegister());
  EXPECT_EQ(Control().GetRegistrationReason(), Reason::TriggerConnectionEvent);
  EXPECT_EQ(m_selection.connectionEvents, 1);
  EXPECT_EQ(m_polling.polls, std::vector<bool>{true});
  EXPECT_TRUE(site->NonTimerRetry());
  EXPECT_EQ(m_reports.forced, 1);
  EXPECT_EQ(m_actions.downloadRetries, 1);

  // A registered agent is not forced to register.
  ControlManager registered;
  registered.SetServices(m_services);
  // A new ControlManager is not marked unregistered. The selection state still hears of the event,
  // so just the forced registration depends on that mark.
  registered.TriggerConnectionEvent(auth);
  EXPECT_FALSE(registered.GetForceRegister());
  EXPECT_EQ(m_selection.connectionEvents, 2);
}

// ---- The listener configuration -----------------------------------------------------------

struct ListenCase {
  char const* name;
  std::vector<std::pair<char const*, char const*>> settings;
  // Stored as registration stores them; none when the port is 0.
  std::uint16_t storedPort;
  char const* adapterText;
  bool registered;
  // What the queued configuration holds and the client log says.
  bool listening;
  std::uint16_t port;
  bool forwarding;
  char const* logLine;
};
void PrintTo(ListenCase const& c, std::ostream* out) { *out << c.name; }

class ListenConfiguration : public Triggers, public ::testing::WithParamInterface<ListenCase> {};

// The text object is kept in a local variable because the view points into it; the returned string
// is a copy made while it still exists.
std::string AddressText(IPAddressUnified const& address) {
  auto const text = IPAddressToText(address);
  return std::string(ConstData(text).AsStringView());
}

TEST_P(ListenConfiguration, IsBuiltFromTheSettingsAndTheAdapterText) {
  ListenCase const& c = GetParam();
  for (auto const& [name, value] : c.settings) Store(name, value);
  if (c.storedPort != 0) OptionsManager::SetListenPort(c.storedPort, c.adapterText);
  // Set for unregistered cases too, so that an empty relay list there shows the relay was held
  // back and not merely unknown.
  m_selection.selected = RelayEntry(1, 1);
  if (c.registered)
    RegisteredAt(m_clock.now);
  else
    Control().RunUnregistered(true);
  auto const items = Configurations();
  // Selecting a relay may queue an update of its own, but Configurations leaves relay-only items
  // out by default, so one full configuration remains.
  ASSERT_EQ(items.size(), 1u);
  UIListenConfigData const& item = *items.front();
  EXPECT_EQ(item.Type(), 20u);
  EXPECT_EQ(item.listeningEnabled, c.listening);
  EXPECT_EQ(item.port, c.port);
  EXPECT_EQ(item.forwarding.forwardingEnabled, c.forwarding);
  EXPECT_EQ(ClientLogged(c.logLine), 1) << c.logLine;
  ASSERT_EQ(m_peerListening.flags.size(), 1u);
  // The two flags can differ: an unregistered agent still listens, but its peers are not told that
  // it does.
  EXPECT_EQ(m_peerListening.flags.front(), c.listening && c.registered);
  // Only the registered relay may ask for wake-on-LAN.
  if (c.registered) {
    ASSERT_EQ(item.forwarding.relayAddresses.size(), 1u);
    EXPECT_EQ(AddressText(item.forwarding.relayAddresses.front()), "10.20.30.40");
  } else {
    EXPECT_TRUE(item.forwarding.relayAddresses.empty());
  }
}

constexpr char kListenEnable[] = "_ZLNClient_Comm_ListenEnable";
constexpr char kWolEnable[] = "_ZLNClient_Comm_WakeOnLanForwardingEnable";

// Port 6603 is used when no port is stored and also when 65535 is stored, while 52311 is taken as
// it is. Forwarding needs both its setting and a usable adapter text. The last case has a "-"
// where the forwarder's text has its first "_": forwarding is then off and the failure is logged
// with the text, but the listener still runs on the stored port.
INSTANTIATE_TEST_SUITE_P(
    Table, ListenConfiguration,
    ::testing::Values(
        ListenCase{"Defaults", {}, 0, "", true, true, 6603, false, "Configuring listener without wake-on-lan"},
        ListenCase{"Disabled", {{kListenEnable, "0"}}, 0, "", true, false, 6603, false, "Configuring listener disabled"},
        ListenCase{"PortFromRegistration", {}, 52311, "", true, true, 52311, false,
                   "Configuring listener without wake-on-lan"},
        ListenCase{"Port65535", {}, 65535, "", true, true, 6603, false, "Configuring listener without wake-on-lan"},
        ListenCase{"Unregistered", {}, 0, "", false, true, 6603, false, "Configuring listener without wake-on-lan"},
        ListenCase{"Forwarder", {{kWolEnable, "1"}}, 52311, "00:11:22:33:44:55_10.1.2.0/24_10.1.2.7_1", true, true,
                   52311, true,
                   "Configuring listener as wake-on-lan forwarder(AdapterInfo=00:11:22:33:44:55_10.1.2.0/24_10.1.2.7_1)."},
        ListenCase{"UnusableAdapterText", {{kWolEnable, "1"}}, 52311, "00:11:22:33:44:55-10.1.2.0/24_10.1.2.7_1", true,
                   true, 52311, false,
                   "Configuring listener failed to initialize as wake-on-lan forwarder(AdapterInfo=00:11:22:33:44:55-"
                   "10.1.2.0/24_10.1.2.7_1)."}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(Triggers, AForwarderConfigurationCarriesTheAdapterTheRateAndTheFirstEightBytesOfThePassword) {
  Store(kWolEnable, "1");
  Store("_ZLNClient_Comm_WakeOnLanForwardingPacketsPerSecond", "25");
  Store("_ZLNClient_Comm_WakeOnLanForwardingSubnetPassword", "secretpassword");
  OptionsManager::SetListenPort(52311, "00:11:22:33:44:55^10.1.2.7/24_0");
  m_selection.selected = RelayEntry(1, 1);
  RegisteredAt(m_clock.now);
  auto const items = Configurations();
  ASSERT_EQ(items.size(), 1u);
  ClientWOLForwardingParameters const& forwarding = items.front()->forwarding;
  EXPECT_TRUE(forwarding.forwardingEnabled);
  EXPECT_EQ(AddressText(forwarding.adapterAddress), "10.1.2.7");
  EXPECT_EQ(AddressText(forwarding.subnetAddress), "10.1.2.0");
  EXPECT_EQ(AddressText(forwarding.subnetMask), "255.255.255.0");
  EXPECT_EQ(forwarding.packetsPerSecond, 25u);
  std::string const password(forwarding.password.begin(), forwarding.password.end());
  // The stored password has 14 bytes and the configuration carries the first eight.
  EXPECT_EQ(password, "secretpa");
}

TEST_F(Triggers, ForwardingLogsOnlyWithItsSettingAndTheDebugLogsUDPMessages) {
  Store(kWolEnable, "1");
  OptionsManager::SetListenPort(52311, "00:11:22:33:44:55^10.1.2.7/24_0");
  Control().RunUnregistered(true);
  // Each run of RunUnregistered builds a new configuration from the settings of that moment, so
  // the three items show the setting off, then on, then on with the debug log's detail lowered to
  // 9. Both conditions must hold for forwarding to log.
  Store("_ZLNClient_Comm_WakeOnLanForwardingDebugLogging", "1");
  Control().RunUnregistered(true);
  EMsg::Configure(9, 1 << 20, FileLocation(UTF8Ref(m_root + "/emsg.log")));
  Control().RunUnregistered(true);
  auto const items = Configurations();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_FALSE(items[0]->forwarding.debugLogging) << "the setting is off";
  EXPECT_TRUE(items[1]->forwarding.debugLogging);
  EXPECT_FALSE(items[2]->forwarding.debugLogging) << "the debug log shows no UDP messages";
}

TEST_F(Triggers, ConfiguringTheListenerDiscardsACommandStillWaitingForTheLoop) {
  Queue(control_doubles::Command(ClientCommandID::ForceRefresh, 1));
  // The first question takes the command from the queue and the second finds it still held, so
  // asking does not use it up. Configuring the listener then drops it.
  ASSERT_TRUE(Control().IsPendingCommand());
  ASSERT_TRUE(Control().IsPendingCommand()) << "the taken command waits for the loop";
  Control().RunUnregistered(true);
  EXPECT_FALSE(Control().IsPendingCommand());
}

// Relay selection records its choice after the registration that configured the listener
// (whose item names no relay yet): the listener is told the selected relay then, alone, so that
// the relay's commands do not count with other hosts' until the next registration.
TEST_F(Triggers, ARelaySelectedAfterItsRegistrationReachesTheListener) {
  // Registers without selecting a relay first, unlike RegisteredAt, to get the order in which the
  // listener's configuration is queued before the relay is known.
  Control().Registered();
  ASSERT_EQ(Configurations().size(), 1u);
  for (IPAddressUnified const& address : Configurations().front()->forwarding.relayAddresses)
    EXPECT_NE(AddressText(address), "10.20.30.40") << "the relay is not selected yet";
  EXPECT_TRUE(Configurations(true).empty());
  m_selection.selected = RelayEntry(1, 1);
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  auto const updates = Configurations(true);
  ASSERT_EQ(updates.size(), 1u);
  ASSERT_EQ(updates.front()->forwarding.relayAddresses.size(), 1u);
  EXPECT_EQ(AddressText(updates.front()->forwarding.relayAddresses.front()), "10.20.30.40");
  EXPECT_EQ(Configurations().size(), 1u) << "the listener's sockets are not configured again";
  // Going unregistered queues a full configuration and no relay-only one. The second update
  // therefore comes from the selection that follows, and its empty list keeps the relay chosen
  // earlier from being named.
  Control().RunUnregistered(true);
  Control().RelaySelected(URLInfo(UTF8Ref(kGatherUrl)));
  ASSERT_EQ(Configurations(true).size(), 2u);
  EXPECT_TRUE(Configurations(true).back()->forwarding.relayAddresses.empty())
      << "no relay while unregistered";
}

}  // namespace registration_triggers_test
