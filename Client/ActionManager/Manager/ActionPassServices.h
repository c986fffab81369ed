#pragma once
// What the action manager's service pass asks of the managers beside it beyond the manager's
// other services: the process CPU budget, the control manager's child-UI acceleration, sleep
// bypass and agent restart, the evaluation manager's action-completed mark, the report manager's
// immediate send, the IO manager's pending restart command. Start-up installs an implementation
// with ActionManager::SetPassServices; without one the pass balances nothing, never accelerates,
// sends no final report and cannot restart the agent.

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
};
