/*
 * Runs the bar node, which gives its left side's value and turns to the right side when the left
 * fails, against properties scripted to yield, yield nothing or throw. The choice is made at the
 * first value, so a failure that shows later is reported and not replaced. Call and stop counters
 * reveal whether the right side was touched and whether the left was released. The remaining tests
 * cover what binding refuses and the promise that node destructors do not throw.
 */
#include <gtest/gtest.h>

#include <new>
#include <type_traits>

#include "Core/Interruption.h"
#include "Inspectors/Portable/Engine/Nodes/AggregateExpression.h"
#include "Inspectors/Portable/Engine/Nodes/BarExpression.h"
#include "Inspectors/Portable/Engine/Nodes/CollectionExpression.h"
#include "Inspectors/Portable/Engine/Nodes/IfExpression.h"
#include "Inspectors/Portable/Engine/Nodes/LogicalExpression.h"
#include "Inspectors/Portable/Engine/Nodes/WhoseExpression.h"
#include "tests/Inspectors/Portable/FakeInspectorTestSupport.h"

namespace bar_expression_test {

namespace {

using namespace fake_inspector_test;

struct BarCase {
  char const* name;
  Behaviour left;
  Behaviour right;
  char const* expected;
  // How often the right side's getter must have run. A 0 shows that the fallback was not even
  // tried, which the printed result alone could not tell.
  int rightCalls;
};

// CTest names each case after the printed value, so the row's name is the whole of it.
void PrintTo(BarCase const& c, std::ostream* os) { *os << c.name; }

class BarCases : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarCases, FallsBackToTheRightSideWhenTheLeftFails) {
  BarCase const& c = GetParam();
  FakeEngine engine;
  engine.Property("left", "lefts", "", "integer", c.left);
  // Only the right side's counter is of interest, so only this reference is kept.
  FakeInspector& right = engine.Property("right", "rights", "", "integer", c.right);
  engine.Make<BarExpression>(engine.Global("left"), engine.Global("right"));
  EXPECT_EQ(engine.Run(), c.expected);
  EXPECT_EQ(right.calls, c.rightCalls);
}

// A missing value and an ordinary exception both lead to the right side. When both sides fail, the
// right side's failure is the one reported: in BothThrow the left's CannotEvaluateNow gives way to
// InspectorInternalError. In the last three rows the left's exception passes through, and the
// right side's 2 is never asked for.
INSTANTIATE_TEST_SUITE_P(
    Table, BarCases,
    ::testing::Values(
        BarCase{"LeftValue", Yield<std::int64_t>(1), Throw(InspectorInternalError("fake", 1)), "1", 0},
        BarCase{"LeftNoValue", Nothing(), Yield<std::int64_t>(2), "2", 1},
        BarCase{"LeftNoSuchObject", Throw(NoSuchObject()), Yield<std::int64_t>(2), "2", 1},
        BarCase{"LeftInspectorError", Throw(InspectorInternalError("fake", 1)), Yield<std::int64_t>(2), "2",
                1},
        BarCase{"LeftUserError", Throw(std::runtime_error("any")), Yield<std::int64_t>(2), "2", 1},
        BarCase{"BothNoValue", Nothing(), Nothing(), "!1", 1},
        BarCase{"BothThrow", Throw(CannotEvaluateNow()), Throw(InspectorInternalError("fake", 1)),
                "!InspectorInternalError", 1},
        // Memory exhaustion and interruptions must end the evaluation, fallback or not.
        BarCase{"LeftOutOfMemory", Throw(std::bad_alloc()), Yield<std::int64_t>(2), "!std::bad_alloc", 0},
        BarCase{"LeftInterrupted", Throw(InspectorInterruption()), Yield<std::int64_t>(2),
                "!InspectorInterruption", 0},
        BarCase{"LeftStopRequest", Throw(StopRequest()), Yield<std::int64_t>(2), "!StopRequest", 0}));

// The 5 on the right must not appear: 1 has already been handed out when the left turns out to
// have a second value, and code 2 follows it.
TEST(BarExpression, FallsBackWhenTheLeftSideHasTwoValuesAtItsStart) {
  FakeEngine engine;
  // Singular phrases of iterated properties: singular nodes that may yield more.
  engine.Iterated("left", "lefts", "", "integer", YieldEach<std::int64_t>({1, 2}));
  engine.Property("right", "rights", "", "integer", Yield<std::int64_t>(5));
  engine.Make<BarExpression>(engine.Global("left"), engine.Global("right"));
  // The second value shows only when the bar moves on, which is after it chose the left side.
  EXPECT_EQ(engine.Run(), "1 !2");
}

TEST(BarExpression, ReleasesTheLeftSideBeforeFallingBack) {
  FakeEngine engine;
  // This node produces 1 without trouble. The failure comes from the property applied to it, so at
  // that moment the node is started and still has to be stopped.
  ScriptedNode& left = engine.Scripted("integer", {1}, false);
  // A failing stop during the release is swallowed; the fallback goes on.
  left.throwOnStop = true;
  // Fails the left side after it produced its value: the bar's guard must stop it.
  engine.Property("fail", "fails", "integer", "integer", Throw(InspectorInternalError("fake", 1)));
  engine.Make<BarExpression>(engine.Of("fail", left), engine.Integer(7));
  EXPECT_EQ(engine.Run(), "7");
  // Exactly one stop: none would leave the left side running, and a second would release it twice.
  EXPECT_EQ(left.stops, 1);
}

// Checked by the compiler, so the test has nothing to do at run time. Nodes may be destroyed while
// an exception is under way, and a destructor that threw then would terminate the program.
TEST(CombiningNodes, NeverThrowFromTheirDestructors) {
  static_assert(std::is_nothrow_destructible_v<BarExpression>);
  static_assert(std::is_nothrow_destructible_v<AndExpression>);
  static_assert(std::is_nothrow_destructible_v<LogicalNotExpression>);
  static_assert(std::is_nothrow_destructible_v<CollectionExpression>);
  static_assert(std::is_nothrow_destructible_v<IfExpression>);
  static_assert(std::is_nothrow_destructible_v<WhoseExpression>);
  static_assert(std::is_nothrow_destructible_v<ItExpression>);
  static_assert(std::is_nothrow_destructible_v<NumberOfExpression>);
}

TEST(BarExpression, TypesAndPlurality) {
  FakeEngine engine;
  engine.Iterated("number", "numbers", "", "integer", YieldEach<std::int64_t>({1}));
  engine.Property("apple", "apples", "", "fruit", Yield<std::int64_t>(1));
  // The plural phrase is refused on either side, and at binding, before anything is evaluated.
  engine.Make<BarExpression>(engine.Global("numbers"), engine.Integer(1));
  EXPECT_THROW(engine.Bind(), SingularExpressionRequired);
  engine.Holder().Clear();
  engine.Make<BarExpression>(engine.Integer(1), engine.Global("numbers"));
  EXPECT_THROW(engine.Bind(), SingularExpressionRequired);
  engine.Holder().Clear();
  // Both sides are singular now, so the plurality check passes and the differing types are what
  // stops the binding.
  engine.Make<BarExpression>(engine.Integer(1), engine.Global("apple"));
  try {
    engine.Bind();
    FAIL() << "bound";
  } catch (IncompatibleTypes const& e) {
    // Addresses are compared, so the error must name the engine's own type objects, with the left
    // operand's type first.
    EXPECT_EQ(&e.First(), &engine.Type("integer"));
    EXPECT_EQ(&e.Second(), &engine.Type("fruit"));
  }
}

}  // namespace

}  // namespace bar_expression_test
