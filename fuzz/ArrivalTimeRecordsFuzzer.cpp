// The arrival-time records a downloading peer writes back. The stream read whole and read in
// pieces delivers the same records; the records, interleaved with bursts, drive the policy and
// the throttle, whose waits never exceed the two debt caps and whose queues stay bounded.

#include <string>
#include <vector>

#include "Universe/HTTP/Throttle/TimeDebtDataThrottle.h"
#include "fuzz/FuzzInput.h"

namespace {

// Turns each delivered record into one line of text, so that two readings compare as strings.
// Offset 0, size 1500 and an arrival of 20 microseconds become "0 1500 20".
class Records : public ArrivalTimeReceiver {
 public:
  void Start() override { text.clear(); }
  void ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size, TimeInterval arrival) override {
    text += std::to_string(offset) + " " + std::to_string(size) + " " + std::to_string(arrival.Microseconds()) + "\n";
  }
  std::string text;
};

// Time stands still until the loop below moves it, so the same input gives the same waits on every
// run.
class Clock : public ThrottleClock {
 public:
  TimeMark Now() override { return now; }
  TimeMark now{1};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 64 * 1024)) return 0;
  fuzz::InputCursor input(data, size);
  std::size_t const seedLength = input.TakeByte() % 8u;
  ConstData const seed = input.Take(seedLength);
  ConstData const stream = input.Rest();

  Records whole;
  ArrivalTimeMaker wholeMaker(whole);
  StartReceiveAndEnd(wholeMaker, stream);
  Records pieces;
  ArrivalTimeMaker pieceMaker(pieces);
  pieceMaker.Start();
  std::vector<ConstData> const parts = fuzz::Pieces(stream, seed);
  for (ConstData const& part : parts) pieceMaker.Receive(part);
  pieceMaker.ReceiveEnd();
  fuzz::CheckSameOutcome(whole.text, pieces.text, "records read whole and in pieces differ");

  // The throttle is handed this clock, so the clock is declared first and destroyed last.
  Clock clock;
  DynamicTransferThrottle dynamic(nullptr, clock);
  dynamic.Policy().SetMaximumBandwidth(Bandwidth::FromBytesPerSecond(1e6));
  // The first seed byte is scaled to a load between 0 and 1: 51 gives 0.2. Without a seed the load
  // is 1.
  dynamic.Policy().SetTargetLoad(seed.empty() ? 1 : seed[0] / 255.0);
  TimeDebtDataThrottle& throttle = dynamic.Throttle();
  throttle.StartThrottle();
  dynamic.ArrivalTimes().Start();
  // The two caps are added because both debts may be owed at once: 29,476,383 microseconds, about
  // 29.5 seconds.
  std::int64_t const caps = 10'000'000 + 19'476'383;
  std::size_t turn = 0;
  for (ConstData const& part : parts) {
    dynamic.ArrivalTimes().Receive(part);
    std::uint64_t const offered = throttle.SizeOfBurst();
    // Takes the whole offer or a half, third or quarter of it, so never more than was offered. A
    // part starting with byte 6 has 6 % 4 = 2 and takes a third. The empty test guards the read of
    // part[0].
    std::uint64_t const taken = part.empty() ? offered : offered / (1 + part[0] % 4);
    throttle.RecordBurst(clock.now, taken, offered);
    fuzz::Check((throttle.TimeForBurst() - clock.now).Microseconds() <= caps, "a wait beyond the debt caps");
    fuzz::Check(throttle.DebtPayment() <= std::uint32_t(caps), "a payment beyond the debt caps");
    // Time advances with the part's size plus a step that repeats every seven turns. A 100-byte
    // part on turn 2 adds 99,700 + 100,000 = 199,700. An empty part on turn 0 adds nothing, so two
    // bursts can share one moment.
    clock.now = clock.now + TimeInterval(std::int64_t(part.size()) * 997 + std::int64_t(turn++ % 7) * 50'000);
  }
  throttle.StopThrottle();
  fuzz::Check(dynamic.Policy().QueuedBursts() <= DynamicThrottlePolicy::kBurstQueueCapacity, "the burst queue grew");
  fuzz::Check(dynamic.Policy().History().SizeClasses() <= TransitHistory::kMaxTransitSizes, "the transit list grew");
  return 0;
}
