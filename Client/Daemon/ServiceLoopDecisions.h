#pragma once
// The service loop's steps that make decisions of their own, each over the clock readings it is
// given and a small port of what it calls, so that a test can drive them with its own clock and
// doubles: quiet mode (its start time, its window and the wait through it), the command-poll
// timer, the monotonic clock's regression line, the gather step's choice among the gather
// requests, the evaluation-completion step with its deferred report command, and the power
// history's start at the end of the first pass. The service function gives the agent's ports.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"
#include "Core/Time.h"

// ---- Quiet mode

struct QuietStartTime {
  std::uint32_t hours = 0;
  std::uint32_t minutes = 0;
};

// "H:M": the decimal digits before the first ":" and those after it, up to a second ":" or the
// end. None when either part is empty or holds another character, the hours are 24 or more or
// the minutes 60 or more.
std::optional<QuietStartTime> ParseQuietStartTime(std::string_view text);

inline constexpr std::uint32_t kQuietMaximumSeconds = 72000;

struct QuietWindow {
  Instant start;
  Instant end;
  bool Contains(Instant now) const { return start <= now && now < end; }
};

// The window of today's start time, in the local time zone, for the duration; moved a day back
// when its end lies more than 24 hours after now. None when the start time does not parse or
// the duration is not from 1 to 72000 seconds.
std::optional<QuietWindow> QuietModeWindow(std::string_view startTime, std::uint32_t seconds, Instant now);

class QuietModePorts {
 public:
  QuietModePorts() = default;
  QuietModePorts(QuietModePorts const&) = delete;
  QuietModePorts& operator=(QuietModePorts const&) = delete;
  virtual ~QuietModePorts() = default;
  virtual bool ActionActive() = 0;
  virtual bool QuietEnabled() = 0;
  virtual std::string QuietStart() = 0;
  virtual std::uint32_t QuietSeconds() = 0;
  virtual Instant Now() = 0;
  // Marks the agent busy; whether it was busy already.
  virtual bool MarkBusy() = 0;
  virtual void ClearBusy() = 0;
  // Downloads and the compliance interface pause; the upload manager too when it runs, without
  // waiting.
  virtual void PauseWork() = 0;
  virtual void ResumeCompliance() = 0;
  virtual void StartQuietModeUI(QuietWindow const& window) = 0;
  virtual void EndQuietModeUI() = 0;
  virtual void Log(std::string const& line) = 0;
  // ControlManager::Sleep (60000, 250, false): ended early only by a stop.
  virtual void SleepUninterruptible(std::uint32_t total, std::uint32_t slice) = 0;
  virtual bool StopRequested() = 0;
  virtual void BeginProcessLoop() = 0;
};

inline constexpr std::uint32_t kQuietSleepMilliseconds = 60000;
inline constexpr std::uint32_t kQuietSleepSlice = 250;

// The loop's quiet-mode step; true when quiet mode was entered.
bool QuietModeStep(QuietModePorts& ports);

// ---- Command poll

// When the loop polls the relay for commands: at once on the first pass, when the wall clock
// now lies before the last poll (it was set back), or when more than the interval has passed.
class CommandPollTimer {
 public:
  // True when a poll is due now; the poll's time is then remembered.
  bool Due(bool enabled, std::uint32_t intervalSeconds, Instant now);
  Instant LastPoll() const { return m_lastPoll; }

 private:
  Instant m_lastPoll{0};
};

// ---- Clock check

// The monotonic clock's readings of successive passes; a smaller one than before is a
// regression.
class TimeMarkWatch {
 public:
  // True when `now` is smaller than the previous reading; `now` is remembered.
  bool Regressed(TimeMark now);

 private:
  TimeMark m_last{0};
};

inline constexpr char kTimeMarkRegressionLine[] = "TimeMark regression";

// ---- Gathering

class GatherStepPorts {
 public:
  GatherStepPorts() = default;
  GatherStepPorts(GatherStepPorts const&) = delete;
  GatherStepPorts& operator=(GatherStepPorts const&) = delete;
  virtual ~GatherStepPorts() = default;
  virtual bool AllowGather() = 0;
  virtual bool GatherAllPending() = 0;
  virtual bool GatherActionPending() = 0;
  virtual bool GatherMailboxPending() = 0;
  virtual bool GatherSelectedPending() = 0;
  virtual void ClearGatherPending() = 0;
  virtual void GatherAll() = 0;
  virtual void AutomaticGather(bool forced) = 0;
  virtual void MarkMailboxToGather() = 0;
  virtual void GatherAction() = 0;
};

// Gather-all first; with no request an automatic gather; else the mailbox marked, then the action
// site or a forced automatic gather. Every request is cleared afterwards. Nothing while
// gathering is not allowed.
void GatherStep(GatherStepPorts& ports);

// ---- Evaluation completion

