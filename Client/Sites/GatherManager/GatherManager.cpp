#include "Client/Sites/GatherManager/GatherManager.h"

#include <ctime>
#include <exception>
#include <optional>
#include <string>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Logging/LogMessage.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/GatherManager/ActionFirstSiteLoop.h"
#include "Client/Sites/GatherManager/ClientAuthenticationSetter.h"
#include "Client/Sites/Metadata/ComputerMetadata.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileIO.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URL.h"

using MacintoshPlatform::OptionsManager;
using Code = TransportStatus::TransportStatusCode;

namespace {

GatherManagerServices g_services;
SystemGatherClock g_systemClock;
RelayGatherSynchroniser g_relaySynchroniser;

constexpr char const* kApplicationName = "Zelnor ZLNClient";
constexpr std::int64_t kMinimumPassSpacingSeconds = 60;
constexpr std::int64_t kFarRetrySeconds = 1'800;
constexpr std::int64_t kPeerBusyRetrySeconds = 60;
constexpr std::uint32_t kPeerJobFailed = 6;
constexpr std::int64_t kMaximumAlignedIntervals = 5;
constexpr GatherAfterActionFlags kRestartEvaluation = 1;

TimeInterval Seconds(std::int64_t seconds) { return TimeInterval::FromSeconds(seconds); }

void LogClient(std::string const& text) { Log::MakeEntry(UTF8Ref(text)); }

std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

template <typename T>
T& RequiredService(T* service, char const* name) {
  if (service == nullptr) throw NoGatherManagerServices(name);
  return *service;
}

GatherClock& Clock() { return g_services.clock != nullptr ? *g_services.clock : g_systemClock; }
GatherSiteSynchroniser& Synchroniser() {
  return g_services.synchroniser != nullptr ? *g_services.synchroniser : g_relaySynchroniser;
}

// Gives the tracker back its earlier state however the site's turn ends.
class BusyScope {
 public:
  explicit BusyScope(GatherBusyTracker& tracker) : m_tracker(tracker), m_was(tracker.IsBusy()) {
    if (!m_was) m_tracker.SetBusy(true);
  }
  BusyScope(BusyScope const&) = delete;
  BusyScope& operator=(BusyScope const&) = delete;
  ~BusyScope() { m_tracker.SetBusy(m_was); }

 private:
  GatherBusyTracker& m_tracker;
  bool m_was;
};

std::uint32_t RepeatSeconds(std::uint32_t seconds) {
  return seconds == 0 ? GatherManager::kFallbackRepeatSeconds : seconds;
}

// The repeat interval of the site in this pass; none when the pass leaves the site alone.
std::optional<std::uint32_t> RepeatInterval(Site const& site, bool forced) {
  switch (site.GetScheduleOption()) {
    case kSchedulePublisher:
      return RepeatSeconds(site.PublisherRepeat());
    case kScheduleCustom:
      return RepeatSeconds(site.UserRepeat());
    case kScheduleManual:
      if (!forced) return std::nullopt;
      return 1;
    default:
      if (site.Type().IsAction()) return RepeatSeconds(site.PublisherRepeat());
      return std::nullopt;
  }
}

// The retry delay after a failure, by the count of consecutive failures.
std::int64_t RetryDelaySeconds(std::uint32_t failures) {
  if (failures < 2) return 60;
  if (failures == 2) return 300;
  return 1'800;
}

}  // namespace

Instant SystemGatherClock::Now() { return Instant::Now(); }

