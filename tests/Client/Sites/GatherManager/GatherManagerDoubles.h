/*
 * Tests set the public fields of these doubles before a pass; the gather manager reaches them
 * through the pointers in GatherManagerServices, and the counters and lists they fill are what the
 * tests then check. Requests made to a double are recorded and not carried out, so a follow-up
 * gather happens when the test runs another pass. The synchroniser is the exception that acts on a
 * site: it writes the version and the end of the sync into it, so later passes see the result. The
 * fixture owns the doubles and lends their addresses to process-wide state, which is why set-up
 * and tear-down have to stay paired.
 */
#pragma once
// Doubles of the managers the gather manager calls, a clock the tests set, a synchroniser that
// plays back scripted outcomes (keeping the site's record as a gather would), and a fixture that
// installs them over a site store folder with the client log kept in memory.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Client/Sites/GatherManager/GatherManager.h"
#include "Client/Sites/Metadata/ComputerMetadata.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/UIConnect.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"

namespace gather_manager_doubles {

// Instants here are built from a count of microseconds, so a second is a million units.
constexpr std::int64_t kSecond = 1'000'000;
// 2026-03-02 10:00:00 UTC.
inline Instant const kTen(INT64_C(1772445600) * kSecond);
// At(kTen, 60) is 10:01:00 on the same day.
inline Instant At(Instant base, std::int64_t seconds) { return base + TimeInterval::FromSeconds(seconds); }

// Time stands still until a test assigns `now`. The local time of day ignores the instant it is
// asked about, so moving `now` by hours leaves it at noon (43200) unless the test changes
// `localSeconds` too.
class TestClock : public GatherClock {
 public:
  Instant Now() override { return now; }
  std::uint32_t LocalSecondsOfDay(Instant) override { return localSeconds; }
  Instant now = kTen;
  std::uint32_t localSeconds = 12 * 3600;
};

// `changes` counts every call, including one that sets the value already held.
class Tracker : public GatherBusyTracker {
 public:
  bool IsBusy() const override { return busy; }
  void SetBusy(bool value) override {
    busy = value;
    ++changes;
  }
  bool busy = false;
  int changes = 0;
};

// Forced and mailbox gathers are counted but not started; a test that wants the follow-up must
// call Pass again.
class Control : public GatherControlManager {
 public:
  bool GetClientResetPending() override { return resetPending; }
  void SaveChangedSites() override { ++saves; }
  bool GetAccelerateForUI() override { return accelerate; }
  void RequestForcedGather() override { ++forcedRequests; }
  void RequestMailboxGather() override { ++mailboxRequests; }
  void SetSoftClientResetPending() override { ++softResets; }
  void ForceRelaySelect(std::uint32_t reason) override { relaySelects.push_back(reason); }
  bool resetPending = false;
  bool accelerate = false;
  int saves = 0, forcedRequests = 0, mailboxRequests = 0, softResets = 0;
  std::vector<std::uint32_t> relaySelects;
};

// Arguments are stored before the outcome is chosen, so refused and throwing attempts are counted
// in `mastheads` as well. `addThrows` takes precedence over `addSucceeds`.
class Mailbox : public GatherMailboxSubscription {
 public:
  bool AddMailboxSiteFromMasthead(FileLocation const& masthead, std::uint64_t computerId) override {
    mastheads.push_back(std::string(AsStringView(masthead.Path())));
    computerIds.push_back(computerId);
    if (addThrows) throw NoGatherManagerServices("mailbox subscription failed");
    return addSucceeds;
  }
  bool addSucceeds = true;
  bool addThrows = false;
  std::vector<std::string> mastheads;
  std::vector<std::uint64_t> computerIds;
};

class Actions : public GatherActionManager {
 public:
  Site* GetActionSite() override { return actionSite; }
  void ClearActionSite() override {
    actionSite = nullptr;
    ++cleared;
  }
  // Sites are compared by address, not by name or URL. With `originSite` left null no site
  // matches.
  bool IsActionOriginSite(Site const& site) override { return &site == originSite; }
  bool AnyActionSiteIsOriginSite() override { return anyActionSiteIsOrigin; }
  void NotifyDeletionAction(std::uint64_t id, Site&) override { deleted.push_back(id); }
  void ProcessSiteCorvaneTags(Site& site) override { tagged.push_back(site.Name()); }
  // With no active action the caller's `action` is left untouched.
  bool GetActionOfInterest(ActiveActionInfo& action) override {
    if (!active) return false;
    action = activeAction;
    return true;
  }
  void StopActiveAction() override { ++stopped; }
  void GatherAfterAction() override { ++gatherAfter; }
  void SetScanForHighPriorityActions() override { ++scans; }
  // Searches the raw bytes of the message file. The newline ends the match, so looking for 12 does
  // not find "ActionID: 123"; a file whose line ends in a carriage return and newline would not
  // match either.
  bool ActionExists(FileLocation const& file, std::uint64_t id) override {
    if (existsThrows) throw NoGatherManagerServices("unreadable message file");
    std::string const bytes = gather_test::ReadAll(std::string(AsStringView(file.Path())));
    return bytes.find("ActionID: " + std::to_string(id) + "\n") != std::string::npos;
  }
  Site* actionSite = nullptr;
  Site const* originSite = nullptr;
  bool anyActionSiteIsOrigin = false;
  bool active = false;
  bool existsThrows = false;
  ActiveActionInfo activeAction;
  int cleared = 0, stopped = 0, gatherAfter = 0, scans = 0;
  std::vector<std::uint64_t> deleted;
  std::vector<std::string> tagged;
};

// Keeps its own list, apart from the one in Actions, so a test can tell which of the two managers
// heard of a deletion.
class Reports : public GatherReportManager {
 public:
  void NotifyDeletionAction(std::uint64_t id, Site&) override { deleted.push_back(id); }
  std::vector<std::uint64_t> deleted;
};

class Registration : public GatherRegistration {
 public:
  bool IsMailboxCompatible() override { return mailboxCompatible; }
  bool ServerNeedsBrokenUrls() override { return brokenUrls; }
  // The flag set here is the one ScriptedSync copies out of the handler it is given, which lets a
  // test see whether these credentials reached the sync.
  ClientAuthenticationCredentials ClientCredentials() override {
    ClientAuthenticationCredentials credentials;
    credentials.useClientAuthentication = true;
    return credentials;
  }
  bool mailboxCompatible = true;
  bool brokenUrls = false;
};

class Evaluation : public GatherEvaluationManager {
 public:
  void RestartNormal() override { ++restarts; }
  void CycleNotComplete() override { ++incomplete; }
  void DeleteSite(Site& site) override {
    // The name is copied before the deletion, because the reference must not be used after it.
    deletedSites.push_back(site.Name());
    Site::DeleteSite(&site);
  }
  int restarts = 0, incomplete = 0;
  std::vector<std::string> deletedSites;
};

class UIAndProperties : public GatherUIAndProperties {
 public:
  bool SkipForChildUI() override {
    ++skipAsked;
    return skip;
  }
  // Counts the reset without clearing `skip`, so the scripted answer stays in force for later
  // questions.
  void ResetSkipForChildUI() override { ++resets; }
  void PurgeRevisedQuestionResults() override { ++purges; }
  bool skip = false;
  int skipAsked = 0, resets = 0, purges = 0;
};

// Every set and map is keyed by the site's URL hash. `known` and `peerURLs` are separate on
// purpose: a hash that is known but has no URL is a peer site for which no peer can be named, and
// its gather goes to the relay. `held` and `available` likewise answer two separate questions
// about readiness.
class Peers : public GatherPeerCache {
 public:
  bool IsKintraSite(std::string const& hash) override {
    asked.push_back(hash);
    return known.count(hash) != 0;
  }
  bool NeedsPeerProcessing(std::string const& hash) override { return held.count(hash) != 0; }
  // The question is noted as "url version many" before the answer, so refusals appear in the list
  // too.
  bool PeerSiteAvailable(std::string const& hash, std::string const& siteUrl, std::uint32_t version,
                         std::string const& many) override {
    availabilityAsked.push_back(siteUrl + " " + std::to_string(version) + " " + many);
    return available.count(hash) != 0;
  }
  // On a miss both output arguments keep what the caller put in them. On a hit the peer is the
  // same for every site: id 42 at 127.0.0.9.
  bool GetGatherURLAndPeerAddress(std::string const& hash, std::string& url, KintraAddress& peer) override {
    auto const found = peerURLs.find(hash);
    if (found == peerURLs.end()) return false;
    url = found->second;
    peer = KintraAddress{42, "127.0.0.9"};
    return true;
  }
  void PeerGatherSiteComplete(std::string const& hash, std::uint32_t version, std::string const& many) override {
    completed.push_back(hash + " " + std::to_string(version) + " " + many);
  }
  void PrepareForNextPeerGather(std::string const& hash) override { prepared.push_back(hash); }
  // Only notes the removal. The entry in `peerURLs` stays, so the next pass is offered the same
  // peer again unless the test erases it.
  void RemovePeerFromList(std::string const& peerUrl, std::string const& hash) override {
    removedPeers.push_back(hash);
    removedPeerURLs.push_back(peerUrl);
  }
  bool KintraNeedsRetry(std::string const&) override { return needsRetry; }
  void SetJobStatus(std::string const& hash, std::uint32_t status) override { jobStatus[hash] = status; }
  void RemoveSite(std::string const& hash) override { removedSites.push_back(hash); }

