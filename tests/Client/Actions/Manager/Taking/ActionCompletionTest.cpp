// The end of an action: its files kept for the cache only when they are what the download
// named, sub-actions ending without a notice, the exit code recorded only when valid, the
// completion after the agent restarted (and of an action that is gone by then), the gather asked
// for after the action, the preliminary history, and the group state transitions.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Client/Actions/Manager/Manager/ActionPassServices.h"
#include "Client/Actions/Manager/Taking/ActionCompletionRecovery.h"
#include "Client/Daemon/Startup/InterruptedActionRecovery.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "tests/Client/Actions/Manager/Taking/TakingFixture.h"
#include "tests/Client/Evaluation/ContentStore/ContentStoreDoubles.h"

namespace taking_test {

namespace {

using Options = MacintoshPlatform::OptionsManager;

constexpr char kSiteURL[] = "Site-Context: http://relay.example/cgi-bin/actionsite";

std::string Sha1Of(std::string const& bytes) { return HashData(ConstData(std::string_view(bytes)), Sha1()).AsHexString(); }

class Completion : public TakingScene {
 protected:
  RelevantActionItem* OneAction(std::vector<std::string> headers) {
    AddSignedFile("actions.fxf", {zln_test::TextMessage("30"), Action(31, std::move(headers), "// run\r\n")});
    return Listed(31);
  }
  void Start(RelevantActionItem* item) {
    ASSERT_TRUE(Take(31, item));
    ASSERT_NE(manager.RunningAction(), nullptr);
    queue.items.clear();
  }
  std::string DownloadFolder() const { return std::string(AsStringView(m_actionSite->DownloadFolder().Path())); }
};

// Only a regular file, reached without a link, whose bytes still have the download's hash goes
// to the cache: the script may have changed or replaced the others.
TEST_F(Completion, KeepsOnlyTheDownloadsStillAsTheyCame) {
  std::string const good = "the downloaded bytes";
  std::string const other = "other bytes";
  readiness.adjust = [&](ActionData& data) {
    data.downloads.AddHashItem("http://origin/a", "20", "sha1:" + Sha1Of(good), "good.bin", true, true);
    data.downloads.AddHashItem("http://origin/b", "20", "sha1:" + Sha1Of(good), "changed.bin", true, false);
    data.downloads.AddHashItem("http://origin/c", "20", "sha1:" + Sha1Of(good), "linked.bin", true, false);
    data.downloads.AddHashItem("http://origin/d", "20", "sha1:" + Sha1Of(good), "untaken.bin", false, false);
    data.downloads.AddHashItem("http://origin/e", "20", "sha1:" + Sha1Of(good), "moved.bin", true, false);
    data.downloads.AddHashItem("http://origin/f", "20", "sha1:" + Sha1Of(good), "tool.bin", true, false);
  };
  Start(OneAction({}));
  // The script's "utility" line marks the running action's own list.
  manager.RunningAction()->GetDownloadList().GetDownloadFileInfo(5).utility = true;
  std::string const folder = DownloadFolder();
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/good.bin", std::ios::binary) << good;
  std::ofstream(folder + "/tool.bin", std::ios::binary) << good;
  std::ofstream(folder + "/changed.bin", std::ios::binary) << other;
  std::ofstream(m_root + "/elsewhere.bin", std::ios::binary) << good;
  std::filesystem::create_symlink(m_root + "/elsewhere.bin", folder + "/linked.bin");
  std::ofstream(folder + "/untaken.bin", std::ios::binary) << good;
  manager.ProcessActionCompletion(false, 0);
  // A file found in a cache before the job is no utility: only the script's mark sends a file to
  // the utility cache.
  ASSERT_EQ(files.kept.size(), 2u);
  EXPECT_EQ(files.kept[0], folder + "/good.bin sha1:" + Sha1Of(good));
  EXPECT_EQ(files.kept[1], folder + "/tool.bin utility sha1:" + Sha1Of(good));
  EXPECT_EQ(manager.RunningAction(), nullptr);
}

// The CPU budget's turns during a completion.
class CountingBalance final : public ActionPassPort {
 public:
  void BalanceCpu() override { ++balanced; }
  bool AccelerateForUI() override { return false; }
  void SetBypassSleep(bool) override {}
  void SetActionCompleted() override {}
  void SendReportNow() override {}
  void ClearRestartCommand() override {}
  bool RestartAgent() override { return false; }
  bool FipsChangedSince(bool, int) override { return false; }
  void MakePageAvailable(std::string const&, std::string const&, std::uint32_t) override {}
  void ActiveEventTriggered(Instant, std::uint32_t) override {}
  void IdleEventTriggered(Instant, std::uint32_t) override {}
  void LogOnEventTriggered(std::uint32_t) override {}
  void LogOffEventTriggered(std::uint32_t) override {}
  int balanced = 0;
};

// After every fourth download kept, once the action is released, and on both sides of saving
// the changed sites: eight downloads give five turns.
TEST_F(Completion, GivesTheCpuBudgetItsTurns) {
  readiness.adjust = [](ActionData& data) {
    for (int i = 0; i < 8; ++i)
      data.downloads.AddHashItem("http://origin/" + std::to_string(i), "20", "sha1:" + std::string(40, 'a'),
                                 "file" + std::to_string(i) + ".bin", true, false);
  };
  Start(OneAction({}));
  CountingBalance counting;
  manager.SetPassServices(&counting);
  manager.ProcessActionCompletion(false, 0);
  manager.SetPassServices(nullptr);
  EXPECT_EQ(counting.balanced, 5);
}

TEST_F(Completion, OfAnActionIsLoggedReportedAndNoticed) {
  RelevantActionItem* const item = OneAction({kSiteURL, "Corvane-Context: 30"});
  Start(item);
  Options::SetActiveActionId(31, 0);
  manager.ProcessActionCompletion(false, 0);
  EXPECT_TRUE(Logged("(action:31) ending action"));
  EXPECT_EQ(manager.RunningAction(), nullptr);
  EXPECT_EQ(Options::GetActiveActionId(), 0u);
  EXPECT_EQ(pending.pending, 1);
  EXPECT_EQ(evaluation.cleared, 1);
  EXPECT_EQ(control.processTableFlags, 1);
  EXPECT_EQ(manager.CreateDeleteCount(), 2u);
  // Without completion texts the action's message is removed.
  std::vector<UIRemoveMessageData*> const removals = Queued<UIRemoveMessageData>();
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0]->id, 31u);
  EXPECT_TRUE(Queued<UIMessageData>().empty());
}

