/*
 * Works out how much time a sender owes for each burst, from what it sent and what the peer
 * reports as arrived. DebtIncurred queues each burst with its send time; ReceiveArrivalTime finds
 * the burst a record belongs to, feeds the transit history and from it updates the bandwidth and
 * capacity estimates. Those estimates then price the next sends. Lateness found by the feedback
 * side waits in m_pendingDebt until the next DebtIncurred collects it. StartDebt resets the
 * sending side and the estimates, Start the feedback position.
 */
#include "Universe/HTTP/Throttle/DynamicThrottlePolicy.h"

#include <algorithm>
#include <cmath>

namespace {

using throttle_detail::ClampToInt64;
using throttle_detail::SaturatingAdd;
using throttle_detail::SaturatingSubtract;

constexpr std::int64_t kLatenessCap = 10;
constexpr std::int64_t kStallWindowBounds = 4;

// t replaces the recorded r when r is unset, or when t is set and its transit is no worse
// than r's allowing one microsecond of clock drift per millisecond between their ends.
bool NoWorse(TransitTime const& t, TransitTime const& r) {
  if (!r.IsSet()) return true;
  if (!t.IsSet()) return false;
  // If the recorded transit is 500 and the new one ends 20000 microseconds later, the allowance is
  // 20: a transit of 520 replaces it, 521 does not. The 128-bit arithmetic keeps extreme peer
  // times from overflowing.
  __int128 const allowance = (__int128(t.end) - __int128(r.end)) / 1000;
  return __int128(t.Transit()) <= __int128(r.Transit()) + allowance;
}

std::int64_t Microseconds(std::uint64_t bytes, Bandwidth bandwidth) { return (bytes / bandwidth).Microseconds(); }

}  // namespace

// ---------------------------------------------------------------------------------------------

void DataBurstQueue::Push(DataBurst const& burst) {
  // With capacity zero the loop condition below would hold even for an empty queue, so this return
  // has to come first.
  if (m_capacity == 0) return;
  while (m_bursts.size() >= m_capacity) m_bursts.pop_front();
  m_bursts.push_back(burst);
}

DataBurst DataBurstQueue::FindBurstContaining(DataBurst const& record) {
  if (m_bursts.empty()) return {};
  DataBurst const& newest = m_bursts.back();
  // Tested before anything is dropped, so a record beyond all the sent data leaves the queue
  // intact.
  if (record.offset >= newest.offset + newest.size) return {};
  while (!m_bursts.empty() && m_bursts.front().offset + m_bursts.front().size <= record.offset) m_bursts.pop_front();
  if (m_bursts.empty()) return {};
  DataBurst const& front = m_bursts.front();
  // Written so that a size near 2^64 cannot wrap the sum.
  bool const inside = front.offset <= record.offset && record.size <= front.size &&
                      record.offset - front.offset <= front.size - record.size;
  // The burst stays queued so that later records can match it too. With bursts 0-99 and 100-299, a
  // record at 100 of size 50 drops the first and returns the second; one at 250 of size 100 runs
  // past the end and yields an empty burst.
  return inside ? front : DataBurst{};
}

// ---------------------------------------------------------------------------------------------

TransitHistory::TransitHistory(std::uint64_t granularity) : m_granularity(granularity == 0 ? 1 : granularity) {
  m_perSize.reserve(128);
}

void TransitHistory::Clear() {
  m_bestInbound = m_bestOutbound = m_largestUneven = TransitTime();
  m_bestOutboundBytes = 0;
  m_largestUnevenSize = 0;
  m_perSize.clear();
}

