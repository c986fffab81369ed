#pragma once
// RawInspectorEvaluator: the owner of one engine expression, driven through the engine's flat
// interface. Every operation installs the evaluator's engine context on the calling thread for
// exactly one engine call, so that type names resolve in the registry the expression was built
// against. Guard receivers hold one by value; the question front ends read values, types and
// plurality through it.

#include "Core/Bytes.h"
#include "Core/StringFamily/Encodings.h"
#include "Core/StringFamily/UStringRef.h"

class EngineContext;
class InspectorContext;
class InspectorExpression;
class InspectorExpressionVisitor;
struct InspectionFingerprint;

class RawInspectorEvaluator {
 public:
  // The contexts are not owned and must outlive the evaluator; either may be null (no engine
  // context: the global one is used).
  explicit RawInspectorEvaluator(InspectorContext const* context, EngineContext const* engine = nullptr);
  ~RawInspectorEvaluator();
  RawInspectorEvaluator(RawInspectorEvaluator const&) = delete;
  RawInspectorEvaluator& operator=(RawInspectorEvaluator const&) = delete;

  InspectorContext const* Context() const { return m_context; }
  // An empty expression over another context in place of the one held.
  void UseContext(InspectorContext const* context);

  // Empties the expression, ready for new text.
  void Reset();
  void AddText(UStringRef<UTF8> const& text);
  // Parses and binds what was added.
  void EndText();
  // Converts the bound expression to the named type through the named cast, unless it already
  // is of that type.
  void Coerce(char const* typeName, char const* conversionName);
  // Owned by the type registry: the type of the bound expression before any coercion.
  ConstData PrecoercionTypeName() const;
  bool Plural() const;

  // A value is the engine's current one, valid until the next call that evaluates, resets or
  // coerces; null ends the stream.
  void const* FirstValue();
  void const* NextValue();
  // The caller starts from an empty fingerprint and passes the same one to every call.
  void const* FirstValue(InspectionFingerprint& fingerprint);
  void const* NextValue(InspectionFingerprint& fingerprint);
  bool SeemsUnchanged(InspectionFingerprint const& fingerprint);

  // The engine's inspector caches of the evaluator's context; all of them when the flag is set.
  void ClearCaches(bool all);
  void VisitInspectorExpression(InspectorExpressionVisitor& visitor) const;

 private:
  InspectorExpression* m_expression;
  InspectorContext const* m_context;
  EngineContext const* m_engine;
};