std::uint32_t SystemGatherClock::LocalSecondsOfDay(Instant instant) {
  std::time_t const seconds = static_cast<std::time_t>(instant.Microseconds() / TimeInterval::kMicrosecondsPerSecond);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return 0;
  return static_cast<std::uint32_t>(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
}

TransportStatus RelayGatherSynchroniser::Sync(Site& site, GatherSyncRequest const& request,
                                              AuthenticationHandler& auth) {
  Gather gather(site);
  return gather.SyncSite(request.conflictCheck, request.applicationName, request.deleted, request.masthead,
                         request.gatherURL, request.oldServer, auth, request.fromPeer, request.peer);
}

GatherManager& GatherManager::The() {
  static GatherManager* const manager = new GatherManager();
  return *manager;
}

void GatherManager::SetServices(GatherManagerServices const& services) { g_services = services; }
GatherManagerServices const& GatherManager::Services() { return g_services; }

Instant GatherManager::Now() const { return Clock().Now(); }

void GatherManager::Balance() const {
  if (g_services.budget != nullptr) g_services.budget->Balance();
}

void GatherManager::ResetForTesting() {
  m_nonTimerRetry = false;
  m_lastGatherCheck = Instant();
}

std::uint32_t GatherManager::URLChecksum(Site const& site) {
  ChecksumReceiver checksum;
  checksum.Start();
  checksum.Receive(ConstData(AsStringView(site.GetURL().UText())));
  checksum.ReceiveEnd();
  return checksum.Checksum();
}

std::string GatherManager::URLHash(Site const& site) {
  return HashData(ConstData(AsStringView(site.GetURL().UText())), Sha1()).AsHexString();
}

std::string GatherManager::VersionText(Site const& site) {
  ManyVersionText const text = ManyVersionToText(site.GetManyVersion());
  if (!text.empty()) return std::string(text.c_str(), text.size());
  return std::to_string(site.Version());
}

void GatherManager::Mark(Site& site) {
  site.MarkForAutomaticGather();
  site.SetNextRetryTime(Now());
}

bool GatherManager::ReadyToGather(Site& site) {
  if (site.Type().IsMailbox()) return true;
  if (g_services.peers == nullptr) return true;
  std::string const hash = URLHash(site);
  if (!g_services.peers->NeedsPeerProcessing(hash)) return true;
  ManyVersionText const many = ManyVersionToText(WithoutTrailingZeroes(site.GetManyVersion()));
  return g_services.peers->PeerSiteAvailable(hash, Text(site.GetURL().UText()), site.Version(),
                                             std::string(many.c_str(), many.size()));
}

bool GatherManager::AutomaticGather(bool forced, AuthenticationHandler& auth, GatherBusyTracker& tracker) {
  GatherControlManager& control = RequiredService(g_services.control, "The control manager is not installed.");
  GatherRegistration& registration = RequiredService(g_services.registration, "Registration is not installed.");
  RequiredService(g_services.actions, "The action manager is not installed.");
  RequiredService(g_services.reports, "The report manager is not installed.");
  RequiredService(g_services.evaluation, "The evaluation manager is not installed.");
  RequiredService(g_services.ui, "The child-UI and property services are not installed.");

  Instant const now = Now();
  if (!forced) {
    if (OptionsManager::GatherManualOnly()) return false;
    if (OptionsManager::GatherOnlyDuringUserPeriod()) {
      std::uint32_t const timeOfDay = Clock().LocalSecondsOfDay(now);
      if (timeOfDay < OptionsManager::GatherUserPeriodStart() || timeOfDay > OptionsManager::GatherUserPeriodEnd())
        return false;
    }
    if (!m_nonTimerRetry) {
      TimeInterval const since = now - m_lastGatherCheck;
      if (since >= TimeInterval() && since < Seconds(kMinimumPassSpacingSeconds)) return false;
    }
  }
  if (control.GetClientResetPending()) {
    LogClient("Skipping gather while client is resetting.");
    return false;
  }

  ClientAuthenticationSetter const credentials(auth, registration.ClientCredentials());
  m_nonTimerRetry = false;
  m_lastGatherCheck = now;

  bool retryWanted = false;
  ActionFirstSiteLoop const loop;
  for (Site* site : loop) {
    switch (GatherOneSite(*site, forced, auth, tracker, retryWanted)) {
      case SiteOutcome::Next:
        break;
      case SiteOutcome::EndPass:
        return false;
      case SiteOutcome::SiteDeleted:
        return true;
    }
  }
  FinalSteps(retryWanted);
  return false;
}

GatherManager::SiteOutcome GatherManager::GatherOneSite(Site& site, bool forced, AuthenticationHandler& auth,
                                                        GatherBusyTracker& tracker, bool& retryWanted) {
  GatherControlManager& control = *g_services.control;
  GatherActionManager& actions = *g_services.actions;
  GatherRegistration& registration = *g_services.registration;
  Instant const now = Now();

  if (UIConnect::ProgressGetStopped()) return SiteOutcome::EndPass;
  Balance();
  if (site.Type().IsMailbox() && !registration.IsMailboxCompatible()) return SiteOutcome::Next;

  if (site.Type().IsAction()) {
    Site const* const actionSite = actions.GetActionSite();
    if (actionSite == nullptr) return SiteOutcome::Next;
    if (actionSite != &site) {
      // Action-type sites follow the action site's schedule.
      if (site.GetScheduleOption() != actionSite->GetScheduleOption())
        site.SetScheduleOption(actionSite->GetScheduleOption());
      if (site.UserRepeat() != actionSite->UserRepeat()) site.SetUserRepeat(actionSite->UserRepeat());
      if (site.PublisherRepeat() != actionSite->PublisherRepeat())
        site.SetPublisherRepeat(actionSite->PublisherRepeat());
    }
  }
  if (actions.IsActionOriginSite(site) && !actions.AnyActionSiteIsOriginSite()) return SiteOutcome::Next;

  if (site.Statistics().lastScheduled > now) site.FixInvalidGatherDates(OptionsManager::ComputerId());

  if (site.NextRetryTime() > now && !site.NonTimerRetry()) {
    if (site.NextRetryTime() - now > Seconds(kFarRetrySeconds)) site.SetNextRetryTime(now + Seconds(1));
    return SiteOutcome::Next;
  }

  std::optional<std::uint32_t> const repeat = RepeatInterval(site, forced);
  if (!repeat) return SiteOutcome::Next;
  TimeInterval const interval = Seconds(*repeat);
  Instant const lastScheduled = site.Statistics().lastScheduled;
  std::int64_t const intervalsDue = static_cast<std::int64_t>(site.Statistics().skipGatheringCount) + 1;
  if (lastScheduled + interval * intervalsDue > now) return SiteOutcome::Next;

  if (control.GetAccelerateForUI()) {
    if (g_services.ui->SkipForChildUI()) return SiteOutcome::EndPass;
  } else {
    g_services.ui->ResetSkipForChildUI();
  }

  if (!ReadyToGather(site)) {
    Mark(site);
    retryWanted = true;
    return SiteOutcome::Next;
  }

  BusyScope const busy(tracker);
  control.SaveChangedSites();

  // The schedule stays on the grid of whole intervals from the previous base while few were
  // missed, so that a late gather does not make the schedule drift.
  std::int64_t const elapsed = (now - lastScheduled) / interval;
  Instant const newBase = elapsed <= kMaximumAlignedIntervals ? lastScheduled + interval * elapsed : now;

  // The peer cache is asked about each site: a site it does not know is gathered from the relay.
  std::string const hash = URLHash(site);
  bool const peerSite = g_services.peers != nullptr && g_services.peers->IsKintraSite(hash);
  GatherSyncRequest request;
  AuthenticationHandler peerAuth;
  KintraAddress peer;
  std::string peerURL;
  if (peerSite && g_services.peers->GetGatherURLAndPeerAddress(hash, peerURL, peer)) {
    request.fromPeer = true;
    request.peer = peer;
    request.gatherURL = peerURL;
    peerAuth.Credentials() = registration.ClientCredentials();
    EMsg::GatheringFromSite("Gather peer URL " + peerURL);
  } else {
    URL url;
    OptionsManager::BuildGatherUrl(site.Type().IsAction(), Text(site.GetURL().UText()), url);
    request.gatherURL = Text(url.UText());
  }
  EMsg::GatheringFromSite(site.Name());

  if (UsesActionSiteMasthead(site)) {
    Site const* const actionSite = actions.GetActionSite();
    if (actionSite == nullptr) return SiteOutcome::Next;
    request.masthead = StoragePath::SiteMastheadLocation(actionSite->DataFolder());
  } else {
    request.masthead = StoragePath::SiteMastheadLocation(site.DataFolder());
  }

  request.conflictCheck = &CheckForActionConflict;
  request.applicationName = kApplicationName;
  if (site.Type().IsAction()) {
    request.deleted = [](std::uint64_t actionId, Site& from) {
      g_services.actions->NotifyDeletionAction(actionId, from);
      g_services.reports->NotifyDeletionAction(actionId, from);
    };
  }
  request.oldServer = registration.ServerNeedsBrokenUrls();

  Balance();
  TransportStatus const status = Synchroniser().Sync(site, request, request.fromPeer ? peerAuth : auth);
  Balance();
  EMsg::DebugMessage("AutomaticGather: " + Text(auth.ChosenScheme()) + " authentication used");

  std::string const reportedURL = Text(status.m_transformedUrl.Ref());
  if (status.GetSuccess()) {
    std::string const first = "Successful Synchronization with site '" + site.Name() + "' (version " +
                              VersionText(site) + ") - '";
    LogClient(first +
              LogMessage::SubstituteUrlPrefix(site.SiteLocatorDecoded(), OptionsManager::IsClientRelayHttpOverTLS()) +
              "'");
    EMsg::SiteSynchronization(site.Name(), first + (reportedURL.empty() ? request.gatherURL : reportedURL) + "'");
    if (Site::m_sumOfEvaluateUnprocessMessageFileCount != 0) g_services.evaluation->CycleNotComplete();
    // The site's record names the version its files now hold at once: an agent killed before
    // its next save would otherwise gather the version it holds again, from the one before.
    control.SaveChangedSites();
  } else {
    std::string message = "FAILED to Synchronize - " + Text(status.TransportStatusCodeAsText());
    std::string const help = Text(status.TransportStatusHelperText());
    if (!help.empty()) message += " - " + help;
    if (!reportedURL.empty()) message += " - gather url - " + reportedURL;
    LogClient(message);
    EMsg::SiteSynchronization(site.Name(), message);
  }

  if (peerSite) {
    if (status.GetSuccess()) {
      ManyVersionText const many = ManyVersionToText(WithoutTrailingZeroes(site.GetManyVersion()));
      g_services.peers->PeerGatherSiteComplete(hash, site.Version(), std::string(many.c_str(), many.size()));
      g_services.peers->PrepareForNextPeerGather(hash);
    } else if (request.fromPeer) {
      if (status.m_hasHttpCode && status.m_httpCode == 503) {
        site.SetNextRetryTime(now + Seconds(kPeerBusyRetrySeconds));
        site.SetStatusText();
      } else {
        g_services.peers->RemovePeerFromList(request.gatherURL, hash);
        if (!g_services.peers->KintraNeedsRetry(hash)) g_services.peers->SetJobStatus(hash, kPeerJobFailed);
        retryWanted = true;
        Mark(site);
      }
    }
  }

  if (status.m_code == Code::ClientResetting) {
    if (peerSite) g_services.peers->RemoveSite(hash);
    return SiteOutcome::EndPass;
  }
  if (status.m_code == Code::SiteDataCorrupted) {
    // Only the action manager's own action site is forgotten there; a custom site is not it.
    if (actions.GetActionSite() == &site) actions.ClearActionSite();
    EMsg::DebugMessage("Fatal error gathering from site, site deleted.");
    if (peerSite) g_services.peers->RemoveSite(hash);
    g_services.evaluation->DeleteSite(site);
    OptionsManager::SetFullReportNeeded(true);
    return SiteOutcome::SiteDeleted;
  }

  Balance();
  SiteStatistics& statistics = site.Statistics();
  // A sync that a file error ended does not record itself as finished, so the flag still tells of
  // the sync before. Its failure must not pass for a success, here or in the final steps; it is
  // still not counted among the consecutive failures.
  if (!status.GetSuccess()) statistics.lastStatus = false;
  if (statistics.lastStatus) {
    statistics.lastScheduled = newBase;
    statistics.skipGatheringCount = 0;
    site.SetNonTimerRetry(false);
    site.MarkNeedsSaving();
  } else if (site.NonTimerRetry()) {
    site.SetNonTimerRetry(false);
  } else if (!request.fromPeer) {
    if (statistics.failuresCount == 4) site.SetPendingGatherVersion(0, false);
    site.SetNextRetryTime(now + Seconds(RetryDelaySeconds(statistics.failuresCount)));
    site.SetStatusText();
  }
  Balance();
  try {
    site.Save(OptionsManager::ComputerId());
  } catch (...) {
    EMsg::DebugMessage("Failed saving site after gather, setup for full report.");
    OptionsManager::SetFullReportNeeded(true);
  }
  return SiteOutcome::Next;
}

void GatherManager::FinalSteps(bool retryWanted) {
  GatherAfterActionFlags collected = 0;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    if (site->Type().IsMailbox()) {
      // A bad file must not cost the rest of the pass's steps: the evaluation restart below
      // would be lost with its flags already cleared, and so would the retry request.
      try {
        ComputerMetadata::Update(site->SiteFolder());
      } catch (std::exception const& error) {
        LogClient(std::string("The computer metadata of the mailbox site could not be read: ") + error.what());
      } catch (...) {
        LogClient("The computer metadata of the mailbox site could not be read.");
      }
    } else {
      g_services.actions->ProcessSiteCorvaneTags(*site);
    }
    if (site->Statistics().lastStatus && site->ActionAfterGather() != 0) {
      collected |= site->ActionAfterGather();
      site->SetActionAfterGather(0);
    }
  }
  if ((collected & kRestartEvaluation) != 0) g_services.evaluation->RestartNormal();
  if (retryWanted) g_services.control->RequestForcedGather();
  m_lastGatherCheck = Now();
}

