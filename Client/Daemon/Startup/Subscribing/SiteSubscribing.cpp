#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Relays/Registration/RegistrationManager.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Sites/Masthead/MastheadType.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Client/Sites/Subscription/AddSite.h"
#include "Client/Sites/Subscription/MastheadOperatorSetManager.h"
#include "Client/Sites/Subscription/ParseMasthead.h"
#include "Client/Sites/Subscription/SiteMastheadCopies.h"
#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Core/BackgroundWorker.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Files/FileUtilities.h"
#include "Strings/CharacterSet.h"

namespace {

SiteSubscribingServices g_services;
bool g_clientInitialized = false;
// The two lists of the last action-site masthead transferred.
std::vector<std::string> g_downloadHashAlgorithmsFromMasthead;
std::vector<std::string> g_signatureHashAlgorithmsFromMasthead;

template <typename T>
T& Required(T* service) {
  if (service == nullptr) throw NoSubscribingServices();
  return *service;
}

Site* CurrentActionSite() { return Required(g_services.actionSite).GetActionSite(); }

std::string Text(URL const& url) { return std::string(AsStringView(url.UText())); }

bool IsActionSiteRecord(Site const& site) {
  return site.Type().IsAction() && !site.Type().IsOperator() && !site.Type().IsMailbox();
}

void LogLine(std::string const& line) { Log::MakeEntry(UTF8Ref(line)); }

// The operator set of the action-site masthead, and its operator sites when it changed.
void UpdateOperatorSet(FileLocation const& file, Masthead const& masthead, URL const& siteURL) {
  if (g_services.operators == nullptr) return;
  if (g_services.operators->UpdateSet(file, masthead)) g_services.operators->ResolveOperatorSites(file, siteURL);
}

// The new file becomes the agent's action-site masthead; false (logged) when it cannot.
bool ReplaceActionSiteMasthead(FileLocation const& file) {
  FileLocation const current = MacintoshPlatform::ActionMasthead();
  if (ClientAuthentication::HaveAuthenticationCertificate()) {
    FileLocation const keys = MacintoshPlatform::OptionsManager::KeyStorageLocation();
    std::uint64_t computerId = MacintoshPlatform::OptionsManager::ComputerId();
    if (!ClientAuthentication::TestClientAuthentication(computerId, file, keys)) {
      computerId = MacintoshPlatform::OptionsManager::ComputerId();
      if (ClientAuthentication::TestClientAuthentication(computerId, current, keys)) {
        // The masthead the certificate still works with is kept for the start-up's fallback.
        try {
          ForceCopyFileWithRetry(current, MacintoshPlatform::ActionMastheadBackup(), ClientFileRetryLog::The());
        } catch (...) {
        }
      }
    }
  }
  if (!MacintoshPlatform::OptionsManager::SetActionMasthead(file) &&
      !MacintoshPlatform::OptionsManager::SetActionMasthead(file)) {
    LogLine("ReplaceMastheadFailed");
    return false;
  }
  if (g_services.refreshFips == nullptr || !g_services.refreshFips(current, &Log::MakeL8BitEntry, 0xffff)) {
    LogLine("ReplaceMastheadFailed");
    return false;
  }
  return true;
}

// A site made before a later step failed leaves evaluation again.
void RemoveFromEvaluation(Site* site) noexcept {
  if (site == nullptr) return;
  try {
    AdvicePool::DeleteSite(*site);
  } catch (...) {
  }
}

Site* NewSite(FileLocation const& file, Masthead const& masthead, bool actionSiteFlag) {
  bool const actionType = IsActionSiteType(masthead.Values().type);
  // A second action site is never made under another URL.
  if (actionType && CurrentActionSite() != nullptr) {
    EMsg::ReplaceMastheadFailed();
    return nullptr;
  }
  Site* site = nullptr;
  try {
    ::AddSite request(masthead);
    site = request.GetSite(false);
    if (site == nullptr) return nullptr;
    ReplaceSiteMastheadCopies(file, site->DataFolder());
    site->SetPublisherRepeat(WholeSecondsOf(masthead.Values().updateInterval));
    AdviceList::TheAdviceList().SetChanged(true);
    UIConnect::NewSite(*site);
    if (actionSiteFlag && actionType) {
      TransferActionSiteMastheadInformation(masthead);
      UpdateOperatorSet(file, masthead, site->GetURL());
    }
    return site;
  } catch (...) {
    ReportSiteSubscriptionError();
    RemoveFromEvaluation(site);
    return nullptr;
  }
}

Site* UpdateExistingSite(FileLocation const& file, Masthead const& masthead, Site& site, bool actionSiteFlag) {
  try {
    bool const actionSite = IsActionSiteRecord(site);
    // A newer masthead of the running deployment, arriving as an ordinary one.
    if (!actionSiteFlag && actionSite && !ReplaceActionSiteMasthead(file)) return nullptr;
    if (actionSiteFlag || actionSite) {
      TransferActionSiteMastheadInformation(masthead);
      UpdateOperatorSet(file, masthead, site.GetURL());
    }
    MastheadValues const& values = masthead.Values();
    ReplaceSiteMastheadCopies(file, site.DataFolder());
    site.SetSiteLocator(values.gatherURL);
    site.SetReplyTo(values.from);
    site.SetPublisherRepeat(WholeSecondsOf(values.updateInterval));
    UIConnect::UpdateSite(site);
    AdviceList::TheAdviceList().SetChanged(true);
    return &site;
  } catch (...) {
    ReportSiteSubscriptionError();
    return nullptr;
  }
}

// A site that follows from the masthead under a URL of its own, without masthead copies.
template <typename MakeURL, typename MakeRequest>
Site* AddDerivedSite(FileLocation const& file, MakeURL const& makeURL, MakeRequest const& makeRequest,
                     bool fullReport, std::string const& logLine) {
  Masthead masthead;
  if (!ParseMasthead(file, masthead, false, nullptr)) return nullptr;
  Site* site = nullptr;
  try {
    URL const url = makeURL(masthead.Values().gatherURL);
    if (Site* const existing = Site::FindSite(url)) return existing;
    if (!logLine.empty()) LogLine(logLine);
    ::AddSite request = makeRequest(masthead);
    site = request.GetSite(fullReport);
    if (site == nullptr) return nullptr;
    site->SetPublisherRepeat(WholeSecondsOf(masthead.Values().updateInterval));
    AdviceList::TheAdviceList().SetChanged(true);
    UIConnect::NewSite(*site);
    return site;
  } catch (...) {
    ReportSiteSubscriptionError();
    RemoveFromEvaluation(site);
    return nullptr;
  }
}

// The character set the masthead (or, without a value there, the settings) asks for against
// the one in use; a difference schedules a restart.
void CheckCharacterSet(std::string const& fromMasthead, char const* setting, void (*inUse)(std::string&),
                       char const* kind) {
  std::string wanted = fromMasthead;
  bool found = false;
  // Each read answers false, leaving the text as it was, when the setting is unset.
  if (wanted.empty() && !MacintoshPlatform::GetSettingValueString(setting, wanted, found) &&
      !MacintoshPlatform::GetSettingValueString("_ZLNClient_DeploymentEncoding_IANAName", wanted, found))
    wanted = "windows-1252";
  std::string current;
  inUse(current);
  if (EquivalentCharacterSets(UTF8Ref(wanted), UTF8Ref(current))) return;
  if (!fromMasthead.empty())
    LogLine(std::string("Detected Masthead ") + kind + " Encoding change from " + current + " to " + fromMasthead +
            ". Scheduling restart");
  else
    LogLine(std::string("Detected Masthead ") + kind + " Encoding empty. Returning to " + wanted +
            ". Scheduling restart");
  MacintoshPlatform::OptionsManager::SetTranscodeRestartNeeded(true);
}

void PauseIfRunning(BackgroundWorker* worker) {
  if (worker != nullptr && !worker->IsPaused()) worker->Pause(1);
}

}  // namespace

