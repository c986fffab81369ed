#pragma once
// ClientContentEvaluationTimer: the scope the agent wraps around every timed evaluation of
// content (a guard test of one message, the re-evaluation of one message, actions, analyses,
// properties, client queries). While tracking is on it times the evaluation and hands the time
// to the tracking log when it ends; with "_ZLNClient_EMsg_EvalLog" it also writes a debug
// message naming the evaluation as it starts.

#include <cstdint>
#include <string>
#include <string_view>

#include "Client/Evaluation/ContentEvaluationTimer.h"
#include "Client/Evaluation/TrackingLog.h"

class ClientContentEvaluationTimer : private TrackedEvaluation {
 public:
  // The process's tracking log; the first timer of the process reads its settings.
  ClientContentEvaluationTimer(std::string_view label, TimedMessageLocation const& location);
  ClientContentEvaluationTimer(std::string_view label, TimedMessageLocation const& location, std::uint64_t number);
  ClientContentEvaluationTimer(std::string_view label, std::string_view text);
  // The same on a log of the caller's.
  ClientContentEvaluationTimer(TrackingLog& log, std::string_view label, TimedMessageLocation const* location,
                               std::uint64_t number, std::string_view text);
  ~ClientContentEvaluationTimer();
  ClientContentEvaluationTimer(ClientContentEvaluationTimer const&) = delete;
  ClientContentEvaluationTimer& operator=(ClientContentEvaluationTimer const&) = delete;

  // The debug message "EvalLog" with this timer's description.
  void EvalLog() const;

  // The process's list of the slowest evaluations; null (count unchanged) while tracking is off.
  static TrackingLogEntry const* GetLog(unsigned& count);

 private:
  std::string Describe() const override;

  TrackingLog& m_log;
  ContentEvaluationTimer m_timer;
};
