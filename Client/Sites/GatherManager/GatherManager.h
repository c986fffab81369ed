#pragma once
// When each subscribed site is gathered, and the gathers themselves, one site after the other on
// the main thread. The service loop calls AutomaticGather once per pass (forced after a
// request), or one of the marking operations that first make sites due and then run a forced
// pass. After a pass that went through every site, the sites' tag files and the computer
// metadata of the mailbox site are taken up, and evaluation restarts when a site asked for it.

#include <cstdint>
#include <string>

#include "Client/Sites/GatherManager/GatherManagerPorts.h"
#include "Core/Time.h"

class AuthenticationHandler;
class Site;

class GatherManager {
 public:
  static GatherManager& The();

  // Start-up installs the agent's services; the default uninstalls them.
  static void SetServices(GatherManagerServices const& services);
  static GatherManagerServices const& Services();

  // One pass. True only when a site was deleted because its data was corrupted.
  bool AutomaticGather(bool forced, AuthenticationHandler& auth, GatherBusyTracker& tracker);
  // Each marks its sites due and runs a forced pass: the action sites proper (action-type sites
  // that are neither operator sites nor the mailbox site), the operator sites, every site, or
  // one site.
  bool GatherAction(AuthenticationHandler& auth, GatherBusyTracker& tracker);
  bool GatherOpSites(AuthenticationHandler& auth, GatherBusyTracker& tracker);
  bool GatherAll(AuthenticationHandler& auth, GatherBusyTracker& tracker);
  bool GatherSite(Site& site, AuthenticationHandler& auth, GatherBusyTracker& tracker);
  void MarkMailboxToGather();

  // The sites whose URL checksum is the given one and whose version (the many-version checksum
  // when `isManyVersion`) differs from `version` take it as their pending version and are
  // marked; a forced pass follows and the result is true when any was. A site already at the
  // version sets `upToDate`.
  bool GatherMatchingSites(bool& actionSiteMarked, bool& otherSiteMarked, bool& upToDate, std::uint32_t version,
                           bool isManyVersion, std::uint32_t urlChecksum, AuthenticationHandler& auth,
                           GatherBusyTracker& tracker);
  // Gathers nothing: for the first site of the URL checksum, its name and version text, and
  // whether a gather would be needed. False without output when no site matches.
  bool WouldGatherMatchingSites(bool& upToDate, std::string& siteName, std::string& siteVersion,
                                std::uint32_t version, bool isManyVersion, std::uint32_t urlChecksum);
  // Marks the sites whose site-level relevance changed; true when any was.
  bool CheckSiteRelevanceChanges(AuthenticationHandler& auth);
  // Every site retries at the next pass, and that pass runs even within a minute of the last.
  void TriggerNonTimerRetry();
  // Subscribes the mailbox site when the server supports it and there is none yet.
  void CreateMailbox();
  // False while the peer gather cache holds the site back and no peer has it.
  bool ReadyToGather(Site& site);
  // Makes the site due at once.
  void Mark(Site& site);

  // The checksum of the site's URL text by which gather commands name sites.
  static std::uint32_t URLChecksum(Site const& site);
  // The lower-case hexadecimal SHA-1 of the site's URL text, the peer cache's key.
  static std::string URLHash(Site const& site);
  // The version text of logs and answers: the many-version when not all zeros, else the plain
  // version in decimal.
  static std::string VersionText(Site const& site);

  Instant LastGatherCheck() const { return m_lastGatherCheck; }
  bool NonTimerRetryRequested() const { return m_nonTimerRetry; }
  // As a new process starts; for tests.
  void ResetForTesting();

  // A stored repeat interval of 0 (only a damaged store holds one) counts as a day.
  static constexpr std::uint32_t kFallbackRepeatSeconds = 86'400;

 private:
  enum class SiteOutcome { Next, EndPass, SiteDeleted };
  GatherManager() = default;
  SiteOutcome GatherOneSite(Site& site, bool forced, AuthenticationHandler& auth, GatherBusyTracker& tracker,
                            bool& retryWanted);
  void FinalSteps(bool retryWanted);
  Instant Now() const;
  void Balance() const;

  bool m_nonTimerRetry = false;
  Instant m_lastGatherCheck;
};

// The gather manager's check of a site's new file list, called by the synchronisation before
// the site changes: the action-site epoch, a new action-site version (`newActionSiteVersion`)
// and the running action's message file. A status other than success stops the
// synchronisation with it.
TransportStatus CheckForActionConflict(STDFileList const& list, Site& site, bool& newActionSiteVersion);
// Reads the first line of "ActionSiteEpoch.txt" in the site's gather folder against the stored
// "ActionSiteEpoch" (ASCII letter case ignored) and stores the line when none was stored or it
// differs. True when the epoch changed; a file that cannot be read changes nothing.
bool ResetActionSiteIfNeedBe(Site const& site);
inline constexpr char const* cEpochFilename = "ActionSiteEpoch.txt";
inline constexpr char const* cEpochValue = "ActionSiteEpoch";
// The reason of the relay selection forced by an epoch change.
inline constexpr std::uint32_t kRelaySelectReasonEpochChanged = 17;
