/*
 * Decides when a report is due, builds it, posts it and moves the client's state on once the
 * server has accepted it. DoWork or SendAll leads to SendChanges, which checks the reasons to
 * wait; SendChangesOnce then fills the report file stage by stage, and PostReport ends in
 * AdvanceState or FailedPost. The sequence number and the result files change their state only in
 * AdvanceState, so a failed report can be built again from the same data. The remaining methods
 * keep the action site's local folder in step when actions or sites are deleted.
 */
#include "Client/Reports/ReportManager/ReportManager.h"

#include "Client/Reports/ReportManager/ReportCarbonCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <openssl/err.h>

#include "Client/Relays/Registration/HeaderHandlers/ITClientHeaderHandler.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Reports/ReportSequenceData.h"
#include "Client/Reports/SkipForChildUI.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Files/FileErrors.h"

namespace {

namespace fs = std::filesystem;

// Not owned: Install stores the pointer as given, and the destructor clears it if it still points
// to the dying manager.
ReportManager* g_manager = nullptr;

// Marks the id under which an action's state result is stored: action 5 has its state under 5 +
// 2147483648 = 2147483653.
constexpr std::uint64_t kStateAnalysisBit = std::uint64_t{1} << 31;
// The most bytes of an action's state result read for its last state text.
constexpr std::uintmax_t kStateFileLimit = 64 * 1024;

TimeInterval Seconds(std::uint32_t seconds) { return TimeInterval::FromSeconds(seconds); }

// More than `seconds` after `since`, or the clock moved before it.
bool PastInterval(Instant now, Instant since, std::uint32_t seconds) {
  // The comparison is strict: with 60 seconds, exactly 60 after `since` is still inside the
  // interval and 61 is past it. A clock set back counts as past, as otherwise reports could stall
  // until the clock caught up again.
  return now < since || now - since > Seconds(seconds);
}

void RemoveQuietly(fs::path const& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

std::string HexSequence(std::uint32_t sequence) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", sequence);
  return text;
}

// The files of the folder named "__" + anything + the extension, in name order; folders never
// count.
std::vector<fs::path> LocalFiles(std::string const& folder, std::string_view extension) {
  // The names are collected before anything is done with them, so callers can rename or delete the
  // files without disturbing the directory walk. A folder that cannot be read gives an empty list,
  // and an error midway ends the walk with what was found so far.
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string const name = it->path().filename().string();
    // At least one character must stand between the prefix and the extension: for an extension
    // ".abc", "__.abc" is refused and "__7.abc" is taken.
    if (name.size() <= 2 + extension.size() || name.compare(0, 2, "__") != 0) continue;
    if (name.compare(name.size() - extension.size(), extension.size(), extension) != 0) continue;
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    files.push_back(it->path());
  }
  // The order is that of text, not of numbers: "__10" comes before "__9".
  std::sort(files.begin(), files.end());
  return files;
}

std::string BaseName(fs::path const& path) { return path.stem().string(); }

// Adds the file; one that begins with NUL is deleted and skipped.
bool AddComponent(ReportFile& report, fs::path const& path) {
  // Only a bad component is handled here; any other failure passes to the caller, and in
  // SendChangesOnce it ends the whole report.
  try {
    report.AddFile(FileLocation(UTF8Ref(path.string())));
    return true;
  } catch (BadReportComponent const&) {
    RemoveQuietly(path);
    return false;
  }
}

// The time of each stage of a report, written at debug-log detail 2,000 and above; each line
// measures the time since the one before.
class StageTimer {
 public:
  explicit StageTimer(ReportLogPort& log) : m_log(log), m_on(log.Detail() >= kStageTimingDetail) {}
  void Stage(char const* stage) {
    if (!m_on) return;
    auto const now = std::chrono::steady_clock::now();
    auto const elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - m_start).count();
    m_log.Timing("ReportTimer", std::string(stage) + " " + std::to_string(elapsed) + " microseconds elapsed");
    // The clock is read again after the line is written, so the cost of logging is not charged to
    // the next stage.
    m_start = std::chrono::steady_clock::now();
  }

 private:
  static constexpr std::uint32_t kStageTimingDetail = 2000;
  ReportLogPort& m_log;
  bool m_on;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Raises the shared busy flag for the length of a report when it is clear, and clears it again
// on every way out; a flag someone else raised stays as it is.
class BusyFlag {
 public:
  // Ownership is settled before the flag is raised. With a nested use the inner object finds the
  // flag set, owns nothing, and leaves the clearing to the outer one.
  explicit BusyFlag(ReportStagesPort& stages) : m_stages(stages), m_owner(!stages.Busy()) {
    if (m_owner) m_stages.SetBusy(true);
  }
  ~BusyFlag() {
    if (m_owner) m_stages.SetBusy(false);
  }
  BusyFlag(BusyFlag const&) = delete;
  BusyFlag& operator=(BusyFlag const&) = delete;

