// Relay selection against two stand-in relays: the configured, failover and root sources, the
// pacing of attempts by the retry timer, proxies, the outer machine's delayed start, connection
// events and exception paths, and the relay recorded as selected.

#include <gtest/gtest.h>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "tests/Client/Relays/Selection/RelaySelectionSupport.h"

namespace relay_selection_test {
namespace {

using MacintoshPlatform::OptionsManager;

// Relay A is asked in the first call, the second is held back by the timer, and B is asked after
// 31 seconds. The request counts show that the rejection ended A's turn after one attempt.
TEST_F(Selecting, ARejectingPrimaryIsTriedOnceAndTheSecondaryIsSelectedAndTriedFirstAfterARestart) {
  Store("__RelayServer1", UrlA());
  Store("__RelayServer2", UrlB());
  Answer(RoutesA(), "RelayRejectClient");
  Initialize();
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  // The failure is paced by the retry timer.
  EXPECT_FALSE(Work());
  EXPECT_EQ(RequestsOf(RoutesB()), 0);
  m_clock.now = m_clock.now + TimeInterval::FromSeconds(31);
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_EQ(RequestsOf(RoutesB()), 1);
  // Ids from 200 upward come from relay B, so this confirms who registered the agent.
  EXPECT_EQ(OptionsManager::ComputerId(), 200u);
  EXPECT_TRUE(HasLogged("Relay selected: localhost on: IPV4 (Using setting IPV4ThenIPV6)")) << Logged();
  EXPECT_EQ(m_selector->SelectedHostSelectorEntry().port, RelayB().Address().httpsPort);
  EXPECT_EQ(DebugLogged("Finished (selected secondary)."), 1);

  // The new selector knows nothing of the old one. It gets relay B from the entry that the control
  // manager saved.
  MakeSelector();
  EXPECT_EQ(m_selector->SelectedHostSelectorEntry().port, RelayB().Address().httpsPort);
  // Trying the current relay first bypasses the configured order: B gets its second request while
  // the primary still has only one.
  Initialize(true);
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(DebugLogged("Skipping relay select. Registering with current relay."), 1);
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_EQ(RequestsOf(RoutesB()), 2);
  EXPECT_EQ(m_selector->State(), RelaySelector::kFinished);
}

struct AttemptCase {
  char const* count;
  // The failed attempts on the unreachable primary before the secondary is tried.
  int attemptsOnPrimary;
};

void PrintTo(AttemptCase const& c, std::ostream* out) { *out << "attempt count " << c.count; }

class AttemptCount : public Selecting, public ::testing::WithParamInterface<AttemptCase> {};

// With a count of 2 the primary fails, is left alone at 29 seconds, fails again at 31, and the
// secondary follows without the clock moving. With a count of 1 the secondary follows the first
// failure directly.
TEST_P(AttemptCount, PacesTheAttemptsOnATargetByTheRetryTimerAndMovesOnAtOnce) {
  Store("_ZLNClient_Register_AttemptCount", GetParam().count);
  Store("__RelayServer1", ClosedUrl());
  Store("__RelayServer2", UrlB());
  Initialize();
  for (int attempt = 1; attempt <= GetParam().attemptsOnPrimary; ++attempt) {
    EXPECT_FALSE(Work()) << Logged();
    // A closed port records no requests, so the attempts are counted in the log.
    EXPECT_EQ(Count(Logged(), "RegisterOnce: GetURL failed"), attempt);
    if (attempt < GetParam().attemptsOnPrimary) {
      // The next attempt on the same relay waits the timer's 30 s.
      m_clock.now = m_clock.now + TimeInterval::FromSeconds(29);
      EXPECT_FALSE(m_selector->TimeToRetry());
      EXPECT_FALSE(Work());
      EXPECT_EQ(Count(Logged(), "RegisterOnce: GetURL failed"), attempt);
      // 29 + 2 = 31 seconds since the failure, just past the wait.
      m_clock.now = m_clock.now + TimeInterval::FromSeconds(2);
    }
  }
  // The next target is due at once.
  EXPECT_TRUE(m_selector->TimeToRetry());
  // The clock has stood still since the last failure; only a repeat on the same relay has to wait.
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesB()), 1);
  EXPECT_EQ(Count(Logged(), "RegisterOnce: GetURL failed"), GetParam().attemptsOnPrimary);
}

INSTANTIATE_TEST_SUITE_P(Settings, AttemptCount, ::testing::Values(AttemptCase{"2", 2}, AttemptCase{"1", 1}),
                         [](auto const& info) { return std::string("Count") + info.param.count; });

