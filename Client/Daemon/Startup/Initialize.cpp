#include "Client/Daemon/Startup/Initialize.h"

#include <exception>
#include <memory>
#include <string>

#include "Client/Daemon/ControlManager/ControlManager.h"
#include "Client/Daemon/Startup/Prompts/InspectorLibraryList.h"
#include "Client/Daemon/Startup/SettingNameUpgrade.h"
#include "Client/Daemon/Startup/StartupAllowedSites.h"
#include "Client/Daemon/Startup/StartupRevocations.h"
#include "Client/Daemon/Startup/StartupSleep.h"
#include "Client/Daemon/Startup/Subscribing/SiteSubscribing.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Evaluation/Background/ProcessWatch.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageCache.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Relays/Candidates/RelayHostLists.h"
#include "Client/Relays/ClientAuthentication/CertificateRegistry.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Options/OptionIds.h"
#include "Client/Settings/Platform/PlatformHooks.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Archives/ValidFileList.h"
#include "Client/Sites/CustomSites/ResolveCustomSites.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/MastheadLoading/MastheadLoadErrors.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Subscription/MastheadOperatorSetManager.h"
#include "Client/Sites/Subscription/SiteMastheadCopies.h"
#include "Client/Sites/Tags/SiteTag.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/TLS/TLSCipherList.h"
#include "Files/ExaminedPath.h"
#include "Files/FileUtilities.h"
#include "Files/FileVersion.h"
#include "Inspectors/Portable/Engine/InspectorBlacklist.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Network/HTTP/ClientTLS/ClientCredentialsTLS.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/Get/HttpGet.h"

using MacintoshPlatform::OptionsManager;