 private:
  ReportStagesPort& m_stages;
  bool m_owner;
};

// For managers made without the agent's stages (tests of other parts): nothing to balance,
// clear, switch or record, and a busy flag of its own.
class QuietStages final : public ReportStagesPort {
 public:
  void Balance() override {}
  // The largest count puts no practical limit on the entries that WriteMessageStates is given.
  std::uint32_t AdviceCount() override { return 0xFFFFFFFFu; }
  void ClearCaches() override {}
  void StartEvaluationTimeInterval(std::uint32_t) override {}
  void RewindToMark(std::uint32_t) override {}
  void RecordEventReport(std::uint32_t) override {}
  bool Busy() override { return m_busy; }
  void SetBusy(bool busy) override { m_busy = busy; }
  void UnderActionSiteContext(Site&, std::function<void()> const& evaluate) override { evaluate(); }

 private:
  bool m_busy = false;
};

// Items of a building loop between two balances of the processor budget, and of an advancing one.
constexpr std::size_t kBalanceBuilding = 16;
// Advancing does a rename or delete per file and so yields more often: over 40 files a building
// loop balances twice, at 16 and 32, and an advancing loop ten times.
constexpr std::size_t kBalanceAdvancing = 4;

}  // namespace

// Makes sure m_services.stages is never null, so the rest of the class calls it without a test.
// The settings pointer may be null here, and is tested for that wherever the pending mark is read
// or stored.
ReportManager::ReportManager(ReportServices const& services) : m_services(services) {
  if (m_services.stages == nullptr) {
    m_ownStages = std::make_unique<QuietStages>();
    m_services.stages = m_ownStages.get();
  }
  // A report asked for before the last stop and never posted is still owed.
  if (m_services.settings != nullptr && m_services.settings->GetReportOwed()) m_reportPending = true;
}

void ReportManager::SetReportPending() {
  if (m_reportPending) return;
  m_reportPending = true;
  if (m_services.settings != nullptr) m_services.settings->SetReportOwed(true);
}

void ReportManager::ClearReportPending() {
  m_reportPending = false;
  if (m_services.settings != nullptr) m_services.settings->SetReportOwed(false);
}
ReportManager::~ReportManager() {
  if (g_manager == this) g_manager = nullptr;
}

ReportManager& ReportManager::The() {
  if (g_manager == nullptr) throw std::logic_error("the report manager is not installed");
  return *g_manager;
}
void ReportManager::Install(ReportManager* manager) { g_manager = manager; }

// Polled between stages and during the message states. Leaving a report this way is no failure: no
// failure time is recorded, and the retry timer is left alone.
bool ReportManager::AbortReport() {
  return m_services.control->HasStopRequest() || m_services.ui->HasRestartCommand();
}

std::optional<std::string> ReportManager::LocalFolder() {
  // A manager made without the action manager's port (parts of the agent tested alone) has no
  // action site, so no local folder.
  if (m_services.actions == nullptr) return std::nullopt;
  std::optional<std::string> site = m_services.actions->GetActionSiteFolder();
  if (!site) return std::nullopt;
  return *site + "/" + cLocalFolderName;
}

FileLocation ReportManager::EpochFile() {
  if (m_services.actions == nullptr) return FileLocation();
  std::optional<std::string> const site = m_services.actions->GetActionSiteFolder();
  return site ? FileLocation(UTF8Ref(*site + "/" + cEpochFilename)) : FileLocation();
}

// Does up to two things per call: sends a due report, then resamples the action analyses while
// ExistsMDVisible answers true. A forced report skips both interval tests here; a pending one
// needs the interval to have passed since the last attempt as well as since the last report.
void ReportManager::DoWork() {
  Instant const now = m_services.clock->Now();
  bool const visible = m_services.ui->ExistsMDVisible();
  std::uint32_t const minimum = m_services.settings->MinimumInterval();
  // A pending report is not tried while the last report's interval still holds it: that try
  // would only log the wait and move the next one a whole interval later.
  bool const due = m_forceReport || (m_reportPending && PastInterval(now, m_lastAttempt, minimum) &&
                                     PastInterval(now, m_lastReportTime, minimum));
  if (due) {
    // Kept to see whether building the report already resampled the analyses. If
    // m_lastAnalysisSample has moved afterwards, a second sampling in the same call would be
    // wasted.
    Instant const sample = m_lastAnalysisSample;
    SendChanges();
    m_lastAttempt = m_services.clock->Now();
    if (!visible || sample != m_lastAnalysisSample) return;
  } else if (!visible) {
    return;
  }
  std::uint32_t const interval = m_services.settings->MinimumAnalysisInterval();
  // A sample time later than now, left by a clock that was set back, does not hold sampling up.
  if (now >= m_lastAnalysisSample && now - m_lastAnalysisSample <= Seconds(interval)) return;
  try {
    StageTimer timer(*m_services.log);
    ResampleActionAnalysis(true);
    timer.Stage("ResampleActionAnalysisForProgressUI");
  } catch (...) {
  }
}

