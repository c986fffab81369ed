#include "Client/Daemon/Wiring/WirePowerSave.h"

#include <cstdint>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/Compliance/Agent/ClientAPIManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/ControlManager/PowerSavePorts.h"
#include "Client/Daemon/Wiring/AgentWiringObjects.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Evaluation/Background/EvaluationManager.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Reports/ReportManager/ReportManager.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"
#include "Inspectors/Mac/Network/NetworkReachability.h"
#include "Inspectors/Mac/System/PowerLevelInspectors.h"

namespace {

// The fast-query worker's limit for a pause and for the resume after it.
constexpr unsigned kWorkerPauseSeconds = 30;

// The agent's answers to a power-save period: the UI channel, background evaluation, the
// compliance, action, report, download and relay-selection managers, the process table, the
// machine's power sources and its routes and interfaces, and the fast-query manager of start-up.
class AgentPowerSave final : public PowerSaveServices {
 public:
  void Use(AgentWiringObjects& objects) { m_objects = &objects; }

  bool MainDialogVisible() override { return ::ExistsMDVisible(); }
  bool EvaluationProcessingAction() override {
    // Before start-up made the evaluation manager there is no action to process.
    try {
      return EvaluationManager::The().GetProcessingAction();
    } catch (NoEvaluationService const&) {
      return false;
    }
  }
  bool ComplianceWork() override { return ClientAPIManager::The().HasWork(); }
  bool HasRunnableAction() override { return ActionManager::The().HasRunnableAction(); }
  bool HasDownloadWaiting() override { return ActionManager::The().HasDownloadWaiting(); }
  bool ReportPending() override { return ReportManager::The().IsReportPending(); }
  bool DownloadJobActive() override { return ClientDownloadManager::The().ExistsActiveJob(); }
  std::int32_t RelaySelectorState() override { return RelaySelector::The().State(); }
  std::int32_t PowerLevel() override {
    std::int32_t flags = PowerFlags::kPlugged;
    std::uint32_t percent = kNoChargeReading;
    GetBatteryState(flags, percent);
    return flags;
  }
  bool NetworkReachable() override { return ReadNetworkReachability(); }
  void MarkProcessLoopStart() override { ProcessTable::TheProcessTable().BeginLoop(); }
  void PauseWorkers() override {
    if (FastEvaluationManager* const queries = FastQueries()) queries->Pause(kWorkerPauseSeconds);
    ClientAPIManager::The().Pause();
  }
  void ResumeWorkers() override {
    if (FastEvaluationManager* const queries = FastQueries()) queries->Resume(kWorkerPauseSeconds);
    ClientAPIManager::The().Resume();
  }

 private:
  // Made by a later step of start-up than the install: read when asked.
  FastEvaluationManager* FastQueries() const { return m_objects != nullptr ? m_objects->fastQuery : nullptr; }

  AgentWiringObjects* m_objects = nullptr;
};

// The power level's bits as the period reads them are those of the power sources' flag word.
static_assert(PowerSaveLevel::kExternalPower == PowerFlags::kPlugged);
static_assert(PowerSaveLevel::kFullBattery == PowerFlags::kFull);
static_assert(PowerSaveLevel::kNormalBattery == PowerFlags::kNormal);

}  // namespace

void InstallAgentPowerSaveServices(AgentWiringObjects& objects) {
  static AgentPowerSave services;
  services.Use(objects);
  ControlManager::The().SetPowerSaveServices(&services);
}
