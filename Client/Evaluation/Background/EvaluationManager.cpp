/*
 * Decides pass by pass whether a slice of evaluation may run, runs it through the advice pool, and
 * keeps the timing around it. PendingWork must come before Evaluate, which relies on the
 * first-site flag it sets. Cycles are recognised by the pool's return to the first site, so the
 * methods that restart evaluation or change its sites also reset the cycle flags. Speeds and
 * statistics reach the inspectors through the owned context, which holds plain function pointers
 * back to the current manager.
 */
#include "Client/Evaluation/Background/EvaluationManager.h"

#include <exception>

#include "Client/Actions/Manager/ActionEvaluationPort.h"
#include "Client/Daemon/ControlManager/Ports/EvaluationControlPort.h"
#include "Client/Evaluation/Background/AdvicePool.h"
#include "Client/Evaluation/Background/EasyBackgroundReceiver.h"
#include "Client/Evaluation/Background/EvaluationLog.h"
#include "Client/Evaluation/Background/EvaluationServices.h"
#include "Client/Evaluation/Background/ProcessWatch.h"
#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Relays/Registration/Ports/RegistrationPort.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/Store/Site.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"

namespace {

using MacintoshPlatform::OptionsManager;

EvaluationManager* gManager = nullptr;

// Tests all four service pointers although it returns just one, because the other methods use them
// without a test. It runs while the context is being built, so a missing service throws before the
// constructor body publishes anything.
TimingInspectorInterrupterPortHelper& Controller(EvaluationManager::Services const& services) {
  if (services.controller == nullptr || services.control == nullptr || services.processes == nullptr ||
      services.pool == nullptr)
    throw NoEvaluationService("evaluation manager's services");
  return *services.controller;
}

}  // namespace

EvaluationManager::EvaluationManager(Services const& services)
    : m_services(services),
      m_context(Controller(services), services.clock, services.cpuTime),
      m_budget(m_context),
      m_cycleStopwatch(services.clock),
      m_categoryStopwatch(services.clock),
      m_previousContext(AdviceListReceiver::context),
      m_previous(gManager) {
  // The initialisers have already kept the earlier manager and context, so overwriting both here
  // loses nothing and the destructor can put them back.
  gManager = this;
  AdviceListReceiver::context = &m_context;
  m_context.maxCycleTime = &SGetMaxCycleTimeInterval;
  m_context.avgCycleTime = &SGetAvgCycleTimeInterval;
  m_context.evaluationTimeIntervals = &SGetEvaluationTimeIntervals;
  m_context.lastCommandTime = &SGetLastCommandTime;
  m_context.lastReportTime = &SGetLastReportTime;
  m_context.trackingLog = &SGetTrackingLog;
  // Evaluation first covers the action sites.
  m_services.pool->Resume().processingAction = true;
  // Without a folder the saved times keep their defaults.
  if (!m_services.globalFolder.Path().empty())
    EvaluationStateFile::Read(m_services.globalFolder, m_times, ClientFileRetryLog::The());
  m_categoryTimes.fill(TimeInterval());
  m_categoryStopwatch.Reset();
  m_categoryStopwatch.Start();
  m_cycleStopwatch.Reset();
  m_cycleStopwatch.Start();
  GoNormal();
}

EvaluationManager::~EvaluationManager() {
  AdviceListReceiver::context = m_previousContext;
  // If another manager has become current since, the pointer is left to that one.
  if (gManager == this) gManager = m_previous;
}

EvaluationManager* EvaluationManager::Current() { return gManager; }

EvaluationManager& EvaluationManager::The() {
  if (gManager == nullptr) throw NoEvaluationService("evaluation manager");
  return *gManager;
}

TimeInterval EvaluationManager::BackgroundTime() const { return m_services.pool->Evaluation().BackgroundTime(); }

void EvaluationManager::Balance() { m_budget.Balance(); }

void EvaluationManager::SleepIdle() { m_services.control->Sleep(OptionsManager::GetSleepIdle()); }

// ---- Speeds

void EvaluationManager::ApplySpeed(std::uint8_t speed, std::uint32_t sleepMs, std::uint32_t workMs,
                                   std::uint32_t trickleSleep) {
  // The speed is recorded in the options as well as applied to the context. Sleep and work times
  // are in milliseconds while the interrupt option is in seconds, hence the factor: 2 becomes
  // 2000.
  OptionsManager::SetEvaluationSpeed(static_cast<OptionsManager::EvaluationSpeed>(speed));
  m_context.SetInterruptSleepTimes(sleepMs, workMs, OptionsManager::GetInterruptSeconds() * 1000,
                                   OptionsManager::GetEntitlement(), OptionsManager::GetUseCpuTime());
  // Kept here too, because PendingWork gives it to the context again whenever a trickle program is
  // found.
  m_trickleSleep = trickleSleep;
  m_context.SetTrickleSleep(trickleSleep);
}

