// The action that the last stop cut off, closed over a real advice list of the master action
// site.

#include <gtest/gtest.h>

#include "Client/Daemon/Startup/InterruptedActionPort.h"
#include "Client/Daemon/Startup/InterruptedActionRecovery.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace interrupted_action_recovery_test {

using MacintoshPlatform::OptionsManager;

class RecordingActions : public InterruptedActionPort {
 public:
  struct Completion {
    bool completed;
    std::uint64_t id;
    std::uint32_t index;
    Site* site;
  };
  void ProcessActionCompletion(bool completed, std::uint64_t id, std::uint32_t index, Site* site) override {
    completions.push_back({completed, id, index, site});
  }
  void UpdateActionState(std::uint32_t index, bool relevant, bool, bool, bool, bool) override {
    updates.push_back({index, relevant});
  }
  void ReportClosedRun(std::uint32_t index) override { reported.push_back(index); }
  std::vector<Completion> completions;
  std::vector<std::pair<std::uint32_t, bool>> updates;
  std::vector<std::uint32_t> reported;
};

class Recovery : public zln_test::AdviceListFolder {
 protected:
  void SetUp() override {
    AdviceListFolder::SetUp();
    MessageFile* const action = SiteFile(m_actionSite, "actions.fxf", "x");
    MessageFile* const content = SiteFile(m_contentSite, "content.fxf", "x");
    Restore(content, 0, 0, 10, 0, kMessageLeaf, 77);
    m_index = Restore(action, 0, 0, 10, 0, kMessageLeaf, 77);
    Restore(action, 1, 10, 20, 0, kMessageLeaf, 78);
    m_leader = Restore(action, 2, 20, 40, 0, kMessageLeaf | kMessageMultiActionGroup | kMessageFailed, 80);
    {
      NotationReference notation(m_list->Entry(m_index));
      ActionState& state = notation.Settable().Action();
      state.StateFlags = 0x1 | 0x400;
      state.Status = 9;
      state.ActiveLineNumber = 12;
      state.LastActiveLineNumber = 3;
      state.DistributionTime = Instant(5'000'000);
    }
  }
  void TearDown() override {
    OptionsManager::SetActiveActionId(0, 0);
    AdviceListFolder::TearDown();
  }
  ActionState StateOf(std::uint32_t index) {
    NotationReference notation(m_list->Entry(index));
    return notation->Action();
  }

  RecordingActions m_actions;
  std::uint32_t m_index = 0;
  std::uint32_t m_leader = 0;
};

struct ReasonCase {
  char const* what;
  std::uint8_t reason;
  std::uint16_t flags;
};

void PrintTo(ReasonCase const& c, std::ostream* out) { *out << c.what; }

class ClosedState : public Recovery, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(ClosedState, IsWrittenIntoTheActionsNotation) {
  OptionsManager::SetActiveActionId(77, GetParam().reason);
  Instant const before = Instant::Now();
  RecoverInterruptedAction(*m_list, m_actions);
  ActionState const state = StateOf(m_index);
  EXPECT_EQ(state.StateFlags, GetParam().flags);
  EXPECT_EQ(state.Status, GetParam().reason);
  EXPECT_EQ(state.LastActiveLineNumber, 12);
  EXPECT_GE(state.LastActiveTime, before);
  EXPECT_EQ(state.DistributionTime, Instant());
  EXPECT_TRUE(m_actions.completions.empty());
  EXPECT_TRUE(m_actions.updates.empty());
  // The relay is to hear of the closed run.
  EXPECT_EQ(m_actions.reported, std::vector<std::uint32_t>{m_index});
  EXPECT_EQ(OptionsManager::GetActiveActionId(), 0u);
  EXPECT_EQ(OptionsManager::GetActiveActionFailureReason(), 0u);
  // The other action of the site is untouched.
  EXPECT_EQ(StateOf(m_index + 1).Status, 0u);
}

