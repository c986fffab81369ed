/*
 * Keeps one deadline, set on construction and moved by each Arm or visit, against which every
 * interruption check compares the current time.
 */
#include "Inspectors/Portable/Engine/TimeLimitedInspectorContext.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"

TimeLimitedInspectorContext::TimeLimitedInspectorContext(TimeInterval limit) : m_limit(limit) { Arm(); }

void TimeLimitedInspectorContext::Arm() { m_deadline = TimeMark::Now() + m_limit; }

// Strict comparison: at the deadline itself, time is up.
bool TimeLimitedInspectorContext::TooSoon() const { return TimeMark::Now() < m_deadline; }

void TimeLimitedInspectorContext::ThrowInterruptingEvent() const {
  if (!TooSoon()) throw InspectorInterruption();
}

void TimeLimitedInspectorContext::Visit(Expression const&) { Arm(); }
