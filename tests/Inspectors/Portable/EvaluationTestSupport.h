#pragma once
// Evaluates relevance text through the engine's flat interface, as a host does, under a
// context whose interrupter lets a fixed number of checks pass.

#include <memory>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"

namespace evaluation_test {

struct DeleteExpression {
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};

// Lets a fixed number of checks pass, then stops the evaluation.
class BudgetContext : public InspectorContext, public InspectorInterrupter {
 public:
  explicit BudgetContext(long budget) : m_budget(budget) {}
  bool TooSoon() const override { return ++asked <= m_budget; }
  void ThrowInterruptingEvent() const override { throw InspectorInterruption(); }

  mutable long asked = 0;

 private:
  long m_budget;
};

// The values as text, joined by "|"; failures leave as they were thrown.
inline std::string Evaluate(InspectorContext const& context, std::string_view text) {
  InspectorContextMaintainer const maintainer(&context);
  std::unique_ptr<InspectorExpression, DeleteExpression> const expression(
      Create_New_Inspector_Expression(&context));
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  Add_Text_To_Inspector_Expression(*expression, UStringRef<UTF8>(p, p + text.size()));
  End_Text_Of_Inspector_Expression(*expression);
  Coerce_Inspector_Expression(*expression, "string", "string");
  std::string values;
  bool first = true;
  for (void const* value = First_Value_Of_Inspector_Expression(*expression); value;
       value = Next_Value_Of_Inspector_Expression(*expression)) {
    if (!first) values += '|';
    first = false;
    values += MakeString(static_cast<inspector_string const*>(value)->Bytes());
  }
  return values;
}

// The same under a budget no question reaches, with a failure given as "E: " and its text.
inline std::string EvaluateOrError(std::string_view text) {
  BudgetContext const patient(1'000'000'000);
  try {
    return Evaluate(patient, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

}  // namespace evaluation_test