// Until its end is saved with the sites, the run is left for the next start to complete from its
// outcome: a kill before then neither loses the end nor reads an older run's values.
TEST_F(Completion, LeavesTheRunToTheNextStartUntilItsEndIsSaved) {
  Start(OneAction({kSiteURL, "Corvane-Context: 30"}));
  Options::SetActiveActionId(31, 0);
  Options::SetActiveActionComplete(false);
  std::vector<std::string> atSave;
  control.onSave = [&] {
    atSave.push_back(std::to_string(Options::GetActiveActionId()) + " " +
                     std::to_string(Options::GetActiveActionFailureReason()) + " " +
                     (Options::GetActiveActionComplete() ? "complete" : "cut"));
  };
  manager.ProcessActionCompletion(false, 0);
  control.onSave = nullptr;
  ASSERT_FALSE(atSave.empty());
  EXPECT_EQ(atSave.back(), "31 233 complete");
  EXPECT_EQ(Options::GetActiveActionId(), 0u);
  EXPECT_EQ(Options::GetActiveActionFailureReason(), 0u);
}

// An action without group headers has no retry limit of its own: once run, its retries are
// exhausted, so that the walk drops it even when its relevance stays true. Content with group
// headers leaves the bit to the evaluation's rule of its limits.
class CompletionTries : public Completion, public ::testing::WithParamInterface<bool> {};

TEST_P(CompletionTries, OfAnActionWithoutGroupHeadersExhaustsItsRetries) {
  bool const content70 = GetParam();
  RelevantActionItem* const item = OneAction({kSiteURL, "Corvane-Context: 30"});
  if (content70) List().Entry(IndexOf(31)).SetActionContent70(true);
  Start(item);
  ASSERT_EQ(State(31).ActiveCount, 1u);
  EXPECT_EQ(State(31).StateFlags & ActionState::kRetriesExhausted, 0);
  std::uint16_t const kept = ~(ActionState::kRetriesExhausted | ActionState::kExitCodeValid) & 0xffff;
  std::uint16_t const before = State(31).StateFlags;
  manager.ProcessActionCompletion(false, 0);
  EXPECT_EQ((State(31).StateFlags & ActionState::kRetriesExhausted) != 0, !content70);
  // Nothing else of the state's flags is touched by it.
  EXPECT_EQ(State(31).StateFlags & kept, before & kept);
}

