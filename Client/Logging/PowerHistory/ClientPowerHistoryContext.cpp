/*
 * Each getter asks the attached PowerHistory afresh and returns its answer; nothing is cached
 * here, and without a history the call throws.
 */
#include "Client/Logging/PowerHistory/ClientPowerHistoryContext.h"

#include "Client/Logging/PowerHistory/PowerHistory.h"

PowerHistory const& ClientPowerHistoryContext::History() const {
  // Checked on every call, because SetPowerHistory may attach or detach the history between two of
  // them.
  if (m_history == nullptr) throw InvalidPowerHistory();
  return *m_history;
}

TimeInterval ClientPowerHistoryContext::GetTrackingWindow() const { return History().GetTrackingWindow(); }

Instant ClientPowerHistoryContext::GetCurrentInstant() const { return History().GetCurrentInstant(); }

std::deque<PowerEvent> ClientPowerHistoryContext::GetActivityEvents(std::uint32_t session) const {
  return History().GetActivityEvents(session);
}

std::deque<PowerEvent> ClientPowerHistoryContext::GetSystemPowerEvents() const {
  return History().GetSystemPowerEvents();
}

std::deque<MonitorPowerEvent> ClientPowerHistoryContext::GetMonitorPowerEvents() const {
  return History().GetMonitorPowerEvents();
}
