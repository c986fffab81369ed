#include "Client/Evaluation/Background/AdvicePool.h"

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageCache.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Sites/Store/Site.h"

namespace {

AdvicePool* gCurrent = nullptr;
std::unique_ptr<AdvicePool> gProcessPool;

}  // namespace

AdvicePool::AdvicePool(AdviceList& list, Stopwatch::Clock clock)
    : m_list(list),
      m_receiver(list, m_resume),
      m_main(m_receiver),
      m_mergeReceiver(list),
      m_merge(m_mergeReceiver),
      m_evaluation(std::make_unique<BackgroundAdviceEvaluation>(list, m_receiver, m_main, m_merge,
                                                               Data(m_buffer.data(), m_buffer.data() + m_buffer.size()),
                                                               m_resume, clock)),
      m_previous(gCurrent) {
  gCurrent = this;
}

AdvicePool::~AdvicePool() {
  m_evaluation.reset();
  NotationCache::TheNotationCache().ReleaseAll();
  MessageCache::TheMessageCache().ReleaseAll();
  if (gCurrent == this) gCurrent = m_previous;
}

AdvicePool& AdvicePool::TheAdvicePool() {
  if (gCurrent == nullptr) gProcessPool = std::make_unique<AdvicePool>(AdviceList::TheAdviceList());
  return *gCurrent;
}

AdvicePool* AdvicePool::Current() { return gCurrent; }

void AdvicePool::DestroyAll() {
  if (!gProcessPool) return;
  ReleaseAll();
  gProcessPool->StopIdle();
  Site::DestroyAll();
  gProcessPool.reset();
}

void AdvicePool::ReleaseAll() {
  if (gCurrent == nullptr) return;
  IdleInterruptor const stopped(*gCurrent);
  NotationCache::TheNotationCache().ReleaseAll();
  MessageCache::TheMessageCache().ReleaseAll();
  Site::ReleaseAll();
}

void AdvicePool::DeleteSite(Site& site) {
  if (gCurrent == nullptr) {
    Site::DeleteSite(&site);
    return;
  }
  IdleInterruptor const stopped(*gCurrent);
  Site::DeleteSite(&site);
}

bool AdvicePool::DoBackgroundAdviceEvaluation(TimeInterval slice) {
  if (!m_evaluation) return false;
  m_evaluation->SetCalledByIdle(true);
  try {
    m_evaluation->ReadSome(slice);
  } catch (...) {
    m_evaluation->SetCalledByIdle(false);
    throw;
  }
  m_evaluation->SetCalledByIdle(false);
  return m_list.Changed();
}

void AdvicePool::StopIdle() { m_evaluation->Stop(); }

void AdvicePool::StartIdle() { m_evaluation->Start(); }