INSTANTIATE_TEST_SUITE_P(Content, CompletionTries, ::testing::Bool(), [](::testing::TestParamInfo<bool> const& info) {
  return std::string(info.param ? "WithGroupHeaders" : "WithoutGroupHeaders");
});

TEST_F(Completion, WithCompletionTextsPostsTheMessage) {
  RelevantActionItem* const item = OneAction({});
  Start(item);
  manager.SetCompletionStrings(IndexOf(31), 31, "All%20done", "Restart%20later", "");
  manager.ProcessActionCompletion(false, 0);
  std::vector<UIMessageData*> const messages = Queued<UIMessageData>();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->title, "All done");
  EXPECT_EQ(messages[0]->text, "Restart later");
  EXPECT_TRUE(messages[0]->completionMessage);
  EXPECT_EQ(messages[0]->timeoutSeconds, 45u);
  EXPECT_EQ(messages[0]->actionState, "Completed");
  EXPECT_TRUE(Queued<UIRemoveMessageData>().empty());
}

// Completion notices are shown unless the settings suppress them.
TEST_F(Completion, NoticesAreShownUnlessSuppressed) {
  ActionTakingServices services;
  services.readiness = &readiness;
  services.context = &doubles.context;
  manager.SetTakingServices(services);
  RelevantActionItem* const item = OneAction({});
  Start(item);
  manager.SetCompletionStrings(IndexOf(31), 31, "Done", "Bye", "");
  manager.SendCompletionMessage(31);
  EXPECT_EQ(Queued<UIMessageData>().size(), 1u);
  queue.items.clear();
  services.suppressCompletionDialog = true;
  manager.SetTakingServices(services);
  manager.ProcessActionCompletion(false, 0);
  EXPECT_TRUE(queue.items.empty());
}

TEST_F(Completion, OfASubActionIsLoggedAsSuchAndPostsNoNotice) {
  AddSignedFile("groups.fxf", {zln_test::TextMessage("9"), Group(10, {}, {11, 12})});
  RelevantActionItem* const leader = Listed(10);
  ASSERT_NE(leader, nullptr);
  readiness.group.runningId = 11;
  readiness.group.runningIndex = IndexOf(11);
  readiness.group.firstRun = true;
  ASSERT_TRUE(Take(10, leader));
  ASSERT_NE(manager.RunningAction(), nullptr);
  queue.items.clear();
  manager.ProcessActionCompletion(false, 0);
  EXPECT_TRUE(Logged("(group:10,action11) ending sub action"));
  EXPECT_FALSE(Logged("ending action"));
  // A group's own limits decide its members' tries.
  EXPECT_EQ(State(11).StateFlags & ActionState::kRetriesExhausted, 0);
  EXPECT_EQ(State(10).StateFlags & ActionState::kRetriesExhausted, 0);
  EXPECT_TRUE(queue.items.empty());
  // The group moves on to its next sub-action.
  EXPECT_EQ(State(10).LastActiveLineNumber, 2);
}

class AfterRestart : public Completion {
 protected:
  void SetUp() override {
    Completion::SetUp();
    ASSERT_NE(OneAction({kSiteURL, "Corvane-Context: 30"}), nullptr);
    SetState(31, [](ActionState& state) { state.ExitCode = 5; });
  }
};

