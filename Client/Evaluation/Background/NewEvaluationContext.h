#pragma once
// Makes a site the one whose content is being evaluated, for the site inspectors, and sets the
// advice list's current evaluation index and whether an id's relevance is being evaluated; the
// previous three come back when it ends. Main thread only.

#include <cstdint>
#include <string_view>

class AdviceList;
class SiteMap;

class NewEvaluationContext {
 public:
  NewEvaluationContext(AdviceList& list, SiteMap* site, std::uint32_t index, bool evaluatingCorvaneRelevance);
  // The site of that URL, or none when no site has it; an empty text changes nothing. Index and
  // flag stay.
  NewEvaluationContext(AdviceList& list, std::string_view siteURL);
  NewEvaluationContext(NewEvaluationContext const&) = delete;
  NewEvaluationContext& operator=(NewEvaluationContext const&) = delete;
  ~NewEvaluationContext();

 private:
  AdviceList& m_list;
  SiteMap* m_site;
  std::uint32_t m_index;
  bool m_evaluatingCorvaneRelevance;
};