  std::set<std::string> known, held, available;
  std::map<std::string, std::string> peerURLs;
  bool needsRetry = false;
  std::vector<std::string> asked, completed, prepared, removedPeers, removedPeerURLs, removedSites, availabilityAsked;
  std::map<std::string, std::uint32_t> jobStatus;
};

// One scripted outcome: the status, the version a success brings, and whether the sync recorded
// its end in the site (one that a file error ended does not).
struct Outcome {
  // Tests fill this struct by position, as in {TransportStatus::Success(), 5}, so the order of the
  // fields matters.
  TransportStatus status = TransportStatus::Success();
  // Zero leaves the site's version information as it was.
  std::uint32_t version = 0;
  bool recorded = true;
};

inline TransportStatus Failure(TransportStatus::TransportStatusCode code, std::uint32_t httpCode = 0) {
  return TransportStatus(code, httpCode, UTF8Ref(""));
}

// Each site name has its own queue of outcomes, used up from the front, one for each sync. A site
// with no queue, or with an empty one, succeeds without a new version.
class ScriptedSync : public GatherSiteSynchroniser {
 public:
  struct Call {
    std::string site;
    GatherSyncRequest request;
    bool clientCredentials = false;
  };
  TransportStatus Sync(Site& site, GatherSyncRequest const& request, AuthenticationHandler& auth) override {
    // Copies the request and the credentials flag at the time of the call, since the caller's
    // objects may change before the test looks at them.
    calls.push_back(Call{site.Name(), request, auth.Credentials().useClientAuthentication});
    Outcome outcome;
    auto& queue = outcomes[site.Name()];
    if (!queue.empty()) {
      outcome = queue.front();
      queue.pop_front();
    }
    bool const success = outcome.status.GetSuccess();
    // A scripted version 5 also becomes the first entry of the many version, so both are reported
    // as 5. It is set before FinishedSync, so the site already has its new version when the sync
    // is marked as ended.
    if (success && outcome.version != 0) {
      ManyVersion many;
      many[0] = outcome.version;
      site.SetVersionInfo(outcome.version, many);
    }
    // Corrupted site data is never recorded as finished, even if the outcome left `recorded` true.
    if (outcome.recorded && outcome.status.m_code != TransportStatus::TransportStatusCode::SiteDataCorrupted)
      site.FinishedSync(success, request.fromPeer);
    return outcome.status;
  }
  // Names come in call order, and a site synchronised twice appears twice.
  std::vector<std::string> Sites() const {
    std::vector<std::string> names;
    for (Call const& call : calls) names.push_back(call.site);
    return names;
  }
  std::map<std::string, std::deque<Outcome>> outcomes;
  std::vector<Call> calls;
};

class Saver : public SiteSaver {
 public:
  void Save(Site& site, std::uint64_t) override { saved.push_back(site.Name()); }
  std::vector<std::string> saved;
};

class StopRequest : public SiteStopRequest {
 public:
  bool StopRequested() const override { return stop; }
  bool stop = false;
};

class GatherManagerFixture : public gather_test::GatherFixture {
 protected:
  void SetUp() override {
    GatherFixture::SetUp();
    // The manager and the metadata are shared by the whole process, so whatever an earlier test
    // left there must go before the services are installed.
    GatherManager::The().ResetForTesting();
    ComputerMetadata::ResetForTesting();
    Site::SetSaver(&m_saver);
    UIConnect::SetStopRequest(&m_stop);
    InstallServices();
  }
  void TearDown() override {
    // The services, the stop request and the saver point into this fixture, which is destroyed
    // after the test. They are withdrawn first, and the base fixture is torn down last.
    GatherManager::SetServices({});
    GatherManager::The().ResetForTesting();
    ComputerMetadata::ResetForTesting();
    UIConnect::SetStopRequest(nullptr);
    Site::SetSaver(nullptr);
    GatherFixture::TearDown();
  }
  // Replaces the whole set of services, so a test may call it again after SetUp. A null
  // synchroniser selects the scripted one, and `withPeers` false leaves the peer cache pointer
  // null.
  void InstallServices(GatherSiteSynchroniser* synchroniser = nullptr, bool withPeers = true) {
    GatherManagerServices services;
    services.control = &m_control;
    services.actions = &m_actions;
    services.reports = &m_reports;
    services.registration = &m_registration;
    services.evaluation = &m_evaluation;
    services.ui = &m_ui;
    services.mailbox = &m_mailbox;
    services.peers = withPeers ? &m_peers : nullptr;
    services.clock = &m_clock;
    services.synchroniser = synchroniser != nullptr ? synchroniser : &m_sync;
    GatherManager::SetServices(services);
  }

