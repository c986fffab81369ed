#pragma once
// YOQPlainEvalContext: the evaluation context of the interactive and file modes. It offers no
// interrupter, so questions run without a time limit, and it carries none of the agent's state:
// inspectors that need the agent report an error for the question instead.

#include "Inspectors/Portable/Engine/InspectorContext.h"

class YOQPlainEvalContext : public InspectorContext {
 public:
  // Installs itself as the calling thread's context while it lives.
  YOQPlainEvalContext() : m_maintainer(this) {}
  YOQPlainEvalContext(YOQPlainEvalContext const&) = delete;
  YOQPlainEvalContext& operator=(YOQPlainEvalContext const&) = delete;

 private:
  InspectorContextMaintainer m_maintainer;
};
