/*
 * Turns the evaluation manager's timing figures into phrases that content can ask about an
 * evaluation cycle. TakeEvaluationCycle reads the current context's table once and copies the
 * figures, in microseconds, into a value object; the average, maximum, duration and percent
 * phrases are worked out from that copy and do not go back to the context. The tracking lines take
 * another path: track_iterator ignores the cycle it is given and reads the context's log when an
 * iteration starts. The constants at the end tie each phrase to its function, with activities
 * picked by index.
 */
#include "Inspectors/Portable/Client/EvaluationCycleInspectors.h"

#include <cstdio>

#include "Inspectors/Portable/Client/ClientInspectors.h"
#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Contexts/InspectorEvaluationManagerContext.h"
#include "Inspectors/Portable/Contexts/TrackingLogEntry.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"

char const* evaluationcycle::TypeName() { return "evaluation cycle"; }

evaluationcycle TakeEvaluationCycle() {
  // Outside any try block, so a host without this interface makes the phrase itself fail with
  // NoInspectorContext, unlike in TrackingLines.
  auto const& context = CurrentInspectorContext<InspectorEvaluationManagerContext>();
  std::array<std::int64_t, evaluationcycle::kActivities> activities{};
  // The table entry is tested before its getter is called, and the pointer the getter returns is
  // tested again. If either is null, the activities keep the zeros they were initialised with.
  if (context.evaluationTimeIntervals) {
    if (TimeInterval const* const intervals = context.GetEvaluationTimeIntervals()) {
      // Reads as many intervals as the array holds, 13, so the table must supply at least that
      // many. The position is kept, and the phrases below rely on it: interval 3 becomes activity
      // 3, which "gather duration" reads.
      for (std::size_t i = 0; i < activities.size(); ++i) activities[i] = intervals[i].Microseconds();
    }
  }
  // A missing entry gives 0, which the average and maximum phrases later turn into NoSuchObject
  // through AboveZero.
  std::int64_t const average = context.avgCycleTime ? context.GetAvgCycleTimeInterval().Microseconds() : 0;
  std::int64_t const maximum = context.maxCycleTime ? context.GetMaxCycleTimeInterval().Microseconds() : 0;
  return evaluationcycle(activities, average, maximum);
}

std::string TrackingLine(TrackingLogEntry const& entry) {
  // Elapsed time is in microseconds, and the part below a millisecond is cut off, not rounded:
  // 12345678 gives 12 seconds and 345678 / 1000 = 345, so the line starts with "12.345: ".
  std::int64_t const elapsed = entry.elapsed;
  // Large enough for any 64-bit value: the seconds take at most 13 digits and a sign, followed by
  // the point, three digits, a colon and a space.
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, "%lld.%03lld: ", static_cast<long long>(elapsed / 1000000),
                static_cast<long long>((elapsed % 1000000) / 1000));
  // The description is appended as a string and does not go through the fixed buffer, so its
  // length is not limited.
  return numbers + entry.description;
}

std::vector<std::string> TrackingLines() {
  std::vector<std::string> lines;
  try {
    // Inside the try block on purpose: a host without the table throws here, and the caller then
    // gets no lines instead of an error.
    auto const& context = CurrentInspectorContext<InspectorEvaluationManagerContext>();
    if (!context.trackingLog) return lines;
    unsigned count = 0;
    // The call fills in count, which is the only bound the loop below has on the log.
    TrackingLogEntry const* const log = context.GetTrackingLog(count);
    if (!log) return lines;
    lines.reserve(count);
    for (unsigned i = 0; i < count; ++i) lines.push_back(TrackingLine(log[i]));
  } catch (...) {
    // Tracking is a diagnostic: whatever goes wrong, the iteration is just empty.
    lines.clear();
  }
  return lines;
}

namespace {

// The client object is not read; the figures come from the context current on the evaluating
// thread.
evaluationcycle evaluationcycle_of(client const&) { return TakeEvaluationCycle(); }

// A figure of zero or less counts as not available, so content gets NoSuchObject and not a
// misleading 0. TakeEvaluationCycle leaves 0 when the table has no entry.
std::int64_t AboveZero(std::int64_t value) {
  if (value <= 0) throw NoSuchObject();
  return value;
}

// Whole milliseconds, with the rest cut off: 1500 microseconds give 1. The test comes before the
// division, so 999 microseconds pass it and give 0, while "average duration" keeps the full
// microseconds.
integer average_of(evaluationcycle const& cycle) { return integer(AboveZero(cycle.Average()) / 1000); }
time_interval average_duration_of(evaluationcycle const& cycle) { return time_interval(AboveZero(cycle.Average())); }
integer maximum_of(evaluationcycle const& cycle) { return integer(AboveZero(cycle.Maximum()) / 1000); }
time_interval maximum_duration_of(evaluationcycle const& cycle) { return time_interval(AboveZero(cycle.Maximum())); }

template <std::size_t kIndex>
time_interval duration_of(evaluationcycle const& cycle) {
  // No AboveZero here: an activity that took no time answers with an interval of zero length.
  // Activity does not check its index, so kIndex must stay below kActivities.
  return time_interval(cycle.Activity(kIndex));
}

// The share in percent, with the flags of the division (a zero total divides by zero) and a
// fixed error bound of a hundredth.
template <std::size_t kIndex>
floating_point percent_of(evaluationcycle const& cycle) {
  // Activity 0 is the total that every share is measured against. With a total of 8000000 and a
  // part of 2000000, the ratio is 0.25 and the result 25 percent.
  floating_point const total = asFloatingPoint(integer(cycle.Activity(0)));
  floating_point const part = asFloatingPoint(integer(cycle.Activity(kIndex)));
  floating_point const product = (part / total) * floating_point(100.0);
  // The number is built anew from the bare value, so the fixed bound replaces whatever error the
  // steps above gathered. The exception flags have to be handed over explicitly or they would be
  // lost.
  return floating_point(product.Value(), 0.01, product.Exceptions());
}

// Walks a list of lines formatted when the iteration starts. Later steps read only that list, so a
// log that changes in the meantime neither alters nor cuts short a running iteration.
class track_iterator {
 public:
  inspector_string First(Of, evaluationcycle const&) {
    m_lines = TrackingLines();
    // Set back together with the new list, so that a repeated First starts at its first line.
    m_at = 0;
    return Deliver();
  }
  inspector_string Next(Of, evaluationcycle const&) { return Deliver(); }