  bool Pass(bool forced) { return GatherManager::The().AutomaticGather(forced, m_auth, m_tracker); }
  static void SetGlobal(char const* name, std::uint32_t value) {
    MacintoshPlatform::ZLNGlobalOptionStore().SetUInt32(UTF8Ref(name), value);
  }
  // A site with the publisher's schedule of the interval, gathered last at `base`.
  static Site* Scheduled(std::string const& name, Instant base, std::uint32_t repeat = 3600,
                         SiteType const& type = SiteType()) {
    // The name is part of the URL, so sites with different names get different URLs to be hashed
    // and checksummed.
    Site* const site = MakeSite(name, "http://relay.example:52311/cgi-bin/gather/" + name, type);
    site->SetPublisherRepeat(repeat);
    // A base of Instant() makes the site due at once. A base of kTen with the default 3600 seconds
    // makes it due at 11:00, so at the clock's 10:00 it is gathered only if something marks it.
    site->Statistics().lastScheduled = base;
    return site;
  }
  // The three types differ in the second argument and the name, which pick out an operator site,
  // and in the last flag, which picks out a mailbox site.
  static SiteType ActionType() { return SiteType(true, 0, "", "", false); }
  static SiteType OperatorType(std::string const& name) { return SiteType(true, 1, name, "", false); }
  static SiteType MailboxType() { return SiteType(true, 0, "", "", true); }

  TestClock m_clock;
  Tracker m_tracker;
  Control m_control;
  Mailbox m_mailbox;
  Actions m_actions;
  Reports m_reports;
  Registration m_registration;
  Evaluation m_evaluation;
  UIAndProperties m_ui;
  Peers m_peers;
  ScriptedSync m_sync;
  Saver m_saver;
  StopRequest m_stop;
  AuthenticationHandler m_auth;
};

}  // namespace gather_manager_doubles
