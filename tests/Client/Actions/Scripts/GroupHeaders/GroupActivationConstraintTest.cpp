#include <gtest/gtest.h>

#include <string>

#include "Client/Actions/Scripts/GroupHeaders/GroupActivationConstraint.h"

namespace {

TEST(GroupActivationConstraintTest, SharedTextsAndTheTenExpressionLimit) {
  GroupActivationConstraint shared;
  for (std::uint32_t i = 0; i < 12; ++i) shared.AddSubAction(100 + i, i + 1, "http://site", "exists file \"a\"");
  EXPECT_EQ(shared.Count(), 12u);
  EXPECT_EQ(shared.relevanceExpressions.size(), 1u);
  EXPECT_EQ(shared.siteContexts.size(), 1u);
  EXPECT_FALSE(shared.tooMany);
  EXPECT_EQ(shared.GetCorvaneContext(11), 111u);
  EXPECT_EQ(shared.GetSubActionOffset(11), 12u);
  EXPECT_EQ(shared.GetSiteContext(11), "http://site");
  EXPECT_EQ(shared.GetRelevanceExpression(11), "exists file \"a\"");

  GroupActivationConstraint many;
  for (std::uint32_t i = 0; i < 11; ++i)
    many.AddSubAction(i, i, i % 2 ? "http://b" : "http://a", "expression " + std::to_string(i));
  EXPECT_TRUE(many.tooMany);
  EXPECT_EQ(many.Count(), 10u);
  EXPECT_EQ(many.relevanceExpressions.size(), 10u);
  EXPECT_EQ(many.siteContexts.size(), 2u);
  many.AddSubAction(50, 50, "http://c", "expression 3");
  EXPECT_EQ(many.Count(), 11u);
  EXPECT_EQ(many.GetRelevanceExpression(10), "expression 3");
  EXPECT_EQ(many.GetSiteContext(10), "http://c");
}

TEST(ConstDataToUint64Test, LenientAndStrict) {
  struct Row {
    std::string text;
    std::uint64_t lenient;
    bool strict;
    std::uint64_t strictValue;  // what the strict form leaves, starting from 7
  };
  Row const rows[] = {
      {"12 3", 123, false, 7},
      {"12a", 0, false, 7},
      {"", 0, false, 0},
      {"0", 0, true, 0},
      {"18446744073709551615", 18446744073709551615ull, true, 18446744073709551615ull},
      {"18446744073709551616", 0, false, 7},
      {std::string(20, '9'), 0, false, 7},
      {" 5 ", 5, false, 7},
      {"-5", 0, false, 7},
  };
  for (Row const& row : rows) {
    EXPECT_EQ(ConstDataToUint64(ConstData(row.text)), row.lenient) << row.text;
    std::uint64_t value = 7;
    EXPECT_EQ(ConstDataToUint64(ConstData(row.text), value), row.strict) << row.text;
    EXPECT_EQ(value, row.strictValue) << row.text;
  }
}

TEST(SubsequentRelevanceTest, ExactWordsOnly) {
  ActionSubsequentRelevance const classifier;
  struct Row {
    char const* text;
    int state;
  };
  for (Row const& row : {Row{"Applicability", 1}, Row{"Targeting", 2}, Row{"Expiration", 3}, Row{"Failure", 4},
                         Row{"targeting", 0}, Row{"Targeting ", 0}, Row{"", 0}}) {
    EXPECT_EQ(classifier.DetermineSubsequentRelevanceState(row.text), row.state) << row.text;
    EXPECT_EQ(int(DetermineSubsequentRelevanceState(ConstData(std::string_view(row.text)))), row.state);
  }
}

}  // namespace
