/*
 * Checks the sentences that tell a user when an action is due and what it will need.
 * FormattedDeadline phrases a time interval, and ActionSummary puts such phrases into whole
 * sentences, either for one request or for a set of IDs looked up in a request store. The
 * fixture's manual clock supplies both the deadlines and the current time, so the time left is
 * exact and the tests do not depend on the real time.
 */
#include "ClientUI/ActionSummaries.h"

#include <gtest/gtest.h>

#include <string>

#include "ClientUI/Stores/ActionRequestStore.h"
#include "ClientUI/Stores/StoreErrors.h"
#include "Strings/FormatOverrides.h"
#include "tests/ClientUI/SessionDoubles.h"

namespace {

std::string SummaryOf(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

struct DeadlineCase {
  char const* name;
  std::int64_t microseconds;
  bool forceRun;
  bool fromNow;
  char const* expected;
};
void PrintTo(DeadlineCase const& value, std::ostream* out) { *out << value.name; }

class FormattedDeadlineTest : public ::testing::TestWithParam<DeadlineCase> {};

// The same interval goes through both overloads, once as it is and once as a deadline measured
// from a fixed instant; the two must agree.
TEST_P(FormattedDeadlineTest, Phrasing) {
  DeadlineCase const& c = GetParam();
  EXPECT_EQ(SummaryOf(FormattedDeadline(TimeInterval(c.microseconds), c.forceRun, c.fromNow)), c.expected);
  Instant const now(1'700'000'000'000'000);
  EXPECT_EQ(SummaryOf(FormattedDeadline(now + TimeInterval(c.microseconds), now, c.forceRun, c.fromNow)), c.expected);
}

// Intervals are in microseconds, so the "+ 1" in the cases below is the smallest step past a
// threshold.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kHour = 3600 * kSecond;
constexpr std::int64_t kDay = 24 * kHour;

// Up to and including five minutes, a forced run shows minutes and seconds, with fractions dropped
// (59.9 s gives "59 seconds"), and an unforced one shows "Now". Beyond that one rounded unit is
// used: minutes up to 60, hours up to 24, then days. An exact half rounds down, so an hour and a
// half is "1 hour" and one microsecond more is "2 hours". A negative interval is "Overdue" unless
// the run is forced.
INSTANTIATE_TEST_SUITE_P(
    Intervals, FormattedDeadlineTest,
    ::testing::Values(DeadlineCase{"FiveMinutesForced", 300 * kSecond, true, false, "5 minutes, 0 seconds"},
                      DeadlineCase{"FiveMinutesNow", 300 * kSecond, false, false, "Now"},
                      DeadlineCase{"FiveMinutesNowNeverFromNow", 300 * kSecond, false, true, "Now"},
                      DeadlineCase{"JustOverFiveMinutes", 300 * kSecond + 1, false, false, "5 minutes"},
                      DeadlineCase{"JustOverFiveMinutesForced", 300 * kSecond + 1, true, false, "5 minutes"},
                      DeadlineCase{"JustOverFiveMinutesFromNow", 300 * kSecond + 1, false, true, "5 minutes from now"},
                      DeadlineCase{"AnHour", kHour, false, false, "60 minutes"},
                      DeadlineCase{"JustOverAnHour", kHour + 1, false, false, "1 hour"},
                      DeadlineCase{"HourAndAHalf", kHour + 1800 * kSecond, false, false, "1 hour"},
                      DeadlineCase{"JustOverHourAndAHalf", kHour + 1800 * kSecond + 1, false, false, "2 hours"},
                      DeadlineCase{"ADay", kDay, false, false, "24 hours"},
                      DeadlineCase{"DayAndAHalf", kDay + 12 * kHour, false, false, "1 day"},
                      DeadlineCase{"JustOverDayAndAHalf", kDay + 12 * kHour + 1, false, false, "2 days"},
                      DeadlineCase{"JustOverADay", kDay + 1, false, true, "1 day from now"},
                      DeadlineCase{"TenDaysFromNow", 10 * kDay, true, true, "10 days from now"},
                      DeadlineCase{"SixtyOneSecondsForced", 61 * kSecond, true, false, "1 minute, 1 second"},
                      DeadlineCase{"SeventySecondsForced", 70 * kSecond, true, false, "1 minute, 10 seconds"},
                      DeadlineCase{"TwoMinutesOneSecond", 121 * kSecond, true, false, "2 minutes, 1 second"},
                      DeadlineCase{"FourMinutesFromNow", 245 * kSecond, true, true, "4 minutes, 5 seconds from now"},
                      DeadlineCase{"AlmostAMinute", 59'900'000, true, false, "59 seconds"},
                      DeadlineCase{"OneSecond", kSecond, true, false, "1 second"},
                      DeadlineCase{"UnderASecond", 999'999, true, false, "0 seconds"},
                      DeadlineCase{"Zero", 0, true, true, "0 seconds from now"},
                      DeadlineCase{"ZeroNotForced", 0, false, false, "Now"},
                      DeadlineCase{"Overdue", -1, false, false, "Overdue"},
                      DeadlineCase{"OverdueFromNow", -kHour, false, true, "Overdue"},
                      DeadlineCase{"OverdueForced", -1, true, false, "0 seconds"},
                      DeadlineCase{"OverdueForcedFromNow", -1, true, true, "Running..."}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FormattedDeadlineTest, EachTextIsATranslationKey) {
  // The keys are whole phrases with named placeholders, so a translation may reorder them: 185 s
  // is 3 minutes and 5 seconds and reads "5 s und 3 min". That result then fills {time} in the
  // second phrase. The singular "1 minute, 1 second" is a key of its own, so it stays English
  // here.
  std::string const lines =
      "{minutes} minutes, {seconds} seconds\t{seconds} s und {minutes} min\n{time} from now\tin {time}\n";
  FormatOverrideSet const german(UTF8Ref(lines), UTF8Ref("German"));
  FormatOverrideScope const scope(german, GlobalFormatOverrideContext());
  EXPECT_EQ(SummaryOf(FormattedDeadline(TimeInterval(185 * kSecond), true, true)), "in 5 s und 3 min");
  EXPECT_EQ(SummaryOf(FormattedDeadline(TimeInterval(61 * kSecond), true, false)), "1 minute, 1 second");
}

class ActionSummaryTest : public ::testing::Test {
 protected:
  ActionSummaryTest() : store(clock.Clock(), zln_test::MarkingTranslator()) {}

  ActionRequest Request(std::uint64_t id) {
    ActionRequest request;
    request.id = id;
    return request;
  }
  // Counts from the manual clock's present, which One and Many also pass as the current time, so
  // the time left is exactly these seconds.
  void WithDeadline(ActionRequest& request, std::int64_t seconds) {
    request.deadline = NullOr<TimeObject>(TimeObject(clock.now + TimeInterval::FromSeconds(seconds), TimeZone(0)));
  }
  std::string One(ActionRequest const& request) { return SummaryOf(ActionSummary(request, clock.now)); }
  // The all flag only changes the wording, "pending actions" instead of "selected actions"; the
  // IDs decide which requests are looked at.
  std::string Many(std::set<std::uint64_t> const& ids, bool all) {
    return SummaryOf(ActionSummary(ids, store, all, clock.now));
  }

  // Must stay declared before store, whose initialiser calls clock.Clock().
  zln_test::ManualClock clock;
  ActionRequestStore store;
};

TEST_F(ActionSummaryTest, OneRequest) {
  ActionRequest request = Request(1);
  EXPECT_EQ(One(request), "");
  // With both flags set, a single request speaks of a restart; a set of requests, tested below,
  // speaks of a shutdown instead.
  request.restart = request.shutdown = true;
  EXPECT_EQ(One(request), "This action will require a system restart.");
  request.restart = false;
  request.requestSave = true;
  EXPECT_EQ(One(request), "You should save your work before taking this action, as it will require a system shutdown.");

  ActionRequest forced = Request(2);
  // A forced run without a deadline has no time to announce, so the summary stays empty.
  forced.forceRun = true;
  EXPECT_EQ(One(forced), "");

  ActionRequest soon = Request(3);
  // 240 seconds is inside the five-minute limit, so the unforced request is due "now", while the
  // forced one below counts down minutes and seconds.
  WithDeadline(soon, 240);
  EXPECT_EQ(One(soon), "You must take this action now.");
  soon.forceRun = true;
  EXPECT_EQ(One(soon), "This action will run automatically in 4 minutes, 0 seconds.");
  soon.forceRun = false;
  WithDeadline(soon, 300);
  EXPECT_EQ(One(soon), "You must take this action within Now.");
  WithDeadline(soon, -30);
  EXPECT_EQ(One(soon), "You must take this action now.");

  ActionRequest later = Request(4);
  later.requestSave = later.restart = true;
  // 7260 seconds rounds to "2 hours". The save and restart notes share one sentence, and the
  // deadline follows as a second one after two spaces.
  WithDeadline(later, 2 * 3600 + 60);
  EXPECT_EQ(One(later),
            "You should save your work before taking this action, as it will require a system restart.  You must take "
            "this action within 2 hours.");
  later.forceRun = true;
  EXPECT_EQ(One(later),
            "You should save your work before taking this action, as it will require a system restart.  This action "
            "will run automatically in 2 hours.");
}

TEST_F(ActionSummaryTest, ASetOfRequests) {
  ActionRequest restart = Request(1);
  restart.restart = true;
  ActionRequest shutdown = Request(2);
  shutdown.shutdown = true;
  store.UpdateActions({restart, shutdown});
  // One request restarts and the other shuts down; the shutdown wins for the set.
  EXPECT_EQ(Many({1, 2}, false), "The selected actions will require a system shutdown when they are complete.");
  EXPECT_EQ(Many({1, 2}, true), "The pending actions will require a system shutdown when they are complete.");
  EXPECT_EQ(Many({1}, true), "The pending actions will require a system restart when they are complete.");
  EXPECT_EQ(Many({}, true), "");
  // An ID the store does not hold makes the whole summary throw, even though request 1 is known.
  EXPECT_THROW(Many({1, 9}, false), NoSuchActionRequestID);
}

// The IDs are walked in ascending order, and a later request with an equal deadline does not
// replace the first. Request 5 therefore decides over 6 and the text says "you must take"; without
// 5, the forced request 6 decides and the text says "will run automatically". The advice to save
// comes from any request in the set, here from 7, whose own deadline is later.
TEST_F(ActionSummaryTest, TheFirstOfEqualEarliestDeadlinesDecidesTheForcedRun) {
  ActionRequest first = Request(5);
  WithDeadline(first, 3600 * 3);
  ActionRequest second = Request(6);
  WithDeadline(second, 3600 * 3);
  second.forceRun = true;
  ActionRequest third = Request(7);
  WithDeadline(third, 3600 * 5);
  third.forceRun = true;
  third.requestSave = true;
  store.UpdateActions({first, second, third});
  EXPECT_EQ(Many({5, 6}, false), "There is at least one selected action you must take within 3 hours.");
  EXPECT_EQ(Many({5, 6, 7}, true),
            "You should save your work before taking these actions.  There is at least one action you must take within "
            "3 hours.");
  EXPECT_EQ(Many({6, 7}, true),
            "You should save your work before taking these actions.  At least one of these actions will run "
            "automatically in 3 hours.");
  ActionRequest soon = Request(8);
  WithDeadline(soon, 60);
  // This second update adds to the store: request 5 is still found, as an unknown ID would throw.
  store.UpdateActions({soon});
  EXPECT_EQ(Many({5, 8}, false), "There is at least one selected action you must take now.");
}

TEST_F(ActionSummaryTest, TheTranslationsAreTakenAtTheFirstSummary) {
  ActionRequest request = Request(1);
  request.requestSave = true;
  // Must come before the German scope opens. The summary texts are fetched once and then kept, so
  // a first summary made inside such a scope would leave German sentences for the tests that
  // follow.
  std::string const first = One(request);
  std::string const lines = "You should save your work before taking this action.\tSichern!\n";
  FormatOverrideSet const german(UTF8Ref(lines), UTF8Ref("German"));
  FormatOverrideScope const scope(german, GlobalFormatOverrideContext());
  EXPECT_EQ(One(request), first);
  EXPECT_EQ(first, "You should save your work before taking this action.");
}

}  // namespace
