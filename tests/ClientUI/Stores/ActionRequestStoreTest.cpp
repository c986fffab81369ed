#include "ClientUI/Stores/ActionRequestStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientUI/Stores/StoreErrors.h"
#include "tests/ClientUI/SessionDoubles.h"

namespace {

using zln_test::ManualClock;
using zln_test::TextOf;

ActionRequest RequestWithID(std::uint64_t id, std::string const& title = "Install") {
  ActionRequest request;
  request.id = id;
  request.title = UIText(UTF8Ref(title));
  request.description = UIText(UTF8Ref("from the agent"));
  return request;
}


class ActionRequestStoreTest : public ::testing::Test {
 protected:
  ActionRequestStoreTest() : store(clock.Clock(), zln_test::MarkingTranslator()) {
    store.Changed.connect([this] { ++changed; });
    store.ActionsAdded.connect([this] { ++added; });
  }
  void ResetCounts() { changed = added = 0; }
  ActionRequest WithDeadline(std::uint64_t id, TimeInterval fromNow, bool forceRun, bool restart) {
    ActionRequest request = RequestWithID(id);
    request.deadline = NullOr<TimeObject>(TimeObject(clock.now + fromNow, TimeZone(0)));
    request.forceRun = forceRun;
    request.restart = restart;
    return request;
  }

