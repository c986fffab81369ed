// The action records the inspectors read, over signed files of the stand-in relay's action
// site: an idle agent, offers, a group's sub-action in progress, the search by id with its cache
// and interruption pace, group membership, and the parameter lookup that keeps secure values to
// their own action.

#include "Client/Actions/Manager/Services/ActionInspectorRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Manager/ActionInspectorDataPort.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Evaluation/Questions/EvaluateString.h"
#include "Inspectors/Portable/Contexts/InspectorActionContext.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "tests/Client/Actions/Manager/Taking/TakingFixture.h"

namespace inspector_records_test {
namespace {

int g_checks = 0;
void CountCheck() { ++g_checks; }

class Records : public taking_test::TakingScene {
 protected:
  void SetUp() override {
    TakingScene::SetUp();
    g_checks = 0;
    records = std::make_unique<ActionInspectorRecords>(manager);
  }
  void TearDown() override {
    records.reset();
    TakingScene::TearDown();
  }
  void Actions(std::vector<std::uint64_t> const& ids, std::string const& file = "actions.fxf") {
    std::vector<std::string> messages;
    for (std::uint64_t const id : ids) messages.push_back(Action(id, {}, "// step\r\n"));
    AddSignedFile(file, messages);
    for (std::uint64_t const id : ids) Listed(id);
  }
  InspectorActionData ById(std::uint64_t id, bool expected = true) {
    InspectorActionData data;
    EXPECT_EQ(records->GetActionDataById(id, data, &CountCheck), expected) << id;
    return data;
  }
  std::unique_ptr<ActionInspectorRecords> records;
};

TEST_F(Records, WithNothingRunningNoActionIsActive) {
  Actions({31});
  InspectorActionData data;
  EXPECT_FALSE(records->GetActiveActionData(data));
  EXPECT_FALSE(InstalledActiveActionData(data)) << "the inspector context's entry asks the same records";
  InspectorActionData const byId = ById(31);
  EXPECT_EQ(byId.id, 31u);
  EXPECT_EQ(byId.activeMemberId, 31u);
  EXPECT_EQ(byId.subActionOrdinal, -1);
  EXPECT_FALSE(byId.active);
  EXPECT_FALSE(byId.groupMember);
  EXPECT_EQ(byId.originCorvaneId, 0u);
  EXPECT_TRUE(byId.relevant);
  EXPECT_EQ(byId.constrained, (State(31).StateFlags & ActionState::kWaiting) != 0);
  EXPECT_EQ(byId.constraintCode, State(31).Status);
  EXPECT_EQ(byId.parameterLookup != nullptr, true);
  ById(77, false);
}

TEST_F(Records, AnUnacceptedOfferWithCodeZeroShowsWhyItWaits) {
  Actions({31});
  List().Entry(IndexOf(31)).SetOffer(true);
  SetState(31, [](ActionState& state) {
    state.StateFlags |= ActionState::kWaiting;
    state.Status = 0;
  });
  InspectorActionData data = ById(31);
  EXPECT_TRUE(data.constrained);
  EXPECT_EQ(data.constraintCode, 229);
  manager.SetCanDisplayOffers(false);
  data = ById(31);
  EXPECT_EQ(data.constraintCode, 230);
  SetState(31, [](ActionState& state) { state.StateFlags |= ActionState::kOfferAccepted; });
  data = ById(31);
  EXPECT_EQ(data.constraintCode, 0) << "an accepted offer shows its own code";
  EXPECT_TRUE(data.offerAccepted);
}

TEST_F(Records, AGroupShowsItsSubActionInProgress) {
  AddSignedFile("group.fxf", {Group(40, {}, {41, 42, 43})});
  Listed(40);
  SetState(40, [](ActionState& state) { state.ActiveLineNumber = 2; });
  List().Entry(IndexOf(42)).SetRelevant(true, IndexOf(42), 0);
  SetState(42, [](ActionState& state) {
    state.ActiveLineNumber = 5;
    state.LastActiveLineNumber = 4;
  });
  InspectorActionData const data = ById(40);
  EXPECT_TRUE(data.groupLeader);
  EXPECT_TRUE(data.groupMember);
  EXPECT_EQ(data.activeMemberId, 42u);
  EXPECT_EQ(data.subActionOrdinal, 1);
  EXPECT_EQ(data.activeLineNumber, 5);
  EXPECT_EQ(data.lastActiveLineNumber, 4);
  EXPECT_FALSE(data.waitingForDownload);
  EXPECT_FALSE(data.active) << "a group on its first run is not under way";
}

TEST_F(Records, AGroupUnderWayWithoutItsSubActionShowsItsPlace) {
  AddSignedFile("group.fxf", {Group(40, {}, {41, 42, 43})});
  Listed(40);
  SetState(40, [](ActionState& state) {
    state.ActiveLineNumber = 0;
    state.LastActiveLineNumber = 1;
    state.ActiveCount = 3;
  });
  InspectorActionData const data = ById(40);
  EXPECT_EQ(data.activeLineNumber, 2) << "the ordinal of the last sub-action";
  EXPECT_EQ(data.activeCount, 2);
  EXPECT_TRUE(data.constrained);
  EXPECT_TRUE(data.active);
  EXPECT_FALSE(data.waitingForDownload);
}

TEST_F(Records, TheSearchRemembersItsFindAndPacesItsInterruptionCheckAcrossCalls) {
  std::vector<std::uint64_t> ids;
  for (std::uint64_t id = 101; id <= 113; ++id) ids.push_back(id);
  Actions(ids);
  List().SetCurrentEvaluationIndex(List().EntryCount());
  ById(999, false);
  EXPECT_EQ(g_checks, 1) << "13 qualifying locations: the check ran at the twelfth";
  ById(999, false);
  EXPECT_EQ(g_checks, 2) << "the count went on from the first search";
  ById(101);
  int const before = g_checks;
  InspectorActionData const again = ById(101);
  EXPECT_EQ(again.id, 101u);
  EXPECT_EQ(g_checks, before) << "the second answer comes from the cache without the check";
}

TEST_F(Records, AGroupContainsItsCompleteSubActionsUntilAStopIsRequested) {
  AddSignedFile("group.fxf", {Group(40, {}, {41, 42})});
  Actions({50}, "other.fxf");
  EXPECT_TRUE(records->MAGContainsAction(IndexOf(40), 42));
  EXPECT_FALSE(records->MAGContainsAction(IndexOf(40), 50)) << "outside the group's range";
  EXPECT_FALSE(records->MAGContainsAction(IndexOf(41), 42)) << "not a group leader";
  control.stopReason = 15;
  EXPECT_FALSE(records->MAGContainsAction(IndexOf(40), 42));
  control.stopReason = 0;
}

TEST_F(Records, TheRunningActionIsActiveInEveryEntry) {
  Actions({31, 32});
  ASSERT_TRUE(Take(31, manager.FindRelevantActionInSet(IndexOf(31), 31), true));
  ASSERT_NE(manager.RunningAction(), nullptr);
  InspectorActionData running = ById(31);
  EXPECT_TRUE(running.active);
  EXPECT_EQ(running.exitCodePresent, manager.RunningAction()->ExitCodeValid());
  EXPECT_FALSE(ById(32).active);
  ActionShellCommand* const executor = manager.RunningAction()->Executor();
  ASSERT_NE(executor, nullptr);
  InspectorActionData active;
  ASSERT_TRUE(records->GetActiveActionData(active));
  EXPECT_FALSE(active.substituting);
  executor->substitutingFileLine = true;
  ASSERT_TRUE(records->GetActiveActionData(active));
  EXPECT_TRUE(active.substituting) << "the running line substitutes relevance into its text";
  EXPECT_TRUE(ById(31).substituting);
  EXPECT_FALSE(ById(32).substituting);
  executor->substitutingFileLine = false;
  EXPECT_FALSE(ById(31).substituting);
  List().SetCurrentEvaluationIndex(IndexOf(31));
  InspectorActionData current;
  ASSERT_TRUE(records->GetCurrentActionData(current));
  EXPECT_TRUE(current.active);
  EXPECT_EQ(current.id, 31u);
  std::uint32_t index = 0;
  EXPECT_TRUE(manager.GetActionOfInterestIndex(index));
  EXPECT_EQ(index, IndexOf(31));
  List().SetCurrentEvaluationIndex(List().EntryCount());
  EXPECT_FALSE(records->GetCurrentActionData(current)) << "nothing is being evaluated";
}

TEST_F(Records, ASecureParameterReachesOnlyARecordOfItsOwnAction) {
  Actions({31, 32});
  struct Seen {
    bool ownSecret = false;
    std::string ownValue;
    bool otherSecret = true;
    bool otherPlain = false;
    std::string otherPlainValue;
  } seen;
  // While 31 is being taken its table is the one every record looks in.
  readiness.adjust = [&](ActionData& data) {
    data.parameters->Add(UTF8Ref("\"Plain\"=\"open\""), false);
    data.parameters->Add(UTF8Ref("\"Key\"=secure \"s3cret\""), false);
    InspectorActionData own;
    InspectorActionData other;
    if (!records->GetActionDataById(31, own, nullptr) || !records->GetActionDataById(32, other, nullptr)) return;
    seen.ownSecret = own.parameterLookup(own, "Key", seen.ownValue);
    std::string ignored;
    seen.otherSecret = other.parameterLookup(other, "Key", ignored);
    seen.otherPlain = other.parameterLookup(other, "Plain", seen.otherPlainValue);
  };
  Take(31, manager.FindRelevantActionInSet(IndexOf(31), 31), true);
  EXPECT_TRUE(seen.ownSecret);
  EXPECT_EQ(seen.ownValue, "s3cret");
  EXPECT_FALSE(seen.otherSecret) << "a secret of 31 is not given to a record of 32";
  EXPECT_TRUE(seen.otherPlain) << "plain parameters are found for every record";
  EXPECT_EQ(seen.otherPlainValue, "open");
  manager.SetActiveAction(nullptr);
  InspectorActionData const idle = ById(32);
  std::string value;
  EXPECT_FALSE(idle.parameterLookup(idle, "Plain", value)) << "nothing runs and nothing is being taken";
}

// ---- Through the relevance engine

// The action table as the agent's inspector context fills it: the records installed.
class AgentActionTable : public InspectorContext, public InspectorActionContext {
 public:
  AgentActionTable() {
    activeAction = &InstalledActiveActionData;
    currentAction = &InstalledCurrentActionData;
    actionById = &InstalledActionDataById;
  }
};

class RecordsInRelevance : public Records {
 protected:
  // The single answer, or the error's text.
  std::string Evaluate(std::string const& relevance) {
    try {
      RelevanceStringEvaluation const answer = EvaluateString(table, UTF8Ref(relevance), "string");
      std::string text;
      for (CopiedUString<UTF8> const& value : answer.values) text += (text.empty() ? "" : "; ") + taking_test::Str(value);
      return text;
    } catch (RelevanceStringEvaluationError const& error) {
      return std::string("error: ") + error.what();
    }
  }
  AgentActionTable table;
};

TEST_F(RecordsInRelevance, AnIdleAgentHasNoActiveActionAndItsActionsAreNotActive) {
  Actions({31});
  EXPECT_EQ(Evaluate("exists active action"), "False");
  EXPECT_EQ(Evaluate("active of action 31"), "False");
  EXPECT_EQ(Evaluate("exists origin corvane id of action 31"), "False") << "origin 0";
  EXPECT_EQ(Evaluate("id of action 31"), "31");
  EXPECT_EQ(Evaluate("exists action 77"), "False");
}

TEST_F(RecordsInRelevance, AnUnacceptedOfferShowsWhyItWaits) {
  Actions({31});
  List().Entry(IndexOf(31)).SetOffer(true);
  SetState(31, [](ActionState& state) {
    state.StateFlags |= ActionState::kWaiting;
    state.Status = 0;
  });
  EXPECT_EQ(Evaluate("constrained of action 31"), "True");
  EXPECT_EQ(Evaluate("system constraint of action 31"), "29") << "229";
  manager.SetCanDisplayOffers(false);
  EXPECT_EQ(Evaluate("system constraint of action 31"), "30") << "230";
}

TEST_F(RecordsInRelevance, AGroupAtItsSecondSubActionShowsThatSubAction) {
  AddSignedFile("group.fxf", {Group(40, {}, {41, 42, 43})});
  Listed(40);
  SetState(40, [](ActionState& state) { state.ActiveLineNumber = 2; });
  List().Entry(IndexOf(42)).SetRelevant(true, IndexOf(42), 0);
  SetState(42, [](ActionState& state) { state.LastActiveLineNumber = 4; });
  EXPECT_EQ(Evaluate("group leader of action 40"), "True");
  EXPECT_EQ(Evaluate("last active line number of action 40"), "4");
  EXPECT_EQ(Evaluate("active of action 40"), "False");
}

TEST_F(RecordsInRelevance, ARunningActionIsTheActiveAction) {
  Actions({31, 32});
  ASSERT_TRUE(Take(31, manager.FindRelevantActionInSet(IndexOf(31), 31), true));
  EXPECT_EQ(Evaluate("id of active action"), "31");
  EXPECT_EQ(Evaluate("active of action 31"), "True");
  EXPECT_EQ(Evaluate("active of action 32"), "False");
}

}  // namespace
}  // namespace inspector_records_test