bool ReportManager::SendAll() {
  SetRefreshPending();
  return SendChanges();
}

bool ReportManager::SendChanges() {
  ReportLogPort& log = *m_services.log;
  log.Verbose("Entering Reporting Logic.");
  Instant const now = m_services.clock->Now();
  // The lambda lets each reason to wait leave early while the code after it still runs for all of
  // them. The order matters: the cheap refusals come first, and SendChangesOnce runs only when
  // none applies.
  [&] {
    if (m_services.control->GetClientResetPending()) {
      log.Verbose("Not sending report because client reset is pending.");
      // With no server to report to, the force mark is dropped. The merge and retry refusals below
      // keep it, so DoWork tries again on its next call.
      m_forceReport = false;
      return;
    }
    if (m_services.control->IsUnregistered()) {
      log.Verbose("Not sending report because client is not registered.");
      m_forceReport = false;
      return;
    }
    if (!m_forceReport && !PastInterval(now, m_lastReportTime, m_services.settings->MinimumInterval())) {
      log.Verbose("Not sending report because client minimum report interval has not yet been reached.");
      // What the interval held back (the end of an evaluation cycle's changes, say) goes out
      // once it has passed, not at the next cycle's end; a report with nothing in it then
      // clears the mark. Kept in memory only: the first report after a start is never held.
      m_reportPending = true;
      return;
    }
    bool const full = m_services.settings->GetFullReportNeeded() || m_fullReport;
    if (full) log.Verbose("Full report!");
    // A full report also waits until the evaluation is in its site loop; a normal one is held back
    // by a digest merge alone.
    if (m_services.evaluation->MergeInProgress() || (full && !m_services.evaluation->InSiteLoop())) {
      log.Verbose(
          "Not sending report because digest merge in progress or Full Report needed and evaluation is not "
          "completed.");
      return;
    }
    // The retry pause applies only while a failure is on record, and a forced report is not exempt
    // from it as it is from the minimum interval.
    if (m_lastReportFailureTime != Instant::Never() && now < GetRetryTimer(now).nextTry) {
      log.Verbose("Not sending report; waiting for retry interval to timeout.");
      return;
    }
    m_sent = SendChangesOnce(now, true);
  }();
  // The mark is consumed here, so the next call starts with it clear.
  if (m_sent) {
    m_sent = false;
    return true;
  }
  if (m_services.ui->HasRestartCommand()) log.Client("Report aborted with restart command pending");
  return false;
}

// Creates the timer on first use and returns it afterwards, with the settings looked at again when
// more than an hour has passed since the last check. A minimum changed from 60 to 30 seconds ten
// minutes after a check is therefore picked up by the first call after the hour, not at once.
RetryTimer& ReportManager::GetRetryTimer(Instant now) {
  ReportSettingsPort& settings = *m_services.settings;
  if (!m_retryTimer) {
    m_minRetrySeconds = settings.MinimumInterval();
    m_maxRetrySeconds = settings.ResistFailureInterval();
    // The pause after a success is the minimum interval too.
    m_retryTimer = std::make_unique<RetryTimer>(Seconds(m_minRetrySeconds), Seconds(m_maxRetrySeconds),
                                                Seconds(m_minRetrySeconds), Instant::Never(), Instant::Never());
    m_lastCheckedSettings = now;
    return *m_retryTimer;
  }
  if (PastInterval(now, m_lastCheckedSettings, 3600)) {
    std::uint32_t const min = settings.MinimumInterval();
    std::uint32_t const max = settings.ResistFailureInterval();
    if (min != m_minRetrySeconds || max != m_maxRetrySeconds) {
      m_minRetrySeconds = min;
      m_maxRetrySeconds = max;
      m_retryTimer->SetRetryTimes(Seconds(min), Seconds(max), Seconds(min));
    }
    m_lastCheckedSettings = now;
  }
  return *m_retryTimer;
}

// A full refresh replaces a partial one, as it starts from sequence 0 and covers every range. The
// need is also written to the settings, where it stays until AdvanceState clears it.
void ReportManager::SetRefreshPending() {
  m_services.content->MarkAllForFullReport();
  m_forceColumnUpdate = true;
  m_fullReport = true;
  m_partialReport = false;
  m_services.settings->SetFullReportNeeded(true);
}

// Ignored while a full report is waiting, which already contains everything from the given
// sequence on.
void ReportManager::SetPartialRefresh(std::uint32_t sequence) {
  if (m_fullReport) return;
  m_services.content->MarkAllForFullReport();
  m_partialReport = true;
  m_resendSequence = sequence;
}

