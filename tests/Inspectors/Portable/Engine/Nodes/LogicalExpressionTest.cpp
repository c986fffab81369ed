/*
 * Checks how the and, or and not nodes treat operands that yield true, false, nothing, two values
 * or an exception. The table tests turn a Side into a fake property through Outcome, build one
 * node over it and compare the text from Run, while call counters on the fakes show whether the
 * right operand ran. The binding tests show which operand error is raised first. The fingerprint
 * tests evaluate a tree while its decisions are written into a word, then rebuild the fingerprint
 * from that word without calling the properties again.
 */
#include <gtest/gtest.h>

#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"
#include "Inspectors/Portable/Engine/Nodes/LogicalExpression.h"
#include "tests/Inspectors/Portable/FakeInspectorTestSupport.h"

namespace logical_expression_test {

namespace {

using namespace fake_inspector_test;

enum class Side { True, False, None, Fails };

// Fails falls under default, so the function returns on every path; a new Side without its own
// case would throw as well.
Behaviour Outcome(Side side) {
  switch (side) {
    case Side::True:
      return Yield<bool>(true);
    case Side::False:
      return Yield<bool>(false);
    case Side::None:
      return Nothing();
    default:
      return Throw(InspectorInternalError("fake", 1));
  }
}

char const* SideName(Side side) {
  switch (side) {
    case Side::True:
      return "true";
    case Side::False:
      return "false";
    case Side::None:
      return "none";
    default:
      return "fails";
  }
}

// expected is the text Run gives: the value, or "!" followed by an error code or exception name.
// In the table below, a missing operand value reads "!1". rightCalls is 0 when the left operand
// decides, has no value or throws.
struct LogicalCase {
  bool disjunction;
  Side left;
  Side right;
  char const* expected;
  int rightCalls;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LogicalCase. A failing row then prints as, say, "true and none" instead of raw bytes.
void PrintTo(LogicalCase const& c, std::ostream* os) {
  *os << SideName(c.left) << (c.disjunction ? " or " : " and ") << SideName(c.right);
}

class LogicalCases : public ::testing::TestWithParam<LogicalCase> {};

TEST_P(LogicalCases, EvaluatesTheRightOperandOnlyWhenTheLeftDoesNotDecide) {
  LogicalCase const& c = GetParam();
  FakeEngine engine;
  // Both fakes are kept by reference because their call counts are read after the run.
  FakeInspector& left = engine.Property("left", "lefts", "", "boolean", Outcome(c.left));
  FakeInspector& right = engine.Property("right", "rights", "", "boolean", Outcome(c.right));
  Expression& l = engine.Global("left");
  Expression& r = engine.Global("right");
  if (c.disjunction) {
    engine.Make<OrExpression>(l, r);
  } else {
    engine.Make<AndExpression>(l, r);
  }
  EXPECT_EQ(engine.Run(), c.expected);
  EXPECT_EQ(left.calls, 1);
  EXPECT_EQ(right.calls, c.rightCalls);
}

// A right side of Fails doubles as a trap: "false and fails" gives "false" with 0 calls, so the
// exception was never reached, while "true and fails" asks the right operand once and lets its
// exception out.
INSTANTIATE_TEST_SUITE_P(
    Table, LogicalCases,
    ::testing::Values(LogicalCase{false, Side::False, Side::Fails, "false", 0},
                      LogicalCase{false, Side::True, Side::True, "true", 1},
                      LogicalCase{false, Side::True, Side::False, "false", 1},
                      LogicalCase{false, Side::True, Side::None, "!1", 1},
                      LogicalCase{false, Side::True, Side::Fails, "!InspectorInternalError", 1},
                      LogicalCase{false, Side::None, Side::True, "!1", 0},
                      LogicalCase{false, Side::Fails, Side::True, "!InspectorInternalError", 0},
                      LogicalCase{true, Side::True, Side::Fails, "true", 0},
                      LogicalCase{true, Side::False, Side::True, "true", 1},
                      LogicalCase{true, Side::False, Side::False, "false", 1},
                      LogicalCase{true, Side::False, Side::None, "!1", 1}));

TEST(AndExpression, ALeftOperandWithTwoValuesGivesNotUnique) {
  FakeEngine engine;
  // The singular phrase of an iterated property: a singular node that may yield more.
  engine.Iterated("bit", "bits", "", "boolean", YieldEach<bool>({true, true}));
  // The right operand would yield true if asked. Its count of 0 shows that the second left value
  // is found before the right operand is evaluated, although the first left value, true, does not
  // decide an and.
  FakeInspector& right = engine.Property("right", "rights", "", "boolean", Yield<bool>(true));
  engine.Make<AndExpression>(engine.Global("bit"), engine.Global("right"));
  EXPECT_EQ(engine.Run(), "!2");
  EXPECT_EQ(right.calls, 0);
}

TEST(BinaryLogicalExpression, RefusesNonBooleanAndPluralOperands) {
  FakeEngine engine;
  engine.Property("flag", "flags", "", "boolean", Yield<bool>(true));
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1}));
  {
    engine.Make<AndExpression>(engine.Global("flag"), engine.Global("flags"));
    EXPECT_THROW(engine.Bind(), SingularExpressionRequired);
  }
  {
    // The failed tree is dropped first, so that the next Bind sees just the tree made after it.
    engine.Holder().Clear();
    engine.Make<OrExpression>(engine.Global("flag"), engine.Integer(1));
    EXPECT_THROW(engine.Bind(), BooleanExpressionRequired);
  }
  {
    // The boolean test comes first.
    engine.Holder().Clear();
    // This operand breaks both rules, being plural and an integer, so the exception type reveals
    // the order of the tests. The not node tests them the other way round.
    engine.Make<OrExpression>(engine.Global("numbers"), engine.Global("flag"));
    EXPECT_THROW(engine.Bind(), BooleanExpressionRequired);
  }
}

