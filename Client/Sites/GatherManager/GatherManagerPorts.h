#pragma once
// What the gather manager needs of the subsystems built above the site store: the service loop's
// busy tracker and clock, the control manager, the action and report managers, registration,
// background evaluation, the child-UI skip counter, the property manager and the peer gather
// cache. Start-up installs the agent's implementations with GatherManager::SetServices; a pass
// refuses to run (NoGatherManagerServices) while a service it must call is missing. Only the
// peer gather cache may be absent: then no site is gathered from a peer.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Client/Sites/Gather/Gather.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/HTTP/TransportStatus.h"

class AuthenticationHandler;
class CpuBudget;
class Site;

// A pass was asked for before start-up installed the services it calls; the text names the
// missing one.
class NoGatherManagerServices : public DebuggableException {
 public:
  explicit NoGatherManagerServices(char const* missing) : m_missing(missing) {}
  char const* what() const noexcept override { return m_missing; }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_missing); }

 private:
  char const* m_missing;
};

// The service loop's record of whether a long step (a gather) is running.
class GatherBusyTracker {
 public:
  GatherBusyTracker() = default;
  GatherBusyTracker(GatherBusyTracker const&) = delete;
  GatherBusyTracker& operator=(GatherBusyTracker const&) = delete;
  virtual ~GatherBusyTracker() = default;
  virtual bool IsBusy() const = 0;
  virtual void SetBusy(bool busy) = 0;
};

// The wall clock and the local time of day; tests put in a clock of their own.
class GatherClock {
 public:
  GatherClock() = default;
  GatherClock(GatherClock const&) = delete;
  GatherClock& operator=(GatherClock const&) = delete;
  virtual ~GatherClock() = default;
  virtual Instant Now() = 0;
  // Seconds since local midnight of the instant.
  virtual std::uint32_t LocalSecondsOfDay(Instant instant) = 0;
};

// The system clock and the local time zone.
class SystemGatherClock : public GatherClock {
 public:
  Instant Now() override;
  std::uint32_t LocalSecondsOfDay(Instant instant) override;
};

class GatherControlManager {
 public:
  GatherControlManager() = default;
  GatherControlManager(GatherControlManager const&) = delete;
  GatherControlManager& operator=(GatherControlManager const&) = delete;
  virtual ~GatherControlManager() = default;
  virtual bool GetClientResetPending() = 0;
  virtual void SaveChangedSites() = 0;
  virtual bool GetAccelerateForUI() = 0;
  // A forced gather on the service loop's next pass.
  virtual void RequestForcedGather() = 0;
  virtual void RequestMailboxGather() = 0;
  virtual void SetSoftClientResetPending() = 0;
  virtual void ForceRelaySelect(std::uint32_t reason) = 0;
};

// Start-up's subscription of the computer's mailbox site.
class GatherMailboxSubscription {
 public:
  GatherMailboxSubscription() = default;
  GatherMailboxSubscription(GatherMailboxSubscription const&) = delete;
  GatherMailboxSubscription& operator=(GatherMailboxSubscription const&) = delete;
  virtual ~GatherMailboxSubscription() = default;
  // Subscribes the mailbox site from the action-site masthead; false when it could not.
  virtual bool AddMailboxSiteFromMasthead(FileLocation const& actionMasthead, std::uint64_t computerId) = 0;
};

// The running action as the action manager knows it.
struct ActiveActionInfo {
  std::uint64_t id = 0;
  // The site whose message file holds the action, and that file.
  Site* site = nullptr;
  FileLocation messageFile;
};

class GatherActionManager {
 public:
  GatherActionManager() = default;
  GatherActionManager(GatherActionManager const&) = delete;
  GatherActionManager& operator=(GatherActionManager const&) = delete;
  virtual ~GatherActionManager() = default;
  // Null while there is no action site.
  virtual Site* GetActionSite() = 0;
  virtual void ClearActionSite() = 0;
  virtual bool IsActionOriginSite(Site const& site) = 0;
  virtual bool AnyActionSiteIsOriginSite() = 0;
  virtual void NotifyDeletionAction(std::uint64_t actionId, Site& site) = 0;
  virtual void ProcessSiteCorvaneTags(Site& site) = 0;
  // False when no action is active.
  virtual bool GetActionOfInterest(ActiveActionInfo& action) = 0;
  virtual void StopActiveAction() = 0;
  virtual void GatherAfterAction() = 0;
  virtual void SetScanForHighPriorityActions() = 0;
  // Whether the message file holds the action (the action scripts' ActionExistsReceiver);
  // throws when the file cannot be read or parsed.
  virtual bool ActionExists(FileLocation const& messageFile, std::uint64_t actionId) = 0;
};

class GatherReportManager {
 public:
  GatherReportManager() = default;
  GatherReportManager(GatherReportManager const&) = delete;
  GatherReportManager& operator=(GatherReportManager const&) = delete;
  virtual ~GatherReportManager() = default;
  virtual void NotifyDeletionAction(std::uint64_t actionId, Site& site) = 0;
};

