#include "Client/Evaluation/ContentStore/NotationCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace notation_cache_test {

namespace {

class Cache : public zln_test::ContentStoreFolder {
 protected:
  void SetUp() override {
    ContentStoreFolder::SetUp();
    m_file = NewFile("f");
    m_cache = std::make_unique<NotationCache>(3);
  }
  void TearDown() override {
    m_locations.clear();
    m_cache.reset();
    ContentStoreFolder::TearDown();
  }
  std::vector<MessageLocation*> Locations(std::size_t count) {
    std::vector<MessageLocation*> locations;
    for (std::size_t i = 0; i < count; ++i) locations.push_back(&NewLocation(m_file, 0, 10, 100 + i));
    return locations;
  }
  zln_test::MemoryNotations& Storage() { return m_storages.Of(*m_file); }

  MessageFile* m_file = nullptr;
  std::unique_ptr<NotationCache> m_cache;
};

TEST_F(Cache, ANewCacheIsTheProcessCacheUntilItGoes) {
  EXPECT_EQ(&NotationCache::TheNotationCache(), m_cache.get());
  {
    NotationCache inner(1);
    EXPECT_EQ(&NotationCache::TheNotationCache(), &inner);
  }
  EXPECT_EQ(&NotationCache::TheNotationCache(), m_cache.get());
}

TEST_F(Cache, AllReferencedItGrowsAndReleasesTrimItBack) {
  auto const locations = Locations(5);
  std::vector<CachedNotation*> held;
  for (MessageLocation* location : locations) held.push_back(m_cache->AddReference(*location));
  EXPECT_EQ(m_cache->Count(), 5u);
  for (std::size_t i = 0; i < held.size(); ++i) {
    ASSERT_NE(held[i], nullptr);
    EXPECT_EQ(held[i]->Get().CorvaneID(), 100 + i);
    EXPECT_EQ(locations[i]->Notation(), held[i]);
  }
  m_cache->DeleteCacheReference(held[0]);
  // Over capacity, the last release of a notation evicts it at once.
  EXPECT_EQ(m_cache->Count(), 4u);
  EXPECT_EQ(locations[0]->Notation(), nullptr);
  m_cache->DeleteCacheReference(held[1]);
  EXPECT_EQ(m_cache->Count(), 3u);
  m_cache->DeleteCacheReference(held[2]);
  EXPECT_EQ(m_cache->Count(), 3u);
  EXPECT_EQ(locations[2]->Notation(), held[2]);
}

TEST_F(Cache, TheLeastRecentlyReleasedMakesRoom) {
  auto const locations = Locations(4);
  for (std::size_t i : {0u, 1u, 2u}) m_cache->DeleteCacheReference(m_cache->AddReference(*locations[i]));
  // Taking 0 again makes 1 the least recently released.
  m_cache->DeleteCacheReference(m_cache->AddReference(*locations[0]));
  int const reads = Storage().reads;
  CachedNotation* const fourth = m_cache->AddReference(*locations[3]);
  EXPECT_EQ(Storage().reads, reads + 1);
  EXPECT_EQ(m_cache->Count(), 3u);
  EXPECT_EQ(locations[1]->Notation(), nullptr);
  EXPECT_NE(locations[0]->Notation(), nullptr);
  EXPECT_NE(locations[2]->Notation(), nullptr);
  // A hit reads nothing.
  m_cache->DeleteCacheReference(m_cache->AddReference(*locations[0]));
  EXPECT_EQ(Storage().reads, reads + 1);
  m_cache->DeleteCacheReference(fourth);
}

// A full cache makes room for a new notation in the memory of the one it lets go: whatever that
// one held, the newcomer starts as its own record, and a newcomer that cannot be read leaves the
// room empty for the next.
TEST_F(Cache, TheNotationThatMakesRoomLeavesNothingOfItselfBehind) {
  struct Case {
    bool evictedChanged;
    bool readFails;
  };
  for (Case const c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "changed " << c.evictedChanged << ", read fails " << c.readFails);
    m_locations.clear();
    m_cache->ReleaseAll();
    Storage().records.clear();
    auto const locations = Locations(5);
    {
      Notation stored(103, locations[3]->PersistentData());
      stored.SetReportSequence(41);
      stored.Pack(Storage().records[locations[3]->Ordinal()]);
    }
    CachedNotation* const first = m_cache->AddReference(*locations[0]);
    if (c.evictedChanged) first->SettableNotation().SetReportSequence(9);
    m_cache->DeleteCacheReference(first);
    for (std::size_t i : {1u, 2u}) m_cache->DeleteCacheReference(m_cache->AddReference(*locations[i]));
    int const writes = Storage().writes;
    Storage().failReads = c.readFails;
    if (c.readFails) {
      EXPECT_THROW(m_cache->AddReference(*locations[3]), std::runtime_error);
      EXPECT_EQ(locations[3]->Notation(), nullptr);
      EXPECT_EQ(m_cache->Count(), 2u);
    } else {
      CachedNotation* const fourth = m_cache->AddReference(*locations[3]);
      EXPECT_EQ(locations[3]->Notation(), fourth);
      EXPECT_EQ(fourth->Creator(), locations[3]);
      EXPECT_EQ(fourth->References(), 1u);
      EXPECT_FALSE(fourth->Dirty());
      EXPECT_EQ(fourth->Get().CorvaneID(), 103u);
      EXPECT_EQ(fourth->Get().ReportSequence(), 41u);
      EXPECT_EQ(m_cache->Count(), 3u);
      m_cache->DeleteCacheReference(fourth);
    }
    EXPECT_EQ(locations[0]->Notation(), nullptr);
    EXPECT_EQ(Storage().writes, writes + (c.evictedChanged ? 1 : 0));
    Storage().failReads = false;
    // The cache goes on as before: the next newcomer is read and the cache is full again.
    CachedNotation* const fifth = m_cache->AddReference(*locations[4]);
    EXPECT_EQ(fifth->Get().CorvaneID(), 104u);
    EXPECT_EQ(fifth->References(), 1u);
    EXPECT_EQ(m_cache->Count(), 3u);
    m_cache->DeleteCacheReference(fifth);
    EXPECT_NE(locations[4]->Notation(), nullptr);
  }
}

