#pragma once
// When a message file falls due for evaluation again. Times are readings of the background
// stopwatch. Each file has two periods: the one that applies before the file was evaluated in the
// current cycle and the one after. A period p divides the time line into slots; a file last
// evaluated in an earlier slot than now is due, but only once per cycle. A file's spread offset
// shifts its slots so that files do not all fall due together. While a file is read, the periods of
// its messages are collected into greatest common divisors, which become the file's periods.
// One set of values serves the file being evaluated; main thread only.

#include <cstdint>
#include <vector>

#include "Core/Time.h"

class EvaluationPeriods {
 public:
  // Shorter periods are always due; the child period of a part that names none.
  static constexpr TimeInterval kMinimum = TimeInterval(1'000'000);
  static constexpr TimeInterval kMaximum = TimeInterval(INT64_MAX);

  // A new cycle starts now.
  void UpdateChangeTime(TimeInterval now) {
    m_change = now;
    m_dueKnown = m_laterKnown = false;
  }
  // A file is started: its last evaluation, the reading now and its spread offset.
  void ResetEvaluationTimes(TimeInterval lastEvaluation, TimeInterval now, TimeInterval spread);
  bool TimeToEvaluate(TimeInterval period) const;
  // Adds a message's period to the file's divisors.
  void Gcd(TimeInterval period);
  // The file's periods: before it was evaluated in a cycle (the minimum when no message named
  // one) and after (the maximum when none falls due again within the cycle).
  TimeInterval NextInterval0() const { return m_valid0 ? m_next0 : kMinimum; }
  TimeInterval NextInterval1() const { return m_valid1 ? m_next1 : kMaximum; }

  // The child periods of the open parts, innermost last. Nesting is outside input: beyond
  // kMaxDepth the innermost entry stands for the deeper ones.
  static constexpr std::size_t kMaxDepth = 64;
  void PushChildPeriod(TimeInterval period);
  void PopChildPeriod();
  TimeInterval ChildPeriod() const { return m_childPeriods.empty() ? kMinimum : m_childPeriods.back(); }

  TimeInterval Change() const { return m_change; }
  TimeInterval LastPass() const { return m_lastPass; }
  TimeInterval ThisPass() const { return m_thisPass; }

  // The slot of t for period p, rounded towards minus infinity.
  static std::int64_t Slot(TimeInterval t, TimeInterval p);

 private:
  static void Add(TimeInterval q, TimeInterval& last, TimeInterval& next, bool& valid);

  TimeInterval m_change;
  TimeInterval m_lastPass;
  TimeInterval m_thisPass;
  TimeInterval m_spread;
  TimeInterval m_next0;
  TimeInterval m_next1;
  bool m_valid0 = false;
  bool m_valid1 = false;
  TimeInterval m_lastInterval0;
  TimeInterval m_lastInterval1;
  std::vector<TimeInterval> m_childPeriods;
  // Pushes beyond kMaxDepth not kept, so that pops stay in step.
  std::size_t m_overflow = 0;
  // The messages of a file mostly share one period: the answers for the last period asked
  // about, each worked out with divisions, until the times they rest on change.
  mutable bool m_dueKnown = false;
  mutable bool m_due = false;
  mutable TimeInterval m_duePeriod;
  bool m_laterKnown = false;
  bool m_later = false;
  TimeInterval m_laterPeriod;
};
