/*
 * Checks how RegistrationManager keeps the apparent server time, using clocks and a clock setter
 * that the tests control. CorrectTime takes the date of a reply, moves the apparent time to it,
 * stores the shift between the local clock and the server through OptionsManager, starts the
 * action lock and, when asked, sets the system clock. Between replies the monotonic count carries
 * the time on, and a restarted manager resumes from the stored shift. Further tests cover expiry,
 * installing the manager in the evaluation ports, and the clock reader and setter beneath it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Client/Daemon/ControlManager/RegisterOrRelaySelectReason.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "tests/Client/Relays/Registration/RegistrationDoubles.h"

namespace server_time_test {

using MacintoshPlatform::OptionsManager;
using registration_doubles::RegistrationFixture;
using registration_doubles::Seconds;
using registration_doubles::Utc;

// The same second as ServerDate() below; change both together, since the tests send one and
// compare with the other.
constexpr char kServerDateText[] = "Tue, 15 Dec 2026 10:00:00 GMT";
Instant ServerDate() { return Utc(15, Month::December, 2026, 10, 0, 0); }

class ServerTime : public RegistrationFixture {};

TEST_F(ServerTime, WithNothingStoredItIsTheLocalClockCarriedByTheMonotonicOne) {
  Instant const started = m_clocks.local;
  EXPECT_EQ(Manager().GetApparentServerDate(), started);
  m_clocks.monotonic += 5'000;
  // The wall clock moves by an hour; only the monotonic five seconds count.
  m_clocks.local += Seconds(3600);
  EXPECT_EQ(Manager().GetApparentServerDate(), started + Seconds(5));
}

// The shift is local less server: 90 means the local clock is 90 s fast and is subtracted, while
// -45 adds 45 s. Each value is stored before Restart() so that the new manager starts from it.
TEST_F(ServerTime, AStoredShiftIsTakenOffTheLocalClock) {
  OptionsManager::SetLastKnownClockShift(Seconds(90));
  EXPECT_EQ(Restart().GetApparentServerDate(), m_clocks.local - Seconds(90));
  OptionsManager::SetLastKnownClockShift(Seconds(-45));
  EXPECT_EQ(Restart().GetApparentServerDate(), m_clocks.local + Seconds(45));
}

TEST_F(ServerTime, AfterACorrectionItFollowsTheServerWhateverTheWallClockDoes) {
  Manager().CorrectTime(kServerDateText, false, m_clocks.local, ReplyTransport::VerifiedTls);
  EXPECT_EQ(Manager().GetApparentServerDate(), ServerDate());
  EXPECT_EQ(OptionsManager::GetLastKnownClockShift(), m_clocks.local - ServerDate());

  // One minute on the monotonic count against an hour back on the wall clock: 10:00:00 must become
  // 10:01:00, because the correction ties the server's date to the monotonic count.
  m_clocks.monotonic += 60'000;
  m_clocks.local -= Seconds(3600);
  EXPECT_EQ(Manager().GetApparentServerDate(), Utc(15, Month::December, 2026, 10, 1, 0));
}

TEST_F(ServerTime, ARestartResumesFromTheStoredShift) {
  Manager().CorrectTime(kServerDateText, false, m_clocks.local, ReplyTransport::VerifiedTls);
  // The agent stops and starts again 10 s later by the machine's clock; the monotonic count of
  // the new process starts anywhere.
  m_clocks.local += Seconds(10);
  // A count unrelated to the earlier one shows that only the stored shift carries over: the local
  // clock, now 10 s later, less that shift gives 10:00:10.
  m_clocks.monotonic = 17;
  EXPECT_EQ(Restart().GetApparentServerDate(), ServerDate() + Seconds(10));
}

TEST_F(ServerTime, SaveLastKnownClockShiftStoresLocalLessServerInWholeSeconds) {
  // Local less this date is 300.4 s and the fraction is dropped, leaving 300; a server 7 s ahead
  // gives -7.
  Manager().SaveLastKnownClockShift(m_clocks.local - Seconds(300) - TimeInterval(400'000));
  EXPECT_EQ(OptionsManager::GetLastKnownClockShift(), Seconds(300));
  Manager().SaveLastKnownClockShift(m_clocks.local + Seconds(7));
  EXPECT_EQ(OptionsManager::GetLastKnownClockShift(), Seconds(-7));
}

struct JumpCase {
  char const* name;
  std::int64_t secondsAhead;  // the server's date less the expected one
  char const* line;           // the client-log line, empty for none
};
void PrintTo(JumpCase const& c, std::ostream* out) { *out << c.name; }

class ServerTimeJump : public RegistrationFixture, public ::testing::WithParamInterface<JumpCase> {};

constexpr char kGreater[] = "Server time is greater than expected.  Increasing apparent server time by ";
constexpr char kLess[] = "Server time is less than expected.  Reducing apparent server time by ";

TEST_P(ServerTimeJump, OnlyAJumpOfMoreThanAMinuteIsLogged) {
  JumpCase const& c = GetParam();
  // The third argument is the time the server's date is measured against, so 61 passes 09:58:59
  // and makes a jump of 61 s. The false keeps the system clock from being set.
  Manager().CorrectTime(kServerDateText, false, ServerDate() - Seconds(c.secondsAhead), ReplyTransport::VerifiedTls);
  // rfind with position 0 asks whether the expected line begins with the prefix. An empty line
  // begins with neither, so both counts must be 0; a jump logged in the wrong direction fails too.
  EXPECT_EQ(ClientLogged(kGreater), std::string(c.line).rfind(kGreater, 0) == 0 ? 1 : 0);
  EXPECT_EQ(ClientLogged(kLess), std::string(c.line).rfind(kLess, 0) == 0 ? 1 : 0);
  if (*c.line != '\0') {
    EXPECT_EQ(ClientLogged(c.line), 1);
  }
  // The apparent time has moved to the server's date whatever was logged.
  EXPECT_EQ(Manager().GetApparentServerDate(), ServerDate());
  EXPECT_TRUE(m_setter.sets.empty());
}

// The limit is exclusive on both sides: 60 and -60 log nothing, 61 and -61 do. 2 * 86400 + 5 is
// 172805 s, printed as days and the remaining time.
INSTANTIATE_TEST_SUITE_P(
    Jumps, ServerTimeJump,
    ::testing::Values(
        JumpCase{"SixtyOneSecondsAhead", 61,
                 "Server time is greater than expected.  Increasing apparent server time by 00:01:01"},
        JumpCase{"SixtySecondsAhead", 60, ""}, JumpCase{"SixtySecondsBehind", -60, ""},
        JumpCase{"SixtyOneSecondsBehind", -61,
                 "Server time is less than expected.  Reducing apparent server time by 00:01:01"},
        JumpCase{"TwoDaysAhead", 2 * 86400 + 5,
                 "Server time is greater than expected.  Increasing apparent server time by 2 days, 00:00:05"}),
    [](::testing::TestParamInfo<JumpCase> const& info) { return std::string(info.param.name); });

struct UnreadableCase {
  char const* name;
  char const* date;
};
void PrintTo(UnreadableCase const& c, std::ostream* out) { *out << c.name; }

class ServerTimeUnreadable : public RegistrationFixture, public ::testing::WithParamInterface<UnreadableCase> {};

// CorrectTime is told to set the clock, so the empty list of sets shows that the date itself was
// refused. The lock still starts, from the unchanged apparent time, and ends 600 s after it.
TEST_P(ServerTimeUnreadable, ChangesNothingButTheStartOfTheActionLock) {
  OptionsManager::SetLastKnownClockShift(Seconds(90));
  RegistrationManager& manager = Restart();
  manager.SyncToServerTime();
  OptionsManager::SetActionLockInitialMastheadValue("600");
  m_clocks.monotonic += 2'000;
  Instant const before = manager.GetApparentServerDate();

  manager.CorrectTime(GetParam().date, true, m_clocks.local, ReplyTransport::VerifiedTls);

  EXPECT_EQ(manager.GetApparentServerDate(), before);
  EXPECT_EQ(OptionsManager::GetLastKnownClockShift(), Seconds(90));
  EXPECT_TRUE(m_setter.sets.empty());
  EXPECT_EQ(ClientLogged("Set time from registration server time"), 0);
  Instant lockEnd;
  ASSERT_TRUE(OptionsManager::GetActionLockExpireDate(lockEnd));
  EXPECT_EQ(lockEnd, before + Seconds(600));
}

// A well-formed text is not enough: the fourth date has the wrong weekday, and the last is a
// correct date that still counts as unreadable.
INSTANTIATE_TEST_SUITE_P(
    Dates, ServerTimeUnreadable,
    ::testing::Values(UnreadableCase{"Empty", ""}, UnreadableCase{"NoTime", "yesterday at noon"},
                      UnreadableCase{"NoZone", "Tue, 15 Dec 2026 10:00:00"},
                      UnreadableCase{"WrongWeekday", "Mon, 15 Dec 2026 10:00:00 GMT"},
                      UnreadableCase{"TheStartOf1970", "Thu, 01 Jan 1970 00:00:00 GMT"}),
    [](::testing::TestParamInfo<UnreadableCase> const& info) { return std::string(info.param.name); });

TEST_F(ServerTime, AReadableDateStartsTheActionLockFromTheNewApparentTime) {
  OptionsManager::SetActionLockInitialMastheadValue("600");
  Manager().CorrectTime(kServerDateText, false, m_clocks.local, ReplyTransport::VerifiedTls);
  Instant lockEnd;
  ASSERT_TRUE(OptionsManager::GetActionLockExpireDate(lockEnd));
  EXPECT_EQ(lockEnd, ServerDate() + Seconds(600));
}

TEST_F(ServerTime, SyncToServerTimeForcesARegistrationAndSetsTheClockOnEveryLaterReply) {
  EXPECT_FALSE(Manager().GetSyncToServerTime());
  EXPECT_TRUE(Manager().SyncToServerTime());
  EXPECT_TRUE(Manager().GetSyncToServerTime());
  EXPECT_TRUE(Control().GetForceRegister());
  EXPECT_EQ(Control().GetRegistrationReason(), RegisterOrRelaySelectReason::SynchronizeToServerTime);

  Manager().CorrectTime(kServerDateText, Manager().GetSyncToServerTime(), m_clocks.local,
                        ReplyTransport::VerifiedTls);
  // The wish to synchronize is not used up by the first reply. An hour passes, 3'600'000 ms, and
  // the second date is 11:00:07, so the setter gets a value 3607 s greater than the first.
  m_clocks.monotonic += 3'600'000;
  Manager().CorrectTime("Tue, 15 Dec 2026 11:00:07 GMT", Manager().GetSyncToServerTime(), m_clocks.local,
                        ReplyTransport::VerifiedTls);

  std::int64_t const first = ServerDate().Microseconds() / 1'000'000;
  EXPECT_EQ(m_setter.sets, (std::vector<std::int64_t>{first, first + 3607}));
  EXPECT_EQ(ClientLogged("Set time from registration server time"), 2);
  // Setting the clock reports no jump, however far the server's clock was.
  EXPECT_EQ(ClientLogged(kGreater) + ClientLogged(kLess), 0);
  EXPECT_EQ(DebugLogged("Failed to set time"), 0);
}

struct SettingCase {
  char const* name;
  ReplyTransport transport;
  bool refuse;
  // Calls that reach the setter: 1 when the system refuses, 0 for an unverified reply, which is
  // turned down before the setter is asked. Both end in the same log lines.
  std::size_t attempts;
};
void PrintTo(SettingCase const& c, std::ostream* out) { *out << c.name; }

class ServerTimeSetting : public RegistrationFixture, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(ServerTimeSetting, AClockNotSetIsLoggedAndTheApparentTimeStillMoves) {
  SettingCase const& c = GetParam();
  m_setter.refuse = c.refuse;
  Manager().CorrectTime(kServerDateText, true, m_clocks.local, c.transport);
  EXPECT_EQ(m_setter.sets.size(), c.attempts);
  EXPECT_EQ(ClientLogged("Set time from registration server time"), 1);
  EXPECT_EQ(DebugLogged("Failed to set time"), 1);
  EXPECT_EQ(Manager().GetApparentServerDate(), ServerDate());
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServerTimeSetting,
    ::testing::Values(SettingCase{"TheSystemRefuses", ReplyTransport::VerifiedTls, true, 1},
                      SettingCase{"AnUnverifiedReplyIsNeverTrusted", ReplyTransport::Unverified, false, 0}),
    [](::testing::TestParamInfo<SettingCase> const& info) { return std::string(info.param.name); });

struct ExpiryCase {
  char const* name;
  char const* time;
  bool useUtc;
  bool expired;
};
void PrintTo(ExpiryCase const& c, std::ostream* out) { *out << c.name; }

class ServerTimeExpiry : public RegistrationFixture, public ::testing::WithParamInterface<ExpiryCase> {};

TEST_P(ServerTimeExpiry, IsExpiredComparesWithTheApparentTime) {
  ExpiryCase const& c = GetParam();
  // The machine's clock is a year behind; only the server's counts.
  m_clocks.local = ServerDate() - Seconds(365 * 86400);
  Manager().CorrectTime(kServerDateText, false, m_clocks.local, ReplyTransport::VerifiedTls);
  EXPECT_EQ(Manager().IsExpired(c.time, c.useUtc), c.expired);
}

// Equal counts as expired, and so does a text that is no time. With useUtc a text lacking its zone
// is expired even when dated a year ahead; without it the same text is accepted, and a year
// exceeds any zone offset, so the machine's zone does not matter. The 2025 case lies 13 h after
// the machine's clock but long before the server's.
INSTANTIATE_TEST_SUITE_P(
    Times, ServerTimeExpiry,
    ::testing::Values(ExpiryCase{"ASecondBefore", "Tue, 15 Dec 2026 09:59:59 +0000", false, true},
                      ExpiryCase{"TheSameSecond", "Tue, 15 Dec 2026 10:00:00 +0000", false, true},
                      ExpiryCase{"ASecondAfter", "Tue, 15 Dec 2026 10:00:01 +0000", false, false},
                      ExpiryCase{"ASecondAfterMarkedUtc", "Tue, 15 Dec 2026 10:00:01 +0000", true, false},
                      ExpiryCase{"BeforeTheServerButAfterTheMachine", "Mon, 15 Dec 2025 23:00:00 +0000", false, true},
                      ExpiryCase{"NoTime", "soon", false, true},
                      ExpiryCase{"NoTimeMarkedUtc", "", true, true},
                      ExpiryCase{"NextYearWithoutZone", "Wed, 15 Dec 2027 10:00:00", false, false},
                      ExpiryCase{"NextYearWithoutZoneMarkedUtc", "Wed, 15 Dec 2027 10:00:00", true, true}),
    [](::testing::TestParamInfo<ExpiryCase> const& info) { return std::string(info.param.name); });

TEST_F(ServerTime, ItIsWhatEvaluationAndTheProcessTableAsk) {
  m_clocks.monotonic += 1'234;
  Instant const now = Manager().GetApparentServerDate();
  Manager().InstallInPorts();
  EXPECT_EQ(&EvaluationServices::Registration(), static_cast<RegistrationPort const*>(&Manager()));
  EXPECT_EQ(EvaluationServices::Registration().GetApparentServerDate(), now);
  ApparentServerDate const& powerHistoryDate = Manager();
  EXPECT_EQ(powerHistoryDate.GetApparentServerDate(), now);
  EXPECT_EQ(Manager().ServerClock()(), now);

  Manager().UninstallFromPorts();
  EXPECT_THROW(EvaluationServices::Registration(), NoEvaluationService);
  Manager().InstallInPorts();
  // Destroying an installed manager must also take it out of the ports, or Registration() would
  // hand out a dangling reference.
  m_manager.reset();
  EXPECT_THROW(EvaluationServices::Registration(), NoEvaluationService);
}

TEST_F(ServerTime, AManagerGoneLeavesTheOneInstalledAfterIt) {
  Manager().InstallInPorts();
  RegistrationManagerServices services;
  services.clocks = &m_clocks;
  services.clockSetter = &m_setter;
  services.control = &Control();
  auto second = std::make_unique<RegistrationManager>(services);
  // One never installed goes without touching the installed one.
  second.reset();
  EXPECT_EQ(&EvaluationServices::Registration(), static_cast<RegistrationPort const*>(&Manager()));

  second = std::make_unique<RegistrationManager>(services);
  second->InstallInPorts();
  // From here the first manager is no longer the installed one, so neither its uninstalling nor
  // its destruction may clear the port that now belongs to the second.
  Manager().UninstallFromPorts();
  m_manager.reset();
  EXPECT_EQ(&EvaluationServices::Registration(), static_cast<RegistrationPort const*>(second.get()));
  second.reset();
  EXPECT_THROW(EvaluationServices::Registration(), NoEvaluationService);
}

TEST_F(ServerTime, TheAgentsInstanceIsOneAndReadsTheMachinesClock) {
  RegistrationManager& manager = RegistrationManager::The();
  EXPECT_EQ(&RegistrationManager::The(), &manager);
  TimeInterval const off = manager.GetApparentServerDate() - Instant::Now();
  EXPECT_LT(off, Seconds(60));
  EXPECT_GT(off, Seconds(-60));
}

// Each service is missing once, starting with the control, which is not yet set at the first try.
// The others are in place each time, so one null alone causes the refusal.
TEST_F(ServerTime, AManagerWithoutItsServicesIsRefused) {
  RegistrationManagerServices services;
  services.clocks = &m_clocks;
  services.clockSetter = &m_setter;
  EXPECT_THROW(RegistrationManager{services}, std::invalid_argument);
  services.control = &Control();
  services.clocks = nullptr;
  EXPECT_THROW(RegistrationManager{services}, std::invalid_argument);
  services.clocks = &m_clocks;
  services.clockSetter = nullptr;
  EXPECT_THROW(RegistrationManager{services}, std::invalid_argument);
}

// A clock reader that fails for the monotonic clock until told otherwise.
bool gMonotonicWorks = false;
// The two clocks answer with different seconds, 1000 and 2000, so a result shows which one was
// read; 987'654'321 ns makes 987 ms with the rest cut off.
int FakeClockRead(clockid_t clock, timespec* time) {
  if (clock == CLOCK_MONOTONIC && !gMonotonicWorks) return -1;
  time->tv_sec = clock == CLOCK_MONOTONIC ? 1000 : 2000;
  time->tv_nsec = 987'654'321;
  return 0;
}

TEST(MonotonicClock, FallsBackToTheRealTimeClockForGoodWhenTheFirstReadFails) {
  gMonotonicWorks = false;
  // The clock is chosen in the constructor, while the monotonic read fails. Its working afterwards
  // must not change the choice, since a switch would make the count jump; 2000 s and 987 ms give
  // 2'000'987.
  MonotonicClock const fallback(&FakeClockRead);
  gMonotonicWorks = true;
  EXPECT_EQ(fallback.Clock(), CLOCK_REALTIME);
  EXPECT_EQ(fallback.Now(), 2'000'987);

  MonotonicClock const monotonic(&FakeClockRead);
  EXPECT_EQ(monotonic.Clock(), CLOCK_MONOTONIC);
  EXPECT_EQ(monotonic.Now(), 1'000'987);
}

// A stand-in for settimeofday: records what it was given and answers as told.
timeval gWritten{};
int gWriteResult = 0;
// The answer set in gWriteResult comes back only for a null zone; with a zone given it is -2.
int FakeClockWrite(timeval const* time, struct timezone const* zone) {
  gWritten = *time;
  return zone == nullptr ? gWriteResult : -2;
}

TEST(MachineClockSetter, SetsWholeSecondsAndTellsARefusal) {
  MachineClockSetter setter(&FakeClockWrite);
  gWriteResult = 0;
  // Values the setter is not asked to write, so the checks below cannot pass on leftovers; the 999
  // must become 0.
  gWritten = timeval{1, 999};
  EXPECT_TRUE(setter.SetSystemClock(1'781'517'600));
  EXPECT_EQ(gWritten.tv_sec, 1'781'517'600);
  EXPECT_EQ(gWritten.tv_usec, 0);
  gWriteResult = -1;
  EXPECT_FALSE(setter.SetSystemClock(5));
  EXPECT_EQ(gWritten.tv_sec, 5);
}

TEST(MonotonicClock, TheMachineCountNeverGoesBack) {
  std::int64_t const first = GetMonotonicMilliSeconds();
  EXPECT_GT(first, 0);
  // Equal is allowed because both reads may fall in the same millisecond.
  EXPECT_GE(GetMonotonicMilliSeconds(), first);
  EXPECT_GE(MachineClocks().MonotonicMilliseconds(), first);
}

}  // namespace server_time_test
