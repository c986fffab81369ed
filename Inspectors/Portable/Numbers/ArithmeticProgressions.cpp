/*
 * Counts from a start value to an inclusive end by a fixed step, behind three iterated properties.
 * A Start method sets the state through Begin, and the Next methods ignore their arguments and
 * share Step. Step does not look at the end, so Finished has to be asked before each Next.
 */
#include "Inspectors/Portable/Numbers/ArithmeticProgressions.h"

#include "Core/Overflow.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

void LinkArithmeticProgressions() {}

InvalidArithmeticProgressionStep::InvalidArithmeticProgressionStep()
    : ExceptionPL("\"integers in\" step argument must not be 0") {}

void arithmetic_progression::Begin(std::int64_t current, std::int64_t end, std::int64_t step) {
  m_current = current;
  m_end = end;
  m_step = step;
  m_exhausted = false;
}

// An end of 3 gives 0, 1, 2, 3; an end of -2 gives 0, -1, -2; an end of 0 gives the single value
// 0.
void arithmetic_progression::Start1(integer const& end) { Begin(0, end.Value(), end.Value() < 0 ? -1 : 1); }

void arithmetic_progression::Start2(InspectorTuple2<integer, integer> const& bounds) {
  std::int64_t const a = bounds.First().Value(), b = bounds.Second().Value();
  Begin(a, b, b < a ? -1 : 1);
}

void arithmetic_progression::Start3(InspectorTuple3<integer, integer, integer> const& bounds) {
  std::int64_t const step = bounds.Third().Value();
  if (step == 0) throw InvalidArithmeticProgressionStep();
  // The sign of the step is not matched to the bounds: (1, 5, -1) is finished at once and gives
  // nothing.
  Begin(bounds.First().Value(), bounds.Second().Value(), step);
}

bool arithmetic_progression::Finished() const {
  if (m_exhausted) return true;
  // The end need not be hit exactly: (0, 5, 2) gives 0, 2, 4 and stops at 6.
  return m_step > 0 ? m_current > m_end : m_current < m_end;
}

integer arithmetic_progression::Step() {
  integer const value(m_current);
  if (CanAdd(m_current, m_step)) {
    m_current += m_step;
  } else {
    // m_current stays where it is, so the comparison in Finished might not end the run; the flag
    // does.
    m_exhausted = true;
  }
  return value;
}

integer arithmetic_progression::Next1(integer const&) { return Step(); }
integer arithmetic_progression::Next2(InspectorTuple2<integer, integer> const&) { return Step(); }
integer arithmetic_progression::Next3(InspectorTuple3<integer, integer, integer> const&) { return Step(); }

namespace {

using ap = arithmetic_progression;
constexpr auto kPure = DependsOnlyOnParameters;

// Registered in this order; unregistered in reverse at exit.
IteratedPropertyByIndexOfWorld<ap, integer, integer> const integersTo("integer to", "integers to",
                                                                      &ap::Start1, &ap::Finished, &ap::Next1,
                                                                      &ap::Next1, kPure);
IteratedPropertyByIndexOfWorld<ap, integer, InspectorTuple2<integer, integer>> const integersBetween(
    "integer in", "integers in", &ap::Start2, &ap::Finished, &ap::Next2, &ap::Next2, kPure);
IteratedPropertyByIndexOfWorld<ap, integer, InspectorTuple3<integer, integer, integer>> const
    integersStepping("integer in", "integers in", &ap::Start3, &ap::Finished, &ap::Next3, &ap::Next3, kPure);

}  // namespace
