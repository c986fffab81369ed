// The action manager's service pass over the stand-in relay's action site: which action a walk
// takes (a named one, urgent ones first after new content, recorded states that may or may not
// be looked at again, a blocked manager), the users' answers, and restart-only mode with the
// shutdown command run from a recording stub under the system root.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/ActionRecords/BootMark.h"
#include "Client/ContentStore/Notation.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/ActionRecords/ActionHistoryDetails.h"
#include "Client/ActionRecords/ActionHistoryIO.h"
#include "Client/OfferManager/ActionOffersPort.h"
#include "Client/UIChannel/UIActionItems.h"
#include "Client/UIChannel/UIAnswerItems.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "tests/Client/ActionManager/Taking/TakingFixture.h"

namespace taking_test {

namespace {

constexpr char kStepScript[] = "// a step\r\n";
// The bit in an action's `StateFlags` that an accepted request is expected to leave behind.
constexpr std::uint16_t kUserAccepted = 0x200;
// Long enough for any walk of these lists.
TimeInterval const kWholeWalk(60'000'000);

// Adds to the scene a small system root with a boot time and a recording shutdown program, and
// short helpers for the usual course of a test: list signed actions, adjust their items or
// recorded states, queue answers, run passes, then look at what is running, queued or logged.
// Nothing happens between passes; an answer or a changed state takes effect only when `Pass` is
// called.
class ServicePass : public TakingScene {
 protected:
  void SetUp() override {
    // The base goes first because the files below are written under its `m_root`.
    TakingScene::SetUp();
    std::filesystem::create_directories(m_root + "/proc");
    // The `btime` line is the kernel's boot time. A test that wants a reboot rewrites this file
    // with another value.
    std::ofstream(m_root + "/proc/stat") << "cpu  1 2 3\nbtime 1700000000\n";
    std::filesystem::create_directories(m_root + "/sbin");
    // The stub appends its arguments one to a line and closes the run with `---`, so several runs
    // pile up in one file and can be counted. The arguments `-r`, `+1` and a message make four
    // lines. The stream creates a file without execute permission, which is why the mode is
    // changed afterwards.
    std::ofstream(m_root + "/sbin/shutdown") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> \"" << Recorded()
                                             << "\"; done\necho --- >> \"" << Recorded() << "\"\n";
    ::chmod((m_root + "/sbin/shutdown").c_str(), 0755);
  }
  std::string Recorded() const { return m_root + "/shutdown-arguments"; }
  // The argument vectors the stub was started with.
  std::vector<std::vector<std::string>> Runs() const {
    // Starts with one open run; each `---` closes it and opens the next. Four lines ending in
    // `---` therefore give two vectors, the second one empty.
    std::vector<std::vector<std::string>> runs(1);
    std::ifstream in(Recorded());
    for (std::string line; std::getline(in, line);) {
      if (line == "---")
        runs.emplace_back();
      else
        runs.back().push_back(line);
    }
    // Drops the run still open at the end. If the stub was never started there is no file, the
    // loop reads nothing, and the result is empty.
    runs.pop_back();
    return runs;
  }
  // Signed actions of the ids, in one file, each listed, relevant and received in full.
  void Actions(std::vector<std::uint64_t> const& ids, std::vector<std::string> const& headers = {}) {
    std::vector<std::string> messages{zln_test::TextMessage("30")};
    for (std::uint64_t const id : ids) messages.push_back(Action(id, headers, kStepScript));
    AddSignedFile("actions.fxf", messages);
    for (std::uint64_t const id : ids) Ready(id);
  }
  // Being listed and being received in full are separate conditions for an action to run. A test
  // that wants an incomplete message calls `Listed` alone.
  RelevantActionItem* Ready(std::uint64_t id) {
    RelevantActionItem* const item = Listed(id);
    List().Entry(IndexOf(id)).SetBeenReceived();
    return item;
  }
  // An id of 0 names no action, which makes it an ordinary walk down the list.
  void Pass(std::uint64_t actionId = 0, TimeInterval budget = kWholeWalk) { manager.DoWork(actionId, budget, busy); }
  // Since 0 stands for "nothing runs", the tests must not use it as an action id.
  std::uint64_t RunningId() const { return manager.RunningAction() != nullptr ? manager.RunningAction()->ActionId() : 0; }
  // Passes until an action runs, at most three (the first walk after start-up only takes
  // urgent ones); the running action's id, 0 for none.
  std::uint64_t Taken() {
    // The loop stops as soon as an action runs, because a further pass would advance that action
    // and might complete it before the test has looked.
    for (int i = 0; i < 3 && manager.RunningAction() == nullptr; ++i) Pass();
    return RunningId();
  }
  // Takes the running action away without playing its script to the end, so that a test can watch
  // what the next walk chooses.
  void Release() { manager.SetActiveAction(nullptr); }
  // The flags are added to those already there, while the status code is replaced. The waiting
  // flag is set in any case.
  void Record(std::uint64_t id, std::uint8_t code, std::uint16_t flags = 0) {
    SetState(id, [&](ActionState& state) {
      state.StateFlags |= ActionState::kWaiting | flags;
      state.Status = code;
    });
  }
  // The id must still be in the relevant set: the lookup's result is dereferenced unchecked, so an
  // action that has left the list must not be asked for.
  RelevantActionItem& Item(std::uint64_t id) { return *manager.FindRelevantActionInSet(IndexOf(id), id); }
  void Answer(std::unique_ptr<UIData> answer) { queue.answers.push_back(std::move(answer)); }
};

// ---- The walk

TEST_F(ServicePass, ANamedActionThatMayNotRunMakesTheWalkTakeNothingElse) {
  Actions({31, 32, 33});
  // The hold keeps 32 from running although it is listed and received, and the walk must not fall
  // back on 31 or 33.
  Item(32).held = true;
  // A budget of zero would end an ordinary walk after its first timed item. Here it must not
  // matter, because a named action is looked for through the whole list.
  Pass(32, TimeInterval(0));
  EXPECT_EQ(manager.RunningAction(), nullptr);
  EXPECT_TRUE(readiness.calls.empty()) << "31 and 33 are not tried";
  EXPECT_TRUE(manager.ScanningHighPriority()) << "the whole list was walked without a time limit";
  EXPECT_EQ(manager.WalkPosition(), manager.RelevantActions().begin());
  Item(32).held = false;
  Pass(32, TimeInterval(0));
  EXPECT_EQ(RunningId(), 32u) << "the named action is tried before the ones ahead of it";
}

TEST_F(ServicePass, AfterNewContentAnUrgentActionGoesFirstAndTheNextWalkTakesTheOthers) {
  Actions({31});
  AddSignedFile("urgent.fxf", {Action(32, {"X-Corvane-Urgent: true"}, kStepScript)});
  Ready(32);
  // Makes sure that the header really became the urgent mark, on which the order tested below
  // depends.
  ASSERT_TRUE(List().Entry(IndexOf(32)).Flag(kMessageUrgent));
  manager.SetScanForHighPriorityActions();
  Pass();
  EXPECT_EQ(RunningId(), 32u);
  Release();
  // Needs more than a single pass if the next walk still looks for urgent actions, hence `Taken`
  // and not `Pass`.
  EXPECT_EQ(Taken(), 31u);
}

TEST_F(ServicePass, ABudgetSpentEndsThePassAndTheNextGoesOnWhereItStopped) {
  Actions({31, 32});
  Pass();  // the first walk after start-up takes urgent actions only
  ASSERT_TRUE(manager.ScanningHighPriority());
  // Code 213 is not looked at again, so the walk gets past 31 without running it and then reaches
  // the time test. With a zero budget it stops there, and the pass after it goes on at 32.
  Record(31, 213);
  Pass(0, TimeInterval(0));
  EXPECT_EQ(manager.RunningAction(), nullptr) << "the time test ends the pass after the first item";
  Pass();
  EXPECT_EQ(RunningId(), 32u);
}

TEST_F(ServicePass, AHeldItemIsPassedOverWithoutTheTimeTest) {
  Actions({31, 32});
  Pass();
  // A held item is skipped before the clock is looked at, so even with a zero budget the same pass
  // still reaches 32. In the test above, a recorded state in the same place used the budget up.
  Item(31).held = true;
  Pass(0, TimeInterval(0));
  EXPECT_EQ(RunningId(), 32u);
}

// `taken` says whether the readiness check was reached at all, not whether the action went on to
// run.
struct RecordedCase {
  char const* name;
  std::uint8_t code;
  bool offer;
  bool retryHashMismatch;
  bool taken;
};
void PrintTo(RecordedCase const& c, std::ostream* out) { *out << c.name; }

class RecordedStates : public ServicePass, public ::testing::WithParamInterface<RecordedCase> {};

TEST_P(RecordedStates, DecideWhetherTheActionIsLookedAtAgain) {
  RecordedCase const& c = GetParam();
  // The option is shared by the whole test program, so it is set back to true at the end, whatever
  // the row chose.
  MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch, c.retryHashMismatch);
  Actions({31});
  if (c.offer) List().Entry(IndexOf(31)).SetOffer(true);
  Record(31, c.code);
  // One pass would not do, since the first walk after start-up takes urgent actions only and would
  // leave `calls` empty for the wrong reason.
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_EQ(!readiness.calls.empty(), c.taken);
  MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch, true);
}

