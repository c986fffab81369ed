#pragma once
// The pacing of background evaluation on the agent's main thread. On every pass the service loop
// asks PendingWork whether a slice may run now and, when it may, runs one with Evaluate. Between
// slices the manager gives way to high-priority programs, slows down for trickle programs,
// measures complete evaluation cycles, charges the main thread's time to activity categories,
// chooses the evaluation speed and which sites take part, and keeps the last command and report
// times across restarts. It owns the agent's inspector context. One instance, made at start-up
// over the agent's services; main thread only.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "Client/Evaluation/Background/EvaluationStateFile.h"
#include "Client/InspectorContexts/ZelnorContext.h"
#include "Client/Logging/PowerHistory/Ports/EvaluationSleepPort.h"
#include "Core/Stopwatch.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"

class AdvicePool;
class EvaluationControlPort;
class PowerHistory;
class ProcessWatch;
class TimingInspectorInterrupterPortHelper;
struct TrackingLogEntry;

class EvaluationManager : public EvaluationSleepPort {
 public:
  // Activity categories: indices into the category times.
  enum Category : std::uint32_t {
    kTotal = 0,
    kSleep = 1,
    kRelaySelect = 2,
    kGather = 3,
    kQuietMode = 4,
    kArchive = 5,
    kAPI = 6,
    kAction = 7,
    kRelevance = 8,
    kProperty = 9,
    kReport = 10,
    kClientQuery = 11,
    kOther = 12,
  };
  static constexpr std::uint32_t kCategoryCount = 13;
  static constexpr std::uint32_t kCycleRing = 10;
  // Process-table reloads during evaluation are at least this far apart.
  static constexpr TimeInterval kProcessTableRefresh = TimeInterval(5'000'000);

  struct Services {
    // The control manager: the timing port's controller, and its own sleep and stop request.
    TimingInspectorInterrupterPortHelper* controller = nullptr;
    EvaluationControlPort* control = nullptr;
    ProcessWatch* processes = nullptr;
    AdvicePool* pool = nullptr;
    // The folder of "__EMSerialization".
    FileLocation globalFolder;
    Stopwatch::Clock clock = &TimeMark::Now;
    // The context's CPU reading; tests give their own.
    TimingInspectorInterrupterPort::CpuTimeReader cpuTime = &TimingInspectorInterrupterPort::ReadProcessCpuTime;
  };

  // Becomes the instance until it is destroyed; publishes its context as the agent's.
  explicit EvaluationManager(Services const& services);
  EvaluationManager(EvaluationManager const&) = delete;
  EvaluationManager& operator=(EvaluationManager const&) = delete;
  ~EvaluationManager() override;

  // NoEvaluationService before start-up made one.
  static EvaluationManager& The();
  // Null before start-up made one.
  static EvaluationManager* Current();

  bool PendingWork();
  void Evaluate();

  void GoIdle();
  void GoNormal();
  void GoUI();
  void GoFastHashVerify();

  void RestartIdle(bool resetResume);
  void RestartNormal();
  void ProcessActionSite(bool goNormal);
  void SetProcessingAction();
  void UpdateProcessingAction();
  bool GetProcessingAction() const;

  // Charges the time since the last switch to the current category and makes the given one
  // current; the previous current category. A category beyond 12 changes nothing.
  std::uint32_t StartEvaluationTimeInterval(std::uint32_t category);
  void SetLastCommandTime();
  void SetLastReportTime(Instant time);
  void SaveEvaluationStates();
  void SetPowerHistory(PowerHistory* history);
  // A sleep of the machine, as the power history reports it: the cycle stopwatch stands still
  // and the time is charged to the sleep category; the wake restarts both as they were.
  void SystemSuspending() override;
  void SystemResumed() override;

  // The statistics, for the inspectors.
  static TimeInterval SGetMaxCycleTimeInterval();
  static TimeInterval SGetAvgCycleTimeInterval();
  static TimeInterval const* SGetEvaluationTimeIntervals();
  static Instant SGetLastCommandTime();
  static Instant SGetLastReportTime();
  static TrackingLogEntry const* SGetTrackingLog(unsigned& count);

  ZelnorContext& Context() { return m_context; }
  bool CycleBoundaryReached() const { return m_cycleBoundaryReached; }
  bool CleanCycleCompleted() const { return m_cleanCycleCompleted; }
  // Something happened during the cycle under way (an action completed, a relay was selected,
  // ...): the cycle does not count as a clean one.
  void SetCycleDisturbed() { m_cycleDisturbed = true; }
  bool CycleDisturbed() const { return m_cycleDisturbed; }
  bool StartupNormalSpeed() const { return m_startupNormalSpeed; }
  void SetStartupNormalSpeed(bool value) { m_startupNormalSpeed = value; }
  std::uint32_t CurrentCategory() const { return m_currentCategory; }
  std::uint32_t SavedCategory() const { return m_savedCategory; }
  void SetSavedCategory(std::uint32_t category) { m_savedCategory = category; }
  std::int32_t CycleCount() const { return m_cycleCount; }
  TimeInterval MaxCycleTime() const { return m_maxCycleTime; }
  TimeInterval AvgCycleTime() const { return m_avgCycleTime; }
  std::array<TimeInterval, kCategoryCount> const& CategoryTimes() const { return m_categoryTimes; }
  EvaluationStateFile::Times const& SavedTimes() const { return m_times; }
  std::uint32_t TrickleSleep() const { return m_trickleSleep; }

 private:
  void ApplySpeed(std::uint8_t speed, std::uint32_t sleepMs, std::uint32_t workMs, std::uint32_t trickleSleep);
  void SetSitesEvaluated(bool allSites);
  void SleepIdle();
  void Balance();
  TimeInterval BackgroundTime() const;
  void CycleCompleted();

  Services m_services;
  bool m_atFirstSite = true;
  bool m_wasAtFirstSite = true;
  bool m_cycleDisturbed = false;
  bool m_cleanCycleCompleted = true;
  bool m_cycleBoundaryReached = false;
  bool m_processTableFresh = true;
  bool m_highPriorityPaused = false;
  bool m_startupNormalSpeed = false;
  std::uint32_t m_trickleSleep = 32;
  TimeInterval m_lastProcessTableRefresh;
  ZelnorContext m_context;
  ClientCpuBudget m_budget;
  Stopwatch m_cycleStopwatch;
  TimeInterval m_maxCycleTime;
  TimeInterval m_avgCycleTime;
  std::array<TimeInterval, kCycleRing> m_cycleTimes{};
  std::int32_t m_cycleCount = 0;
  std::int32_t m_nextCycleSlot = 0;
  EvaluationStateFile::Times m_times;
  Stopwatch m_categoryStopwatch;
  std::uint32_t m_currentCategory = kOther;
  std::uint32_t m_savedCategory = 0;
  std::array<TimeInterval, kCategoryCount> m_categoryTimes{};
  std::string m_trickleProcess;
  bool m_cpuFailureLogged = false;
  InspectorContext* m_previousContext;
  EvaluationManager* m_previous;
};
