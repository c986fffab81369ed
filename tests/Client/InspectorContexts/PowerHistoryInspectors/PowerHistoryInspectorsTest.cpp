// The power-history phrases over a context whose events the tests set: intervals cut from the
// events in a window ending now, the searches, the state constants and their texts.

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "Client/InspectorContexts/PowerHistoryInspectors/PowerIntervals.h"
#include "Client/Logging/PowerHistory/PowerHistoryContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"

namespace power_history_inspectors_test {

constexpr TimeInterval kHour = TimeInterval::FromSeconds(3600);
constexpr TimeInterval kDay = TimeInterval::FromSeconds(86400);
// A fixed present keeps the interval ends the same on each run, since the window is counted back
// from it.
constexpr Instant kNow(1'800'000'000'000'000);

// Deriving from both classes lets one object serve as the evaluation context and as the source of
// power events. The fields are public so that a test can replace the events between two
// evaluations.
class FixedHistory : public InspectorContext, public PowerHistoryContext {
 public:
  TimeInterval GetTrackingWindow() const override { return window; }
  Instant GetCurrentInstant() const override { return now; }
  // No activity events are supplied, whatever argument is passed; the tests work from the system
  // and monitor lists.
  std::deque<PowerEvent> GetActivityEvents(std::uint32_t) const override { return {}; }
  std::deque<PowerEvent> GetSystemPowerEvents() const override { return system; }
  std::deque<MonitorPowerEvent> GetMonitorPowerEvents() const override { return monitor; }

  TimeInterval window = kDay;
  Instant now = kNow;
  std::deque<PowerEvent> system;
  std::deque<MonitorPowerEvent> monitor;
};

// A context with no power history at all, as in the query tool.
class BareContext : public InspectorContext {};

// Turns a failed evaluation into text, so that a test compares results and errors in the same way.
// Handlers are tried in order, so the two particular exceptions stand before the general one and
// keep their fixed texts.
std::string Evaluate(InspectorContext const& context, std::string const& text) {
  try {
    return evaluation_test::Evaluate(context, text);
  } catch (NoInspectorContext const&) {
    return "E: no inspector context";
  } catch (NoSuchObject const&) {
    return "E: no such object";
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  }
}

// Microseconds as the engine prints a time would be harder to read: compare instants instead.
std::string Span(time_range const& range) {
  // Both ends go into one string, so a single comparison checks the whole range and a failure
  // prints the two values.
  return std::to_string(range.Start().Value()) + ".." + std::to_string(range.End().Value());
}

class PowerHistoryInspectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One event in each list, both inside the one-day window. A test that needs other events
    // assigns the list anew.
    history.system = {{PowerEventTypes::kSleep, kNow - 12 * kHour}};
    history.monitor = {{PowerEventTypes::kOn, kNow - 6 * kHour, 2u}};
  }
  FixedHistory history;
};

TEST_F(PowerHistoryInspectorsTest, OneSleepInADayGivesTwoIntervals) {
  // The sleep 12 hours ago cuts the day in two: window start to sleep, and sleep to now.
  EXPECT_EQ(Evaluate(history, "number of system intervals of power history"), "2");
  std::vector<system_power_interval> const intervals = MakeSystemPowerIntervals(history.system, kDay, kNow);
  ASSERT_EQ(intervals.size(), 2u);
  EXPECT_EQ(Span(intervals[0].Range()), Span(time_range(AsMoment(kNow - kDay), AsMoment(kNow - 12 * kHour))));
  EXPECT_EQ(Span(intervals[1].Range()), Span(time_range(AsMoment(kNow - 12 * kHour), AsMoment(kNow))));
  // Nothing was carried into the window, which no map names.
  EXPECT_EQ(intervals[0].State().Number(), 100u);
  // The sleep does not give its own span the number 4 here, as it does in the test where an "on"
  // event precedes the window.
  EXPECT_EQ(intervals[1].State().Number(), 100u);
}