TEST_F(Cache, AChangedNotationIsWrittenBackWhenEvictedAndReadAgain) {
  auto const locations = Locations(4);
  {
    CachedNotation* const notation = m_cache->AddReference(*locations[0]);
    notation->SettableNotation().SetReportSequence(77);
    m_cache->DeleteCacheReference(notation);
  }
  EXPECT_EQ(Storage().writes, 0);
  for (std::size_t i : {1u, 2u, 3u}) m_cache->DeleteCacheReference(m_cache->AddReference(*locations[i]));
  EXPECT_EQ(Storage().writes, 1);
  ASSERT_EQ(Storage().records.count(0), 1u);
  CachedNotation* const again = m_cache->AddReference(*locations[0]);
  EXPECT_EQ(again->Get().ReportSequence(), 77u);
  EXPECT_FALSE(again->Dirty());
  m_cache->DeleteCacheReference(again);
}

TEST_F(Cache, ASideLinedFileKeepsNoNotationsAndAFailedWriteIsLost) {
  auto const locations = Locations(2);
  CachedNotation* const notation = m_cache->AddReference(*locations[0]);
  notation->SettableNotation().SetReportSequence(1);
  m_cache->DeleteCacheReference(notation);
  m_file->SetSideLined(true);
  m_cache->ReleaseAll();
  EXPECT_EQ(Storage().writes, 0);

  m_file->SetSideLined(false);
  CachedNotation* const other = m_cache->AddReference(*locations[1]);
  other->SettableNotation().SetReportSequence(2);
  m_cache->DeleteCacheReference(other);
  Storage().failWrites = true;
  EXPECT_NO_THROW(m_cache->ReleaseAll(*m_file));
  EXPECT_EQ(Storage().writes, 1);
  EXPECT_EQ(m_cache->Count(), 0u);
}