void EvaluationManager::GoIdle() {
  ApplySpeed(OptionsManager::kIdle, OptionsManager::GetSleepIdle(), OptionsManager::GetWorkIdle(),
             OptionsManager::GetSlowTrickleSleep());
}

void EvaluationManager::GoNormal() {
  ApplySpeed(OptionsManager::kNormal, OptionsManager::GetSleepNormal(), OptionsManager::GetWorkNormal(), 1);
}

void EvaluationManager::GoUI() {
  ApplySpeed(OptionsManager::kUI, OptionsManager::GetSleepUI(), OptionsManager::GetWorkUI(), 1);
}

void EvaluationManager::GoFastHashVerify() {
  ApplySpeed(OptionsManager::kFastHashVerify, OptionsManager::GetSleepFastHashVerify(),
             OptionsManager::GetWorkFastHashVerify(), 1);
}

// ---- Passes

void EvaluationManager::CycleCompleted() {
  TimeInterval const length = m_cycleStopwatch.ElapsedTime();
  // A cycle that measured no time is left out of the statistics, but still counts as a completed
  // cycle below.
  if (length > TimeInterval()) {
    if (length > m_maxCycleTime) m_maxCycleTime = length;
    m_cycleTimes[m_nextCycleSlot] = length;
    m_nextCycleSlot = (m_nextCycleSlot + 1) % static_cast<std::int32_t>(kCycleRing);
    // The count stops at 10, the size of the ring. Until then slots 0 to count - 1 are the filled
    // ones, so the sum below reads no empty slot: after three cycles of 2, 4 and 6 s the average
    // is 12 / 3 = 4 s. From the eleventh cycle on, the oldest length is overwritten.
    if (m_cycleCount <= 9) ++m_cycleCount;
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < m_cycleCount; ++i) sum += m_cycleTimes[i].Microseconds();
    m_avgCycleTime = TimeInterval(sum / m_cycleCount);
  }
  m_cycleBoundaryReached = true;
  m_wasAtFirstSite = m_atFirstSite;
  // A disturbance spoils only the cycle in which it was reported. The flag is cleared at that
  // cycle's end, so the next one can count as clean again.
  if (m_cycleDisturbed)
    m_cycleDisturbed = false;
  else
    m_cleanCycleCompleted = true;
  m_cycleStopwatch.Reset();
  m_cycleStopwatch.Start();
  if (!m_cpuFailureLogged && m_context.CpuTimeUnavailable()) {
    m_cpuFailureLogged = true;
    EvaluationLog::Client("CPU usage timer failed, switching to elapsed time.");
  }
}

bool EvaluationManager::PendingWork() {
  AdvicePool& pool = *m_services.pool;
  // Cleared on every pass, so a clean completion can be seen only until the next call.
  m_cleanCycleCompleted = false;
  m_atFirstSite = pool.BackGroundAdviceEvaluationAtFirstSite();
  // A cycle ends on the step from another site back to the first, not while evaluation stays
  // there. With first-site readings of yes, no, no, yes, only the last pass completes one. The
  // boundary flag keeps a second completion from being counted before a slice has run.
  if (m_atFirstSite && !m_wasAtFirstSite && !m_cycleBoundaryReached) {
    // The pass that completes a cycle runs no slice.
    CycleCompleted();
    return false;
  }
  m_wasAtFirstSite = m_atFirstSite;
  if (pool.BackGroundAdviceEvaluationStopped()) {
    SleepIdle();
    return false;
  }
  Balance();
  ProcessWatch& processes = *m_services.processes;
  if (m_atFirstSite) {
    // A true result means the table was reloaded, and only then is the high-priority state worked
    // out again.
    if (processes.BeginLoop(&m_budget)) {
      m_processTableFresh = true;
      OptionsManager::SetHighPriorityActive(!processes.HighPriorityProcessActive().empty());
    }
    m_lastProcessTableRefresh = BackgroundTime();
  }
  // The state is read from the options, so a program that Evaluate found in the middle of a cycle
  // holds back the next pass as well.
  if (OptionsManager::GetHighPriorityActive()) {
    // Logs the pause once, however many passes it lasts.
    if (!m_highPriorityPaused) {
      m_highPriorityPaused = true;
      IdleInterruptor const stopped(pool);
      EMsg::DebugMessage("High Priority Process Found : " + processes.HighPriorityProcessActive());
      EMsg::Pausing();
    }
    SleepIdle();
    return false;
  }
  if (m_highPriorityPaused) {
    EMsg::Resuming();
    m_highPriorityPaused = false;
  }
  // Conflicts and trickle programs are worked out only at the first site. A table reloaded by
  // Evaluate during a cycle keeps its fresh mark until then, as does one reloaded just before a
  // high-priority pause, which returns above this point.
  if (m_atFirstSite && m_processTableFresh) {
    m_processTableFresh = false;
    processes.RefreshConflictTable();
    processes.RefreshTrickleConflictTable();
    m_trickleProcess = processes.TrickleProcessActive();
    if (!m_trickleProcess.empty()) EMsg::DebugMessage("Trickle Process Running : " + m_trickleProcess);
  }
  // Trickle mode is set anew on each pass that gets this far, so it ends by itself once the name
  // is empty. While a trickle program runs, the slice still takes place, but after an idle sleep.
  m_context.SetTrickle(false);
  if (!m_trickleProcess.empty()) {
    m_context.SetTrickle(true);
    m_context.SetTrickleSleep(m_trickleSleep);
    SleepIdle();
  }
  return true;
}

