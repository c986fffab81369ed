#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/CachedNotation.h"
#include "Client/Evaluation/ContentStore/CorvaneHeaders.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Evaluation/ContentStore/NotationFileBuffer.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Inspectors/Portable/Client/ClientCpuBudget.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"
#include "Inspectors/Portable/Contexts/InspectorGroupData.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace advice_list_test {

using zln_test::DigestFile;
using zln_test::TextMessage;

constexpr MessageFlags kLeafGroup = kMessageLeaf | kMessageMultiActionGroup;

class CountingIdle : public AdvicePoolIdle {
 public:
  void StopIdle() override { calls += "stop "; }
  void StartIdle() override { calls += "start "; }
  std::string calls;
};

class CountingBudget : public CpuBudget {
 public:
  void Balance() override { ++balances; }
  int balances = 0;
};

class AdviceListEntries : public zln_test::AdviceListFolder {
 protected:
  MessageFile* File(std::string const& name, Site* site = nullptr) {
    MessageFile* const file = SiteFile(site != nullptr ? site : m_actionSite, name, "unused");
    file->SetFileMissing(false);
    return file;
  }
  // A file container, a group leader with two sub-actions, and a leaf outside the group.
  MessageFile* Group(MessageFlags childFlags = kLeafGroup) {
    MessageFile* const file = File("group");
    Restore(file, 0, 0, 100, 0, 0);
    Restore(file, 1, 10, 90, 1, kMessageMultiActionGroup, 1);
    Restore(file, 2, 20, 30, 1, childFlags, 2);
    Restore(file, 3, 40, 50, 2, childFlags, 3);
    Restore(file, 4, 95, 99, 4, kMessageLeaf, 4);
    return file;
  }
};

TEST_F(AdviceListEntries, ANewListHasNoEntriesAndReceiversComeAndGo) {
  EXPECT_EQ(m_list->EntryCount(), 0u);
  EXPECT_TRUE(m_list->EvaluatingCorvaneRelevance());
  EXPECT_EQ(m_list->CurrentEvaluationIndex(), AdviceList::kNoEvaluation);
  EXPECT_FALSE(m_list->Changed());
  {
    AdviceListReceiver first(*m_list);
    {
      AdviceListReceiver second(*m_list);
      EXPECT_EQ(m_list->Receivers().size(), 2u);
    }
    ASSERT_EQ(m_list->Receivers().size(), 1u);
    EXPECT_EQ(m_list->Receivers()[0], &first);
    // Until its first pass the receiver's indices mean nothing.
    EXPECT_TRUE(first.Invalid());
  }
  EXPECT_TRUE(m_list->Receivers().empty());
}

TEST_F(AdviceListEntries, AFileWithoutEntriesStartsAtTheEntryCount) {
  MessageFile* const first = File("first");
  MessageFile* const second = File("second");
  Restore(first, 0, 0, 10, 0, kMessageLeaf);
  Restore(first, 1, 10, 20, 0, kMessageLeaf);
  EXPECT_EQ(m_list->StartFile(*second), 2u);
  EXPECT_EQ(second->FirstAdviceIndex(), 2u);
  Restore(second, 0, 0, 10, 0, kMessageLeaf);
  EXPECT_EQ(m_list->StartFile(*first), 0u);
  EXPECT_EQ(m_list->StartFile(*second), 2u);
  // A stale first index is looked up again.
  second->SetFirstAdviceIndex(1);
  EXPECT_EQ(m_list->StartFile(*second), 2u);
}

TEST_F(AdviceListEntries, AFileIsFoundWhileAnyOfItsEntriesRemain) {
  MessageFile* const split = File("split");
  MessageFile* const other = File("other");
  Restore(split, 0, 0, 10, 0, kMessageLeaf, 1);
  Restore(other, 0, 0, 10, 0, kMessageLeaf, 2);
  // A second run of the same file, which only a restore can make.
  Restore(split, 1, 10, 20, 0, kMessageLeaf, 3);
  m_list->Problematic(*split, false);
  ASSERT_EQ(m_list->EntryCount(), 2u);
  split->SetFirstAdviceIndex(5);
  EXPECT_EQ(m_list->StartFile(*split), 1u);
  split->SetFileMissing(false);
  m_list->Problematic(*split, false);
  ASSERT_EQ(m_list->EntryCount(), 1u);
  split->SetFirstAdviceIndex(0);
  EXPECT_EQ(m_list->StartFile(*split), 1u);
  // Entries made after the file lost its last one are found again.
  Restore(split, 0, 0, 10, 0, kMessageLeaf, 4);
  split->SetFirstAdviceIndex(0);
  EXPECT_EQ(m_list->StartFile(*split), 1u);
  EXPECT_EQ(m_list->StartFile(*other), 0u);
}