TEST_F(PowerHistoryInspectorsTest, StateConstantsCompareAndPrint) {
  // The state constants need no power history, so a bare context is enough to evaluate them.
  BareContext bare;
  // System and monitor constants are comparable with each other, and those for the same state are
  // equal.
  EXPECT_EQ(Evaluate(bare, "off state = monitor off state"), "True");
  EXPECT_EQ(Evaluate(bare, "standby state = monitor standby state"), "True");
  EXPECT_EQ(Evaluate(bare, "standby state = idle state"), "False");
  EXPECT_EQ(Evaluate(bare, "standby state as string"), "standby");
  EXPECT_EQ(
      Evaluate(bare,
               "(monitor on state, off state, logged off state, standby state, active state, idle state, "
               "invalid state, monitor invalid state) as string"),
      "on, off, logged off, standby, active, idle, invalid, invalid");
}

TEST_F(PowerHistoryInspectorsTest, WithoutAHistoryThereIsNoContextOrNoValue) {
  BareContext bare;
  EXPECT_EQ(Evaluate(bare, "exists power history"), "E: no inspector context");
  // One empty list is enough for the history not to exist: here the system list still holds its
  // sleep event.
  history.monitor.clear();
  EXPECT_EQ(Evaluate(history, "exists power history"), "False");
  // Called again by hand to refill both lists, so that the next check empties the system list
  // alone.
  SetUp();
  history.system.clear();
  EXPECT_EQ(Evaluate(history, "exists power history"), "False");
}

TEST_F(PowerHistoryInspectorsTest, EventsOlderThanTheWindowStillEndNow) {
  // Both events lie before the window, which starts one day ago, so no event cuts it.
  history.system = {{PowerEventTypes::kOn, kNow - 3 * kDay}, {PowerEventTypes::kLogOff, kNow - 2 * kDay}};
  std::vector<system_power_interval> const intervals = MakeSystemPowerIntervals(history.system, kDay, kNow);
  ASSERT_EQ(intervals.size(), 1u);
  // The single interval starts at the newer event, two days ago, and is not shortened to the
  // window's start.
  EXPECT_EQ(Span(intervals[0].Range()), Span(time_range(AsMoment(kNow - 2 * kDay), AsMoment(kNow))));
  // The oldest event's type is carried: "on".
  EXPECT_EQ(intervals[0].State().Number(), 1u);
}

TEST_F(PowerHistoryInspectorsTest, TheTypeBeforeTheWindowIsCarriedIntoIt) {
  // The first event lies before the window and supplies the state at its start; the other five
  // fall inside it.
  history.system = {
      {PowerEventTypes::kOn, kNow - 2 * kDay},      {PowerEventTypes::kSleep, kNow - 10 * kHour},
      {PowerEventTypes::kWake, kNow - 9 * kHour},   {PowerEventTypes::kStart, kNow - 8 * kHour},
      {PowerEventTypes::kActive, kNow - 7 * kHour}, {PowerEventTypes::kIdle, kNow - 5 * kHour}};
  std::vector<system_power_interval> const intervals = MakeSystemPowerIntervals(history.system, kDay, kNow);
  // Five events inside the window could cut it into six spans, but the start event closes none of
  // its own, which leaves five.
  ASSERT_EQ(intervals.size(), 5u);
  // window start .. sleep: on; sleep .. wake: standby; wake .. active (the start only changes
  // the carried type): active after a start; active .. idle; idle .. now.
  EXPECT_EQ(Span(intervals[0].Range()), Span(time_range(AsMoment(kNow - kDay), AsMoment(kNow - 10 * kHour))));
  EXPECT_EQ(intervals[0].State().Number(), 1u);
  EXPECT_EQ(intervals[1].State().Number(), 4u);
  // The third interval begins at the start event, 8 hours ago, and not at the wake an hour
  // earlier.
  EXPECT_EQ(Span(intervals[2].Range()),
            Span(time_range(AsMoment(kNow - 8 * kHour), AsMoment(kNow - 7 * kHour))));
  EXPECT_EQ(intervals[2].State().Number(), 5u);
  EXPECT_EQ(intervals[3].State().Number(), 5u);
  EXPECT_EQ(Span(intervals[4].Range()), Span(time_range(AsMoment(kNow - 5 * kHour), AsMoment(kNow))));
  EXPECT_EQ(intervals[4].State().Number(), 6u);
  // The phrase lists the newest interval first, the reverse of the vector, whose numbers run 1, 4,
  // 5, 5, 6.
  EXPECT_EQ(Evaluate(history, "states of system intervals of power history as string"),
            "idle|active|active|standby|on");
  EXPECT_EQ(Evaluate(history, "state of current system interval of power history as string"), "idle");
  // The state may be written with or without parentheses, and both forms must find the same
  // interval.
  EXPECT_EQ(Evaluate(history,
                     "start of range of last system interval in active state of power history = "
                     "start of range of last system interval in (active state) of power history"),
            "True");
  // A search that matches no interval gives no object, so "exists" answers False and no error
  // comes out.
  EXPECT_EQ(Evaluate(history, "exists last system interval in off state of power history"), "False");
  EXPECT_EQ(Evaluate(history, "exists last system interval in standby state of power history"), "True");
}

