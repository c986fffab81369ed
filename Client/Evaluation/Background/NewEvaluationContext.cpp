#include "Client/Evaluation/Background/NewEvaluationContext.h"

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"

NewEvaluationContext::NewEvaluationContext(AdviceList& list, SiteMap* site, std::uint32_t index,
                                           bool evaluatingCorvaneRelevance)
    : m_list(list),
      m_site(SiteMapHolder::GetCurrentSite()),
      m_index(list.CurrentEvaluationIndex()),
      m_evaluatingCorvaneRelevance(list.EvaluatingCorvaneRelevance()) {
  SiteMapHolder::SetCurrentSite(site);
  list.SetCurrentEvaluationIndex(index);
  list.SetEvaluatingCorvaneRelevance(evaluatingCorvaneRelevance);
}

NewEvaluationContext::NewEvaluationContext(AdviceList& list, std::string_view siteURL)
    : m_list(list),
      m_site(SiteMapHolder::GetCurrentSite()),
      m_index(list.CurrentEvaluationIndex()),
      m_evaluatingCorvaneRelevance(list.EvaluatingCorvaneRelevance()) {
  if (siteURL.empty()) return;
  SiteMap* found = nullptr;
  try {
    Site const* const site = Site::FindSite(URL(UTF8Ref(siteURL)));
    if (site != nullptr) found = site->Entry();
  } catch (...) {
    // A text that is no URL names no site.
  }
  SiteMapHolder::SetCurrentSite(found);
}

NewEvaluationContext::~NewEvaluationContext() {
  SiteMapHolder::SetCurrentSite(m_site);
  m_list.SetCurrentEvaluationIndex(m_index);
  m_list.SetEvaluatingCorvaneRelevance(m_evaluatingCorvaneRelevance);
}