// Builds one report and hands it to PostReport. The stages depend on each other: the refresh marks
// must be settled before the range start is computed, the range start before the report file is
// made, and the changed results written before the reported ones. False means that no report was
// delivered, whether for lack of changes, an abort or an error; exceptions from the building
// stages are turned into log lines and end here.
bool ReportManager::SendChangesOnce(Instant now, bool advance) {
  ReportLogPort& log = *m_services.log;
  ReportRegistrationPort& server = *m_services.registration;
  ReportCredentialsPort& credentials = *m_services.credentials;
  ReportStagesPort& stages = *m_services.stages;
  ReportEncryptionMode const mode = m_services.settings->EncryptionMode();
  if (mode == ReportEncryptionMode::Required && !server.IsEncryptionCompatible()) {
    m_forceReport = false;
    log.Verbose("Not sending report; encryption required and server is not compatible.");
    return false;
  }
  if (m_services.control->GetAccelerateForUI()) {
    if (!m_childUI) m_childUI = std::make_unique<SkipForChildUI>("report", 5, 5);
    // While the interface is being favoured, attempts may be skipped; an active action is tested
    // first and prevents that. A skip leaves the pending and force marks as they are.
    if (!m_services.actions->IsActiveAction() && m_childUI->Skip()) return false;
  } else if (m_childUI) {
    m_childUI->Reset();
  }
  BusyFlag const busy(stages);
  stages.Balance();
  if (mode == ReportEncryptionMode::None) m_sendInTheClearOneTime = false;

  x509_st* encryption = nullptr;
  bool const desired = mode == ReportEncryptionMode::Required ||
                       (mode == ReportEncryptionMode::Optional && !m_sendInTheClearOneTime &&
                        server.IsEncryptionCompatible());
  StageTimer timer(log);
  // Each stage ends with its timing line and a balance of the processor budget.
  auto stage = [&](char const* name) {
    timer.Stage(name);
    stages.Balance();
  };
  try {
    m_services.actions->PrepareForReport();
    stage("PrepareForReport");
    if (desired) {
      // A load that throws and one that returns null are treated alike: with required encryption
      // the report is given up, with optional encryption it goes on in cleartext, and the log line
      // for that is written once.
      try {
        encryption = credentials.LoadEncryptionCertificate();
      } catch (...) {
        encryption = nullptr;
      }
      if (encryption == nullptr) {
        m_lastReportTime = now;
        credentials.SetEncryptReportContext(false, true, "Failing to load encryption certificate from masthead.");
        if (mode == ReportEncryptionMode::Required) {
          log.Client("Encryption: encryption required and no certificate; report not sent");
          m_forceReport = false;
          return false;
        }
        if (!m_loggedOptionalEncryptionFailure) {
          log.Client("Encryption: optional encryption with no certificate; reports in cleartext");
          m_loggedOptionalEncryptionFailure = true;
        }
      } else {
        // OpenSSL keeps its errors in a queue per thread; an entry left over from loading the
        // certificate could otherwise be taken for a failure of a later step.
        ERR_clear_error();
        credentials.SetEncryptReportContext(true, true, nullptr);
        if (!m_loggedEncryptionSuccess) {
          log.Client("Encryption: reports encrypted");
          m_loggedEncryptionSuccess = true;
        }
      }
    } else if (!m_sendInTheClearOneTime) {
      // Skipped for a one-time cleartext report, so that the failure text stored by the handler
      // below stays in place and is not overwritten by a plain "not encrypted".
      credentials.SetEncryptReportContext(false, false, nullptr);
    }
    // Spent by this attempt, so the next one under optional encryption tries to encrypt again.
    m_sendInTheClearOneTime = false;
    if (m_services.settings->GetFullReportNeeded()) SetRefreshPending();
    stage("EncryptionSetup");

    // Entries the evaluation adds from here on wait for the next report.
    std::uint32_t const entries = stages.AdviceCount();
    stages.ClearCaches();
    stage("ClearCaches");

    bool const version = server.IsActivationsCompatible();
    Site* const actionSite = m_services.actions->GetActionSite();
    FileLocation const epoch = EpochFile();

    // Created at the first report and kept for later ones; AdvanceState saves it after a
    // successful post.
    if (!m_sequenceData)
      m_sequenceData = std::make_unique<ReportSequenceData>(
          FileLocation(UTF8Ref(m_services.settings->ReportSequenceDataPath())));
    std::uint32_t const sequence = m_services.settings->GetReportSequenceNumber();
    if (sequence == 1) SetRefreshPending();
    // With sequence 12, a normal report starts at 12, a partial one asked to resend from 9 starts
    // at 9, and a full one at 0. AddReportedResults recognises a normal report by the start being
    // equal to the sequence.
    std::uint32_t const rangeStart = m_fullReport ? 0 : m_partialReport ? m_resendSequence : sequence;

    // Declared before the report, which holds a reference to it, and therefore destroyed after it.
    std::unique_ptr<DataReceiver> copy;
    std::string const copyFolder = m_services.settings->CarbonCopyFolder();
    if (!copyFolder.empty()) {
      int const fd = OpenCopyFile(copyFolder, HexSequence(sequence) + ".txt");
      if (fd >= 0) copy = std::make_unique<CarbonCopyReceiver>(fd);
    }
    // A copy that is not wanted or cannot be opened becomes a receiver that discards its data, so
    // the report is written the same way in each case.
    if (!copy) copy = std::make_unique<IgnoreDataReceiver>();
    stage("CarbonCopySetup");

    x509_st* signingCertificate = nullptr;
    evp_pkey_st* signingKey = nullptr;
    if (server.IsSignedReportCompatible() && credentials.HaveAuthenticationCertificate()) {
      // The certificate has to be fetched first: the agent's credentials load the key along with
      // it.
      signingCertificate = credentials.SigningCertificate();
      signingKey = credentials.SigningKey();
    }
    std::vector<std::string> const digests = credentials.SignatureAlgorithms();
    // Also guards the next choice, since front() and back() of an empty list are undefined.
    if (digests.empty()) {
      log.Verbose("Not sending report; No valid signing algorithm.");
      m_forceReport = false;
      return false;
    }
    // The agent's list runs weakest first, so a server that can take it gets the last and
    // strongest digest, and another gets the first.
    std::string const digest = server.IsShaNextCompatible() ? digests.back() : digests.front();

    ReportFile report(epoch, rangeStart, sequence, server.GetApparentServerDate(), version, encryption,
                      signingCertificate, signingKey, *copy, digest);
    if (AbortReport()) return false;

    std::vector<std::string> gathered;
    if (m_services.kintra->GatherReportingEnabled()) {
      try {
        gathered = m_services.kintra->ReportGatherInfo(report);
      } catch (...) {
        log.Debug("Error reporting Kintra gather info");
      }
    }
    stages.Balance();
    // Whatever the post's outcome, the gather records written go.
    struct RemoveGathered {
      KintraReportPort& kintra;
      std::vector<std::string> const& sites;
      ~RemoveGathered() {
        // If gathering threw, the list is still empty and no site is removed. An exception must
        // not leave this destructor, because it may run while another one is already unwinding the
        // stack.
        if (sites.empty()) return;
        try {
          kintra.RemoveKintraSites(sites);
        } catch (...) {
        }
      }
    } const removeGathered{*m_services.kintra, gathered};

    m_services.content->WriteDeletedStores(report);
    stage("DeletedCorvanes");

    ResampleActionAnalysis(true);
    stage("ResampleActionAnalysis");

    bool aborted = false;
    m_services.content->WriteMessageStates(report, rangeStart, version, entries, [&] {
      // Once set, the answer stays true, so the test after the call sees the same result as the
      // walk that stopped.
      aborted = aborted || AbortReport();
      return aborted;
    });
    if (aborted) return false;
    stage("CorvaneStateChanges");

    // Without an action site there is nothing of its local folder and no property to report.
    std::optional<std::string> const local = LocalFolder();
    if (actionSite != nullptr && local) {
      AddUnsubscribeFiles(report, *local);
      stage("UnsubscribeSites");
      AddChangedResults(report, *local, sequence);
      stage("AddChangedAnalysis");
      AddReportedResults(report, *local, rangeStart, sequence);
      stage("AddAllAnalysis");

      stages.StartEvaluationTimeInterval(kReportPropertyCategory);
      bool const propertiesDue = m_services.properties->PrepareToEvaluateProperties(now, version);
      stage("TimeToEvaluateProperty");
      // Properties are evaluated when they are asked for or due, and also when an earlier stage
      // has already opened the report, since it will be sent anyway. If none of this holds, the
      // report can remain empty and PostReport finds no file.
      if (m_forceReport || m_partialReport || m_forceColumnUpdate || propertiesDue || report.IsOpen()) {
        m_forceReport = false;
        stages.RewindToMark(rangeStart);
        stages.UnderActionSiteContext(*actionSite, [&] {
          m_services.properties->EvaluateProperties(m_ignorePropertySchedules, report, rangeStart, sequence);
        });
        stage("EvaluateProperties");
        m_ignorePropertySchedules = false;
      }
      stages.StartEvaluationTimeInterval(kReportCategory);
    }
    // Taken before ReportEnd. Together with the certificate it tells PostReport whether the file
    // counts as encrypted.
    bool const written = report.IsOpen();
    report.ReportEnd();
    stage("ReportEnd");
    if (AbortReport()) return false;
    return PostReport(report, advance, encryption != nullptr && written, sequence, now);
  } catch (OpenSSLError const& failure) {
    std::string const line = std::string("Openssl error while building report: ") + failure.what();
    log.Client(line);
    credentials.SetEncryptReportContext(false, desired, line.c_str());
    // Under optional encryption a failure with a loaded certificate makes the next attempt a
    // cleartext one. The report time is left unchanged here, so this failure starts no new
    // interval to wait for; the other branch does start one.
    if (mode == ReportEncryptionMode::Optional && encryption != nullptr) {
      m_sendInTheClearOneTime = true;
    } else {
      m_forceReport = false;
      m_lastReportTime = now;
    }
  } catch (FileError const&) {
    m_forceReport = false;
    m_lastReportTime = now;
    std::string text = "FileIOError";
    // Fetching the message text can itself throw, in which case the general text is logged.
    try {
      text = std::string(AsStringView(FileErrorMessage::GetErrorMessage().Ref()));
    } catch (...) {
    }
    log.Client("Error building or posting report: " + text);
  } catch (...) {
    m_forceReport = false;
    m_lastReportTime = now;
    log.Client("Error building or posting report.");
  }
  return false;
}