namespace {

void Balance(InitializeServices const& services) {
  if (services.budget != nullptr) services.budget->Balance();
}

void LogLine(std::string const& line) { Log::MakeEntry(UTF8Ref(line)); }

bool BooleanOption(BooleanOptionId id) { return MacintoshPlatform::OptionCache::The().GetValueBoolean(id); }

FileLocation GlobalFolder(char const* name) { return StoragePath::GetGlobalLocation().Relative(UTF8Ref(name)); }

bool Exists(FileLocation const& location) { return FilePathChecks::Exists(FilePathChecks::Examine(location)); }

std::string Text(DebuggableException const& error) { return std::string(AsStringView(error.uwhat())); }

// The agent's inspector block-list log: each inspector switched off, on the client log.
class ClientBlacklistLog final : public InspectorBlacklistLog {
 public:
  void LogBlacklistedInspector(ConstData name) override {
    LogLine("Inspector blacklisted: " + std::string(name.AsChars(), name.size()));
  }
};

// The clearing of the agent's identity that a foreign state asks for.
void ResetIdentity(ControlManager& control, bool clearComputerId) {
  control.SetHardClientResetPending();
  OptionsManager::SetFullReportNeeded(true);
  if (clearComputerId) OptionsManager::SetComputerId(0);
  OptionsManager::SetRegistrationCount(0);
}

void RecordAgentVersion(std::string const& agentVersion) {
  std::string last = OptionsManager::GetLastClientVersionString();
  if (last.empty()) last = "0.0.0.0";
  if (!(WinVersionFromString(UTF8Ref(last)) < WinVersionFromString(UTF8Ref(agentVersion)))) return;
  AdjustFileOwnershipAndSecurity(OptionsManager::KeyStorageLocation());
  AdjustFileOwnershipAndSecurity(StoragePath::SiteAdviceLocation(FileName(UTF8Ref("mailboxsite"))));
  OptionsManager::SetLastClientVersionString(agentVersion);
}

CertificateRegistry::Handle& DeploymentProvider() {
  static CertificateRegistry::Handle handle;
  return handle;
}

void RegisterDeploymentCertificate(FileLocation const& masthead) {
  try {
    CertificateRegistry::Handle& handle = DeploymentProvider();
    // A second start in one process replaces the provider of the first.
    if (handle) CertificateRegistry::Unregister(handle);
    handle = CertificateRegistry::Register(std::make_unique<FileDeploymentCertificateProvider>(masthead));
  } catch (...) {
    EMsg::DebugMessage("Unexpected error registering certificate provider.");
  }
}

// Loads the action site from the store, or makes it from the masthead file; null when neither
// gave one. `stopped` tells a stop (its reason set) from a missing site; `transfer` that the
// masthead's values are still to be carried over (the site was found in the map).
Site* LoadOrCreateActionSite(ControlManager& control, Masthead const& masthead, FileLocation const& file,
                             bool& stopped, bool& transfer) {
  stopped = false;
  transfer = false;
  EMsg::DebugMessage("Adding sites");
  SiteMap const* const entry = SiteMapHolder::SearchForSiteLocator(masthead.Values().gatherURL);
  LogLine("Initializing Site: actionsite");
  Site* site = nullptr;
  if (entry != nullptr) {
    try {
      site = Site::Load(entry->name, nullptr, OptionsManager::ComputerId());
      if (site != nullptr && !site->FolderExisted()) {
        OptionsManager::SetFullReportNeeded(true);
        EMsg::DebugMessage("Requesting full report as creating directory for actionsite");
      }
    } catch (...) {
      try {
        throw;
      } catch (NoAuthorizedSignature const& error) {
        EMsg::MastheadInvalidSignature(Text(error));
      } catch (InvalidMastheadError const&) {
        EMsg::MastheadLoadFailure();
      } catch (InvalidCRC const&) {
        LogLine("CRC mismatch while loading Action Site.");
      } catch (...) {
      }
      EMsg::DebugMessage("Failed Loading Action Site.  Automatically reinitialize.");
      OptionsManager::SetFullReportNeeded(true);
      try {
        site = AddSiteFromMasthead(file, true);
      } catch (...) {
        site = nullptr;
      }
    }
    transfer = site != nullptr;
  } else {
    try {
      site = AddSiteFromMasthead(file, true);
    } catch (...) {
      EMsg::DebugMessage("Failed to add action site from masthead");
      control.SetStopRequest(StopReason::FailedLoadingActionSiteFromMasthead);
      stopped = true;
      return nullptr;
    }
    if (site != nullptr) {
      OptionsManager::SetFullReportNeeded(true);
      EMsg::DebugMessage("Requesting full report as creating actionsite");
    }
  }
  return site;
}

// One locator of the map other than the action site, with its failures reported.
void LoadOtherSite(ControlManager& control, SiteMap const& entry, Site const& actionSite) {
  std::string const name = entry.name;
  std::string const url = entry.SiteLocatorDecoded();
  LogLine("Initializing Site: " + name);
  if (!Exists(entry.folder)) {
    OptionsManager::SetFullReportNeeded(true);
    EMsg::DebugMessage("Requesting full report as creating directory for site: " + name);
  }
  try {
    Site* const site = Site::Load(name, &actionSite, OptionsManager::ComputerId());
    if (site == nullptr) {
      OptionsManager::SetFullReportNeeded(true);
      EMsg::FailedToLoadSite(name, url);
      return;
    }
    SiteType const& type = site->Type();
    // The action site of a former deployment.
    if (!type.IsOperator() && !type.IsCustom() && !type.IsMailbox() && IsActionSiteType(site->GetMastheadType())) {
      Site::DeleteSite(site);
      control.SetHardClientResetPending();
      control.ForceRelaySelect(RegisterOrRelaySelectReason::DuplicateActionsite);
      LogLine("Old action site url mismatch, starting client reset");
      ResetIdentity(control, true);
    }
  } catch (MastheadNotRelevant const&) {
    OptionsManager::SetFullReportNeeded(true);
    EMsg::MastheadNotRelevant(name, url);
  } catch (NoAuthorizedSignature const& error) {
    OptionsManager::SetFullReportNeeded(true);
    EMsg::MastheadInvalidSignature(Text(error));
    EMsg::FailedToLoadSite(name, url);
  } catch (InvalidMastheadError const&) {
    OptionsManager::SetFullReportNeeded(true);
    EMsg::MastheadLoadFailure();
    EMsg::FailedToLoadSite(name, url);
  } catch (InvalidCRC const&) {
    LogLine("CRC mismatch while loading site '" + name);
    OptionsManager::SetFullReportNeeded(true);
    EMsg::FailedToLoadSite(name, url);
  } catch (SiteDataDBMismatch const&) {
    LogLine("SiteDataDB mismatch while loading site '" + name);
    OptionsManager::SetFullReportNeeded(true);
    EMsg::FailedToLoadSite(name, url);
  } catch (MacintoshPlatform::GlobalOptionStoreError const&) {
    throw;
  } catch (...) {
    OptionsManager::SetFullReportNeeded(true);
    EMsg::FailedToLoadSite(name, url);
  }
}

}  // namespace

