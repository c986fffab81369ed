#pragma once
// The aggregates that fold a plural argument into one number or truth value: "sum" and
// "product" of integers, "mean" and "standard deviation" of integers or floating points,
// "conjunction" and "disjunction" of booleans. Each gives exactly one value; every NextFinal
// throws NoSuchObject.

#include <cstdint>

#include "Core/Overflow.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Numbers/FloatingPointInspectors.h"

// Once a running total leaves the 64-bit range the aggregate has no value, even when later
// elements would bring it back.
// Does nothing; a reference to it keeps this file's registrations in a program.
void LinkNumericAggregates();

// The sum of values that count in 64 bits (integers, time intervals).
template <typename T>
class checked_sum {
 public:
  void Initialize() { *this = checked_sum(); }
  void Add(Of, T const& element) {
    if (m_overflowed) return;
    if (CanAdd(m_sum, element.Value())) {
      m_sum += element.Value();
    } else {
      m_overflowed = true;
    }
  }
  T FirstFinal() {
    if (m_overflowed) throw NoSuchObject();
    return T(m_sum);
  }
  T NextFinal() { throw NoSuchObject(); }

 private:
  std::int64_t m_sum = 0;
  bool m_overflowed = false;
};

using integer_sum = checked_sum<integer>;

class integer_product {
 public:
  void Initialize();
  void Multiply(Of, integer const& element);
  integer FirstFinal();
  integer NextFinal();

 private:
  std::int64_t m_product = 1;
  bool m_overflowed = false;
};

class mean {
 public:
  void Initialize();
  void AggregateFloat(Of, floating_point const& element);
  void AggregateInteger(Of, integer const& element);
  // The sum divided by the count: NaN for no elements.
  floating_point FirstFinal();
  floating_point NextFinal();

 private:
  floating_point m_sum;
  std::int64_t m_count = 0;
  bool m_overflowed = false;
};

// The population form, dividing by the count.
class standard_deviation {
 public:
  void Initialize();
  void AggregateFloat(Of, floating_point const& element);
  void AggregateInteger(Of, integer const& element);
  floating_point FirstFinal();
  floating_point NextFinal();

 private:
  floating_point m_sumOfSquares;
  floating_point m_sum;
  std::int64_t m_count = 0;
  bool m_overflowed = false;
};

class boolean_aggregate {
 public:
  void FirstInitialForConjunction();
  void FirstInitialForDisjunction();
  // Every element is looked at; the fold never stops early.
  void First(Of, boolean const& element);
  boolean FirstFinal();
  boolean NextFinal();

 private:
  bool m_identity = true;
  bool m_result = true;
};
