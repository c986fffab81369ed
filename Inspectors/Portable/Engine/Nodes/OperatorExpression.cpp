#include "Inspectors/Portable/Engine/Nodes/OperatorExpression.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"

namespace {
// Orders the left operand's contributions against the right's.
constexpr unsigned char kBetweenOperands = 43;

// The unary accessor's Get, here where the compiler can inline it into the per-value paths.
inline void GetInto(UnaryAccessor const& accessor, ConstObjectHolder& result, void const* operand) {
  try {
    accessor.getter(result.storage, operand, accessor.data);
    if (!GetterNoValue::Taken()) result.value = result.storage;
  } catch (NoSuchObject const&) {
    // No value.
  }
}
}  // namespace

// --- UnaryExpression --------------------------------------------------------------------------

void UnaryExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_operand.Bind(referent, arena);
  if (m_operand.Plural()) throw SingularExpressionRequired();
  m_accessor = &LookupAccessor();
  BindResult(*m_accessor->resultType, false, arena);
  m_fingerprintable = m_accessor->fingerprint && m_operand.Fingerprintable();
  settled = m_operand.Settled();
  m_operandSlot = m_operand.ValueSlot();
}

Expression::Error UnaryExpression::GetFirst() {
  if (m_operandSlot) {
    // What the operand's guard would report for a value that is not there.
    void const* const value = *m_operandSlot;
    if (!value) return NoValue;
    GetInto(*m_accessor, result, value);
    return NoError;
  }
  TentativeValue operand(m_operand);
  Error const code = operand.GetFirst();
  if (code != NoError) return code;
  GetInto(*m_accessor, result, m_operand.Value());
  if (HasValue()) operand.Detach();
  return NoError;
}

Expression::Error UnaryExpression::GetNext() { return Stop(); }

// An operand without value, read in place or already released, has nothing to drop.
void UnaryExpression::DropSettled() noexcept {
  DropValue();
  if (m_operand.HasValue()) m_operand.DropSettled();
}

Expression::Error UnaryExpression::Stop() {
  TentativeValue operand(m_operand);
  DropValue();
  return operand.Stop();
}

Expression::Error UnaryExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                           EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  m_accessor->fingerprint(fingerprinter);
  TentativeValue operand(m_operand);
  Error const code = operand.GetFirst(fingerprinter, writer);
  if (code != NoError) return code;
  GetInto(*m_accessor, result, m_operand.Value());
  if (HasValue()) operand.Detach();
  return NoError;
}

Expression::Error UnaryExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                          EvaluationPathWriter& writer) {
  return StopWithFingerprint(fingerprinter, writer);
}

Expression::Error UnaryExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                       EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  TentativeValue operand(m_operand);
  DropValue();
  return operand.Stop(fingerprinter, writer);
}

Expression::Error UnaryExpression::Fingerprint(Fingerprinter& fingerprinter, EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  m_accessor->fingerprint(fingerprinter);
  return m_operand.Fingerprint(fingerprinter, reader);
}

bool UnaryExpression::Fingerprintable() const { return m_fingerprintable || Expression::Fingerprintable(); }

bool UnaryExpression::DependencyOnItKnown() const {
  return m_accessor->fingerprint && m_operand.DependencyOnItKnown();
}

void UnaryExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_accessor->fingerprint(fingerprinter);
  m_operand.AddDependencyOnIt(fingerprinter);
}

bool UnaryExpression::StateIsValid() const {
  if (!m_operand.StateIsValid()) return false;
  // A plain run reads an operand with a value slot in place and leaves it without value.
  if (m_operandSlot && HasValue() && !m_operand.HasValue()) return true;
  return HasValue() == m_operand.HasValue();
}

void UnaryExpression::Accept(InspectorExpressionVisitor& visitor) const { visitor.Visit(m_operand); }

std::vector<Expression const*> UnaryExpression::GetLeaf() const { return {&m_operand}; }

char const* UnaryExpression::GetExpressionName() const { return "UnaryExpression"; }

UnaryAccessor const& UnaryOperatorExpression::LookupAccessor() const {
  return Operand().Type()->UnaryOperator(m_operator);
}

// --- BinaryOperatorExpression -----------------------------------------------------------------

void BinaryOperatorExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_left.Bind(referent, arena);
  if (m_left.Plural()) throw SingularExpressionRequired();
  m_right.Bind(referent, arena);
  if (m_right.Plural()) throw SingularExpressionRequired();
  m_accessor = &m_left.Type()->BinaryOperator(m_operator, *m_right.Type());
  BindResult(*m_accessor->resultType, false, arena);
  m_fingerprintable = m_accessor->fingerprint && m_left.Fingerprintable() && m_right.Fingerprintable();
  settled = m_left.Settled() && m_right.Settled();
  m_leftSlot = m_left.ValueSlot();
  m_rightSlot = m_right.ValueSlot();
  if (!m_leftSlot || !m_rightSlot) m_leftSlot = m_rightSlot = nullptr;
  m_integerRelation = m_leftSlot ? IntegerRelationOf(m_accessor->getter) : IntegerRelation::None;
}

Expression::Error BinaryOperatorExpression::GetFirst() {
  if (m_leftSlot) {
    // What the operands' guards would report for a value that is not there.
    void const* const left = *m_leftSlot;
    void const* const right = *m_rightSlot;
    if (!left || !right) return NoValue;
    GetInto(*m_accessor, result, left, right);
    return NoError;
  }
  TentativeValue left(m_left);
  TentativeValue right(m_right);
  Error code = left.GetFirst();
  if (code != NoError) return code;
  code = right.GetFirst();
  if (code != NoError) return code;
  GetInto(*m_accessor, result, m_left.Value(), m_right.Value());
  if (HasValue()) {
    left.Detach();
    right.Detach();
  }
  return NoError;
}

Expression::Error BinaryOperatorExpression::GetNext() { return Stop(); }

Expression::Error BinaryOperatorExpression::Stop() {
  TentativeValue left(m_left);
  TentativeValue right(m_right);
  DropValue();
  Error const code = right.Stop();
  if (code != NoError) return code;
  return left.Stop();
}

Expression::Error BinaryOperatorExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                                    EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  m_accessor->fingerprint(fingerprinter);
  TentativeValue left(m_left);
  TentativeValue right(m_right);
  Error code = left.GetFirst(fingerprinter, writer);
  if (code != NoError) return code;
  fingerprinter.AccumulateConstant(kBetweenOperands);
  code = right.GetFirst(fingerprinter, writer);
  if (code != NoError) return code;
  GetInto(*m_accessor, result, m_left.Value(), m_right.Value());
  if (HasValue()) {
    left.Detach();
    right.Detach();
  }
  return NoError;
}

Expression::Error BinaryOperatorExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                                   EvaluationPathWriter& writer) {
  return StopWithFingerprint(fingerprinter, writer);
}

Expression::Error BinaryOperatorExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                                EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  TentativeValue left(m_left);
  TentativeValue right(m_right);
  DropValue();
  Error const code = right.Stop(fingerprinter, writer);
  if (code != NoError) return code;
  return left.Stop(fingerprinter, writer);
}

Expression::Error BinaryOperatorExpression::Fingerprint(Fingerprinter& fingerprinter,
                                                        EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  m_accessor->fingerprint(fingerprinter);
  Error const code = m_left.Fingerprint(fingerprinter, reader);
  if (code != NoError) return code;
  fingerprinter.AccumulateConstant(kBetweenOperands);
  return m_right.Fingerprint(fingerprinter, reader);
}

bool BinaryOperatorExpression::Fingerprintable() const {
  return m_fingerprintable || Expression::Fingerprintable();
}

bool BinaryOperatorExpression::DependencyOnItKnown() const {
  return m_accessor->fingerprint && m_left.DependencyOnItKnown() && m_right.DependencyOnItKnown();
}

void BinaryOperatorExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_accessor->fingerprint(fingerprinter);
  m_left.AddDependencyOnIt(fingerprinter);
  m_right.AddDependencyOnIt(fingerprinter);
}

bool BinaryOperatorExpression::StateIsValid() const {
  if (!m_left.StateIsValid() || !m_right.StateIsValid()) return false;
  // A plain run reads operands with value slots in place and leaves them without value.
  if (m_leftSlot && HasValue() && !m_left.HasValue() && !m_right.HasValue()) return true;
  return HasValue() == (m_left.HasValue() && m_right.HasValue());
}

void BinaryOperatorExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(m_left);
  visitor.Visit(m_right);
}

std::vector<Expression const*> BinaryOperatorExpression::GetLeaf() const { return {&m_left, &m_right}; }

char const* BinaryOperatorExpression::GetExpressionName() const { return "BinaryOperatorExpression"; }
