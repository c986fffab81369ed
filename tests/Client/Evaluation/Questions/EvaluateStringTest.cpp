#include "Client/Evaluation/Questions/EvaluateString.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Engine/InspectorContext.h"

namespace {

UStringRef<UTF8> Text(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(p, p + text.size());
}

std::vector<std::string> Values(RelevanceStringEvaluation const& result) {
  std::vector<std::string> values;
  for (auto const& value : result.values) values.emplace_back(MakeString(ConstData(value.Ref())));
  return values;
}

std::string Failure(std::string_view text, char const* typeName) {
  InspectorContext const context;
  try {
    EvaluateString(context, Text(text), typeName);
  } catch (RelevanceStringEvaluationError const& error) {
    return MakeString(ConstData(error.uwhat()));
  }
  return "no failure";
}

TEST(EvaluateStringTest, AnIntegerAsStringGivesItsDecimalText) {
  InspectorContext const context;
  RelevanceStringEvaluation const result = EvaluateString(context, Text("6 * 7"), "string");
  EXPECT_EQ(Values(result), std::vector<std::string>{"42"});
  EXPECT_FALSE(result.plural);
}

TEST(EvaluateStringTest, PluralValuesComeInOrder) {
  InspectorContext const context;
  RelevanceStringEvaluation const result = EvaluateString(context, Text("(3;1;2)"), "integer");
  EXPECT_EQ(Values(result), (std::vector<std::string>{"3", "1", "2"}));
  EXPECT_TRUE(result.plural);
}

TEST(EvaluateStringTest, FailuresCarryTheirMessages) {
  EXPECT_EQ(Failure("1 +", "string"), "This expression could not be parsed.");
  EXPECT_EQ(Failure("(1;\"a\")", "string"), "Incompatible types.");
  EXPECT_EQ(Failure("1", "no such type"), "The operator \"no such type\" is not defined.");
}

}  // namespace