TEST_F(AdviceListEntries, GroupLeadersAndSubActions) {
  Group();
  EXPECT_FALSE(m_list->IsMultiActionGroupLeader(0));
  EXPECT_TRUE(m_list->IsMultiActionGroupLeader(1));
  EXPECT_FALSE(m_list->IsMultiActionGroupLeader(2));
  EXPECT_TRUE(m_list->IsSubAction(2));
  EXPECT_FALSE(m_list->IsSubAction(1));
  EXPECT_FALSE(m_list->IsSubAction(0));
  EXPECT_FALSE(m_list->IsSubAction(4));
  EXPECT_FALSE(m_list->IsMultiActionGroupLeader(5));
  EXPECT_FALSE(m_list->IsMultiActionGroupLeader(1000));
  EXPECT_EQ(m_list->GetMultiActionGroupLeaderIndex(3), 1u);
  EXPECT_EQ(m_list->GetMultiActionGroupLeaderIndex(1), 1u);
  EXPECT_THROW(m_list->GetMultiActionGroupLeaderIndex(0), NoGroupLeader);
  EXPECT_THROW(m_list->GetMultiActionGroupLeaderIndex(4), NoGroupLeader);
  EXPECT_THROW(m_list->GetMultiActionGroupLeaderIndex(1000), NoGroupLeader);
  EXPECT_TRUE(m_list->IsLeafOrGroupLeader(1));
  EXPECT_TRUE(m_list->IsLeafOrGroupLeader(4));
  EXPECT_FALSE(m_list->IsLeafOrGroupLeader(0));
}

TEST_F(AdviceListEntries, GroupApplicabilityOverTheChildren) {
  struct Case {
    MessageFlags first, second;
    bool satisfied, becameSatisfied, failed;
  } const cases[] = {
      // No child counts: the group is applicable.
      {kLeafGroup, kLeafGroup, true, true, false},
      {kLeafGroup | kMessageIncludeApplicability, kLeafGroup, false, false, false},
      {kLeafGroup | kMessageIncludeApplicability | kMessageApplicable, kLeafGroup, true, false, false},
      {kLeafGroup | kMessageIncludeApplicability, kLeafGroup | kMessageIncludeApplicability | kMessageApplicable |
                                                      kMessageBecameApplicable,
       true, true, false},
      // Applicable but not counted.
      {kLeafGroup | kMessageApplicable, kLeafGroup | kMessageIncludeApplicability, false, false, false},
      {kLeafGroup | kMessageFailed, kLeafGroup | kMessageFailed | kMessageFailedValid, true, true, true},
      {kMessageMultiActionGroup | kMessageFailed | kMessageFailedValid, kLeafGroup, true, true, false},
  };
  for (Case const& c : cases) {
    m_list = std::make_unique<AdviceList>();
    MessageFile* const file = File("group" + std::to_string(&c - cases));
    Restore(file, 0, 0, 100, 0, 0);
    Restore(file, 1, 10, 90, 1, kMessageMultiActionGroup);
    Restore(file, 2, 20, 30, 1, c.first);
    Restore(file, 3, 40, 50, 2, c.second);
    // Outside the group: never counted.
    Restore(file, 4, 90, 99, 4, kLeafGroup | kMessageIncludeApplicability | kMessageFailed | kMessageFailedValid);
    EXPECT_EQ(m_list->ChildApplicabilitySatisfied(1), c.satisfied) << (&c - cases);
    EXPECT_EQ(m_list->ChildApplicabilityBecameSatisfied(1), c.becameSatisfied) << (&c - cases);
    EXPECT_EQ(m_list->AnyChildFailed(1), c.failed) << (&c - cases);
  }
}

TEST_F(AdviceListEntries, AGroupWithoutChildrenIsApplicableAndHasNoFailedChild) {
  m_list = std::make_unique<AdviceList>();
  MessageFile* const file = File("empty group");
  Restore(file, 0, 0, 100, 0, 0);
  Restore(file, 1, 10, 20, 1, kMessageMultiActionGroup);
  // After the group, not in it.
  Restore(file, 2, 30, 40, 2, kLeafGroup | kMessageIncludeApplicability | kMessageFailed | kMessageFailedValid);
  EXPECT_TRUE(m_list->ChildApplicabilitySatisfied(1));
  EXPECT_FALSE(m_list->AnyChildFailed(1));
}

TEST_F(AdviceListEntries, ClearingTheChildrenLeavesOthersAlone) {
  MessageFlags const all = kLeafGroup | kMessageApplicable | kMessageBecameApplicable | kMessageFailedValid;
  Group(all);
  m_list->Entry(4).PatchFlags(all | kMessageComplete);
  m_list->ClearAllChildBecameApplicable(1);
  EXPECT_EQ(m_list->Entry(2).Flags() & kMessageBecameApplicable, 0u);
  EXPECT_EQ(m_list->Entry(3).Flags() & kMessageBecameApplicable, 0u);
  EXPECT_NE(m_list->Entry(2).Flags() & kMessageApplicable, 0u);
  m_list->ClearAllChildApplicable(1);
  EXPECT_EQ(m_list->Entry(3).Flags() & (kMessageApplicable | kMessageBecameApplicable), 0u);
  m_list->ClearAllChildFailedValid(1);
  EXPECT_EQ(m_list->Entry(3).Flags() & kMessageFailedValid, 0u);
  EXPECT_EQ(m_list->Entry(4).Flags(), all | kMessageComplete);
}

