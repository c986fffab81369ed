// The policy's prices: by the maximum alone before any record, the lateness, unsent, stalling
// rules, records it cannot place, the round-trip bound, and the bounds a hostile peer meets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "Universe/HTTP/Throttle/DynamicThrottlePolicy.h"
#include "tests/Shared/Portable/Universe/HTTP/Throttle/ThrottleTestClock.h"

namespace dynamic_throttle_policy_test {

using throttle_test::ManualClock;

class Policy : public ::testing::Test {
 protected:
  Policy() : policy(nullptr, clock) {
    policy.StartDebt();
    policy.Start();
  }
  TimeMark At(std::int64_t sinceStart) { return clock.now + TimeInterval(sinceStart); }
  ManualClock clock;
  DynamicThrottlePolicy policy;
};

TEST_F(Policy, BeforeAnyRecordABurstCostsItsTimeAtTheMaximum) {
  policy.SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(1000));
  EXPECT_EQ(policy.DebtIncurred(At(0), 10'000, 10'000), (TimeDebt{10'000'000, 0}));
  // Later bursts, all taken, cost the same way; no record means no transit or stall debt.
  EXPECT_EQ(policy.DebtIncurred(At(20'000'000'000), 500, 500), (TimeDebt{500'000, 0}));
}

TEST_F(Policy, SettingsAreHeldToTheirRanges) {
  policy.SetTargetLoad(0);
  EXPECT_EQ(policy.TargetLoad(), 0.001);
  policy.SetTargetLoad(2);
  EXPECT_EQ(policy.TargetLoad(), 1);
  policy.SetTargetLoad(0.25);
  EXPECT_EQ(policy.TargetLoad(), 0.25);
  policy.SetTargetLoad(std::nan(""));
  EXPECT_EQ(policy.TargetLoad(), 0.001);
  policy.SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(0));
  EXPECT_DOUBLE_EQ(policy.MaximumBandwidth().BytesPerSecond(), 102.4);
  policy.SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(5000));
  EXPECT_DOUBLE_EQ(policy.MaximumBandwidth().BytesPerSecond(), 5000);
  EXPECT_EQ(DynamicThrottlePolicy::LargestPlausibleCapacity(), 1073741824u);
  EXPECT_DOUBLE_EQ(DynamicThrottlePolicy::LeastPlausibleBandwidth().BytesPerSecond(), 1024);
}

TEST_F(Policy, ARecordOutsideTheQueuedBurstsChangesNoEstimateOrDebt) {
  policy.SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(1e6));
  policy.DebtIncurred(At(0), 1000, 1000);      // 0..1000
  policy.DebtIncurred(At(1000), 1000, 1000);   // 1000..2000
  clock.Advance(5000);
  policy.ReceiveArrivalTime(0, 1000, TimeInterval(3000));  // places the first, drops nothing else
  Bandwidth const estimate = policy.BandwidthEstimate();
  std::uint64_t const capacity = policy.CapacityEstimate();
  TimeDebt const pending = policy.PendingDebt();
  TimeDebt const late = policy.LatenessDebt();
  clock.Advance(100);
  policy.ReceiveArrivalTime(2000, 50, TimeInterval(9999));  // past the newest
  EXPECT_EQ(policy.ArrivedEnd(), 2050u);
  EXPECT_EQ(policy.LastFeedbackTime(), 5100);
  policy.ReceiveArrivalTime(500, 600, TimeInterval(9999));  // across two bursts
  EXPECT_EQ(policy.BandwidthEstimate(), estimate);
  EXPECT_EQ(policy.CapacityEstimate(), capacity);
  EXPECT_EQ(policy.PendingDebt(), pending);
  EXPECT_EQ(policy.LatenessDebt(), late);
  EXPECT_EQ(policy.LargestRecord(), 1000u);
  policy.ReceiveArrivalTime(0, 1500, TimeInterval(9999));  // before the oldest queued burst now
  EXPECT_EQ(policy.LargestRecord(), 1500u);
  EXPECT_EQ(policy.BandwidthEstimate(), estimate);
}

