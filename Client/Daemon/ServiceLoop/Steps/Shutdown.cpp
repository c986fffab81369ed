#include "Client/Daemon/ServiceLoop/Steps/Shutdown.h"

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/StartupRevocations.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/PowerHistory/PowerHistory.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Platform/PlatformHooks.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/UIChannel/Queues/UIMainInterface.h"

void Uninitialize(ShutdownServices& services) {
  services.DebugMessage("StopActiveAction");
  services.StopActiveAction();
  services.DebugMessage("SaveChangedSites");
  services.SaveChangedSites();
  services.DebugMessage("AdvicePool::DestroyAll");
  services.DestroyAdvicePool();
  services.DebugMessage("AdviceList::ReleaseAll");
  services.ReleaseAdviceList();
  services.DebugMessage("SiteMapHolder::ReleaseAll");
  services.ReleaseSiteMaps();
  services.DebugMessage("Releasing Single Instance lock.");
  services.ReleaseSingleInstanceLock();
  services.DebugMessage("Uninitialize() complete");
}

std::uint32_t ShutDown(ShutdownServices& services, bool afterLoop, std::string* stopText) {
  if (afterLoop) services.DestroyLoopObjects();
  services.SaveClockShift();
  services.StoreRevocations();
  services.DebugMessage("Flushing PowerHistory Events");
  services.FlushPowerHistory();
  Uninitialize(services);
  std::string const reason = services.StopReasonDescription();
  services.LogClientShutdown(reason);
  services.TerminateUI();
  if (stopText != nullptr) *stopText = reason;
  services.ReleaseOnlyInstance();
  services.CloseLog();
  return services.StopCode();
}

void AgentShutdownServices::DestroyLoopObjects() {
  if (m_destroyLoopObjects) m_destroyLoopObjects();
}

void AgentShutdownServices::SaveClockShift() {
  RegistrationManager& registration = RegistrationManager::The();
  registration.SaveLastKnownClockShift(registration.GetApparentServerDate());
}

void AgentShutdownServices::StoreRevocations() { StoreClientRevocations(); }

void AgentShutdownServices::FlushPowerHistory() {
  if (m_powerHistory == nullptr) return;
  m_powerHistory->StopTriggered();
  m_powerHistory->ProcessEventsAndMonitors();
}

void AgentShutdownServices::StopActiveAction() { ActionManager::The().StopActiveAction(true); }
void AgentShutdownServices::SaveChangedSites() { ControlManager::The().SaveChangedSites(); }
void AgentShutdownServices::DestroyAdvicePool() { AdvicePool::DestroyAll(); }
void AgentShutdownServices::ReleaseAdviceList() { AdviceList::ReleaseAll(); }
void AgentShutdownServices::ReleaseSiteMaps() { SiteMapHolder::ReleaseAll(); }
void AgentShutdownServices::ReleaseSingleInstanceLock() { ::ReleaseSingleInstanceLock(); }

std::string AgentShutdownServices::StopReasonDescription() {
  return std::string(ControlManager::The().GetStopReasonDescription());
}

std::uint32_t AgentShutdownServices::StopCode() { return ControlManager::The().GetStopReason(); }
void AgentShutdownServices::LogClientShutdown(std::string const& reason) { Log::ClientShutdown(UTF8Ref(reason)); }
void AgentShutdownServices::TerminateUI() { ::TerminateUI(); }
void AgentShutdownServices::ReleaseOnlyInstance() { ::ReleaseOnlyInstance(); }
void AgentShutdownServices::CloseLog() { Log::Close(); }
void AgentShutdownServices::DebugMessage(std::string const& text) { EMsg::DebugMessage(text); }
