// Where a long evaluation gives the host its chance to stop it. Loops whose work multiplies
// (cross products, filters that accept everything, aggregates over long lists) ask the
// interrupter at every value, whatever they yield, and their results stay as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/Nodes/InspectorExpression.h"
#include "Inspectors/Portable/Engine/TimeLimitedInspectorContext.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"

namespace interruption_points_test {

namespace {

using evaluation_test::BudgetContext;
using evaluation_test::Evaluate;

struct LongLoop {
  char const* text;
  char const* values;
  // At least this many checks: one per value the loop passes.
  long checks;
};

void PrintTo(LongLoop const& loop, std::ostream* out) { *out << loop.text; }

// Answers "too soon" and says that the next `quiet` checks would find the same.
class QuietContext : public InspectorContext, public InspectorInterrupter {
 public:
  explicit QuietContext(std::uint32_t quiet) : m_quiet(quiet) {}
  bool TooSoon() const override {
    ++asked;
    SetQuietChecks(m_quiet);
    return true;
  }
  void ThrowInterruptingEvent() const override { throw InspectorInterruption(); }
  // The checks made so far: those that asked, and those the engine counted down itself.
  long Checks() const { return asked * (long(m_quiet) + 1) - long(QuietChecks()); }

  mutable long asked = 0;

 private:
  std::uint32_t m_quiet;
};

class InterruptionPointsTest : public ::testing::TestWithParam<LongLoop> {};

TEST_P(InterruptionPointsTest, EveryValueIsAChanceToStopAndResultsStayTheSame) {
  LongLoop const& loop = GetParam();
  BudgetContext patient(1'000'000);
  EXPECT_EQ(Evaluate(patient, loop.text), loop.values);
  EXPECT_GE(patient.asked, loop.checks);

  BudgetContext due(0);
  EXPECT_THROW(Evaluate(due, loop.text), InspectorInterruption);

  // The checks an interrupter said it would answer alike are counted, not asked.
  QuietContext quiet(3);
  EXPECT_EQ(Evaluate(quiet, loop.text), loop.values);
  EXPECT_EQ(quiet.Checks(), patient.asked);
  EXPECT_EQ(quiet.asked, (patient.asked + 3) / 4);
}

INSTANTIATE_TEST_SUITE_P(LongLoops, InterruptionPointsTest,
                         ::testing::Values(
                             // The cross product's values, and an aggregate counting them.
                             LongLoop{"number of ((1;2;3;4), (1;2;3;4), (1;2;3;4))", "64", 64},
                             LongLoop{"(1;2) , (\"a\";\"b\")", "1, a|1, b|2, a|2, b", 4},
                             // Filters that accept every candidate, nested.
                             LongLoop{"number of (((1;2;3;4;5) whose (true)) whose (true))", "5", 10},
                             LongLoop{"(1;2;3) whose (it > 0)", "1|2|3", 3},
                             // Aggregates over constant lists.
                             LongLoop{"number of (1;8;3;4;5;6;7;2)", "8", 8},
                             LongLoop{"exists (\"b\";\"a\";\"c\")", "True", 1},
                             // Folds whose items give no value of their own, joined and nested.
                             LongLoop{"concatenation \",\" of (\"a\";\"b\";\"c\";\"d\")", "a,b,c,d", 4},
                             LongLoop{"concatenation of (concatenation of (\"a\";\"b\");\"c\";\"d\")", "abcd", 5},
                             // A property with no value for the items after one that has some.
                             LongLoop{"characters of (\"x\";\"\";\"\";\"\")", "x", 3}),
                         [](::testing::TestParamInfo<LongLoop> const& info) {
                           return "Loop" + std::to_string(info.index);
                         });

// A property whose values come one by one from its next function ("types" of the world)
// checks at every value it gives, also when the values are cast for the host.
TEST(InterruptionPoints, AnIteratedPropertyChecksAtEveryValue) {
  BudgetContext patient(1'000'000);
  std::string const types = Evaluate(patient, "types");
  long const values = 1 + static_cast<long>(std::count(types.begin(), types.end(), '|'));
  ASSERT_GT(values, 10);
  EXPECT_GE(patient.asked, values - 1);

  QuietContext quiet(3);
  EXPECT_EQ(Evaluate(quiet, "types"), types);
  EXPECT_EQ(quiet.Checks(), patient.asked);
  EXPECT_EQ(quiet.asked, (patient.asked + 3) / 4);

  BudgetContext due(0);
  EXPECT_THROW(Evaluate(due, "types"), InspectorInterruption);
}

// A loop that passes many values at once takes their checks together: the interrupter is asked
// exactly where as many single checks would ask it, whatever it said it would answer alike, and
// the count it is left with is theirs.
TEST(InterruptionPoints, ChecksTakenTogetherAskAsSingleChecksWould) {
  for (std::uint32_t quiet : {0u, 1u, 3u, 7u}) {
    for (std::uint64_t first : {0u, 1u, 2u, 5u}) {
      for (std::uint64_t count : {0u, 1u, 2u, 3u, 4u, 9u, 100u}) {
        QuietContext single(quiet);
        QuietContext together(quiet);
        {
          InspectorContextMaintainer const maintainer(&single);
          for (std::uint64_t n = 0; n < first + count; ++n) Check_For_Inspector_Interruption();
        }
        {
          InspectorContextMaintainer const maintainer(&together);
          // Some single checks first, so that the counted-down ones are partly used.
          for (std::uint64_t n = 0; n < first; ++n) Check_For_Inspector_Interruption();
          Check_For_Inspector_Interruptions(count);
        }
        EXPECT_EQ(together.asked, single.asked) << quiet << " " << first << " " << count;
        EXPECT_EQ(together.Checks(), single.Checks()) << quiet << " " << first << " " << count;
      }
    }
  }
  // An interrupter that stops the evaluation is asked no more than single checks would ask it.
  for (long budget : {0L, 1L, 5L}) {
    BudgetContext single(budget);
    BudgetContext together(budget);
    {
      InspectorContextMaintainer const maintainer(&single);
      auto const tenChecks = [] {
        for (int n = 0; n < 10; ++n) Check_For_Inspector_Interruption();
      };
      EXPECT_THROW(tenChecks(), InspectorInterruption);
    }
    {
      InspectorContextMaintainer const maintainer(&together);
      EXPECT_THROW(Check_For_Inspector_Interruptions(10), InspectorInterruption);
    }
    EXPECT_EQ(together.asked, single.asked) << budget;
  }
  // Without an interrupter nothing is asked and nothing fails.
  {
    InspectorContextMaintainer const maintainer(nullptr);
    EXPECT_NO_THROW(Check_For_Inspector_Interruptions(1000));
  }
}

TEST(TimeLimitedInspectorContext, StopsOnceTheLimitHasPassedAndNotBefore) {
  TimeLimitedInspectorContext expired(TimeInterval::FromMilliseconds(0));
  EXPECT_THROW(Evaluate(expired, "number of ((1;2), (1;2))"), InspectorInterruption);

  TimeLimitedInspectorContext generous(TimeInterval::FromSeconds(3600));
  EXPECT_EQ(Evaluate(generous, "number of ((1;2), (1;2))"), "4");
  EXPECT_TRUE(generous.TooSoon());
  EXPECT_NO_THROW(generous.ThrowInterruptingEvent());
}

}  // namespace

}  // namespace interruption_points_test