// The first call goes to a proxy on a closed port, so relay A sees nothing. The second goes to A
// directly, even though the attempt count is 1: the direct try is not charged to that limit.
TEST_F(Selecting, ATargetThatFailsThroughTheProxyIsAttemptedDirectlyBeforeMovingOn) {
  Store("_ZLNClient_Register_AttemptCount", "1");
  Store("_ZLNClient_Comm_ProxyServer", "127.0.0.1");
  Store("_ZLNClient_Comm_ProxyPort", std::to_string(ClosedPort()));
  Store("_ZLNClient_Comm_ProxyManualTryDirect", "1");
  // The proxy settings were written after the fixture was set up, and this makes them take effect
  // before the selector connects.
  OptionsManager::RefreshCommunicationControls();
  // Loopback hosts never go by the proxy: relay A is named by its IPv4-mapped address.
  Store("__RelayServer1", "https://[::ffff:127.0.0.1]:" + std::to_string(auth_test::Relay().Address().httpsPort));
  Initialize();
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_TRUE(HasLogged("RegisterOnce: Register through proxy 127.0.0.1:" + std::to_string(ClosedPort())))
      << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_EQ(DebugLogged("Finished (selected primary)."), 1);
}

TEST_F(Selecting, TheRootIsAttemptedDirectlyAfterItsProxyFails) {
  // Loopback hosts never go by the proxy: the deployment is named by its IPv4-mapped address.
  std::string const mapped = "https://[::ffff:127.0.0.1]:" + std::to_string(auth_test::Relay().Address().httpsPort);
  // Initialize still passes the plain loopback URL. The root that is attempted comes from the
  // action-site information, otherwise the proxy would be bypassed and relay A asked in the first
  // call.
  OptionsManager::SetActionSiteInfo(URL(UTF8Ref(mapped + "/cgi-bin/gather")));
  Store("_ZLNClient_Register_AttemptCount", "1");
  Store("_ZLNClient_Comm_ProxyServer", "127.0.0.1");
  Store("_ZLNClient_Comm_ProxyPort", std::to_string(ClosedPort()));
  Store("_ZLNClient_Comm_ProxyManualTryDirect", "1");
  OptionsManager::RefreshCommunicationControls();
  Initialize();
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
  // The failed proxy attempt leaves the inner selection on the root, so that the next call can try
  // the same target directly.
  EXPECT_EQ(m_selector->Inner().State(), InnerRelaySelector::kRoot);
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_EQ(DebugLogged("Finished (selected root)."), 1);
}

// Skipping an unconfigured source costs no call and no wait: all four are passed over and the root
// is registered with in one Work.
TEST_F(Selecting, WithoutAnySourceTheRootIsAttemptedInTheFirstCall) {
  Initialize();
  EXPECT_TRUE(Work()) << Logged();
  for (char const* line : {"InnerRelaySelector PRIMARY skipped: missing __RelayServer1 option setting",
                           "InnerRelaySelector SECONDARY skipped: missing __RelayServer2 option setting",
                           "InnerRelaySelector MANUAL skipped: manual address list empty.",
                           "InnerRelaySelector FAILOVER skipped: failover address list empty.",
                           "InnerRelaySelector ROOT: ROOT selected.", "Going direct.", "Finished (selected root)."}) {
    EXPECT_EQ(DebugLogged(line), 1) << line;
  }
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  // The main server was measured: the relay recorded is the deployment's host.
  EXPECT_EQ(m_selector->SelectedHostSelectorEntry().port, auth_test::Relay().Address().httpsPort);
}

// The root is the last source. When it rejects, both the inner and the outer selection end, and
// the caller learns from the finished flag that waiting for a retry is pointless.
TEST_F(Selecting, ARootThatRejectsEndsTheSelectionWithNoRelay) {
  Answer(RoutesA(), "RelayRejectClient");
  Initialize();
  EXPECT_FALSE(Work());
  EXPECT_TRUE(m_finished);
  EXPECT_EQ(m_selector->State(), RelaySelector::kFinished);
  EXPECT_EQ(m_selector->Inner().State(), InnerRelaySelector::kFinished);
  EXPECT_EQ(DebugLogged("Finished (no relay selected)."), 1);
  // A finished selection attempts nothing more, and is no fault.
  EXPECT_FALSE(Work());
  // Still one request after the second call, so that call returned without contacting the root.
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
  EXPECT_FALSE(HasLogged("ERROR: Attempt to use finished relay selector.")) << Logged();
  EXPECT_EQ(m_selector->State(), RelaySelector::kFinished);
}

// SetUp makes a selector but does not initialize it. Work then returns false and leaves the
// finished flag alone, so that the caller does not take it for a selection that has ended.
TEST_F(Selecting, ASelectorNotYetInitializedAttemptsNothing) {
  EXPECT_FALSE(Work());
  EXPECT_FALSE(m_finished);
  EXPECT_FALSE(HasLogged("ERROR: Unable to start relay selection.")) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
}