bool GatherManager::GatherAction(AuthenticationHandler& auth, GatherBusyTracker& tracker) {
  for (Site* site = Site::m_list; site != nullptr; site = site->Next())
    if (IsActionSiteProper(*site)) Mark(*site);
  return AutomaticGather(true, auth, tracker);
}

bool GatherManager::GatherOpSites(AuthenticationHandler& auth, GatherBusyTracker& tracker) {
  for (Site* site = Site::m_list; site != nullptr; site = site->Next())
    if (site->Type().IsOperator()) Mark(*site);
  return AutomaticGather(true, auth, tracker);
}

bool GatherManager::GatherAll(AuthenticationHandler& auth, GatherBusyTracker& tracker) {
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) Mark(*site);
  return AutomaticGather(true, auth, tracker);
}

bool GatherManager::GatherSite(Site& site, AuthenticationHandler& auth, GatherBusyTracker& tracker) {
  Mark(site);
  return AutomaticGather(true, auth, tracker);
}

void GatherManager::MarkMailboxToGather() {
  if (Site* const mailbox = Site::FindMailboxSite()) Mark(*mailbox);
}

namespace {

std::uint32_t HeldVersion(Site const& site, bool isManyVersion) {
  return isManyVersion ? CRC(WithoutTrailingZeroes(site.GetManyVersion())) : site.Version();
}

}  // namespace

