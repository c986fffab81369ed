#include "Client/Evaluation/ClientContentEvaluationTimer.h"

ClientContentEvaluationTimer::ClientContentEvaluationTimer(std::string_view label,
                                                           TimedMessageLocation const& location)
    : ClientContentEvaluationTimer(TrackingLog::The(), label, &location, 0, {}) {}

ClientContentEvaluationTimer::ClientContentEvaluationTimer(std::string_view label,
                                                           TimedMessageLocation const& location,
                                                           std::uint64_t number)
    : ClientContentEvaluationTimer(TrackingLog::The(), label, &location, number, {}) {}

ClientContentEvaluationTimer::ClientContentEvaluationTimer(std::string_view label, std::string_view text)
    : ClientContentEvaluationTimer(TrackingLog::The(), label, nullptr, 0, text) {}

ClientContentEvaluationTimer::ClientContentEvaluationTimer(TrackingLog& log, std::string_view label,
                                                           TimedMessageLocation const* location,
                                                           std::uint64_t number, std::string_view text)
    : m_log(log), m_timer(label, location, number, text, log.MonotonicClock()) {
  m_log.Start();
  if (m_log.Tracking()) m_timer.stopwatch.Start();
  if (m_log.EvalLogging()) EvalLog();
}

ClientContentEvaluationTimer::~ClientContentEvaluationTimer() {
  if (!m_log.Tracking()) return;
  try {
    m_log.Record(m_timer.stopwatch.ElapsedTime(), *this);
  } catch (...) {
    // A destructor never throws; a lost sample only makes the list less complete.
  }
}

void ClientContentEvaluationTimer::EvalLog() const { m_log.Source().EvalLog(Describe()); }

std::string ClientContentEvaluationTimer::Describe() const {
  return TrackingLogEntry::Format(m_timer.location, m_timer.label, m_timer.text, m_timer.number);
}

TrackingLogEntry const* ClientContentEvaluationTimer::GetLog(unsigned& count) {
  return TrackingLog::The().GetLog(count);
}
