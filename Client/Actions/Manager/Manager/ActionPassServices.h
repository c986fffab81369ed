#pragma once
// What the action manager's service pass asks of the managers beside it beyond the manager's
// other services: the process CPU budget, the control manager's child-UI acceleration, sleep
// bypass and agent restart, the evaluation manager's action-completed mark, the report manager's
// immediate send, the IO manager's pending restart command, a dashboard page a user asked for and
// the power history's record of the users' activity. Start-up installs an implementation with
// ActionManager::SetPassServices; without one the pass balances nothing, never accelerates, sends
// no final report, cannot restart the agent, serves no page and records no activity.

#include <cstdint>
#include <string>

#include "Core/Time.h"

class ActionPassPort {
 public:
  ActionPassPort() = default;
  ActionPassPort(ActionPassPort const&) = delete;
  ActionPassPort& operator=(ActionPassPort const&) = delete;
  virtual ~ActionPassPort() = default;

  // The process CPU budget gives way to other processes when it is spent.
  virtual void BalanceCpu() = 0;
  // A child user interface asks that ordinary actions be passed over for a while.
  virtual bool AccelerateForUI() = 0;
  // The service loop does not sleep between passes while the agent waits for a restart.
  virtual void SetBypassSleep(bool bypass) = 0;
  // The next evaluation cycle knows an action has completed.
  virtual void SetActionCompleted() = 0;
  // Sends the report now (after ForceReport, without waiting for the minimum interval).
  virtual void SendReportNow() = 0;
  // The UI channel forgets the restart command it was told of.
  virtual void ClearRestartCommand() = 0;
  // Restarts the agent; false when that could not be started.
  virtual bool RestartAgent() = 0;
  // The FIPS mode or the winning FIPS configuration changed since the running action started.
  virtual bool FipsChangedSince(bool desiredModeAtStart, int winningConfigurationAtStart) = 0;
  // Sends the dashboard page a UI asked to load (its reference, its tab) to the channel of the
  // routing number.
  virtual void MakePageAvailable(std::string const& reference, std::string const& tab, std::uint32_t routing) = 0;
  // The user of the session became active or idle at the time the UI gives.
  virtual void ActiveEventTriggered(Instant time, std::uint32_t session) = 0;
  virtual void IdleEventTriggered(Instant time, std::uint32_t session) = 0;
  // The session's UI channel joined or left the list now.
  virtual void LogOnEventTriggered(std::uint32_t session) = 0;
  virtual void LogOffEventTriggered(std::uint32_t session) = 0;
};