void EvaluationManager::Evaluate() {
  AdvicePool& pool = *m_services.pool;
  try {
    // Slices at the first site pass on the current background time, against which the periods
    // judge whether something was already evaluated in this cycle.
    if (m_atFirstSite) EasyBackgroundReceiver::UpdateChangeTime(BackgroundTime());
    Balance();
    // The time is noted only after a refresh went through, so one that threw is tried again in the
    // next slice. The test is strict: after a refresh at 12 s, a slice at exactly 17 s does not
    // reload.
    if (BackgroundTime() - m_lastProcessTableRefresh > kProcessTableRefresh) {
      try {
        ProcessWatch& processes = *m_services.processes;
        if (processes.BeginLoop(&m_budget)) {
          m_processTableFresh = true;
          OptionsManager::SetHighPriorityActive(!processes.HighPriorityProcessActive().empty());
        }
        m_lastProcessTableRefresh = BackgroundTime();
      } catch (ControlAction const&) {
      } catch (ExitAction const&) {
        throw;
      } catch (...) {
        EvaluationLog::Client("Unhandled error updating Process Table: " +
                              DescribeStoreError(std::current_exception()));
      }
    }
    Balance();
    pool.DoBackgroundAdviceEvaluation(m_context.GetWorkTime());
    // Reached only when the slice returned normally. One cut short by an exception leaves the flag
    // set, and while it stands PendingWork completes no further cycle.
    m_cycleBoundaryReached = false;
    Balance();
  } catch (ExitAction const&) {
    m_services.control->SetStopRequest(EvaluationControlPort::kStopExitRequested);
  } catch (ControlAction const&) {
    // A command or message waits: the slice just ends.
  } catch (...) {
    // An unexpected exception becomes a stop request to the control manager.
    EvaluationLog::Client("Unhandled error in background evaluation: " + DescribeStoreError(std::current_exception()));
    EMsg::UnexpectedEvaluationException();
    m_services.control->SetStopRequest(EvaluationControlPort::kStopEvaluationFailed);
  }
}

// ---- Which sites

void EvaluationManager::SetSitesEvaluated(bool allSites) {
  // Overwrites the flag of every site in the list. Action sites take part either way; the argument
  // decides about the others.
  for (Site* site = Site::m_list; site != nullptr; site = site->Next())
    site->SetEvaluate(allSites || site->Type().IsAction());
}

void EvaluationManager::RestartIdle(bool resetResume) {
  AdvicePool& pool = *m_services.pool;
  {
    IdleInterruptor const stopped(pool);
    if (resetResume) pool.ResetResumeState();
    // Read after the reset, so the choice follows the state the reset left behind. If actions are
    // being processed and nothing was reset, only action sites take part and the speed stays as it
    // was.
    bool const processingAction = pool.Resume().processingAction;
    SetSitesEvaluated(!processingAction || resetResume);
    if (!processingAction) {
      if (m_startupNormalSpeed) {
        EMsg::VerboseMessage("EvaluationManager::Restart NormalLock All");
        GoNormal();
      } else {
        EMsg::VerboseMessage("EvaluationManager::Restart Idle All");
        GoIdle();
      }
    }
  }
  m_cycleBoundaryReached = false;
  // Takes the position as it now stands, so that a jump to the first site caused by the restart is
  // not mistaken for a finished cycle.
  m_wasAtFirstSite = pool.BackGroundAdviceEvaluationAtFirstSite();
}

