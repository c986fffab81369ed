#include "ClientUI/Stores/ProgressStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientUI/ActionResults.h"
#include "ClientUI/Stores/RequestHistory.h"
#include "tests/ClientUI/SessionFixture.h"

namespace {

using namespace zln_test;

constexpr TimeInterval kHour = TimeInterval::FromSeconds(3600);
constexpr TimeInterval kDay = ProgressStore::kOneDay;

ProgressID RunOf(std::uint64_t id, std::uint16_t tryCount) { return ProgressID{id, tryCount}; }

ProgressNotification Notification(std::uint64_t id, std::uint16_t tryCount) {
  ProgressNotification notification;
  notification.progressID = RunOf(id, tryCount);
  return notification;
}

// The progress store of a session, the history requests it sends read off the channel.
class ProgressStoreTest : public ClientUISessionTest {
 protected:
  ProgressStoreTest() {
    session->Progress().Changed.connect([this] { ++changes; });
  }
  ProgressStore& Store() { return session->Progress(); }

  // The range of the next history request, as instants.
  std::pair<Instant, Instant> NextRange() {
    std::unique_ptr<XMLElement const> document = NextDocument();
    EXPECT_NE(document, nullptr);
    if (document == nullptr) return {};
    EXPECT_EQ(document->Children().size(), 1u);
    XMLElement const& element = document->Children().front();
    EXPECT_EQ(AsStringView(element.Name()), "RequestHistoryRange");
    RequestHistoryRange const range = LoadMessage<RequestHistoryRange>(element);
    EXPECT_FALSE(range.originator.IsNull());
    if (!range.originator.IsNull()) EXPECT_EQ(TextOf(*range.originator), "ClientUI");
    return {static_cast<Instant>(range.rangeStart), static_cast<Instant>(range.rangeEnd)};
  }

  // A history entry last changed that long ago.
  void History(std::uint64_t id, TimeInterval ago, bool noUI = false, bool trivial = false) {
    Store().CreateProgress(RunOf(id, 1), Text("h"), Text("History"), true);
    ProgressNotification update = Notification(id, 1);
    update.lastChange = NullOr<TimeObject>(TimeObject(clock.now - ago, TimeZone(0)));
    update.noUI = NullOr<bool>(noUI);
    update.isTrivial = NullOr<bool>(trivial);
    Store().ProcessBulkUpdate({}, {{update.progressID, &update}});
  }

  int changes = 0;
};

TEST_F(ProgressStoreTest, InitializeAsksForTheLastDayOnly) {
  Store().Initialize();
  auto const [start, end] = NextRange();
  EXPECT_EQ(start, clock.now - kDay);
  EXPECT_EQ(end, clock.now);
  EXPECT_EQ(Store().LoadedMode(), kHistoryNone);
  EXPECT_TRUE(NothingSent());
}

TEST_F(ProgressStoreTest, SelectingModesAsksOnlyWhenTheRangeReachesFurtherBack) {
  Store().Initialize();
  NextRange();
  Store().SetSelectedMode(kHistoryAll);
  EXPECT_EQ(NextRange().first, ProgressStore::kEarliestInstant);
  EXPECT_EQ(changes, 1);
  Store().SetSelectedMode(kHistoryNonTrivial);
  EXPECT_EQ(changes, 2);
  Store().SetSelectedMode(kHistoryNonTrivial);
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(NothingSent());
  EXPECT_EQ(Store().LoadedMode(), kHistoryAll);
}

TEST_F(ProgressStoreTest, ATechnicianAsksForTheTechniciansAge) {
  Store().SetHistoryModes(3, NullOr<TimeInterval>(kDay), 3, NullOr<TimeInterval>(7 * kDay));
  bool told = false;
  Store().TechnicianChanged.connect([&](bool technician) { told = technician; });
  Store().SetTechnician(true);
  EXPECT_TRUE(told);
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(NothingSent());
  EXPECT_TRUE(Store().ShowHistoryColumns());
  Store().SetSelectedMode(kHistoryAll);
  auto const [start, end] = NextRange();
  EXPECT_EQ(start, clock.now - 7 * kDay);
  EXPECT_EQ(end, clock.now);
  // A later mode reaching back only one day is covered already.
  Store().SetTechnician(false);
  Store().SetSelectedMode(kHistoryUI);
  EXPECT_TRUE(NothingSent());
}

TEST_F(ProgressStoreTest, AnAgeTheAgentSentNeverWrapsIntoTheFuture) {
  Store().SetHistoryModes(3, NullOr<TimeInterval>(TimeInterval(INT64_MAX)), 0, NullOr<TimeInterval>());
  Store().SetSelectedMode(kHistoryAll);
  EXPECT_EQ(NextRange().first, ProgressStore::kEarliestInstant);
  Store().SetHistoryModes(3, NullOr<TimeInterval>(TimeInterval(-kDay.Microseconds())), 0, NullOr<TimeInterval>());
  // A negative age counts as none: whatever changed before now is cut off.
  History(1, kHour);
  EXPECT_FALSE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(1, 1))));
}