TEST(BinaryLogicalExpression, RecordsWhetherTheRightOperandRanAndReplaysItWithoutEvaluating) {
  struct Case {
    bool leftValue;
    // The word starts at 1 and gains one bit for the node's decision: 0b10 when the right operand
    // was skipped, 0b11 when it ran.
    std::uint32_t path;
  };
  for (Case const c : {Case{false, 0b10}, Case{true, 0b11}}) {
    FakeEngine engine;
    FakeInspector& left =
        engine.Property("left", "lefts", "", "boolean", Yield<bool>(c.leftValue), &MixSeven);
    FakeInspector& right = engine.Property("right", "rights", "", "boolean", Yield<bool>(true), &MixEleven);
    engine.Make<AndExpression>(engine.Global("left"), engine.Global("right"));
    Expression& root = engine.Bind();
    // Replaying from a path makes sense just for a tree that can be fingerprinted without its
    // values, so the test ends here otherwise.
    ASSERT_TRUE(root.Fingerprintable());

    Fingerprinter evaluated;
    std::uint32_t word = 1;
    EvaluationPathWriter writer(word);
    ASSERT_EQ(root.GetFirstWithFingerprint(evaluated, writer), Expression::NoError);
    // Value gives an untyped pointer to the boolean result, read here as one byte.
    EXPECT_EQ(*static_cast<unsigned char const*>(root.Value()), c.leftValue ? 1 : 0);
    // Moving past the single value ends the evaluation; the path and the sum are compared after
    // that.
    ASSERT_EQ(root.GetNextWithFingerprint(evaluated, writer), Expression::NoError);
    EXPECT_EQ(word, c.path);

    Fingerprinter expected;
    expected.AccumulateConstant(7);
    // With a false left operand the sum holds 7 alone. With a true one, 59 goes between the
    // operands' contributions, giving 7, 59, 11 in that order, so both the skipped operand and its
    // separator must be absent from the first case.
    if (c.leftValue) {
      expected.AccumulateConstant(59);
      expected.AccumulateConstant(11);
    }
    EXPECT_EQ(evaluated.Sum(), expected.Sum());
    EXPECT_EQ(evaluated.DependencyMask() & Fingerprinter::kByteDataBit, 0u);

    // Taken before the replay: equal counts afterwards prove that the fingerprint came from the
    // path word and not from a second evaluation.
    int const calls = left.calls + right.calls;
    Fingerprinter replayed;
    EXPECT_EQ(FingerprintFromPath(root, replayed, word), Expression::NoError);
    EXPECT_EQ(replayed.Sum(), evaluated.Sum());
    EXPECT_EQ(left.calls + right.calls, calls);
  }
}