std::int64_t TransitHistory::RecordOutboundTransit(std::uint64_t bytes, TransitTime const& t) {
  // Amounts beyond the largest class count as the largest: a peer's figures cannot grow the list.
  std::uint64_t const q = std::min(bytes / m_granularity, kMaxTransitSizes - 1);
  std::uint64_t const r = bytes % m_granularity;
  // New classes start unset, and NoWorse lets any set transit replace an unset one.
  if (m_perSize.size() < q + 1) m_perSize.resize(q + 1);
  if (r != 0 && bytes > m_largestUnevenSize) {
    m_largestUnevenSize = bytes;
    m_largestUneven = t;
  }
  if (NoWorse(t, m_bestOutbound)) {
    m_bestOutbound = t;
    m_bestOutboundBytes = bytes;
  }
  // A transit of many bytes also bounds smaller amounts, so it is offered to its own class and
  // then downwards: with granularity 1000, 2500 bytes try classes 2, 1 and 0. The walk stops at
  // the first class that already holds something better.
  for (std::uint64_t k = q + 1; t.IsSet() && k-- > 0;) {
    if (!NoWorse(t, m_perSize[k])) break;
    m_perSize[k] = t;
  }
  if (m_largestUnevenSize <= bytes && NoWorse(t, m_largestUneven)) m_largestUneven = t;
  if (r == 0) return SaturatingSubtract(t.Transit(), m_perSize[q].Transit());
  std::int64_t excess = 0;
  // An uneven amount is measured against the class above. The size test makes sure a larger uneven
  // amount has already reached that class: 2500 bytes use class 3 once 3500 have been seen, and
  // the largest uneven transit until then.
  if (q + 1 < m_perSize.size() && (q + 1) * m_granularity <= m_largestUnevenSize) {
    excess = SaturatingSubtract(t.Transit(), m_perSize[q + 1].Transit());
  } else {
    excess = SaturatingSubtract(t.Transit(), m_largestUneven.Transit());
  }
  return std::max<std::int64_t>(excess, 0);
}

std::int64_t TransitHistory::RecordInboundTransit(TransitTime const& t) {
  if (NoWorse(t, m_bestInbound)) m_bestInbound = t;
  return SaturatingSubtract(t.Transit(), m_bestInbound.Transit());
}

std::int64_t TransitHistory::RoundTripLatencyBound() const {
  if (!m_bestOutbound.IsSet() || !m_bestInbound.IsSet()) return DynamicThrottlePolicy::kUnmeasuredRoundTrip;
  // The two transits mix both clocks, but their offset cancels in the sum: with the peer 1000000
  // ahead, 1020000 out and -970000 back make 50000. The minimum of 1 is needed because the two
  // bests may come from different records.
  return std::max<std::int64_t>(SaturatingAdd(m_bestOutbound.Transit(), m_bestInbound.Transit()), 1);
}

// ---------------------------------------------------------------------------------------------

DynamicThrottlePolicy::DynamicThrottlePolicy(DataReceiver* logOutput, ThrottleClock& clock)
    : m_clock(&clock), m_startMark(clock.Now()), m_log(logOutput) {}

void DynamicThrottlePolicy::SetMaximumBandwidth(Bandwidth maximum) {
  Bandwidth const floor = LeastPlausibleBandwidth() * 0.1;
  // NaN is no bandwidth at all: it falls to the floor as well.
  m_maximum = maximum > floor ? maximum : floor;
}

void DynamicThrottlePolicy::SetTargetLoad(double share) {
  // The negated test catches NaN as well. The share must stay above zero because DebtForLateData
  // divides by it.
  if (!(share > 0.001)) share = 0.001;
  if (share > 1) share = 1;
  m_targetLoad = share;
}

Bandwidth DynamicThrottlePolicy::TargetBandwidth() const {
  if (!RecordArrived()) return m_maximum;
  Bandwidth const target = m_estimate * m_targetLoad;
  return target < m_maximum ? target : m_maximum;
}

std::uint64_t DynamicThrottlePolicy::TargetFullness() const {
  double const fullness = (double(m_largestRecord) + double(m_capacity)) * m_targetLoad;
  // Converting a double of 2^64 or more to the integer type is undefined, so such values are
  // capped first. Ordinarily a largest record of 10000, a capacity of 90000 and a load of 0.5 give
  // 50000.
  return fullness >= 18446744073709551615.0 ? ~std::uint64_t(0) : std::uint64_t(fullness);
}

void DynamicThrottlePolicy::StartDebt() {
  m_sent.Clear();
  m_history.Clear();
  m_startMark = m_clock->Now();
  m_lastSendTime = 0;
  m_estimate = LeastPlausibleBandwidth();
  m_capacity = kLargestPlausibleCapacity;
  m_pendingDebt = TimeDebt();
  m_largestBurst = 0;
  m_sentTotal = 0;
  // LogStart clears the log's own estimates, so the two change calls have to follow it.
  m_log.LogStart();
  m_log.LogBandwidthChange(m_estimate);
  m_log.LogCapacityChange(m_capacity);
}