TEST_F(AfterRestart, AnIncompleteActionEndsFailedWithItsValidExitCode) {
  SetState(31, [](ActionState& state) { state.ActiveCount = 1; });
  Options::SetActiveActionId(31, 0);
  Options::SetActiveActionComplete(false);
  Options::SetActiveActionFailedState(false);
  Options::SetActiveActionLastWaitExitCode(7, true);
  manager.ProcessActionCompletion(true, 31);
  EXPECT_TRUE(Logged("(action:31) ending action (client restarted)"));
  EXPECT_TRUE(Options::GetActiveActionFailedState());
  EXPECT_EQ(Options::GetActiveActionId(), 0u);
  EXPECT_EQ(State(31).ExitCode, 7u);
  EXPECT_TRUE(State(31).StateFlags & ActionState::kExitCodeValid);
  // The run it began counts as its one try.
  EXPECT_TRUE(State(31).StateFlags & ActionState::kRetriesExhausted);
  EXPECT_EQ(pending.pending, 1);
  EXPECT_EQ(Queued<UIRemoveMessageData>().size(), 1u);
}

// After the message is found and read, once the record is cleared, and around saving the sites.
TEST_F(AfterRestart, GivesTheCpuBudgetItsTurns) {
  Options::SetActiveActionId(31, 0);
  Options::SetActiveActionComplete(true);
  CountingBalance counting;
  manager.SetPassServices(&counting);
  manager.ProcessActionCompletion(true, 31);
  manager.SetPassServices(nullptr);
  std::uint32_t const before = IndexOf(31);
  EXPECT_EQ(counting.balanced, int(before / 4) + 4);
}

TEST_F(AfterRestart, AnExitCodeNotValidLeavesThePreviousOne) {
  Options::SetActiveActionId(31, 0);
  Options::SetActiveActionComplete(true);
  Options::SetActiveActionLastWaitExitCode(7, false);
  manager.ProcessActionCompletion(true, 31);
  EXPECT_FALSE(Options::GetActiveActionFailedState());
  EXPECT_EQ(State(31).ExitCode, 5u);
  EXPECT_FALSE(State(31).StateFlags & ActionState::kExitCodeValid);
  // An action whose run never began has tried nothing.
  EXPECT_FALSE(State(31).StateFlags & ActionState::kRetriesExhausted);
}

TEST_F(AfterRestart, AnActionNoLongerListedChangesOnlyTheTwoRecords) {
  Options::SetActiveActionId(99, 4);
  Options::SetActiveActionComplete(false);
  Options::SetActiveActionFailedState(false);
  manager.ProcessActionCompletion(true, 99);
  EXPECT_EQ(Options::GetActiveActionId(), 0u);
  EXPECT_EQ(Options::GetActiveActionFailureReason(), 0u);
  EXPECT_FALSE(Options::GetActiveActionFailedState());
  EXPECT_FALSE(Logged("ending action"));
  EXPECT_TRUE(queue.items.empty());
  EXPECT_EQ(pending.pending, 0);
}

TEST_F(AfterRestart, AnActionNamingAnUnknownSiteIsNotCompleted) {
  AdviceList::ReleaseAll();
  manager.ClearRelevantActionList();
  ASSERT_NE(OneAction({"Site-Context: http://relay.example/cgi-bin/unknown", "Corvane-Context: 30"}), nullptr);
  Options::SetActiveActionId(31, 0);
  manager.ProcessActionCompletion(true, 31);
  EXPECT_EQ(Options::GetActiveActionId(), 0u);
  EXPECT_FALSE(Logged("ending action"));
}

// The start-up recovery reaches the completion through its port.
TEST_F(AfterRestart, IsWhatTheStartUpRecoveryCalls) {
  Options::SetActiveActionId(31, kActionCompletedReason);
  Options::SetActiveActionComplete(true);
  ActionCompletionRecovery recovery(manager);
  RecoverInterruptedAction(List(), recovery);
  EXPECT_TRUE(Logged("(action:31) ending action (client restarted)"));
  EXPECT_EQ(Options::GetActiveActionId(), 0u);
}

class GatherAfterAction : public Completion {
 protected:
  zln_test::FakeSite foreign{FileLocation(UTF8Ref("/nonexistent-notations"))};
};

TEST_F(GatherAfterAction, GathersTheActionSite) {
  Start(OneAction({}));
  manager.GatherAfterAction();
  manager.ProcessActionCompletion(false, 0);
  EXPECT_FALSE(manager.GatherAfterActionPending());
  EXPECT_TRUE(control.gatherSelected);
}

