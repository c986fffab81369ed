#pragma once
// An evaluation context that stops any evaluation still running a fixed time after the context
// was armed. A host arms it before each evaluation, or lets the query front end arm it: visiting
// a bound expression (which the front end does just before taking its values) arms it too.
// The stop is the engine's InspectorInterruption, which callers report as an interrupted
// inspector.

#include "Core/Time.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class TimeLimitedInspectorContext : public InspectorContext,
                                    public InspectorInterrupter,
                                    public InspectorExpressionVisitor {
 public:
  // A limit of zero or less stops every evaluation at its first interruption point.
  explicit TimeLimitedInspectorContext(TimeInterval limit);

  // Starts the limit's clock afresh.
  void Arm();
  TimeInterval Limit() const { return m_limit; }

  // Until the limit has passed since the last Arm.
  bool TooSoon() const override;
  // Throws InspectorInterruption once the limit has passed.
  void ThrowInterruptingEvent() const override;

  using InspectorExpressionVisitor::Visit;
  void Visit(Expression const& node) override;

 private:
  TimeInterval m_limit;
  TimeMark m_deadline;
};
