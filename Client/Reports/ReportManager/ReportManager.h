#pragma once
// ReportManager: decides when the agent reports to its relay, builds the report through
// ReportFile and posts it. A report is sent when something changed (SetReportPending) and the
// minimum report interval has passed, or at once when forced; after failed posts a retry timer
// paces it, and posts that keep failing for longer than the resist-failure interval force a new
// registration. A successful post advances the report sequence number; the first report of a
// new agent (number 1) and every report after a crash during a post are full refreshes.
//
// The manager also answers the content decisions of a report (ReportContents.h) for the action
// site's local folder: unsubscribe reports waiting for the next post and the analysis result
// files of deleted actions. Main thread only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Client/Daemon/ControlManager/ControlManagerPorts.h"
#include "Client/Relays/Registration/Ports/RegistrationReplyPorts.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Client/Sites/GatherManager/GatherManagerPorts.h"
#include "Core/RetryTimer.h"
#include "Core/Time.h"

class MessageLocation;
class ReportSequenceData;
class SkipForChildUI;

// The file name of an unsubscribe report: "__", one digit and this extension.
inline constexpr char const cUnsubscribeExtension[] = ".usd";
inline constexpr char const cChangedResultExtension[] = ".qtp";
inline constexpr char const cReportedResultExtension[] = ".qid";
inline constexpr char const cLocalFolderName[] = "__Local";
inline constexpr char const cReportContentType[] = "application/x-zelnor-itclient-report";
// The reason codes the report manager hands the control manager.
inline constexpr std::uint32_t kReportStopSocketHung = 31;
inline constexpr std::uint32_t kReportRegisterFailureLimit = 7;
// The most unsubscribe reports waiting at a time.
inline constexpr int kUnsubscribeSlots = 10;

