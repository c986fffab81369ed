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

  Error GetFirst() override;
  // The same as Stop: the node is singular, but the operand that produced its value might not be.
  Error GetNext() override;
  Error Stop() override;
  bool DependencyOnItKnown() const override;
  void AddDependencyOnIt(Fingerprinter& fingerprinter) const override;
  void Bind(Expression const* referent, StackAllocatorBase& arena) override;
  bool StateIsValid() const override;
  void Accept(InspectorExpressionVisitor& visitor) const override;
  std::vector<Expression const*> GetLeaf() const override;
  char const* GetExpressionName() const override;

  Expression& Left() const { return m_left; }
  Expression& Right() const { return m_right; }

 private:
  bool TakeLeft();

  Expression& m_left;
  Expression& m_right;
};
