#include "Inspectors/Portable/Engine/Nodes/LogicalExpression.h"

#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace {

// Separates the right operand's contributions from the left's.
constexpr unsigned char kRightOperandSeparator = 59;

void Negate(void* result, void const* operand, void const*) {
  *static_cast<unsigned char*>(result) = BooleanValue(operand) ? 0 : 1;
}

}  // namespace

Expression::Error BinaryLogicalExpression::Evaluate(OperandDrive const& drive) {
  bool truth = false;
  Error code = TestSingularBoolean(m_left, drive, truth);
  if (code != NoError) return code;
  bool const evaluateRight = truth != m_decisive;
  drive.Record(evaluateRight);
  if (evaluateRight) {
    drive.Separate(kRightOperandSeparator);
    code = TestSingularBoolean(m_right, drive, truth);
    if (code != NoError) return code;
  }
  m_answer = truth;
  result.value = &m_answer;
  return NoError;
}

Expression::Error BinaryLogicalExpression::GetFirst() { return Evaluate(OperandDrive()); }

Expression::Error BinaryLogicalExpression::GetNext() {
  result.value = nullptr;
  return NoError;
}

Expression::Error BinaryLogicalExpression::Stop() {
  result.value = nullptr;
  return NoError;
}

Expression::Error BinaryLogicalExpression::GetFirstWithFingerprint(Fingerprinter& fingerprinter,
                                                                   EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetFirstWithFingerprint(fingerprinter, writer);
  return Evaluate(OperandDrive(fingerprinter, writer));
}

Expression::Error BinaryLogicalExpression::GetNextWithFingerprint(Fingerprinter& fingerprinter,
                                                                  EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::GetNextWithFingerprint(fingerprinter, writer);
  return GetNext();
}

Expression::Error BinaryLogicalExpression::StopWithFingerprint(Fingerprinter& fingerprinter,
                                                               EvaluationPathWriter& writer) {
  if (!m_fingerprintable) return Expression::StopWithFingerprint(fingerprinter, writer);
  return Stop();
}

bool BinaryLogicalExpression::DependencyOnItKnown() const {
  return m_left.DependencyOnItKnown() && m_right.DependencyOnItKnown();
}

void BinaryLogicalExpression::AddDependencyOnIt(Fingerprinter& fingerprinter) const {
  m_left.AddDependencyOnIt(fingerprinter);
  m_right.AddDependencyOnIt(fingerprinter);
}

bool BinaryLogicalExpression::Fingerprintable() const {
  return m_fingerprintable || Expression::Fingerprintable();
}

Expression::Error BinaryLogicalExpression::Fingerprint(Fingerprinter& fingerprinter,
                                                       EvaluationPathReader& reader) {
  if (!m_fingerprintable) return Expression::Fingerprint(fingerprinter, reader);
  Error const code = m_left.Fingerprint(fingerprinter, reader);
  if (code != NoError) return code;
  bool rightEvaluated = false;
  reader >> rightEvaluated;
  if (!rightEvaluated) return NoError;
  fingerprinter.AccumulateConstant(kRightOperandSeparator);
  return m_right.Fingerprint(fingerprinter, reader);
}

void BinaryLogicalExpression::Bind(Expression const* referent, StackAllocatorBase& arena) {
  m_left.Bind(referent, arena);
  m_left.RequireSingularBoolean();
  m_right.Bind(referent, arena);
  m_right.RequireSingularBoolean();
  BindBorrowedResult(WellKnownType(&TypeRegistry::BooleanType, "boolean"), false);
  m_fingerprintable = m_left.Fingerprintable() && m_right.Fingerprintable();
}

bool BinaryLogicalExpression::StateIsValid() const {
  return m_left.StateIsValid() && m_right.StateIsValid() && !m_left.HasValue() && !m_right.HasValue();
}

void BinaryLogicalExpression::Accept(InspectorExpressionVisitor& visitor) const {
  visitor.Visit(m_left);
  visitor.Visit(m_right);
}

std::vector<Expression const*> BinaryLogicalExpression::GetLeaf() const { return {&m_left, &m_right}; }

char const* BinaryLogicalExpression::GetExpressionName() const { return "BinaryLogicalExpression"; }

LogicalNotExpression::LogicalNotExpression(Expression& operand) : UnaryExpression(operand) {
  m_negation.fingerprint = &DependsOnlyOnParameters;
  m_negation.getter = &Negate;
}

UnaryAccessor const& LogicalNotExpression::LookupAccessor() const {
  RequireBoolean(Operand());
  m_negation.resultType = &WellKnownType(&TypeRegistry::BooleanType, "boolean");
  m_negation.operandType = Operand().Type();
  return m_negation;
}