bool GatherManager::GatherMatchingSites(bool& actionSiteMarked, bool& otherSiteMarked, bool& upToDate,
                                        std::uint32_t version, bool isManyVersion, std::uint32_t urlChecksum,
                                        AuthenticationHandler& auth, GatherBusyTracker& tracker) {
  bool marked = false;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    if (URLChecksum(*site) != urlChecksum) continue;
    if (HeldVersion(*site, isManyVersion) == version) {
      upToDate = true;
      continue;
    }
    site->SetPendingGatherVersion(version, isManyVersion);
    Mark(*site);
    (site->Type().IsAction() ? actionSiteMarked : otherSiteMarked) = true;
    marked = true;
  }
  if (!marked) return false;
  AutomaticGather(true, auth, tracker);
  return true;
}

bool GatherManager::WouldGatherMatchingSites(bool& upToDate, std::string& siteName, std::string& siteVersion,
                                             std::uint32_t version, bool isManyVersion, std::uint32_t urlChecksum) {
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    if (URLChecksum(*site) != urlChecksum) continue;
    bool const same = HeldVersion(*site, isManyVersion) == version;
    if (same) upToDate = true;
    siteName = site->Name();
    if (isManyVersion) {
      ManyVersionText const many = ManyVersionToText(site->GetManyVersion());
      siteVersion.assign(many.c_str(), many.size());
    } else {
      siteVersion = std::to_string(site->Version());
    }
    return !same;
  }
  return false;
}