  ManualClock clock;
  ActionRequestStore store;
  int changed = 0;
  int added = 0;
};

TEST_F(ActionRequestStoreTest, NewKnownAndRepeatedIDsSignalAsTheyShould) {
  store.UpdateActions({RequestWithID(1), RequestWithID(2)});
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(store.Count(), 2u);

  ResetCounts();
  store.UpdateActions({RequestWithID(1, "Replaced")});
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(TextOf(store.GetAction(1).title), "Replaced");

  ResetCounts();
  store.UpdateActions({RequestWithID(7, "First"), RequestWithID(7, "Second")});
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(added, 1);
  EXPECT_EQ(store.Count(), 3u);
  EXPECT_EQ(TextOf(store.GetAction(7).title), "Second");

  ResetCounts();
  store.UpdateActions({});
  EXPECT_EQ(changed + added, 0);
}

struct ForceRunCase {
  char const* name;
  std::int64_t deadlineSeconds;
  bool forceRun;
  // The stored deadline, in seconds after the update.
  std::int64_t expectedSeconds;
};
void PrintTo(ForceRunCase const& value, std::ostream* out) { *out << value.name; }

class ForceRunDeadlineTest : public ActionRequestStoreTest, public ::testing::WithParamInterface<ForceRunCase> {};

TEST_P(ForceRunDeadlineTest, AForcedDeadlineIsAtLeastAMinuteAway) {
  ForceRunCase const& c = GetParam();
  store.UpdateActions({WithDeadline(3, TimeInterval::FromSeconds(c.deadlineSeconds), c.forceRun, false)});
  NullOr<Instant> const deadline = store.GetAction(3).Deadline();
  ASSERT_FALSE(deadline.IsNull());
  EXPECT_EQ((*deadline - clock.now).Microseconds(), c.expectedSeconds * 1'000'000);
}

INSTANTIATE_TEST_SUITE_P(Deadlines, ForceRunDeadlineTest,
                         ::testing::Values(ForceRunCase{"TenSecondsAhead", 10, true, 60},
                                           ForceRunCase{"AlreadyPassed", -30, true, 60},
                                           ForceRunCase{"FiftyNineSeconds", 59, true, 60},
                                           ForceRunCase{"ExactlyAMinute", 60, true, 60},
                                           ForceRunCase{"TwoMinutesAhead", 120, true, 120},
                                           ForceRunCase{"NotForced", 10, false, 10}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(ActionRequestStoreTest, TheForcedMinuteIsNeverCutShortByWholeSeconds) {
  Instant const received = clock.now + TimeInterval(250'000);
  clock.now = received;
  store.UpdateActions({WithDeadline(3, TimeInterval::FromSeconds(5), true, false)});
  NullOr<Instant> const deadline = store.GetAction(3).Deadline();
  ASSERT_FALSE(deadline.IsNull());
  EXPECT_EQ((*deadline - received).Microseconds(), 60'750'000);
}

TEST_F(ActionRequestStoreTest, AForcedRequestWithoutDeadlineKeepsNone) {
  ActionRequest request = RequestWithID(4);
  request.forceRun = true;
  store.UpdateActions({request});
  EXPECT_TRUE(store.GetAction(4).Deadline().IsNull());
}

TEST_F(ActionRequestStoreTest, CannedStringsAreTranslatedAndRestartWins) {
  ActionRequest plain = RequestWithID(1, "Agent title");
  plain.useCannedStrings = true;
  ActionRequest restart = RequestWithID(2);
  restart.useCannedStrings = restart.restart = restart.shutdown = true;
  ActionRequest shutdown = RequestWithID(3);
  shutdown.useCannedStrings = shutdown.shutdown = true;
  ActionRequest notCanned = RequestWithID(4, "Own");
  notCanned.restart = true;
  store.UpdateActions({plain, restart, shutdown, notCanned});

  EXPECT_EQ(TextOf(store.GetAction(1).title), "Agent title");
  EXPECT_EQ(TextOf(store.GetAction(1).description), "from the agent");
  EXPECT_EQ(TextOf(store.GetAction(2).title), "[Restart Now]");
  EXPECT_EQ(TextOf(store.GetAction(2).description), "[" + std::string(ActionRequestStore::kRestartNowDescription) + "]");
  EXPECT_EQ(TextOf(store.GetAction(3).title), "[Shutdown Now]");
  EXPECT_EQ(TextOf(store.GetAction(3).description), "[" + std::string(ActionRequestStore::kShutdownNowDescription) + "]");
  EXPECT_EQ(TextOf(store.GetAction(4).title), "Own");
}

TEST_F(ActionRequestStoreTest, PowerOffIsImminentUnderFiveMinutes) {
  EXPECT_FALSE(store.TimeUntilPowerOff().has_value());
  store.UpdateActions({WithDeadline(1, TimeInterval::FromSeconds(299), true, false)});
  // A forced run that neither restarts nor shuts down never counts.
  EXPECT_FALSE(store.PowerOffImminent());
  EXPECT_FALSE(store.TimeUntilPowerOff().has_value());

  store.UpdateActions({WithDeadline(2, TimeInterval::FromSeconds(300), true, true)});
  EXPECT_FALSE(store.PowerOffImminent());
  ASSERT_TRUE(store.TimeUntilPowerOff().has_value());
  EXPECT_EQ(store.TimeUntilPowerOff()->Microseconds(), 300'000'000);

  ActionRequest shutdown = WithDeadline(3, TimeInterval::FromSeconds(299), true, false);
  shutdown.shutdown = true;
  store.UpdateActions({shutdown});
  EXPECT_TRUE(store.PowerOffImminent());
  EXPECT_EQ(store.TimeUntilPowerOff()->Microseconds(), 299'000'000);

  // Not forced: the user decides when, so it is no power-off.
  store.RemoveAction(3);
  store.UpdateActions({WithDeadline(5, TimeInterval::FromSeconds(10), false, true)});
  EXPECT_FALSE(store.PowerOffImminent());

  // A passed deadline counts as negative time left.
  clock.now += TimeInterval::FromSeconds(400);
  EXPECT_TRUE(store.PowerOffImminent());
  EXPECT_EQ(store.TimeUntilPowerOff()->Microseconds(), -100'000'000);
}

TEST_F(ActionRequestStoreTest, AbsentIDsThrowAndEmitNothing) {
  store.UpdateActions({RequestWithID(1)});
  ResetCounts();
  EXPECT_THROW(store.RemoveAction(2), NoSuchActionRequestID);
  EXPECT_THROW(store.GetAction(2), NoSuchActionRequestID);
  EXPECT_EQ(changed, 0);
  EXPECT_TRUE(store.HasAction(1));
  EXPECT_FALSE(store.HasAction(2));
  store.RemoveAction(1);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(store.Count(), 0u);
}

}  // namespace