struct ModeCase {
  char const* name;
  bool noUI;
  bool trivial;
  bool shown[4];
};
void PrintTo(ModeCase const& value, std::ostream* out) { *out << value.name; }

class ProgressModeTest : public ProgressStoreTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ProgressModeTest, WhatEachModeShows) {
  ModeCase const& row = GetParam();
  Store().SetHistoryModes(3, NullOr<TimeInterval>(7 * kDay), 3, NullOr<TimeInterval>());
  History(1, kHour, row.noUI, row.trivial);
  History(2, 8 * kDay, row.noUI, row.trivial);
  for (std::uint32_t mode = 0; mode < 4; ++mode) {
    Store().SetSelectedMode(mode);
    EXPECT_EQ(Store().ShowForCurrentMode(Store().GetProgress(RunOf(1, 1))), row.shown[mode]) << "mode " << mode;
    // Older than the age: never shown.
    EXPECT_FALSE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(2, 1)))) << "mode " << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, ProgressModeTest,
                         ::testing::Values(ModeCase{"Plain", false, false, {true, true, true, true}},
                                           ModeCase{"NoUI", true, false, {false, false, true, true}},
                                           ModeCase{"Trivial", false, true, {true, false, false, true}}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(ProgressStoreTest, WithoutHistoryThisSessionsEntriesShowAndOldHistoryDoesNot) {
  Store().CreateProgress(PendingProgressID(5), Text("accepted"), Text("Offer"), false);
  ProgressNotification old = Notification(5, 1);
  old.lastChange = NullOr<TimeObject>(TimeObject(clock.now - 7 * kDay, TimeZone(0)));
  Store().ProcessBulkUpdate({}, {{old.progressID, &old}});
  History(6, 25 * kHour);
  History(7, 23 * kHour);
  Store().CreateProgress(RunOf(8, 1), Text("no change"), Text("History"), true);
  EXPECT_TRUE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(5, 1))));
  EXPECT_FALSE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(6, 1))));
  EXPECT_TRUE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(7, 1))));
  EXPECT_FALSE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(8, 1))));
  EXPECT_FALSE(Store().ShowHistoryColumns());
}

TEST_F(ProgressStoreTest, TheCutoffsEdges) {
  Store().SetHistoryModes(3, NullOr<TimeInterval>(kDay), 3, NullOr<TimeInterval>());
  History(1, kDay);
  History(2, kDay - TimeInterval::FromSeconds(1));
  // Without history an entry must have changed after the cutoff.
  EXPECT_FALSE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(1, 1))));
  EXPECT_TRUE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(2, 1))));
  // With history only an entry older than the cutoff is hidden.
  Store().SetSelectedMode(kHistoryAll);
  EXPECT_TRUE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(1, 1))));
  History(3, kDay + TimeInterval::FromSeconds(1));
  EXPECT_FALSE(Store().ShowForCurrentMode(Store().GetProgress(RunOf(3, 1))));
  // A flush takes what changed at or before a day ago.
  Store().FlushHistory();
  EXPECT_FALSE(Store().InProgress(RunOf(1, 1)));
  EXPECT_TRUE(Store().InProgress(RunOf(2, 1)));
}