TEST_F(Cache, FlushWritesOnlyAChangeAndPassesFailuresOn) {
  auto const locations = Locations(1);
  CachedNotation* const notation = m_cache->AddReference(*locations[0]);
  notation->Flush();
  EXPECT_EQ(Storage().writes, 0);
  notation->SetMutableNotation().SetReportSequence(3);
  EXPECT_TRUE(notation->Dirty());
  notation->Flush();
  EXPECT_EQ(Storage().writes, 1);
  EXPECT_FALSE(notation->Dirty());
  notation->SettableNotation();
  Storage().failWrites = true;
  EXPECT_THROW(notation->Flush(), std::runtime_error);
  EXPECT_TRUE(notation->Dirty());
  Storage().failWrites = false;
  m_cache->DeleteCacheReference(notation);
}

TEST_F(Cache, AnUnreadableNotationLeavesTheLocationWithout) {
  auto const locations = Locations(1);
  Storage().failReads = true;
  EXPECT_THROW(m_cache->AddReference(*locations[0]), std::runtime_error);
  EXPECT_EQ(locations[0]->Notation(), nullptr);
  EXPECT_EQ(m_cache->Count(), 0u);
}

TEST_F(Cache, ASettableAccessDatesTheChangeAndPullsAFutureAnalysisBack) {
  auto const locations = Locations(1);
  CachedNotation* const notation = m_cache->AddReference(*locations[0]);
  Instant const future = Instant::Now() + TimeInterval::FromSeconds(3600);
  notation->SetMutableNotation().SetDateAnalyzed(future);
  EXPECT_EQ(notation->Get().DateAnalyzed(), future);
  int const marks = m_site->savingMarks;
  Instant const before = Instant::Now();
  notation->SettableNotation();
  Instant const after = Instant::Now();
  EXPECT_GE(notation->Get().DateChanged(), before);
  EXPECT_LE(notation->Get().DateChanged(), after);
  EXPECT_EQ(notation->Get().DateAnalyzed(), notation->Get().DateChanged() - TimeInterval::FromSeconds(1));
  EXPECT_EQ(m_site->savingMarks, marks + 1);
  Instant const past = Instant(5);
  notation->SetMutableNotation().SetDateAnalyzed(past);
  notation->SettableNotation();
  EXPECT_EQ(notation->Get().DateAnalyzed(), past);
  m_cache->DeleteCacheReference(notation);
}

TEST_F(Cache, ReleasingByStorageTakesOnlyThatFilesNotations) {
  MessageFile* const other = NewFile("g");
  MessageLocation& mine = NewLocation(m_file);
  MessageLocation& theirs = NewLocation(other);
  m_cache->DeleteCacheReference(m_cache->AddReference(mine));
  m_cache->DeleteCacheReference(m_cache->AddReference(theirs));
  m_cache->ReleaseAll(*m_file->NotationFileIfOpen());
  EXPECT_EQ(mine.Notation(), nullptr);
  EXPECT_NE(theirs.Notation(), nullptr);
  m_cache->ReleaseAll(*other);
  EXPECT_EQ(theirs.Notation(), nullptr);
}

TEST_F(Cache, ADestroyedLocationTakesItsNotationAlong) {
  MessageLocation& location = NewLocation(m_file);
  {
    NotationReference reference(location);
    reference.Settable().SetReportSequence(4);
  }
  EXPECT_EQ(m_cache->Count(), 1u);
  m_locations.clear();
  EXPECT_EQ(m_cache->Count(), 0u);
  EXPECT_EQ(Storage().writes, 1);
}

}  // namespace

}  // namespace notation_cache_test

namespace notation_cache_test {

namespace {

TEST_F(Cache, AtTheProcessCapacityEveryReferenceStillYieldsANotation) {
  NotationCache cache(NotationCache::kDefaultCapacity);
  auto const locations = Locations(NotationCache::kDefaultCapacity + 1);
  std::vector<CachedNotation*> held;
  for (MessageLocation* location : locations) held.push_back(cache.AddReference(*location));
  EXPECT_NE(held.back(), nullptr);
  EXPECT_EQ(cache.Count(), 334u);
  for (CachedNotation* notation : held) cache.DeleteCacheReference(notation);
  EXPECT_EQ(cache.Count(), 333u);
  m_locations.clear();
  EXPECT_EQ(cache.Count(), 0u);
}

}  // namespace

}  // namespace notation_cache_test
