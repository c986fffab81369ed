#include "Client/Evaluation/ContentStore/MessageLocation.h"

#include <gtest/gtest.h>

#include <vector>

#include "Client/Evaluation/ContentStore/MessageFileFactory.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Store/UIConnect.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace message_location_test {

namespace {

class Hooks : public SiteActionHooks {
 public:
  void RemoveAdviceIndices(std::uint32_t, std::uint32_t) override {}
  void LocationRelevant(SiteMessageLocation& location, bool relevant) override {
    relevants.emplace_back(&location, relevant);
  }
  std::vector<std::pair<SiteMessageLocation*, bool>> relevants;
};

class Locations : public zln_test::ContentStoreFolder {
 protected:
  void SetUp() override {
    ContentStoreFolder::SetUp();
    UIConnect::SetActionHooks(&m_hooks);
    m_file = NewFile("f");
  }
  void TearDown() override {
    UIConnect::SetActionHooks(nullptr);
    ContentStoreFolder::TearDown();
  }
  zln_test::MemoryNotations& Storage() { return m_storages.Of(*m_file); }
  Notation Stored(MessageLocation& location) {
    NotationReference reference(location);
    return *reference;
  }

  Hooks m_hooks;
  MessageFile* m_file = nullptr;
};

struct FlagCase {
  char const* name;
  MessageFlags bit;
  void (MessageLocation::*set)(bool);
};

TEST_F(Locations, EachStateSetterChangesTheNotationOnlyWhenItDiffers) {
  FlagCase const cases[] = {
      {"analysis", kMessageAnalysis, &MessageLocation::SetAnalysis},
      {"notify", kMessageUserNotify, &MessageLocation::SetUserNotify},
      {"group", kMessageMultiActionGroup, &MessageLocation::SetMultiActionGroup},
      {"expired", kMessageExpired, &MessageLocation::SetExpired},
      {"failed", kMessageFailed, &MessageLocation::SetFailed},
      {"failed valid", kMessageFailedValid, &MessageLocation::SetFailedValid},
      {"offer", kMessageOffer, &MessageLocation::SetOffer},
      {"include", kMessageIncludeApplicability, &MessageLocation::SetIncludeApplicability},
      {"content 70", kMessageActionContent70, &MessageLocation::SetActionContent70},
      {"applicable", kMessageApplicable, &MessageLocation::SetApplicable},
      {"became", kMessageBecameApplicable, &MessageLocation::SetBecameApplicable},
      {"suppress", kMessageSuppressReporting, &MessageLocation::SetSuppressReporting},
  };
  for (FlagCase const& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLocation& location = NewLocation(m_file);
    int const marks = m_site->savingMarks;
    (location.*c.set)(false);
    EXPECT_EQ(m_site->savingMarks, marks);
    (location.*c.set)(true);
    EXPECT_EQ(location.Flags(), c.bit);
    EXPECT_EQ(m_site->savingMarks, marks + 1);
    EXPECT_EQ(Stored(location).Flags(), c.bit);
    (location.*c.set)(true);
    EXPECT_EQ(m_site->savingMarks, marks + 1);
    (location.*c.set)(false);
    EXPECT_EQ(location.Flags(), 0u);
    EXPECT_EQ(Stored(location).Flags(), 0u);
  }
  NotationCache::TheNotationCache().ReleaseAll();
  EXPECT_EQ(Storage().writes, static_cast<int>(std::size(cases)));
}

TEST_F(Locations, OneWayFlagsAreOnlySet) {
  using Setter = void (MessageLocation::*)();
  std::pair<MessageFlags, Setter> const cases[] = {{kMessageBeenReceived, &MessageLocation::SetBeenReceived},
                                                   {kMessageBeenAccepted, &MessageLocation::SetBeenAccepted},
                                                   {kMessageBeenTargeted, &MessageLocation::SetBeenTargeted}};
  for (auto const& [bit, set] : cases) {
    MessageLocation& location = NewLocation(m_file);
    int const marks = m_site->savingMarks;
    (location.*set)();
    (location.*set)();
    EXPECT_EQ(location.Flags(), bit);
    EXPECT_EQ(Stored(location).Flags(), bit);
    EXPECT_EQ(m_site->savingMarks, marks + 1);
  }
}

TEST_F(Locations, BecomingRelevantClearsReadAndTellsTheUserSideOfLeaves) {
  MessageLocation& location = NewLocation(m_file);
  location.PatchFlags(kMessageLeaf);
  location.SetUserRead(true);
  EXPECT_EQ(m_log.reads, std::vector<bool>{true});
  location.SetRelevant(true, 0, MessageLocation::kEvaluated);
  EXPECT_EQ(location.Flags(), kMessageLeaf | kMessageRelevant | kMessageHasBeenRelevant | kMessageUserNotify);
  Notation const stored = Stored(location);
  EXPECT_TRUE(stored.Flag(kMessageRelevant));
  EXPECT_TRUE(stored.Flag(kMessageUserNotify));
  EXPECT_FALSE(stored.Flag(kMessageUserRead));
  ASSERT_EQ(m_hooks.relevants.size(), 1u);
  EXPECT_EQ(m_hooks.relevants[0].first, &location);
  ASSERT_EQ(m_log.relevance.size(), 1u);
  EXPECT_TRUE(m_log.relevance[0].relevant);
  EXPECT_TRUE(m_log.relevance[0].fixed);
  EXPECT_EQ(m_log.relevance[0].reason, 0u);

  location.SetRelevant(true, 0, MessageLocation::kEvaluated);
  EXPECT_EQ(m_log.relevance.size(), 1u);
  location.SetRelevant(false, 0, MessageLocation::kReevaluated);
  EXPECT_EQ(location.Flags(), kMessageLeaf | kMessageHasBeenRelevant | kMessageUserNotify);
  ASSERT_EQ(m_log.relevance.size(), 2u);
  EXPECT_FALSE(m_log.relevance[1].relevant);
  EXPECT_EQ(m_log.relevance[1].reason, 1u);
  EXPECT_EQ(m_hooks.relevants.size(), 2u);
}

struct RelevanceCase {
  char const* name;
  bool leaf;
  bool leader;
  std::uint16_t kind;
  std::uint32_t reason;
  bool told;
  bool fixed;
  std::uint32_t loggedReason;
};

TEST_F(Locations, TheRelevanceLineSaysWhetherTheResultIsFixedAndWhy) {
  RelevanceCase const cases[] = {
      {"plain leaf", true, false, 0, 0, true, true, 0},
      {"plain content", true, false, ActionState::kPlainContent, 0, true, true, 0},
      {"analysis", true, false, ActionState::kAnalysisContent, 0, true, false, 0},
      {"monitored", true, false, ActionState::kMonitoredAction, 0, true, false, 3},
      {"monitored reevaluated", true, false, ActionState::kMonitoredAction, 1, true, false, 1},
      {"leader", false, true, 0, 0, true, false, 0},
      {"container", false, false, 0, 0, false, false, 0},
  };
  std::uint32_t index = 0;
  for (RelevanceCase const& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLocation& location = NewLocation(m_file);
    location.PatchFlags(c.leaf ? kMessageLeaf : 0);
    if (c.leader) m_leaders.leaders.insert(index);
    {
      NotationReference reference(location);
      reference.Mutable().Action().StateFlags = c.kind;
    }
    m_log.relevance.clear();
    location.SetRelevant(true, index, c.reason);
    ASSERT_EQ(m_log.relevance.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(m_log.relevance[0].fixed, c.fixed);
      EXPECT_EQ(m_log.relevance[0].reason, c.loggedReason);
    }
    EXPECT_TRUE(location.Flag(kMessageRelevant));
    ++index;
  }
}

TEST_F(Locations, TrashAndReadAreLoggedOnAChange) {
  MessageLocation& location = NewLocation(m_file);
  location.SetInTrash(true, false);
  location.SetInTrash(true, true);
  location.SetInTrash(false, false);
  EXPECT_EQ(m_log.deletes, (std::vector<bool>{true, false}));
  EXPECT_EQ(Stored(location).DateFalse(), Instant());
  location.SetUserRead(false);
  EXPECT_TRUE(m_log.reads.empty());
}

TEST_F(Locations, TheAnalysisDateAndTheIdReachTheNotation) {
  MessageLocation& location = NewLocation(m_file, 0, 10, 7);
  int const marks = m_site->savingMarks;
  location.SetCorvaneID(7);
  EXPECT_EQ(m_site->savingMarks, marks);
  location.SetCorvaneID(8);
  EXPECT_EQ(location.Id(), 8u);
  EXPECT_EQ(Stored(location).CorvaneID(), 8u);
  Instant const changed = Stored(location).DateChanged();
  location.SetDateAnalyzed(Instant(5'000'000));
  EXPECT_EQ(Stored(location).DateAnalyzed(), Instant(5'000'000));
  EXPECT_EQ(Stored(location).DateChanged(), changed);
}

// A notation read from its record keeps the record's change date, whatever it is; only one
// without a record is dated as it is read.
TEST_F(Locations, ANotationIsDatedOnReadingOnlyWithoutARecord) {
  struct Case {
    char const* name;
    bool stored;
    std::int64_t seconds;
  };
  Case const cases[] = {
      {"no record", false, 0},
      {"a record", true, 1'700'000'000},
      {"a record of the first second", true, 0},
      {"a record of the last second", true, 0xffffffff},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    MessageLocation& location = NewLocation(m_file, 0, 10, 7);
    if (c.stored) {
      Notation record(7, location.PersistentData());
      record.SetDateChanged(Instant(c.seconds * 1'000'000));
      record.Pack(Storage().records[location.Ordinal()]);
    }
    Instant const before = Instant::Now();
    Instant const changed = Stored(location).DateChanged();
    Instant const after = Instant::Now();
    if (c.stored) {
      EXPECT_EQ(changed, Instant(c.seconds * 1'000'000));
    } else {
      EXPECT_FALSE(changed < before);
      EXPECT_FALSE(after < changed);
    }
  }
}

TEST_F(Locations, ATransferMovesTheCachedNotationAlong) {
  MessageLocation& from = NewLocation(m_file, 3, 9, 5);
  from.PatchFlags(kMessageLeaf);
  from.SetMarks(kMarkOfferListed);
  from.SetExpired(true);
  CachedNotation* const cached = from.Notation();
  ASSERT_NE(cached, nullptr);
  MessageLocation& to = NewLocation(nullptr, 0, 1, 0);
  from.Transfer(to);
  EXPECT_EQ(to.Notation(), cached);
  EXPECT_EQ(cached->Creator(), &to);
  EXPECT_EQ(from.Notation(), nullptr);
  EXPECT_FALSE(from.IsCached());
  EXPECT_EQ(to.File(), m_file);
  EXPECT_EQ(to.RangeStart(), 3u);
  EXPECT_EQ(to.RangeEnd(), 9u);
  EXPECT_EQ(to.Id(), 5u);
  EXPECT_EQ(to.Ordinal(), from.Ordinal());
  EXPECT_EQ(to.Marks(), kMarkOfferListed);
  EXPECT_EQ(to.Flags(), kMessageLeaf | kMessageExpired);
}

TEST_F(Locations, ClearingTheActionStateTypeOfARealSite) {
  class Advice : public SiteAdviceList {
   public:
    void Problematic(SiteMessageFile&, bool) override {}
    std::uint32_t EntryCount() const override { return static_cast<std::uint32_t>(entries.size()); }
    SiteMessageLocation& Entry(std::uint32_t index) override { return *entries.at(index); }
    bool IsLeafOrGroupLeader(std::uint32_t) const override { return true; }
    std::vector<MessageLocation*> entries;
  } advice;
  MessageFileFactory factory;
  Site::SetMessageFileFactory(&factory);
  Site::SetAdviceList(&advice);
  Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref("http://relay.example/s")), "s", "");
  auto* const file = static_cast<MessageFile*>(site->AddMessageFile(site->SiteFolder().Child(FileName(UTF8Ref("m")))));
  MessageLocation& relevant = NewLocation(file);
  MessageLocation& trashed = NewLocation(file);
  for (MessageLocation* location : {&relevant, &trashed}) {
    location->PatchFlags(kMessageComplete | kMessageLeaf);
    advice.entries.push_back(location);
  }
  relevant.SetRelevant(true, 0, 0);
  relevant.SetUserNotify(false);
  trashed.SetInTrash(true, false);
  for (MessageLocation* location : {&relevant, &trashed}) {
    NotationReference reference(*location);
    reference.Mutable().Action().StateFlags = 0xffff;
  }
  site->SetChanged(false);
  site->ClearActionStateType();
  EXPECT_TRUE(relevant.Flag(kMessageUserNotify));
  EXPECT_TRUE(trashed.Flag(kMessageUserNotify));
  EXPECT_EQ(Stored(relevant).Action().StateFlags, 0x7807);
  EXPECT_EQ(Stored(trashed).Action().StateFlags, 0x7807);
  EXPECT_TRUE(site->Changed());
  m_locations.clear();
  Site::DestroyAll();
  Site::SetAdviceList(nullptr);
  Site::SetMessageFileFactory(nullptr);
}

}  // namespace

}  // namespace message_location_test
