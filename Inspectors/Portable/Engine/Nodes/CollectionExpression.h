#pragma once
// "X ; Y": every value of X, then every value of Y, as one plural stream.

#include <vector>

#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class OperandDrive;

// Each operand keeps its own singular checks; the value is borrowed from the operand producing.
class CollectionExpression final : public Expression {
 public:
  CollectionExpression(Expression& left, Expression& right) : m_left(left), m_right(right) {}

  ZLN_EXPRESSION_PROTOCOL

  Expression& Left() const { return m_left; }
  Expression& Right() const { return m_right; }

 private:
  Error First(OperandDrive const& drive);
  Error Next(OperandDrive const& drive);
  Error Halt(OperandDrive const& drive);
  // Takes the operand's current value, when it has one, leaving the operand positioned.
  Error Take(TentativeValue& operand, Error code);
  Error FirstOfRight(OperandDrive const& drive);

  Expression& m_left;
  Expression& m_right;
  bool m_fingerprintable = false;
};