TEST_F(AdviceListEntries, RemovingTheFirstFileMovesTheSecondDown) {
  for (bool fromEvaluation : {false, true}) {
    m_list = std::make_unique<AdviceList>();
    CountingIdle idle;
    AdviceList::SetPoolIdle(&idle);
    MessageFile* const first = File(fromEvaluation ? "first1" : "first0");
    MessageFile* const second = File(fromEvaluation ? "second1" : "second0");
    for (std::uint32_t i = 0; i < 3; ++i) Restore(first, i, i * 10, i * 10 + 5, i == 0 ? 0 : i, kMessageLeaf, 10 + i);
    Restore(second, 0, 0, 50, 0, 0, 20);
    Restore(second, 1, 10, 20, 1, kMessageLeaf, 21);
    AdviceListReceiver inFirst(*m_list, *first);
    AdviceListReceiver inSecond(*m_list, *second);
    inFirst.Reset();
    inSecond.Reset();
    ASSERT_EQ(inSecond.FirstIndex(), 3u);
    std::uint32_t const count = m_list->ChangeCount();
    m_list->SetChanged(false);

    m_list->Problematic(*first, fromEvaluation);

    ASSERT_EQ(m_list->EntryCount(), 2u);
    EXPECT_EQ(m_list->Entry(0).Id(), 20u);
    EXPECT_EQ(m_list->Entry(1).Id(), 21u);
    EXPECT_EQ(m_list->Entry(1).ParentOffset(), 1u);
    EXPECT_EQ(m_list->Entry(1).Ordinal(), 1u);
    EXPECT_GT(m_list->ChangeCount(), count);
    EXPECT_TRUE(m_list->Changed());
    EXPECT_TRUE(first->Missing());
    EXPECT_TRUE(inFirst.Invalid());
    EXPECT_FALSE(inSecond.Invalid());
    EXPECT_EQ(inSecond.FirstIndex(), 0u);
    EXPECT_EQ(inSecond.AdviceListIndex(), 0u);
    EXPECT_EQ(m_list->StartFile(*second), 0u);
    // Outside evaluation the pool's idle work starts over.
    EXPECT_EQ(idle.calls, fromEvaluation ? "" : "stop start ");
    // A missing file is not removed twice.
    m_list->Problematic(*first, fromEvaluation);
    EXPECT_EQ(m_list->EntryCount(), 2u);
    AdviceList::SetPoolIdle(nullptr);
  }
}

TEST_F(AdviceListEntries, ATargetedMessageStaysTargetedAndStillCountsAsAChange) {
  MessageFile* const file = File("targeted");
  std::uint32_t const index = Restore(file, 0, 0, 10, 0, kMessageLeaf | kMessageBeenTargeted);
  GuardResult result;
  result.fingerprint = InspectionFingerprint{5, 6, 7, 8};
  m_list->SetChanged(false);
  m_list->UpdateRelevance(m_list->Entry(index), index, result, true, false, false, false, false, false);
  EXPECT_FALSE(m_list->Changed());
  EXPECT_EQ(m_list->Entry(index).Fingerprint(), result.fingerprint);

  m_list->UpdateRelevance(m_list->Entry(index), index, result, false, false, false, false, false, false);
  EXPECT_TRUE(m_list->Entry(index).Flag(kMessageBeenTargeted));
  EXPECT_TRUE(m_list->Changed());
}

TEST_F(AdviceListEntries, EachResultFieldReachesItsFlag) {
  MessageFile* const file = File("results");
  std::uint32_t const index = Restore(file, 0, 0, 10, 0, kMessageLeaf);
  GuardResult result;
  result.relevant = true;
  m_list->UpdateRelevance(m_list->Entry(index), index, result, true, true, true, true, true, false);
  MessageFlags const set = kMessageRelevant | kMessageBeenTargeted | kMessageFailed | kMessageExpired |
                           kMessageApplicable | kMessageBecameApplicable;
  EXPECT_EQ(m_list->Entry(index).Flags() & set, set);
  ASSERT_EQ(m_actions.added.size(), 1u);
  EXPECT_TRUE(m_actions.added.back().relevanceChanged);

  m_list->SetChanged(false);
  result.relevant = false;
  m_list->Entry(index).SetMarks(kMarkRelevantActionListed);
  m_list->UpdateRelevance(m_list->Entry(index), index, result, true, false, false, false, false, false);
  EXPECT_EQ(m_list->Entry(index).Flags() & set, kMessageBeenTargeted);
  EXPECT_EQ(m_list->Entry(index).Marks() & kMarkRelevantActionListed, 0);
  EXPECT_TRUE(m_list->Changed());
}

TEST_F(AdviceListEntries, ASubActionResultUpdatesItsGroupLeaderFromTheRecord) {
  Group(kLeafGroup | kMessageActionContent70 | kMessageApplicable);
  m_records.result.result.relevant = true;
  m_records.result.clearChildApplicability = true;
  m_records.result.applicable = true;
  GuardResult result;
  result.relevant = true;
  m_list->UpdateRelevance(m_list->Entry(2), 2, result, false, false, false, true, false, true);
  EXPECT_EQ(m_records.asked, (std::vector<std::uint32_t>{1}));
  EXPECT_TRUE(m_list->Entry(1).Flag(kMessageRelevant));
  EXPECT_TRUE(m_list->Entry(1).Flag(kMessageApplicable));
  // The record asked for the children's applicability to start over.
  EXPECT_FALSE(m_list->Entry(3).Flag(kMessageApplicable));
  // Without asking for the leader, the record is not read.
  m_list->UpdateRelevance(m_list->Entry(3), 3, result, false, false, false, false, false, false);
  EXPECT_EQ(m_records.asked.size(), 1u);
}