TEST(DataBurstQueue, FindsTheBurstHoldingARecordAndDropsOnlyThoseBeforeIt) {
  DataBurstQueue queue(4);
  for (std::uint64_t i = 0; i < 6; ++i) queue.Push(DataBurst{i * 1000, 1000, std::int64_t(i)});
  EXPECT_EQ(queue.size(), 4u);  // the two oldest went
  // At the end of the newest: nothing found and nothing dropped.
  EXPECT_EQ(queue.FindBurstContaining(DataBurst{6000, 1, 0}), DataBurst{});
  EXPECT_EQ(queue.size(), 4u);
  // Right after the end of a burst: that burst goes, the next one holds the record.
  EXPECT_EQ(queue.FindBurstContaining(DataBurst{3000, 500, 0}), (DataBurst{3000, 1000, 3}));
  EXPECT_EQ(queue.size(), 3u);
  // Across two bursts: none holds it whole.
  EXPECT_EQ(queue.FindBurstContaining(DataBurst{3500, 1000, 0}), DataBurst{});
  EXPECT_EQ(queue.FindBurstContaining(DataBurst{5999, 1, 0}), (DataBurst{5000, 1000, 5}));
  EXPECT_EQ(queue.size(), 1u);
  // A size near 2^64 does not wrap into a fit.
  EXPECT_EQ(queue.FindBurstContaining(DataBurst{5000, ~std::uint64_t(0), 0}), DataBurst{});
}

TEST(TransitHistory, AGranularityOfZeroCountsAsOne) {
  TransitHistory history(0);
  EXPECT_EQ(history.RecordOutboundTransit(3, TransitTime{1, 11}), 0);
  EXPECT_EQ(history.SizeClasses(), 4u);
}

TEST_F(Policy, TheCapacityMarginSaturatesForAHugeBurst) {
  std::uint64_t const huge = ~std::uint64_t(0) - 100;
  policy.DebtIncurred(clock.now, huge, huge);
  clock.Advance(10);
  policy.ReceiveArrivalTime(0, huge - 100, TimeInterval(5));
  ASSERT_EQ(policy.History().BestOutboundBytes(), huge - 100);
  // max(estimate x round trip, bytes + 552) - bytes, the sum held at 2^64 - 1.
  EXPECT_EQ(policy.CapacityEstimate(), 200u);
}

TEST_F(Policy, ARecordOfNoBytesMovesOnlyTheArrivedEndAndTheFeedbackTime) {
  policy.DebtIncurred(At(0), 1000, 1000);
  clock.Advance(700);
  policy.ReceiveArrivalTime(300, 0, TimeInterval(50));
  EXPECT_EQ(policy.ArrivedEnd(), 300u);
  EXPECT_EQ(policy.LastFeedbackTime(), 700);
  EXPECT_EQ(policy.LargestRecord(), 0u);
  EXPECT_EQ(policy.QueuedBursts(), 1u);
  EXPECT_DOUBLE_EQ(policy.BandwidthEstimate().BytesPerSecond(), 1024);
}

struct LateCase {
  std::int64_t lateness;  // in units of the expected time
  double load;
  double factor;  // of the expected time, as decaying debt
};

void PrintTo(LateCase const& c, std::ostream* os) { *os << c.lateness << " x, load " << c.load; }

class Lateness : public Policy, public ::testing::WithParamInterface<LateCase> {};

TEST_P(Lateness, CostsTheSquareOfTheRatioOverTheLoad) {
  policy.SetTargetLoad(GetParam().load);
  // At the starting estimate of 1024 bytes per second, 1024 bytes are expected in one second.
  std::int64_t const expected = 1'000'000;
  std::int64_t const lateness = GetParam().lateness * expected / 2;
  TimeDebt const debt = policy.DebtForLateData(1024, lateness);
  EXPECT_EQ(debt.fixed, 0);
  EXPECT_NEAR(double(debt.decaying), GetParam().factor * expected, 2);
}

INSTANTIATE_TEST_SUITE_P(Ratios, Lateness,
                         ::testing::Values(LateCase{2, 1, 1}, LateCase{2, 0.5, 4}, LateCase{1, 1, 0}, LateCase{0, 1, 0},
                                           LateCase{-4, 1, 0}, LateCase{3, 1, 4}, LateCase{10, 1, 81},
                                           LateCase{11, 1, 100},
                                           LateCase{40, 1, 100}, LateCase{40, 0.1, 10000}));