TEST_F(Selecting, TheFailoverListIsTriedAfterTheConfiguredRelaysAndItsUrlOnlyWhileTheListIsEmpty) {
  // Failover items are host names on the deployment's port: the deployment is on B's port here.
  OptionsManager::SetActionSiteInfo(URL(UTF8Ref(UrlB() + "/cgi-bin/gather")));
  Store("_ZLNClient_Register_AttemptCount", "1");
  Store("__RelayServer1", ClosedUrl());
  Store("_ZLNClient_RelaySelect_FailoverRelayList", "127.0.0.1");
  Store("_ZLNClient_RelaySelect_FailoverRelay", ClosedUrl());
  Initialize();
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesB()), 1);
  EXPECT_EQ(DebugLogged("InnerRelaySelector::ATTEMPT_FAILOVER on relay: "), 1);
  // The failover URL also points to the closed port, and a count of 0 shows that it was passed
  // over while the list had an item.
  EXPECT_EQ(DebugLogged(":" + std::to_string(ClosedPort()) + "/bfmirror"), 0);
  EXPECT_EQ(DebugLogged("Finished (selected failover)."), 1);
}

TEST_F(Selecting, TheManualListIsWalkedItemByItem) {
  // Manual items are host names on the deployment's port: the deployment is on B's port here.
  OptionsManager::SetActionSiteInfo(URL(UTF8Ref(UrlB() + "/cgi-bin/gather")));
  Store("_ZLNClient_Register_AttemptCount", "1");
  // Nothing listens on B's port at 127.0.0.2.
  Store("_ZLNClient_RelaySelect_TertiaryRelayList", "127.0.0.2 ; 127.0.0.1");
  Initialize();
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_EQ(m_selector->Inner().State(), InnerRelaySelector::kManual);
  EXPECT_EQ(RequestsOf(RoutesB()), 0);
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesB()), 1);
  EXPECT_EQ(DebugLogged("Finished (manual select)."), 1);
}

// A rejection by the current relay does not end anything: the state becomes kStartInner, from
// which the ordinary selection goes on.
TEST_F(Selecting, ACurrentRelayThatNowRejectsHandsOverToTheSelection) {
  Store("__RelayServer1", UrlB());
  Initialize();
  ASSERT_TRUE(Work()) << Logged();
  MakeSelector();
  Answer(RoutesB(), "RelayRejectClient");
  Initialize(true);
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_EQ(DebugLogged("Skipping relay select. Registering with current relay."), 1);
  EXPECT_EQ(m_selector->State(), RelaySelector::kStartInner);
  // One request was accepted before the restart and one was rejected after it.
  EXPECT_EQ(RequestsOf(RoutesB()), 2);
  // The only selection logged is the one before the restart; the rejected attempt adds none.
  EXPECT_EQ(Count(Logged(), "Relay selected: "), 1);
}

// No failover list is stored here, which is the condition for the URL to be used once the primary
// has failed.
TEST_F(Selecting, TheFailoverUrlIsUsedWhenTheListIsEmpty) {
  Store("_ZLNClient_Register_AttemptCount", "1");
  Store("__RelayServer1", ClosedUrl());
  Store("_ZLNClient_RelaySelect_FailoverRelay", UrlB());
  Initialize();
  EXPECT_FALSE(Work()) << Logged();
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesB()), 1);
  EXPECT_EQ(DebugLogged("Finished (selected failover)."), 1);
}

// The clock moves only when the test moves it: calls at 0 and 59 seconds do nothing, and the one
// at 60 registers.
TEST_F(Selecting, ADelayedStartAttemptsNothingInItsFirstMinute) {
  Initialize(false, true);
  EXPECT_FALSE(Work());
  m_clock.now = m_clock.now + TimeInterval::FromSeconds(59);
  EXPECT_FALSE(Work());
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
  EXPECT_EQ(m_selector->State(), RelaySelector::kDelayedStart);
  // The minute is over at its last microsecond.
  m_clock.now = m_clock.now + TimeInterval::FromSeconds(1);
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
}

// The event lets one attempt through ahead of the timer. The number of failures rises from 1 to 2
// while RetriesLeft stays at 1, so the additional attempt is free.
TEST_F(Selecting, AConnectionEventAttemptsAtOnceWithoutSpendingARetry) {
  Store("_ZLNClient_Register_AttemptCount", "3");
  Store("__RelayServer1", ClosedUrl());
  Initialize();
  EXPECT_FALSE(Work());
  EXPECT_EQ(m_selector->RetriesLeft(), 1u);
  EXPECT_FALSE(m_selector->TimeToRetry());
  m_selector->SetConnectionEvent();
  EXPECT_FALSE(Work());
  EXPECT_EQ(Count(Logged(), "RegisterOnce: GetURL failed"), 2);
  EXPECT_EQ(m_selector->RetriesLeft(), 1u);
  // Without another event the timer holds the next attempt back.
  EXPECT_FALSE(Work());
  EXPECT_EQ(Count(Logged(), "RegisterOnce: GetURL failed"), 2);
}

