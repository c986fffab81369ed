#pragma once
// The agent's wiring of the evaluation context and inspectors, the site store and its records'
// services, gathering and the gather manager, the evaluation manager and its services, the advice
// list, notation and message store, and the site subscriptions with the services of Initialize.
// Start-up calls InstallAgentSitesServices once, on the main thread, after the options and the log
// exist and before the first site is loaded.

#include <mutex>
#include <set>
#include <string>

#include "Client/Daemon/Startup/StartupAllowedSites.h"

struct AgentWiringObjects;

void InstallAgentSitesServices(AgentWiringObjects& objects);

struct InitializeServices;

// The services of the start-up step that brings the sites into use; valid after the install. Its
// making of the evaluation manager makes the agent's one manager (the evaluation context, with the
// relay selector and the registration manager in it) and is done once per process.
InitializeServices const& AgentInitializeServices();

class ActionSiteMastheadServices;
class MastheadOperatorSetManager;
struct CustomSiteServices;

// What the action content hands a masthead of the deployment's action site to; start-up's
// operator set and custom-site services, which the action content resolves.
ActionSiteMastheadServices& AgentActionSiteMasthead();
MastheadOperatorSetManager& AgentOperatorSets();
CustomSiteServices const& AgentCustomSiteServices();

// The sets of site URLs the allowed-sites file gave at start-up and the set the site store held
// before; the options have no place for them yet. Any thread.
class AgentAllowedSites final : public AllowedSitesOptionsPort {
 public:
  static AgentAllowedSites& The();

  void SetLockAvailableSites(std::set<std::string> const& sites) override;
  void SetOldLockAvailableSites(std::set<std::string> const& sites) override;
  std::set<std::string> LockAvailableSites() const;
  std::set<std::string> OldLockAvailableSites() const;

 private:
  mutable std::mutex m_mutex;
  std::set<std::string> m_lock;
  std::set<std::string> m_oldLock;
};
