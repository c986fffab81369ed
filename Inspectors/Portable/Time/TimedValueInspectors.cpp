#include "Inspectors/Portable/Time/TimedValueInspectors.h"

#include "Core/Overflow.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

void LinkTimedValues() {}

// The pairs refer to the operands themselves, which the engine keeps while the product has a
// value.
TimedValue<integer> RangeTimesValue(time_range const& range, integer const& value) {
  return TimedValue<integer>(range, value);
}
TimedValue<integer> ValueTimesRange(integer const& value, time_range const& range) {
  return TimedValue<integer>(range, value);
}
TimedValue<boolean> RangeTimesValue(time_range const& range, boolean const& value) {
  return TimedValue<boolean>(range, value);
}
TimedValue<boolean> ValueTimesRange(boolean const& value, time_range const& range) {
  return TimedValue<boolean>(range, value);
}

namespace {

constexpr auto kTimedValuePure = DependsOnlyOnParameters;

// One object per value type: both products of a range with it.
template <typename T>
class TimedValueRegistration {
 public:
  TimedValueRegistration()
      : m_rangeTimesValue(BinaryOperatorID::Times, &RangeTimesValue, kTimedValuePure),
        m_valueTimesRange(BinaryOperatorID::Times, &ValueTimesRange, kTimedValuePure) {}

 private:
  BinaryOperator<time_range, T, TimedValue<T>> const m_rangeTimesValue;
  BinaryOperator<T, time_range, TimedValue<T>> const m_valueTimesRange;
};

// Registered in this order; unregistered in reverse at exit.
AggregatePropertyOfObject<time_interval_sum, time_interval, time_interval> const intervalSum(
    "sum", "sums", &time_interval_sum::Initialize, &time_interval_sum::Add, &time_interval_sum::FirstFinal,
    &time_interval_sum::NextFinal, kTimedValuePure);
TimedValueRegistration<integer> const timedIntegers;
TimedValueRegistration<boolean> const timedBooleans;

}  // namespace