// Five passes are abandoned, the sixth ignores the change and registers, and after the count is
// cleared a pass is abandoned again. The limit keeps an address that changes all the time from
// blocking registration for good.
TEST_F(Selecting, AnIPChangeAbandonsTheSelectionAtMostFiveTimes) {
  std::int64_t changes = 0;
  // Each call reports a later instant than the one before, so every pass sees a new change.
  m_ipChanged = [&changes](Instant) { return Instant(++changes * 1'000'000); };
  for (int pass = 1; pass <= 5; ++pass) {
    // An abandoned pass goes back to kNotStarted, and a selector in that state attempts nothing
    // until it is initialized again.
    Initialize();
    EXPECT_FALSE(Work()) << pass;
    EXPECT_TRUE(m_finished);
    EXPECT_EQ(m_selector->State(), RelaySelector::kNotStarted);
  }
  EXPECT_EQ(DebugLogged("IP address changed while performing relay selection."), 5);
  EXPECT_EQ(RequestsOf(RoutesA()), 0);
  Initialize();
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_EQ(DebugLogged("IP address changed while performing relay selection."), 5);
  m_selector->ClearIPResetCount();
  Initialize();
  EXPECT_FALSE(Work());
  EXPECT_EQ(DebugLogged("IP address changed while performing relay selection."), 6);
}

TEST_F(Selecting, AnInnerSelectionThatIsNoLongerStartedRestartsTheSelection) {
  Store("_ZLNClient_Register_AttemptCount", "2");
  Store("__RelayServer1", ClosedUrl());
  Initialize();
  EXPECT_FALSE(Work());
  EXPECT_EQ(m_selector->State(), RelaySelector::kInner);
  // Resets the inner selection behind the outer one's back: the outer state is still kInner while
  // the inner one is no longer started. The next call has to notice that the two disagree.
  m_selector->Inner().Reset();
  // Without the event the retry timer would hold the call back, and the mismatch would not be
  // reached.
  m_selector->SetConnectionEvent();
  EXPECT_FALSE(Work());
  EXPECT_TRUE(m_finished);
  EXPECT_TRUE(HasLogged("ERROR: Unable to start relay selection.")) << Logged();
  EXPECT_EQ(m_selector->State(), RelaySelector::kNotStarted);
}

// The limit is kept as text because the settings are stored as strings; pings tells whether any
// probe is expected to be sent.
struct PingCase {
  char const* ttl;
  bool pings;
};

void PrintTo(PingCase const& c, std::ostream* out) { *out << "TTL " << c.ttl; }

class ManualTTL : public Selecting, public ::testing::WithParamInterface<PingCase> {};

// The probe double never answers, and the relay is registered with all the same, so a named relay
// does not depend on a reply to its ping.
TEST_P(ManualTTL, ANamedRelayIsPingedOnlyBelowTheLimitAndTakenAtItsFirstHost) {
  Store("_ZLNClient_RelaySelect_ManualMaximumTTLToPing", GetParam().ttl);
  Store("__RelayServer1", UrlA());
  Initialize();
  EXPECT_TRUE(Work()) << Logged();
  // Limits of 0 and 1 send no probe and 3 does; only whether something was sent matters, not how
  // often.
  EXPECT_EQ(!m_probe.sent.empty(), GetParam().pings);
  EXPECT_EQ(RequestsOf(RoutesA()), 1);
}

INSTANTIATE_TEST_SUITE_P(Settings, ManualTTL,
                         ::testing::Values(PingCase{"0", false}, PingCase{"1", false}, PingCase{"3", true}),
                         [](auto const& info) { return std::string("TTL") + info.param.ttl; });

// Registration succeeds but records no relay: the selected entry keeps its empty name. With the
// setting left alone, registering with the root records the deployment's host.
TEST_F(Selecting, WithAManualTTLOfZeroRegisteringWithTheMainServerLeavesTheSelectedHost) {
  Store("_ZLNClient_RelaySelect_ManualMaximumTTLToPing", "0");
  Initialize();
  EXPECT_TRUE(Work()) << Logged();
  EXPECT_TRUE(m_selector->SelectedHostSelectorEntry().name.Ref().empty());
}

}  // namespace
}  // namespace relay_selection_test
