#include "Inspectors/Portable/Engine/Nodes/CollectionExpression.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"

namespace {
// Separates the right operand's values from the left's.
constexpr unsigned char kRightOperandSeparator = 59;
}  // namespace

Expression::Error CollectionExpression::Take(TentativeValue& operand, Error code) {
  if (code == NoError && operand.Operand().HasValue()) {
    result.value = operand.Operand().Value();
    operand.Detach();
  }
  return code;
}

Expression::Error CollectionExpression::FirstOfRight(OperandDrive const& drive) {
  // The check (Fingerprint below) builds the right side's part in a fingerprinter of its own and
  // adds it in, so the evaluation must too. Mixing the separator into the caller's fingerprinter
  // would multiply whatever the caller gathered before, which matches the check only when that
  // is nothing: true for a top-level stream, where each call starts afresh, but not for a
  // consumer that runs the whole stream in one call (an aggregate, a filter rejecting values).
  Fingerprinter apart;
  OperandDrive const rightDrive = drive.Apart(apart);
  rightDrive.Separate(kRightOperandSeparator);
  TentativeValue right(m_right);
  Error const code = Take(right, rightDrive.First(right));
  if (code == NoError) drive.Combine(apart);
  return code;
}

Expression::Error CollectionExpression::First(OperandDrive const& drive) {
  {
    TentativeValue left(m_left);
    Error const code = Take(left, drive.First(left));
    if (code != NoError || HasValue()) return code;
  }
  return FirstOfRight(drive);
}

Expression::Error CollectionExpression::Next(OperandDrive const& drive) {
  result.value = nullptr;
  if (!m_left.HasValue()) {
    TentativeValue right(m_right);
    return Take(right, drive.Next(right));
  }
  {
    TentativeValue left(m_left);
    Error const code = Take(left, drive.Next(left));
    if (code != NoError || HasValue()) return code;
  }
  return FirstOfRight(drive);
}

Expression::Error CollectionExpression::Halt(OperandDrive const& drive) {
  result.value = nullptr;
  TentativeValue producer(m_left.HasValue() ? m_left : m_right);
  return drive.Stop(producer);
}

Expression::Error CollectionExpression::GetFirst() { return First(OperandDrive()); }
Expression::Error CollectionExpression::GetNext() { return Next(OperandDrive()); }
Expression::Error CollectionExpression::Stop() { return Halt(OperandDrive()); }

Expression::Error CollectionExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                                EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  return First(OperandDrive(fingerprinter, writer));
}

Expression::Error CollectionExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                               EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetNextWithFingerprint(fingerprinter, writer);
  return Next(OperandDrive(fingerprinter, writer));
}

Expression::Error CollectionExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                            EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  return Halt(OperandDrive(fingerprinter, writer));
}

bool CollectionExpression::DependencyOnItKnown() const {
  return m_left.DependencyOnItKnown() && m_right.DependencyOnItKnown();
}

void CollectionExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_left.AddDependencyOnIt(fingerprinter);
  m_right.AddDependencyOnIt(fingerprinter);
}

bool CollectionExpression::Fingerprintable() const {
  return m_fingerprintable || Expression::Fingerprintable();
}

Expression::Error CollectionExpression::Fingerprint(Fingerprinter& fingerprinter,
                                                    EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  Error code = m_left.Fingerprint(fingerprinter, reader);
  if (code != NoError) return code;
  Fingerprinter right;
  right.AccumulateConstant(kRightOperandSeparator);
  code = m_right.Fingerprint(right, reader);
  if (code == NoError) fingerprinter.Combine(right);
  return code;
}

void CollectionExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_left.Bind(referent, arena);
  m_right.Bind(referent, arena);
  GuardType const* const common = CommonAncestor(m_left.Type(), m_right.Type());
  if (!common) throw IncompatibleTypes(*m_left.Type(), *m_right.Type());
  BindBorrowedResult(*common, true);
  m_fingerprintable = m_left.Fingerprintable() && m_right.Fingerprintable();
}

bool CollectionExpression::StateIsValid() const {
  if (!m_left.StateIsValid() || !m_right.StateIsValid()) return false;
  if (m_left.HasValue()) return !m_right.HasValue() && HasValue();
  return HasValue() == m_right.HasValue();
}

void CollectionExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(m_left);
  visitor.Visit(m_right);
}

std::vector<Expression const*> CollectionExpression::GetLeaf() const { return {&m_left, &m_right}; }

char const* CollectionExpression::GetExpressionName() const { return "CollectionExpression"; }