TEST_F(ProgressStoreTest, ARangeAlreadyAskedForIsNotAskedAgain) {
  Store().SetHistoryModes(3, NullOr<TimeInterval>(kDay), 3, NullOr<TimeInterval>());
  Store().Initialize();
  NextRange();
  Store().SetSelectedMode(kHistoryUI);
  EXPECT_EQ(NextRange().first, clock.now - kDay) << "nothing was loaded yet";
  EXPECT_EQ(Store().LoadedMode(), kHistoryUI);
  Store().SetSelectedMode(kHistoryNonTrivial);
  EXPECT_TRUE(NothingSent()) << "the same start";
  Store().SetHistoryModes(3, NullOr<TimeInterval>(2 * kDay), 3, NullOr<TimeInterval>());
  Store().SetSelectedMode(kHistoryAll);
  EXPECT_EQ(NextRange().first, clock.now - 2 * kDay);
  EXPECT_EQ(Store().LoadedMode(), kHistoryAll);
  EXPECT_EQ(Store().HistoryStart(), clock.now - 2 * kDay);
  Store().SetSelectedMode(kHistoryNone);
  EXPECT_TRUE(NothingSent());
  EXPECT_EQ(Store().LoadedMode(), kHistoryAll);
}

TEST_F(ProgressStoreTest, APendingEntryIsNotTheAgentsTryZero) {
  Store().CreateProgress(RunOf(42, 0), Text("try zero"), Text("History"), true);
  EXPECT_FALSE(Store().InProgress(PendingProgressID(42)));
  Store().CreateProgress(PendingProgressID(42), Text("pending"), Text("c"), false);
  EXPECT_EQ(Store().All().size(), 2u);
  EXPECT_EQ(TextOf(Store().GetProgress(AnyTryProgressID(42)).Title), "pending");
  EXPECT_EQ(TextOf(Store().GetProgress(RunOf(42, 0)).Title), "try zero");
}

TEST_F(ProgressStoreTest, ALookupFindsOnlyItsOwnID) {
  Store().CreateProgress(RunOf(10, 1), Text("ten"), Text("c"), false);
  EXPECT_FALSE(Store().InProgress(RunOf(9, 1)));
  EXPECT_THROW(Store().GetProgress(RunOf(9, 1)), NoSuchProgressID);
  EXPECT_THROW(Store().GetProgress(AnyTryProgressID(9)), NoSuchProgressID);
  EXPECT_THROW(Store().GetProgress(RunOf(11, 1)), NoSuchProgressID);
  EXPECT_THROW(Store().GetProgress(RunOf(10, 2)), NoSuchProgressID);
}

TEST_F(ProgressStoreTest, TimesAndIssuerStayUntilANotificationCarriesNew) {
  Store().CreateProgress(RunOf(3, 1), Text("t"), Text("c"), false);
  ProgressNotification first = Notification(3, 1);
  first.issuedTime = NullOr<TimeObject>(TimeObject(clock.now - kHour, TimeZone(0)));
  first.lastChange = NullOr<TimeObject>(TimeObject(clock.now, TimeZone(0)));
  first.noUI = NullOr<bool>(true);
  ProgressNotification bare = Notification(3, 1);
  Store().ProcessBulkUpdate({}, {{first.progressID, &first}, {bare.progressID, &bare}});
  ProgressInfo const& info = Store().GetProgress(RunOf(3, 1));
  ASSERT_FALSE(info.IssuedTime.IsNull());
  EXPECT_EQ(static_cast<Instant>(*info.IssuedTime), clock.now - kHour);
  ASSERT_FALSE(info.LastChange.IsNull());
  EXPECT_EQ(static_cast<Instant>(*info.LastChange), clock.now);
  EXPECT_TRUE(info.NoUI);
  EXPECT_TRUE(info.Issuer.IsNull());
}

