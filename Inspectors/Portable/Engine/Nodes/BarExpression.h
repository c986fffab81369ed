#pragma once
// "X | Y": X's value, or Y's when X fails. Failing covers no value, a second value and any
// exception X throws, except memory exhaustion and interruptions, which must end the evaluation
// whatever the expression says. Content uses it as the fallback around inspectors that may not
// apply on a machine.

#include <vector>

#include "Inspectors/Portable/Engine/Nodes/Expression.h"

// Both operands singular; the value is borrowed from the operand that produced it, and the
// fingerprint is always the value's (the choice between operands is not recorded).
class BarExpression final : public Expression {
 public:
  BarExpression(Expression& left, Expression& right) : m_left(left), m_right(right) {}

  // No fingerprint protocol of its own. GetNext is the same as Stop: the node is singular, but
  // the operand that produced its value might not be.
  ZLN_EXPRESSION_VALUES
  ZLN_EXPRESSION_STRUCTURE
  char const* GetExpressionName() const override;

  Expression& Left() const { return m_left; }
  Expression& Right() const { return m_right; }

 private:
  bool TakeLeft();

  Expression& m_left;
  Expression& m_right;
};