void ReportManager::AddUnsubscribeFiles(ReportFile& report, std::string const& folder) {
  std::size_t count = 0;
  for (fs::path const& file : LocalFiles(folder, cUnsubscribeExtension)) {
    if (++count % kBalanceBuilding == 0) m_services.stages->Balance();
    AddComponent(report, file);
  }
}

bool ReportManager::AddResult(ReportFile& report, fs::path const& file) {
  // The header is written just before the first result, so a report without results carries none.
  // AddChangedResults clears the mark, and AddReportedResults carries on under the same header.
  if (!m_resultsHeader) {
    m_services.content->AddActionResultsHeader(report);
    m_resultsHeader = true;
  }
  return AddComponent(report, file);
}

void ReportManager::AddChangedResults(ReportFile& report, std::string const& folder, std::uint32_t sequence) {
  m_sequenceData->MarkAsUnused();
  m_resultsHeader = false;
  std::size_t count = 0;
  for (fs::path const& file : LocalFiles(folder, cChangedResultExtension)) {
    if (++count % kBalanceBuilding == 0) m_services.stages->Balance();
    // A file that was refused and deleted gets no entry. The key keeps the prefix, as in "__42",
    // and is the same for the changed and the reported file of an action.
    if (AddResult(report, file)) m_sequenceData->UpdateLastReportNumber(BaseName(file), sequence);
  }
}