 private:
  inspector_string Deliver() {
    // NoSuchObject marks the end of the iteration. An empty list gets here on the first call, so a
    // missing log looks the same as one without entries.
    if (m_at >= m_lines.size()) throw NoSuchObject();
    std::string const& line = m_lines[m_at++];
    // The length is passed along with the pointer, so the end of the line does not depend on a
    // terminating zero.
    return string_of(reinterpret_cast<unsigned char const*>(line.data()), static_cast<unsigned>(line.size()));
  }

  std::vector<std::string> m_lines;
  std::size_t m_at = 0;
};

// From here on the objects exist for what their constructors register; no function in this file
// reads them.
Type<evaluationcycle, NotFingerprintable> const evaluationCycleType;

Property<client, evaluationcycle> const evaluationCycle("evaluationcycle", "evaluationcycles", evaluationcycle_of,
                                                        DependsOnlyOnParameters);
// Average and maximum each have two phrases over one stored figure: an integer in milliseconds and
// an interval in microseconds.
Property<evaluationcycle, integer> const average("average", "averages", average_of, DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const averageDuration("average duration", "average durations",
                                                               average_duration_of, DependsOnlyOnParameters);
Property<evaluationcycle, integer> const maximum("maximum", "maximums", maximum_of, DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const maximumDuration("maximum duration", "maximum durations",
                                                               maximum_duration_of, DependsOnlyOnParameters);

// The template argument is the position in the interval array, so these numbers must follow the
// order in which the evaluation manager fills it. A changed order there would still compile but
// put times under the wrong names.
Property<evaluationcycle, time_interval> const totalDuration("total duration", "total durations", duration_of<0>,
                                                             DependsOnlyOnParameters);

Property<evaluationcycle, time_interval> const sleepDuration("sleep duration", "sleep durations", duration_of<1>,
                                                             DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const relaySelectDuration("relay select duration", "relay select durations",
                                                                   duration_of<2>, DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const gatherDuration("gather duration", "gather durations", duration_of<3>,
                                                              DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const quietModeDuration("quiet mode duration", "quiet mode durations",
                                                                 duration_of<4>, DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const archiveDuration("archive duration", "archive durations",
                                                               duration_of<5>, DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const apiDuration("api duration", "api durations", duration_of<6>,
                                                           DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const actionDuration("action duration", "action durations", duration_of<7>,
                                                              DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const relevanceDuration("relevance duration", "relevance durations",
                                                                 duration_of<8>, DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const propertyDuration("property duration", "property durations",
                                                                duration_of<9>, DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const reportDuration("report duration", "report durations", duration_of<10>,
                                                              DependsOnlyOnParameters);
Property<evaluationcycle, time_interval> const clientQueryDuration("client query duration", "client query durations",
                                                                   duration_of<11>, DependsOnlyOnParameters);
// Index 12 is the last one kActivities allows. The figure is copied like the others and not worked
// out here as a remainder; a further activity needs a larger kActivities as well as its own
// phrases.
Property<evaluationcycle, time_interval> const otherDuration("other duration", "other durations", duration_of<12>,
                                                             DependsOnlyOnParameters);

// The percent phrases repeat indices 1 to 12 of the durations, and each pair must keep the same
// index. The total has none, as its share of itself would tell nothing.
Property<evaluationcycle, floating_point> const sleepPercent("sleep percent", "sleep percents", percent_of<1>,
                                                             DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const relaySelectPercent("relay select percent", "relay select percents",
                                                                   percent_of<2>, DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const gatherPercent("gather percent", "gather percents", percent_of<3>,
                                                              DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const quietModePercent("quiet mode percent", "quiet mode percents",
                                                                 percent_of<4>, DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const archivePercent("archive percent", "archive percents", percent_of<5>,
                                                               DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const apiPercent("api percent", "api percents", percent_of<6>,
                                                           DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const actionPercent("action percent", "action percents", percent_of<7>,
                                                              DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const relevancePercent("relevance percent", "relevance percents",
                                                                 percent_of<8>, DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const propertyPercent("property percent", "property percents",
                                                                percent_of<9>, DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const reportPercent("report percent", "report percents", percent_of<10>,
                                                              DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const clientQueryPercent("client query percent", "client query percents",
                                                                   percent_of<11>, DependsOnlyOnParameters);
Property<evaluationcycle, floating_point> const otherPercent("other percent", "other percents", percent_of<12>,
                                                             DependsOnlyOnParameters);

// Registered on the cycle, yet the lines come from the log as it stands when the iteration starts,
// which may be later than the moment the cycle's figures were taken.
IteratedPropertyOfObject<track_iterator, inspector_string, evaluationcycle> const trackCorvane(
    "track corvane", "track corvanes", &track_iterator::First, &track_iterator::Next, DependsOnlyOnParameters);

}  // namespace
