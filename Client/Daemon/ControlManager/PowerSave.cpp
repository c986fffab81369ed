// Power save: once per pass the service loop offers the agent a period of rest. When power save
// is enabled and nothing waits, the agent tells its UI processes, pauses its background workers
// and sleeps, lightly (a minute at a time, looking for reasons to wake) or deeply (one wait that
// only the wake-from-deep-sleep command or a stop ends), for a time chosen by the power source
// and the network's reachability.

#include <algorithm>
#include <memory>
#include <string>

#include "Client/Daemon/ControlManager/Commands/IOManQueuePort.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/UIChannel/Queues/UIDataKinds.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPort.h"

using MacintoshPlatform::OptionsManager;

namespace {

constexpr std::uint64_t kMinute = 60'000;
// The light sleep looks for reasons to wake after each minute, in slices of half a second.
constexpr std::uint32_t kLightSleepSlice = 500;
// The longest single deep-sleep wait; a longer period repeats the wait.
constexpr std::uint64_t kLongestWait = 4'294'967'294;

void SendPowerSaveItem(IOManQueuePort* queue, std::unique_ptr<UIData> item) {
  if (queue != nullptr) queue->WriteToIOMan(std::move(item));
}

void LogPowerSave(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

// The timeout's index among the six settings: 0 to 2 while the network is reachable, 3 to 5 when
// it is not, by the class of the power level.
unsigned TimeoutIndex(bool networkReachable, std::int32_t level) {
  unsigned index = 2;
  if ((level & (PowerSaveLevel::kExternalPower | PowerSaveLevel::kFullBattery)) != 0)
    index = 0;
  else if ((level & PowerSaveLevel::kNormalBattery) != 0)
    index = 1;
  return networkReachable ? index : index + 3;
}

std::uint32_t TimeoutMinutes(unsigned index) {
  switch (index) {
    case 0: return OptionsManager::GetPowerSaveTimeout0();
    case 1: return OptionsManager::GetPowerSaveTimeout1();
    case 2: return OptionsManager::GetPowerSaveTimeout2();
    case 3: return OptionsManager::GetPowerSaveTimeout3();
    case 4: return OptionsManager::GetPowerSaveTimeout4();
    default: return OptionsManager::GetPowerSaveTimeout5();
  }
}

// Evaluation on this thread goes on at its next check instead of waiting out its pause.
void ResumeEvaluationAtOnce() {
  if (auto const* port = dynamic_cast<TimingInspectorInterrupterPort const*>(Get_Generic_Inspector_Context()))
    const_cast<TimingInspectorInterrupterPort*>(port)->ResetTooSoonTimer();
}

}  // namespace

bool ControlManager::GetNetworkState() { return m_powerSave != nullptr && m_powerSave->NetworkReachable(); }

std::uint64_t ControlManager::EvaluatePowerSaveTimeout(bool networkReachable) {
  std::int32_t const level = m_powerSave != nullptr ? m_powerSave->PowerLevel() : PowerSaveLevel::kExternalPower;
  std::uint64_t timeout = 0;
  if (networkReachable && !m_lastNetworkState) {
    EMsg::DebugMessage("EvaluatePowerSaveTimeout::Network connect detected skip sleep");
  } else if (level != m_lastPowerLevel) {
    EMsg::DebugMessage("EvaluatePowerSaveTimeout::Switch in power level detected skip sleep");
  } else {
    unsigned const index = TimeoutIndex(networkReachable, level);
    EMsg::DebugMessage("EvaluatePowerSaveTimeout::Level " + std::to_string(index));
    timeout = TimeoutMinutes(index) * kMinute;
  }
  m_lastNetworkState = networkReachable;
  m_lastPowerLevel = level;
  return timeout;
}

bool ControlManager::PowerSaveBlocked(bool& networkReachable) {
  IOManQueuePort* const queue = m_services.ioManager;
  if (m_powerSave->MainDialogVisible() || OptionsManager::GetEvaluationSpeed() != OptionsManager::kIdle ||
      m_powerSave->EvaluationProcessingAction() || (queue != nullptr && queue->PeekPendingFastQMessage()) ||
      (m_services.fastQueries != nullptr && m_services.fastQueries->HasOutstandingQueries()) ||
      m_powerSave->ComplianceWork())
    return true;
  bool const runnable = m_powerSave->HasRunnableAction();
  networkReachable = GetNetworkState();
  if (runnable) return true;
  if (!networkReachable) return false;
  std::int32_t const selector = m_powerSave->RelaySelectorState();
  bool delay = false;
  return m_powerSave->ReportPending() || m_powerSave->DownloadJobActive() ||
         (selector != PowerSaveServices::kSelectorNotStarted && selector != PowerSaveServices::kSelectorFinished) ||
         m_gatherAllPending || m_gatherActionPending || m_gatherSelectedPending || NeedToRelaySelect(delay) ||
         m_forceRegister || m_powerSave->HasDownloadWaiting();
}

bool ControlManager::EnterPowerSaveMode(AuthenticationHandler&) {
  if (!OptionsManager::GetPowerSaveEnable() && !OptionsManager::GetPowerSaveDeepSleepEnable()) return false;
  // Without its services nothing could say that the agent has nothing to do.
  bool networkReachable = false;
  if (m_powerSave == nullptr || PowerSaveBlocked(networkReachable)) return false;

  ControlEvaluation* const evaluation = m_services.evaluation;
  std::uint32_t const previousCategory =
      evaluation != nullptr ? evaluation->StartEvaluationTimeInterval(kSleepCategory) : 0;
  std::uint64_t const timeout = EvaluatePowerSaveTimeout(networkReachable);
  if (timeout == 0) {
    if (evaluation != nullptr) evaluation->StartEvaluationTimeInterval(previousCategory);
    return true;
  }

  m_powerSave->MarkProcessLoopStart();
  m_powerSave->PauseWorkers();
  bool const completed = OptionsManager::GetPowerSaveDeepSleepEnable() ? DeepPowerSave(timeout)
                                                                         : LightPowerSave(timeout);
  if (evaluation != nullptr) evaluation->StartEvaluationTimeInterval(previousCategory);
  if (completed) {
    LogPowerSave("Exiting Client power save mode");
  } else {
    if (m_services.ioManager != nullptr) m_services.ioManager->ClearWakeFromDeepSleepCommand();
    LogPowerSave("Interrupted Client power save mode");
  }
  m_powerSave->MarkProcessLoopStart();
  m_powerSave->ResumeWorkers();
  ResumeEvaluationAtOnce();
  return completed;
}

bool ControlManager::DeepPowerSave(std::uint64_t timeout) {
  SendPowerSaveItem(m_services.ioManager, std::make_unique<UIStartDeepPowerSaveModeData>());
  LogPowerSave("Entering Client Power DeepSleep mode (" + std::to_string(timeout / kMinute) + "mins)");
  bool completed = true;
  for (std::uint64_t left = timeout; left != 0;) {
    std::uint32_t const wait = static_cast<std::uint32_t>(std::min(left, kLongestWait));
    if (DeepSleep(wait, kDefaultSlice) != 0) {
      EMsg::DebugMessage("Power save DeepSleep mode exited due to event.");
      completed = false;
      break;
    }
    left -= wait;
  }
  SendPowerSaveItem(m_services.ioManager, std::make_unique<UIStartNormalPowerSaveModeData>());
  if (m_services.polling != nullptr) m_services.polling->PollForCommands(true);
  return completed;
}

bool ControlManager::LightPowerSave(std::uint64_t timeout) {
  IOManQueuePort* const queue = m_services.ioManager;
  SendPowerSaveItem(queue, std::make_unique<UIStartLightPowerSaveModeData>());
  LogPowerSave("Entering Client Power save mode (" + std::to_string(timeout / kMinute) + "mins)");
  Instant const lastChanged = IPChanged(Now());
  bool completed = false;
  for (std::uint64_t slept = 0;;) {
    if (Sleep(static_cast<std::uint32_t>(kMinute), kLightSleepSlice, true) != 0) {
      if (queue != nullptr && queue->PeekPendingUIMainCommand())
        EMsg::DebugMessage("Power save mode exited due ClientUI activity.");
      else if (queue != nullptr && queue->PeekPendingFastQMessage())
        EMsg::DebugMessage("Power Save mode exited because a Query was received.");
      else
        EMsg::DebugMessage("Power Save mode exited due to sleep interruption.");
      break;
    }
    timeout = EvaluatePowerSaveTimeout(GetNetworkState());
    if (m_powerSave->HasDownloadWaiting()) {
      EMsg::DebugMessage("Power save mode exited due to download becoming available.");
      break;
    }
    if (IPChanged(Now()) != lastChanged) {
      EMsg::DebugMessage("Power save mode exited due to IP address change.");
      break;
    }
    if (m_powerSave->ComplianceWork()) {
      EMsg::DebugMessage("Power save mode exited due to client API manager work.");
      break;
    }
    m_powerSave->MarkProcessLoopStart();
    slept += kMinute;
    if (slept >= timeout) {
      completed = true;
      break;
    }
  }
  SendPowerSaveItem(queue, std::make_unique<UIStartNormalPowerSaveModeData>());
  return completed;
}