TEST_F(AdviceListEntries, ANonActionRestoredRelevantIsListedButNeverHandedOver) {
  MessageFile* const file = File("restored");
  Restore(file, 0, 0, 100, 0, 0);
  std::uint32_t const container = Restore(file, 1, 10, 90, 1, kMessageRelevant, 5, true);
  EXPECT_NE(m_list->Entry(container).Marks() & kMarkRelevantActionListed, 0);
  EXPECT_TRUE(m_actions.added.empty());
  m_list->AddRelevantAction(false, true, m_list->Entry(container), container, true);
  EXPECT_TRUE(m_actions.added.empty());

  // A relevant leaf that is an action is handed over once it is complete.
  std::uint32_t const leaf = Restore(file, 2, 20, 30, 1, kMessageLeaf | kMessageRelevant, 6);
  ASSERT_EQ(m_actions.added.size(), 1u);
  EXPECT_EQ(m_actions.added[0].index, leaf);
  // Content sites hand nothing over.
  MessageFile* const content = File("content", m_contentSite);
  Restore(content, 0, 0, 10, 0, kMessageLeaf | kMessageRelevant, 7);
  EXPECT_EQ(m_actions.added.size(), 1u);
}

// An action that is not relevant is handed over only when its state asks to hear of it, or
// when it leads a group that ran; a leaf that once ran but leads nothing is not.
TEST_F(AdviceListEntries, AnActionNoLongerRelevantIsHandedOverOnlyWhenItsStateAsks) {
  MessageFile* const file = File("ended");
  Restore(file, 0, 0, 100, 0, 0);
  std::uint32_t const leaf = Restore(file, 1, 10, 90, 1, kMessageLeaf | kMessageHasBeenRelevant, 5);
  {
    NotationReference notation(m_list->Entry(leaf));
    notation.Settable().Action().LastActiveLineNumber = 4;
  }
  m_actions.added.clear();
  m_list->AddRelevantAction(false, false, m_list->Entry(leaf), leaf, false);
  EXPECT_TRUE(m_actions.added.empty());
  {
    NotationReference notation(m_list->Entry(leaf));
    notation.Settable().Action().StateFlags |= 0x1000;
  }
  m_list->AddRelevantAction(false, false, m_list->Entry(leaf), leaf, false);
  ASSERT_EQ(m_actions.added.size(), 1u);
  EXPECT_EQ(m_actions.added[0].index, leaf);
}

TEST_F(AdviceListEntries, AGroupThatRanIsToldWhenItIsNoLongerRelevantWhileItWaitsForItsEnd) {
  Group();
  m_list->Entry(1).PatchFlags(m_list->Entry(1).Flags() | kMessageHasBeenRelevant);
  for (std::uint8_t const status : {221, 220}) {
    {
      NotationReference notation(m_list->Entry(1));
      notation.Settable().Action().StateFlags |= ActionState::kWaiting;
      notation.Settable().Action().Status = status;
    }
    m_actions.added.clear();
    m_list->AddRelevantAction(false, false, m_list->Entry(1), 1, false);
    EXPECT_EQ(m_actions.added.size(), status == 220 ? 1u : 0u) << int(status);
  }
}

// A child belongs to its group only when it ends before the group does.
TEST_F(AdviceListEntries, AChildEndingWithItsGroupIsNotInIt) {
  MessageFile* const file = File("edges");
  Restore(file, 0, 0, 100, 0, 0);
  Restore(file, 1, 10, 90, 1, kMessageMultiActionGroup, 1);
  Restore(file, 2, 20, 30, 1, kLeafGroup | kMessageIncludeApplicability, 2);
  Restore(file, 3, 40, 90, 2, kLeafGroup | kMessageIncludeApplicability | kMessageApplicable, 3);
  EXPECT_FALSE(m_list->ChildApplicabilitySatisfied(1));
  m_list->Entry(3).SetRangeEnd(89);
  EXPECT_TRUE(m_list->ChildApplicabilitySatisfied(1));
}

// Only an entry under a group entry, itself in a group, is a sub-action.
TEST_F(AdviceListEntries, ASubActionIsAGroupEntryUnderAGroupEntry) {
  Group();
  // A plain leaf whose parent is the group's leader.
  Restore(m_list->Entry(1).File(), 5, 60, 70, 4, kMessageLeaf, 5);
  Restore(File("alone"), 0, 0, 10, 0, kMessageMultiActionGroup, 6);
  EXPECT_FALSE(m_list->IsSubAction(5));
  EXPECT_FALSE(m_list->IsSubAction(6));
  EXPECT_TRUE(m_list->IsSubAction(3));
}

// The background's record of a message marks the list changed when any of its flags changed,
// and a message that stops being relevant leaves the action manager's list.
TEST_F(AdviceListEntries, ABackgroundResultMarksWhatChanged) {
  Group();
  auto const advise = [this](bool relevant) {
    m_list->EasyBackgroundAdvice(m_list->Entry(4), 4, relevant, InspectionFingerprint::Empty(), true, false,
                                 false, false, false, false, false);
  };
  m_list->SetChanged(false);
  advise(false);
  EXPECT_TRUE(m_list->Changed());
  m_list->SetChanged(false);
  advise(false);
  EXPECT_FALSE(m_list->Changed());

  advise(true);
  m_list->Entry(4).SetMarks(m_list->Entry(4).Marks() | kMarkRelevantActionListed);
  advise(false);
  EXPECT_EQ(m_list->Entry(4).Marks() & kMarkRelevantActionListed, 0);
}

TEST_F(AdviceListEntries, AMissingFileOfAnySiteIsSeen) {
  MessageFile* const file = File("present");
  EXPECT_FALSE(m_list->FilesMissing());
  file->SetFileMissing(true);
  EXPECT_TRUE(m_list->FilesMissing());
}