INSTANTIATE_TEST_SUITE_P(Reasons, ClosedState,
                         ::testing::Values(ReasonCase{"reason 0 clears the failed flag", 0, 0x400},
                                           ReasonCase{"reason 5 sets it with its code", 5, 0x401}));

TEST_F(Recovery, AGroupLeaderIsEvaluatedAgainAndItsStateUpdated) {
  OptionsManager::SetActiveActionId(80, 5);
  RecoverInterruptedAction(*m_list, m_actions);
  EXPECT_EQ(StateOf(m_leader).Status, 5u);
  ASSERT_EQ(m_actions.updates.size(), 1u);
  EXPECT_EQ(m_actions.updates[0].first, m_leader);
  // A failed leader whose notation bits 1 and 2 are clear counts as relevant.
  EXPECT_TRUE(m_actions.updates[0].second);
  EXPECT_TRUE(m_actions.completions.empty());
}

TEST_F(Recovery, AFailedGroupLeaderWaitingForARestartOrALoginIsNotRelevant) {
  for (std::uint16_t const pending : {ActionState::kRestartPending, ActionState::kLoginPending}) {
    {
      NotationReference notation(m_list->Entry(m_leader));
      notation.Settable().Action().StateFlags = pending;
    }
    m_actions.updates.clear();
    OptionsManager::SetActiveActionId(80, 5);
    RecoverInterruptedAction(*m_list, m_actions);
    ASSERT_EQ(m_actions.updates.size(), 1u) << "pending bit " << pending;
    EXPECT_EQ(m_actions.updates[0].first, m_leader);
    EXPECT_FALSE(m_actions.updates[0].second) << "pending bit " << pending;
  }
}

TEST_F(Recovery, Reason233CompletesTheActionThroughTheActionManager) {
  OptionsManager::SetActiveActionId(77, 233);
  RecoverInterruptedAction(*m_list, m_actions);
  ASSERT_EQ(m_actions.completions.size(), 1u);
  EXPECT_TRUE(m_actions.completions[0].completed);
  EXPECT_EQ(m_actions.completions[0].id, 77u);
  EXPECT_EQ(m_actions.completions[0].index, m_index);
  EXPECT_EQ(m_actions.completions[0].site, m_actionSite);
  EXPECT_EQ(StateOf(m_index).Status, 9u);
  // The completion asks for the report itself.
  EXPECT_TRUE(m_actions.reported.empty());
  EXPECT_EQ(OptionsManager::GetActiveActionId(), 0u);
  EXPECT_EQ(OptionsManager::GetActiveActionFailureReason(), 0u);
}

TEST_F(Recovery, AnIdThatNoActionOfTheMasterSiteCarriesChangesNothingButThePersistedValues) {
  for (std::uint64_t const id : {std::uint64_t(79), std::uint64_t(0)}) {
    OptionsManager::SetActiveActionId(id, 5);
    RecoverInterruptedAction(*m_list, m_actions);
    EXPECT_EQ(StateOf(m_index).Status, 9u);
    EXPECT_EQ(StateOf(m_index).StateFlags, 0x401);
    EXPECT_TRUE(m_actions.completions.empty());
    EXPECT_EQ(OptionsManager::GetActiveActionId(), 0u);
    EXPECT_EQ(OptionsManager::GetActiveActionFailureReason(), 0u);
  }
}

TEST_F(Recovery, AMessageOfAContentSiteWithTheIdIsPassedOver) {
  // The content site's message comes first in the list and carries the id as well.
  OptionsManager::SetActiveActionId(77, 233);
  RecoverInterruptedAction(*m_list, m_actions);
  ASSERT_EQ(m_actions.completions.size(), 1u);
  EXPECT_EQ(m_actions.completions[0].site, m_actionSite);
  EXPECT_NE(m_actions.completions[0].index, 0u);
}

}  // namespace interrupted_action_recovery_test
