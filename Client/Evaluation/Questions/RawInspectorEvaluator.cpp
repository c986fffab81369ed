/*
 * Forwards each operation to the engine while an EngineContextMaintainer for m_engine is in scope,
 * and keeps one expression alive from construction to destruction. The usual path is AddText as
 * often as needed, EndText to bind, perhaps Coerce, then FirstValue followed by NextValue until
 * null; Reset makes the same expression ready for other text. No engine failure is caught here, so
 * whatever the engine throws reaches the caller.
 */
#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"

// The expression starts as null and is created in the body, because the maintainer has to be in
// place before the engine is called.
RawInspectorEvaluator::RawInspectorEvaluator(InspectorContext const* context, EngineContext const* engine)
    : m_expression(nullptr), m_context(context), m_engine(engine) {
  EngineContextMaintainer maintainer(m_engine);
  m_expression = Create_New_Inspector_Expression(m_context);
}

// Deletion is an engine call like the others, so it too runs under the evaluator's context.
RawInspectorEvaluator::~RawInspectorEvaluator() {
  EngineContextMaintainer maintainer(m_engine);
  Delete_Inspector_Expression(m_expression);
}

// The new expression is created before the old one is deleted. If creation throws, the evaluator
// still holds its old expression and context, and the destructor has something valid to delete.
void RawInspectorEvaluator::UseContext(InspectorContext const* context) {
  EngineContextMaintainer maintainer(m_engine);
  InspectorExpression* const fresh = Create_New_Inspector_Expression(context);
  Delete_Inspector_Expression(m_expression);
  m_expression = fresh;
  m_context = context;
}

void RawInspectorEvaluator::Reset() {
  EngineContextMaintainer maintainer(m_engine);
  Reset_Inspector_Expression(*m_expression);
}

void RawInspectorEvaluator::AddText(UStringRef<UTF8> const& text) {
  EngineContextMaintainer maintainer(m_engine);
  Add_Text_To_Inspector_Expression(*m_expression, text);
}

void RawInspectorEvaluator::EndText() {
  EngineContextMaintainer maintainer(m_engine);
  End_Text_Of_Inspector_Expression(*m_expression);
}

void RawInspectorEvaluator::Coerce(char const* typeName, char const* conversionName) {
  EngineContextMaintainer maintainer(m_engine);
  Coerce_Inspector_Expression(*m_expression, typeName, conversionName);
}

// The engine fills in the name through the pointer. The result is a view and not a copy, so it can
// be returned after the maintainer has gone.
ConstData RawInspectorEvaluator::PrecoercionTypeName() const {
  EngineContextMaintainer maintainer(m_engine);
  ConstData name;
  Precoercion_Type_Name_Of_Inspector_Expression(*m_expression, &name);
  return name;
}

bool RawInspectorEvaluator::Plural() const {
  EngineContextMaintainer maintainer(m_engine);
  return Is_Inspector_Expression_Plural(*m_expression);
}

void const* RawInspectorEvaluator::FirstValue() {
  EngineContextMaintainer maintainer(m_engine);
  return First_Value_Of_Inspector_Expression(*m_expression);
}

void const* RawInspectorEvaluator::NextValue() {
  EngineContextMaintainer maintainer(m_engine);
  return Next_Value_Of_Inspector_Expression(*m_expression);
}

// This overload and its NextValue partner pass the caller's fingerprint to the engine by address;
// SeemsUnchanged later hands the same object back for comparison.
void const* RawInspectorEvaluator::FirstValue(InspectionFingerprint& fingerprint) {
  EngineContextMaintainer maintainer(m_engine);
  return First_Value_Of_Inspector_Expression_With_Fingerprint(*m_expression, &fingerprint);
}

void const* RawInspectorEvaluator::NextValue(InspectionFingerprint& fingerprint) {
  EngineContextMaintainer maintainer(m_engine);
  return Next_Value_Of_Inspector_Expression_With_Fingerprint(*m_expression, &fingerprint);
}

bool RawInspectorEvaluator::SeemsUnchanged(InspectionFingerprint const& fingerprint) {
  EngineContextMaintainer maintainer(m_engine);
  return Inspector_Expression_Seems_Unchanged(*m_expression, &fingerprint);
}

// Works on m_context and not on the expression, so after UseContext it addresses the caches of the
// new context.
void RawInspectorEvaluator::ClearCaches(bool all) {
  EngineContextMaintainer maintainer(m_engine);
  Clear_Inspector_Caches(m_context, all);
}

void RawInspectorEvaluator::VisitInspectorExpression(InspectorExpressionVisitor& visitor) const {
  EngineContextMaintainer maintainer(m_engine);
  m_expression->Accept(visitor);
}
