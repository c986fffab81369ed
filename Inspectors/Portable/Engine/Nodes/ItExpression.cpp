#include "Inspectors/Portable/Engine/Nodes/ItExpression.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"

Expression::Error ItExpression::GetFirst() {
  result.value = m_referent->Value();
  return NoError;
}

void ItExpression::Bind(Expression const* referent, StackAllocatorBase&) {
  if (!referent) throw ItUsedWithoutWhose();
  m_referent = referent;
  BindBorrowedResult(*referent->Type(), false);
}

void const* const* ItExpression::ValueSlot() const {
  return m_referent ? &m_referent->Result().value : nullptr;
}

bool ItExpression::StateIsValid() const { return !HasValue() || (m_referent && m_referent->HasValue()); }

void ItExpression::Accept(InspectorExpressionVisitor& visitor) const {
  if (m_referent) visitor.Visit(*m_referent);
}

std::vector<Expression const*> ItExpression::GetLeaf() const {
  if (!m_referent) return {};
  return {m_referent};
}

char const* ItExpression::GetExpressionName() const { return "ItExpression"; }
