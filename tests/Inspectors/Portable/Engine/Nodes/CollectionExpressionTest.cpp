/*
 * Runs the collection node, which joins two operands of one type into a single plural stream, the
 * left values first. The right operand is started only once the left has ended without error, so a
 * consumer that stops early never reaches it. Printed results show order and errors, scripted
 * nodes count starts and stops, and the last test compares the fingerprint gathered while draining
 * with one rebuilt by hand and one replayed from the recorded path.
 */
#include <gtest/gtest.h>

#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"
#include "Inspectors/Portable/Engine/Nodes/CollectionExpression.h"
#include "tests/Inspectors/Portable/FakeInspectorTestSupport.h"

namespace collection_expression_test {

namespace {

using namespace fake_inspector_test;

struct CollectionCase {
  char const* left;
  char const* right;
  char const* expected;
};

void PrintTo(CollectionCase const& c, std::ostream* os) { *os << c.left << "; " << c.right; }

class CollectionCases : public ::testing::TestWithParam<CollectionCase> {};

TEST_P(CollectionCases, YieldsTheLeftValuesThenTheRightValues) {
  FakeEngine engine;
  // The singular "one" stands for two values on purpose, so that using it gives 1 and then code 2.
  engine.Iterated("one", "ones", "", "integer", YieldEach<std::int64_t>({1, 2}));
  engine.Iterated("empty", "empties", "", "integer", YieldEach<std::int64_t>({}));
  engine.Iterated("three", "threes", "", "integer", YieldEach<std::int64_t>({3}));
  engine.Make<CollectionExpression>(engine.Global(GetParam().left), engine.Global(GetParam().right));
  EXPECT_EQ(engine.Run(), GetParam().expected);
}

// Values already delivered stay delivered when an operand fails later. In "threes; empty" the 3 is
// out before the right side reports !1. In "one; threes" the left fails with !2 when it is moved
// on, and the 3 never appears.
INSTANTIATE_TEST_SUITE_P(
    Table, CollectionCases,
    ::testing::Values(CollectionCase{"ones", "threes", "1 2 3"}, CollectionCase{"empties", "threes", "3"},
                      CollectionCase{"ones", "empties", "1 2"}, CollectionCase{"three", "ones", "3 1 2"},
                      // Each operand keeps its singular checks.
                      CollectionCase{"empty", "threes", "!1"}, CollectionCase{"one", "threes", "1 !2"},
                      CollectionCase{"threes", "empty", "3 !1"}));

TEST(CollectionExpression, OfTwoLiteralsYieldsBothInOrder) {
  FakeEngine engine;
  Expression& root = engine.Make<CollectionExpression>(engine.Integer(1), engine.Integer(2));
  EXPECT_EQ(engine.Run(), "1 2");
  // The node is plural even though both operands are singular, since it can yield one value from
  // each.
  EXPECT_TRUE(root.Plural());
}

TEST(CollectionExpression, RefusesOperandsWithoutCommonType) {
  FakeEngine engine;
  engine.Property("apple", "apples", "", "fruit", Yield<std::int64_t>(1));
  engine.Make<CollectionExpression>(engine.Global("apple"), engine.Integer(1));
  try {
    engine.Bind();
    FAIL() << "bound";
  } catch (IncompatibleTypes const& e) {
    // First is the left operand's type. The comparison is by address, so it must be the engine's
    // own type object.
    EXPECT_EQ(&e.First(), &engine.Type("fruit"));
    EXPECT_EQ(&e.Second(), &engine.Type("integer"));
  }
}

TEST(CollectionExpression, NeverStartsTheRightSideWhenStoppedInTheLeft) {
  FakeEngine engine;
  ScriptedNode& left = engine.Scripted("integer", {1, 2});
  ScriptedNode& right = engine.Scripted("integer", {3});
  // Existence is content with the left side's 1 and stops the collection there. That stop has to
  // reach the left operand and must leave the right one unstarted.
  engine.Make<ExistsExpression>(engine.Make<CollectionExpression>(left, right));
  EXPECT_EQ(engine.Run(), "true");
  EXPECT_EQ(left.stops, 1);
  EXPECT_EQ(right.firsts, 0);
}

TEST(CollectionExpression, SeparatesTheRightSidesContributions) {
  FakeEngine engine;
  // The two sides mix in different constants, 7 and 11, so a swapped or missing contribution
  // changes the sum.
  engine.Iterated("one", "ones", "", "integer", YieldEach<std::int64_t>({1, 2}), &MixSeven);
  engine.Iterated("three", "threes", "", "integer", YieldEach<std::int64_t>({3}), &MixEleven);
  engine.Make<CollectionExpression>(engine.Global("ones"), engine.Global("threes"));
  Expression& root = engine.Bind();
  Fingerprinter evaluated;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  Expression::Error code = root.GetFirstWithFingerprint(evaluated, writer);
  int values = 0;
  // Drains the stream with the same fingerprinter throughout. The loop ends on an error as well as
  // at the end, which is why the code is checked after it.
  for (; code == Expression::NoError && root.HasValue();
       code = root.GetNextWithFingerprint(evaluated, writer)) {
    ++values;
  }
  EXPECT_EQ(code, Expression::NoError);
  EXPECT_EQ(values, 3);
  // The right side's part is built apart and added in, even when the consumer keeps one
  // fingerprinter for the whole stream, so that the check below finds the same sum.
  Fingerprinter expected;
  // The left side's 7 goes in directly. The right side's 59 and 11 are gathered in a fingerprinter
  // of their own and combined as one part; adding all three in a row is a different calculation.
  expected.AccumulateConstant(7);
  Fingerprinter rightPart;
  rightPart.AccumulateConstant(59);
  rightPart.AccumulateConstant(11);
  expected.Combine(rightPart);
  EXPECT_EQ(evaluated.Sum(), expected.Sum());

  // The check builds the right side's part apart and adds it in.
  Fingerprinter replayed;
  // Follows the path the evaluation has recorded. One flag is read off first, so that the
  // collection's Fingerprint starts after it.
  EvaluationPathReader reader(word);
  bool marker = false;
  reader >> marker;
  EXPECT_EQ(root.Fingerprint(replayed, reader), Expression::NoError);
  Fingerprinter left;
  left.AccumulateConstant(7);
  Fingerprinter right;
  right.AccumulateConstant(59);
  right.AccumulateConstant(11);
  left.Combine(right);
  EXPECT_EQ(replayed.Sum(), left.Sum());
}

}  // namespace

}  // namespace collection_expression_test
