#pragma once
// ClientActionContent: the evaluation context's view of the agent's sites, advice list,
// notations and FIPS mode, over the real site store, content store and background evaluation.
// Start-up makes one and hands it to the evaluation context with the other managers' ports.
// Main thread only.
//
// A masthead an action hands over subscribes a site only when it verifies under the agent's
// roots and is relevant, and what is kept is the agent's own copy of what it verified; a masthead for the running deployment's own action site, or a second
// action site, is refused unless the start-up services that replace the action-site masthead
// are installed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Client/Actions/Execution/ActionContextPorts.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"

class InspectorContext;
class Masthead;
class MastheadOperatorSetManager;
class Site;
struct CustomSiteServices;

// What start-up does with a masthead of the deployment's action site: carrying its values into
// the options and services, and replacing the agent's action-site masthead file by a newer one.
class ActionSiteMastheadServices {
 public:
  ActionSiteMastheadServices() = default;
  ActionSiteMastheadServices(ActionSiteMastheadServices const&) = delete;
  ActionSiteMastheadServices& operator=(ActionSiteMastheadServices const&) = delete;
  virtual ~ActionSiteMastheadServices() = default;

  // The deployment-wide values and the operator set of the action site's masthead.
  virtual void TransferActionSiteValues(FileLocation const& file, Masthead const& masthead, Site& site) = 0;
  // Makes the file (the agent's verified copy, gone after the call) the agent's action-site
  // masthead; false when it cannot (the site stays).
  virtual bool ReplaceActionSiteMasthead(FileLocation const& file) = 0;
};

class ClientActionContent final : public ActionContentPort {
 public:
  struct Services {
    // The action manager's action site; null when there is none.
    std::function<Site*()> actionSite;
    // Tells the evaluation manager that there is new content to evaluate.
    std::function<void()> newContent;
    // The context a masthead's relevance is evaluated in; null evaluates without one.
    InspectorContext* inspectorContext = nullptr;
    // Null: mastheads of the action site are refused.
    ActionSiteMastheadServices* actionSiteMasthead = nullptr;
    // Start-up's operator-set manager and custom-site services; null: nothing to resolve.
    MastheadOperatorSetManager* operators = nullptr;
    CustomSiteServices const* customSites = nullptr;
    // The FIPS refresh from the action-site masthead and the settings.
    bool (*refreshFips)(FileLocation const& masthead, FipsLogFunction log,
                        unsigned verbosity) = &RefreshFipsModeFromConfiguration;
  };

  explicit ClientActionContent(Services services);
  ~ClientActionContent() override;
  ClientActionContent(ClientActionContent const&) = delete;
  ClientActionContent& operator=(ClientActionContent const&) = delete;

  ActionSiteHandle* ActionSite() override;
  std::vector<ActionSiteHandle*> SiteList() override;
  ActionSiteHandle* AddSiteFromMasthead(FileLocation const& masthead, bool actionSiteFlag) override;
  void StopIdle() override;
  void StartIdle() override;
  void DeleteSite(ActionSiteHandle& site) override;
  void SetModified(bool value) override;
  void SetNewContent() override;
  void ReevaluateSite(ActionSiteHandle& site) override;
  std::uint32_t NotationStateFlags(std::uint32_t adviceIndex) override;
  TimedMessageLocation const* EvaluatingMessage() override;
  void SetNotationStateFlags(std::uint32_t adviceIndex, std::uint32_t flags) override;
  bool RefreshFipsMode() override;
  void ResolveOperatorSites() override;
  void ResolveCustomSites() override;
  void InvalidateFingerprints() override;

  // The handle of a site of the store; one per site for the life of the site.
  ActionSiteHandle& Handle(Site& site);
  // The site behind a handle this object gave; null for any other.
  Site* SiteOf(ActionSiteHandle const* handle) const;

 private:
  class SiteHandle;
  Site* AddSite(FileLocation const& file, bool actionSiteFlag);
  Site* NewSite(FileLocation const& file, Masthead const& masthead, bool actionSiteFlag);
  Site* UpdateSite(FileLocation const& file, Masthead const& masthead, Site& site);
  // Drops the handles of sites that are no longer in the store.
  void Prune();

  Services m_services;
  std::map<Site const*, std::unique_ptr<SiteHandle>> m_handles;
  class Evaluating;
  std::unique_ptr<Evaluating> m_evaluating;
};
