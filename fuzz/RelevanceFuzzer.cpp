// Relevance text through the engine's flat interface: parse (fed in pieces), bind, coerce and
// evaluate under a time limit. The text fed in pieces must parse exactly as the whole text does.

#include <exception>
#include <string>
#include <typeinfo>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "fuzz/EngineHarness.h"
#include "fuzz/FuzzInput.h"

namespace {

// What parsing and binding made of the text: the failure's class, or the type's name.
std::string Parse(fuzz::EngineHarness& harness, InspectorExpression& expression,
                  std::vector<ConstData> const& pieces) {
  try {
    for (ConstData piece : pieces) Add_Text_To_Inspector_Expression(expression, fuzz::Utf8(piece));
    End_Text_Of_Inspector_Expression(expression);
    ConstData name;
    Type_Name_Of_Inspector_Expression(expression, &name);
    return "type " + MakeString(name) +
           (Is_Inspector_Expression_Plural(expression) ? " plural" : " singular");
  } catch (std::exception const& error) {
    return std::string("failure ") + typeid(error).name();
  }
}

void Evaluate(fuzz::EngineHarness& harness, InspectorExpression& expression) {
  try {
    bool asText = Does_Inspector_Expression_Inherit(expression, "string");
    if (!asText) {
      try {
        Coerce_Inspector_Expression(expression, "string", "string");
        asText = true;
      } catch (std::exception const&) {
      }
    }
    harness.context.Arm();
    unsigned count = 0;
    for (void const* value = First_Value_Of_Inspector_Expression(expression);
         value && count < fuzz::kMaxValues; value = Next_Value_Of_Inspector_Expression(expression), ++count) {
      if (asText) (void)static_cast<inspector_string const*>(value)->Bytes();
    }
  } catch (std::exception const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, fuzz::kMaxExpressionBytes)) return 0;
  fuzz::EngineHarness harness;
  fuzz::InputCursor input(data, size);
  ConstData const seed = input.Take(input.TakeByte() % 4u);
  ConstData const text = input.Rest();

  fuzz::ExpressionOwner const whole(Create_New_Inspector_Expression(&harness.context));
  std::string const wholeOutcome = Parse(harness, *whole, {text});
  fuzz::ExpressionOwner const streamed(Create_New_Inspector_Expression(&harness.context));
  fuzz::CheckSameOutcome(wholeOutcome, Parse(harness, *streamed, fuzz::Pieces(text, seed)),
                         "relevance text fed in pieces parses otherwise than whole");
  if (wholeOutcome.starts_with("type ")) Evaluate(harness, *whole);
  return 0;
}