TEST_F(PowerHistoryInspectorsTest, MonitorIntervalsCarryTheCountOfTheirStartingEvent) {
  // The "off" event carries no count, which is a different thing from a count of zero.
  history.monitor = {{PowerEventTypes::kOn, kNow - 6 * kHour, 2u},
                     {PowerEventTypes::kOff, kNow - 4 * kHour, {}},
                     {PowerEventTypes::kOn, kNow - 2 * kHour, 1u}};
  std::vector<monitor_power_interval> const intervals =
      MakeMonitorPowerIntervals(history.monitor, kDay, kNow);
  // Three events cut the window into four spans: 24 to 6 hours ago, 6 to 4, 4 to 2, and 2 to now.
  ASSERT_EQ(intervals.size(), 4u);
  // No event starts the first span, so it has no count. In the phrases below, kNoCount shows up as
  // a count that does not exist, not as a number.
  EXPECT_EQ(intervals[0].Count(), monitor_power_interval::kNoCount);
  EXPECT_EQ(intervals[1].Count(), 2u);
  EXPECT_EQ(intervals[2].Count(), monitor_power_interval::kNoCount);
  EXPECT_EQ(intervals[3].Count(), 1u);
  EXPECT_EQ(Evaluate(history,
                     "(exists count of it, state of it as string, exists range of it) of monitor intervals "
                     "of power history"),
            "True, on, True|False, off, True|True, on, True|False, invalid, True");
  // The current interval is the newest one, started by the event of 2 hours ago with its count of
  // 1.
  EXPECT_EQ(Evaluate(history, "count of current monitor interval of power history"), "1");
  EXPECT_EQ(
      Evaluate(history, "state of last monitor interval in monitor off state of power history as string"),
      "off");
  EXPECT_EQ(Evaluate(history, "exists last monitor interval in monitor on state of power history"), "True");
  EXPECT_EQ(
      Evaluate(history, "exists count of last monitor interval in (monitor off state) of power history"),
      "False");
}

TEST_F(PowerHistoryInspectorsTest, NewestIntervalComesFirst) {
  // The two events give three spans, and as the newest is listed first, the "off" at the end of
  // the text belongs to the span before the "on" event.
  history.system = {{PowerEventTypes::kOn, kNow - 20 * kHour}, {PowerEventTypes::kOff, kNow - 10 * kHour}};
  // The start turns the carried type to 104 and names the span before it "off".
  EXPECT_EQ(Evaluate(history, "states of system intervals of power history as string"),
            "logged off|logged off|off");
  EXPECT_EQ(Evaluate(history, "number of system intervals of power history"), "3");
}

TEST(PowerIntervals, NoEventsGiveNoIntervals) {
  // Without events the result is empty, not one interval of unknown state across the whole window.
  EXPECT_TRUE(MakeSystemPowerIntervals({}, kDay, kNow).empty());
  EXPECT_TRUE(MakeMonitorPowerIntervals({}, kDay, kNow).empty());
}

}  // namespace power_history_inspectors_test