TEST(BinaryLogicalExpression, HashesTheValueOfAnOperandWithoutDeclaredDependencies) {
  FakeEngine engine;
  // The null function leaves this property without declared dependencies, which forces its value
  // into the hash and sets the byte data bit.
  engine.Property("left", "lefts", "", "boolean", Yield<bool>(true), nullptr);
  engine.Property("right", "rights", "", "boolean", Yield<bool>(false));
  engine.Make<OrExpression>(engine.Global("left"), engine.Global("right"));
  Expression& root = engine.Bind();
  Fingerprinter fingerprinter;
  std::uint32_t word = 1;
  EvaluationPathWriter writer(word);
  ASSERT_EQ(root.GetFirstWithFingerprint(fingerprinter, writer), Expression::NoError);
  EXPECT_NE(fingerprinter.DependencyMask() & Fingerprinter::kByteDataBit, 0u);
  // The left operand's boolean value is hashed, but the node still records its decision.
  EXPECT_EQ(word, 0b10u);
  // GetNext is not called here, so Stop has to end the evaluation that GetFirst began and release
  // its value.
  EXPECT_EQ(root.Stop(), Expression::NoError);
}

struct NotCase {
  Side operand;
  char const* expected;
};

void PrintTo(NotCase const& c, std::ostream* os) { *os << "not " << SideName(c.operand); }

class LogicalNotCases : public ::testing::TestWithParam<NotCase> {};

// A missing value or an exception passes through unchanged: "not none" is still "!1", not "true".
TEST_P(LogicalNotCases, NegatesItsSingularOperand) {
  FakeEngine engine;
  engine.Property("flag", "flags", "", "boolean", Outcome(GetParam().operand));
  engine.Make<LogicalNotExpression>(engine.Global("flag"));
  EXPECT_EQ(engine.Run(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, LogicalNotCases,
                         ::testing::Values(NotCase{Side::True, "false"}, NotCase{Side::False, "true"},
                                           NotCase{Side::None, "!1"},
                                           NotCase{Side::Fails, "!InspectorInternalError"}));

TEST(LogicalNotExpression, RefusesPluralOperandsBeforeNonBooleanOnes) {
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1}));
  // Plural and non-boolean at once, so the first exception shows that plurality is tested first;
  // the singular phrase below then gets as far as the boolean test.
  engine.Make<LogicalNotExpression>(engine.Global("numbers"));
  EXPECT_THROW(engine.Bind(), SingularExpressionRequired);
  engine.Holder().Clear();
  engine.Make<LogicalNotExpression>(engine.Global("number"));
  EXPECT_THROW(engine.Bind(), BooleanExpressionRequired);
}

TEST(LogicalNotExpression, OverAnExistenceTestIsStructurallyFingerprintable) {
  FakeEngine engine;
  // The property yields no values, so the existence test is false and its negation "true".
  FakeInspector& numbers = engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({}));
  engine.Make<LogicalNotExpression>(engine.Make<ExistsExpression>(engine.Global("numbers")));
  Expression& root = engine.Bind();
  EXPECT_EQ(engine.Evaluate(root), "true");
  Fingerprinter fingerprinter;
  int const calls = numbers.calls;
  // The path is the bare starting 1: neither node needs a decision bit to be replayed, and the
  // unchanged call count shows that the property is not asked again.
  EXPECT_EQ(FingerprintFromPath(root, fingerprinter, 1), Expression::NoError);
  EXPECT_EQ(numbers.calls, calls);
  EXPECT_EQ(fingerprinter.DependencyMask() & Fingerprinter::kByteDataBit, 0u);
}

}  // namespace

}  // namespace logical_expression_test