void ReportManager::AddReportedResults(ReportFile& report, std::string const& folder, std::uint32_t rangeStart,
                                       std::uint32_t sequence) {
  // A normal report carries just the changed results, so it leaves here and does not reach the
  // purge at the end either.
  if (rangeStart == sequence) return;
  std::size_t count = 0;
  for (fs::path const& file : LocalFiles(folder, cReportedResultExtension)) {
    if (++count % kBalanceBuilding == 0) m_services.stages->Balance();
    fs::path changed = file;
    changed.replace_extension(cChangedResultExtension);
    std::error_code error;
    // The newer result of the same action is in the report already; without this test the older
    // one would follow it.
    if (fs::exists(changed, error)) continue;
    if (!m_sequenceData->SequenceShouldBeReported(BaseName(file), rangeStart)) continue;
    AddResult(report, file);
  }
  m_sequenceData->PurgeUnusedEntries();
}

// Posts the finished file and settles the outcome. After the full-report mark is set, the refusals
// and the failed post all go through FailedPost, which puts the earlier mark back.
bool ReportManager::PostReport(ReportFile& report, bool advance, bool encrypted, std::uint32_t sequence,
                               Instant now) {
  ReportLogPort& log = *m_services.log;
  ReportSettingsPort& settings = *m_services.settings;
  m_services.stages->Balance();
  StageTimer timer(log);
  std::error_code error;
  // No file means that no stage wrote anything. That settles a pending report although nothing is
  // sent, and the report time does not move.
  if (!fs::exists(AsStringView(report.Location().Path()), error)) {
    log.Verbose("Not sending report because nothing changed on client.");
    ClearReportPending();
    timer.Stage("NothingChanged");
    return false;
  }
  log.Debug("ReportManager - Attempting to post report");
  bool const markerBefore = settings.GetFullReportNeeded();
  // Set for the duration of the post: if an exception leaves this method before the outcome is
  // settled, the mark stays and the next report is a full one.
  settings.SetFullReportNeeded(true);
  m_lastReportTime = now;

  std::string const url = m_services.poster->ReportUrl();
  if (url.empty()) {
    FailedPost(now, markerBefore);
    return false;
  }
  if (m_services.ui->HasRestartCommand()) {
    FailedPost(now, markerBefore);
    return false;
  }
  if (m_services.control->HasStopRequest()) {
    log.Client("Aborting report prior to post (shutdown in progress).");
    FailedPost(now, markerBefore);
    return false;
  }
  ReportPostOutcome const outcome =
      m_services.poster->Post(url, std::string(AsStringView(report.Location().Path())),
                              [this] { return m_services.control->HasStopRequest(); });
  log.Debug("DoUploadFile: " + outcome.authentication + " authentication used.");
  if (outcome.socketHung) m_services.control->SetStopRequest(kReportStopSocketHung);
  // Delivery alone is not enough; the status returned must also read as 1.
  if (!outcome.transportSuccess || ReadRelayStatusValue(outcome.status) != 1) {
    if (m_services.control->HasStopRequest()) log.Client("Report failure after post (shutdown in progress).");
    log.Client("Error posting report to: '" + url + "' (" + outcome.transportText + ")");
    if (!outcome.status.empty()) log.PostReportError(outcome.status);
    // The clock is read again because the post may have taken long, and the retry pause should
    // start from its end.
    FailedPost(m_services.clock->Now(), markerBefore);
    return false;
  }
  std::string line = encrypted ? "Encrypted " : "";
  // Has to be read before AdvanceState clears it. An encrypted full report logs "Encrypted Full
  // Report posted successfully".
  if (m_fullReport) line += "Full ";
  log.Client(line + "Report posted successfully");
  m_services.stages->Balance();
  timer.Stage("UploadReport");
  m_lastReportTime = m_services.clock->Now();
  m_services.evaluation->SetLastReportTime(m_lastReportTime);
  if (!advance) return false;
  AdvanceState(encrypted, report, sequence);
  timer.Stage("AdvanceState");
  return true;
}

