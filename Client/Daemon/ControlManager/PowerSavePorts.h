#pragma once
// What a power-save period asks of the subsystems above the control manager: whether anything
// waits that keeps the agent awake, the machine's power level and network reachability, and the
// workers it pauses while it sleeps. Start-up installs the agent's implementation with
// ControlManager::SetPowerSaveServices; without one the agent never enters power save.
// What the control manager's own services already answer (commands and fast queries waiting,
// queries outstanding, the UI items, the wake-from-deep-sleep flag, command polling, the time
// accounting) comes from them.

#include <cstdint>

namespace PowerSaveLevel {
// The bits of the power level that choose the class of the period's timeout: on external power
// (or no power source information), a full battery, a battery at normal charge.
inline constexpr std::int32_t kExternalPower = 0x80;
inline constexpr std::int32_t kFullBattery = 0x01;
inline constexpr std::int32_t kNormalBattery = 0x02;
}  // namespace PowerSaveLevel

class PowerSaveServices {
 public:
  // The relay selector's states in which no selection is in progress.
  static constexpr std::int32_t kSelectorNotStarted = 0;
  static constexpr std::int32_t kSelectorFinished = 7;

  PowerSaveServices() = default;
  PowerSaveServices(PowerSaveServices const&) = delete;
  PowerSaveServices& operator=(PowerSaveServices const&) = delete;
  virtual ~PowerSaveServices() = default;

  // A logged-in user's UI shows its main dialog.
  virtual bool MainDialogVisible() = 0;
  // Background evaluation is processing an action.
  virtual bool EvaluationProcessingAction() = 0;
  // The compliance API manager has requests to work on.
  virtual bool ComplianceWork() = 0;
  virtual bool HasRunnableAction() = 0;
  // A download the relay announced waits to be fetched.
  virtual bool HasDownloadWaiting() = 0;
  virtual bool ReportPending() = 0;
  // A download job is running.
  virtual bool DownloadJobActive() = 0;
  virtual std::int32_t RelaySelectorState() = 0;
  // The flag word of the machine's power sources: PowerSaveLevel bits, plus a low-charge bit.
  virtual std::int32_t PowerLevel() = 0;
  // A default route and an interface that is up with an address other than a loopback one.
  virtual bool NetworkReachable() = 0;
  // Marks the start of a process-table sampling loop.
  virtual void MarkProcessLoopStart() = 0;
  // The fast-query worker (waiting up to 30 s) and the compliance API manager, paused for the
  // period and resumed after it.
  virtual void PauseWorkers() = 0;
  virtual void ResumeWorkers() = 0;
};
