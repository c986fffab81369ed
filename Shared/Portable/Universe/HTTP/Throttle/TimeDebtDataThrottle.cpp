/*
 * Turns debts into send times. StartThrottle clears the balances and makes the first burst due at
 * once. After that, RecordBurst credits the time since the previous mark, adds the policy's price
 * for the new burst and has DebtPayment convert both balances into the wait before the next send.
 * The same call adjusts the burst size, so a burst must be recorded before the next time and size
 * are read.
 */
#include "Universe/HTTP/Throttle/TimeDebtDataThrottle.h"

#include <algorithm>
#include <cmath>

namespace {

using throttle_detail::ClampToInt64;
using throttle_detail::SaturatingAdd;

// The payment's fixed-point iteration converges in a few dozen steps; the bound only guards
// against figures that would keep it from settling.
constexpr int kMostPaymentSteps = 200;

}  // namespace

// The cap lets decaying debt stretch a small fixed debt at most slowDownFactor times. A factor of
// 10 and a half-life of 15 s give 0.9 * 15,000,000 / 0.693, about 19.5 s of decaying debt, and a
// fixed 5 ms then costs at most 50 ms.
TimeDebtDataThrottle::TimeDebtDataThrottle(TimeDebtPolicy& policy, double slowDownFactor, TimeInterval halfLife,
                                           std::uint64_t minimumBurst, std::uint64_t maximumBurst,
                                           TimeInterval minimumInterval, TimeInterval maximumInterval,
                                           ThrottleClock& clock)
    : m_decayRate(-std::log(2.0) / double(halfLife.Microseconds())),
      m_decayingCap(std::uint32_t((1.0 - 1.0 / slowDownFactor) / (std::log(2.0) / double(halfLife.Microseconds())))),
      m_minimumBurst(minimumBurst),
      m_maximumBurst(maximumBurst),
      m_minimumInterval(minimumInterval),
      m_maximumInterval(maximumInterval),
      m_policy(&policy),
      m_clock(&clock) {}

void TimeDebtDataThrottle::StartThrottle() {
  TimeMark const now = m_clock->Now();
  m_fixedDebt = 0;
  m_decayingDebt = 0;
  m_burstSize = m_minimumBurst;
  m_lastMark = now;
  m_largestSent = 0;
  m_shrinkCounter = 0;
  m_nextTime = now;
  m_remaining = m_burstSize;
  m_policy->StartDebt();
}

void TimeDebtDataThrottle::StopThrottle() { m_policy->EndDebt(); }

void TimeDebtDataThrottle::AddDebt(TimeDebt const& debt) {
  m_fixedDebt = SaturatingAdd(m_fixedDebt, debt.fixed);
  m_decayingDebt = SaturatingAdd(m_decayingDebt, debt.decaying);
  // Credit beyond the fixed debt pays off decaying debt: 30,000 fixed less 50,000 elapsed leaves 0
  // fixed and takes 20,000 from the decaying part.
  if (m_fixedDebt < 0) {
    m_decayingDebt = SaturatingAdd(m_decayingDebt, m_fixedDebt);
    m_fixedDebt = 0;
  }
  m_fixedDebt = std::min(m_fixedDebt, m_maximumInterval.Microseconds());
  m_decayingDebt = std::clamp<std::int64_t>(m_decayingDebt, 0, std::int64_t(m_decayingCap));
}

// Finds the wait x that equals the fixed debt plus whatever decays during x, climbing from x =
// fixed until a step gains less than 10 microseconds. With no fixed debt the first step gains 0,
// so decaying debt alone causes no wait.
std::uint32_t TimeDebtDataThrottle::DebtPayment() const {
  if (!m_decayingEnabled) return std::uint32_t(m_fixedDebt);
  double const fixed = double(m_fixedDebt);
  double const decaying = double(m_decayingDebt);
  double const sum = fixed + decaying;
  double x = fixed;
  for (int step = 0; step < kMostPaymentSteps; ++step) {
    double const next = std::min(sum, sum - decaying * std::exp(m_decayRate * x));
    bool const settled = next - x < 10;
    x = next;
    if (settled) break;
  }
  return std::uint32_t(ClampToInt64(x));
}

void TimeDebtDataThrottle::IncreaseBurstSize() {
  if (m_burstSize <= m_maximumBurst / 2) m_burstSize *= 2;
}

void TimeDebtDataThrottle::DecreaseBurstSize() {
  if (m_burstSize / 2 >= m_minimumBurst) m_burstSize /= 2;
}

void TimeDebtDataThrottle::RecordBurst(TimeMark mark, std::uint64_t sent, std::uint64_t offered) {
  // Credit comes before the new price, and AddDebt stops at zero, so a long idle gap cannot prepay
  // the burst being recorded.
  AddDebt(TimeDebt{(m_lastMark - mark).Microseconds(), 0});
  m_lastMark = mark;
  AddDebt(m_policy->DebtIncurred(mark, sent, offered));
  std::int64_t const payment = DebtPayment();
  bool const partial = m_remaining > sent;
  if (sent > m_largestSent) {
    m_largestSent = sent;
    m_shrinkCounter = 0;
  }
  if (partial && sent == m_largestSent && ++m_shrinkCounter >= kCountToResize) {
    DecreaseBurstSize();
    m_maximumBurst = m_burstSize;
    m_shrinkCounter = 0;
  }
  if (payment < m_minimumInterval.Microseconds() && sent == m_burstSize && ++m_growCounter >= kCountToResize) {
    if (sent <= m_maximumBurst / 2) m_burstSize = sent * 2;
    m_growCounter = 0;
  }
  std::int64_t wait = 0;
  if (partial) {
    m_remaining -= sent;
    wait = std::max(payment, m_minimumInterval.Microseconds());
  } else {
    m_remaining = m_burstSize;
    wait = payment;
    // The pace never falls below the minimum bandwidth.
    if (m_minimumBandwidth * TimeInterval(payment) > sent) wait = std::min(wait, (sent / m_minimumBandwidth).Microseconds());
  }
  m_nextTime = mark + TimeInterval(wait);
}

// m_policy must stay declared ahead of the other two members, which are constructed with a
// reference to it.
DynamicTransferThrottle::DynamicTransferThrottle(DataReceiver* logOutput, ThrottleClock& clock)
    : m_policy(logOutput, clock),
      m_maker(m_policy),
      m_throttle(m_policy, 10.0, TimeInterval(15'000'000), 2048, 1048576, TimeInterval(50'000), TimeInterval(10'000'000),
                 clock) {}