// Runs only after an accepted post and makes the report final: the sequence number goes up, the
// unsubscribe files go, and changed results become reported ones. File errors are ignored
// throughout, as the report cannot be taken back.
void ReportManager::AdvanceState(bool encrypted, ReportFile const& report, std::uint32_t sequence) {
  ReportSettingsPort& settings = *m_services.settings;
  ClearReportPending();
  m_lastReportFailureTime = Instant::Never();
  GetRetryTimer(m_lastReportTime).MarkSuccess(m_lastReportTime);
  std::string const encryptedFolder = settings.EncryptedCarbonCopyFolder();
  if (encrypted && !encryptedFolder.empty()) {
    std::string const name = HexSequence(sequence) + ".enc";
    std::error_code error;
    // An encrypted copy already stored for this sequence is kept, whereas OpenCopyFile by itself
    // would replace it.
    if (!fs::exists(encryptedFolder + "/" + name, error)) {
      int const fd = OpenCopyFile(encryptedFolder, name);
      if (fd >= 0) {
        CarbonCopyReceiver copy(fd);
        std::ifstream in(std::string(AsStringView(report.Location().Path())), std::ios::binary);
        char buffer[8192];
        // The last read usually falls short and fails, yet still has bytes to copy: a file of
        // 10,000 bytes gives 8,192, then 1,808 with the stream failed, then 0, which ends the
        // loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
          copy.Receive(ConstData(reinterpret_cast<unsigned char const*>(buffer), std::size_t(in.gcount())));
        }
      }
    }
  }
  // Must come before the mark is cleared two lines below.
  if (m_fullReport) settings.SetLastFullReportSequenceNumber(sequence);
  m_forceColumnUpdate = false;
  m_fullReport = false;
  m_partialReport = false;
  settings.SetReportSequenceNumber(sequence + 1);
  m_services.stages->RecordEventReport(sequence + 1);
  m_services.log->Debug("ReportManager - report sent successfully.");
  m_services.content->ReportedSuccessfully(sequence);
  if (std::optional<std::string> const local = LocalFolder()) {
    std::size_t count = 0;
    for (fs::path const& file : LocalFiles(*local, cUnsubscribeExtension)) {
      if (++count % kBalanceAdvancing == 0) m_services.stages->Balance();
      // Their states have been delivered, and deleting them frees the slots that
      // ChooseUnsubscribeFile hands out.
      RemoveQuietly(file);
    }
    for (fs::path const& file : LocalFiles(*local, cChangedResultExtension)) {
      if (++count % kBalanceAdvancing == 0) m_services.stages->Balance();
      fs::path reported = file;
      reported.replace_extension(cReportedResultExtension);
      std::error_code error;
      // The older reported result makes way for the newer one, so that an action is left with one
      // file after the rename.
      fs::remove(reported, error);
      fs::rename(file, reported, error);
    }
  }
  try {
    m_sequenceData->Save();
  } catch (...) {
  }
  m_services.properties->UpdateReported();
  // Comes last on purpose in this order: an exception in the steps above leaves the mark that
  // PostReport set, and the next report restates everything.
  settings.SetFullReportNeeded(false);
}

