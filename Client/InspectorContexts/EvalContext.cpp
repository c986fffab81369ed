/*
 * Builds the shared evaluation context and connects its tables to the agent's code. Several base
 * classes of the context carry a table of functions; SetEvalContext views the context as one such
 * base after another and fills its entries. An evaluation then reaches storage paths, sites,
 * processes, libraries and the DNS name through these entries. The tables are written without a
 * lock, so they must be filled before other threads evaluate with the context.
 */
#include "Client/InspectorContexts/EvalContext.h"

#include "Client/Daemon/Startup/Prompts/InspectorLibraryList.h"
#include "Client/Logging/Usage/ProcessTable.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/InspectorStoragePath.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Inspectors/Portable/Client/IdentityProvider/IdentityProviderInspectors.h"
#include "Inspectors/Portable/Client/Settings/AgentSettingInspectors.h"
#include "Inspectors/Portable/Client/Usage/ApplicationUsageInspectors.h"
#include "Platform/Sessions/HostName.h"

// The interrupter goes to the crypto base as well as to m_interrupter; the two must stay equal,
// which is why a later change goes through SetInterrupter.
EvalContext::EvalContext(InspectorInterrupter const* interrupter)
    : OpenSSLCryptoInspectorContext(interrupter), m_interrupter(interrupter) {
  // Keeps the agent-state phrases in every program that evaluates with this context.
  LinkAgentSettingInspectors();
  LinkIdentityProviderInspectors();
  LinkApplicationUsageInspectors();
}

EvalContext::~EvalContext() = default;

void SetEvalContext(EvalContext& context, bool loadSites) {
  InspectorStorageContext& storage = context;
  // The lambdas ask StoragePath when called, not now, so no path is fixed at this point.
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
    // An exception ends here rather than in the caller; ReleaseAll drops what a load that broke
    // off midway may have left, so no partial site list stays behind.
    try {
      (void)SiteMapHolder::FindAll(false, nullptr, nullptr);
    } catch (...) {
      // A machine without the agent's data folder has no sites; the tool that asked still
      // answers every question that needs none.
      SiteMapHolder::ReleaseAll();
    }
  }

  // These entries are functions that consult SiteMapHolder when called, so sites loaded after this
  // point, as in the agent's case, are found too.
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
