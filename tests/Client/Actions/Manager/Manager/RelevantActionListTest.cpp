/*
 * Checks the manager's list of relevant actions and the state tied to it: walk positions, pending
 * downloads, the running action, the action lock, the history and pending restarts. Most tests
 * restore entries straight into an advice list with Fill or Restore, list some of them with Add,
 * and then compare Listed and what the doubles recorded. An item is known by its action id
 * together with its advice index, so removing advice entries has to renumber the items that
 * remain. The tests of a running action use the global advice list instead of the fixture's own.
 * PendingList and the stored options are static and outlive the manager.
 */
#include "Client/Actions/Manager/Manager/ActionManager.h"

#include <gtest/gtest.h>

#include "tests/Client/Actions/Scripts/Running/VerifiedForExecutionTestAccess.h"

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/ActionHistoryLogger.h"
#include "Client/Actions/Records/BootMark.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/Running/ActiveAction.h"
#include "Client/Evaluation/ContentStore/ActionState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/UIChannel/IOChannelStatus.h"
#include "Client/UIChannel/Offers/Port/ActionOffersPort.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "tests/Client/Actions/Execution/ContextDoubles.h"
#include "tests/Client/Actions/Manager/Manager/ManagerDoubles.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace {

// The flags of an ordinary listed action. Tests add flags to this set, or leave some out, to see
// which of them a method depends on.
constexpr MessageFlags kAction = kMessageLeaf | kMessageComplete | kMessageRelevant;

using Pairs = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

// The offer manager's side: each removed range, as (first, end).
class RecordingOffers : public ActionOffersPort {
 public:
  // Stores the range as given, with end exclusive, so that a test can also see that a call never
  // came.
  void RemoveAdviceIndices(std::uint32_t first, std::uint32_t end) override { removed.emplace_back(first, end); }
  void OfferAccepted(MessageLocation const&, std::uint32_t) override {}
  Pairs removed;
};

// Fixture with one message file on each of two sites and a manager wired to recording doubles.
class RelevantActions : public zln_test::AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    PendingList::Cleanup();
    // The file content is never parsed here: entries are restored with made-up ranges, so the
    // files just need to exist and belong to the right site.
    m_actionFile = SiteFile(m_actionSite, "actions", "unused");
    m_contentFile = SiteFile(m_contentSite, "content", "unused");
    manager.SetAdviceList(m_list.get());
    // The fourth service, registration, is null; tests that need a server date set the services
    // again.
    manager.SetServices({&queue, &downloads, &control, nullptr, &reports});
  }
  void TearDown() override {
    PendingList::Cleanup();
    AdviceListFolder::TearDown();
  }
  // Entries 0 .. count-1 on the action site: a container, then leaf actions with the ids.
  void Fill(std::vector<std::uint64_t> const& ids, MessageFile* file = nullptr) {
    // The container takes index 0, so ids[i] lands at index i + 1: Fill({9, 3}) gives id 9 at
    // index 1 with range 10 to 15, and id 3 at index 2 with range 20 to 25.
    if (file == nullptr) file = m_actionFile;
    Restore(file, 0, 0, 1000, 0, 0, 1);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      auto const ordinal = static_cast<std::uint32_t>(i + 1);
      Restore(file, ordinal, ordinal * 10, ordinal * 10 + 5, ordinal, kAction, ids[i]);
    }
  }
  MessageLocation& At(std::uint32_t index) { return m_list->Entry(index); }
  void Add(std::uint32_t index, bool reset = false) { manager.AddRelevantAction(At(index), index, reset); }
  // The pairs are (action id, advice index) in list order, which is the reverse of the argument
  // order of FindRelevantActionInSet.
  Pairs Listed() const {
    Pairs pairs;
    for (RelevantActionItem const& item : manager.RelevantActions()) pairs.emplace_back(item.actionId, item.adviceIndex);
    return pairs;
  }
  std::vector<std::uint32_t> QueuedKinds() const {
    std::vector<std::uint32_t> kinds;
    for (auto const& item : queue.items) kinds.push_back(item->Type());
    return kinds;
  }

  MessageFile* m_actionFile = nullptr;
  MessageFile* m_contentFile = nullptr;
  manager_doubles::RecordingQueue queue;
  manager_doubles::RecordingDownloads downloads;
  manager_doubles::CountingReports reports;
  context_doubles::FakeControl control;
  ActionManager manager;
};

RelevantDownloadItem Hashed(std::string hash) {
  RelevantDownloadItem item;
  item.hash = std::move(hash);
  return item;
}

TEST_F(RelevantActions, AddKeepsTheListOrderedByIdThenIndexAndAddsARepeatOnce) {
  // Entries 1 .. 5: ids 9, 3, 9, 5, 5.
  Fill({9, 3, 9, 5, 5});
  // Added out of order, with index 5 twice. The result is sorted by id, then by index within id 5,
  // and holds index 5 once.
  Add(5);
  Add(2);
  Add(4);
  Add(5);
  EXPECT_EQ(Listed(), (Pairs{{3, 2}, {5, 4}, {5, 5}}));
  // Listing an action also marks its advice entry; entry 1, not added yet, must stay unmarked.
  for (std::uint32_t index : {2u, 4u, 5u}) EXPECT_NE(At(index).Marks() & kMarkRelevantActionListed, 0) << index;
  EXPECT_EQ(At(1).Marks() & kMarkRelevantActionListed, 0);
  Add(3);
  Add(1);
  EXPECT_EQ(Listed(), (Pairs{{3, 2}, {5, 4}, {5, 5}, {9, 1}, {9, 3}}));
}

