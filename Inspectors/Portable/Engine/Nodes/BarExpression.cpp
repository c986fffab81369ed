#include "Inspectors/Portable/Engine/Nodes/BarExpression.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"

bool BarExpression::TakeLeft() {
  try {
    // Inside the try, so that the guard has released the left operand before the handler runs.
    TentativeValue left(m_left);
    if (left.GetFirst() != NoError) return false;
    result.value = m_left.Value();
    left.Detach();
    return true;
  } catch (...) {
    RethrowUnlessRecoverable();
    return false;
  }
}

Expression::Error BarExpression::GetFirst() {
  if (TakeLeft()) return NoError;
  TentativeValue right(m_right);
  Error const code = right.GetFirst();
  if (code != NoError) return code;
  result.value = m_right.Value();
  right.Detach();
  return NoError;
}

Expression::Error BarExpression::GetNext() { return Stop(); }

Expression::Error BarExpression::Stop() {
  result.value = nullptr;
  TentativeValue producer(m_left.HasValue() ? m_left : m_right);
  return producer.Stop();
}

bool BarExpression::DependencyOnItKnown() const {
  return m_left.DependencyOnItKnown() && m_right.DependencyOnItKnown();
}

void BarExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_left.AddDependencyOnIt(fingerprinter);
  m_right.AddDependencyOnIt(fingerprinter);
}

void BarExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_left.Bind(referent, arena);
  if (m_left.Plural()) throw SingularExpressionRequired();
  m_right.Bind(referent, arena);
  if (m_right.Plural()) throw SingularExpressionRequired();
  GuardType const* const common = CommonAncestor(m_left.Type(), m_right.Type());
  if (!common) throw IncompatibleTypes(*m_left.Type(), *m_right.Type());
  BindBorrowedResult(*common, false);
}

bool BarExpression::StateIsValid() const {
  if (!m_left.StateIsValid() || !m_right.StateIsValid()) return false;
  if (m_left.HasValue()) return !m_right.HasValue() && HasValue();
  return HasValue() == m_right.HasValue();
}

void BarExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(m_left);
  visitor.Visit(m_right);
}

std::vector<Expression const*> BarExpression::GetLeaf() const { return {&m_left, &m_right}; }

char const* BarExpression::GetExpressionName() const { return "BarExpression"; }
