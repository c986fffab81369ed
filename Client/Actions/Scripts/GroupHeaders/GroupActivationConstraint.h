#pragma once
// What the evaluation of a multiple-action group keeps when none of its sub-actions passes its
// activation test: for each failing sub-action, which expression failed, in which site and for
// which content message, so that later passes evaluate only these. The texts are shared, since a
// group of many sub-actions usually repeats one expression and one site. At most ten distinct
// expressions are kept; an eleventh marks the record too large to use.
//
// Also the two readers of decimal numbers from raw bytes, and the classification of an
// "x-classify-subsequent-relevance" value.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Scripts/SubsequentRelevancePort.h"
#include "Core/Bytes.h"

struct SubActionActivationConstraint {
  std::uint64_t corvaneContext = 0;
  std::uint32_t subActionOffset = 0;
  std::uint32_t siteIndex = 0;
  std::uint32_t relevanceIndex = 0;
};

class GroupActivationConstraint {
 public:
  static constexpr std::size_t kMostExpressions = 10;

  void AddSubAction(std::uint64_t corvaneContext, std::uint32_t subActionOffset, std::string_view site,
                    std::string_view expression);

  std::size_t Count() const { return subActions.size(); }
  std::uint64_t GetCorvaneContext(std::uint32_t i) const { return subActions[i].corvaneContext; }
  std::uint32_t GetSubActionOffset(std::uint32_t i) const { return subActions[i].subActionOffset; }
  std::string_view GetSiteContext(std::uint32_t i) const { return siteContexts[subActions[i].siteIndex]; }
  std::string_view GetRelevanceExpression(std::uint32_t i) const {
    return relevanceExpressions[subActions[i].relevanceIndex];
  }

  std::vector<std::string> relevanceExpressions;
  std::vector<std::string> siteContexts;
  std::vector<SubActionActivationConstraint> subActions;
  bool tooMany = false;
};

// Lenient: blanks anywhere are skipped; any other non-digit, no input or a value past 64 bits
// gives 0.
std::uint64_t ConstDataToUint64(ConstData bytes);
// Strict: digits only. Empty input stores 0 and answers false; a non-digit or a value past 64
// bits answers false and leaves the value alone.
bool ConstDataToUint64(ConstData bytes, std::uint64_t& value);

// 2 "Targeting", 3 "Expiration", 4 "Failure", 1 "Applicability", compared exactly; 0 otherwise.
std::uint32_t DetermineSubsequentRelevanceState(ConstData bytes);

// The classification as the background evaluation asks for it; start-up installs one.
class ActionSubsequentRelevance : public SubsequentRelevancePort {
 public:
  int DetermineSubsequentRelevanceState(std::string_view text) const override;
};