// Writing out the notations yields to the processor budget at the start and every eight entries.
TEST_F(AdviceListEntries, FlushDirtyYieldsEveryEightEntries) {
  MessageFile* const file = File("many");
  for (std::uint32_t i = 0; i < 16; ++i) Restore(file, i, i * 10, i * 10 + 5, 0, kMessageLeaf, 100 + i);
  CountingBudget budget;
  AdviceList::SetCpuBudget(&budget);
  m_list->FlushDirty(*m_actionSite);
  AdviceList::SetCpuBudget(nullptr);
  EXPECT_EQ(budget.balances, 3);
}

TEST_F(AdviceListEntries, FlushDirtyWritesEveryChangedNotationOfTheSite) {
  MessageFile* const file = File("flush");
  Restore(file, 0, 0, 100, 0, 0);
  Restore(file, 1, 10, 90, 1, kMessageLeaf, 5);
  std::vector<std::unique_ptr<NotationReference>> held;
  for (std::uint32_t i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<NotationReference>(m_list->Entry(i)));
    held.back()->Settable().Action().FirstActiveCount = 3;
    ASSERT_TRUE(held.back()->Cached().Dirty()) << i;
  }
  m_list->FlushDirty(*m_actionSite);
  for (std::uint32_t i = 0; i < 2; ++i) EXPECT_FALSE(held[i]->Cached().Dirty()) << i;
}

TEST_F(AdviceListEntries, AFlushThatFailsLeavesWritesUnbuffered) {
  MessageFile* const file = File("unwritable");
  Restore(file, 0, 0, 100, 0, 0);
  NotationReference notation(m_list->Entry(0));
  notation.Settable().Action().FirstActiveCount = 3;
  m_storages.Of(*file).failWrites = true;
  EXPECT_ANY_THROW(m_list->FlushDirty(*m_actionSite));
  EXPECT_FALSE(NotationFileBuffer::Buffering());
  m_storages.Of(*file).failWrites = false;
}

