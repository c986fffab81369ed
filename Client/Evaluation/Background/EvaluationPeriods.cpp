/*
 * Divides time into slots of one period, shifted by the spread, and calls a period due when its
 * slot has changed since the last pass. The periods met are folded into two intervals for the next
 * evaluation.
 */
#include "Client/Evaluation/Background/EvaluationPeriods.h"

#include <numeric>

// Rounds down, where plain division rounds towards zero: with p = 10, t = -1 falls in slot -1, not
// 0. The period must not be zero.
std::int64_t EvaluationPeriods::Slot(TimeInterval t, TimeInterval p) {
  std::int64_t const a = t.Microseconds();
  std::int64_t const b = p.Microseconds();
  std::int64_t const quotient = a / b;
  return (a % b != 0 && a < 0) ? quotient - 1 : quotient;
}

void EvaluationPeriods::ResetEvaluationTimes(TimeInterval lastEvaluation, TimeInterval now, TimeInterval spread) {
  m_valid0 = m_valid1 = false;
  m_lastPass = lastEvaluation;
  m_thisPass = now;
  m_spread = spread;
  m_lastInterval0 = m_lastInterval1 = TimeInterval();
  m_dueKnown = m_laterKnown = false;
  m_childPeriods.clear();
  m_overflow = 0;
  m_childPeriods.push_back(kMinimum);
}

bool EvaluationPeriods::TimeToEvaluate(TimeInterval period) const {
  // Without an earlier pass everything is due.
  if (period < kMinimum || m_lastPass == TimeInterval()) return true;
  if (m_dueKnown && period == m_duePeriod) return m_due;
  std::int64_t const last = Slot(m_lastPass + m_spread, period);
  // Due in a later slot, but only once in the cycle: not when it was already evaluated since the
  // cycle began.
  m_due = last < Slot(m_thisPass + m_spread, period) && last <= Slot(m_change + m_spread, period);
  m_duePeriod = period;
  m_dueKnown = true;
  return m_due;
}

void EvaluationPeriods::Add(TimeInterval q, TimeInterval& last, TimeInterval& next, bool& valid) {
  if (q == last) return;
  last = q;
  // Periods of 4 h and 6 h give 2 h, which meets the slot boundaries of both.
  next = valid ? TimeInterval(std::gcd(next.Microseconds(), q.Microseconds())) : q;
  valid = true;
}

void EvaluationPeriods::Gcd(TimeInterval period) {
  TimeInterval const q = period < kMinimum ? kMinimum : period;
  Add(q, m_lastInterval0, m_next0, m_valid0);
  if (!m_laterKnown || q != m_laterPeriod) {
    m_later = Slot(m_thisPass + m_spread, q) < Slot(m_change + m_spread, q);
    m_laterPeriod = q;
    m_laterKnown = true;
  }
  if (m_later) Add(q, m_lastInterval1, m_next1, m_valid1);
}

void EvaluationPeriods::PushChildPeriod(TimeInterval period) {
  if (m_childPeriods.size() >= kMaxDepth) {
    // Levels too deep are only counted, so that each pop still matches its push.
    ++m_overflow;
    return;
  }
  m_childPeriods.push_back(period);
}

void EvaluationPeriods::PopChildPeriod() {
  if (m_overflow != 0) {
    --m_overflow;
    return;
  }
  if (!m_childPeriods.empty()) m_childPeriods.pop_back();
}