void SetSiteSubscribingServices(SiteSubscribingServices const& services) { g_services = services; }

SiteSubscribingServices const& GetSiteSubscribingServices() { return g_services; }

void SetClientInitialized(bool initialized) { g_clientInitialized = initialized; }

bool IsClientInitialized() { return g_clientInitialized; }

Site* AddSiteFromMasthead(FileLocation const& file, bool actionSiteFlag) {
  Masthead masthead;
  // A masthead that does not verify has had its debug event written.
  if (!ParseMasthead(file, masthead, true, g_services.inspectorContext)) return nullptr;
  if (!masthead.Values().relevant) {
    EMsg::MastheadNotRelevant();
    return nullptr;
  }
  Site* const existing = Site::FindSite(masthead.Values().gatherURL);
  if (existing == nullptr) return NewSite(file, masthead, actionSiteFlag);
  return UpdateExistingSite(file, masthead, *existing, actionSiteFlag);
}

Site* AddOperatorSiteFromMasthead(FileLocation const& file, std::string const& operatorName,
                                  std::uint32_t operatorNumber) {
  return AddDerivedSite(
      file, [&](URL const& url) { return BuildOperatorGatherURL(url, operatorNumber); },
      [&](Masthead const& masthead) { return ::AddSite(masthead, operatorName, operatorNumber); },
      !g_clientInitialized, "");
}

Site* AddCustomSiteFromMasthead(FileLocation const& file, std::string const& tag) {
  return AddDerivedSite(
      file, [&](URL const& url) { return BuildCustomSiteGatherURL(url, tag); },
      [&](Masthead const& masthead) { return ::AddSite(masthead, tag); }, !g_clientInitialized,
      "Adding custom site (" + tag + ")");
}

