#include "Client/InspectorContexts/EvalContext.h"

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Startup/InspectorLibraryList.h"
#include "Client/Storage/InspectorStoragePath.h"
#include "Client/Storage/StoragePath.h"
#include "Client/Usage/ProcessTable.h"
#include "Platform/Sessions/HostName.h"

EvalContext::EvalContext(InspectorInterrupter const* interrupter)
    : OpenSSLCryptoInspectorContext(interrupter), m_interrupter(interrupter) {}

EvalContext::~EvalContext() = default;

void SetEvalContext(EvalContext& context, bool loadSites) {
  InspectorStorageContext& storage = context;
  storage.storageLocation = [] { return StoragePath::GetStorageLocation(); };
  storage.executableLocation = [] { return StoragePath::GetExecutableLocation(); };
  storage.globalLocation = [] { return StoragePath::GetGlobalLocation(); };
  storage.libLocation = [] { return StoragePath::GetLibLocation(); };
  storage.dataLocation = [] { return StoragePath::GetDataLocation(); };
  storage.siteAdviceLocation = &InspectorStoragePath::InspectorSiteAdviceLocation;
  storage.siteDataLocation = &InspectorStoragePath::InspectorSiteDataLocation;
  storage.profileLocation = &InspectorStoragePath::InspectorProfileLocation;
  storage.profileFileLocation = &InspectorStoragePath::InspectorProfileFileLocation;

  if (loadSites) {
    try {
      (void)SiteMapHolder::FindAll(false, nullptr, nullptr);
    } catch (...) {
      // A machine without the agent's data folder has no sites; the tool that asked still
      // answers every question that needs none.
      SiteMapHolder::ReleaseAll();
    }
  }

  InspectorSiteContext& sites = context;
  sites.siteMapList = &SiteMapHolder::List;
  sites.siteMapCurrent = &SiteMapHolder::GetCurrentSite;
  sites.siteMapInstance = &SiteMapHolder::GetInstance;
  sites.customSiteName = &MacintoshPlatform::OptionsManager::LookupCustomSiteName;

  InspectorProcessTableContext& processes = context;
  processes.processName = &ProcessTable::SGetProcessName;
  processes.processByName = &ProcessTable::SGetProcessByName;
  processes.processActive = &ProcessTable::SGetProcessActive;
  processes.processActiveByName = &ProcessTable::SGetProcessActiveByName;
  processes.processEntry = &ProcessTable::SGetProcessEntry;
  processes.processEntryByName = &ProcessTable::SGetProcessEntryByName;
  processes.appEvent = &ProcessTable::SGetAppEvent;
  processes.appUsage = &ProcessTable::SGetAppUsage;
  processes.instance = &ProcessTable::SGetInstance;

  InspectorLibraryContext& libraries = context;
  libraries.find = &InspectorLibraryList::SFind;
  libraries.findByNumber = &InspectorLibraryList::SFindByNumber;

  InspectorNetworkContext& network = context;
  network.dnsDomainName = &GetDnsDomainName;
}
