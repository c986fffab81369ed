/*
 * Decides which message states go into a report, from plain facts and without touching sites or
 * files. A type is first classified from the message's shape, stored as one bit of the state word,
 * and later read back for the two report decisions. Both decisions test the message's flags first
 * and its type last.
 */
#include "Client/Reports/ReportManager/ReportContents.h"

#include "Strings/StringOperations.h"

CorvaneType ClassifyCorvane(CorvaneShape const& shape) {
  if (!shape.readable) return CorvaneType::Content;
  if (shape.newStyleAnalysis) return CorvaneType::NewStyleAnalysis;
  if (shape.analysisTemplate) return CorvaneType::AnalysisTemplate;
  // Exactly one part is required: the same action part beside a second one falls through to
  // Content.
  if (shape.type == "multipart" && shape.subtype == "related" && shape.parts == 1 &&
      shape.firstPartType == "application" && shape.firstPartSubtype == "x-zelnor-itclient-action")
    return CorvaneType::Action;
  if (shape.type == "application" && shape.subtype == "x-zelnor-itclient-analysis")
    return CorvaneType::OldStyleAnalysis;
  return CorvaneType::Content;
}

std::uint16_t WithCorvaneType(std::uint16_t state, CorvaneType type) {
  // The first type stored wins: 0x21 already holds Content, so adding Action leaves it 0x21, while
  // 0x01 becomes 0x11.
  if ((state & kCorvaneTypeMask) != 0) return state;
  return std::uint16_t(state | std::uint16_t(type));
}

CorvaneType CorvaneTypeOf(std::uint16_t state) {
  switch (state & kCorvaneTypeMask) {
    case 0x08: return CorvaneType::OldStyleAnalysis;
    case 0x10: return CorvaneType::Action;
    case 0x20: return CorvaneType::Content;
    case 0x40: return CorvaneType::NewStyleAnalysis;
    case 0x80: return CorvaneType::AnalysisTemplate;
    default: return CorvaneType::Unknown;
  }
}

bool CorvaneWithinReport(bool full, CorvaneFacts const& message, std::uint32_t rangeStart) {
  if (!full) return message.userNotify;
  // With rangeStart 9, a state last reported in 8 is left out and one from 9 is restated.
  if (!message.userNotify && message.reportSequence < rangeStart) return false;
  // A message never relevant has nothing to restate, unless it changed since the last report.
  return message.relevant || message.everNotRelevant || message.userNotify;
}

bool ReportThisCorvane(bool full, CorvaneFacts const& message, std::uint32_t rangeStart,
                       bool activationsCompatible) {
  if (!CorvaneWithinReport(full, message, rangeStart)) return false;
  if (!message.siteKnown || !message.actionTypeSite) return true;
  if (StartsWithIgnoringCase(UTF8Ref(message.fileName), UTF8Ref(cQuestionFile))) return false;
  switch (message.type) {
    case CorvaneType::NewStyleAnalysis: return !activationsCompatible;
    case CorvaneType::AnalysisTemplate: return activationsCompatible;
    case CorvaneType::OldStyleAnalysis:
    case CorvaneType::Action: return false;
    default: return !message.multiActionGroupMember;
  }
}

bool ReportThisProblematicCorvane(CorvaneFacts const& notation, bool activationsCompatible) {
  // A past not-relevant date is enough by itself; otherwise the site must be known and the
  // notation relevant.
  if ((!notation.siteKnown || !notation.relevant) && !notation.everNotRelevant) return false;
  if (!notation.actionTypeSite) return true;
  switch (notation.type) {
    case CorvaneType::NewStyleAnalysis:
    case CorvaneType::Content: return true;
    case CorvaneType::AnalysisTemplate: return activationsCompatible;
    default: return false;
  }
}