// Records a failed post and decides whether to register again. The time of the first failure is
// kept through later ones, so the limit measures how long posting has failed in a row. With a
// limit of 21,600 seconds, failures at 0 and 3,600 seconds just wait, and one at 21,601 triggers
// registration.
void ReportManager::FailedPost(Instant now, bool markerBefore) {
  ReportLogPort& log = *m_services.log;
  m_lastReportTime = now;
  GetRetryTimer(now).MarkFailure(now);
  m_services.settings->SetFullReportNeeded(markerBefore);
  if (m_lastReportFailureTime == Instant::Never()) {
    log.Debug("ReportManager - Post Report First Failure.");
    m_lastReportFailureTime = now;
  } else if (PastInterval(now, m_lastReportFailureTime, m_services.settings->ResistFailureInterval())) {
    log.Debug("ReportManager - Post Report Failure limit exceeded. Triggering registration.");
    // Starts the count afresh and also lifts the retry pause in SendChanges, leaving the minimum
    // interval as the wait.
    m_lastReportFailureTime = Instant::Never();
    m_services.control->ForceRegister(kReportRegisterFailureLimit);
  } else {
    log.Debug("ReportManager - Post Report Failure.  Waiting for limit to be exceeded.");
  }
}

void ReportManager::NotifyDeletionAction(std::uint64_t actionId, Site&) { NotifyDeletionAction(actionId); }

void ReportManager::NotifyDeletionAction(std::uint64_t actionId) {
  try {
    std::optional<std::string> const local = LocalFolder();
    if (!local) return;
    auto forget = [&](std::uint64_t id) {
      std::string const base = *local + "/__" + std::to_string(id);
      RemoveQuietly(base + cChangedResultExtension);
      RemoveQuietly(base + cReportedResultExtension);
    };
    forget(actionId);
    // The state result has a file of its own and goes with the action. An id that already has the
    // bit set was dealt with by the call above.
    if ((actionId & kStateAnalysisBit) == 0) forget(actionId | kStateAnalysisBit);
    if (m_services.kintra->StatisticsEnabled()) m_services.kintra->RemoveKintraAction(actionId);
  } catch (...) {
  }
}

std::string ReportManager::GetLastActionStateString(std::uint64_t actionId) {
  try {
    std::optional<std::string> const local = LocalFolder();
    if (!local) return {};
    std::string const base = *local + "/__" + std::to_string(actionId | kStateAnalysisBit);
    std::string path = base + cChangedResultExtension;
    std::error_code error;
    // The changed file is preferred because it is the newer one; after a successful report only
    // the reported one is left.
    if (!fs::exists(path, error)) path = base + cReportedResultExtension;
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(kStateFileLimit, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(std::size_t(in.gcount()));
    // The text returned starts after the first word: a leading run of ASCII characters other than
    // white space is skipped, then the white space around the rest. "12 Running" followed by a
    // newline gives "Running", and a file with a single word gives an empty string.
    auto space = [](unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::size_t start = 0;
    while (start < text.size() && !space(text[start]) && static_cast<unsigned char>(text[start]) < 0x80) ++start;
    std::size_t end = text.size();
    while (start < end && space(text[start])) ++start;
    while (end > start && space(text[end - 1])) --end;
    return text.substr(start, end - start);
  } catch (...) {
    return {};
  }
}

std::optional<std::string> ReportManager::ChooseUnsubscribeFile() {
  std::optional<std::string> const local = LocalFolder();
  if (!local) return std::nullopt;
  for (int digit = 0; digit < kUnsubscribeSlots; ++digit) {
    std::string const path = *local + "/__" + std::to_string(digit) + cUnsubscribeExtension;
    std::error_code error;
    // symlink_status looks at the link itself, so a slot held by a dangling link counts as taken.
    if (!fs::exists(fs::symlink_status(path, error))) return path;
  }
  return std::nullopt;
}

// Stores the departing site's states as a file for the next report to pick up through
// AddUnsubscribeFiles. Without an action site or a free slot nothing is stored, and failures are
// swallowed so that the site's removal goes on.
void ReportManager::UnsubscribeSite(Site& site) {
  try {
    Site* const actionSite = m_services.actions->GetActionSite();
    if (actionSite == nullptr) return;
    std::optional<std::string> const target = ChooseUnsubscribeFile();
    if (!target) return;
    FileLocation const epoch = EpochFile();
    ReportFile report(site, epoch, 0, m_services.settings->GetReportSequenceNumber(), m_services.clock->Now());
    // States of a custom site are listed under the action site's header, those of an operator site
    // under its own.
    report.AddSiteHeader(site.Type().IsCustom() ? *actionSite : site);
    m_services.content->WriteUnsubscribedStates(site, report);
    report.ReportClose();
    std::error_code error;
    // The slot name is given only after ReportClose, so the file found under it has been written
    // to its end.
    fs::rename(std::string(AsStringView(report.Location().Path())), *target, error);
  } catch (...) {
  }
}

void ReportManager::NotifyDeletionSite(Site& site) {
  SiteType const& type = site.Type();
  if (type.IsOperator()) {
    // A failure while forgetting the actions must not keep the site from being unsubscribed below.
    try {
      for (std::uint64_t id : m_services.content->ActionIdsOfSite(site)) NotifyDeletionAction(id);
    } catch (...) {
    }
  }
  if (type.IsOperator() || type.IsCustom()) UnsubscribeSite(site);
}
