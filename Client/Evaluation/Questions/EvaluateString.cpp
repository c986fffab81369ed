#include "Client/Evaluation/Questions/EvaluateString.h"

#include "Client/Evaluation/ExpressionMessages/ExpressionMessageMaker.h"
#include "Client/Evaluation/Questions/RawInspectorEvaluator.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"

namespace {

constexpr std::size_t kMessageSize = 256;

[[noreturn]] void ThrowMessage(ExpressionMessageMaker const& messages) {
  ConstData const message = messages.Message();
  throw RelevanceStringEvaluationError(UStringRef<UTF8>(message.begin(), message.end()));
}

}  // namespace

RelevanceStringEvaluation EvaluateString(InspectorContext const& context, UStringRef<UTF8> const& text,
                                         char const* typeName) {
  unsigned char storage[kMessageSize];
  ExpressionMessageMaker messages(storage, storage + sizeof storage);
  RawInspectorEvaluator evaluator(&context);
  RelevanceStringEvaluation result;

  bool failed = false;
  try {
    evaluator.ClearCaches(false);
    evaluator.AddText(text);
    evaluator.EndText();
  } catch (...) {
    messages.HandleParsingException();
    failed = true;
  }
  if (failed) ThrowMessage(messages);

  try {
    if (evaluator.PrecoercionTypeName().AsStringView() != typeName) {
      try {
        evaluator.Coerce(typeName, typeName);
      } catch (...) {
        // Any type has a text form: the wanted type may still be reached through it.
        evaluator.Coerce("string", "string");
        evaluator.Coerce(typeName, typeName);
      }
    }
    evaluator.Coerce("string", "string");
  } catch (...) {
    messages.HandleCoercionException();
    failed = true;
  }
  if (failed) ThrowMessage(messages);

  try {
    result.plural = evaluator.Plural();
    for (void const* value = evaluator.FirstValue(result.fingerprint); value;
         value = evaluator.NextValue(result.fingerprint)) {
      result.values.emplace_back(static_cast<inspector_string const*>(value)->Ref());
    }
  } catch (...) {
    messages.HandleEvaluationException();
    failed = true;
  }
  if (failed) ThrowMessage(messages);
  return result;
}