void EvaluationManager::RestartNormal() {
  AdvicePool& pool = *m_services.pool;
  EMsg::DebugMessage("EvaluationManager::Restart Fast Action Only");
  {
    IdleInterruptor const stopped(pool);
    pool.ResetResumeState();
    SetSitesEvaluated(true);
    GoNormal();
  }
  m_cycleBoundaryReached = false;
  m_wasAtFirstSite = pool.BackGroundAdviceEvaluationAtFirstSite();
}

// Unlike the two restarts, this keeps the resume state and only narrows evaluation to the action
// sites.
void EvaluationManager::ProcessActionSite(bool goNormal) {
  AdvicePool& pool = *m_services.pool;
  {
    IdleInterruptor const stopped(pool);
    SetSitesEvaluated(false);
    if (goNormal) GoNormal();
  }
  m_cycleBoundaryReached = false;
  m_wasAtFirstSite = pool.BackGroundAdviceEvaluationAtFirstSite();
}

void EvaluationManager::SetProcessingAction() {
  m_services.pool->Resume().processingAction = true;
  EMsg::DebugMessage("EvaluationManager::SetProcessingAction (on)");
  SetSitesEvaluated(false);
}

void EvaluationManager::UpdateProcessingAction() {
  ResumeState& resume = m_services.pool->Resume();
  bool processing = false;
  // A pending resume counts once: it turns processing on for this call, and the next call goes by
  // the action manager's own state.
  if (resume.actionResumePending) {
    resume.actionResumePending = false;
    processing = true;
  } else {
    ActionEvaluationPort const& actions = EvaluationServices::ActionManager();
    processing = actions.CreateDeleteCount() != 0 || actions.IsActiveAction();
  }
  if (processing != resume.processingAction)
    EMsg::DebugMessage(processing ? "EvaluationManager::UpdateProcessingAction (on)"
                                  : "EvaluationManager::UpdateProcessingAction (off)");
  resume.processingAction = processing;
}

bool EvaluationManager::GetProcessingAction() const { return m_services.pool->Resume().processingAction; }

// ---- Categories and times

std::uint32_t EvaluationManager::StartEvaluationTimeInterval(std::uint32_t category) {
  std::uint32_t const previous = m_currentCategory;
  // Returns before the stopwatch is touched, so the running time still goes to the current
  // category.
  if (category > kOther) return previous;
  TimeInterval const elapsed = m_categoryStopwatch.ElapsedTime();
  if (elapsed > TimeInterval()) {
    // Time is booked twice, in the total and in its category: 300 ms of kAction add 300 ms to
    // both.
    m_categoryTimes[kTotal] += elapsed;
    m_categoryTimes[m_currentCategory] += elapsed;
    m_currentCategory = category;
  }
  m_categoryStopwatch.Reset();
  m_categoryStopwatch.Start();
  return previous;
}

void EvaluationManager::SetLastCommandTime() {
  Instant const date = EvaluationServices::Registration().GetApparentServerDate();
  // Moves forward only; an apparent server date earlier than the stored one is ignored.
  if (date > m_times.lastCommand) m_times.lastCommand = date;
}

void EvaluationManager::SetLastReportTime(Instant time) {
  if (time > m_times.lastReport) m_times.lastReport = time;
}

void EvaluationManager::SaveEvaluationStates() { EvaluationStateFile::Save(m_services.globalFolder, m_times); }

void EvaluationManager::SetPowerHistory(PowerHistory* history) { m_context.SetPowerHistory(history); }

void EvaluationManager::SystemSuspending() {
  m_cycleStopwatch.Stop();
  // The time up to now goes to the category that was active, which is kept for the wake to
  // restore.
  m_savedCategory = StartEvaluationTimeInterval(kSleep);
}

void EvaluationManager::SystemResumed() {
  m_cycleStopwatch.Start();
  StartEvaluationTimeInterval(m_savedCategory);
}

// Static, so that the context can hold them as plain function pointers. Those that go through
// The() throw when no manager exists.
TimeInterval EvaluationManager::SGetMaxCycleTimeInterval() { return The().m_maxCycleTime; }
TimeInterval EvaluationManager::SGetAvgCycleTimeInterval() { return The().m_avgCycleTime; }
TimeInterval const* EvaluationManager::SGetEvaluationTimeIntervals() { return The().m_categoryTimes.data(); }
Instant EvaluationManager::SGetLastCommandTime() { return The().m_times.lastCommand; }
Instant EvaluationManager::SGetLastReportTime() { return The().m_times.lastReport; }
TrackingLogEntry const* EvaluationManager::SGetTrackingLog(unsigned& count) {
  return ClientContentEvaluationTimer::GetLog(count);
}