TEST_F(ProgressStoreTest, AFlushThatErasesNothingEmitsNothing) {
  Store().CreateProgress(PendingProgressID(1), Text("taken"), Text("c"), false);
  Store().SetSelectedMode(kHistoryAll);
  NextRange();
  int const before = changes;
  Store().FlushHistory();
  EXPECT_EQ(changes, before);
  EXPECT_EQ(Store().LoadedMode(), kHistoryNone);
}

TEST_F(ProgressStoreTest, FlushingForgetsOldHistoryOnce) {
  Store().CreateProgress(PendingProgressID(1), Text("taken"), Text("Administrative Action"), false);
  History(2, 2 * kDay);
  History(3, kHour);
  History(4, kHour, true);
  Store().FlushHistory();
  EXPECT_EQ(Store().All().size(), 4u) << "nothing was loaded yet";
  Store().SetSelectedMode(kHistoryAll);
  NextRange();
  int const before = changes;
  Store().FlushHistory();
  EXPECT_EQ(changes, before + 1);
  EXPECT_TRUE(Store().InProgress(PendingProgressID(1)));
  EXPECT_FALSE(Store().InProgress(RunOf(2, 1)));
  EXPECT_TRUE(Store().InProgress(RunOf(3, 1)));
  EXPECT_FALSE(Store().InProgress(RunOf(4, 1)));
  EXPECT_EQ(Store().LoadedMode(), kHistoryNone);
  EXPECT_EQ(Store().HistoryStart(), clock.now - kDay);
  EXPECT_EQ(Store().SelectedMode(), kHistoryAll);
  Store().FlushHistory();
  EXPECT_EQ(changes, before + 1);
  // After a flush the next mode asks again.
  Store().SetSelectedMode(kHistoryUI);
  EXPECT_EQ(NextRange().first, ProgressStore::kEarliestInstant);
}

TEST_F(ProgressStoreTest, APendingEntryMovesToTheReportedTry) {
  Store().CreateProgress(PendingProgressID(42), Text("Patch"), Text("Administrative Action"), false);
  ProgressNotification update = Notification(42, 1);
  update.status.SetActionState(":ac=1:");
  Store().ProcessBulkUpdate({}, {{update.progressID, &update}});
  ASSERT_TRUE(Store().InProgress(RunOf(42, 1)));
  EXPECT_FALSE(Store().InProgress(PendingProgressID(42)));
  ProgressInfo const& moved = Store().GetProgress(RunOf(42, 1));
  EXPECT_EQ(TextOf(moved.Title), "Patch");
  EXPECT_EQ(TextOf(moved.Category), "Administrative Action");
  EXPECT_EQ(*moved.Status.actionStateString, ":ac=1:");
  EXPECT_EQ(Store().All().size(), 1u);
}

TEST_F(ProgressStoreTest, AnUpdateOfAStoredTryDropsThePendingEntry) {
  Store().CreateProgress(RunOf(42, 1), Text("first"), Text("c"), false);
  Store().CreateProgress(PendingProgressID(42), Text("pending"), Text("c"), false);
  EXPECT_EQ(TextOf(Store().GetProgress(AnyTryProgressID(42)).Title), "pending") << "the pending entry sorts first";
  ProgressNotification update = Notification(42, 1);
  update.status.maxRetryCount = NullOr<std::uint32_t>(4u);
  Store().ProcessBulkUpdate({}, {{update.progressID, &update}});
  EXPECT_FALSE(Store().InProgress(PendingProgressID(42)));
  EXPECT_EQ(TextOf(Store().GetProgress(RunOf(42, 1)).Title), "first");
  EXPECT_EQ(*Store().GetProgress(RunOf(42, 1)).Status.maxRetryCount, 4u);
}

TEST_F(ProgressStoreTest, CreatingAStoredKeyAgainChangesNothing) {
  Store().CreateProgress(RunOf(3, 1), Text("one"), Text("c"), false);
  EXPECT_EQ(changes, 1);
  Store().CreateProgress(RunOf(3, 1), Text("two"), Text("c"), true);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(TextOf(Store().GetProgress(RunOf(3, 1)).Title), "one");
  EXPECT_FALSE(Store().GetProgress(RunOf(3, 1)).IsHistory);
}

