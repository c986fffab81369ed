#pragma once
// A clock the throttle tests move by hand, so that no test sleeps.

#include "Universe/HTTP/Throttle/ThrottleTypes.h"

namespace throttle_test {

class ManualClock : public ThrottleClock {
 public:
  TimeMark Now() override { return now; }
  void Advance(std::int64_t microseconds) { now = now + TimeInterval(microseconds); }
  TimeMark now{1'000'000};
};

}  // namespace throttle_test