TEST_F(AdviceListEntries, ASubActionIsHandedOverThroughItsLeaderWithItsOffer) {
  MessageFile* const file = File("offers");
  Restore(file, 0, 0, 100, 0, 0);
  Restore(file, 1, 10, 90, 1, kMessageMultiActionGroup | kMessageOffer, 1);
  m_offers.offers.clear();
  std::uint32_t const sub = Restore(file, 2, 20, 30, 1, kLeafGroup | kMessageRelevant, 2);
  m_actions.added.clear();
  m_offers.offers.clear();
  m_list->AddRelevantAction(false, true, m_list->Entry(sub), sub, true);
  ASSERT_EQ(m_actions.added.size(), 1u);
  EXPECT_EQ(m_actions.added[0].index, 1u);
  EXPECT_EQ(m_offers.offers, (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(m_actions.purged, (std::vector<std::uint32_t>{1}));
}

TEST_F(AdviceListEntries, GroupLookUpYieldsEveryTwelveCandidates) {
  int yields = 0;
  auto const yield = [&] { ++yields; };
  InspectorGroupData data;
  URL const site = m_actionSite->GetURL();
  MessageFile* const file = File("groups");
  for (std::uint32_t i = 0; i < 24; ++i)
    Restore(file, i, i * 10, i * 10 + 5, 0, kMessageLeaf | (i == 3 ? kMessageRelevant : 0), 100 + i);
  AdviceList one;
  MessageFile* const single = File("single");
  one.RestoreAdvice(*single, 0, 0, 5, 0, kMessageLeaf, InspectionFingerprint::Empty(), 1, false, false);
  // The count runs across calls: bring it to the start of a period.
  for (int i = 0; i < 12 && yields == 0; ++i) one.GetGroupFromId(999, site, &data, yield);
  ASSERT_EQ(yields, 1);

  EXPECT_FALSE(m_list->GetGroupFromId(999, site, &data, yield));
  EXPECT_EQ(yields, 3);
  for (int i = 0; i < 11; ++i) one.GetGroupFromId(999, site, &data, yield);
  EXPECT_EQ(yields, 3);
  one.GetGroupFromId(999, site, &data, yield);
  EXPECT_EQ(yields, 4);

  ASSERT_TRUE(m_list->GetGroupFromId(103, site, &data, yield));
  EXPECT_TRUE(data.member);
  EXPECT_EQ(data.id, 103u);
  ASSERT_TRUE(m_list->GetGroupFromId(104, site, &data, yield));
  EXPECT_FALSE(data.member);
  EXPECT_FALSE(m_list->GetGroupFromId(104, m_contentSite->GetURL(), &data, yield));
  EXPECT_FALSE(m_list->GetGroupFromId(104, site, nullptr, yield));
}

// The engine's look-up over the process's list yields to the processor budget when there is one,
// and goes on without when there is none.
TEST_F(AdviceListEntries, TheContextGroupLookUpYieldsToTheBudgetIfAny) {
  AdviceList& list = AdviceList::TheAdviceList();
  MessageFile* const file = File("context groups");
  for (std::uint32_t i = 0; i < 24; ++i)
    list.RestoreAdvice(*file, i, i * 10, i * 10 + 5, 0, kMessageLeaf, InspectionFingerprint::Empty(), 100 + i,
                       false, false);
  UStringRef<UTF8> const url = m_actionSite->GetURL().UText();
  std::string const site(reinterpret_cast<char const*>(url.begin()), url.size());
  InspectorGroupData data;
  EXPECT_FALSE(AdviceList::ContextGetGroupFromId(999, site, &data));
  CountingBudget budget;
  AdviceList::SetCpuBudget(&budget);
  EXPECT_FALSE(AdviceList::ContextGetGroupFromId(999, site, &data));
  EXPECT_TRUE(AdviceList::ContextGetGroupFromId(105, site, &data));
  AdviceList::SetCpuBudget(nullptr);
  EXPECT_GE(budget.balances, 2);
  EXPECT_EQ(data.id, 105u);
  AdviceList::ReleaseAll();
}

TEST_F(AdviceListEntries, GroupLookUpSearchesBackFromTheEvaluatedEntryThenOnToTheEnd) {
  InspectorGroupData data;
  URL const site = m_actionSite->GetURL();
  MessageFile* const file = File("around");
  for (std::uint32_t i = 0; i < 6; ++i)
    Restore(file, i, i * 10, i * 10 + 5, 0, kMessageLeaf | (i == 4 ? kMessageRelevant : 0), 100 + i);
  m_list->SetCurrentEvaluationIndex(2);
  // Behind the evaluated entry, the entry itself, then after it.
  ASSERT_TRUE(m_list->GetGroupFromId(101, site, &data, nullptr));
  EXPECT_FALSE(data.member);
  ASSERT_TRUE(m_list->GetGroupFromId(102, site, &data, nullptr));
  EXPECT_EQ(data.id, 102u);
  ASSERT_TRUE(m_list->GetGroupFromId(104, site, &data, nullptr));
  EXPECT_TRUE(data.member);
  EXPECT_EQ(data.id, 104u);
  EXPECT_FALSE(m_list->GetGroupFromId(999, site, &data, nullptr));
}

TEST_F(AdviceListEntries, ReadingAFileStopsBetweenChunksWhenAStopIsRequested) {
  std::string const body(3000, 'x');
  std::string const bytes = DigestFile({TextMessage("1", {}, body), TextMessage("2", {}, body), TextMessage("3", {}, body)});
  ASSERT_GT(bytes.size(), 8192u);
  zln_test::CountingStop stop;
  stop.allowed = 1;
  UIConnect::SetStopRequest(&stop);
  MessageFile* const file = File("chunks");
  Write("chunks", bytes);
  {
    NotationHolder holder;
    MergeAdvisoryReceiver receiver(holder, *m_list, *file);
    EXPECT_FALSE(m_list->ReadAdviceFile(receiver));
  }
  EXPECT_EQ(stop.asked, 2);
  EXPECT_TRUE(file->CanClose());

  stop.allowed = 1'000'000;
  stop.asked = 0;
  m_list = std::make_unique<AdviceList>();
  Merge(file);
  // One question before each of the three chunks and one before finding the end.
  EXPECT_EQ(stop.asked, 4);
  EXPECT_EQ(m_list->EntryCount(), 4u);
  EXPECT_EQ(file->Length(), bytes.size());
}

// Files that end inside a chunk, at a chunk's end and one byte past it: the same entries, the
// whole file in sync, and a stop question before each chunk and one before the end.
TEST_F(AdviceListEntries, ReadingAFileEndsWithItsLastChunkWhereverItFalls) {
  struct Case {
    std::size_t size;
    int questions;
  };
  std::size_t const overhead = DigestFile({TextMessage("1", {}, "")}).size();
  for (Case const c : {Case{1000, 2}, Case{4096, 2}, Case{8192, 3}, Case{8193, 4}}) {
    std::string const body(c.size - overhead, 'x');
    std::string const bytes = DigestFile({TextMessage("1", {}, body)});
    ASSERT_EQ(bytes.size(), c.size);
    std::string const name = "ends" + std::to_string(c.size);
    MessageFile* const file = File(name);
    Write(name, bytes);
    zln_test::CountingStop stop;
    UIConnect::SetStopRequest(&stop);
    m_list = std::make_unique<AdviceList>();
    Merge(file);
    UIConnect::SetStopRequest(nullptr);
    EXPECT_EQ(stop.asked, c.questions) << c.size;
    ASSERT_EQ(m_list->EntryCount(), 2u) << c.size;
    EXPECT_EQ(m_list->Entry(0).RangeEnd(), c.size) << c.size;
    EXPECT_EQ(m_list->Entry(1).RangeEnd(), bytes.rfind("--file-boundary--") - 2) << c.size;
    EXPECT_EQ(file->Length(), c.size);
    EXPECT_TRUE(file->CanClose());
  }
}

TEST_F(AdviceListEntries, ReEvaluatingWithoutAnIdEvaluatesNothing) {
  MessageFile* const file = File("ids");
  Restore(file, 0, 0, 10, 0, kMessageLeaf, 0);
  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(m_actionSite->GetURL(), 0), 1u);
  bool a = true, b = true, c = true;
  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(m_actionSite, 0, a, b, c), 1u);
  EXPECT_FALSE(a || b || c);
  EXPECT_TRUE(m_records.asked.empty());
}

TEST_F(AdviceListEntries, MarkingForAnalysisBeyondTheEndDoesNothing) {
  MessageFile* const file = File("analysis");
  Restore(file, 0, 0, 10, 0, kMessageLeaf);
  m_list->MarkForAnalysis(5);
  m_list->MarkForAnalysis(0);
  EXPECT_TRUE(m_list->Entry(0).Flag(kMessageUserNotify));
  m_list->InvalidateFingerprints();
  EXPECT_EQ(m_list->Entry(0).Fingerprint(), InspectionFingerprint::NotFingerprintable());
}

