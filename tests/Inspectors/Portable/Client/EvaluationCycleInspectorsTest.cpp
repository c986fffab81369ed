/*
 * Checks the phrases about the client's evaluation cycle, from the average and maximum to the time
 * per activity, its percentage of the total and the tracking lines. Each test fills the tables of
 * its own AgentStateContext with microsecond intervals and then asks questions through Ask. Plain
 * numbers come back in milliseconds, whereas the duration phrases keep the microseconds. The last
 * test skips the question text and takes a cycle object directly, which requires a current
 * context.
 */
#include "Inspectors/Portable/Client/EvaluationCycleInspectors.h"

#include <gtest/gtest.h>

#include "tests/Inspectors/Portable/Client/AgentStateTestContext.h"

namespace evaluation_cycle_inspectors_test {

using agent_state_test::AgentStateContext;
using agent_state_test::BareContext;
using agent_state_test::Evaluate;

constexpr char const* kCycle = " of evaluationcycle of client";

// The phrase of the client's evaluation cycle, then the rest of the question.
std::string Ask(AgentStateContext const& context, std::string const& phrase, std::string const& rest = "") {
  // The rest follows the object, so a comparison can be added: "average duration" with " = 999 *
  // microsecond" asks about the duration and answers "True".
  return Evaluate(context, phrase + kCycle + rest);
}

TEST(EvaluationCycleInspectors, AnAverageBelowAMillisecondIsZeroMilliseconds) {
  AgentStateContext context;
  // Whole milliseconds are cut, not rounded: 999 microseconds give 0 and 2500 give 2. The duration
  // phrases must still show the exact amount.
  context.tables.average = TimeInterval(999);
  context.tables.maximum = TimeInterval(2500);
  EXPECT_EQ(Ask(context, "average"), "0");
  EXPECT_EQ(Ask(context, "average duration", " = 999 * microsecond"), "True");
  EXPECT_EQ(Ask(context, "maximum"), "2");
  EXPECT_EQ(Ask(context, "maximum duration", " = 2500 * microsecond"), "True");
}

TEST(EvaluationCycleInspectors, BeforeTheFirstCycleOnlyTheDurationsHaveValues) {
  AgentStateContext context;
  for (char const* phrase : {"average", "average duration", "maximum", "maximum duration"}) {
    EXPECT_EQ(Ask(context, phrase), "!NoSuchObject") << phrase;
  }
  EXPECT_EQ(Ask(context, "total duration", " = 0 * second"), "True");
  // With the functions unset the answers stay the same as with empty tables: no average, but
  // activity durations of zero.
  context.avgCycleTime = nullptr;
  context.maxCycleTime = nullptr;
  context.evaluationTimeIntervals = nullptr;
  EXPECT_EQ(Ask(context, "exists average"), "False");
  EXPECT_EQ(Ask(context, "other duration", " = 0 * second"), "True");
}

TEST(EvaluationCycleInspectors, EachActivityReadsItsOwnSlot) {
  AgentStateContext context;
  for (std::size_t i = 0; i < context.tables.intervals.size(); ++i) {
    // Slot i gets i + 1 milliseconds, so every slot differs and reading a wrong one cannot go
    // unnoticed.
    context.tables.intervals[i] = TimeInterval(static_cast<std::int64_t>(i) * 1000 + 1000);
  }
  // A total of 100 ms makes the percentages easy to predict: sleep in slot 1 has 2 ms, which is 2
  // percent, so the share is always index + 1.
  context.tables.intervals[0] = TimeInterval(100000);
  struct Case {
    char const* name;
    int index;
  };
  Case const cases[] = {{"total", 0},         {"sleep", 1},   {"relay select", 2}, {"gather", 3},
                        {"quiet mode", 4},    {"archive", 5}, {"api", 6},          {"action", 7},
                        {"relevance", 8},     {"property", 9}, {"report", 10},     {"client query", 11},
                        {"other", 12}};
  for (Case const& c : cases) {
    std::int64_t const value = context.tables.intervals[c.index].Microseconds();
    EXPECT_EQ(Ask(context, std::string(c.name) + " duration", " = " + std::to_string(value) + " * microsecond"), "True")
        << c.name;
    if (c.index == 0) continue;
    // The share in percent of the total of 100 ms.
    std::string const percent = Ask(context, std::string(c.name) + " percent");
    // An error text begins with "!" and would make stod throw, so it is caught here with a
    // readable message.
    ASSERT_NE(percent.rfind("!", 0), 0u) << c.name << ": " << percent;
    EXPECT_NEAR(std::stod(percent), c.index + 1, 1e-9) << c.name;
  }
  // There is no share of the total itself.
  EXPECT_EQ(Evaluate(context, "exists total percent of evaluationcycle of client").rfind("!OperationNotDefined", 0), 0u);
}

TEST(EvaluationCycleInspectors, AZeroTotalGivesTheFlaggedQuotientInsteadOfFailing) {
  AgentStateContext context;
  // The total in slot 0 stays zero, so sleep is 5 divided by 0. The result is a value that carries
  // a divided-by-zero flag and prints as "+infinity"; even 0 divided by 0, asked for "other"
  // below, still exists.
  context.tables.intervals[1] = TimeInterval(5);
  EXPECT_EQ(Ask(context, "divided by zero of sleep percent"), "True");
  EXPECT_EQ(Evaluate(context, "sleep percent of evaluationcycle of client as string"), "+infinity");
  EXPECT_EQ(Ask(context, "exists other percent"), "True");
}

TEST(EvaluationCycleInspectors, TrackingLinesShowSecondsMillisecondsAndTheDescription) {
  AgentStateContext context;
  // Seconds are followed by three digits of milliseconds and the remaining microseconds are
  // dropped: 1234567 becomes 1.234, 5000 is padded to 0.005 and 61000999 becomes 61.000. An empty
  // description leaves the space after the colon.
  context.tables.log = {{1234567, "site.12:relevance"}, {5000, "other"}, {0, ""}, {61000999, "long"}};
  EXPECT_EQ(Ask(context, "track corvanes"), "1.234: site.12:relevance|0.005: other|0.000: |61.000: long");
  EXPECT_EQ(Ask(context, "number of track corvanes"), "4");
}

TEST(EvaluationCycleInspectors, TrackingSwitchedOffOrMissingIsAnEmptyList) {
  AgentStateContext context;
  EXPECT_EQ(Ask(context, "number of track corvanes"), "0");
  context.tables.log = {{5000, "x"}};
  // The log now has an entry, yet a null log must still count as empty.
  context.tables.logNull = true;
  EXPECT_EQ(Ask(context, "number of track corvanes"), "0");
  context.trackingLog = nullptr;
  EXPECT_EQ(Ask(context, "number of track corvanes"), "0");
  // Called directly, without a context having been made current in this test, it returns an empty
  // list and does not throw.
  EXPECT_TRUE(TrackingLines().empty());
  BareContext const bare;
  EXPECT_EQ(Evaluate(bare, "exists evaluationcycle of client"), "!NoInspectorContext");
}

TEST(EvaluationCycleInspectors, TheSnapshotDoesNotFollowLaterChanges) {
  AgentStateContext context;
  // TakeEvaluationCycle has no context parameter, so the maintainer must make this context current
  // first and stay alive during the call.
  InspectorContextMaintainer const maintainer(&context);
  context.tables.average = TimeInterval(4000);
  evaluationcycle const cycle = TakeEvaluationCycle();
  context.tables.average = TimeInterval(8000);
  // The cycle copied its numbers when it was taken, so the later 8000 does not reach it. Average
  // counts microseconds, unlike the phrase "average", which gives milliseconds.
  EXPECT_EQ(cycle.Average(), 4000);
}

}  // namespace evaluation_cycle_inspectors_test
