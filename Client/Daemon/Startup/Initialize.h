#pragma once
// The start-up step that brings every site structure into use before the first registration:
// the agent version recorded, old setting names upgraded, the start-up delay, the revocation
// lists, the site map rebuilt from the site store, the action-site masthead loaded and checked,
// the action site and every other site of the map loaded, the situations that need a client
// reset detected (a former deployment's action site, a masthead whose keys no longer vouch for
// the action site's content, another computer's mailbox site), the download folders and the
// tunnel, the evaluation singletons, operator and custom sites, the inspector block list and
// the allowed-sites file. Main thread, once per start.

#include <cstdint>
#include <functional>
#include <string>

#include "Client/Settings/Storage/AgentVersion.h"

class AllowedSitesOptionsPort;
class ControlManager;
class CpuBudget;
class FileLocation;
class Masthead;
class ProcessWatch;
struct CustomSiteServices;

namespace MacintoshPlatform {
class SettingStore;
}

// The self-service offers' mode.
class OZKOfferManagerPort {
 public:
  OZKOfferManagerPort() = default;
  OZKOfferManagerPort(OZKOfferManagerPort const&) = delete;
  OZKOfferManagerPort& operator=(OZKOfferManagerPort const&) = delete;
  virtual ~OZKOfferManagerPort() = default;
  virtual void SetOZKV3(bool enabled) = 0;
};

// The download manager's folders and its plug-in manager.
class DownloadFoldersPort {
 public:
  DownloadFoldersPort() = default;
  DownloadFoldersPort(DownloadFoldersPort const&) = delete;
  DownloadFoldersPort& operator=(DownloadFoldersPort const&) = delete;
  virtual ~DownloadFoldersPort() = default;
  virtual void SetStoragePath(FileLocation const& folder) = 0;
  virtual void SetCacheLoc(FileLocation const& folder) = 0;
  virtual void SetKintraCacheLoc(FileLocation const& folder) = 0;
  virtual void InitializePlugins(FileLocation const& folder) = 0;
};

// All borrowed; the action site holder, the operator set and the subscriptions' other
// services are the installed SiteSubscribingServices.
struct InitializeServices {
  ControlManager* control = nullptr;
  MacintoshPlatform::SettingStore* settings = nullptr;
  AllowedSitesOptionsPort* allowedSites = nullptr;
  OZKOfferManagerPort* offers = nullptr;
  DownloadFoldersPort* downloads = nullptr;
  CustomSiteServices const* customSites = nullptr;
  // Null: no process table to refresh.
  ProcessWatch* processes = nullptr;
  // Null: nothing gives way between the steps.
  CpuBudget* budget = nullptr;
  // Makes the evaluation manager over the services start-up holds.
  std::function<void()> createEvaluationManager;
  std::string agentVersion = kAgentClientVersion;
};

// Loads the file into the masthead; true only for a usable action-site masthead: of this
// agent's masthead version, authorised, with a site URL, relevant, and of an action-site type.
// Each refusal writes its debug event; nothing is thrown.
bool LoadActionSiteMasthead(Masthead& masthead, FileLocation const& file);

// True when start-up may go on; false after a stop reason was set, or when a stop was requested
// while the sites loaded. Failures of the steps it does not handle reach the caller.
bool Initialize(InitializeServices const& services);
