#pragma once
// How the power-history inspectors read the history; the agent's evaluation context implements
// it through ClientPowerHistoryContext.

#include <cstdint>
#include <deque>

#include "Inspectors/Mac/Power/Events/PowerEvent.h"
#include "Core/Exceptions/Exceptions.h"

// The inspectors asked before the history was attached.
class InvalidPowerHistory : public DebuggableException {};

class PowerHistoryContext {
 public:
  virtual ~PowerHistoryContext() = default;
  virtual TimeInterval GetTrackingWindow() const = 0;
  virtual Instant GetCurrentInstant() const = 0;
  // Each list begins with the state at the start of the window when one is known.
  virtual std::deque<PowerEvent> GetActivityEvents(std::uint32_t session) const = 0;
  virtual std::deque<PowerEvent> GetSystemPowerEvents() const = 0;
  virtual std::deque<MonitorPowerEvent> GetMonitorPowerEvents() const = 0;
};
