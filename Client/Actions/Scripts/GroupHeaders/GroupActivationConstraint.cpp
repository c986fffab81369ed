#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"

#include <algorithm>
#include <limits>

namespace {

// Appends the digit, false when the value would pass 64 bits.
bool Accumulate(std::uint64_t& value, unsigned char digit) {
  std::uint64_t const add = digit - '0';
  if (value > (std::numeric_limits<std::uint64_t>::max() - add) / 10) return false;
  value = value * 10 + add;
  return true;
}

std::size_t IndexOf(std::vector<std::string> const& texts, std::string_view text) {
  return std::size_t(std::find(texts.begin(), texts.end(), text) - texts.begin());
}

}  // namespace

void GroupActivationConstraint::AddSubAction(std::uint64_t corvaneContext, std::uint32_t subActionOffset,
                                             std::string_view site, std::string_view expression) {
  std::size_t const relevance = IndexOf(relevanceExpressions, expression);
  if (!relevanceExpressions.empty() && relevance >= kMostExpressions) {
    tooMany = true;
    return;
  }
  if (relevance == relevanceExpressions.size()) relevanceExpressions.emplace_back(expression);
  std::size_t const siteIndex = IndexOf(siteContexts, site);
  if (siteIndex == siteContexts.size()) siteContexts.emplace_back(site);
  subActions.push_back({corvaneContext, subActionOffset, std::uint32_t(siteIndex), std::uint32_t(relevance)});
}

std::uint64_t ConstDataToUint64(ConstData bytes) {
  std::uint64_t value = 0;
  for (unsigned char const byte : bytes) {
    if (byte == ' ') continue;
    if (byte < '0' || byte > '9' || !Accumulate(value, byte)) return 0;
  }
  return value;
}

bool ConstDataToUint64(ConstData bytes, std::uint64_t& value) {
  if (bytes.empty()) {
    value = 0;
    return false;
  }
  std::uint64_t read = 0;
  for (unsigned char const byte : bytes)
    if (byte < '0' || byte > '9' || !Accumulate(read, byte)) return false;
  value = read;
  return true;
}

std::uint32_t DetermineSubsequentRelevanceState(ConstData bytes) {
  std::string_view const text = bytes.AsStringView();
  if (text == "Targeting") return 2;
  if (text == "Expiration") return 3;
  if (text == "Failure") return 4;
  if (text == "Applicability") return 1;
  return 0;
}

int ActionSubsequentRelevance::DetermineSubsequentRelevanceState(std::string_view text) const {
  return int(::DetermineSubsequentRelevanceState(ConstData(text)));
}