Site* AddMailboxSiteFromMasthead(FileLocation const& file, std::uint64_t computerId) {
  return AddDerivedSite(
      file, [&](URL const& url) { return BuildMailboxSiteGatherURL(url, computerId); },
      [&](Masthead const& masthead) { return ::AddSite(masthead, computerId); }, false, "");
}

void ResolveOperatorSites() {
  Site* const actionSite = CurrentActionSite();
  if (actionSite == nullptr || g_services.operators == nullptr) return;
  g_services.operators->ResolveOperatorSites(MacintoshPlatform::ActionMasthead(), actionSite->GetURL());
}

void TransferActionSiteMastheadInformation(Masthead const& masthead) {
  using MacintoshPlatform::OptionsManager;
  MastheadValues const& values = masthead.Values();
  Required(g_services.registration).TransferActionSiteMastheadInformation(masthead);
  ControlManager& control = Required(g_services.control);
  control.SetMinimumSupportedClient(values.minimumClientLevel);
  control.SetMinimumSupportedRelay(values.minimumRelayLevel);
  OptionsManager::SetRegistrationUrl(Text(values.registrationURL));
  OptionsManager::SetReportUrl(Text(values.reportURL));
  OptionsManager::SetMirrorGatherUrl(Text(values.mirrorGatherURL));
  OptionsManager::SetMirrorDownloadUrl(Text(values.mirrorDownloadURL));
  OptionsManager::SetArchiveAllowUTF8(values.archiveAllowUTF8);

  OptionsManager::ResetActionLockOmit();
  std::uint32_t const omitted = static_cast<std::uint32_t>(masthead.ActionLockOmitSites().size());
  for (std::uint32_t index = 0; index < omitted; ++index) {
    std::string const site = masthead.GetActionLockOmitSite(index);
    if (!site.empty()) OptionsManager::SetActionLockOmitSite(site);
  }
  OptionsManager::SetActionLockController(values.actionLockController);
  OptionsManager::SetActionLockInitialMastheadValue(values.actionLockInitial);

  g_downloadHashAlgorithmsFromMasthead = values.downloadHashAlgorithms;
  g_signatureHashAlgorithmsFromMasthead = values.signatureHashAlgorithms;
  UpdateAllowedHashAlgorithms();

  OptionsManager::SetRequireTLS13(values.requireTLS13);
  TLSCipherList::gTLSCipherList.SetCipherList(UTF8Ref(values.tlsCiphers));
  OptionsManager::SetFallbackServer(values.fallbackServer);

  CheckCharacterSet(values.contentCharset, "_ZLNClient_VkfEncoding_IANAName", &GetClientTranscodeVkfSetName, "VKF");
  CheckCharacterSet(values.reportCharset, "_ZLNClient_ReportEncoding_IANAName", &GetClientTranscodeReportSetName,
                    "Report");

  if (FastEvaluationManager::IsInitialized()) PauseIfRunning(&FastEvaluationManager::The());
  if (g_services.httpServer) PauseIfRunning(g_services.httpServer());

  Required(g_services.deploymentId).UpdateDeploymentId(values.siteSerialNumber);
}

void UpdateAllowedHashAlgorithms() {
  std::vector<std::string> const download = g_downloadHashAlgorithmsFromMasthead;
  std::vector<std::string> const signature = g_signatureHashAlgorithmsFromMasthead;
  AllowableHashAlgorithms::The().SetAlgorithms(download, signature, false);
}

void StartupActionSiteMasthead::TransferActionSiteValues(FileLocation const& file, Masthead const& masthead,
                                                         Site& site) {
  ::TransferActionSiteMastheadInformation(masthead);
  UpdateOperatorSet(file, masthead, site.GetURL());
}

bool StartupActionSiteMasthead::ReplaceActionSiteMasthead(FileLocation const& file) {
  return ::ReplaceActionSiteMasthead(file);
}

void MastheadSiteSubscriber::AddOperatorSiteFromMasthead(FileLocation const& masthead, std::string const& name,
                                                         std::uint32_t sequenceNumber) {
  ::AddOperatorSiteFromMasthead(masthead, name, sequenceNumber);
}

void MastheadSiteSubscriber::AddCustomSiteFromMasthead(FileLocation const& actionMasthead, std::string const& tag) {
  ::AddCustomSiteFromMasthead(actionMasthead, tag);
}

bool MastheadSiteSubscriber::AddMailboxSiteFromMasthead(FileLocation const& actionMasthead,
                                                        std::uint64_t computerId) {
  return ::AddMailboxSiteFromMasthead(actionMasthead, computerId) != nullptr;
}