TEST_F(ProgressStoreTest, AnUpdateTakesOnlyWhatItCarries) {
  Store().CreateProgress(RunOf(3, 1), Text("t"), Text("c"), false);
  ProgressNotification first = Notification(3, 1);
  first.status.SetDownloadStatus(10, 20);
  first.issuer = NullOr<UIText>(Text("admin"));
  first.isTrivial = NullOr<bool>(true);
  first.name = NullOr<UIText>(Text("renamed"));
  ProgressNotification second = Notification(3, 1);
  second.status.bytesDownloaded = NullOr<std::uint32_t>(15u);
  second.status.SetActionState(":ac=2:");
  Store().ProcessBulkUpdate({}, {{first.progressID, &first}, {second.progressID, &second}});
  EXPECT_EQ(changes, 2) << "one signal for the whole update";
  ProgressInfo const& info = Store().GetProgress(RunOf(3, 1));
  EXPECT_EQ(*info.Status.bytesDownloaded, 10u);
  EXPECT_EQ(*info.Status.bytesToDownload, 20u);
  EXPECT_EQ(*info.Status.actionStateString, ":ac=2:");
  EXPECT_EQ(TextOf(*info.Issuer), "admin");
  EXPECT_TRUE(info.IsTrivial);
  EXPECT_FALSE(info.NoUI);
  EXPECT_EQ(TextOf(info.Title), "t");
}

TEST_F(ProgressStoreTest, AnUpdateWithoutEntryFailsWithoutSignal) {
  ProgressNotification update = Notification(9, 1);
  EXPECT_THROW(Store().ProcessBulkUpdate({}, {{update.progressID, &update}}), NoSuchProgressID);
  EXPECT_EQ(changes, 0);
  EXPECT_THROW(Store().GetProgress(AnyTryProgressID(9)), NoSuchProgressID);
  Store().ProcessBulkUpdate({}, {});
  EXPECT_EQ(changes, 0);
}

TEST_F(ProgressStoreTest, AnActionRunsUntilItsStateSaysCompleted) {
  EXPECT_FALSE(ActionIsRunning(Store()));
  Store().CreateProgress(RunOf(1, 1), Text("t"), Text("c"), false);
  EXPECT_TRUE(ActionIsRunning(Store())) << "no state yet";
  ProgressNotification update = Notification(1, 1);
  update.status.SetActionState(":fac=1:relevant=False:");
  Store().ProcessBulkUpdate({}, {{update.progressID, &update}});
  EXPECT_FALSE(ActionIsRunning(Store()));
  update.status.SetActionState(":ac=1x:");
  Store().ProcessBulkUpdate({}, {{update.progressID, &update}});
  EXPECT_FALSE(ActionIsRunning(Store())) << "a state that does not parse";
  Store().CreateProgress(RunOf(2, 1), Text("t"), Text("c"), false);
  ProgressNotification running = Notification(2, 1);
  running.status.SetActionState(":constrained=1:pending=1:");
  Store().ProcessBulkUpdate({}, {{running.progressID, &running}});
  EXPECT_TRUE(ActionIsRunning(Store()));
}

TEST_F(ProgressStoreTest, HistoryRequestsOfOneRunNeedItsEntry) {
  SendActionHistoryRequest(writer, Store(), RunOf(4, 2));
  EXPECT_TRUE(NothingSent());
  Store().CreateProgress(RunOf(4, 2), Text("t"), Text("c"), false);
  SendActionHistoryRequest(writer, Store(), RunOf(4, 2));
  std::unique_ptr<XMLElement const> document = NextDocument();
  ASSERT_NE(document, nullptr);
  ASSERT_EQ(document->Children().size(), 1u);
  RequestActionHistory const request = LoadMessage<RequestActionHistory>(document->Children().front());
  EXPECT_EQ(request.progressID.id, 4u);
  EXPECT_EQ(request.progressID.tryCount, 2u);
  EXPECT_EQ(TextOf(*request.originator), "ClientUI");
}

}  // namespace
