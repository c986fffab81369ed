#pragma once
// What the evaluation context of the running action asks of the other managers of the agent:
// one small interface per manager. Start-up installs the managers that implement them; until a
// manager exists its port is all the context knows of it.

#include <cstdint>
#include <string>
#include <vector>

#include "Files/FileLocation.h"

class TimedMessageLocation;

// A site as the script commands change it.
class ActionSiteHandle {
 public:
  virtual ~ActionSiteHandle() = default;
  virtual std::string const& Name() const = 0;
  virtual std::string const& DecodedLocator() const = 0;
  virtual bool IsMasterActionSite() const = 0;
  virtual std::uint32_t Version() const = 0;
  virtual FileLocation AdviceFolder() const = 0;
  // 0 publisher, 1 custom, 2 manual, 3 disabled.
  virtual void SetScheduleOption(std::int32_t option) = 0;
  virtual void SetUserRepeat(std::uint32_t seconds) = 0;
  // Marks the site for automatic gathering and sets its action-after-gather flags.
  virtual void MarkForAutomaticGather(std::uint32_t actionAfterGather) = 0;
};

// The control manager.
class ActionControlPort {
 public:
  virtual ~ActionControlPort() = default;
  virtual void SetActionCommand(std::uint32_t commandId, std::uint32_t siteVersion, std::uint32_t argument,
                                std::string const& text) = 0;
  virtual void SetGatherAllPending(bool value) = 0;
  virtual void SetGatherSelectedPending(bool value) = 0;
  virtual void ForceRelaySelect(std::uint32_t reason, std::string const& reasonText) = 0;
  virtual bool GetStopRequest() const = 0;
  virtual void SetStopRequest(std::uint32_t reason, std::string const& reasonText) = 0;
  // Sleeps in slices of at most `slice` ms; with `earlyReturn` it returns at a stop or a pending
  // command. The milliseconds left.
  virtual std::uint32_t Sleep(std::uint32_t milliseconds, std::uint32_t slice, bool earlyReturn) = 0;
  virtual bool IsUnregistered() const = 0;
  virtual void SaveChangedSites() = 0;
  // The client API manager's polling interval.
  virtual void UpdatePollingIntervalMilliseconds(std::uint32_t milliseconds) = 0;
  virtual void RefreshApplicationUsageConfiguration() = 0;
  // The process table, once started, is refreshed before the next evaluation.
  virtual void UpdateClientProcessTableFlag() = 0;
};

// The report, archive and fast-query managers.
class ActionReportPort {
 public:
  virtual ~ActionReportPort() = default;
  virtual void SetForceColumnUpdate() = 0;
  virtual void UnsubscribeSite(ActionSiteHandle& site) = 0;
  // The error text; empty on success.
  virtual std::string ArchiveNow(std::uint64_t computerId) = 0;
  virtual void PauseFastQuery(std::uint32_t seconds) = 0;
};

// The registration manager.
class ActionRegistrationPort {
 public:
  virtual ~ActionRegistrationPort() = default;
  virtual bool SyncToServerTime() = 0;
  virtual bool RefreshCertificate(std::string& errorText) = 0;
};

// The scanner manager: notifications for the local scanner endpoints.
class ScannerNotificationPort {
 public:
  virtual ~ScannerNotificationPort() = default;
  // Source 1 for notifications from actions, 0 for those from the relay.
  virtual void ForwardScannerNotification(std::string const& payload, std::uint32_t source) = 0;
};

// The action manager's setters of settings that take effect at once.
class ActionManagerSettersPort {
 public:
  virtual ~ActionManagerSettersPort() = default;
  virtual void SetPendingLogin() = 0;
  virtual void SetPowerHistoryIdleThreshold(std::int64_t microseconds) = 0;
  virtual void SetPowerHistorySlidingWindow(std::int64_t microseconds) = 0;
  virtual void SetPowerHistoryMonitorPollPeriod(std::int64_t microseconds) = 0;
  virtual void SetPowerHistoryForcedCleanupPeriod(std::int64_t microseconds) = 0;
  virtual void SetPowerHistoryMaximumNumberOfEvents(std::uint32_t count) = 0;
  virtual void SetPowerHistoryEnable(bool enable) = 0;
  virtual void SetClientUITrayMode(std::string const& mode) = 0;
  virtual void SetClientUIBalloonMode(std::string const& mode) = 0;
  virtual void SetClientUIHasMainDialog(bool value) = 0;
  virtual void SetActionRunningTray(bool value) = 0;
  virtual void SetActionRunningTopmost(bool value) = 0;
  virtual void SetCompletionDialogTimeoutSeconds(std::uint32_t seconds) = 0;
  virtual void SetSuppressCompletionDialog(bool value) = 0;
};

// The site list, the advice pool and the notations of the content messages.
class ActionContentPort {
 public:
  virtual ~ActionContentPort() = default;
  // Null when the agent has no action site.
  virtual ActionSiteHandle* ActionSite() = 0;
  virtual std::vector<ActionSiteHandle*> SiteList() = 0;
  // The site the masthead file yields, subscribed or updated; null for none (a masthead that
  // does not verify or is not relevant). The flag is set for the agent's own action-site
  // masthead. Throws when the masthead cannot be read.
  virtual ActionSiteHandle* AddSiteFromMasthead(FileLocation const& masthead, bool actionSiteFlag) = 0;
  virtual void StopIdle() = 0;
  virtual void StartIdle() = 0;
  // Deletes the site and its content.
  virtual void DeleteSite(ActionSiteHandle& site) = 0;
  virtual void SetModified(bool value) = 0;
  // The evaluation manager has new content to evaluate.
  virtual void SetNewContent() = 0;
  // Every message file of the site is evaluated afresh.
  virtual void ReevaluateSite(ActionSiteHandle& site) = 0;
  // The state flags of the notation of the action's message at the advice index; throw when the
  // notation cannot be read or written.
  virtual std::uint32_t NotationStateFlags(std::uint32_t adviceIndex) = 0;
  // The content message the advice list is working on, for the evaluation timer to name; null
  // when it works on none. Valid until the next call.
  virtual TimedMessageLocation const* EvaluatingMessage() = 0;
  virtual void SetNotationStateFlags(std::uint32_t adviceIndex, std::uint32_t flags) = 0;
  // Reconfigures FIPS mode from the settings and the action masthead; false when it cannot.
  virtual bool RefreshFipsMode() = 0;
  // The operator sites and the custom sites brought in line with the action site's masthead and
  // the settings.
  virtual void ResolveOperatorSites() = 0;
  virtual void ResolveCustomSites() = 0;
  // Every message of the advice list is evaluated afresh.
  virtual void InvalidateFingerprints() = 0;
};
