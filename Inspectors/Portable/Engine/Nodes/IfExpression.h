#pragma once
// "if C then A else B". A branch that fails to bind does not fail the expression: its error is
// kept and raised only when evaluation takes that branch, so content can guard a phrase that
// some machines do not have ("if exists x then x else ...").

#include <vector>

#include "Core/AutoPtr.h"
#include "Inspectors/Portable/Engine/Nodes/Expression.h"

class CaughtException;
class OperandDrive;

class IfExpression final : public Expression {
 public:
  IfExpression(Expression& condition, Expression& thenBranch, Expression& elseBranch);
  ~IfExpression() override;

  // Binding: errors of the condition propagate; so does the else-branch's when both branches
  // fail. Accept visits the condition, then each branch that bound.
  ZLN_EXPRESSION_PROTOCOL

  Expression& Condition() const { return m_condition; }
  // 0: then, 1: else.
  Expression& Branch(int which) const { return *m_branches[which]; }
  // The branch that failed to bind, or null.
  Expression const* FailedBranch() const { return m_failedBranch; }

 private:
  Error First(OperandDrive const& drive);
  Error Next(OperandDrive const& drive);
  Error Halt(OperandDrive const& drive);
  // Makes the branch the chosen one; raises its binding error when it failed to bind.
  Expression& Choose(bool truth);
  bool Bound(Expression const& branch) const { return &branch != m_failedBranch; }

  Expression& m_condition;
  Expression* m_branches[2];
  Expression* m_failedBranch = nullptr;
  AutoPtr<CaughtException> m_bindError;
  Expression* m_chosen = nullptr;
  bool m_fingerprintable = false;
};
