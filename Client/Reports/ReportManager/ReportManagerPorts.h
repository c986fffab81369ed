#pragma once
// What the report manager asks of the rest of the agent. Start-up fills a ReportServices with
// the built managers; tests give doubles. Every port is called on the main thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Core/Time.h"

class CorvaneClassifier;
class QidReceiverMaker;
class ReportFile;
class Site;
struct x509_st;
struct evp_pkey_st;

// The control manager: pending reset, registration state, UI acceleration, stop requests.
class ReportControlPort {
 public:
  virtual ~ReportControlPort() = default;
  virtual bool GetClientResetPending() = 0;
  virtual bool IsUnregistered() = 0;
  virtual bool GetAccelerateForUI() = 0;
  virtual bool HasStopRequest() = 0;
  virtual void SetStopRequest(std::uint32_t reason) = 0;
  virtual void ForceRegister(std::uint32_t reason) = 0;
};

// The registration manager: what the server can take and its apparent date.
class ReportRegistrationPort {
 public:
  virtual ~ReportRegistrationPort() = default;
  virtual bool IsEncryptionCompatible() = 0;
  virtual bool IsActivationsCompatible() = 0;
  virtual bool IsSignedReportCompatible() = 0;
  virtual bool IsShaNextCompatible() = 0;
  virtual Instant GetApparentServerDate() = 0;
};

// The action manager.
class ReportActionPort {
 public:
  virtual ~ReportActionPort() = default;
  virtual void PrepareForReport() = 0;
  // The action site's folder and its local folder ("__Local"); none without an action site.
  virtual std::optional<std::string> GetActionSiteFolder() = 0;
  // The master action site; null without one.
  virtual Site* GetActionSite() = 0;
  virtual bool IsActiveAction() = 0;
};

// The UI channel.
class ReportUIPort {
 public:
  virtual ~ReportUIPort() = default;
  virtual bool HasRestartCommand() = 0;
  virtual bool ExistsMDVisible() = 0;
};

// Peer sharing: its statistics records of actions.
class KintraReportPort {
 public:
  virtual ~KintraReportPort() = default;
  // Kintra enabled and its statistics enabled.
  virtual bool StatisticsEnabled() = 0;
  virtual void RemoveKintraAction(std::uint64_t actionId) = 0;
  // The action's prefetch records as answer lines ("KT: …", each ending in CR LF); empty when
  // there are none.
  virtual std::string PrefetchResults(std::uint64_t actionId) = 0;
  // Kintra, its gather sharing and its statistics all enabled.
  virtual bool GatherReportingEnabled() = 0;
  // Writes the gather records of every subscribed site that is not a mailbox site, each under
  // its site header; the names of the sites that had any.
  virtual std::vector<std::string> ReportGatherInfo(ReportFile& report) = 0;
  virtual void RemoveKintraSites(std::vector<std::string> const& sites) = 0;
};

// The property manager.
class ReportPropertyPort {
 public:
  virtual ~ReportPropertyPort() = default;
  virtual bool PrepareToEvaluateProperties(Instant now, bool version) = 0;
  virtual void EvaluateProperties(bool ignoreSchedules, ReportFile& report, std::uint32_t rangeStart,
                                  std::uint32_t sequence) = 0;
  virtual void UpdateReported() = 0;
};

// Background evaluation and the action analyses.
class ReportEvaluationPort {
 public:
  virtual ~ReportEvaluationPort() = default;
  virtual bool MergeInProgress() = 0;
  virtual bool InSiteLoop() = 0;
  virtual void SetLastReportTime(Instant when) = 0;
};