TEST_F(AdviceListEntries, BackgroundResultsSetTheGroupBitsToo) {
  MessageFile* const file = File("background");
  Restore(file, 0, 0, 100, 0, 0);
  std::uint32_t const index = Restore(file, 1, 10, 20, 1, kMessageLeaf);
  m_list->SetChanged(false);
  InspectionFingerprint const fingerprint{1, 2, 3, 4};
  m_list->EasyBackgroundAdvice(m_list->Entry(index), index, true, fingerprint, true, true, true, false, false, true,
                               false);
  MessageFlags const flags = m_list->Entry(index).Flags();
  MessageFlags const set = kMessageRelevant | kMessageMultiActionGroup | kMessageActionContent70 |
                           kMessageBeenTargeted | kMessageApplicable;
  EXPECT_EQ(flags & (set | kMessageFailed | kMessageExpired | kMessageBecameApplicable), set);
  EXPECT_TRUE(m_list->Changed());
  EXPECT_EQ(m_list->Entry(index).Fingerprint(), fingerprint);
  // Now in a group of its own making, it is handed over as its group's leader.
  ASSERT_EQ(m_actions.added.size(), 1u);
  EXPECT_EQ(m_actions.added[0].index, index);
  EXPECT_TRUE(m_actions.added[0].relevanceChanged);

  m_list->SetChanged(false);
  m_list->EasyBackgroundAdvice(m_list->Entry(index), index, true, fingerprint, true, true, true, false, false, true,
                               false);
  EXPECT_FALSE(m_list->Changed());
  m_list->EasyBackgroundAdvice(m_list->Entry(index), index, true, fingerprint, true, true, true, true, true, true,
                               true);
  EXPECT_EQ(m_list->Entry(index).Flags() & (kMessageFailed | kMessageExpired | kMessageBecameApplicable),
            kMessageFailed | kMessageExpired | kMessageBecameApplicable);
  EXPECT_TRUE(m_list->Changed());
}

TEST_F(AdviceListEntries, EntriesAreAppendedInOrderOnly) {
  MessageFile* const file = File("order");
  m_list->StartFile(*file);
  EXPECT_THROW(m_list->AdviceStart(*file, 1, 0, 5, 1, false, true, false, InspectionFingerprint::Empty(), false,
                                   false, 1, false, false, true),
               AdviceIndexOutOfRange);
  EXPECT_EQ(m_list->EntryCount(), 0u);
  EXPECT_THROW(m_list->Entry(0), AdviceIndexOutOfRange);
  m_list->AdviceStart(*file, 0, 0, 5, 0, true, true, true, InspectionFingerprint::Empty(), true, true, 7, true, true,
                      true);
  EXPECT_EQ(m_list->Entry(0).Flags(), kMessageAnalysis | kMessageLeaf | kMessageUrgent | kMessageMultiActionGroup |
                                          kMessageActionContent70 | kMessageOffer | kMessageSuppressReporting |
                                          kMessageIncludeApplicability);
  // The last entry is the end, for the list as it is read as well as written.
  AdviceList const& readOnly = *m_list;
  EXPECT_EQ(&readOnly.Entry(0), &m_list->Entry(0));
  EXPECT_THROW(readOnly.Entry(1), AdviceIndexOutOfRange);
  EXPECT_THROW(m_list->Entry(1), AdviceIndexOutOfRange);
  std::uint32_t const count = m_list->ChangeCount();
  m_list->AdviceEnd(0, 9, kMessageLeaf);
  EXPECT_EQ(m_list->Entry(0).Flags(), kMessageLeaf | kMessageComplete);
  EXPECT_EQ(m_list->Entry(0).RangeEnd(), 9u);
  EXPECT_EQ(m_list->ChangeCount(), count);
}