TEST_F(Policy, TheExpectedTimeOfLateDataIsAtLeastOneMicrosecond) {
  // No bytes take no time at any rate; one microsecond late is then twice the expected.
  EXPECT_EQ(policy.DebtForLateData(0, 1), (TimeDebt{0, 1}));
  EXPECT_EQ(policy.DebtForLateData(0, 0), TimeDebt{});
}

TEST_F(Policy, AStalledPeerCostsHalfTheTimeOfWhatIsOverTheTargetFullness) {
  policy.SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(1e9));
  EXPECT_EQ(policy.DebtForStalling(), TimeDebt{});  // no record yet
  policy.DebtIncurred(clock.now, 100, 100);
  clock.Advance(1'000);
  policy.ReceiveArrivalTime(0, 100, TimeInterval(500));
  for (int i = 0; i < 10; ++i) policy.DebtIncurred(clock.now, 100'000, 100'000);
  std::uint64_t const stalled = 100 + 10 * 100'000 - 100;
  ASSERT_LT(policy.TargetFullness(), stalled);
  TimeDebt const debt = policy.DebtForStalling();
  EXPECT_EQ(debt.fixed, ((stalled - policy.TargetFullness()) / policy.BandwidthEstimate()).Microseconds() / 2);
  EXPECT_GT(debt.fixed, 0);
  EXPECT_EQ(debt.decaying, 0);
}

TEST_F(Policy, TheArrivedEndOfARecordAtTheEndOfTheOffsetsStaysThere) {
  policy.ReceiveArrivalTime(~std::uint64_t(0) - 1, 5, TimeInterval(1));
  EXPECT_EQ(policy.ArrivedEnd(), ~std::uint64_t(0));
  policy.ReceiveArrivalTime(~std::uint64_t(0) - 5, 5, TimeInterval(1));
  EXPECT_EQ(policy.ArrivedEnd(), ~std::uint64_t(0));
  policy.ReceiveArrivalTime(7, 5, TimeInterval(1));
  EXPECT_EQ(policy.ArrivedEnd(), 12u);
}

