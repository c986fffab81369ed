/*
 * Checks PendingList, the static list of downloads that actions wait for, by calling it directly
 * with fixed times. Add puts new entries at the head, one per download; pings mark entries, and
 * InList combines the entries of an action into one answer. A ping comes either by checksum, which
 * can match entries of several actions, or by action id. The list outlives a test, so the fixture
 * empties it before and after each one.
 */
#include "Client/Actions/Manager/Manager/PendingList.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

RelevantDownloadItem ByHash(std::string hash) {
  RelevantDownloadItem item;
  item.hash = std::move(hash);
  return item;
}

// The hash is set on purpose: an entry for an action download must ignore it and keep checksum 0.
RelevantDownloadItem ByAction() {
  RelevantDownloadItem item;
  item.byAction = true;
  item.hash = "ffff";
  return item;
}

struct Waiting {
  bool listed = false;
  bool ready = false;
  bool triggered = false;
  Instant since;
  TimeInterval interval;
};

// InList writes its results through references and leaves them alone for an unlisted id, so the
// defaults of Waiting show through in that case.
Waiting Ask(std::uint64_t id) {
  Waiting w;
  w.listed = PendingList::InList(id, w.since, w.interval, w.triggered, w.ready);
  return w;
}

std::size_t Count() {
  std::size_t n = 0;
  for (PendingList::Entry const* e = PendingList::Head(); e != nullptr; e = e->next.get()) ++n;
  return n;
}

