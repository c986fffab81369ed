/*
 * Checks the state that ActionManager and ClientBusyTracker keep between calls, and how a
 * RelevantActionItem is copied. The manager tests build a fresh ActionManager and watch the effect
 * of each call through its getters or through PendingList. That list is static and shared by the
 * whole process, so the test that uses it clears it at both ends. The tracker test follows one
 * object from idle through blocked and running back to idle, with a second thread reading part of
 * the time.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>

#include "Client/Actions/Manager/ClientBusyTracker.h"
#include "Client/Actions/Manager/Manager/ActionManager.h"
#include "Client/Actions/Scripts/GroupHeaders/ActionGroupHeaderSet.h"

namespace {

struct DelayCase {
  char const* text;
  std::int64_t microseconds;
};
// GoogleTest finds this overload by argument lookup and names a failing case by its text instead
// of dumping the struct's bytes.
void PrintTo(DelayCase const& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class TryDelays : public ::testing::TestWithParam<DelayCase> {};

// The expected values are microseconds: "2 minutes" is 2 * 60 * 1'000'000 = 120'000'000. "1 WEEK"
// shows that the unit is matched without regard to case.
TEST_P(TryDelays, ReadTheRetryPeriodGrammar) {
  ActionManager manager;
  EXPECT_EQ(manager.TryDelay(GetParam().text).Microseconds(), GetParam().microseconds);
}

INSTANTIATE_TEST_SUITE_P(Texts, TryDelays,
                         ::testing::Values(DelayCase{"90 seconds", 90'000'000}, DelayCase{"2 minutes", 120'000'000},
                                           DelayCase{"1 hour", 3'600'000'000}, DelayCase{"1 WEEK", 604'800'000'000},
                                           // The grammar reads a period it does not know as fifteen minutes.
                                           DelayCase{"soon", 900'000'000}, DelayCase{"", 900'000'000}));

TEST(RelevantActionItemCopy, CopiesEveryFieldButTheConstraintCacheAndTheTexts) {
  RelevantActionItem item(4, 77);
  item.held = true;
  item.awaitRegistration = true;
  item.headers = std::make_unique<ActionGroupHeaderSet>();
  item.headers->endTime = "Sat, 19 Dec 2026 20:00:00 +0000";
  item.constraint.Record(3);
  item.completionTitle = "title";
  item.completionText = "text";
  // Two downloads with a hash on the second show that the whole vector is copied, not just its
  // first element.
  item.downloads.resize(2);
  item.downloads[1].hash = "aa";
  item.memberActionIds = {5, 6};
  item.preCachePosition = 3;

  RelevantActionItem copy(item);
  EXPECT_EQ(copy.adviceIndex, 4u);
  EXPECT_EQ(copy.actionId, 77u);
  EXPECT_TRUE(copy.held);
  EXPECT_TRUE(copy.awaitRegistration);
  ASSERT_NE(copy.headers, nullptr);
  // The headers are held by a unique pointer, so a copy needs a set of its own: equal content at a
  // different address.
  EXPECT_NE(copy.headers.get(), item.headers.get());
  EXPECT_EQ(copy.headers->endTime, item.headers->endTime);
  EXPECT_FALSE(copy.constraint.Tested());
  EXPECT_TRUE(copy.completionTitle.empty());
  EXPECT_TRUE(copy.completionText.empty());
  EXPECT_EQ(copy.downloads.size(), 2u);
  EXPECT_EQ(copy.downloads[1].hash, "aa");
  EXPECT_EQ(copy.memberActionIds, (std::vector<std::uint64_t>{5, 6}));
  EXPECT_EQ(copy.preCachePosition, 3);

  RelevantActionItem assigned;
  // A new item starts out asking for its downloads to be parsed.
  EXPECT_TRUE(assigned.reparseDownloads);
  // The old text must go even though the source has a text of its own: assignment clears the
  // target's texts rather than keeping or copying them.
  assigned.completionText = "old";
  assigned = item;
  EXPECT_EQ(assigned.actionId, 77u);
  EXPECT_TRUE(assigned.completionText.empty());
  ASSERT_NE(assigned.headers, nullptr);
  RelevantActionItem none;
  // Assigning from an item without headers has to drop the set that the target held.
  assigned = none;
  EXPECT_EQ(assigned.headers, nullptr);
}

TEST(ActionManagerState, ResetTestConstraintRecordsTheConstraintThatHoldsTheItem) {
  ActionManager manager;
  RelevantActionItem item(1, 2);
  manager.ResetTestConstraint(item, 2, 9);
  EXPECT_TRUE(item.constraint.Tested());
  EXPECT_EQ(item.constraint.Code(), 9);
  item.constraint.Reset();
  EXPECT_FALSE(item.constraint.Tested());
  EXPECT_EQ(item.constraint.Code(), 0);
}

TEST(ActionManagerState, PendingDownloadsThroughTheManager) {
  PendingList::Cleanup();
  ActionManager manager;
  RelevantDownloadItem download;
  download.hash = "313233343536373839";
  manager.AddToDownloadPendingList(5, cMinimumRetryInterval, {download}, kPendingDownloadBusy);
  Instant const first = PendingList::Head()->since;
  // Action 5 is already waiting, so this call changes nothing: there is still one entry, with its
  // first time, interval and busy reason.
  manager.AddToDownloadPendingList(5, TimeInterval(1), {download, download}, 3);
  ASSERT_NE(PendingList::Head(), nullptr);
  EXPECT_EQ(PendingList::Head()->next, nullptr);
  EXPECT_EQ(PendingList::Head()->since, first);
  EXPECT_EQ(PendingList::Head()->interval, cMinimumRetryInterval);
  EXPECT_FALSE(manager.HasDownloadWaiting());
  // This value is the checksum of the download's hash, so the ping matches the one entry of action
  // 5.
  manager.ReceivedDownloadCRCPing(0xFC891918u);
  EXPECT_TRUE(manager.HasDownloadWaiting());
  // A received ping does not raise the non-timer trigger; that takes the explicit call below,
  // which also marks the entries.
  EXPECT_FALSE(manager.NonTimerTrigger());
  manager.NonTimerTriggerPendingDownloads();
  EXPECT_TRUE(manager.NonTimerTrigger());
  EXPECT_TRUE(PendingList::Head()->triggered);
  // The entry goes because it still carries the busy reason of the first call. Had the second call
  // replaced it with 3, the entry would stay.
  manager.TriggerDownloadsBlockedByBusy();
  EXPECT_EQ(PendingList::Head(), nullptr);
  manager.AddToDownloadPendingList(6, cMinimumRetryInterval, {download}, 3);
  manager.ReceivedDownloadPing(6);
  EXPECT_TRUE(PendingList::Head()->pinged);
  EXPECT_TRUE(manager.RemoveFromDownloadPendingList(6));
  EXPECT_FALSE(manager.RemoveFromDownloadPendingList(6));
  PendingList::Cleanup();
}

TEST(ActionManagerState, RestartOnlyStateAndTheRunningAction) {
  ActionManager manager;
  manager.SetRestartOnlyState(true);
  EXPECT_TRUE(manager.RestartOnlyState());
  manager.SetRestartOnlyState(false);
  EXPECT_FALSE(manager.RestartOnlyState());
  EXPECT_FALSE(manager.IsActiveAction());
  // An arbitrary start value, which shows that the index is left untouched when no action runs.
  std::uint32_t index = 77;
  EXPECT_FALSE(manager.GetActionOfInterestIndex(index));
  EXPECT_EQ(index, 77u);
  manager.GatherAfterAction();
  EXPECT_TRUE(manager.GatherAfterActionPending());
}

TEST(ClientBusyTrackerState, ReportsTheRunningActionToTheIOManager) {
  RequireMainThread();
  ClientBusyTracker tracker;
  EXPECT_EQ(tracker.ProgressState(5), 0u);
  tracker.blocked = true;
  EXPECT_EQ(tracker.ProgressState(5), 1u);
  // No action runs, not even one with id 0.
  EXPECT_EQ(tracker.ProgressState(0), 1u);
  tracker.blocked = false;
  // While action 5 runs, its own state is 2 and that of another id is 1, although blocked is
  // false.
  tracker.SetRunningAction(5);
  EXPECT_EQ(tracker.ProgressState(5), 2u);
  EXPECT_EQ(tracker.ProgressState(6), 1u);
  // The IO manager thread reads while the main thread blocks and unblocks.
  std::uint32_t seen = 0;
  // Gathers each state seen as one bit. Action 6 must read 1 whether or not the tracker is
  // blocked, because 5 is running, so just bit 1 may be set. The main thread reads seen after the
  // join, so it needs no lock.
  std::thread reader([&] {
    for (int i = 0; i < 1000; ++i) seen |= 1u << tracker.ProgressState(6);
  });
  for (int i = 0; i < 1000; ++i) tracker.blocked = (i % 2) == 0;
  reader.join();
  EXPECT_EQ(seen, 1u << 1);
  tracker.ClearRunningAction();
  tracker.blocked = false;
  EXPECT_EQ(tracker.ProgressState(5), 0u);
  EXPECT_FALSE(tracker.busy);
  EXPECT_EQ(tracker.runningActionId, 0u);
}

}  // namespace