TEST_F(AdviceListEntries, TheContentInspectorsWalkASitesMessagesAndReadTheirHeaders) {
  std::string const first = "Subject: one\r\nX-Corvane-Id: 1\r\n\r\nbody one\r\n";
  std::string const second = "Subject: two\r\nX-Corvane-Id: 2\r\n\r\nbody two\r\n";
  MessageFile* const file = File("inspected");
  Write("inspected", first + second);
  MessageFile* const other = File("other", m_contentSite);
  auto const size = [](std::string const& text) { return static_cast<std::uint32_t>(text.size()); };
  AdviceList& list = AdviceList::TheAdviceList();
  InspectionFingerprint const none = InspectionFingerprint::Empty();
  list.RestoreAdvice(*other, 0, 0, 10, 0, kMessageLeaf, none, 1, false, false);
  list.RestoreAdvice(*file, 0, 0, size(first), 0, kMessageLeaf, none, 1, false, false);
  list.RestoreAdvice(*file, 1, size(first), size(first + second), 0, kMessageLeaf | kMessageRelevant | kMessageOffer,
                     none, 2, false, false);
  InspectorCorvaneData data;
  ASSERT_TRUE(FRGetCorvaneProperties(m_actionSite->Entry(), &data, false, false));
  EXPECT_EQ(data.adviceIndex, 1u);
  EXPECT_EQ(data.id, 1u);
  EXPECT_FALSE(data.relevant);
  EXPECT_EQ(data.siteURL, "http://relay.example/cgi-bin/actionsite");
  ASSERT_TRUE(FRGetCorvaneHeaderSize(&data));
  EXPECT_EQ(data.headerSize, first.find("body"));
  std::string header(data.headerSize, '\0');
  data.headerBuffer = reinterpret_cast<unsigned char*>(header.data());
  ASSERT_TRUE(FRGetCorvaneHeaderData(&data));
  EXPECT_EQ(header, first.substr(0, data.headerSize));

  ++data.adviceIndex;
  ASSERT_TRUE(FRGetCorvaneProperties(m_actionSite->Entry(), &data, true, false));
  EXPECT_EQ(data.adviceIndex, 2u);
  EXPECT_TRUE(data.relevant);
  data.adviceIndex = 0;
  ASSERT_TRUE(FRGetCorvaneProperties(m_actionSite->Entry(), &data, false, true));
  EXPECT_EQ(data.adviceIndex, 2u);
  data.adviceIndex = 3;
  EXPECT_FALSE(FRGetCorvaneProperties(m_actionSite->Entry(), &data, false, false));
  data.adviceIndex = 0;
  ASSERT_TRUE(FRGetCorvaneProperties(m_contentSite->Entry(), &data, false, false));
  EXPECT_EQ(data.adviceIndex, 0u);
  EXPECT_FALSE(FRGetCorvaneProperties(nullptr, &data, false, false));
  EXPECT_FALSE(FRGetCorvaneProperties(m_actionSite->Entry(), nullptr, false, false));
  // A record without a size or a buffer reads nothing, even for a message that has a header.
  data.adviceIndex = 1;
  data.headerSize = 0;
  EXPECT_FALSE(FRGetCorvaneHeaderData(&data));
  data.headerSize = 4;
  data.headerBuffer = nullptr;
  EXPECT_FALSE(FRGetCorvaneHeaderData(&data));
  data.adviceIndex = 7;
  EXPECT_FALSE(FRGetCorvaneHeaderSize(&data));
  std::uint32_t const count = list.ChangeCount();
  AdviceList::ReleaseAll();
  EXPECT_EQ(m_actions.clears, 1);
  EXPECT_GT(AdviceList::TheAdviceList().ChangeCount(), count);
  EXPECT_EQ(AdviceList::TheAdviceList().EntryCount(), 0u);
  AdviceList::ReleaseAll();
}

class FailingRecords : public RelevanceRecords {
 public:
  RelevanceRecordResult RelevantMessage(std::uint32_t, MessageLocation& location) override {
    throw MessageFileError(location.File());
  }
};

TEST_F(AdviceListEntries, ReEvaluatingOneMessageByItsId) {
  MessageFile* const file = File("reevaluate");
  Restore(file, 0, 0, 100, 0, 0, 5);
  std::uint32_t const leaf = Restore(file, 1, 10, 20, 1, kMessageLeaf, 5);
  MessageFile* const other = File("elsewhere", m_contentSite);
  Restore(other, 0, 0, 10, 0, kMessageLeaf, 6);
  m_records.result.result.relevant = true;
  m_records.result.tryDelayPresent = true;
  m_records.result.continueOnError = true;

  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(m_actionSite->GetURL(), 5), leaf);
  EXPECT_EQ(m_records.asked, (std::vector<std::uint32_t>{leaf}));
  EXPECT_TRUE(m_list->Entry(leaf).Flag(kMessageRelevant));
  // Another site's id, or an id of no message, evaluates nothing.
  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(m_actionSite->GetURL(), 6), 3u);
  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(URL(UTF8Ref("http://relay.example/none")), 5), 3u);

  bool tryDelay = false, toCompletion = true, onError = false;
  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(m_actionSite, 5, tryDelay, toCompletion, onError), leaf);
  EXPECT_TRUE(tryDelay);
  EXPECT_FALSE(toCompletion);
  EXPECT_TRUE(onError);
  EXPECT_EQ(m_list->EvaluateCorvaneRelevance(m_actionSite, 6, tryDelay, toCompletion, onError), 3u);
  EXPECT_FALSE(tryDelay || toCompletion || onError);
  EXPECT_EQ(m_records.asked.size(), 2u);
}

TEST_F(AdviceListEntries, AFileThatCannotBeReadOnReEvaluationIsRemoved) {
  for (bool byId : {false, true}) {
    m_list = std::make_unique<AdviceList>();
    FailingRecords failing;
    AdviceList::SetRelevanceRecords(&failing);
    MessageFile* const file = File(byId ? "unreadable1" : "unreadable0");
    Restore(file, 0, 0, 10, 0, kMessageLeaf, 8);
    m_log.entries.clear();
    bool a = false, b = false, c = false;
    std::uint32_t const result = byId ? m_list->EvaluateCorvaneRelevance(m_actionSite, 8, a, b, c)
                                      : m_list->EvaluateCorvaneRelevance(m_actionSite->GetURL(), 8);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(m_list->EntryCount(), 0u);
    EXPECT_TRUE(file->Missing());
    ASSERT_EQ(m_log.entries.size(), 1u);
    std::string const expected = std::string("AdviceList::EvaluateCorvaneRelevance ") + (byId ? "by id " : "") +
                                 "Problematic file " + (byId ? "unreadable1" : "unreadable0") + " corvane 8";
    EXPECT_EQ(m_log.entries[0], expected);
    AdviceList::SetRelevanceRecords(&m_records);
  }
}

}  // namespace advice_list_test
