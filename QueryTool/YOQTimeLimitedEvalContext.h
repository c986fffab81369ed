#pragma once
// YOQTimeLimitedEvalContext: the evaluation context of the interactive and file modes when a
// time limit was given: the shared evaluation context, whose interrupter stops any question
// still running the limit after it began.

#include "Client/InspectorContexts/EvalContext.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/TimeLimitedInspectorContext.h"

class YOQTimeLimitedEvalContext : public EvalContext,
                                  public InspectorInterrupter,
                                  public InspectorExpressionVisitor {
 public:
  explicit YOQTimeLimitedEvalContext(TimeInterval limit) : EvalContext(nullptr), m_limit(limit) {
    SetInterrupter(this);
  }

  bool TooSoon() const override { return m_limit.TooSoon(); }
  void ThrowInterruptingEvent() const override { m_limit.ThrowInterruptingEvent(); }
  // The query front end visits each question's bound expression just before taking its
  // values: the limit starts afresh for every question.
  using InspectorExpressionVisitor::Visit;
  void Visit(Expression const& node) override { m_limit.Visit(node); }

 private:
  TimeLimitedInspectorContext m_limit;
};
