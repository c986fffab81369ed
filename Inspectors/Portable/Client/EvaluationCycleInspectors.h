#pragma once
// "evaluation cycle": how the agent spends its time. A snapshot of the evaluation manager's
// cycle figures and the time charged to each activity of the service loop since start, taken
// when "evaluationcycle" of the client is evaluated, so that all its properties agree.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TrackingLogEntry;

class evaluationcycle {
 public:
  static constexpr std::size_t kActivities = 13;

  evaluationcycle() = default;
  evaluationcycle(std::array<std::int64_t, kActivities> const& activities, std::int64_t average, std::int64_t maximum)
      : m_activities(activities), m_average(average), m_maximum(maximum) {}

  // Microseconds; index 0 is the total.
  std::int64_t Activity(std::size_t index) const { return m_activities[index]; }
  std::int64_t Average() const { return m_average; }
  std::int64_t Maximum() const { return m_maximum; }

  // "evaluation cycle".
  static char const* TypeName();

 private:
  std::array<std::int64_t, kActivities> m_activities{};
  std::int64_t m_average = 0;
  std::int64_t m_maximum = 0;
};

// The snapshot through the current context's evaluation-manager table; empty entries read as
// zero. NoInspectorContext where the host has no such table.
evaluationcycle TakeEvaluationCycle();

// "{seconds}.{milliseconds, three digits}: {description}" of one tracked evaluation.
std::string TrackingLine(TrackingLogEntry const& entry);
// The lines of the tracking log, in its order; empty when the table, the entry or the log is
// missing or anything fails on the way.
std::vector<std::string> TrackingLines();
