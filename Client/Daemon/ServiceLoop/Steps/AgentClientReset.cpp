#include "Client/Daemon/ServiceLoop/Steps/AgentClientReset.h"

#include <vector>

#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Downloads/ClientManager/ClientDownloadManager.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/Usage/ClientMeasureLogger.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Relays/Selection/RelaySelector.h"
#include "Client/Reports/PropertyManager/PropertyManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Store/Site.h"
#include "Platform/Settings/SettingStore.h"

namespace {

using MacintoshPlatform::OptionsManager;

}  // namespace

bool AgentClientResetServices::IsBusy() { return m_busy.IsBusy(); }
void AgentClientResetServices::SetBusy(bool busy) { m_busy.SetBusy(busy); }
void AgentClientResetServices::Log(char const* line) { ::Log::MakeEntry(UTF8Ref(line)); }
void AgentClientResetServices::StopIdleEvaluation() { AdvicePool::TheAdvicePool().StopIdle(); }
void AgentClientResetServices::ResumeIdleEvaluation() { AdvicePool::TheAdvicePool().StartIdle(); }
void AgentClientResetServices::SetFullReportNeeded() { OptionsManager::SetFullReportNeeded(true); }
bool AgentClientResetServices::HardResetPending() { return ControlManager::The().GetHardClientResetPending(); }
void AgentClientResetServices::ClearResetPending() { ControlManager::The().ClearClientResetPending(); }

void AgentClientResetServices::DropRegistration() {
  RelaySelector::The().Uninitialize();
  ControlManager::The().RunUnregistered(false);
  ControlManager::The().ClearAllowGather();
}

void AgentClientResetServices::ResetReportSequenceNumbers() {
  OptionsManager::SetReportSequenceNumber(1);
  OptionsManager::SetLastFullReportSequenceNumber(1);
}

void AgentClientResetServices::StopActionsAndDownloads() {
  ActionManager::The().StopActiveAction(false);
  ClientDownloadManager::The().Reset();
  if (m_measureLogger != nullptr) m_measureLogger->Reset();
}

void AgentClientResetServices::RemoveSitesFromEvaluation() {
  // Taken first: a deleted site may leave the list.
  std::vector<Site*> sites;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) sites.push_back(site);
  for (Site* const site : sites) AdvicePool::DeleteSite(*site);
  ActionManager::The().SetActionSite(nullptr);
}

void AgentClientResetServices::ForgetRelays() {
  ControlManager::The().ClearSelectedRelay();
  OptionsManager::SetPrimaryDownloadRelayUrl("");
  OptionsManager::SetSecondaryDownloadRelayUrl("");
  OptionsManager::SetManualRelayList("");
  OptionsManager::SetFailoverRelayUrl("");
  OptionsManager::SetFailoverRelayList("");
}

void AgentClientResetServices::FlushAndResetProperties() {
  MacintoshPlatform::ZLNSettingStore().Flush();
  PropertyManager::The().Reset();
  AdviceList::TheAdviceList().SetChanged(true);
}

Site* AgentClientResetServices::AddActionSiteFromMasthead() {
  return AddSiteFromMasthead(MacintoshPlatform::ActionMasthead(), true);
}

void AgentClientResetServices::InstallActionSite(Site& site) {
  site.SetMasterActionType();
  ActionManager::The().SetActionSite(&site);
  site.MarkForAutomaticGather();
}

bool AgentClientResetServices::HaveActionSite() { return ActionManager::The().GetActionSite() != nullptr; }
void AgentClientResetServices::FailedToLoadActionSite() { EMsg::FailedToLoadActionSite(); }
void AgentClientResetServices::ForceRelaySelect(std::uint32_t reason) { ControlManager::The().ForceRelaySelect(reason); }

bool AgentClientResetServices::AuthenticationCompatible() {
  return RegistrationManager::The().IsAuthenticationCompatible();
}
bool AgentClientResetServices::HaveAuthenticationCertificate() {
  return ClientAuthentication::HaveAuthenticationCertificate();
}
std::uint64_t AgentClientResetServices::ComputerId() { return OptionsManager::ComputerId(); }
void AgentClientResetServices::CreateMailbox() { GatherManager::The().CreateMailbox(); }

void AgentClientResetServices::ResetCredentialsAndServerVersions() {
  ClientAuthentication::ResetClientAuthentication(OptionsManager::KeyStorageLocation());
  OptionsManager::SetRegistrationServerVersionString("");
  OptionsManager::SetLastRelayVersionString("");
}
