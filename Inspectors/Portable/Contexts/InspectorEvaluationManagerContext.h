#pragma once
// The evaluation loop's figures as the evaluation inspectors reach them: cycle times, the
// evaluation time intervals, the tracking log of the slowest evaluations and the times of the
// last command and report.

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Inspectors/Portable/Contexts/ContextEntry.h"

struct TrackingLogEntry;

class InspectorEvaluationManagerContextError : public DebuggableException {};

class InspectorEvaluationManagerContext {
 public:
  InspectorEvaluationManagerContext() = default;
  InspectorEvaluationManagerContext(InspectorEvaluationManagerContext const&) = default;
  InspectorEvaluationManagerContext& operator=(InspectorEvaluationManagerContext const&) = default;
  virtual ~InspectorEvaluationManagerContext() = default;

  // Each throws InspectorEvaluationManagerContextError when its entry is empty.
  TimeInterval GetMaxCycleTimeInterval() const {
    return CallContextEntry<InspectorEvaluationManagerContextError>(maxCycleTime);
  }
  TimeInterval GetAvgCycleTimeInterval() const {
    return CallContextEntry<InspectorEvaluationManagerContextError>(avgCycleTime);
  }
  TimeInterval const* GetEvaluationTimeIntervals() const {
    return CallContextEntry<InspectorEvaluationManagerContextError>(evaluationTimeIntervals);
  }
  Instant GetLastCommandTime() const { return CallContextEntry<InspectorEvaluationManagerContextError>(lastCommandTime); }
  // The list of the slowest evaluations and its length; null while tracking is off.
  TrackingLogEntry const* GetTrackingLog(unsigned& count) const {
    return CallContextEntry<InspectorEvaluationManagerContextError>(trackingLog, count);
  }
  Instant GetLastReportTime() const { return CallContextEntry<InspectorEvaluationManagerContextError>(lastReportTime); }

  TimeInterval (*maxCycleTime)() = nullptr;
  TimeInterval (*avgCycleTime)() = nullptr;
  TimeInterval const* (*evaluationTimeIntervals)() = nullptr;
  Instant (*lastCommandTime)() = nullptr;
  TrackingLogEntry const* (*trackingLog)(unsigned& count) = nullptr;
  Instant (*lastReportTime)() = nullptr;
};
