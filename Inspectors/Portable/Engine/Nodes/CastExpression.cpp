#include "Inspectors/Portable/Engine/Nodes/CastExpression.h"

#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"

CastExpressionBase::CastExpressionBase(Expression& operand, ConstData castName, bool skipUnconverted)
    : m_operand(operand), m_castName(castName), m_skipUnconverted(skipUnconverted) {}

void CastExpressionBase::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_operand.Bind(referent, arena);
  BindToOperand(arena);
}

void CastExpressionBase::BindToOperand(StackAllocatorBase& arena) {
  m_accessor = &m_operand.Type()->Cast(m_castName);
  BindResult(*m_accessor->resultType, m_operand.Plural(), arena);
  m_fingerprintable = m_accessor->fingerprint && m_operand.Fingerprintable();
}

// The operand is positioned on a value (or at the end) when this is called with NoError.
template <typename... Fingerprinting>
Expression::Error CastExpressionBase::Convert(TentativeValue& operand, Error code,
                                              Fingerprinting&... fingerprinting) {
  while (code == NoError) {
    if (!m_operand.HasValue()) return NoError;
    m_accessor->Get(result, m_operand.Result());
    if (HasValue()) {
      operand.Detach();
      return NoError;
    }
    // The guard releases the operand on the way out.
    if (!m_skipUnconverted) return NotConverted;
    code = operand.GetNext(fingerprinting...);
  }
  return code;
}

Expression::Error CastExpressionBase::GetFirst() {
  TentativeValue operand(m_operand);
  return Convert(operand, operand.GetFirst());
}

Expression::Error CastExpressionBase::GetNext() {
  TentativeValue operand(m_operand);
  DropValue();
  return Convert(operand, operand.GetNext());
}

Expression::Error CastExpressionBase::Stop() {
  TentativeValue operand(m_operand);
  DropValue();
  return operand.Stop();
}

Expression::Error CastExpressionBase::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                              EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  m_accessor->fingerprint(fingerprinter);
  TentativeValue operand(m_operand);
  return Convert(operand, operand.GetFirst(fingerprinter, writer), fingerprinter, writer);
}

Expression::Error CastExpressionBase::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                             EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetNextWithFingerprint(fingerprinter, writer);
  TentativeValue operand(m_operand);
  DropValue();
  return Convert(operand, operand.GetNext(fingerprinter, writer), fingerprinter, writer);
}

Expression::Error CastExpressionBase::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                          EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  TentativeValue operand(m_operand);
  DropValue();
  return operand.Stop(fingerprinter, writer);
}

Expression::Error CastExpressionBase::Fingerprint(Fingerprinter& fingerprinter,
                                                  EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  m_accessor->fingerprint(fingerprinter);
  return m_operand.Fingerprint(fingerprinter, reader);
}

bool CastExpressionBase::Fingerprintable() const {
  return m_fingerprintable || Expression::Fingerprintable();
}

bool CastExpressionBase::DependencyOnItKnown() const {
  return m_accessor->fingerprint && m_operand.DependencyOnItKnown();
}

void CastExpressionBase::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_accessor->fingerprint(fingerprinter);
  m_operand.AddDependencyOnIt(fingerprinter);
}

bool CastExpressionBase::StateIsValid() const {
  return m_operand.StateIsValid() && HasValue() == m_operand.HasValue();
}

void CastExpressionBase::Accept(InspectorExpressionVisitor& visitor) const { visitor.Visit(m_operand); }

std::vector<Expression const*> CastExpressionBase::GetLeaf() const { return {&m_operand}; }

CastExpression::CastExpression(Expression& operand, ConstData castName)
    : CastExpressionBase(operand, castName, true) {}

char const* CastExpression::GetExpressionName() const { return "CastExpression"; }

ImplicitConversion::ImplicitConversion(Expression& operand, ConstData castName)
    : CastExpressionBase(operand, castName, false) {}

void ImplicitConversion::BindLate(StackAllocatorBase& arena) { BindToOperand(arena); }

char const* ImplicitConversion::GetExpressionName() const { return "ImplicitConversion"; }
