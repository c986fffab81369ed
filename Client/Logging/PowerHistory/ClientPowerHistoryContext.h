/*
 * Keeps a plain pointer to a PowerHistory and answers the context's queries through it.
 */
#pragma once
// The agent's PowerHistoryContext: forwards to the attached history; InvalidPowerHistory while
// none is attached.

#include "Client/Logging/PowerHistory/PowerHistoryContext.h"

class PowerHistory;

class ClientPowerHistoryContext : public PowerHistoryContext {
 public:
  // Null detaches. The pointer is not owned, so the history must be detached before it is
  // destroyed.
  void SetPowerHistory(PowerHistory* history) { m_history = history; }

  TimeInterval GetTrackingWindow() const override;
  Instant GetCurrentInstant() const override;
  std::deque<PowerEvent> GetActivityEvents(std::uint32_t session) const override;
  std::deque<PowerEvent> GetSystemPowerEvents() const override;
  std::deque<MonitorPowerEvent> GetMonitorPowerEvents() const override;

 private:
  PowerHistory const& History() const;

  PowerHistory* m_history = nullptr;
};
