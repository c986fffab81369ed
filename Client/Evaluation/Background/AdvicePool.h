#pragma once
// The machinery of background evaluation over the advice list: the walker with its read buffer,
// its resume state, the evaluating reader and the merging reader. One pool is current at a time:
// the agent's, made on first use over the process's advice list, or one a test makes over its
// own. Main thread only.

#include <array>
#include <memory>

#include "Client/Evaluation/Background/BackgroundAdviceEvaluation.h"
#include "Client/Evaluation/Background/EasyBackgroundReceiver.h"
#include "Client/Evaluation/Background/ResumeState.h"
#include "Client/Evaluation/ContentStore/AdviceListMaker.h"
#include "Client/Evaluation/ContentStore/AdviceListPorts.h"
#include "Client/Evaluation/ContentStore/MergeBackgroundReceiver.h"

class AdviceList;
class Site;

class AdvicePool : public AdvicePoolIdle {
 public:
  static constexpr std::size_t kBufferSize = 4096;

  // Becomes the current pool until it is destroyed; the clock paces the slices.
  explicit AdvicePool(AdviceList& list, Stopwatch::Clock clock = &TimeMark::Now);
  AdvicePool(AdvicePool const&) = delete;
  AdvicePool& operator=(AdvicePool const&) = delete;
  ~AdvicePool() override;

  // The current pool, made over the process's advice list when there is none.
  static AdvicePool& TheAdvicePool();
  // Null when there is none.
  static AdvicePool* Current();
  // Releases and destroys the pool made by TheAdvicePool.
  static void DestroyAll();
  // Stops evaluation for the duration and releases the notation, message and site caches.
  static void ReleaseAll();
  // Stops evaluation for the duration and deletes the site; failures are dropped.
  static void DeleteSite(Site& site);

  // One slice of the given length; the advice list's changed flag.
  bool DoBackgroundAdviceEvaluation(TimeInterval slice);
  void StopIdle() override;
  void StartIdle() override;
  bool BackGroundAdviceEvaluationStopped() const { return m_evaluation->Stopped(); }
  bool BackGroundAdviceEvaluationAtFirstSite() const { return m_evaluation->AtFirstSite(); }
  bool InSiteLoop() const { return m_evaluation->AtFirstSite(); }
  bool MergeInProgress() const { return m_evaluation->MergeInProgress(); }
  Site* CurrentIdleSite() const { return m_evaluation->CurrentSite(); }
  bool GetCalledByIdle() const { return m_evaluation->CalledByIdle(); }
  void SetCalledByIdle(bool value) { m_evaluation->SetCalledByIdle(value); }
  void ResetResumeState() { m_evaluation->ResetResumeState(); }
  void ClearCaches(bool all) { m_receiver.ClearCaches(all); }

  ResumeState& Resume() { return m_resume; }
  BackgroundAdviceEvaluation& Evaluation() { return *m_evaluation; }
  AdviceList& List() const { return m_list; }

 private:
  AdviceList& m_list;
  std::array<unsigned char, kBufferSize> m_buffer{};
  ResumeState m_resume;
  EasyBackgroundReceiver m_receiver;
  AdviceListMaker m_main;
  MergeBackgroundReceiver m_mergeReceiver;
  AdviceListMaker m_merge;
  std::unique_ptr<BackgroundAdviceEvaluation> m_evaluation;
  AdvicePool* m_previous;
};

// Stops idle evaluation for its lifetime: the position is recorded and the file closed at the
// start, and evaluation may go on at the end.
class IdleInterruptor {
 public:
  explicit IdleInterruptor(AdvicePool& pool) : m_pool(pool) { m_pool.StopIdle(); }
  IdleInterruptor(IdleInterruptor const&) = delete;
  IdleInterruptor& operator=(IdleInterruptor const&) = delete;
  ~IdleInterruptor() { m_pool.StartIdle(); }

 private:
  AdvicePool& m_pool;
};