TEST_F(RelevantActions, ARepeatWithTheResetFlagForgetsTheConstraintCache) {
  Fill({5, 5});
  Add(2);
  // The pointer is used across the repeated adds below, which must keep the item in place and not
  // replace it.
  RelevantActionItem* const item = manager.FindRelevantActionInSet(2, 5);
  item->constraint.Record(7);
  Add(2, false);
  EXPECT_TRUE(item->constraint.Tested());
  // The reset flag clears the recorded constraint of the item already listed, still without adding
  // a second one.
  Add(2, true);
  EXPECT_FALSE(item->constraint.Tested());
  EXPECT_EQ(manager.RelevantActions().size(), 1u);
}

TEST_F(RelevantActions, InsertingNeverMovesTheWalkPosition) {
  Fill({5, 3, 7});
  Add(1);
  // The walk stands on id 5; id 3 is then inserted before it and id 7 after it, and neither may
  // shift it.
  manager.SetWalkPosition(manager.Find(5, 1));
  Add(2);
  Add(3);
  ASSERT_NE(manager.WalkPosition(), manager.ListEnd());
  EXPECT_EQ(manager.WalkPosition()->actionId, 5u);
  // The end position must hold as well: an add must not pull a finished walk back into the list.
  manager.SetWalkPosition(manager.ListEnd());
  Add(2);
  EXPECT_EQ(manager.WalkPosition(), manager.ListEnd());
}

TEST_F(RelevantActions, AnInsertThatMeetsAStopRequestStillGoesInOrderAndOnce) {
  Fill({5, 3, 5});
  Add(3);
  // With a stop requested, the adds must still find the right place and still notice that index 3
  // is already listed.
  control.stopReason = 1;
  Add(2);
  Add(1);
  Add(3);
  EXPECT_EQ(Listed(), (Pairs{{3, 2}, {5, 1}, {5, 3}}));
}

TEST_F(RelevantActions, RemoveAdviceIndicesDropsTheItemsInsideAndMovesTheLaterOnesDown) {
  // Entries 1 .. 7 with ids 101 .. 107.
  Fill({101, 102, 103, 104, 105, 106, 107});
  // Listed are 103 at 3, 104 at 4, 105 at 5 and 107 at 7. Entry 6 is in the advice list but not
  // listed, so no item goes for it.
  for (std::uint32_t index : {3u, 4u, 5u, 7u}) Add(index);
  PendingList::Add(104, Instant(1), cMinimumRetryInterval, {Hashed("aa")}, 1);
  PendingList::Add(103, Instant(1), cMinimumRetryInterval, {Hashed("bb")}, 1);
  // The saved position stands on an item about to be removed, the current one on an item that
  // stays, which covers both cases.
  manager.SetSavedWalkPosition(manager.Find(105, 5));
  manager.SetWalkPosition(manager.Find(103, 3));

  RecordingOffers offers;
  ActionManagerServices services{&queue, &downloads, &control, nullptr, &reports};
  services.offerManager = &offers;
  manager.SetServices(services);
  // Removes indices 4 and 5. Items 104 and 105 go, and 107 moves from index 7 to 7 - (6 - 4) = 5.
  manager.RemoveAdviceIndices(4, 6);
  // An empty range must not reach the offer manager, so just one range is recorded below.
  manager.RemoveAdviceIndices(2, 2);

  EXPECT_EQ(offers.removed, (Pairs{{4, 6}}));
  EXPECT_EQ(Listed(), (Pairs{{103, 3}, {107, 5}}));
  ASSERT_EQ(queue.items.size(), 2u);
  std::vector<std::uint64_t> removed;
  for (auto const& item : queue.items) {
    // Type 3 is the notice that carries the id of a removed action; one is queued for each dropped
    // item, in list order.
    ASSERT_EQ(item->Type(), 3u);
    removed.push_back(dynamic_cast<UIRemoveAllData const&>(*item).id);
  }
  EXPECT_EQ(removed, (std::vector<std::uint64_t>{104, 105}));
  EXPECT_EQ(downloads.uncached, (std::vector<std::uint64_t>{104, 105}));
  // This removal takes the downloads out of the cache and does not cancel them, unlike
  // RemoveFromRelevantActionList.
  EXPECT_TRUE(downloads.cancelled.empty());
  Instant since;
  TimeInterval interval;
  bool triggered = false;
  bool ready = false;
  EXPECT_FALSE(PendingList::InList(104, since, interval, triggered, ready));
  EXPECT_TRUE(PendingList::InList(103, since, interval, triggered, ready));
  ASSERT_NE(manager.SavedWalkPosition(), manager.ListEnd());
  // The saved position stood on 105 and has moved on to the next item that survived.
  EXPECT_EQ(manager.SavedWalkPosition()->actionId, 107u);
  EXPECT_EQ(manager.WalkPosition()->actionId, 103u);
  // The moved item is found under its new index only.
  EXPECT_EQ(manager.FindRelevantActionInSet(5, 107)->actionId, 107u);
  EXPECT_THROW(manager.FindRelevantActionInSet(7, 107), RelevantActionNotFound);
}