class ReportManager : public GatherReportManager,
                      public ControlReports,
                      public ReportRefreshPort,
                      public ReportFailureTimePort {
 public:
  explicit ReportManager(ReportServices const& services);
  ~ReportManager() override;

  // The process-wide manager; start-up installs it with Install.
  static ReportManager& The();
  static void Install(ReportManager* manager);

  void DoWork();
  bool SendChanges();
  bool SendAll();
  bool SendChangesOnce(Instant now, bool advance);

  // Asks for a report; the ask is kept on disk until a post succeeds (or finds nothing to
  // say), so a start after a kill still reports what the cut cycle changed.
  void SetReportPending();
  bool IsReportPending() const { return m_reportPending; }
  void ForceReport() override { m_forceReport = true; }
  void SetForceColumnUpdate() { m_forceColumnUpdate = true; }
  void IgnorePropertySchedules() { m_ignorePropertySchedules = true; }
  void SetRefreshPending() override;
  void SetPartialRefresh(std::uint32_t sequence) override;
  void ResetLastReportFailureTime() override { m_lastReportFailureTime = Instant::Never(); }

  // Forgets the action's analysis results ("__{id}.qtp", "__{id}.qid" and, for an id without
  // bit 31, those of the id with bit 31 set) and its peer-sharing records. Never throws.
  void NotifyDeletionAction(std::uint64_t actionId, Site& site) override;
  void NotifyDeletionAction(std::uint64_t actionId);
  // The action's last state analysis result, or empty.
  std::string GetLastActionStateString(std::uint64_t actionId);
  // The first free unsubscribe report name of the action site's local folder; none when all
  // ten are taken or there is no action site.
  std::optional<std::string> ChooseUnsubscribeFile();
  // Leaves the site's last states for the next report in a free unsubscribe report: under the
  // master action site's header for a custom site, under its own otherwise. Never throws.
  void UnsubscribeSite(Site& site);
  // An operator site that goes forgets its actions; an operator or custom site leaves an
  // unsubscribe report.
  void NotifyDeletionSite(Site& site);

  // Resamples every action analysis: single actions, sub-actions and old-style analyses first,
  // group leaders in a second pass; a stop request or a queued restart command ends it at once.
  // A failure reading a notation passes on (a file error as FileIOError) after the time is set.
  void ResampleActionAnalysis(bool force);
  // The analyses of the message at the index for one pass; `lastActionIndex` carries the last
  // action seen between the calls of one pass.
  void ResampleOneActionAnalysis(bool force, std::uint32_t index, bool groupPass, std::uint32_t& lastActionIndex);
  // Deletes the result files of the action site's local folder that belong to no message: once
  // at start-up, before the first report. Nothing is deleted while a message file is missing.
  static void RemoveOldAnalyses(Site const* actionSite);
  // The entry of the action the analysis belongs to (its id with bit 31 cleared, in the site of
  // the entry at `index`), searched from five entries before the index on, then from the start.
  static bool ActionIndexFromAnalysis(std::uint64_t analysisId, std::uint32_t index, std::uint32_t& found);
  Instant LastAnalysisSample() const { return m_lastAnalysisSample; }

  // State, for the service loop's status and for tests.
  bool ForcePending() const { return m_forceReport; }
  bool FullReportPending() const { return m_fullReport; }
  bool PartialReportPending() const { return m_partialReport; }
  std::uint32_t ResendSequence() const { return m_resendSequence; }
  bool ForceColumnUpdatePending() const { return m_forceColumnUpdate; }
  bool SendInTheClearOneTime() const { return m_sendInTheClearOneTime; }
  Instant LastReportTime() const { return m_lastReportTime; }
  Instant LastReportFailureTime() const { return m_lastReportFailureTime; }
  RetryTimer const* Timer() const { return m_retryTimer.get(); }
  // The shared busy flag, raised while a report is built and posted.
  bool Busy() const { return m_services.stages->Busy(); }

 private:
  bool AbortReport();
  void ClearReportPending();
  // The action's peer-source lines while peer statistics are on; a failure is logged and gives
  // none.
  std::string KintraActionResults(std::uint64_t actionId);
  void RunActionAnalysis(std::uint32_t index, MessageLocation& location, bool force, bool group,
                         bool groupRelevance);
  void RunOldStyleAnalysis(std::uint32_t index, MessageLocation& location, bool force,
                           std::uint32_t lastActionIndex);
  void UpdateActionState(MessageLocation& action, Instant when, std::string const& answers);
  RetryTimer& GetRetryTimer(Instant now);
  std::optional<std::string> LocalFolder();
  // The epoch file of the action site; none without an action site.
  FileLocation EpochFile();
  bool PostReport(ReportFile& report, bool advance, bool encrypted, std::uint32_t sequence, Instant now);
  void FailedPost(Instant now, bool markerBefore);
  void AdvanceState(bool encrypted, ReportFile const& report, std::uint32_t sequence);
  // The stages of the action site's local folder: pending unsubscribe reports, changed analysis
  // results and, in a full or partial refresh, the reported results the range asks for again;
  // both kinds of result share one header.
  void AddUnsubscribeFiles(ReportFile& report, std::string const& folder);
  void AddChangedResults(ReportFile& report, std::string const& folder, std::uint32_t sequence);
  void AddReportedResults(ReportFile& report, std::string const& folder, std::uint32_t rangeStart,
                          std::uint32_t sequence);
  bool AddResult(ReportFile& report, std::filesystem::path const& file);

  ReportServices m_services;
  std::unique_ptr<ReportStagesPort> m_ownStages;

  bool m_forceReport = false;
  bool m_fullReport = false;
  bool m_reportPending = false;
  bool m_forceColumnUpdate = false;
  bool m_partialReport = false;
  std::uint32_t m_resendSequence = 0;
  bool m_ignorePropertySchedules = false;
  bool m_sendInTheClearOneTime = false;
  Instant m_lastReportTime;
  Instant m_lastReportFailureTime = Instant::Never();
  Instant m_lastAnalysisSample;
  Instant m_lastAttempt;
  std::unique_ptr<RetryTimer> m_retryTimer;
  std::uint32_t m_minRetrySeconds = 0;
  std::uint32_t m_maxRetrySeconds = 0;
  Instant m_lastCheckedSettings = Instant::Never();
  std::unique_ptr<ReportSequenceData> m_sequenceData;
  std::unique_ptr<SkipForChildUI> m_childUI;
  bool m_resultsHeader = false;
  bool m_sent = false;
  bool m_loggedEncryptionSuccess = false;
  bool m_loggedOptionalEncryptionFailure = false;
};