class GatherRegistration {
 public:
  GatherRegistration() = default;
  GatherRegistration(GatherRegistration const&) = delete;
  GatherRegistration& operator=(GatherRegistration const&) = delete;
  virtual ~GatherRegistration() = default;
  virtual bool IsMailboxCompatible() = 0;
  // The server needs the old URL form of gather requests.
  virtual bool ServerNeedsBrokenUrls() = 0;
  // The agent's TLS client certificate and key.
  virtual ClientAuthenticationCredentials ClientCredentials() = 0;
};

class GatherEvaluationManager {
 public:
  GatherEvaluationManager() = default;
  GatherEvaluationManager(GatherEvaluationManager const&) = delete;
  GatherEvaluationManager& operator=(GatherEvaluationManager const&) = delete;
  virtual ~GatherEvaluationManager() = default;
  virtual void RestartNormal() = 0;
  // The current evaluation cycle is not to count as complete.
  virtual void CycleNotComplete() = 0;
  // Takes the site out of the advice pool and deletes it (its record is destroyed).
  virtual void DeleteSite(Site& site) = 0;
};

// The child-UI skip counter named "gather" (limits 5 skips and 5 minutes) and the property
// manager's purge.
class GatherUIAndProperties {
 public:
  GatherUIAndProperties() = default;
  GatherUIAndProperties(GatherUIAndProperties const&) = delete;
  GatherUIAndProperties& operator=(GatherUIAndProperties const&) = delete;
  virtual ~GatherUIAndProperties() = default;
  virtual bool SkipForChildUI() = 0;
  virtual void ResetSkipForChildUI() = 0;
  virtual void PurgeRevisedQuestionResults() = 0;
};

// The peer gather cache, keyed by the lower-case hexadecimal SHA-1 of a site's URL text.
class GatherPeerCache {
 public:
  GatherPeerCache() = default;
  GatherPeerCache(GatherPeerCache const&) = delete;
  GatherPeerCache& operator=(GatherPeerCache const&) = delete;
  virtual ~GatherPeerCache() = default;
  virtual bool IsKintraSite(std::string const& hash) = 0;
  // The site still needs peer processing, or a peer is gathering it.
  virtual bool NeedsPeerProcessing(std::string const& hash) = 0;
  // The site may be gathered now, from the relay or from a peer; false while the peers are
  // still asked. The many-version is in its text form without trailing zero components.
  virtual bool PeerSiteAvailable(std::string const& hash, std::string const& siteUrl, std::uint32_t version,
                                 std::string const& manyVersion) = 0;
  virtual bool GetGatherURLAndPeerAddress(std::string const& hash, std::string& url, KintraAddress& peer) = 0;
  virtual void PeerGatherSiteComplete(std::string const& hash, std::uint32_t version,
                                      std::string const& manyVersion) = 0;
  // The next gather of the site starts a new negotiation.
  virtual void PrepareForNextPeerGather(std::string const& hash) = 0;
  // The peer at the URL failed to deliver the site.
  virtual void RemovePeerFromList(std::string const& peerUrl, std::string const& hash) = 0;
  virtual bool KintraNeedsRetry(std::string const& hash) = 0;
  virtual void SetJobStatus(std::string const& hash, std::uint32_t status) = 0;
  virtual void RemoveSite(std::string const& hash) = 0;
};

// One synchronisation of a site as the gather manager asks for it.
struct GatherSyncRequest {
  Gather::ConflictCheck conflictCheck;
  std::string applicationName;
  Gather::DeletionCallback deleted;
  FileLocation masthead;
  std::string gatherURL;
  bool oldServer = false;
  bool fromPeer = false;
  std::optional<KintraAddress> peer;
};

// The agent's is Gather::SyncSite; tests put in doubles to see the schedule through outcomes
// that a relay gives only after minutes.
class GatherSiteSynchroniser {
 public:
  GatherSiteSynchroniser() = default;
  GatherSiteSynchroniser(GatherSiteSynchroniser const&) = delete;
  GatherSiteSynchroniser& operator=(GatherSiteSynchroniser const&) = delete;
  virtual ~GatherSiteSynchroniser() = default;
  virtual TransportStatus Sync(Site& site, GatherSyncRequest const& request, AuthenticationHandler& auth) = 0;
};

class RelayGatherSynchroniser : public GatherSiteSynchroniser {
 public:
  TransportStatus Sync(Site& site, GatherSyncRequest const& request, AuthenticationHandler& auth) override;
};

struct GatherManagerServices {
  GatherControlManager* control = nullptr;
  GatherActionManager* actions = nullptr;
  GatherReportManager* reports = nullptr;
  GatherRegistration* registration = nullptr;
  GatherEvaluationManager* evaluation = nullptr;
  GatherUIAndProperties* ui = nullptr;
  GatherMailboxSubscription* mailbox = nullptr;
  // Null: no peer gathering.
  GatherPeerCache* peers = nullptr;
  // Null: nothing gives way.
  CpuBudget* budget = nullptr;
  // Null: the system clock.
  GatherClock* clock = nullptr;
  // Null: Gather::SyncSite.
  GatherSiteSynchroniser* synchroniser = nullptr;
};
