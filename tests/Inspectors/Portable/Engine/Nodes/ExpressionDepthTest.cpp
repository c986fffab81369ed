// Trees recurse once per level when they bind, evaluate, fingerprint and coerce, so the deepest
// tree the parser and the tree builder accept must get through all of that on a thread whose
// stack is as small as the agent gives its workers, and one element more must fail as a parse
// failure that leaves the expression ready for the next text. Every form of chain the grammar
// allows is tried at its own limit: left-deep ones ("1 + 1 + ...") reach the tree builder's
// bound, right-deep ones ("not not ...") may reach the parser's first.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "Core/Parsing/Parser.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/ExpressionTreeBuilder.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Inspectors/Portable/Engine/RelevanceParser.h"

namespace expression_depth_test {

namespace {

constexpr std::size_t kSmallStack = std::size_t{1} << 20;
constexpr std::uint32_t kTree = GuardAutomaton::kMaximumTreeDepth;
constexpr std::uint32_t kParser = GuardParser::kMaximumDepth;

// Runs the work on a new thread with a stack of kSmallStack bytes and rethrows what it threw.
// A stack overflow there ends the whole test program, which is the failure this file looks for.
void OnSmallStack(std::function<void()> const& work) {
  struct Job {
    std::function<void()> const& work;
    std::exception_ptr failure;
  } job{work, nullptr};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, kSmallStack), 0);
  pthread_t thread;
  int const created = pthread_create(
      &thread, &attributes,
      [](void* argument) -> void* {
        auto& j = *static_cast<Job*>(argument);
        try {
          j.work();
        } catch (...) {
          j.failure = std::current_exception();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0) << std::strerror(created);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  if (job.failure) std::rethrow_exception(job.failure);
}

struct DeleteExpression {
  void operator()(InspectorExpression* expression) const { Delete_Inspector_Expression(expression); }
};
using ExpressionPointer = std::unique_ptr<InspectorExpression, DeleteExpression>;

void Parse(InspectorExpression& expression, std::string const& text) {
  Add_Text_To_Inspector_Expression(expression,
                                   UStringRef<UTF8>(ConstData(text).begin(), ConstData(text).end()));
  End_Text_Of_Inspector_Expression(expression);
}

std::string Repeat(std::string_view piece, std::uint32_t n) {
  std::string text;
  text.reserve(piece.size() * n);
  for (std::uint32_t i = 0; i < n; ++i) text += piece;
  return text;
}

// n copies of the element joined by the separator.
std::string Join(std::string_view element, std::string_view separator, std::uint32_t n) {
  return std::string(element) + Repeat(std::string(separator) + std::string(element), n - 1);
}

struct Chain {
  char const* name;
  std::string (*text)(std::uint32_t n);
  // The most elements a text of this form may have.
  std::uint32_t deepest;
  // The string of the first value and the number of values.
  std::string (*first)(std::uint32_t n);
  std::uint32_t (*count)(std::uint32_t n);
};

void PrintTo(Chain const& chain, std::ostream* out) { *out << chain.name; }

std::uint32_t One(std::uint32_t) { return 1; }
std::uint32_t Each(std::uint32_t n) { return n; }
std::string Digit1(std::uint32_t) { return "1"; }
std::string True(std::uint32_t) { return "True"; }

// Values are read through the "string" cast, so the coerced tree (one level deeper) is
// evaluated too.
std::string Strings(InspectorExpression& expression, std::uint32_t& count) {
  std::string first;
  count = 0;
  for (void const* value = First_Value_Of_Inspector_Expression(expression); value;
       value = Next_Value_Of_Inspector_Expression(expression)) {
    if (count++ == 0) first = MakeString(static_cast<inspector_string const*>(value)->Bytes());
  }
  return first;
}

class DeepestChain : public testing::TestWithParam<Chain> {};

TEST_P(DeepestChain, BindsEvaluatesFingerprintsCoercesAndIsDestroyedOnASmallStack) {
  Chain const& chain = GetParam();
  std::string const text = chain.text(chain.deepest);
  OnSmallStack([&] {
    ExpressionPointer expression(Create_New_Inspector_Expression(nullptr));
    Parse(*expression, text);

    std::uint32_t plain = 0;
    for (void const* value = First_Value_Of_Inspector_Expression(*expression); value;
         value = Next_Value_Of_Inspector_Expression(*expression)) {
      ++plain;
    }
    EXPECT_EQ(plain, chain.count(chain.deepest));

    InspectionFingerprint fingerprint;
    std::uint32_t fingerprinted = 0;
    for (void const* value = First_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint);
         value; value = Next_Value_Of_Inspector_Expression_With_Fingerprint(*expression, &fingerprint)) {
      ++fingerprinted;
    }
    EXPECT_EQ(fingerprinted, plain);
    // Long chains of branches overflow the recorded path and cannot be fingerprinted; every
    // other fingerprint is recomputed through the whole tree.
    bool const recomputable = !(fingerprint == InspectionFingerprint::NotFingerprintable());
    EXPECT_EQ(Inspector_Expression_Seems_Unchanged(*expression, &fingerprint), recomputable);

    ConstData precoercion;
    Precoercion_Type_Name_Of_Inspector_Expression(*expression, &precoercion);
    EXPECT_FALSE(precoercion.empty());
    Coerce_Inspector_Expression(*expression, "string", "string");
    std::uint32_t count = 0;
    EXPECT_EQ(Strings(*expression, count), chain.first(chain.deepest));
    EXPECT_EQ(count, plain);
    expression.reset();
  });
}

TEST_P(DeepestChain, OneElementMoreIsTooDeepAndTheExpressionStaysUsable) {
  Chain const& chain = GetParam();
  std::string const text = chain.text(chain.deepest + 1);
  OnSmallStack([&] {
    ExpressionPointer expression(Create_New_Inspector_Expression(nullptr));
    EXPECT_THROW(Parse(*expression, text), ParsingTooDeep);
    Reset_Inspector_Expression(*expression);
    Parse(*expression, "1 + 1");
    EXPECT_EQ(static_cast<integer const*>(First_Value_Of_Inspector_Expression(*expression))->Value(), 2);
  });
}

// Levels: a numeral is one node, "true" and "false" two (the property and the world it is read
// from); every operator, filter, cast, property, "not", "exists", "if" and tuple member adds one
// over its deepest operand (a tuple also ends in the world). Parentheses add none, but each one
// left open holds a symbol on the parser's stack: a right-nested sum leaves "(", "1" and "+"
// open per level.
INSTANTIATE_TEST_SUITE_P(
    Forms, DeepestChain,
    testing::Values(
        Chain{"Sum", [](std::uint32_t n) { return Join("1", " + ", n); }, kTree,
              [](std::uint32_t n) { return std::to_string(n); }, One},
        Chain{"Product", [](std::uint32_t n) { return Join("1", " * ", n); }, kTree, Digit1, One},
        Chain{"And", [](std::uint32_t n) { return Join("true", " and ", n); }, kTree - 1, True, One},
        Chain{"Or", [](std::uint32_t n) { return Join("false", " or ", n); }, kTree - 1,
              [](std::uint32_t) -> std::string { return "False"; }, One},
        Chain{"Collection", [](std::uint32_t n) { return Join("1", "; ", n); }, kTree, Digit1, Each},
        Chain{"Bar", [](std::uint32_t n) { return Join("1", " | ", n); }, kTree, Digit1, One},
        Chain{"Whose", [](std::uint32_t n) { return std::string("1").append(Repeat(" whose (true)", n)); },
              kTree - 2, Digit1, One},
        Chain{"Cast", [](std::uint32_t n) { return "\"a\"" + Repeat(" as string", n); }, kTree - 1,
              [](std::uint32_t) -> std::string { return "a"; }, One},
        Chain{"Of", [](std::uint32_t n) { return Repeat("absolute value of ", n) + "1"; }, kTree - 1, Digit1,
              One},
        Chain{"Not", [](std::uint32_t n) { return Repeat("not ", n) + "true"; }, kTree - 2, True, One},
        Chain{"Minus", [](std::uint32_t n) { return Repeat("- ", n) + "1"; }, kTree - 1,
              [](std::uint32_t n) -> std::string { return n % 2 == 0 ? "1" : "-1"; }, One},
        Chain{"If",
              [](std::uint32_t n) { return Repeat("if ", n) + "true" + Repeat(" then true else true", n); },
              kTree - 2, True, One},
        Chain{"Parentheses", [](std::uint32_t n) { return Repeat("(", n) + "1" + Repeat(")", n); },
              kParser - 2, Digit1, One},
        Chain{"RightNestedSum", [](std::uint32_t n) { return Repeat("(1 + ", n) + "1" + Repeat(")", n); },
              (kParser - 1) / 3, [](std::uint32_t n) { return std::to_string(n + 1); }, One},
        Chain{"Exists", [](std::uint32_t n) { return Repeat("exists ", n) + "1"; }, kTree - 1, True, One},
        Chain{"Tuple", [](std::uint32_t n) { return Join("1", ", ", n); }, kTree - 1,
              [](std::uint32_t n) { return Join("1", ", ", n); }, One}),
    [](testing::TestParamInfo<Chain> const& info) { return std::string(info.param.name); });

}  // namespace

}  // namespace expression_depth_test
