#pragma once
// TimeDebtDataThrottle paces an upload in bursts: before each burst the connection asks when
// and how much it may send, after it says what the socket took; the policy prices every burst
// in time debt, and the throttle waits the debt off, the fixed part in full and the decaying
// part while it decays (half-life 15 s). It grows its bursts while the debt stays small and
// shrinks them when the socket keeps refusing part of them.
//
// DynamicTransferThrottle joins the peer's arrival-time reader, the policy and the throttle
// for one connection.

#include <cstdint>

#include "Core/Streams/DataReceiver.h"
#include "Universe/HTTP/Throttle/ArrivalTimeMaker.h"
#include "Universe/HTTP/Throttle/DynamicThrottlePolicy.h"
#include "Universe/HTTP/Throttle/ThrottleTypes.h"

class TimeDebtDataThrottle : public DataThrottle {
 public:
  static constexpr unsigned kCountToResize = 20;

  // The policy and the clock are not owned.
  TimeDebtDataThrottle(TimeDebtPolicy& policy, double slowDownFactor, TimeInterval halfLife, std::uint64_t minimumBurst,
                       std::uint64_t maximumBurst, TimeInterval minimumInterval, TimeInterval maximumInterval,
                       ThrottleClock& clock = ThrottleClock::System());

  void StartThrottle() override;
  TimeMark TimeForBurst() override { return m_nextTime; }
  std::uint64_t SizeOfBurst() override { return m_remaining; }
  void RecordBurst(TimeMark mark, std::uint64_t sent, std::uint64_t offered) override;
  void StopThrottle() override;

  void AddDebt(TimeDebt const& debt);
  // The wait for the current debts, in microseconds.
  std::uint32_t DebtPayment() const;
  void IncreaseBurstSize();
  void DecreaseBurstSize();

  void SetMinimumBandwidth(Bandwidth minimum) { m_minimumBandwidth = minimum; }
  void SetDecayingEnabled(bool enabled) { m_decayingEnabled = enabled; }

  std::int64_t FixedDebt() const { return m_fixedDebt; }
  std::int64_t DecayingDebt() const { return m_decayingDebt; }
  std::uint64_t DecayingCap() const { return m_decayingCap; }
  std::uint64_t BurstSize() const { return m_burstSize; }
  std::uint64_t MaximumBurst() const { return m_maximumBurst; }

 private:
  double m_decayRate;
  std::uint64_t m_decayingCap;
  std::uint64_t m_minimumBurst;
  std::uint64_t m_maximumBurst;
  TimeInterval m_minimumInterval;
  TimeInterval m_maximumInterval;
  Bandwidth m_minimumBandwidth;
  bool m_decayingEnabled = true;
  TimeDebtPolicy* m_policy;
  ThrottleClock* m_clock;
  std::int64_t m_fixedDebt = 0;
  std::int64_t m_decayingDebt = 0;
  std::uint64_t m_burstSize = 0;
  TimeMark m_lastMark;
  TimeMark m_nextTime;
  std::uint64_t m_remaining = 0;
  std::uint64_t m_largestSent = 0;
  std::uint32_t m_shrinkCounter = 0;
  std::uint32_t m_growCounter = 0;
};

class DynamicTransferThrottle {
 public:
  // The log output may be null (the connection pool passes none); the clock is not owned.
  explicit DynamicTransferThrottle(DataReceiver* logOutput, ThrottleClock& clock = ThrottleClock::System());
  DynamicTransferThrottle(DynamicTransferThrottle const&) = delete;
  DynamicTransferThrottle& operator=(DynamicTransferThrottle const&) = delete;

  // The bytes the peer sends back go here.
  DataReceiver& ArrivalTimes() { return m_maker; }
  TimeDebtDataThrottle& Throttle() { return m_throttle; }
  DynamicThrottlePolicy& Policy() { return m_policy; }

 private:
  DynamicThrottlePolicy m_policy;
  ArrivalTimeMaker m_maker;
  TimeDebtDataThrottle m_throttle;
};
