#pragma once
// Conjunction, disjunction and negation. Conjunction and disjunction evaluate their right operand
// only when the left one does not decide, so "false and X" never evaluates X; content relies on
// that to guard inspectors that would fail.

#include <vector>

#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"
#include "Inspectors/Portable/Engine/Nodes/OperatorExpression.h"

class OperandDrive;

// Both operands singular booleans; the result is singular. The node releases its operands
// within GetFirst, so its GetNext and Stop only clear the value.
class BinaryLogicalExpression : public Expression {
 public:
  ZLN_EXPRESSION_PROTOCOL

  Expression& Left() const { return m_left; }
  Expression& Right() const { return m_right; }
  // The left value that settles the result without the right operand.
  bool Decisive() const { return m_decisive; }

 protected:
  BinaryLogicalExpression(Expression& left, Expression& right, bool decisive)
      : m_left(left), m_right(right), m_decisive(decisive) {}

 private:
  Error Evaluate(OperandDrive const& drive);

  Expression& m_left;
  Expression& m_right;
  bool m_decisive;
  bool m_answer = false;
  bool m_fingerprintable = false;
};

class AndExpression final : public BinaryLogicalExpression {
 public:
  AndExpression(Expression& left, Expression& right) : BinaryLogicalExpression(left, right, false) {}
};

class OrExpression final : public BinaryLogicalExpression {
 public:
  OrExpression(Expression& left, Expression& right) : BinaryLogicalExpression(left, right, true) {}
};

// "not X" (and "not exists X", as negation over an existence test). Its accessor is its own, not
// a registered operator: the negation of a boolean depends on nothing but its operand.
class LogicalNotExpression final : public UnaryExpression {
 public:
  explicit LogicalNotExpression(Expression& operand);

  // A plural operand is refused before this is asked (SingularExpressionRequired);
  // BooleanExpressionRequired unless the operand's type is boolean.
  UnaryAccessor const& LookupAccessor() const override;

 private:
  // The types are filled in when binding asks for it: the registry the node is bound against
  // may have been validated again since the node was made.
  mutable UnaryAccessor m_negation;
};