TEST_F(Policy, ASocketThatTakesLittleOfALargeBurstAddsTheHeavyTerm) {
  Bandwidth const bw = Bandwidth::FromBytesPerSecond(100'000);
  policy.SetMaximumBandwidth(bw);
  policy.DebtIncurred(At(0), 1000, 1000);  // the largest burst: 1000
  std::int64_t const perBurst = (1000 / bw).Microseconds();
  TimeDebt const debt = policy.DebtForUnsentData(100, 900);
  EXPECT_EQ(debt.fixed, perBurst);
  EXPECT_EQ(debt.decaying, (900 / bw).Microseconds() + 100 * perBurst);
  // Unsent less than sent: no heavy term.
  EXPECT_EQ(policy.DebtForUnsentData(600, 400), (TimeDebt{perBurst, (400 / bw).Microseconds()}));
  EXPECT_EQ(policy.DebtForUnsentData(1000, 5), TimeDebt{});
  EXPECT_EQ(policy.DebtForUnsentData(10, 0), TimeDebt{});
  // Through DebtIncurred: the sent part, then the unsent part.
  EXPECT_EQ(policy.DebtIncurred(At(1), 100, 1000),
            (TimeDebt{(100 / bw).Microseconds() + perBurst, (900 / bw).Microseconds() + 100 * perBurst}));
}

TEST_F(Policy, TheRoundTripIsAnHourUntilBothTransitsAreKnown) {
  TransitHistory history(64);
  EXPECT_EQ(history.RoundTripLatencyBound(), 3'600'000'000);
  history.RecordOutboundTransit(640, TransitTime{1000, 51000});
  EXPECT_EQ(history.RoundTripLatencyBound(), 3'600'000'000);
  history.RecordInboundTransit(TransitTime{51000, 2000});
  EXPECT_EQ(history.RoundTripLatencyBound(), 50000 - 49000);
  // An unset transit replaces nothing that is set.
  history.RecordOutboundTransit(640, TransitTime{});
  history.RecordInboundTransit(TransitTime{});
  EXPECT_EQ(history.RoundTripLatencyBound(), 1000);
  history.Clear();
  EXPECT_EQ(history.RoundTripLatencyBound(), 3'600'000'000);
  EXPECT_EQ(history.SizeClasses(), 0u);
}

TEST_F(Policy, TransitsReportTheirExcessOverTheBestOfTheirSize) {
  TransitHistory history(64);
  EXPECT_EQ(history.RecordOutboundTransit(128, TransitTime{0, 500}), 0);
  EXPECT_EQ(history.SizeClasses(), 3u);
  // An uneven amount is measured against the largest uneven one, here itself.
  TransitHistory uneven(64);
  uneven.RecordOutboundTransit(128, TransitTime{0, 500});
  EXPECT_EQ(uneven.RecordOutboundTransit(100, TransitTime{1000, 1900}), 0);
  EXPECT_EQ(uneven.RecordOutboundTransit(100, TransitTime{2000, 3000}), 100);
  EXPECT_EQ(history.RecordOutboundTransit(128, TransitTime{1000, 1800}), 300);
  // A better one becomes the best for its size and every smaller size.
  EXPECT_EQ(history.RecordOutboundTransit(128, TransitTime{2000, 2400}), 0);
  EXPECT_EQ(history.RecordOutboundTransit(64, TransitTime{3000, 3600}), 200);
  EXPECT_EQ(history.RecordInboundTransit(TransitTime{10, 110}), 0);
  EXPECT_EQ(history.RecordInboundTransit(TransitTime{20, 170}), 50);
  EXPECT_EQ(history.BestOutboundBytes(), 128u);
}

TEST_F(Policy, RecordsOfPilingDataRaiseTheDebtOfTheNextBursts) {
  policy.SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(1e9));
  std::uint64_t offset = 0;
  for (int i = 0; i < 10; ++i) {
    policy.DebtIncurred(clock.now, 10'000, 10'000);
    offset += 10'000;
    clock.Advance(10'000);
  }
  // The peer reports the first burst 1 ms after it went: the path is fast and short.
  policy.ReceiveArrivalTime(0, 10'000, TimeInterval(1'000));
  TimeDebt const early = policy.DebtIncurred(clock.now, 10'000, 10'000);
  EXPECT_GT(policy.BandwidthEstimate().BytesPerSecond(), 1024);
  // 100 KB sent, 10 KB reported: what is in transit beyond the target fullness is charged.
  EXPECT_GT(early.fixed, (10'000 / policy.TargetBandwidth()).Microseconds());
  EXPECT_GT(early.decaying, 0);
}

// A hostile stream: huge sizes, times running backwards, offsets far ahead, many tiny records.
TEST_F(Policy, AHostilePeerLeavesTheQueueAndHistoryBoundedAndTheDebtsFinite) {
  policy.SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(1e6));
  policy.SetTargetLoad(0.001);
  std::mt19937_64 random(7);
  std::uint64_t offset = 0;
  for (int i = 0; i < 20'000; ++i) {
    std::uint64_t const sent = random() % 1048577;
    TimeDebt const debt = policy.DebtIncurred(clock.now, sent, sent + random() % 3);
    EXPECT_GE(debt.fixed, 0);
    EXPECT_GE(debt.decaying, 0);
    offset += sent;
    clock.Advance(std::int64_t(random() % 1000));
    switch (random() % 4) {
      case 0:
        policy.ReceiveArrivalTime(random(), random(), TimeInterval(std::int64_t(random() >> 1)));
        break;
      case 1:
        policy.ReceiveArrivalTime(offset - std::min(offset, sent), 1, TimeInterval(-std::int64_t(random() >> 2)));
        break;
      case 2:
        policy.ReceiveArrivalTime(offset - std::min(offset, sent), sent, TimeInterval(std::numeric_limits<std::int64_t>::max()));
        break;
      default:
        policy.ReceiveArrivalTime(~std::uint64_t(0) - 1, 5, TimeInterval(0));
        break;
    }
    ASSERT_LE(policy.QueuedBursts(), DynamicThrottlePolicy::kBurstQueueCapacity);
    ASSERT_LE(policy.History().SizeClasses(), TransitHistory::kMaxTransitSizes);
  }
  EXPECT_GT(policy.BandwidthEstimate().BytesPerMicrosecond(), 0);
}

}  // namespace dynamic_throttle_policy_test
