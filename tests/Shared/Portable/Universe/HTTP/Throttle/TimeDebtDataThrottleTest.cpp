// The burst throttle: debts and their caps, the payment, burst growth and shrinking, the
// minimum bandwidth; and the whole of dynamic throttling over a simulated link whose receiver
// reports through the client's arrival-time writer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "Network/HTTP/Engine/ArrivalTimeWriter.h"
#include "Universe/HTTP/Throttle/TimeDebtDataThrottle.h"
#include "tests/Shared/Portable/Universe/HTTP/Throttle/ThrottleTestClock.h"

namespace time_debt_data_throttle_test {

using throttle_test::ManualClock;

// Prices every burst at a debt the test sets.
class ScriptedPolicy : public TimeDebtPolicy {
 public:
  void StartDebt() override { ++starts; }
  TimeDebt DebtIncurred(TimeMark, std::uint64_t, std::uint64_t) override { return next; }
  void EndDebt() override { ++ends; }
  TimeDebt next;
  int starts = 0, ends = 0;
};

class Throttle : public ::testing::Test {
 protected:
  Throttle()
      : throttle(policy, 10.0, TimeInterval(15'000'000), 2048, 1048576, TimeInterval(50'000), TimeInterval(10'000'000),
                 clock) {
    throttle.StartThrottle();
  }
  ManualClock clock;
  ScriptedPolicy policy;
  TimeDebtDataThrottle throttle;
};

TEST_F(Throttle, WithoutDebtTheNextBurstGoesAtOnce) {
  EXPECT_EQ(policy.starts, 1);
  EXPECT_EQ(throttle.DecayingCap(), 19'476'383u);
  EXPECT_EQ(throttle.DebtPayment(), 0u);
  EXPECT_EQ(throttle.TimeForBurst(), clock.now);
  EXPECT_EQ(throttle.SizeOfBurst(), 2048u);
  throttle.RecordBurst(clock.now, 2048, 2048);
  EXPECT_EQ(throttle.TimeForBurst(), clock.now);
  EXPECT_EQ(throttle.SizeOfBurst(), 2048u);
  throttle.StopThrottle();
  EXPECT_EQ(policy.ends, 1);
}

TEST_F(Throttle, DebtsAreCapped) {
  throttle.AddDebt({25'000'000, 50'000'000});
  EXPECT_EQ(throttle.FixedDebt(), 10'000'000);
  EXPECT_EQ(throttle.DecayingDebt(), 19'476'383);
  throttle.AddDebt({std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()});
  EXPECT_EQ(throttle.FixedDebt(), 10'000'000);
  EXPECT_EQ(throttle.DecayingDebt(), 19'476'383);
  // The payment of both full debts: the fixed part and what of the decaying part the wait
  // does not outlast, never more than their sum.
  std::uint32_t const payment = throttle.DebtPayment();
  EXPECT_GT(payment, 10'000'000u);
  EXPECT_LE(payment, 10'000'000u + 19'476'383u);
  double const p = payment;
  EXPECT_NEAR(p, 10'000'000 + 19'476'383 * (1 - std::exp2(-p / 15'000'000)), 20);
}

TEST_F(Throttle, APauseBeyondTheFixedDebtPaysOffDecayingDebtNeverBelowZero) {
  throttle.AddDebt({1'000'000, 3'000'000});
  throttle.AddDebt({-2'500'000, 0});
  EXPECT_EQ(throttle.FixedDebt(), 0);
  EXPECT_EQ(throttle.DecayingDebt(), 1'500'000);
  throttle.AddDebt({-9'000'000, 0});
  EXPECT_EQ(throttle.FixedDebt(), 0);
  EXPECT_EQ(throttle.DecayingDebt(), 0);
  // Through RecordBurst: the time since the last burst is credited.
  policy.next = {2'000'000, 0};
  throttle.RecordBurst(clock.now, 2048, 2048);
  EXPECT_EQ(throttle.FixedDebt(), 2'000'000);
  policy.next = {};
  clock.Advance(3'000'000);
  throttle.RecordBurst(clock.now, 2048, 2048);
  EXPECT_EQ(throttle.FixedDebt(), 0);
  EXPECT_EQ(throttle.TimeForBurst(), clock.now);
}

TEST_F(Throttle, WithDecayingDisabledOnlyTheFixedDebtDelays) {
  policy.next = {100'000, 5'000'000};
  throttle.SetDecayingEnabled(false);
  throttle.RecordBurst(clock.now, 2048, 2048);
  EXPECT_EQ(throttle.TimeForBurst(), clock.now + TimeInterval(100'000));
  throttle.SetDecayingEnabled(true);
  EXPECT_GT(throttle.DebtPayment(), 100'000u);
}

TEST_F(Throttle, TwentyQuickCompleteBurstsDoubleTheBurstUpToTheMaximum) {
  for (int i = 0; i < 19; ++i) throttle.RecordBurst(clock.now, 2048, 2048);
  EXPECT_EQ(throttle.BurstSize(), 2048u);
  throttle.RecordBurst(clock.now, 2048, 2048);
  EXPECT_EQ(throttle.BurstSize(), 4096u);
  for (int round = 0; round < 20 * 12; ++round) {
    std::uint64_t const size = throttle.SizeOfBurst();
    throttle.RecordBurst(clock.now, size, size);
  }
  EXPECT_EQ(throttle.BurstSize(), 1048576u);
  // A burst paid slowly does not count.
  policy.next = {60'000, 0};
  TimeDebtDataThrottle slow(policy, 10.0, TimeInterval(15'000'000), 2048, 1048576, TimeInterval(50'000),
                            TimeInterval(10'000'000), clock);
  slow.StartThrottle();
  for (int i = 0; i < 40; ++i) {
    clock.Advance(60'000);
    slow.RecordBurst(clock.now, 2048, 2048);
  }
  EXPECT_EQ(slow.BurstSize(), 2048u);
}

TEST_F(Throttle, TwentyShortWritesHalveTheBurstAndCapItsGrowth) {
  for (int i = 0; i < 20 * 4; ++i) throttle.RecordBurst(clock.now, throttle.SizeOfBurst(), throttle.SizeOfBurst());
  ASSERT_EQ(throttle.BurstSize(), 32768u);
  // The socket takes at most 16384 bytes a write, the most it ever took: every burst goes out
  // in two writes, the first short of what was offered.
  auto write = [&] {
    std::uint64_t const offered = throttle.SizeOfBurst();
    throttle.RecordBurst(clock.now, std::min<std::uint64_t>(offered, 16384), offered);
  };
  for (int i = 0; i < 38; ++i) write();
  EXPECT_EQ(throttle.BurstSize(), 32768u);
  write();  // the twentieth short write
  EXPECT_EQ(throttle.BurstSize(), 16384u);
  EXPECT_EQ(throttle.MaximumBurst(), 16384u);
  for (int i = 0; i < 20 * 4; ++i) throttle.RecordBurst(clock.now, throttle.SizeOfBurst(), throttle.SizeOfBurst());
  EXPECT_EQ(throttle.BurstSize(), 16384u);
}

TEST_F(Throttle, BurstSizesDoubleAndHalveWithinTheirRange) {
  for (int i = 0; i < 20; ++i) throttle.IncreaseBurstSize();
  EXPECT_EQ(throttle.BurstSize(), 1048576u);
  for (int i = 0; i < 20; ++i) throttle.DecreaseBurstSize();
  EXPECT_EQ(throttle.BurstSize(), 2048u);
}

TEST_F(Throttle, APartialBurstWaitsAtLeastTheMinimumInterval) {
  throttle.RecordBurst(clock.now, 1000, 2048);
  EXPECT_EQ(throttle.SizeOfBurst(), 1048u);
  EXPECT_EQ(throttle.TimeForBurst(), clock.now + TimeInterval(50'000));
}

TEST_F(Throttle, TheMinimumBandwidthShortensALongPayment) {
  throttle.SetMinimumBandwidth(Bandwidth::FromBytesPerSecond(1000));
  throttle.SetDecayingEnabled(false);
  policy.next = {10'000'000, 0};
  TimeDebtDataThrottle small(policy, 10.0, TimeInterval(15'000'000), 1000, 1048576, TimeInterval(50'000),
                             TimeInterval(10'000'000), clock);
  small.StartThrottle();
  small.SetMinimumBandwidth(Bandwidth::FromBytesPerSecond(1000));
  small.SetDecayingEnabled(false);
  small.RecordBurst(clock.now, 1000, 1000);
  EXPECT_EQ(small.TimeForBurst(), clock.now + TimeInterval(1'000'000));
}

TEST(Bandwidth, DivisionByNoBandwidthGivesTheLargestInterval) {
  EXPECT_EQ((std::uint64_t(5) / Bandwidth()).Microseconds(), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ((std::uint64_t(5) / Bandwidth::FromBytesPerMicrosecond(-1)).Microseconds(),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ((std::uint64_t(5) / Bandwidth::FromBytesPerMicrosecond(std::nan(""))).Microseconds(),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ((std::uint64_t(1000) / Bandwidth(1000, TimeInterval(10))).Microseconds(), 10);
  EXPECT_EQ(Bandwidth(7, TimeInterval(0)).BytesPerMicrosecond(), 7);
  EXPECT_EQ(Bandwidth::FromBytesPerSecond(1e6) * TimeInterval(1'500'000), 1'500'000u);
  EXPECT_EQ(Bandwidth::FromBytesPerSecond(1e6) * TimeInterval(-5), 0u);
}

// A link of 1 MB/s behind a queue, falling to 250 KB/s after ten seconds: what the throttle
// lets out enters the queue and the link drains it; the receiver reports each part as it
// arrives through the client's writer, and the report reaches the throttle's reader 2 ms later.
// The paced rate never exceeds the configured maximum, and it falls once the records show data
// piling up in the queue.
TEST(DynamicTransferThrottle, PacesASimulatedLinkBelowTheMaximumAndSlowsAsItsQueueFills) {
  ManualClock clock;
  DynamicTransferThrottle dynamic(nullptr, clock);
  TimeDebtDataThrottle& throttle = dynamic.Throttle();
  double const maximum = 4e6;  // bytes per second, four times the link
  dynamic.Policy().SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(maximum));
  dynamic.Policy().SetTargetLoad(1);

  // The writer's bytes, held for the way back.
  class Wire : public DataReceiver {
   public:
    using DataReceiver::Receive;
    void Start() override {}
    void Receive(ConstData data) override { pending += MakeString(data); }
    void ReceiveEnd() override {}
    std::string pending;
  } wire;
  ArrivalTimeWriter writer;
  writer(wire);
  std::deque<std::pair<std::int64_t, std::string>> wayBack;

  throttle.StartThrottle();
  dynamic.ArrivalTimes().Start();
  writer.Start();
  std::int64_t const start = clock.now.Microseconds();
  std::deque<std::uint64_t> queue;  // sizes of the pieces in the link's queue
  std::uint64_t queued = 0, sent = 0, delivered = 0;
  std::vector<std::uint64_t> sentPerSecond(1, 0);
  std::vector<std::uint64_t> queuedAtSecond;
  for (std::int64_t tick = 1; tick <= 20'000; ++tick) {  // 20 s in steps of 1 ms
    clock.Advance(1000);
    std::int64_t const now = clock.now.Microseconds();
    // The link moves 1000 bytes a millisecond, then 250; the receiver reports what arrived.
    std::uint64_t room = tick <= 10'000 ? 1000 : 250;
    while (!queue.empty() && room > 0) {
      std::uint64_t const n = std::min(queue.front(), room);
      writer.ReceiveArrivalTime(delivered, n, TimeInterval(now - start + 7));
      delivered += n;
      queued -= n;
      room -= n;
      if ((queue.front() -= n) == 0) queue.pop_front();
    }
    if (!wire.pending.empty()) wayBack.emplace_back(now + 2'000, std::move(wire.pending)), wire.pending.clear();
    while (!wayBack.empty() && wayBack.front().first <= now) {
      dynamic.ArrivalTimes().Receive(ConstData(wayBack.front().second));
      wayBack.pop_front();
    }
    // The connection writes whenever the throttle allows.
    while (clock.now + TimeInterval(15'000) >= throttle.TimeForBurst() && throttle.SizeOfBurst() > 0) {
      std::uint64_t const n = throttle.SizeOfBurst();
      queue.push_back(n);
      queued += n;
      sent += n;
      sentPerSecond.back() += n;
      throttle.RecordBurst(clock.now, n, n);
    }
    if (tick % 1000 == 0) {
      queuedAtSecond.push_back(queued);
      sentPerSecond.push_back(0);
    }
  }
  sentPerSecond.pop_back();
  throttle.StopThrottle();
  std::string figures;
  for (std::size_t s = 0; s < sentPerSecond.size(); ++s) {
    figures += std::to_string(sentPerSecond[s]) + "/" + std::to_string(queuedAtSecond[s]) + " ";
  }
  SCOPED_TRACE("bytes sent/queued per second: " + figures);
  ASSERT_EQ(sentPerSecond.size(), 20u);
  // A burst may start 15 ms early and cross into the next second: a burst's worth is allowed.
  for (std::size_t s = 0; s < sentPerSecond.size(); ++s) {
    EXPECT_LE(double(sentPerSecond[s]), maximum * 1.015 + 1048576) << "second " << s;
  }
  auto average = [&](std::size_t from, std::size_t to) {
    std::uint64_t sum = 0;
    for (std::size_t s = from; s < to; ++s) sum += sentPerSecond[s];
    return double(sum) / double(to - from);
  };
  // Near the fast link's rate; then, once its queue has shown, below the slow one's (the
  // bandwidth estimate only rises, so the penalties for data in transit do the slowing) but
  // never stopped.
  EXPECT_GT(average(3, 10), 700'000);
  EXPECT_LT(average(3, 10), 1'100'000);
  EXPECT_LT(average(14, 20), 300'000);
  EXPECT_GT(average(14, 20), 50'000);
  EXPECT_LT(queuedAtSecond.back(), 250'000u);
  EXPECT_GT(delivered, 0u);
}

// Records from a hostile peer (random bytes after the version byte) never make a wait longer
// than the two debt caps together.
TEST(DynamicTransferThrottle, HostileRecordsNeverMakeAWaitLongerThanTheCaps) {
  ManualClock clock;
  DynamicTransferThrottle dynamic(nullptr, clock);
  dynamic.Policy().SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(1e7));
  dynamic.Policy().SetTargetLoad(0.001);
  TimeDebtDataThrottle& throttle = dynamic.Throttle();
  throttle.StartThrottle();
  dynamic.ArrivalTimes().Start();
  unsigned char const version = 0;
  dynamic.ArrivalTimes().Receive(ConstData(&version, 1));
  std::uint64_t state = 88172645463325252u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::int64_t const caps = 10'000'000 + 19'476'383;
  for (int i = 0; i < 20'000; ++i) {
    unsigned char bytes[24];
    for (auto& b : bytes) b = static_cast<unsigned char>(next());
    dynamic.ArrivalTimes().Receive(ConstData(bytes, 1 + next() % sizeof bytes));
    std::uint64_t const offered = throttle.SizeOfBurst();
    std::uint64_t const taken = next() % 2 ? offered : offered / (1 + next() % 4);
    throttle.RecordBurst(clock.now, taken, offered);
    ASSERT_LE((throttle.TimeForBurst() - clock.now).Microseconds(), caps) << i;
    ASSERT_LE(throttle.DebtPayment(), std::uint32_t(caps));
    clock.Advance(std::int64_t(next() % 20'000));
  }
  EXPECT_LE(dynamic.Policy().QueuedBursts(), DynamicThrottlePolicy::kBurstQueueCapacity);
  EXPECT_LE(dynamic.Policy().History().SizeClasses(), TransitHistory::kMaxTransitSizes);
}

}  // namespace time_debt_data_throttle_test
