#pragma once
// The evaluation context shared by the targets that drive the relevance engine: a time limit
// stops any evaluation that would take long (the engine must check for interruption in every
// loop that can run long), and the character sets are set up once.

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Inspectors/Portable/Engine/TimeLimitedInspectorContext.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

namespace fuzz {

// Long enough for any sound evaluation of a short text, short enough to keep a campaign fast.
constexpr std::int64_t kEvaluationMilliseconds = 200;
// Values taken from one evaluation; a plural expression may have endless ones.
constexpr unsigned kMaxValues = 1000;
// Longer texts add no new syntax, only time (a size sweep lifts the cap, see FuzzInput.h).
constexpr std::size_t kMaxExpressionBytes = 4096;

// Installed as the calling thread's context for as long as it lives.
class EngineHarness {
 public:
  EngineHarness() : context(TimeInterval::FromMilliseconds(kEvaluationMilliseconds)), m_maintainer(&context) {
    static bool const ready = [] {
      InitializeICU();
      // A single-byte content-file encoding makes the transcoding of questions do real work.
      InitializeEncoding("windows-1252", false);
      return true;
    }();
    (void)ready;
  }
  EngineHarness(EngineHarness const&) = delete;
  EngineHarness& operator=(EngineHarness const&) = delete;

  TimeLimitedInspectorContext context;

 private:
  InspectorContextMaintainer m_maintainer;
};

struct DeleteExpression {
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};
using ExpressionOwner = std::unique_ptr<InspectorExpression, DeleteExpression>;

inline UStringRef<UTF8> Utf8(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

// The values of the text as strings joined by "|" (at most kMaxValues of them), or nothing when
// parsing, binding or the evaluation fails.
inline std::optional<std::string> EvaluateJoined(EngineHarness& harness, std::string const& text) {
  try {
    ExpressionOwner const expression(Create_New_Inspector_Expression(&harness.context));
    Add_Text_To_Inspector_Expression(*expression, UTF8Ref(text));
    End_Text_Of_Inspector_Expression(*expression);
    Coerce_Inspector_Expression(*expression, "string", "string");
    harness.context.Arm();
    std::string values;
    unsigned count = 0;
    for (void const* value = First_Value_Of_Inspector_Expression(*expression); value && count < kMaxValues;
         value = Next_Value_Of_Inspector_Expression(*expression), ++count) {
      if (count != 0) values += '|';
      values += MakeString(static_cast<inspector_string const*>(value)->Bytes());
    }
    return values;
  } catch (std::exception const&) {
    return std::nullopt;
  }
}

}  // namespace fuzz