TEST_F(RelevantActions, AnEmptyRangeRemovesNothing) {
  Fill({101, 102});
  Add(1);
  Add(2);
  manager.RemoveAdviceIndices(2, 2);
  EXPECT_EQ(Listed(), (Pairs{{101, 1}, {102, 2}}));
  EXPECT_TRUE(queue.items.empty());
}

// One location reported as no longer relevant. extra is added to the flags of an ordinary action,
// and pending says whether a download waits for it beforehand.
struct RelevanceCase {
  char const* name;
  bool actionSite;
  MessageFlags extra;
  bool pending;
  bool expectRemoved;
  bool expectExpiryNotice;
};
void PrintTo(RelevanceCase const& c, std::ostream* os) { *os << c.name; }

class LocationRelevance : public RelevantActions, public ::testing::WithParamInterface<RelevanceCase> {};

TEST_P(LocationRelevance, RemovesPendingEntriesOfActionsThatStoppedBeingRelevant) {
  RelevanceCase const& c = GetParam();
  Restore(c.actionSite ? m_actionFile : m_contentFile, 0, 0, 100, 0, kAction | c.extra, 42);
  if (c.pending) PendingList::Add(42, Instant(1), cMinimumRetryInterval, {Hashed("aa")}, 1);
  // The second argument carries the new verdict. The entry itself still has the relevant flag, so
  // the outcome follows the argument.
  manager.LocationRelevant(At(0), false);
  Instant since;
  TimeInterval interval;
  bool triggered = false;
  bool ready = false;
  // The entry is still listed if there was one and the case does not expect its removal; with
  // nothing pending the answer is false in any case.
  EXPECT_EQ(PendingList::InList(42, since, interval, triggered, ready), c.pending && !c.expectRemoved);
  EXPECT_EQ(downloads.expired, c.expectExpiryNotice ? std::vector<std::uint64_t>{42} : std::vector<std::uint64_t>{});
  // The cache is told about an action on the action site even if nothing was pending, and not
  // about a message on a content site.
  EXPECT_EQ(downloads.uncached, c.actionSite ? std::vector<std::uint64_t>{42} : std::vector<std::uint64_t>{});
  EXPECT_EQ(reports.pending, 1);
}

