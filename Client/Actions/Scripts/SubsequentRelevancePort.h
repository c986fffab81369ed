#pragma once
// The action scripts' reading of an "x-classify-subsequent-relevance" value: which guard the
// following "x-relevant-when" fields of a message feed. The action scripts implement it and
// start-up installs it (EvaluationServices::SetSubsequentRelevance).

#include <string_view>

class SubsequentRelevancePort {
 public:
  SubsequentRelevancePort() = default;
  SubsequentRelevancePort(SubsequentRelevancePort const&) = delete;
  SubsequentRelevancePort& operator=(SubsequentRelevancePort const&) = delete;
  virtual ~SubsequentRelevancePort() = default;

  // 1 applicability, 2 targeting, 3 expiration, 4 failure; 0 for a text that names none.
  virtual int DetermineSubsequentRelevanceState(std::string_view text) const = 0;
};