bool GatherManager::CheckSiteRelevanceChanges(AuthenticationHandler&) {
  GatherActionManager& actions = RequiredService(g_services.actions, "The action manager is not installed.");
  bool marked = false;
  ActionFirstSiteLoop const loop;
  for (Site* site : loop) {
    FileLocation masthead;
    if (UsesActionSiteMasthead(*site)) {
      Site const* const actionSite = actions.GetActionSite();
      if (actionSite == nullptr) continue;
      masthead = StoragePath::SiteMastheadLocation(actionSite->DataFolder());
    } else {
      masthead = StoragePath::SiteMastheadLocation(site->DataFolder());
    }
    Gather gather(*site);
    if (gather.CheckChangedSiteRelevance(masthead)) {
      Mark(*site);
      marked = true;
    }
  }
  return marked;
}

void GatherManager::TriggerNonTimerRetry() {
  m_nonTimerRetry = true;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) site->SetNonTimerRetry(true);
}

void GatherManager::CreateMailbox() {
  try {
    GatherRegistration& registration = RequiredService(g_services.registration, "Registration is not installed.");
    GatherControlManager& control = RequiredService(g_services.control, "The control manager is not installed.");
    GatherMailboxSubscription& mailbox =
        RequiredService(g_services.mailbox, "The mailbox subscription is not installed.");
    if (!registration.IsMailboxCompatible() || Site::FindMailboxSite() != nullptr) return;
    if (mailbox.AddMailboxSiteFromMasthead(MacintoshPlatform::ActionMasthead(), OptionsManager::ComputerId())) {
      LogClient("Created mailboxsite and marking to gather");
      control.RequestMailboxGather();
    } else {
      LogClient("Error creating mailboxsite");
    }
  } catch (...) {
    LogClient("Error creating mailboxsite");
  }
}