bool LoadActionSiteMasthead(Masthead& masthead, FileLocation const& file) {
  try {
    GuardReceiver guard(GetSiteSubscribingServices().inspectorContext);
    masthead.Load(file, guard);
  } catch (NoAuthorizedSignature const& error) {
    EMsg::MastheadInvalidSignature(Text(error));
    return false;
  } catch (...) {
    EMsg::MastheadLoadFailure();
    return false;
  }
  MastheadValues const& values = masthead.Values();
  if (values.versionComparison == versionEqual) {
    if (masthead.GetStatus() == 1) {
      EMsg::MastheadInvalidSignature();
      return false;
    }
    if (masthead.GetStatus() != Masthead::kNotLoaded && !values.gatherURL.empty()) {
      if (!values.relevant) {
        EMsg::MastheadNotRelevant();
        return false;
      }
      if (IsActionSiteType(values.type)) return true;
    }
  }
  EMsg::MastheadIncompatible();
  return false;
}

bool Initialize(InitializeServices const& services) {
  if (services.control == nullptr || services.settings == nullptr || services.allowedSites == nullptr ||
      services.offers == nullptr || services.downloads == nullptr || services.customSites == nullptr)
    throw NoSubscribingServices();
  ControlManager& control = *services.control;
  SiteSubscribingServices const& subscribing = GetSiteSubscribingServices();
  if (subscribing.actionSite == nullptr) throw NoSubscribingServices();

  // 1 to 6: version, requirements, setting names, offers, delay, the agent's own module.
  RecordAgentVersion(services.agentVersion);
  if (!HasMinimumSystemRequirements()) {
    control.SetStopRequest(StopReason::MinimumRequirementsNotMet);
    return false;
  }
  UpgradeSettingNamesOnce(*services.settings);
  services.offers->SetOZKV3(BooleanOption(BooleanOptionId::ZLNClient_ActionManager_OZKv3Enable));
  StartupSleepFromOptions();
  AddApplicationToModuleList();
  EMsg::SetStateRunning();
  Balance(services);

  // 7, 8: the old action lock, the revocation lists and the site map.
  OptionsManager::TransferOldActionLock();
  LoadRevocationsAtStartup(OptionsManager::GetRevocationLocation(), X509RevocationStore::The());
  Balance(services);
  SiteMapHolder::FindAll(true, {}, &EMsg::GenericMessage);
  Balance(services);

  // 9 to 11: the action-site masthead, its deployment certificate and transport settings.
  FileLocation const mastheadFile = MacintoshPlatform::ActionMasthead();
  Masthead masthead;
  try {
    if (!LoadActionSiteMasthead(masthead, mastheadFile)) {
      EMsg::DebugMessage("Failed to load action site masthead.");
      EMsg::FailedToLoadActionSite();
      control.SetStopRequest(StopReason::FailedLoadingActionSiteMasthead);
      return false;
    }
  } catch (...) {
    EMsg::DebugMessage("Unexpected error loading action site masthead.");
    EMsg::FailedToLoadActionSite();
    control.SetStopRequest(StopReason::UnexpectedErrorLoadingActionSiteMasthead);
    return false;
  }
  RegisterDeploymentCertificate(mastheadFile);
  OptionsManager::SetRequireTLS13(masthead.Values().requireTLS13);
  TLSCipherList::gTLSCipherList.SetCipherList(UTF8Ref(masthead.Values().tlsCiphers));
  OptionsManager::SetFallbackServer(masthead.Values().fallbackServer);

  // 12: the action site.
  bool stopped = false;
  bool transfer = false;
  Site* const actionSite = LoadOrCreateActionSite(control, masthead, mastheadFile, stopped, transfer);
  if (stopped) return false;
  if (actionSite == nullptr) {
    EMsg::FailedToLoadActionSite();
    control.SetStopRequest(StopReason::FailedLoadingActionSite);
    return false;
  }
  // 13: every other site of the map.
  try {
    if (transfer) TransferActionSiteMastheadInformation(masthead);
    actionSite->SetMasterActionType();
    subscribing.actionSite->SetActionSite(actionSite);
    EMsg::DebugMessage("Adding sites in map");
    for (SiteMap* entry = SiteMapHolder::List(); entry != nullptr;) {
      // Loading may replace or drop entries: the next one is taken first.
      SiteMap* const next = entry->next;
      if (control.GetStopRequest()) return false;
      Balance(services);
      if (!SameSiteURL(entry->url, actionSite->GetURL()) && Site::FindSite(entry->url) == nullptr)
        LoadOtherSite(control, *entry, *actionSite);
      entry = next;
    }
  } catch (...) {
    EMsg::DebugMessage("Unexpected error loading sites.");
    control.SetStopRequest(StopReason::UnexpectedErrorLoadingSites);
    return false;
  }

  // 14: a changed action-site masthead.
  FileLocation const siteFolder = actionSite->DataFolder();
  if (!SameFileContent(StoragePath::SiteMastheadLocation(siteFolder), mastheadFile)) {
    EMsg::DebugMessage("Action site masthead changed");
    if (ValidFileList(mastheadFile, StoragePath::SiteFileList(siteFolder))) {
      EMsg::DebugMessage("Action site masthead keys are compatible");
      ReplaceSiteMastheadCopies(mastheadFile, siteFolder);
    } else {
      LogLine("Action site masthead keys are not compatible, starting client reset");
      ResetIdentity(control, true);
    }
  }

  // 15: another computer's mailbox site.
  Balance(services);
  if (Site const* const mailbox = Site::FindMailboxSite()) {
    std::uint64_t const computerId = OptionsManager::ComputerId();
    std::string const tag = mailbox->SiteTag();
    if (tag != MailboxSiteTag(computerId)) {
      LogLine("Existing mailbox site (" + tag + ") does not match computer ID (" + std::to_string(computerId) +
              "), starting client reset");
      ResetIdentity(control, false);
    }
  }

  // 16 to 18: the process table, the download module, the tunnel.
  if (services.processes != nullptr) {
    services.processes->RefreshConflictTable();
    services.processes->RefreshTrickleConflictTable();
  }
  SelectDownloadModule();
  std::uint32_t const source = OptionsManager::GetRedirectionSourcePort();
  std::uint32_t const destination = OptionsManager::GetRedirectionDestPort();
  if (source != 0 && destination != 0) {
    LogLine("TunnelRedirection settings active - source port " + std::to_string(source) + " to dest port " +
            std::to_string(destination));
    Download::SetPortRedirectionTunnel(source, destination);
    SetRelaySelectPortRedirectionTunnel(source, destination);
    DownloadConfiguration::SetPortRedirectionTunnel(source, destination);
  }
  FileLocation const tunnelCertificate(OptionsManager::GetCertFile());
  if (!tunnelCertificate.Path().empty() && Exists(tunnelCertificate)) {
    LogLine("TunnelCertificate setting active (" + std::string(AsStringView(tunnelCertificate.Path())) + ")");
    OverrideHttps(tunnelCertificate);
    HttpOverrideHttps(tunnelCertificate);
  }

  // 19, 20: the evaluation singletons and the download folders.
  AdviceList::TheAdviceList().SetChanged(false);
  NotationCache::TheNotationCache();
  MessageCache::TheMessageCache();
  GatherManager::The();
  if (services.createEvaluationManager) services.createEvaluationManager();
  FileLocation const downloads = GlobalFolder("__Download");
  if (!BooleanOption(BooleanOptionId::ZLNClient_Download_DebugFailedDownloads))
    StoragePath::DeleteIfEqualToOrBelowDataLocation(downloads.Relative(UTF8Ref("__DebugDownload")));
  services.downloads->SetStoragePath(downloads);
  services.downloads->SetCacheLoc(GlobalFolder("__Cache"));
  services.downloads->SetKintraCacheLoc(GlobalFolder("__PeerCache"));
  services.downloads->InitializePlugins(GlobalFolder("__Plugins"));

  // 21 to 23: operator and custom sites, the inspector block list, the hash check mode.
  if (subscribing.operators != nullptr) {
    subscribing.operators->UpdateSet(mastheadFile, masthead);
    subscribing.operators->ResolveOperatorSites(mastheadFile, actionSite->GetURL());
  }
  ResolveCustomSites(*services.customSites);
  ClientBlacklistLog blacklistLog;
  std::string const blacklist = OptionsManager::GetInspectorBlacklist();
  Set_Inspector_Blacklist(ConstData(blacklist), &blacklistLog, nullptr);
  LogLine(std::string("Setting _ZLNClient_Download_FastHashVerify enabled: ") +
          (BooleanOption(BooleanOptionId::ZLNClient_Download_FastHashVerify) ? "On" : "Off"));

  // 24, 25: the allowed sites and the processor count.
  if (!ApplyAllowedSites(AllowedSitesFilePath(), control, *services.allowedSites)) return false;
  if (OptionsManager::GetScaleWorkTimeWithCPUCores()) OptionsManager::InitNumCpuCores();
  return true;
}