TEST_F(GatherAfterAction, WithoutAnActionSiteIsDropped) {
  auto* const file = new MessageFile(foreign, FileLocation(UTF8Ref(m_root + "/foreign.fxf")));
  List().RestoreAdvice(*file, 0, 0, 100, 0, 0, InspectionFingerprint::Empty(), 1, false, false);
  List().RestoreAdvice(*file, 1, 10, 90, 1, kListed, InspectionFingerprint::Empty(), 55, false, false);
  manager.SetActiveAction(std::make_unique<ActiveAction>(55, List().EntryCount() - 1, 0, 226));
  manager.GatherAfterAction();
  manager.ProcessActionCompletion(false, 0);
  EXPECT_FALSE(manager.GatherAfterActionPending());
  EXPECT_FALSE(control.gatherSelected);
  EXPECT_EQ(manager.RunningAction(), nullptr);
  AdviceList::ReleaseAll();
}

class PreliminaryHistory : public Completion {};

TEST_F(PreliminaryHistory, NamesAnActionWithoutANameByItsDecodedMessageTitle) {
  RelevantActionItem* const item =
      OneAction({"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-UI-Message-Title: Security%20update",
                 "Action-UI-Name: ", kSiteURL});
  ASSERT_NE(item, nullptr);
  manager.CreatePreliminaryActionHistory(*item);
  EXPECT_FALSE(Row(31).found) << "without group headers nothing is written";
  readiness.ready = false;
  Take(31, item);
  ASSERT_NE(item->headers, nullptr);
  manager.CreatePreliminaryActionHistory(*item);
  HistoryRow const row = Row(31);
  ASSERT_TRUE(row.found);
  EXPECT_EQ(row.name, "Security update");
  EXPECT_TRUE(row.hadUI);
  EXPECT_TRUE(Constrained(31));
  EXPECT_EQ(Code(31), 0);
}

struct GroupStateCase {
  char const* name;
  std::uint16_t flags;
  std::uint8_t code;
  bool keepsCode;
};

void PrintTo(GroupStateCase const& c, std::ostream* out) { *out << c.name; }

class GroupInactive : public ::testing::TestWithParam<GroupStateCase> {};

TEST_P(GroupInactive, KeepsTheCodesThatEndTheGroupAndClearsTheOthers) {
  GroupStateCase const& c = GetParam();
  ActionState state;
  state.StateFlags = c.flags;
  state.Status = c.code;
  state.LastActiveLineNumber = 4;
  state.DistributionTime = Instant(77);
  state.SetGroupInactive();
  EXPECT_EQ(state.Status, c.keepsCode ? c.code : 0);
  EXPECT_EQ((state.StateFlags & ActionState::kWaiting) != 0, c.keepsCode && (c.flags & ActionState::kWaiting) != 0);
  EXPECT_EQ(state.LastActiveLineNumber, 0);
  EXPECT_EQ(state.DistributionTime, Instant());
  EXPECT_GT(state.LastActiveTime, Instant(0));
}

INSTANTIATE_TEST_SUITE_P(Table, GroupInactive,
                         ::testing::Values(GroupStateCase{"aborted group 228", 0x1, 228, true},
                                           GroupStateCase{"download failure 213", 0x1, 213, true},
                                           GroupStateCase{"configuration 215", 0x1, 215, true},
                                           GroupStateCase{"badly formed 226", 0x1, 226, true},
                                           GroupStateCase{"code 214", 0x1, 214, false},
                                           GroupStateCase{"code 220", 0x1, 220, false}));

TEST(GroupActive, CountsAnActivationOnlyFromAnInactiveGroup) {
  for (std::uint16_t const active : {0, 3}) {
    SCOPED_TRACE(active);
    ActionState state;
    state.StateFlags = ActionState::kWaiting;
    state.Status = 214;
    state.FirstActiveCount = 5;
    state.ActiveCount = active;
    state.SetGroupActive();
    EXPECT_EQ(state.FirstActiveCount, active == 0 ? 6 : 5);
    EXPECT_EQ(state.ActiveCount, active + 1);
    EXPECT_EQ(state.Status, 0);
    EXPECT_FALSE(state.StateFlags & ActionState::kWaiting);
    EXPECT_TRUE(state.StateFlags & ActionState::kStarted);
    EXPECT_EQ(state.ActiveLineNumber, 0);
    EXPECT_EQ(state.LastActiveLineNumber, -1);
  }
}

}  // namespace

}  // namespace taking_test
