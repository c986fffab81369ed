#include "QueryTool/Coprocess/YOQEvalContext.h"

YOQEvalContext::YOQEvalContext(TimingInspectorInterrupterPortHelper& helper, CorvanePropertiesReader properties)
    : EvalContext(nullptr), TimingInspectorInterrupterPort(helper) {
  SetInterrupter(static_cast<TimingInspectorInterrupterPort const*>(this));
  SetEvalContext(*this, true);
  // The other content-message entries stay empty: the tool has no message being evaluated.
  corvaneProperties = properties;
  evaluatingCorvaneRelevance = &YOQEvalContext::EvaluatingCorvaneRelevance;
}

YOQEvalContext::~YOQEvalContext() = default;