// Code 236 is looked at again only while the option is on, and 219 only for an offer. With the
// option on and no offer, 213 and 225 are final, while 1 is tried again.
INSTANTIATE_TEST_SUITE_P(
    Table, RecordedStates,
    ::testing::Values(RecordedCase{"HashMismatchWhileRetrying", 236, false, true, true},
                      RecordedCase{"HashMismatchWithoutRetrying", 236, false, false, false},
                      RecordedCase{"CancelledOfferIsOfferedAgain", 219, true, true, true},
                      RecordedCase{"CancelledActionIsNot", 219, false, true, false},
                      RecordedCase{"DownloadJobFailedNever", 213, false, true, false},
                      RecordedCase{"UIErrorNever", 225, false, true, false},
                      RecordedCase{"ActivationFalseAlways", 1, false, true, true}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ServicePass, AnAcceptedOfferIsNotOfferedAgainAfterItsCancel) {
  Actions({31});
  List().Entry(IndexOf(31)).SetOffer(true);
  // The code is the 219 that lets a cancelled offer be offered again in the table above. The
  // accepted flag alone turns the outcome round.
  Record(31, 219, ActionState::kOfferAccepted);
  EXPECT_EQ(Taken(), 0u);
}

TEST_F(ServicePass, AMessageNoLongerRelevantLeavesTheListAndTheUsers) {
  Actions({31});
  MessageLocation& location = List().Entry(IndexOf(31));
  location.SetOffer(true);
  // Relevance is withdrawn after the item was listed, so the manager has to notice it during a
  // walk and drop the item itself.
  location.SetRelevant(false, IndexOf(31), 0);
  Pass();
  Pass();
  EXPECT_TRUE(manager.RelevantActions().empty());
  // The listed mark is cleared together with the item. An action that failed for good, in the next
  // test, loses its item but keeps the mark.
  EXPECT_EQ(location.Marks() & kMarkRelevantActionListed, 0);
  // A fatal assertion, because the next line indexes the first element.
  ASSERT_EQ(Queued<UIRemoveOfferData>().size(), 1u);
  EXPECT_EQ(Queued<UIRemoveOfferData>()[0]->id, 31u);
  EXPECT_EQ(Queued<UIRemoveActionData>().size(), 1u);
}

TEST_F(ServicePass, AnActionThatFailedForGoodLeavesTheListButKeepsItsMark) {
  Actions({31});
  SetState(31, [](ActionState& state) { state.StateFlags |= ActionState::kRetriesExhausted; });
  Pass();
  Pass();
  EXPECT_TRUE(manager.RelevantActions().empty());
  EXPECT_NE(List().Entry(IndexOf(31)).Marks() & kMarkRelevantActionListed, 0);
}

TEST_F(ServicePass, AMessageNotReceivedInFullIsPassedOver) {
  Actions({31});
  AddSignedFile("partial.fxf", {Action(32, {}, kStepScript)});
  // `Listed` without `SetBeenReceived`: the message is relevant and in the list, but not complete.
  Listed(32);
  Pass();
  EXPECT_EQ(Taken(), 31u);
  Release();
  for (int i = 0; i < 3; ++i) Pass();
  // Action 31 may be taken again after its release, so the test asks only that 32 is never the one
  // running.
  EXPECT_NE(RunningId(), 32u);
}

TEST_F(ServicePass, ABlockedManagerReadsAnswersButTakesNothing) {
  Actions({31});
  Pass();
  // The logout is what leads to the block here. The message queued behind it proves through its
  // log line that answers are still read.
  Answer(std::make_unique<UIUserLogoutData>());
  Answer(std::make_unique<UIErrorMessageData>(1, "no glyphs"));
  Pass();
  EXPECT_EQ(manager.RunningAction(), nullptr);
  Pass();
  EXPECT_TRUE(busy.blocked.load());
  Instant until;
  EXPECT_TRUE(manager.ActionBlocked(until));
  EXPECT_TRUE(Logged("UI FontError -- no glyphs")) << "answers are read while blocked";
  // Action 31 is still ready, so an empty result in this pass comes from the block and not from a
  // lack of work.
  Pass();
  EXPECT_EQ(manager.RunningAction(), nullptr);
}

TEST_F(ServicePass, TheRunningActionIsAdvancedAndCompletedBeforeAnythingElse) {
  Actions({31, 32});
  ASSERT_EQ(Taken(), 31u);
  // The bound of 20 passes turns a script that never ends into a failed expectation instead of a
  // hanging test.
  for (int i = 0; i < 20 && manager.RunningAction() != nullptr; ++i) Pass();
  EXPECT_EQ(manager.RunningAction(), nullptr) << "the script ended and the action was completed";
  EXPECT_EQ(Taken(), 32u);
}

// ---- The users' answers

// Answers come from users' processes: one naming an action or offer that is not listed (any more)
// changes nothing, and the answers after it are still handled.
TEST_F(ServicePass, AnswersNamingNoListedActionAreSkipped) {
  struct NoOffers : ActionOffersPort {
    void RemoveAdviceIndices(std::uint32_t, std::uint32_t) override {}
    void OfferAccepted(MessageLocation const&, std::uint32_t) override {}
  } offerManager;
  Actions({31});
  ActionManagerServices services = manager.Services();
  // The services hold a plain pointer to the local double, so it has to stay alive for the passes
  // below.
  services.offerManager = &offerManager;
  manager.SetServices(services);
  // The ids 999, 998 and 997 belong to no listed action. The error message comes last on purpose:
  // its log line shows that the three before it did not stop the reading.
  Answer(std::make_unique<UISetRunAtTimeData>(999, TimeObject(Instant(1'800'000'000'000'000), TimeZone(0))));
  Answer(std::make_unique<UIActionRetryData>(998, "alice"));
  Answer(std::make_unique<UIChangeActionConstraintData>(997, 217, 0));
  Answer(std::make_unique<UIErrorMessageData>(1, "still read"));
  Pass();
  EXPECT_TRUE(Logged("UI FontError -- still read"));
  EXPECT_EQ(Taken(), 31u);
}


// A user's request to run an offer again releases it only while its retry delay holds it.
TEST_F(ServicePass, ARetryRequestReleasesOnlyAnOfferInItsRetryDelay) {
  struct NoOffers : ActionOffersPort {
    void RemoveAdviceIndices(std::uint32_t, std::uint32_t) override {}
    void OfferAccepted(MessageLocation const&, std::uint32_t) override {}
  } offerManager;
  Actions({31, 32});
  ActionManagerServices services = manager.Services();
  services.offerManager = &offerManager;
  manager.SetServices(services);
  Release();
  Item(31).held = true;
  Item(32).held = true;
  // Both items are held and both get the same request; they differ only in the recorded code, 6
  // against 5. It is therefore the code, not the hold, that decides whether the request is granted
  // and 0x8000 is set.
  Record(31, 6);
  Record(32, 5);
  Answer(std::make_unique<UIActionRetryData>(31, "alice"));
  Answer(std::make_unique<UIActionRetryData>(32, "alice"));
  Pass();
  EXPECT_TRUE(Item(31).childUIRequest);
  EXPECT_NE(State(31).StateFlags & 0x8000, 0);
  EXPECT_FALSE(Item(32).childUIRequest);
  EXPECT_EQ(State(32).StateFlags & 0x8000, 0);
}

TEST_F(ServicePass, AnswersAreHandledByTheirType) {
  Actions({31, 32, 33, 34});
  List().Entry(IndexOf(31)).SetOffer(true);
  // Held beforehand, so that the release by the accepted offer can be seen.
  Item(31).held = true;
  Item(34).held = true;
  Record(34, 6);
  // The arguments are positional and mostly empty. What this test relies on is the id and the two
  // fields set afterwards.
  auto offer = std::make_unique<UIOfferData>(31, "", "", "", "", "", "", "", false, false, false, true, false, 0, "", 0,
                                             Instant(0), 0, "", std::vector<std::string>{}, Instant(0));
  offer->acceptedByUser = true;
  offer->childUIAccepted = true;
  Answer(std::move(offer));
  auto cancel = std::make_unique<UIActionData>();
  cancel->actionID = 32;
  cancel->cancelled = true;
  Answer(std::move(cancel));
  Answer(std::make_unique<UIChangeActionConstraintData>(33, 217, 0));
  // The change to be ignored comes second on purpose: if it were recorded by mistake, 99 would
  // replace the 217 written just before.
  Answer(std::make_unique<UIChangeActionConstraintData>(33, 99, 1));
  Answer(std::make_unique<UIErrorMessageData>(2, "bad bytes"));
  // Kinds 1 and 2 are logged under their own names, as FontError and TranscodeError, while kind 3
  // is dropped silently.
  Answer(std::make_unique<UIErrorMessageData>(3, "ignored kind"));
  Answer(std::make_unique<UIRemindIntervalData>(TimeInterval(7'200'000'000)));
  Answer(std::make_unique<UISetRunAtTimeData>(33, TimeObject(Instant(1'800'000'000'000'000), TimeZone(0))));
  Answer(std::make_unique<UISignalData<UIDataKind::StartQuietModeData>>());
  Pass();

  EXPECT_FALSE(Item(31).held);
  EXPECT_TRUE(Item(31).childUIRequest);
  EXPECT_NE(State(31).StateFlags & ActionState::kOfferAccepted, 0);
  EXPECT_TRUE(List().Entry(IndexOf(31)).Flag(kMessageBeenAccepted));
  EXPECT_EQ(Code(32), 219);
  EXPECT_TRUE(Constrained(32));
  EXPECT_EQ(Code(33), 217) << "only a change with command 0 is recorded";
  EXPECT_TRUE(Logged("TranscodeError -- bad bytes"));
  EXPECT_FALSE(Logged("ignored kind"));
  // The chosen run time is not kept in the list item but in the message's notation, so it is read
  // back from there.
  NotationReference notation(List().Entry(IndexOf(33)));
  EXPECT_EQ(notation->ActionTime(), Instant(1'800'000'000'000'000));
}

TEST_F(ServicePass, AnAnswerWhoseHandlingFailsDropsThatAnswerOnly) {
  Actions({31});
  // Offer 999 is not listed, so accepting it cannot succeed. The error message behind it must
  // still be handled in the same pass.
  auto unknown = std::make_unique<UIOfferData>(999, "", "", "", "", "", "", "", false, false, false, true, false, 0, "",
                                               0, Instant(0), 0, "", std::vector<std::string>{}, Instant(0));
  unknown->acceptedByUser = true;
  Answer(std::move(unknown));
  Answer(std::make_unique<UIErrorMessageData>(1, "after the failure"));
  Pass();
  EXPECT_TRUE(Logged("UI FontError -- after the failure"));
}

// The history keeps who answered: the accepting user of an action's request and of an offer, and
// the user who cancelled, for the run the answer leads to (the first, before any run).
TEST_F(ServicePass, TheHistoryNamesTheUserWhoAnswered) {
  Actions({31, 32, 33, 34}, {"Action-UI-1: 1, 1, 1", "Action-UI-Name: Patch"});
  Pass();
  ASSERT_NE(manager.History(), nullptr);
  List().Entry(IndexOf(33)).SetOffer(true);
  // Action 31 gets no entry here, yet its details are read below, so the manager has to have made
  // that entry itself.
  for (std::uint64_t const id : {32ull, 33ull, 34ull})
    manager.History()->CreatePerActionData(id, UTF8Ref("issuer"), Instant(0), UTF8Ref("Patch"), UTF8Ref(""),
                                           UTF8Ref(""), UTF8Ref(""), true, false, false, false, UTF8Ref(""));
  auto accept = std::make_unique<UIActionData>();
  accept->actionID = 31;
  accept->userAccepted = true;
  accept->respondingUser = "alice";
  Answer(std::move(accept));
  auto cancel = std::make_unique<UIActionData>();
  cancel->actionID = 32;
  cancel->cancelled = true;
  cancel->respondingUser = "bob";
  Answer(std::move(cancel));
  auto offer = std::make_unique<UIOfferData>(33, "", "", "", "", "", "", "", false, false, false, true, false, 0, "", 0,
                                             Instant(0), 0, "", std::vector<std::string>{}, Instant(0));
  offer->acceptedByUser = true;
  offer->acceptingUser = "carol";
  Answer(std::move(offer));
  // Answered automatically for nobody: no user's response, so an earlier one stays.
  manager.History()->UpdatePerActionInstantiationUserResponse(34, 1, kActionCancelled, UTF8Ref("dave"));
  auto automatic = std::make_unique<UIActionData>();
  automatic->actionID = 34;
  automatic->userAccepted = true;
  automatic->noUser = true;
  Answer(std::move(automatic));
  Pass();
  struct Expected {
    std::uint64_t id;
    char const* user;
    ActionUserResponse response;
  };
  for (Expected const expected : {Expected{31, "alice", kActionAccepted}, Expected{32, "bob", kActionCancelled},
                                  Expected{33, "carol", kActionAccepted}}) {
    // Declared inside the loop so that a row starts with empty details and cannot pass on what an
    // earlier read left behind.
    ActionHistoryDetails details;
    ASSERT_TRUE(manager.History()->ReadActionHistoryDetails(expected.id, 1, details)) << expected.id;
    EXPECT_EQ(std::string(AsStringView(details.UserName.Ref())), expected.user) << expected.id;
    EXPECT_EQ(details.Response, expected.response) << expected.id;
  }
  ActionHistoryDetails details;
  ASSERT_TRUE(manager.History()->ReadActionHistoryDetails(34, 1, details));
  EXPECT_EQ(std::string(AsStringView(details.UserName.Ref())), "dave");
  EXPECT_EQ(details.Response, kActionCancelled);
}

TEST_F(ServicePass, AnAcceptedActionIsConfirmedOnTheNextTake) {
  Actions({31}, {"Action-UI-1: 1, 1, 1", "Action-UI-Name: Patch"});
  // The headers make the action ask the user first. It ends up held and not running, so `Taken`
  // gives 0 until an answer arrives.
  Pass();
  EXPECT_EQ(Taken(), 0u) << "prompted and held";
  EXPECT_TRUE(Item(31).held);
  auto accept = std::make_unique<UIActionData>();
  accept->actionID = 31;
  accept->userAccepted = true;
  Answer(std::move(accept));
  Pass();
  // The answer is kept as a bit in the recorded state and the hold is lifted. After that `Taken`
  // gives 31, where it gave 0 before the answer.
  EXPECT_NE(State(31).StateFlags & kUserAccepted, 0);
  EXPECT_FALSE(Item(31).held);
  EXPECT_EQ(Taken(), 31u);
}

TEST_F(ServicePass, AnAcceptedRestartIsStagedAndTheFirstRestartWins) {
  Actions({31, 32});
  auto restart = std::make_unique<UIActionData>();
  restart->actionID = 31;
  restart->userAccepted = true;
  restart->postActionCommand = 28;
  Answer(std::move(restart));
  auto shutdown = std::make_unique<UIActionData>();
  shutdown->actionID = 32;
  shutdown->userAccepted = true;
  shutdown->postActionCommand = 29;
  // Answers are handled in the order they were queued, so the restart (28) of action 31 is staged
  // first and the shutdown (29) of 32 must not replace it.
  Answer(std::move(shutdown));
  Item(31).held = true;
  Item(32).held = true;
  Pass();
  EXPECT_EQ(manager.StagedRestart().actionId, 31u);
  EXPECT_EQ(manager.StagedRestart().commandType, 28u);
  // The walk found no accepted action left: restart-only mode.
  EXPECT_TRUE(manager.RestartOnlyState());
  // Entering the mode uses up the staged request: its data can still be read, but it no longer
  // counts as staged.
  EXPECT_FALSE(manager.RestartStaged());
  EXPECT_EQ(reports.forced, 1);
  EXPECT_TRUE(MacintoshPlatform::IsAnyRestartPending());
}

// ---- Restart-only mode

struct RestartCase {
  char const* name;
  std::uint32_t type;
  bool forced;
  // The expected arguments without the program's own name, since the stub writes only what `"$@"`
  // holds.
  std::vector<std::string> arguments;
};
void PrintTo(RestartCase const& c, std::ostream* out) { *out << c.name; }

// Serves both the table and the plain tests further down. `GetParam` may be called only from the
// former, because a TEST_F case has no parameter.
class RestartOnly : public ServicePass, public ::testing::WithParamInterface<RestartCase> {
 protected:
  // Action 42 taken for the restart or shutdown, nobody logged in.
  void Enter(std::uint32_t type, bool forced) {
    Actions({42});
    // Without this mark the next pass would leave the mode at once with "invalid ActionID", as a
    // test below shows.
    List().Entry(IndexOf(42)).SetBeenTargeted();
    // A fatal assertion in a helper returns from the helper only; the calling test carries on
    // after it.
    ASSERT_TRUE(Take(42, &Item(42), true, type, false, forced));
    ASSERT_TRUE(manager.RestartOnlyState());
  }
};

TEST_P(RestartOnly, RunsTheShutdownProgramOnceWithTheMessage) {
  RestartCase const& c = GetParam();
  Enter(c.type, c.forced);
  // Counted after `Enter`, because taking the action may already have forced a report. Only the
  // difference made by the passes is judged.
  int const forcedBefore = reports.forced;
  Pass();
  EXPECT_GT(reports.forced, forcedBefore) << "the final report is forced before the first attempt";
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0], c.arguments);
  // Index 2 is the message, so the log must carry the same text that was handed to the shutdown
  // program.
  EXPECT_TRUE(Logged(c.arguments[2]));
  EXPECT_TRUE(busy.blocked.load());
  Pass();
  // The second pass follows at once, well inside the 90 seconds, and the mode stays on without
  // starting the program again.
  EXPECT_EQ(Runs().size(), 1u) << "no second attempt within 90 seconds";
  EXPECT_EQ(reports.forced, forcedBefore + 1) << "the final report is forced once";
  EXPECT_EQ(manager.RunningAction(), nullptr);
}

// `-r` restarts and `-h` halts, and `+1` is the delay in minutes. The force count appears in the
// message only when the restart was taken as forced.
INSTANTIATE_TEST_SUITE_P(
    Table, RestartOnly,
    ::testing::Values(RestartCase{"Restart", 28, false, {"-r", "+1", "Zelnor Restart from ActionID 42"}},
                      RestartCase{"Shutdown", 29, false, {"-h", "+1", "Zelnor Shutdown from ActionID 42"}},
                      RestartCase{"ForcedRestart", 28, true, {"-r", "+1", "Zelnor Restart (Force count:1) from ActionID 42"}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(RestartOnly, ModeEndsWhenNoRestartIsPendingAnyMore) {
  Enter(28, false);
  // The computer booted again: the recorded boot time is not this boot's.
  std::ofstream(m_root + "/proc/stat") << "cpu  1 2 3\nbtime 1700009999\n";
  Pass();
  EXPECT_TRUE(Logged("Exiting restart only state; no restart pending"));
  EXPECT_FALSE(manager.RestartOnlyState());
  EXPECT_TRUE(Runs().empty());
}

TEST_F(RestartOnly, ModeEndsForAnActionThatWasNeverTargeted) {
  Actions({42});
  // The targeted mark is left out on purpose. The mode is entered all the same, and only the next
  // pass finds the id invalid.
  ASSERT_TRUE(Take(42, &Item(42), true, 28));
  Pass();
  EXPECT_TRUE(Logged("Exiting restart only state; invalid ActionID: 42"));
  EXPECT_FALSE(manager.RestartOnlyState());
  // Leaving the mode must lift the block too, or the manager would go on taking nothing.
  EXPECT_FALSE(busy.blocked.load());
  EXPECT_TRUE(Runs().empty());
}

TEST_F(RestartOnly, ALoggedInUserGetsTheFirstAttemptAndNoSecondWithinTheWait) {
  Actions({42});
  List().Entry(IndexOf(42)).SetBeenTargeted();
  ASSERT_TRUE(Take(42, &Item(42), true, 28));
  // Set only after the action was taken, so that the login matters for the attempts and not for
  // entering the mode.
  login.local = true;
  Pass();
  EXPECT_EQ(Runs().size(), 1u);
  Pass();
  EXPECT_EQ(Runs().size(), 1u);
  // The mode stays on, so what holds back the second attempt is the wait and not an early exit.
  EXPECT_TRUE(manager.RestartOnlyState());
}

TEST_F(RestartOnly, ARestartTheScriptAskedForWithADelayWaitsWholeMinutes) {
  Actions({42}, {"Post-Action-Shutdown: restart 180"});
  List().Entry(IndexOf(42)).SetBeenTargeted();
  ASSERT_EQ(Taken(), 42u);
  // The script has to end before its restart is due, which takes several passes. The limit keeps a
  // script that never ends from blocking the run.
  for (int i = 0; i < 20 && !manager.RestartOnlyState(); ++i) Pass();
  ASSERT_TRUE(manager.RestartOnlyState());
  Pass();
  ASSERT_EQ(Runs().size(), 1u);
  ASSERT_EQ(Runs()[0].size(), 3u);
  EXPECT_EQ(Runs()[0][0], "-r");
  // The header gives seconds and the shutdown program takes minutes: 180 / 60 = 3.
  EXPECT_EQ(Runs()[0][1], "+3");
}

}  // namespace
}  // namespace taking_test
