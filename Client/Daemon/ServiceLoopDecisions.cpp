#include "Client/Daemon/ServiceLoopDecisions.h"

#include <ctime>

namespace {

constexpr TimeInterval kDay = TimeInterval::FromSeconds(86400);

// The decimal number of a part of digits only; none for an empty part or another character.
std::optional<std::uint32_t> Digits(std::string_view part) {
  if (part.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char const c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    // Anything of three digits or more is out of range already; stop before it can wrap.
    if (value > 1000) return value;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

std::optional<QuietStartTime> ParseQuietStartTime(std::string_view text) {
  std::size_t const colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view minutesPart = text.substr(colon + 1);
  minutesPart = minutesPart.substr(0, minutesPart.find(':'));
  std::optional<std::uint32_t> const hours = Digits(text.substr(0, colon));
  std::optional<std::uint32_t> const minutes = Digits(minutesPart);
  if (!hours || !minutes || *hours >= 24 || *minutes >= 60) return std::nullopt;
  return QuietStartTime{*hours, *minutes};
}

std::optional<QuietWindow> QuietModeWindow(std::string_view startTime, std::uint32_t seconds, Instant now) {
  std::optional<QuietStartTime> const start = ParseQuietStartTime(startTime);
  if (!start || seconds < 1 || seconds > kQuietMaximumSeconds) return std::nullopt;
  std::time_t const nowSeconds = static_cast<std::time_t>(now.Microseconds() / TimeInterval::kMicrosecondsPerSecond);
  std::tm local{};
  if (::localtime_r(&nowSeconds, &local) == nullptr) return std::nullopt;
  local.tm_hour = static_cast<int>(start->hours);
  local.tm_min = static_cast<int>(start->minutes);
  local.tm_sec = 0;
  local.tm_isdst = -1;
  std::time_t const startSeconds = ::mktime(&local);
  if (startSeconds == static_cast<std::time_t>(-1)) return std::nullopt;
  QuietWindow window;
  window.start = Instant(0) + TimeInterval::FromSeconds(startSeconds);
  window.end = window.start + TimeInterval::FromSeconds(seconds);
  if (window.end - now > kDay) {
    window.start -= kDay;
    window.end -= kDay;
  }
  return window;
}

bool QuietModeStep(QuietModePorts& ports) {
  if (ports.ActionActive() || !ports.QuietEnabled()) return false;
  Instant now = ports.Now();
  std::optional<QuietWindow> const window = QuietModeWindow(ports.QuietStart(), ports.QuietSeconds(), now);
  if (!window || !window->Contains(now)) return false;
  bool const wasBusy = ports.MarkBusy();
  ports.PauseWork();
  ports.StartQuietModeUI(*window);
  ports.Log("Start quiet mode.");
  while (window->Contains(now)) {
    ports.SleepUninterruptible(kQuietSleepMilliseconds, kQuietSleepSlice);
    if (ports.StopRequested()) break;
    ports.BeginProcessLoop();
    now = ports.Now();
  }
  ports.EndQuietModeUI();
  ports.Log("End quiet mode.");
  ports.ResumeCompliance();
  if (!wasBusy) ports.ClearBusy();
  return true;
}

bool CommandPollTimer::Due(bool enabled, std::uint32_t intervalSeconds, Instant now) {
  if (!enabled) return false;
  bool const due = m_lastPoll > now || now - m_lastPoll > TimeInterval::FromSeconds(intervalSeconds);
  if (due) m_lastPoll = now;
  return due;
}

bool TimeMarkWatch::Regressed(TimeMark now) {
  bool const regressed = now < m_last;
  m_last = now;
  return regressed;
}

void GatherStep(GatherStepPorts& ports) {
  if (!ports.AllowGather()) return;
  bool const action = ports.GatherActionPending();
  bool const mailbox = ports.GatherMailboxPending();
  bool const selected = ports.GatherSelectedPending();
  if (ports.GatherAllPending()) {
    ports.GatherAll();
  } else if (!action && !mailbox && !selected) {
    ports.AutomaticGather(false);
  } else {
    if (mailbox) ports.MarkMailboxToGather();
    if (action) {
      ports.GatherAction();
    } else {
      ports.AutomaticGather(true);
    }
  }
  ports.ClearGatherPending();
}

bool EvaluationCompletionStep(ControlCommand& deferred, bool& powerSave, EvaluationCompletionPorts& ports) {
  bool const adviceEmpty = ports.AdviceListEmpty();
  if (!ports.CycleComplete() && !adviceEmpty) {
    powerSave = false;
    return true;
  }
  ports.SetComplianceEvaluationComplete();
  if ((ports.Quiescent() || adviceEmpty) && ports.StartupNormalSpeed()) ports.EndStartupNormalSpeed();
  switch (deferred.id) {
    case ClientCommandID::None:
    case ClientCommandID::GatherAction:
    case ClientCommandID::GatherHash:
      ports.SendChanges();
      ports.RestartEvaluationIdle();
      ports.SetLogDetail();
      deferred = ControlCommand{};
      break;
    case ClientCommandID::ForceRefresh:
      if (!ports.IgnoreForceRefresh()) {
        ports.SendForcedRefresh();
        ports.RestartEvaluationIdle();
      } else {
        ports.Log(kForceRefreshIgnoredLine);
      }
      deferred = ControlCommand{};
      break;
    default:
      break;
  }
  ports.ResetCreateDeleteCount();
  ports.RefreshSettings();
  ports.RefreshUsageStatistics();
  if (ports.StopRequested()) return false;
  powerSave = ports.Quiescent() && deferred.id == ClientCommandID::None;
  return true;
}

void ApplyUsageStatistics(bool& remembered, bool enabled, UsageStatisticsPorts& ports) {
  if (enabled == remembered) return;
  if (enabled) {
    ports.StartMeasureLogger();
  } else {
    ports.ShutdownMeasureLogger();
  }
  ports.ResetMeasureLogger();
  ports.UseMeasureLogger(enabled);
  if (ports.ProcessTableStarted()) ports.BeginProcessLoop();
  remembered = enabled;
}

void PowerHistoryPass::EndOfPass(PowerHistoryPassPorts& ports) {
  if (!m_initialized) {
    m_initialized = true;
    ports.Initialize();
  }
  ports.ProcessEventsAndMonitors();
}

EvaluationSpeedChange ClientUICheckChange(std::uint32_t speed, bool mainDialogShown, bool acceleratedForUI) {
  bool const shown = mainDialogShown || acceleratedForUI;
  if (speed == 2 && !shown) return EvaluationSpeedChange::ToIdle;
  if (speed == 0 && shown) return EvaluationSpeedChange::ToUI;
  return EvaluationSpeedChange::None;
}

void DownloadsActionsAndOffersStep(ActionWorkPorts& ports) {
  if (ports.HighPriorityActive()) return;
  std::uint64_t actionId = 0;
  bool blocked = false;
  bool const active = ports.ActionActive();
  if (!active) {
    ports.DownloadWork(actionId, blocked);
    if (blocked) ports.TriggerDownloadsBlockedByBusy();
    if (actionId != 0) ports.DownloadsFinished(actionId);
  }
  if (actionId == 0 || active) {
    actionId = ports.CompliancePendingActionId();
    if (actionId != 0) ports.EvaluateActionRelevance(actionId);
  }
  TimeInterval const budget = TimeInterval::FromMilliseconds(ports.ActionWorkMilliseconds());
  ports.Balance();
  ports.ActionWork(actionId, budget);
  ports.Balance();
  ports.OfferWork();
  ports.Balance();
}