// The expiry notice needs both an expired message and a pending entry that is removed. An expired
// action with nothing pending gives none, and a content site keeps its pending entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationRelevance,
    ::testing::Values(RelevanceCase{"pending", true, 0, true, true, false},
                      RelevanceCase{"pending and expired", true, kMessageExpired, true, true, true},
                      RelevanceCase{"expired, nothing pending", true, kMessageExpired, false, false, false},
                      RelevanceCase{"content site", false, kMessageExpired, true, false, false}),
    [](auto const& info) {
      std::string name;
      // GoogleTest accepts just letters, digits and underscores in these names: "pending and
      // expired" becomes "pending_and_expired". The cast matters because isalnum is undefined for
      // negative char values.
      for (char c : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The opposite verdict: nothing is removed or uncached, but the pending report is still counted.
TEST_F(RelevantActions, ARelevantLocationKeepsItsPendingEntries) {
  Restore(m_actionFile, 0, 0, 100, 0, kAction, 42);
  PendingList::Add(42, Instant(1), cMinimumRetryInterval, {Hashed("aa")}, 1);
  manager.LocationRelevant(At(0), true);
  EXPECT_NE(PendingList::Head(), nullptr);
  EXPECT_TRUE(downloads.uncached.empty());
  EXPECT_EQ(reports.pending, 1);
}

TEST_F(RelevantActions, FindByIdWantsACompleteActionOnTheActionSite) {
  Fill({7});
  // Restored entries are appended to the advice list, so this one gets index 2 and the next one
  // index 3, whatever file they belong to.
  Restore(m_contentFile, 0, 0, 100, 0, kAction, 8);
  // Neither a leaf nor a group leader.
  Restore(m_actionFile, 2, 30, 35, 2, kMessageComplete | kMessageRelevant, 9);
  Add(1);
  Add(2);
  Add(3);
  // The search by id alone skips id 8, which is on a content site, and id 9, which is not an
  // action, although both are listed.
  EXPECT_EQ(manager.FindRelevantActionInSet(std::uint64_t{7})->adviceIndex, 1u);
  EXPECT_THROW(manager.FindRelevantActionInSet(std::uint64_t{8}), RelevantActionNotFound);
  EXPECT_THROW(manager.FindRelevantActionInSet(std::uint64_t{9}), RelevantActionNotFound);
  EXPECT_THROW(manager.FindRelevantActionInSet(std::uint64_t{10}), RelevantActionNotFound);
  // The search by index and id has no such filter, but both values must match: index 1 holds id 7,
  // so asking there for 8 throws.
  EXPECT_EQ(manager.FindRelevantActionInSet(2, 8)->actionId, 8u);
  EXPECT_THROW(manager.FindRelevantActionInSet(1, 8), RelevantActionNotFound);
}

TEST_F(RelevantActions, FindActionAndAdjustClearsTheHoldOfARelevantAction) {
  Fill({7});
  Add(1);
  manager.FindRelevantActionInSet(1, 7)->held = true;
  MessageLocation* location = nullptr;
  std::uint32_t index = 99;
  // Finds the entry, returns its location and index, and updates the listed item: the hold is
  // lifted and the auto-answer flag is set.
  manager.FindActionAndAdjustRelevantActionItem(7, true, true, 0, location, index);
  EXPECT_EQ(location, &At(1));
  EXPECT_EQ(index, 1u);
  RelevantActionItem const* item = manager.FindRelevantActionInSet(1, 7);
  EXPECT_FALSE(item->held);
  EXPECT_TRUE(item->autoAnswered);

  // A message that is no longer relevant keeps its hold.
  manager.FindRelevantActionInSet(1, 7)->held = true;
  // Removes just the relevant flag from the entry. The item stays listed, so the next call still
  // finds it and updates its auto-answer flag, but must not lift the hold.
  At(1).PatchFlags(At(1).Flags() & ~kMessageRelevant);
  manager.FindActionAndAdjustRelevantActionItem(7, true, false, 0, location, index);
  EXPECT_TRUE(item->held);
  EXPECT_FALSE(item->autoAnswered);

  location = nullptr;
  // With 0 in the fourth argument an unknown id is passed over quietly and location stays null;
  // with 28 the same search throws.
  manager.FindActionAndAdjustRelevantActionItem(8, true, true, 0, location, index);
  EXPECT_EQ(location, nullptr);
  EXPECT_THROW(manager.FindActionAndAdjustRelevantActionItem(8, true, true, 28, location, index), NoSuchAction);
}

// Nothing is added to the manager here: this search goes through the advice list itself and does
// not need a listed item.
TEST_F(RelevantActions, SearchAdviceListFindsUnlistedActions) {
  Fill({7, 8});
  std::uint32_t index = 0;
  EXPECT_EQ(manager.SearchAdviceList(8, index), &At(2));
  EXPECT_EQ(index, 2u);
  EXPECT_THROW(manager.SearchAdviceList(9, index), NoSuchAction);
  // A stop request ends the search early, so the caller sees NoSuchAction even for id 8, which
  // exists. The exception therefore does not prove that the id is absent.
  control.stopReason = 1;
  EXPECT_THROW(manager.SearchAdviceList(8, index), NoSuchAction);
}

TEST_F(RelevantActions, AGroupMemberIsRelevantWhenItsLeaderIsListed) {
  // 0 container, 1 group leader (id 50), 2 and 3 its members (ids 51, 52).
  Restore(m_actionFile, 0, 0, 1000, 0, 0, 1);
  Restore(m_actionFile, 1, 10, 900, 1, kMessageComplete | kMessageRelevant | kMessageMultiActionGroup, 50);
  Restore(m_actionFile, 2, 20, 30, 1, kAction | kMessageMultiActionGroup, 51);
  Restore(m_actionFile, 3, 40, 50, 2, kAction | kMessageMultiActionGroup, 52);
  // The member is flagged relevant in the advice list, yet it does not count until its leader is
  // listed.
  EXPECT_FALSE(manager.IsRelevantAction(51));
  Add(1);
  EXPECT_TRUE(manager.IsRelevantAction(50));
  EXPECT_TRUE(manager.IsRelevantAction(51));
  EXPECT_TRUE(manager.IsRelevantAction(52));
  EXPECT_FALSE(manager.IsRelevantAction(53));
  // A member is identified by its leader's id as the group and its own id as the action; the
  // leader itself has group 0.
  EXPECT_EQ(manager.ComputeActionIdentifier(2).groupId, 50u);
  EXPECT_EQ(manager.ComputeActionIdentifier(2).actionId, 51u);
  EXPECT_EQ(manager.ComputeActionIdentifier(1).groupId, 0u);

  // Removing the leader cancels the members' downloads, then its own.
  ActionManager::Position position = manager.Find(50, 1);
  // The position is passed by reference and moves on to the item after the removed one, here the
  // end, so a caller can go on walking with it.
  manager.RemoveFromRelevantActionList(position);
  EXPECT_EQ(position, manager.ListEnd());
  using Cancelled = std::vector<std::pair<std::uint64_t, std::string>>;
  EXPECT_EQ(downloads.cancelled, (Cancelled{{51, "ActionSite"}, {52, "ActionSite"}, {50, "ActionSite"}}));
  EXPECT_TRUE(manager.RelevantActions().empty());
}

TEST_F(RelevantActions, RegistrationSuccessReleasesEveryItem) {
  Fill({7, 8});
  Add(1);
  Add(2);
  manager.FindRelevantActionInSet(1, 7)->awaitRegistration = true;
  manager.FindRelevantActionInSet(2, 8)->awaitRegistration = true;
  manager.NotifyRegistrationSuccess();
  for (RelevantActionItem const& item : manager.RelevantActions()) EXPECT_FALSE(item.awaitRegistration);
}

// An action is runnable when its item is auto-answered and its stored status is 0; a status of 6
// is enough to rule it out.
TEST_F(RelevantActions, ARunnableActionIsAutoAnsweredWithoutAStateCode) {
  Fill({7});
  Add(1);
  EXPECT_FALSE(manager.HasRunnableAction());
  manager.FindRelevantActionInSet(1, 7)->autoAnswered = true;
  EXPECT_TRUE(manager.HasRunnableAction());
  {
    // The inner block lets go of the notation before the manager looks at the same entry.
    NotationReference notation(At(1));
    notation.Mutable().Action().Status = 6;
  }
  EXPECT_FALSE(manager.HasRunnableAction());
}

TEST_F(RelevantActions, ClearAndHighPriorityScanPutBothPositionsAtTheHead) {
  Fill({7, 8});
  Add(1);
  Add(2);
  // Starts the walk on the second item, so that the move back to the head can be seen.
  manager.SetWalkPosition(manager.Find(8, 2));
  manager.SetScanForHighPriorityActions();
  EXPECT_EQ(manager.WalkPosition()->actionId, 7u);
  EXPECT_EQ(manager.SavedWalkPosition()->actionId, 7u);
  EXPECT_FALSE(manager.ScanningHighPriority());
  // Clearing empties the list and puts the walk at the end. It must also leave the entry free to
  // be listed again, which the add below checks.
  manager.ClearRelevantActionList();
  EXPECT_TRUE(manager.RelevantActions().empty());
  EXPECT_EQ(manager.WalkPosition(), manager.ListEnd());
  Add(1);
  EXPECT_EQ(Listed(), (Pairs{{7, 1}}));
}

TEST_F(RelevantActions, PurgeResetsTheFirstItemWithTheIndex) {
  Fill({7, 8});
  Add(1);
  Add(2);
  manager.FindRelevantActionInSet(1, 7)->constraint.Record(1);
  manager.FindRelevantActionInSet(2, 8)->constraint.Record(1);
  // Index 2 belongs to id 8, so that item forgets its constraint while id 7 keeps its own.
  manager.PurgeActivationConstraintOptimization(At(2), 2);
  EXPECT_TRUE(manager.FindRelevantActionInSet(1, 7)->constraint.Tested());
  EXPECT_FALSE(manager.FindRelevantActionInSet(2, 8)->constraint.Tested());
}

// ---- Site metadata

TEST_F(RelevantActions, SiteMetadataIsQueuedOnlyWhenItChanged) {
  // In turn: no file queues nothing, new content is queued, the same content is not queued twice,
  // and changed content is queued again.
  std::string const folder = Data("site");
  std::filesystem::create_directories(folder);
  FileLocation const location(UTF8Ref(folder));
  EXPECT_FALSE(manager.ProcessSiteCorvaneTags(location));
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // manager reads it.
  std::ofstream(folder + "/__metadata") << "{\"tags\":1}";
  EXPECT_TRUE(manager.ProcessSiteCorvaneTags(location));
  EXPECT_FALSE(manager.ProcessSiteCorvaneTags(location));
  std::ofstream(folder + "/__metadata") << "{\"tags\":2}";
  EXPECT_TRUE(manager.ProcessSiteCorvaneTags(location));
  // One byte over 4 MiB: a file of this size is refused and queues nothing, although its content
  // has changed.
  std::ofstream(folder + "/__metadata") << std::string(4 * 1024 * 1024 + 1, 'x');
  EXPECT_FALSE(manager.ProcessSiteCorvaneTags(location));
  ASSERT_EQ(QueuedKinds(), (std::vector<std::uint32_t>{42, 42}));
  EXPECT_EQ(dynamic_cast<UISiteCorvaneTagsData const&>(*queue.items[0]).tags, "{\"tags\":1}");
  EXPECT_EQ(dynamic_cast<UISiteCorvaneTagsData const&>(*queue.items[1]).tags, "{\"tags\":2}");
}

// ---- The action lock

struct LockCase {
  char const* name;
  bool locked;
  // From the server date; 0 is no expiry, and the lock ends at the server date itself for
  // kAtServerDate.
  std::int64_t expirySeconds;
  // Chooses the site asked about: the action site, which the lock never covers here, or the
  // content site.
  bool onActionSite;
  bool omitted;
  bool expect;
};
void PrintTo(LockCase const& c, std::ostream* os) { *os << c.name; }

// A marker that the test compares against, not an offset in seconds; no case may use it as a real
// expiry.
constexpr std::int64_t kAtServerDate = -1'000'000;

class ActionLock : public RelevantActions, public ::testing::WithParamInterface<LockCase> {};

// The lock holds while the server date is before the expiry: with -60 it has ended, with 60 it
// holds, and at exactly the server date it has ended. An expiry of 0 never ends.
TEST_P(ActionLock, HoldsUntilItsExpiryForSitesItDoesNotOmit) {
  using Options = MacintoshPlatform::OptionsManager;
  LockCase const& c = GetParam();
  Instant const serverDate(1'700'000'000'000'000);
  manager_doubles::FixedServerDate registration(serverDate);
  if (c.locked) {
    Instant const expiry = c.expirySeconds == 0              ? Instant(0)
                           : c.expirySeconds == kAtServerDate ? serverDate
                                                              : serverDate + TimeInterval::FromSeconds(c.expirySeconds);
    Options::SetActionLockExpireDate(expiry, serverDate);
  }
  // The omission is stored by URL, so the text must be that of the site asked about below.
  if (c.omitted) Options::SetActionLockOmitSite(std::string(AsStringView(m_contentSite->GetURL().UText())));
  Site const* const site = c.onActionSite ? m_actionSite : m_contentSite;
  EXPECT_EQ(IsActionLockActive(&registration, site), c.expect);
  // Asked without a site, the function answers for the lock alone. An explicit null site, as in
  // the next check, gives false even while the lock holds.
  if (!c.onActionSite && !c.omitted) EXPECT_EQ(IsActionLockActive(&registration), c.expect);
  EXPECT_FALSE(IsActionLockActive(&registration, nullptr));
}

INSTANTIATE_TEST_SUITE_P(Cases, ActionLock,
                         ::testing::Values(LockCase{"NoExpiry", true, 0, false, false, true},
                                           LockCase{"Expired", true, -60, false, false, false},
                                           LockCase{"NotYetExpired", true, 60, false, false, true},
                                           LockCase{"ExpiresAtTheServerDate", true, kAtServerDate, false, false, false},
                                           LockCase{"ActionSite", true, 0, true, false, false},
                                           LockCase{"OmittedSite", true, 0, false, true, false},
                                           LockCase{"NoLock", false, 0, false, false, false}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(RelevantActions, TheBlockTimerRunsForTheSetInterval) {
  Instant until;
  EXPECT_FALSE(manager.ActionBlocked(until));
  // The two time stamps bracket the call: the end must lie 60 seconds after some moment between
  // them, so the check does not depend on how fast the test runs.
  Instant const before = Instant::Now();
  manager.StartBlockActionTimer();
  ASSERT_TRUE(manager.ActionBlocked(until));
  EXPECT_GE(until, before + TimeInterval::FromSeconds(60));
  EXPECT_LE(until, Instant::Now() + TimeInterval::FromSeconds(60));
}

// ---- The running action

class RunningActionInManager : public RelevantActions {
 protected:
  void SetUp() override {
    RelevantActions::SetUp();
    // The running action reads the agent's own advice list.
    AdviceList& list = AdviceList::TheAdviceList();
    // Builds in the global list what Fill builds in the local one: a container at 0, then actions
    // 101 to 103 at indices 1 to 3.
    list.RestoreAdvice(*m_actionFile, 0, 0, 1000, 0, 0, InspectionFingerprint::Empty(), 1, false, false);
    for (std::uint32_t i = 1; i <= 3; ++i)
      list.RestoreAdvice(*m_actionFile, i, i * 10, i * 10 + 5, i, kAction, InspectionFingerprint::Empty(), 100 + i, false,
                         false);
    // Detaches the manager from the fixture's own list, which has no entries in these tests.
    manager.SetAdviceList(nullptr);
    doubles.content.actionSite = &fakeSite;
    doubles.content.sites = {&fakeSite};
    doubles.context.SetAction(&parameters, &fakeSite);
  }
  void TearDown() override {
    // The action holds a pointer to the context in doubles. Members of this class are destroyed
    // before the manager in the base class, so the action has to go first.
    manager.SetActiveAction(nullptr);
    // Both lists are released while the files and sites that their entries refer to still exist;
    // the base class takes those down last.
    m_list.reset();
    AdviceList::ReleaseAll();
    RelevantActions::TearDown();
  }
  // Start(2) runs action 102 at advice index 2; the id and the index must match the entries
  // restored in SetUp.
  void Start(std::uint32_t index) {
    manager.SetActiveAction(std::make_unique<ActiveAction>(
        VerifiedForExecutionTestAccess::Make(), 100 + index, index, UTF8Ref("// nothing"), ActiveAction::ActionScriptType(), m_actionSite, 77, nullptr,
        DownloadConfiguration(), ActionShellParser::CmdNone, false, 0, false, DownloadList(), &doubles.context));
  }
  context_doubles::ContextOverDoubles doubles;
  context_doubles::FakeSite fakeSite{"actionsite", "http://relay.example/cgi-bin/actionsite", true};
  ActionParameterTable parameters;
};

TEST_F(RunningActionInManager, AnAffectedRunningActionIsStoppedByTheRemoval) {
  using Options = MacintoshPlatform::OptionsManager;
  // Without a running action no site counts as the origin.
  EXPECT_FALSE(manager.AnyActionSiteIsOriginSite());
  EXPECT_FALSE(manager.IsActionOriginSite(*m_actionSite));
  Start(2);
  // Stores the id as the agent does for a running action, so that the check at the end can show it
  // being cleared.
  Options::SetActiveActionId(102, 0);
  std::uint32_t index = 0;
  ASSERT_TRUE(manager.GetActionOfInterestIndex(index));
  EXPECT_EQ(index, 2u);
  EXPECT_TRUE(manager.IsActionOriginSite(*m_actionSite));
  EXPECT_FALSE(manager.IsActionOriginSite(*m_contentSite));
  EXPECT_TRUE(manager.AnyActionSiteIsOriginSite());
  ActiveActionInfo info;
  ASSERT_TRUE(manager.GetActionOfInterest(info));
  EXPECT_EQ(info.id, 102u);
  EXPECT_EQ(info.site, m_actionSite);

  // Index 3 lies outside the running action's entry at 2, so it keeps running. The next range, 2
  // to 3, contains it and stops it.
  manager.RemoveAdviceIndices(3, 4);
  ASSERT_TRUE(manager.IsActiveAction());
  manager.RemoveAdviceIndices(2, 3);
  EXPECT_FALSE(manager.IsActiveAction());
  EXPECT_FALSE(manager.GetActionOfInterest(info));
  EXPECT_EQ(Options::GetActiveActionId(), 0u);
}

TEST_F(RunningActionInManager, AShutDownRecordsTheRunningActionAsInterrupted) {
  using Options = MacintoshPlatform::OptionsManager;
  Start(1);
  // Starts from false, so that the true below can only come from the stop.
  Options::SetActiveActionFailedState(false);
  // On shutdown the stored id stays and the failed state is set, so the next start can tell which
  // action was cut short. A removal, by contrast, clears the id.
  manager.StopActiveAction(true);
  EXPECT_FALSE(manager.IsActiveAction());
  EXPECT_EQ(Options::GetActiveActionId(), 101u);
  EXPECT_TRUE(Options::GetActiveActionFailedState());
  EXPECT_EQ(control.savedSites, 1);
  // Nothing runs any more, so a second stop must not overwrite the stored id 101.
  manager.StopActiveAction(true);
  EXPECT_EQ(Options::GetActiveActionId(), 101u);
}

TEST_F(RelevantActions, TheActionSiteIsComparedByIdentity) {
  EXPECT_FALSE(manager.IsActionSite(m_actionSite));
  manager.SetActionSite(m_actionSite);
  EXPECT_TRUE(manager.IsActionSite(m_actionSite));
  EXPECT_FALSE(manager.IsActionSite(m_contentSite));
  // The manager here has no action site, so comparing null with null must not count as a match.
  EXPECT_FALSE(manager.IsActionSite(nullptr));
  EXPECT_EQ(manager.GetActionSite(), m_actionSite);
  manager.ClearActionSite();
  EXPECT_EQ(manager.GetActionSite(), nullptr);
  // After the clear the stored site is null again, and a null argument still gives false.
  EXPECT_FALSE(manager.IsActionSite(nullptr));
}

// ---- History and restarts

class HistoryLines final : public ActionHistoryLogger {
 public:
  // Copies the text, because the argument is a reference whose storage belongs to the caller.
  void Log(UStringRef<UTF8> const& line) override { lines.emplace_back(AsStringView(line)); }
  std::vector<std::string> lines;
};

TEST_F(RelevantActions, InitializeActionHistoryPurgesWhatIsOlderThanTheKeptDays) {
  std::string const folder = Data("history");
  std::filesystem::create_directories(folder);
  FileLocation const location(UTF8Ref(folder));
  Instant const serverDate(1'700'000'000'000'000);
  TimeInterval const day = TimeInterval::FromSeconds(86'400);
  HistoryLines logger;
  {
    // Seeds the database in an inner scope, so that this connection is closed before the manager
    // opens the same file.
    ActionHistoryIO seed(location.Child(FileName(UTF8Ref("ActionHistory.db"))), logger);
    // Pairs of id and age in days before the server date. With 100 days kept, the ages 400 and 300
    // are purged and 10 stays.
    for (auto const& [id, age] : {std::pair{1u, 400}, std::pair{2u, 300}, std::pair{3u, 10}})
      seed.CreatePerActionData(id, UTF8Ref("issuer"), serverDate - TimeInterval(day.Microseconds() * age),
                               UTF8Ref("name"), UTF8Ref("script"), UTF8Ref("type"), UTF8Ref(""), false, false,
                               false, false, UTF8Ref(""));
  }
  m_stores->Settings().Set(UTF8Ref("Client"), UTF8Ref("_ZLNClient_ActionManager_HistoryKeepDays"), UTF8Ref("100"),
                           Instant::Now());
  // The setting was written straight to the store, so the cache must reload or the manager would
  // work with the earlier number of days.
  MacintoshPlatform::OptionCache::The().MarkForReload();
  manager_doubles::FixedServerDate registration(serverDate);
  // The age is measured from the server date, so the registration double must be in place before
  // the history is opened.
  manager.SetServices({&queue, &downloads, &control, &registration, &reports});
  EXPECT_EQ(manager.History(), nullptr);
  ASSERT_TRUE(manager.InitializeActionHistory(location, logger));
  ASSERT_NE(manager.History(), nullptr);
  ActionHistoryDetails details;
  EXPECT_FALSE(manager.History()->ReadActionHistoryDetails(1, 0, details));
  EXPECT_FALSE(manager.History()->ReadActionHistoryDetails(2, 0, details));
  EXPECT_TRUE(manager.History()->ReadActionHistoryDetails(3, 0, details));

  // A folder that cannot hold the database keeps the one opened.
  ActionHistoryIO* const before = manager.History();
  // The parent folder does not exist, so opening fails; the manager must not have given up the
  // open database by then.
  EXPECT_FALSE(manager.InitializeActionHistory(FileLocation(UTF8Ref(Data("missing/deeper"))), logger));
  EXPECT_EQ(manager.History(), before);
}

// The history is optional: without it an update is dropped and does not throw, so callers need no
// check of their own.
TEST_F(RelevantActions, WithoutADatabaseHistoryWritesAreSkipped) {
  ASSERT_EQ(manager.History(), nullptr);
  EXPECT_NO_THROW(manager.UpdatePerActionInstantiationState(7, 0, 0, Instant(1), 1, "state"));
}

TEST_F(RelevantActions, TheRunStateGoesToTheHistoryAsTheNextRunBeforeAnyTotal) {
  std::string const folder = Data("history");
  std::filesystem::create_directories(folder);
  HistoryLines logger;
  ASSERT_TRUE(manager.InitializeActionHistory(FileLocation(UTF8Ref(folder)), logger));
  manager.History()->CreatePerActionData(7, UTF8Ref("issuer"), Instant::Now(), UTF8Ref("name"), UTF8Ref("s"),
                                         UTF8Ref("t"), UTF8Ref(""), false, false, false, false, UTF8Ref(""));
  // With a total of 0, a count of 2 is stored as the next run, 2 + 1 = 3. With a total of 5, as in
  // the following call, the count is taken as the run itself, 2.
  manager.UpdatePerActionInstantiationState(7, 2, 0, Instant::Now(), 4, "first");
  manager.UpdatePerActionInstantiationState(7, 2, 5, Instant::Now(), 9, "second");
  ActionHistoryDetails details;
  ASSERT_TRUE(manager.History()->ReadActionHistoryDetails(7, 3, details));
  EXPECT_EQ(details.Line, 4);
  EXPECT_EQ(details.ActiveCount, 2);
  ASSERT_TRUE(manager.History()->ReadActionHistoryDetails(7, 2, details));
  EXPECT_EQ(details.Line, 9);
}

// The expected flags apply to both actions, the expected status to the first one only.
// expectAttemptCleared tells whether the stored attempt must be gone.
struct RestartCase {
  char const* name;
  bool rebooted;
  bool attempted;
  std::uint16_t expectFlags;
  std::uint8_t expectStatus;
  bool expectAttemptCleared;
};
void PrintTo(RestartCase const& c, std::ostream* os) { *os << c.name; }

class PendingRestartAtStart : public RelevantActions, public ::testing::WithParamInterface<RestartCase> {
 protected:
  // Writes a kernel statistics file under the test's root. Its btime line gives the boot time in
  // seconds since 1970, so a later value looks like a reboot.
  void WriteBootTime(std::int64_t seconds) const {
    std::filesystem::create_directories(m_root + "/proc");
    std::ofstream out(m_root + "/proc/stat", std::ios::binary | std::ios::trunc);
    out << "cpu  1 2 3 4 5 6 7 0 0 0\nbtime " << seconds << "\nprocesses 4242\n";
  }
};

// The three restart bits together, 0x3002. The tests also set 0x400, which does not belong to them
// and must survive.
constexpr std::uint16_t kRestartBits = 0x2 | 0x1000 | 0x2000;

TEST_P(PendingRestartAtStart, ForgetsTheRestartEveryActionWaitedForAfterAReboot) {
  using Options = MacintoshPlatform::OptionsManager;
  RestartCase const& c = GetParam();
  WriteBootTime(1'700'000'000);
  Fill({7, 8});
  for (std::uint32_t index : {1u, 2u}) {
    NotationReference notation(At(index));
    ActionState& state = notation.Mutable().Action();
    state.StateFlags = static_cast<std::uint16_t>(0x400 | kRestartBits);
    // The first action has the status that a reboot resets to 0, the second one a status that must
    // stay 6 in each case.
    state.Status = index == 1 ? 220 : 6;
  }
  // Marked as pending under the first boot time. The order matters: a boot time changed before
  // this call would not count as a reboot since.
  MacintoshPlatform::SetGlobalRestartPending();
  Options::SetRestartAttempted(c.attempted);
  // One hour later than the boot time under which the restart was marked as pending.
  if (c.rebooted) WriteBootTime(1'700'003'600);

  // After a reboot the three bits go and status 220 becomes 0. Without one, an attempted restart
  // loses 0x1000 and 0x2000 but keeps 0x2 and its status, and one not attempted is left as it is.
  manager.InitPendingRestart();

  NotationReference first(At(1));
  EXPECT_EQ(first->Action().StateFlags, c.expectFlags);
  EXPECT_EQ(first->Action().Status, c.expectStatus);
  NotationReference second(At(2));
  EXPECT_EQ(second->Action().StateFlags, c.expectFlags);
  EXPECT_EQ(second->Action().Status, 6);
  // True only for an attempt that was set and must be kept; in the cases without an attempt the
  // result is false anyway.
  EXPECT_EQ(Options::GetRestartAttempted(), c.attempted && !c.expectAttemptCleared);
}

INSTANTIATE_TEST_SUITE_P(Cases, PendingRestartAtStart,
                         ::testing::Values(RestartCase{"Rebooted", true, false, 0x400, 0, true},
                                           RestartCase{"RebootedAfterAnAttempt", true, true, 0x400, 0, true},
                                           RestartCase{"PendingUnattempted", false, false, 0x400 | kRestartBits, 220,
                                                       false},
                                           RestartCase{"PendingAttempted", false, true, 0x400 | 0x2, 220, true}),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
