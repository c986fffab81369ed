#pragma once
// EvaluateString: one relevance expression evaluated against an inspector context, its values
// returned as text. Relevance embedded in UI pages is evaluated this way.

#include <vector>

#include "Core/ExceptionPL.h"
#include "Core/StringFamily/UString.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"

class InspectorContext;

// The text is the message that ExpressionMessageMaker made for the failure.
class RelevanceStringEvaluationError : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

struct RelevanceStringEvaluation {
  // One per value, in evaluation order.
  std::vector<CopiedUString<UTF8>> values;
  bool plural = false;
  InspectionFingerprint fingerprint;
};

// The expression is coerced to the named type (through "string" when it does not convert
// directly) and then to "string". Every parse, coercion or evaluation failure throws
// RelevanceStringEvaluationError.
RelevanceStringEvaluation EvaluateString(InspectorContext const& context, UStringRef<UTF8> const& text,
                                         char const* typeName);
