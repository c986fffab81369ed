/*
 * Implements the leaf nodes that have at most one value, which is either a member of the node or
 * the shared world object. Streaming is only pointer work: GetFirst points the result at the
 * value, while GetNext and Stop clear it. The fingerprint forms call the plain ones and add
 * nothing to the fingerprint or the path.
 */
#include "Inspectors/Portable/Engine/Nodes/ConstantExpression.h"

#include "Inspectors/Portable/Engine/Nodes/OperandDrive.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

// Being static, it outlives the trees' nodes, and all world nodes yield the same address.
world const WorldExpression::theWorld{};

// --- ConstantExpression -----------------------------------------------------------------------

Expression::Error ConstantExpression::GetNext() {
  // Clearing the pointer is enough: the result is bound as borrowed, so the value itself survives
  // and GetFirst can give it again.
  result.value = nullptr;
  return NoError;
}

Expression::Error ConstantExpression::Stop() {
  result.value = nullptr;
  return NoError;
}

Expression::Error ConstantExpression::GetFirstWithFingerprint(Fingerprinter&, EvaluationPathWriter&) {
  return GetFirst();
}

Expression::Error ConstantExpression::GetNextWithFingerprint(Fingerprinter&, EvaluationPathWriter&) {
  return GetNext();
}

Expression::Error ConstantExpression::StopWithFingerprint(Fingerprinter&, EvaluationPathWriter&) {
  return Stop();
}

bool ConstantExpression::DependencyOnItKnown() const { return true; }

void ConstantExpression::AddDependencyOnIt(Fingerprinter&) const {}

bool ConstantExpression::Fingerprintable() const { return true; }

// Consuming no decision keeps the reader in step, since the writer forms recorded none.
Expression::Error ConstantExpression::Fingerprint(Fingerprinter&, EvaluationPathReader&) { return NoError; }

bool ConstantExpression::StateIsValid() const { return true; }

void ConstantExpression::Accept(InspectorExpressionVisitor&) const {}

std::vector<Expression const*> ConstantExpression::GetLeaf() const { return {}; }

// A null return means the parent has to drive the node; a slot that itself holds null, as in
// NoIntegerExpression, means there is no value.
void const* const* ConstantExpression::ValueSlot() const { return m_valueFixed ? &m_fixedValue : nullptr; }

void ConstantExpression::BindConstant(GuardType* (TypeRegistry::*wellKnown)() const, char const* typeName) {
  BindBorrowedResult(WellKnownType(wellKnown, typeName), false);
}

// --- The constants ----------------------------------------------------------------------------

Expression::Error IntegerExpression::GetFirst() {
  result.value = &m_literal;
  return NoError;
}

void IntegerExpression::Bind(Expression const*, StackAllocatorBase&) {
  BindConstant(&TypeRegistry::IntegerType, "integer");
}

char const* IntegerExpression::GetExpressionName() const { return "IntegerExpression"; }

Expression::Error LargeIntegerExpression::GetFirst() {
  result.value = &m_literal;
  return NoError;
}

void LargeIntegerExpression::Bind(Expression const*, StackAllocatorBase&) {
  BindConstant(&TypeRegistry::LargeIntegerType, "large integer");
}

char const* LargeIntegerExpression::GetExpressionName() const { return "LargeIntegerExpression"; }

Expression::Error NoIntegerExpression::GetFirst() {
  // Empty, yet NoError: the node is bound singular, so the parent's guard turns this into NoValue,
  // which ThrowError raises as ArgumentDoesNotExist.
  result.value = nullptr;
  return NoError;
}

void NoIntegerExpression::Bind(Expression const*, StackAllocatorBase&) {
  BindConstant(&TypeRegistry::IntegerType, "integer");
}

char const* NoIntegerExpression::GetExpressionName() const { return "NoIntegerExpression"; }

Expression::Error WorldExpression::GetFirst() {
  result.value = &theWorld;
  return NoError;
}

void WorldExpression::Bind(Expression const* referent, StackAllocatorBase&) {
  m_referent = referent;
  BindConstant(&TypeRegistry::WorldType, "");
}

// The base returns the node itself; this passes on the outer referent, which is null when the
// world is the root.
Expression const* WorldExpression::ReferentForIt() const { return m_referent; }

char const* WorldExpression::GetExpressionName() const { return "WorldExpression"; }