class PendingListTest : public ::testing::Test {
 protected:
  void SetUp() override { PendingList::Cleanup(); }
  void TearDown() override { PendingList::Cleanup(); }
  // A fixed time in the past, so an entry stamped again by a ping is easily told from one that
  // kept its time.
  Instant const t0{1'700'000'000'000'000};
  TimeInterval const tenMinutes = cMinimumRetryInterval;
};

struct ChecksumCase {
  char const* hash;
  std::uint32_t crc;
};
void PrintTo(ChecksumCase const& c, std::ostream* os) { *os << '"' << c.hash << '"'; }

class PendingChecksum : public ::testing::TestWithParam<ChecksumCase> {};

// The hash text is decoded from hexadecimal in either case, and decoding ends at the first bad
// pair. "31zz32" and "31gG" therefore both give the checksum of the single byte 31.
TEST_P(PendingChecksum, IsTheCrcOfTheDecodedHash) { EXPECT_EQ(PendingHashChecksum(GetParam().hash), GetParam().crc); }

INSTANTIATE_TEST_SUITE_P(Hashes, PendingChecksum,
                         ::testing::Values(ChecksumCase{"313233343536373839", 0xFC891918u},
                                           ChecksumCase{"", 0x00000000u},
                                           // Decoding stops at the pair that is not hexadecimal.
                                           ChecksumCase{"3132333435363738 39", 0xB61C3D04u},
                                           ChecksumCase{"00", 0xB1F7404Bu}, ChecksumCase{"FF", 0x000000FFu},
                                           ChecksumCase{"ff", 0x000000FFu}, ChecksumCase{"aA", 0x6F52C093u},
                                           ChecksumCase{"31zz32", 0x6104306Cu}, ChecksumCase{"31gG", 0x6104306Cu}));

// An action with several hashed files is ready once all of them are pinged; after the first of two
// pings it is still listed but not ready.
TEST_F(PendingListTest, TwoHashedDownloadsAreReadyOnlyAfterBothCrcPings) {
  PendingList::Add(5, t0, tenMinutes, {ByHash("313233343536373839"), ByHash("00")}, 3);
  ASSERT_EQ(Count(), 2u);
  Waiting w = Ask(5);
  EXPECT_TRUE(w.listed);
  EXPECT_FALSE(w.ready);
  EXPECT_EQ(w.since, t0);
  EXPECT_EQ(w.interval, tenMinutes);

  // Taken before the pings: a since at or after this moment shows that the ping replaced t0.
  Instant const before = Instant::Now();
  PendingList::SetReceivedCRCPing(0xFC891918u);
  w = Ask(5);
  EXPECT_TRUE(w.listed);
  EXPECT_FALSE(w.ready);

  PendingList::SetReceivedCRCPing(PendingHashChecksum("00"));
  w = Ask(5);
  EXPECT_TRUE(w.listed);
  EXPECT_TRUE(w.ready);
  EXPECT_GE(w.since, before);
  // A ping lengthens the interval to six times the minimum: 6 * 600'000'000 microseconds is one
  // hour.
  EXPECT_EQ(w.interval.Microseconds(), 3'600'000'000);
  EXPECT_TRUE(PendingList::AnyPinged());
}

// The walk over the downloads stops at the action download, so "01" gets no entry and two remain.
// The action entry was added last and is therefore the head.
TEST_F(PendingListTest, AnActionDownloadEndsTheWalkWithOneActionEntry) {
  PendingList::Add(8, t0, tenMinutes, {ByHash("00"), ByAction(), ByHash("01")}, 1);
  ASSERT_EQ(Count(), 2u);
  PendingList::Entry const* head = PendingList::Head();
  EXPECT_TRUE(head->byAction);
  EXPECT_EQ(head->crc, 0u);
  EXPECT_FALSE(head->next->byAction);
  EXPECT_EQ(head->next->crc, PendingHashChecksum("00"));
  EXPECT_FALSE(Ask(8).ready);
  // The ping by id reaches the action entry and makes the action ready, although no checksum ping
  // came for "00".
  PendingList::SetReceivedPing(8);
  EXPECT_TRUE(Ask(8).ready);
}

TEST_F(PendingListTest, ADownloadPingMarksOnlyTheHeadEntryOfTheAction) {
  PendingList::Add(9, t0, tenMinutes, {ByHash("00"), ByHash("01")}, 1);
  Instant const before = Instant::Now();
  PendingList::SetReceivedPing(9);
  PendingList::Entry const* head = PendingList::Head();
  EXPECT_TRUE(head->pinged);
  // The head is the download added last, "01". The entry for "00" keeps its time and stays
  // unpinged, so the action is not ready.
  EXPECT_EQ(head->crc, PendingHashChecksum("01"));
  EXPECT_GE(head->since, before);
  EXPECT_EQ(head->interval, TimeInterval(6 * cMinimumRetryInterval.Microseconds()));
  EXPECT_FALSE(head->next->pinged);
  EXPECT_EQ(head->next->since, t0);
  EXPECT_FALSE(Ask(9).ready);
}

TEST_F(PendingListTest, ACrcPingMarksThatFileInEveryWaitingAction) {
  PendingList::Add(1, t0, tenMinutes, {ByHash("aa")}, 1);
  // The same hash in capitals decodes to the same bytes, so one ping releases actions 1 and 2.
  PendingList::Add(2, t0, tenMinutes, {ByHash("AA")}, 1);
  PendingList::Add(3, t0, tenMinutes, {ByHash("bb")}, 1);
  PendingList::SetReceivedCRCPing(PendingHashChecksum("aa"));
  EXPECT_TRUE(Ask(1).ready);
  EXPECT_TRUE(Ask(2).ready);
  EXPECT_FALSE(Ask(3).ready);
}

// Action entries store checksum 0, so a ping of 0 would match them by value if they were not
// excluded.
TEST_F(PendingListTest, ACrcPingOfZeroLeavesActionEntriesAlone) {
  PendingList::Add(4, t0, tenMinutes, {ByAction()}, 1);
  PendingList::SetReceivedCRCPing(0);
  EXPECT_FALSE(Ask(4).ready);
  EXPECT_FALSE(PendingList::AnyPinged());
}

TEST_F(PendingListTest, TriggerBlockedByBusyRemovesOnlyBusyEntries) {
  PendingList::Add(1, t0, tenMinutes, {ByHash("aa")}, kPendingDownloadBusy);
  PendingList::Add(2, t0, tenMinutes, {ByHash("bb")}, 4);
  PendingList::Add(3, t0, tenMinutes, {ByAction()}, kPendingDownloadBusy);
  PendingList::TriggerBlockedByBusy();
  EXPECT_FALSE(Ask(1).listed);
  EXPECT_TRUE(Ask(2).listed);
  EXPECT_FALSE(Ask(3).listed);
  EXPECT_EQ(Count(), 1u);
}

TEST_F(PendingListTest, RemoveFromListRemovesEveryEntryOfTheActionOnly) {
  PendingList::Add(1, t0, tenMinutes, {ByHash("aa"), ByHash("bb")}, 1);
  PendingList::Add(2, t0, tenMinutes, {ByHash("cc")}, 1);
  // A later entry of action 1, with action 2 in between: removal must walk the whole list and not
  // stop after the first run of matches.
  PendingList::Add(1, t0, tenMinutes, {ByHash("dd")}, 1);
  EXPECT_TRUE(PendingList::RemoveFromList(1));
  EXPECT_EQ(Count(), 1u);
  EXPECT_TRUE(Ask(2).listed);
  EXPECT_FALSE(PendingList::RemoveFromList(1));
}

TEST_F(PendingListTest, AnEmptyListAddsNothingAndAnUnknownActionIsNotListed) {
  PendingList::Add(1, t0, tenMinutes, {}, 1);
  EXPECT_EQ(PendingList::Head(), nullptr);
  // Values that InList must not touch when the id is unknown.
  Waiting w;
  w.since = t0;
  w.ready = true;
  EXPECT_FALSE(PendingList::InList(1, w.since, w.interval, w.triggered, w.ready));
  EXPECT_EQ(w.since, t0);
  EXPECT_TRUE(w.ready);
}

TEST_F(PendingListTest, TriggerAllMarksEveryEntry) {
  PendingList::Add(1, t0, tenMinutes, {ByHash("aa")}, 1);
  PendingList::Add(2, t0, tenMinutes, {ByAction()}, 1);
  EXPECT_FALSE(Ask(1).triggered);
  PendingList::TriggerAll();
  EXPECT_TRUE(Ask(1).triggered);
  EXPECT_TRUE(Ask(2).triggered);
}

}  // namespace