// What the resampling of action analyses asks of the action manager and the user interface.
class AnalysisActionPort {
 public:
  virtual ~AnalysisActionPort() = default;
  // The advice-list index of the group's sub-action (0 the first); the list's count or more
  // when there is none.
  virtual std::uint32_t FindSubActionAdviceListIndex(std::uint32_t leaderIndex, std::uint32_t subAction) = 0;
  // Records the action's state text for its run.
  virtual void UpdatePerActionInstantiationState(std::uint64_t actionId, std::uint16_t totalActiveCount,
                                                 std::uint16_t activeCount, Instant when, std::uint16_t line,
                                                 std::string const& stateText) = 0;
  // The user interface's progress item of the action: its id, run count and state text.
  virtual void SendActionProgress(std::uint64_t actionId, std::uint32_t count, std::string const& stateText,
                                  bool offer) = 0;
};

// The content store's part of a report: the message states of every site.
class ReportContentPort {
 public:
  virtual ~ReportContentPort() = default;
  // Sets the full-report mark of every message file of every site.
  virtual void MarkAllForFullReport() = 0;
  // The deleted-message stores of every site: content sites first, under their own headers, then
  // the sites reported under the action site's.
  virtual void WriteDeletedStores(ReportFile& report) = 0;
  // The message states from the range start, of the first `count` advice-list entries; `abort`
  // is asked before each message and true stops the stage (the caller then abandons the report).
  virtual void WriteMessageStates(ReportFile& report, std::uint32_t rangeStart, bool version, std::uint32_t count,
                                  std::function<bool()> const& abort) = 0;
  // The question-results header of the action site, with action results set.
  virtual void AddActionResultsHeader(ReportFile& report) = 0;
  // For the unsubscribe report of a site that goes: the site's deleted-message store (then
  // deleted) and every reported message of the site made not relevant, as state lines.
  virtual void WriteUnsubscribedStates(Site& site, ReportFile& report) = 0;
  // The ids of the site's action messages that are leaves or group leaders.
  virtual std::vector<std::uint64_t> ActionIdsOfSite(Site& site) = 0;
  // After a successful post: user-notify flags cleared with the reported sequence number,
  // deleted-message stores and full-report marks dropped, sites saved.
  virtual void ReportedSuccessfully(std::uint32_t sequence) = 0;
};

// The client credentials and the report-encryption material.
class ReportCredentialsPort {
 public:
  virtual ~ReportCredentialsPort() = default;
  // The action masthead's encryption certificate; null or a throw when it cannot be loaded.
  // The port keeps the certificate until the next call.
  virtual x509_st* LoadEncryptionCertificate() = 0;
  virtual void SetEncryptReportContext(bool encrypt, bool desired, char const* failure) = 0;
  virtual bool HaveAuthenticationCertificate() = 0;
  virtual x509_st* SigningCertificate() = 0;
  virtual evp_pkey_st* SigningKey() = 0;
  // The allowed digest names, weakest first.
  virtual std::vector<std::string> SignatureAlgorithms() = 0;
};

// What a report post came to.
struct ReportPostOutcome {
  bool transportSuccess = false;
  // The connection hung (the transport's socket-hung status).
  bool socketHung = false;
  std::string transportText;
  // The reply's "x-zelnor-itclient-status" value as captured; empty when absent.
  std::string status;
  // The name of the proxy authentication scheme the post used; empty when none.
  std::string authentication;
};

// Posts a finished report to the relay.
class ReportPoster {
 public:
  virtual ~ReportPoster() = default;
  // Empty when no report URL can be built.
  virtual std::string ReportUrl() = 0;
  virtual ReportPostOutcome Post(std::string const& url, std::string const& bodyPath,
                                 std::function<bool()> const& cancel) = 0;
};

enum class ReportEncryptionMode { Required, Optional, None };

