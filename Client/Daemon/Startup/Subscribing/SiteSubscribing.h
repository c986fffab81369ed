#pragma once
// Sites subscribed from masthead files: the masthead's own site (an action or a content site),
// the operator, custom and mailbox sites that follow from the action-site masthead, the update
// of a subscribed site from a newer masthead, the replacement of the running deployment's
// action-site masthead, and the deployment-wide values of the action-site masthead carried
// into the options and services. Main thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "Client/Actions/Content/ClientActionContent.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Sites/CustomSites/CustomSitePorts.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"
#include "Client/Sites/Subscription/SubscriptionPorts.h"

class BackgroundWorker;
class ControlManager;
class FileLocation;
class InspectorContext;
class Masthead;
class MastheadOperatorSetManager;
class RegistrationManager;
class Site;

// The action manager's action site.
class ActionSiteHolder {
 public:
  ActionSiteHolder() = default;
  ActionSiteHolder(ActionSiteHolder const&) = delete;
  ActionSiteHolder& operator=(ActionSiteHolder const&) = delete;
  virtual ~ActionSiteHolder() = default;
  // Null while there is none.
  virtual Site* GetActionSite() = 0;
  virtual void SetActionSite(Site* site) = 0;
};

// The peer sharing's deployment id, which the action-site masthead's serial number sets.
class DeploymentIdPort {
 public:
  DeploymentIdPort() = default;
  DeploymentIdPort(DeploymentIdPort const&) = delete;
  DeploymentIdPort& operator=(DeploymentIdPort const&) = delete;
  virtual ~DeploymentIdPort() = default;
  virtual void UpdateDeploymentId(std::uint32_t serialNumber) = 0;
};

// All borrowed; start-up installs them before the first subscription.
struct SiteSubscribingServices {
  ActionSiteHolder* actionSite = nullptr;
  ControlManager* control = nullptr;
  RegistrationManager* registration = nullptr;
  DeploymentIdPort* deploymentId = nullptr;
  // Start-up's operator set; null: no operator sites follow from a masthead.
  MastheadOperatorSetManager* operators = nullptr;
  // The context a masthead's relevance is evaluated in; null evaluates without one.
  InspectorContext* inspectorContext = nullptr;
  // The local HTTP server manager; empty or null: there is none in this process.
  std::function<BackgroundWorker*()> httpServer;
  // The FIPS refresh from the action-site masthead and the settings.
  bool (*refreshFips)(FileLocation const& masthead, FipsLogFunction log,
                      unsigned verbosity) = &RefreshFipsModeFromConfiguration;
};

// NoSubscribingServices (a FormatError is no file error) when a subscription needs a service
// that was not installed.
class NoSubscribingServices : public DebuggableException {};

void SetSiteSubscribingServices(SiteSubscribingServices const& services);
SiteSubscribingServices const& GetSiteSubscribingServices();

// Set once start-up completed; until then new operator and custom sites ask for a full report.
void SetClientInitialized(bool initialized);
bool IsClientInitialized();

// The site of the masthead file, new or updated; null when the masthead does not verify, is
// not relevant, would be a second action site, or a step failed (reported by its kind). With
// `actionSiteFlag` the file is the agent's action-site masthead and an action-type masthead's
// values are carried over; without it an existing action site has its masthead replaced.
Site* AddSiteFromMasthead(FileLocation const& file, bool actionSiteFlag);
// The sites that follow from the action-site masthead file; an existing one is answered as it
// is. Null when the masthead does not verify or the site could not be made.
Site* AddOperatorSiteFromMasthead(FileLocation const& file, std::string const& operatorName,
                                  std::uint32_t operatorNumber);
Site* AddCustomSiteFromMasthead(FileLocation const& file, std::string const& tag);
Site* AddMailboxSiteFromMasthead(FileLocation const& file, std::uint64_t computerId);

// The operator sites in step with the action-site masthead's operator set; nothing without an
// action site or an operator set.
void ResolveOperatorSites();

// The deployment-wide values of the action-site masthead: registration state, minimum levels,
// URLs, action lock, hash algorithms, TLS, character sets, worker pauses and deployment id.
// Nothing is caught: a failure leaves the values applied so far.
void TransferActionSiteMastheadInformation(Masthead const& masthead);
// The hash algorithms of the last transfer to the allowed-algorithm registry, SHA-1
// signatures not allowed.
void UpdateAllowedHashAlgorithms();

// What the action scripts' content port does with a masthead of the deployment's action site:
// the same transfer of values and operator set, and the same replacement of the agent's
// action-site masthead, as a subscription from a masthead file.
class StartupActionSiteMasthead final : public ActionSiteMastheadServices {
 public:
  void TransferActionSiteValues(FileLocation const& file, Masthead const& masthead, Site& site) override;
  bool ReplaceActionSiteMasthead(FileLocation const& file) override;
};

// The subscriptions as the ports of the site logic and the gather manager see them.
class MastheadSiteSubscriber final : public OperatorSiteSubscriber,
                                     public CustomSiteSubscriber,
                                     public GatherMailboxSubscription {
 public:
  void AddOperatorSiteFromMasthead(FileLocation const& masthead, std::string const& name,
                                   std::uint32_t sequenceNumber) override;
  void AddCustomSiteFromMasthead(FileLocation const& actionMasthead, std::string const& tag) override;
  bool AddMailboxSiteFromMasthead(FileLocation const& actionMasthead, std::uint64_t computerId) override;
};
