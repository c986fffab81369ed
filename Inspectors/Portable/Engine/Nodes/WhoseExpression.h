#pragma once
// "X whose (C)": the values of X for which C, evaluated with `it` denoting the value, yields only
// true values. A condition that fails in any way rejects the value instead of failing the
// expression, so content can filter over objects on which some inspectors do not apply; only
// memory exhaustion and interruptions leave the filter.

#include <vector>

#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class BinaryOperatorExpression;
class OperandDrive;
class PropertyExpression;

class WhoseExpression final : public Expression {
 public:
  WhoseExpression(Expression& filtered, Expression& condition)
      : m_filtered(filtered), m_condition(condition) {}

  // Binding: the node takes the filtered operand's type and plurality; the operand itself is then
  // treated as plural, since only the node's consumer may apply the singular checks.
  ZLN_EXPRESSION_PROTOCOL

  Expression& Filtered() const { return m_filtered; }
  Expression& Condition() const { return m_condition; }

  // Whether a parent in a plain run may take the accepted values by TakeEachAccepted.
  bool TakesEachAccepted() const { return m_propertyFiltered != nullptr; }
  // For a parent that takes the accepted values of a plain run one after the other (an
  // aggregate), while the node stands on a value: calls take(context) on it and, while that
  // answers true, moves to the next accepted value as GetNext would. Returns NoError once the
  // stream ends or take answers false (the node still on the value it gave), else the error of
  // a next value.
  Error TakeEachAccepted(bool (*take)(void*), void* context);

 private:
  // Whether the filtered operand's current value passes. Gives back the arena memory the
  // condition took, so that filtering a long stream runs in constant space.
  [[gnu::always_inline]] inline bool Test();
  // The same for a condition that is not settled, through a loop over its stream.
  [[gnu::noinline]] bool TestStream();
  // From the filtered operand's current value on, the first value that passes.
  Error Search(TentativeValue& filtered, OperandDrive const& drive);
  Error First(OperandDrive const& drive);
  Error Next(OperandDrive const& drive);

  Expression& m_filtered;
  Expression& m_condition;
  bool m_fingerprintable = false;
  // A singular, settled condition is tested without a loop over its stream.
  bool m_settledCondition = false;
  // The filtered operand when it is the usual property, asked for its next values by a direct
  // call; else null.
  PropertyExpression* m_propertyFiltered = nullptr;
  // The condition when it is a singular property read over `it` in place (`even of it`),
  // tested by direct calls; else null.
  PropertyExpression* m_inPlaceCondition = nullptr;
  // The same for a comparison of operands read in place (`it > 5000`).
  BinaryOperatorExpression* m_inPlaceComparison = nullptr;
  StackAllocatorBase* m_arena = nullptr;
};