// The settings and global options the report manager reads and writes.
class ReportSettingsPort {
 public:
  virtual ~ReportSettingsPort() = default;
  virtual std::uint32_t MinimumInterval() = 0;
  virtual std::uint32_t MinimumAnalysisInterval() = 0;
  virtual std::uint32_t ResistFailureInterval() = 0;
  virtual ReportEncryptionMode EncryptionMode() = 0;
  virtual std::uint32_t GetReportSequenceNumber() = 0;
  virtual void SetReportSequenceNumber(std::uint32_t number) = 0;
  virtual void SetLastFullReportSequenceNumber(std::uint32_t number) = 0;
  virtual bool GetFullReportNeeded() = 0;
  virtual void SetFullReportNeeded(bool needed) = 0;
  // A report asked for and not yet posted, kept across stops and kills.
  virtual bool GetReportOwed() = 0;
  virtual void SetReportOwed(bool owed) = 0;
  // Empty when not set.
  virtual std::string CarbonCopyFolder() = 0;
  virtual std::string EncryptedCarbonCopyFolder() = 0;
  // The file "ReportSequenceData" of the global folder.
  virtual std::string ReportSequenceDataPath() = 0;
};

// The three logs: verbose and debug lines of the debug log, and the client log.
class ReportLogPort {
 public:
  virtual ~ReportLogPort() = default;
  virtual void Verbose(std::string const& text) = 0;
  virtual void Debug(std::string const& text) = 0;
  virtual void Client(std::string const& text) = 0;
  virtual void PostReportError(std::string const& text) = 0;
  // The debug log's detail; stage timings are written from 2,000 on.
  virtual std::uint32_t Detail() = 0;
  // A timing line under its category.
  virtual void Timing(std::string const& category, std::string const& text) = 0;
};

class ReportClock {
 public:
  virtual ~ReportClock() = default;
  virtual Instant Now() = 0;
};

// What the stages of a report pass through besides the report itself: the processor budget, the
// background evaluation's caches, time categories and context, the measure log and the busy flag
// the agent shares with the IO manager thread.
class ReportStagesPort {
 public:
  virtual ~ReportStagesPort() = default;
  // One pacing step of the processor budget.
  virtual void Balance() = 0;
  // The number of entries of the advice list.
  virtual std::uint32_t AdviceCount() = 0;
  // Clears the background evaluation's caches (those kept across all evaluations stay).
  virtual void ClearCaches() = 0;
  // Switches the evaluation time category.
  virtual void StartEvaluationTimeInterval(std::uint32_t category) = 0;
  // The inspectors read the measure log from the marker of report `n` on.
  virtual void RewindToMark(std::uint32_t n) = 0;
  // Writes the marker of report `n` with the process table's sample time.
  virtual void RecordEventReport(std::uint32_t n) = 0;
  virtual bool Busy() = 0;
  virtual void SetBusy(bool busy) = 0;
  // Runs `evaluate` with the action site as the site being evaluated, over every site.
  virtual void UnderActionSiteContext(Site& actionSite, std::function<void()> const& evaluate) = 0;
};

// The evaluation time categories a report switches to: its properties, then the rest of it.
inline constexpr std::uint32_t kReportPropertyCategory = 9;
inline constexpr std::uint32_t kReportCategory = 10;

struct ReportServices {
  ReportControlPort* control = nullptr;
  ReportRegistrationPort* registration = nullptr;
  ReportActionPort* actions = nullptr;
  ReportUIPort* ui = nullptr;
  KintraReportPort* kintra = nullptr;
  ReportPropertyPort* properties = nullptr;
  ReportEvaluationPort* evaluation = nullptr;
  ReportContentPort* content = nullptr;
  ReportCredentialsPort* credentials = nullptr;
  ReportPoster* poster = nullptr;
  ReportSettingsPort* settings = nullptr;
  ReportLogPort* log = nullptr;
  ReportClock* clock = nullptr;
  AnalysisActionPort* analysis = nullptr;
  // Decides the content type of a message not yet typed.
  CorvaneClassifier* classifier = nullptr;
  // The evaluator of the analyses' question lines; null: the agent's own (QidReceiverFactory).
  QidReceiverMaker* qider = nullptr;
  ReportStagesPort* stages = nullptr;
};