void DynamicThrottlePolicy::EndDebt() { m_log.LogEnd(); }

// Forgets the arrived position and any lateness not yet passed on; the estimates and transit
// history are kept.
void DynamicThrottlePolicy::Start() {
  m_largestRecord = 0;
  m_arrivedEnd = 0;
  m_lateBurstOffset = 0;
  m_latenessDebt = TimeDebt();
  m_lastFeedbackTime = 0;
}

TimeDebt DynamicThrottlePolicy::DebtIncurred(TimeMark mark, std::uint64_t sent, std::uint64_t offered) {
  std::int64_t const t = (mark - m_startMark).Microseconds();
  DataBurst const burst{m_sentTotal, sent, t};
  m_sent.Push(burst);
  m_sentTotal += sent;
  m_largestBurst = std::max(m_largestBurst, sent);
  m_log.LogSend(burst);
  TimeDebt debt = m_pendingDebt;
  // Cleared once taken, so that lateness is charged to a single send.
  m_pendingDebt = TimeDebt();
  std::int64_t const bound = m_history.RoundTripLatencyBound();
  std::int64_t const window = bound > std::numeric_limits<std::int64_t>::max() / kStallWindowBounds
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : kStallWindowBounds * bound;
  // This judges the previous send, hence the update of m_lastSendTime afterwards. With a
  // round-trip bound of 50000 the window is 200000: feedback at 100000 and a previous send at
  // 310000 count as a stall.
  if (m_lastSendTime > SaturatingAdd(m_lastFeedbackTime, window)) debt += DebtForStalling();
  m_lastSendTime = t;
  std::uint64_t const unsent = offered > sent ? offered - sent : 0;
  // The total already includes this burst, which is taken out again: 80000 bytes sent before it
  // and 50000 arrived leave 30000. A peer reporting more than was sent gives zero instead of
  // wrapping.
  std::uint64_t const inTransit = m_sentTotal - sent > m_arrivedEnd ? m_sentTotal - sent - m_arrivedEnd : 0;
  debt += DebtForSentData(sent);
  debt += DebtForUnsentData(sent, unsent);
  debt += DebtForDataInTransit(inTransit);
  return debt;
}

TimeDebt DynamicThrottlePolicy::DebtForSentData(std::uint64_t n) {
  TimeDebt const debt{Microseconds(n, TargetBandwidth()), 0};
  m_log.LogSendPenalty(debt, n);
  return debt;
}

TimeDebt DynamicThrottlePolicy::DebtForUnsentData(std::uint64_t sent, std::uint64_t unsent) {
  if (unsent == 0 || sent == m_largestBurst) return {};
  Bandwidth const bw = TargetBandwidth();
  std::int64_t const largest = Microseconds(m_largestBurst, bw);
  // At one byte per microsecond, with a largest burst of 10000, sending 4000 and leaving 8000
  // costs 10000 fixed and 6000 decaying, the shortfall from the largest burst.
  TimeDebt debt{largest, Microseconds(std::min(m_largestBurst - std::min(sent, m_largestBurst), unsent), bw)};
  // The extra charge applies when the whole offer would have fitted in a burst of the largest size
  // and at least half was left: in the same setting, 4000 sent and 5000 left make the decaying
  // part 5000 + 1000000.
  if (unsent >= sent && sent + unsent <= m_largestBurst) {
    debt.decaying = SaturatingAdd(debt.decaying, ClampToInt64(100.0 * double(largest)));
  }
  m_log.LogUnsentPenalty(debt, unsent);
  return debt;
}

TimeDebt DynamicThrottlePolicy::DebtForDataInTransit(std::uint64_t n) {
  if (!RecordArrived()) return {};
  std::uint64_t const fullness = TargetFullness();
  TimeDebt debt;
  if (n > fullness) {
    // Half the time needed to drain the surplus goes to each part: 30000 bytes too many at one
    // byte per microsecond add 15000 fixed and 15000 decaying.
    std::int64_t const part = Microseconds(n - fullness, m_estimate) / 2;
    debt = TimeDebt{part, part};
  }
  m_log.LogInTransitPenalty(debt, n);
  return debt;
}

