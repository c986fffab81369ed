/*
 * Folds the elements of a plural argument into one value and registers each fold as a property of
 * the language. The state of a fold lives in one object: its initializer has to run first, then
 * the aggregate method takes the elements one at a time, and FirstFinal turns the state into the
 * result. A total or count that would overflow sets a flag instead of throwing at once, and
 * FirstFinal turns that flag into NoSuchObject. The mean and the deviation keep running sums and
 * divide only at the end.
 */
#include "Inspectors/Portable/Numbers/NumericAggregates.h"

#include <algorithm>
#include <cmath>

#include "Core/FloatingPointFlags.h"
#include "Core/Overflow.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"

void LinkNumericAggregates() {}

// Assigning a fresh object also clears the overflow flag, and puts the product back to 1, which is
// the result for no elements.
void integer_product::Initialize() { *this = integer_product(); }

void integer_product::Multiply(Of, integer const& element) {
  // The flag is sticky: 2^62, 4, 0 has no product, although the full product would be 0.
  if (m_overflowed) return;
  // The check comes before the multiplication because signed overflow is undefined behaviour in
  // C++.
  if (CanMultiply(m_product, element.Value())) {
    m_product *= element.Value();
  } else {
    m_overflowed = true;
  }
}

integer integer_product::FirstFinal() {
  if (m_overflowed) throw NoSuchObject();
  return integer(m_product);
}

integer integer_product::NextFinal() { throw NoSuchObject(); }

namespace {

// Shared by the mean and the deviation, whose count stays at the greatest 64-bit value rather than
// wrapping.
void Count(std::int64_t& count, bool& overflowed) {
  if (CanAdd(count, std::int64_t{1})) {
    ++count;
  } else {
    overflowed = true;
  }
}

}  // namespace

void mean::Initialize() { *this = mean(); }

void mean::AggregateFloat(Of, floating_point const& element) {
  m_sum = m_sum + element;
  Count(m_count, m_overflowed);
}

// Each integer is converted before it is added, so the sum is a floating point and only the count
// can overflow.
void mean::AggregateInteger(Of, integer const& element) { AggregateFloat(Of{}, asFloatingPoint(element)); }

floating_point mean::FirstFinal() {
  if (m_overflowed) throw NoSuchObject();
  return m_sum / integer(m_count);
}

floating_point mean::NextFinal() { throw NoSuchObject(); }

void standard_deviation::Initialize() { *this = standard_deviation(); }

void standard_deviation::AggregateFloat(Of, floating_point const& element) {
  m_sumOfSquares = m_sumOfSquares + element * element;
  m_sum = m_sum + element;
  Count(m_count, m_overflowed);
}

void standard_deviation::AggregateInteger(Of, integer const& element) {
  AggregateFloat(Of{}, asFloatingPoint(element));
}

// Takes the root of the mean of the squares less the square of the mean. For 1 and 3 the sums are
// 4 and 10, so m is 2, q is 5, the variance is 1 and the result is 1.
floating_point standard_deviation::FirstFinal() {
  if (m_overflowed) throw NoSuchObject();
  floating_point const m = m_sum / integer(m_count);
  floating_point const q = m_sumOfSquares / integer(m_count);
  // Only the arithmetic inside the lambda contributes to root.flags; the flags of the two
  // divisions above come in through m and q.
  FlaggedResult const root = ComputeWithFlags([&] {
    double meanValue = m.Value();
    double squaresValue = q.Value();
    OrderFloatingPoint(meanValue);
    OrderFloatingPoint(squaresValue);
    // Rounding can leave the variance of equal values a little below 0 (0.1, 0.1, 0.1), whose
    // root would be NaN; it is 0. A NaN variance stays NaN.
    double const variance = squaresValue - meanValue * meanValue;
    return std::sqrt(variance < 0 ? 0.0 : variance);
  });
  // The threshold is that of the mean alone, while the exceptions of both quotients and of the
  // root are combined.
  return floating_point(root.value, m.Threshold(), q.Exceptions() | m.Exceptions() | root.flags);
}

floating_point standard_deviation::NextFinal() { throw NoSuchObject(); }

void boolean_aggregate::FirstInitialForConjunction() { m_identity = m_result = true; }

void boolean_aggregate::FirstInitialForDisjunction() { m_identity = m_result = false; }

void boolean_aggregate::First(Of, boolean const& element) {
  // Elements are copied while the result still equals the identity; the first one that differs
  // then stays. A conjunction of true, false, true becomes false at the second element and ignores
  // the third.
  if (m_result == m_identity) m_result = element.Value();
}

// With no elements this is the identity: true for a conjunction, false for a disjunction.
boolean boolean_aggregate::FirstFinal() { return boolean(m_result); }

boolean boolean_aggregate::NextFinal() { throw NoSuchObject(); }

namespace {

constexpr auto kPure = DependsOnlyOnParameters;

// Registered in this order; unregistered in reverse at exit.
AggregatePropertyOfObject<integer_sum, integer, integer> const sum("sum", "sums", &integer_sum::Initialize,
                                                                   &integer_sum::Add,
                                                                   &integer_sum::FirstFinal,
                                                                   &integer_sum::NextFinal, kPure);
AggregatePropertyOfObject<integer_product, integer, integer> const product(
    "product", "products", &integer_product::Initialize, &integer_product::Multiply,
    &integer_product::FirstFinal, &integer_product::NextFinal, kPure);
AggregatePropertyOfObject<mean, floating_point, floating_point> const meanOfFloats(
    "mean", "means", &mean::Initialize, &mean::AggregateFloat, &mean::FirstFinal, &mean::NextFinal, kPure);
// Shares its name and state class with the registration above; only the element type and the
// aggregate method differ.
AggregatePropertyOfObject<mean, floating_point, integer> const meanOfIntegers(
    "mean", "means", &mean::Initialize, &mean::AggregateInteger, &mean::FirstFinal, &mean::NextFinal, kPure);
AggregatePropertyOfObject<standard_deviation, floating_point, floating_point> const deviationOfFloats(
    "standard deviation", "standard deviations", &standard_deviation::Initialize,
    &standard_deviation::AggregateFloat, &standard_deviation::FirstFinal, &standard_deviation::NextFinal,
    kPure);
AggregatePropertyOfObject<standard_deviation, floating_point, integer> const deviationOfIntegers(
    "standard deviation", "standard deviations", &standard_deviation::Initialize,
    &standard_deviation::AggregateInteger, &standard_deviation::FirstFinal, &standard_deviation::NextFinal,
    kPure);
AggregatePropertyOfObject<boolean_aggregate, boolean, boolean> const conjunction(
    "conjunction", "conjunctions", &boolean_aggregate::FirstInitialForConjunction, &boolean_aggregate::First,
    &boolean_aggregate::FirstFinal, &boolean_aggregate::NextFinal, kPure);
// Differs from the conjunction only in its initializer, which selects the identity that First
// compares with.
AggregatePropertyOfObject<boolean_aggregate, boolean, boolean> const disjunction(
    "disjunction", "disjunctions", &boolean_aggregate::FirstInitialForDisjunction, &boolean_aggregate::First,
    &boolean_aggregate::FirstFinal, &boolean_aggregate::NextFinal, kPure);

}  // namespace