class EvaluationCompletionPorts {
 public:
  EvaluationCompletionPorts() = default;
  EvaluationCompletionPorts(EvaluationCompletionPorts const&) = delete;
  EvaluationCompletionPorts& operator=(EvaluationCompletionPorts const&) = delete;
  virtual ~EvaluationCompletionPorts() = default;
  // Background evaluation evaluated every site since its last restart.
  virtual bool CycleComplete() = 0;
  // A cycle completed with nothing new.
  virtual bool Quiescent() = 0;
  virtual bool AdviceListEmpty() = 0;
  virtual void SetComplianceEvaluationComplete() = 0;
  virtual bool StartupNormalSpeed() = 0;
  // "_ZLNClient_Resource_StartupNormalSpeed" stored false and the mark cleared.
  virtual void EndStartupNormalSpeed() = 0;
  virtual void SendChanges() = 0;
  // ForceReport, IgnorePropertySchedules, SendAll.
  virtual void SendForcedRefresh() = 0;
  // "_ZLNClient_Comm_IgnoreForceRefresh".
  virtual bool IgnoreForceRefresh() = 0;
  // UpdateProcessingAction and RestartIdle (false).
  virtual void RestartEvaluationIdle() = 0;
  virtual void SetLogDetail() = 0;
  virtual void Log(std::string const& line) = 0;
  virtual void ResetCreateDeleteCount() = 0;
  // The settings refresh and the usage statistics' reconfiguration.
  virtual void RefreshSettings() = 0;
  virtual void RefreshUsageStatistics() = 0;
  virtual bool StopRequested() = 0;
};

inline constexpr char kForceRefreshIgnoredLine[] = "ForceRefresh command ignored via setting.";

// The step after background evaluation: the deferred report command is carried out and reset
// when evaluation has completed its cycle (or nothing is to be evaluated), and the power-save
// flag decided. False when the loop is to end (a stop was requested).
bool EvaluationCompletionStep(ControlCommand& deferred, bool& powerSave, EvaluationCompletionPorts& ports);

// ---- Usage statistics

class UsageStatisticsPorts {
 public:
  UsageStatisticsPorts() = default;
  UsageStatisticsPorts(UsageStatisticsPorts const&) = delete;
  UsageStatisticsPorts& operator=(UsageStatisticsPorts const&) = delete;
  virtual ~UsageStatisticsPorts() = default;
  virtual void StartMeasureLogger() = 0;
  virtual void ShutdownMeasureLogger() = 0;
  virtual void ResetMeasureLogger() = 0;
  // The process table's measure logger: the agent's, or none.
  virtual void UseMeasureLogger(bool use) = 0;
  virtual bool ProcessTableStarted() = 0;
  virtual void BeginProcessLoop() = 0;
};

// The loop's reconfiguration of the usage statistics: nothing while the value stays; otherwise
// the measure logger started or shut down, reset, and given to the process table or taken from
// it, and the process table's loop run again once it has been started.
void ApplyUsageStatistics(bool& remembered, bool enabled, UsageStatisticsPorts& ports);

// ---- Power history

class PowerHistoryPassPorts {
 public:
  PowerHistoryPassPorts() = default;
  PowerHistoryPassPorts(PowerHistoryPassPorts const&) = delete;
  PowerHistoryPassPorts& operator=(PowerHistoryPassPorts const&) = delete;
  virtual ~PowerHistoryPassPorts() = default;
  // PowerHistory::Initialize from the "_ZLNClient_PowerHistory_..." options.
  virtual void Initialize() = 0;
  virtual void ProcessEventsAndMonitors() = 0;
};

// The end of every pass: the history is initialised once, at the end of the process's first
// pass, and processes its events on every pass.
class PowerHistoryPass {
 public:
  void EndOfPass(PowerHistoryPassPorts& ports);
  bool Initialized() const { return m_initialized; }

 private:
  bool m_initialized = false;
};

// ---- Evaluation speed while a UI shows

enum class EvaluationSpeedChange { None, ToIdle, ToUI };

// The UI check of the loop: at UI speed (2) with no main dialog shown and no child UI
// accelerating, back to idle; at idle speed (0) with either, to UI speed; any other speed stays.
EvaluationSpeedChange ClientUICheckChange(std::uint32_t speed, bool mainDialogShown, bool acceleratedForUI);

// ---- Downloads, actions and offers

class ActionWorkPorts {
 public:
  ActionWorkPorts() = default;
  ActionWorkPorts(ActionWorkPorts const&) = delete;
  ActionWorkPorts& operator=(ActionWorkPorts const&) = delete;
  virtual ~ActionWorkPorts() = default;
  virtual bool HighPriorityActive() = 0;
  virtual bool ActionActive() = 0;
  // ClientDownloadManager::DoClientWork: the action whose downloads finished (0 for none) and
  // whether a job was held back by a busy agent.
  virtual void DownloadWork(std::uint64_t& finishedActionId, bool& blocked) = 0;
  virtual void TriggerDownloadsBlockedByBusy() = 0;
  // The debug line for the action and ActionManager::RemoveFromDownloadPendingList.
  virtual void DownloadsFinished(std::uint64_t actionId) = 0;
  virtual std::uint64_t CompliancePendingActionId() = 0;
  // AdviceList::EvaluateCorvaneRelevance with the action site.
  virtual void EvaluateActionRelevance(std::uint64_t actionId) = 0;
  virtual std::uint32_t ActionWorkMilliseconds() = 0;
  virtual void Balance() = 0;
  virtual void ActionWork(std::uint64_t actionId, TimeInterval budget) = 0;
  virtual void OfferWork() = 0;
};

// The loop's step 21: nothing while a high-priority action runs; downloads only while no action
// is active; then the compliance interface's pending action when no download finished (or an
// action is active), the action manager's slice and the offers' work.
void DownloadsActionsAndOffersStep(ActionWorkPorts& ports);