TimeDebt DynamicThrottlePolicy::DebtForStalling() {
  if (!RecordArrived()) return {};
  // Unlike the in-transit amount, this includes the burst just sent, since DebtIncurred has
  // already added it to the total.
  std::uint64_t const stalled = m_sentTotal > m_arrivedEnd ? m_sentTotal - m_arrivedEnd : 0;
  std::uint64_t const fullness = TargetFullness();
  TimeDebt debt;
  if (stalled > fullness) debt.fixed = Microseconds(stalled - fullness, m_estimate) / 2;
  m_log.LogStallingPenalty(debt);
  return debt;
}

TimeDebt DynamicThrottlePolicy::DebtForLateData(std::uint64_t n, std::int64_t lateness) {
  std::int64_t const expected = std::max<std::int64_t>(Microseconds(n, m_estimate), 1);
  std::int64_t const ratio = SaturatingAdd(lateness, lateness) / expected;
  // Lateness below the expected time is free. With 1000 expected and 1500 late the ratio is 3 and
  // m is 2; a load of 0.5 makes the factor 4 and the debt 16000.
  std::int64_t const m = ratio > kLatenessCap ? kLatenessCap : ratio - 1;
  if (m <= 0) return {};
  double const factor = double(m) / m_targetLoad;
  TimeDebt const debt{0, ClampToInt64(double(expected) * factor * factor)};
  m_log.LogLatenessPenalty(debt, n, lateness);
  return debt;
}

void DynamicThrottlePolicy::ReceiveArrivalTime(std::uint64_t offset, std::uint64_t size, TimeInterval arrival) {
  std::int64_t const elapsed = Elapsed();
  // Set before the early returns, so an empty or unmatched record still counts as feedback against
  // stalling.
  m_lastFeedbackTime = elapsed;
  // Held below 2^64 so that an offset and size near the end cannot wrap to "nothing arrived".
  m_arrivedEnd = offset > ~std::uint64_t(0) - size ? ~std::uint64_t(0) : offset + size;
  if (size == 0) return;
  m_largestRecord = std::max(m_largestRecord, size);
  DataBurst const record{offset, size, arrival.Microseconds()};
  DataBurst const burst = m_sent.FindBurstContaining(record);
  m_log.LogReceive(elapsed, record, burst);
  if (burst == DataBurst{}) return;
  // Measured from the start of the burst, because its send time is the start of the transit: a
  // burst at 100 and a record at 150 of size 50 give 100 bytes.
  std::uint64_t const bytes = m_arrivedEnd - burst.offset;
  std::int64_t const excess = m_history.RecordOutboundTransit(bytes, TransitTime{burst.time, arrival.Microseconds()});
  std::int64_t const inboundExcess = m_history.RecordInboundTransit(TransitTime{arrival.Microseconds(), elapsed});
  // Delay beyond the best transit in either direction is removed, so that queueing does not lower
  // the measured rate.
  std::int64_t const took =
      SaturatingSubtract(SaturatingSubtract(SaturatingSubtract(elapsed, burst.time), excess), inboundExcess);
  Bandwidth const rate(bytes, TimeInterval(took));
  // The estimate only rises until StartDebt resets it; a slow record shows up as lateness instead.
  if (rate > m_estimate) {
    m_estimate = rate;
    m_log.LogBandwidthChange(m_estimate);
  }
  std::int64_t const bound = m_history.RoundTripLatencyBound();
  m_log.LogLatencyChange(bound);
  std::uint64_t const product = m_estimate * TimeInterval(bound);
  std::uint64_t const b = m_history.BestOutboundBytes();
  std::uint64_t const margin = b > ~std::uint64_t(0) - kMinimumCapacityMargin ? ~std::uint64_t(0) : b + kMinimumCapacityMargin;
  // Taking the larger value first keeps the unsigned subtraction from wrapping: a product of 10000
  // with b at 20000 leaves just the minimum margin.
  std::uint64_t const capacity = std::max(product, margin) - b;
  if (capacity != m_capacity) {
    m_capacity = capacity;
    m_log.LogCapacityChange(m_capacity);
  }
  // Each record of a burst replaces the lateness of the one before, and the first record of
  // another burst moves the final figure to the pending debt. A burst is thus charged once, by its
  // last matched record, which is why this step precedes the overwrite below.
  if (burst.offset != m_lateBurstOffset) {
    m_pendingDebt += m_latenessDebt;
    m_lateBurstOffset = burst.offset;
  }
  m_latenessDebt = DebtForLateData(bytes, excess);
}
