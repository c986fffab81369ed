#include <gtest/gtest.h>

#include <limits>

#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"
#include "Inspectors/Portable/Engine/Nodes/LogicalExpression.h"
#include "tests/Inspectors/Portable/FakeInspectorTestSupport.h"

namespace aggregate_expression_test {

namespace {

using namespace fake_inspector_test;

TEST(ExistsExpression, CallsTheGetterOnce) {
  FakeEngine engine;
  FakeInspector& numbers =
      engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2, 3, 4, 5}));
  engine.Make<ExistsExpression>(engine.Global("numbers"));
  EXPECT_EQ(engine.Run(), "true");
  EXPECT_EQ(numbers.calls, 1);
}

struct AggregateCase {
  char const* phrase;
  char const* exists;
  char const* count;
};

void PrintTo(AggregateCase const& c, std::ostream* os) { *os << c.phrase; }

class AggregateCases : public ::testing::TestWithParam<AggregateCase> {};

TEST_P(AggregateCases, AcceptAnyNumberOfValues) {
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2, 3}));
  engine.Iterated("empty", "empties", "", "integer", YieldEach<std::int64_t>({}));
  engine.Property("broken", "brokens", "", "integer", Throw(CannotEvaluateNow()));
  engine.Make<ExistsExpression>(engine.Global(GetParam().phrase));
  EXPECT_EQ(engine.Run(), GetParam().exists);
  engine.Holder().Clear();
  engine.Make<NumberOfExpression>(engine.Global(GetParam().phrase));
  EXPECT_EQ(engine.Run(), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AggregateCases,
    ::testing::Values(AggregateCase{"numbers", "true", "3"}, AggregateCase{"empties", "false", "0"},
                      // Singular operands are counted, not checked.
                      AggregateCase{"empty", "false", "0"}, AggregateCase{"number", "true", "3"},
                      // Failures are no answer.
                      AggregateCase{"brokens", "!CannotEvaluateNow", "!CannotEvaluateNow"}));

TEST(AggregateExpression, PropagatesTheOperandsCodes) {
  struct Case {
    char const* object;
    char const* exists;
    char const* count;
  };
  // The singular phrases of iterated properties as objects: the property of them checks them.
  for (Case const c : {Case{"numbers", "true", "2"}, Case{"number", "!2", "!2"}, Case{"empty", "!1", "!1"}}) {
    FakeEngine engine;
    engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2}));
    engine.Iterated("empty", "empties", "", "integer", YieldEach<std::int64_t>({}));
    engine.Property("double", "doubles", "integer", "integer", Yield<std::int64_t>(2));
    engine.Make<ExistsExpression>(engine.Of("double", engine.Global(c.object)));
    EXPECT_EQ(engine.Run(), c.exists) << c.object;
    engine.Holder().Clear();
    engine.Make<NumberOfExpression>(engine.Of("double", engine.Global(c.object)));
    EXPECT_EQ(engine.Run(), c.count) << c.object;
  }
}

TEST(NumberOfExpression, StopsCountingAtTheLargestInteger) {
  FakeEngine engine;
  NumberOfExpression& count = engine.Make<NumberOfExpression>(engine.Integer(1));
  auto* const tally = static_cast<std::int64_t*>(count.StartAggregating());
  EXPECT_EQ(*tally, 0);
  *tally = std::numeric_limits<std::int64_t>::max() - 1;
  EXPECT_TRUE(count.AggregateArgument());
  EXPECT_EQ(*tally, std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(count.AggregateArgument());
  EXPECT_EQ(*tally, std::numeric_limits<std::int64_t>::max());
}

TEST(AggregateExpression, ReplaysItsOperandsFingerprintWithoutCounting) {
  FakeEngine engine;
  FakeInspector& numbers =
      engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1, 2}), &MixSeven);
  Expression& root = engine.Make<NumberOfExpression>(engine.Global("numbers"));
  engine.Bind();
  Fingerprinter evaluated;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  ASSERT_EQ(root.GetFirstWithFingerprint(evaluated, writer), Expression::NoError);
  EXPECT_EQ(*static_cast<std::int64_t const*>(root.Value()), 2);
  ASSERT_EQ(root.StopWithFingerprint(evaluated, writer), Expression::NoError);
  int const calls = numbers.calls;
  Fingerprinter replayed;
  EvaluationPathReader reader(word);
  bool marker = false;
  reader >> marker;
  EXPECT_EQ(root.Fingerprint(replayed, reader), Expression::NoError);
  EXPECT_EQ(replayed.Sum(), evaluated.Sum());
  EXPECT_EQ(replayed.DependencyMask(), 0u);
  EXPECT_EQ(numbers.calls, calls);
}

TEST(AggregateExpression, NegatedExistenceOfAnEmptyStreamIsTrue) {
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({}));
  engine.Make<LogicalNotExpression>(engine.Make<ExistsExpression>(engine.Global("numbers")));
  EXPECT_EQ(engine.Run(), "true");
}

}  // namespace

}  // namespace aggregate_expression_test
