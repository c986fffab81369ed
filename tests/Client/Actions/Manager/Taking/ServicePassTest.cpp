// The action manager's service pass over the stand-in relay's action site: which action a walk
// takes (a named one, urgent ones first after new content, recorded states that may or may not
// be looked at again, a blocked manager), the users' answers, and restart-only mode with the
// shutdown command run from a recording stub under the system root.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Actions/Manager/Manager/ActionPassServices.h"
#include "Client/Actions/Records/ActionHistoryDetails.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Records/BootMark.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Reports/SkipForChildUI.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/UIChannel/Offers/Port/ActionOffersPort.h"
#include "Client/UIChannel/UIActionItems.h"
#include "Client/UIChannel/UIAnswerItems.h"
#include "Client/UIChannel/UINoticeItems.h"
#include "tests/Client/Actions/Manager/Taking/TakingFixture.h"

namespace taking_test {

namespace {

constexpr char kStepScript[] = "// a step\r\n";
constexpr std::uint16_t kUserAccepted = 0x200;
constexpr std::uint16_t kWaitingForComputer = 0x1000;
constexpr std::uint16_t kAwaitedIsRestart = 0x2000;
// Long enough for any walk of these lists.
TimeInterval const kWholeWalk(60'000'000);
// Spent before the pass begins, however fast the walk: a pass ends once its stopwatch shows more
// than its budget, and an optimised build examines an item in less than the stopwatch's
// microsecond, so a budget of 0 would not be spent after one item.
TimeInterval const kSpent(-1);

// The clock the manager and the child-UI guard read in the tests that set it.
Instant g_now(1'800'000'000'000'000);
Instant TestNow() { return g_now; }
void Advance(std::int64_t seconds) { g_now = g_now + TimeInterval::FromSeconds(seconds); }

// What the pass asks of the managers beside it, recorded.
class RecordingPass final : public ActionPassPort {
 public:
  void BalanceCpu() override { ++balanced; }
  bool AccelerateForUI() override { return accelerate; }
  void SetBypassSleep(bool bypass) override { bypassSleep = bypass; }
  void SetActionCompleted() override { ++completed; }
  void SendReportNow() override { ++sentNow; }
  void ClearRestartCommand() override { ++restartCommandCleared; }
  bool RestartAgent() override { return false; }
  bool FipsChangedSince(bool, int) override { return false; }
  void MakePageAvailable(std::string const& reference, std::string const& tab, std::uint32_t routing) override {
    pages.push_back(reference + "|" + tab + "|" + std::to_string(routing));
  }
  void ActiveEventTriggered(Instant time, std::uint32_t session) override {
    activity.push_back("active " + std::to_string(time.Microseconds()) + " " + std::to_string(session));
  }
  void IdleEventTriggered(Instant time, std::uint32_t session) override {
    activity.push_back("idle " + std::to_string(time.Microseconds()) + " " + std::to_string(session));
  }
  void LogOnEventTriggered(std::uint32_t session) override { activity.push_back("log on " + std::to_string(session)); }
  void LogOffEventTriggered(std::uint32_t session) override {
    activity.push_back("log off " + std::to_string(session));
  }
  bool accelerate = false;
  bool bypassSleep = false;
  int balanced = 0;
  int completed = 0;
  int sentNow = 0;
  int restartCommandCleared = 0;
  std::vector<std::string> pages;
  std::vector<std::string> activity;
};

class ServicePass : public TakingScene {
 protected:
  void SetUp() override {
    TakingScene::SetUp();
    std::filesystem::create_directories(m_root + "/proc");
    std::ofstream(m_root + "/proc/stat") << "cpu  1 2 3\nbtime 1700000000\n";
    std::filesystem::create_directories(m_root + "/sbin");
    std::ofstream(m_root + "/sbin/shutdown") << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> \"" << Recorded()
                                             << "\"; done\necho --- >> \"" << Recorded() << "\"\n";
    ::chmod((m_root + "/sbin/shutdown").c_str(), 0755);
    manager.SetPassServices(&pass);
    SkipForChildUI::ResetAll();
    g_now = Instant(1'800'000'000'000'000);
  }
  void TearDown() override {
    manager.SetClockForTesting(nullptr);
    SkipForChildUI::SetClock(nullptr);
    SkipForChildUI::ResetAll();
    TakingScene::TearDown();
  }
  static void SetNumeric(std::string const& name, std::uint32_t value) {
    ASSERT_TRUE(MacintoshPlatform::SetSettingValueNumeric(name, value));
    MacintoshPlatform::OptionCache::The().SetChanged(name);
  }
  std::string Recorded() const { return m_root + "/shutdown-arguments"; }
  // The argument vectors the stub was started with.
  std::vector<std::vector<std::string>> Runs() const {
    std::vector<std::vector<std::string>> runs(1);
    std::ifstream in(Recorded());
    for (std::string line; std::getline(in, line);) {
      if (line == "---")
        runs.emplace_back();
      else
        runs.back().push_back(line);
    }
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
  RelevantActionItem* Ready(std::uint64_t id) {
    RelevantActionItem* const item = Listed(id);
    List().Entry(IndexOf(id)).SetBeenReceived();
    return item;
  }
  void Pass(std::uint64_t actionId = 0, TimeInterval budget = kWholeWalk) { manager.DoWork(actionId, budget, busy); }
  std::uint64_t RunningId() const { return manager.RunningAction() != nullptr ? manager.RunningAction()->ActionId() : 0; }
  // Passes until an action runs, at most three (the first walk after start-up only takes
  // urgent ones); the running action's id, 0 for none.
  std::uint64_t Taken() {
    for (int i = 0; i < 3 && manager.RunningAction() == nullptr; ++i) Pass();
    return RunningId();
  }
  void Release() { manager.SetActiveAction(nullptr); }
  void Record(std::uint64_t id, std::uint8_t code, std::uint16_t flags = 0) {
    SetState(id, [&](ActionState& state) {
      state.StateFlags |= ActionState::kWaiting | flags;
      state.Status = code;
    });
  }
  RelevantActionItem& Item(std::uint64_t id) { return *manager.FindRelevantActionInSet(IndexOf(id), id); }
  void Answer(std::unique_ptr<UIData> answer) { queue.answers.push_back(std::move(answer)); }
  // The indices readiness was asked about, in order.
  std::vector<std::uint32_t> Examined() const {
    std::vector<std::uint32_t> indices;
    for (ScriptedReadiness::Call const& call : readiness.calls) indices.push_back(call.index);
    return indices;
  }
  bool WasExamined(std::uint64_t id) const {
    std::vector<std::uint32_t> const indices = Examined();
    return std::find(indices.begin(), indices.end(), IndexOf(id)) != indices.end();
  }
  RecordingPass pass;
};

// ---- The walk

TEST_F(ServicePass, ANamedActionThatMayNotRunMakesTheWalkTakeNothingElse) {
  Actions({31, 32, 33});
  Item(32).held = true;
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
  ASSERT_TRUE(List().Entry(IndexOf(32)).Flag(kMessageUrgent));
  manager.SetScanForHighPriorityActions();
  Pass();
  EXPECT_EQ(RunningId(), 32u);
  Release();
  EXPECT_EQ(Taken(), 31u);
}

TEST_F(ServicePass, ABudgetSpentEndsThePassAndTheNextGoesOnWhereItStopped) {
  Actions({31, 32});
  Pass();  // the first walk after start-up takes urgent actions only
  ASSERT_TRUE(manager.ScanningHighPriority());
  Record(31, 213);
  Pass(0, kSpent);
  EXPECT_EQ(manager.RunningAction(), nullptr) << "the time test ends the pass after the first item";
  Pass();
  EXPECT_EQ(RunningId(), 32u);
}

TEST_F(ServicePass, AHeldItemIsPassedOverWithoutTheTimeTest) {
  Actions({31, 32});
  Pass();
  Item(31).held = true;
  Pass(0, kSpent);
  EXPECT_EQ(RunningId(), 32u);
}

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
  MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch, c.retryHashMismatch);
  Actions({31});
  if (c.offer) List().Entry(IndexOf(31)).SetOffer(true);
  Record(31, c.code);
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_EQ(!readiness.calls.empty(), c.taken);
  MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_RetryHashMismatch, true);
}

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
  Record(31, 219, ActionState::kOfferAccepted);
  EXPECT_EQ(Taken(), 0u);
}

TEST_F(ServicePass, AMessageNoLongerRelevantLeavesTheListAndTheUsers) {
  Actions({31});
  MessageLocation& location = List().Entry(IndexOf(31));
  location.SetOffer(true);
  location.SetRelevant(false, IndexOf(31), 0);
  Pass();
  Pass();
  EXPECT_TRUE(manager.RelevantActions().empty());
  EXPECT_EQ(location.Marks() & kMarkRelevantActionListed, 0);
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
  Listed(32);
  Pass();
  EXPECT_EQ(Taken(), 31u);
  Release();
  for (int i = 0; i < 3; ++i) Pass();
  EXPECT_NE(RunningId(), 32u);
}

TEST_F(ServicePass, ABlockedManagerReadsAnswersButTakesNothing) {
  Actions({31});
  Pass();
  Answer(std::make_unique<UIUserLogoutData>());
  Answer(std::make_unique<UIErrorMessageData>(1, "no glyphs"));
  Pass();
  EXPECT_EQ(manager.RunningAction(), nullptr);
  Pass();
  EXPECT_TRUE(busy.blocked.load());
  Instant until;
  EXPECT_TRUE(manager.ActionBlocked(until));
  EXPECT_TRUE(Logged("UI FontError -- no glyphs")) << "answers are read while blocked";
  Pass();
  EXPECT_EQ(manager.RunningAction(), nullptr);
}

TEST_F(ServicePass, TheRunningActionIsAdvancedAndCompletedBeforeAnythingElse) {
  Actions({31, 32});
  ASSERT_EQ(Taken(), 31u);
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
  services.offerManager = &offerManager;
  manager.SetServices(services);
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
  Item(31).held = true;
  Item(34).held = true;
  Record(34, 6);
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
  Answer(std::make_unique<UIChangeActionConstraintData>(33, 99, 1));
  Answer(std::make_unique<UIErrorMessageData>(2, "bad bytes"));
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
  NotationReference notation(List().Entry(IndexOf(33)));
  EXPECT_EQ(notation->ActionTime(), Instant(1'800'000'000'000'000));
}

// The answers of a pass whose effects lie outside the list: the remind settings, the UI start
// and end lines, and the debug line for a type the pass does not know.
TEST_F(ServicePass, TheOtherAnswersReachTheirOwners) {
  std::string const debugLog = m_root + "/debug.log";
  EMsg::Configure(10000, 1 << 20, FileLocation(UTF8Ref(debugLog)));
  Answer(std::make_unique<UIRemindTimeData>(TimeObject(Instant(1'900'000'000'000'000), TimeZone(0))));
  Answer(std::make_unique<UIRemindIntervalData>(TimeInterval(7'200'500'000)));
  Answer(std::make_unique<UIUserLoginData>(IOChannelStatus{}, "alice"));
  Answer(std::make_unique<UISessionErrorData>(IOChannelStatus{}, "bob"));
  Answer(std::make_unique<UISignalData<UIDataKind::StartQuietModeData>>());
  Pass();
  EMsg::Configure(0, 0, FileLocation());
  Instant remind;
  ASSERT_TRUE(MacintoshPlatform::OptionsManager::GetPostponedActionRemindTime(remind));
  EXPECT_EQ(remind, Instant(1'900'000'000'000'000));
  EXPECT_EQ(MacintoshPlatform::OptionsManager::GetPostponedActionRemindIntervalSeconds(), 7200u) << "whole seconds";
  EXPECT_TRUE(Logged("User interface process started for user 'alice'"));
  EXPECT_TRUE(Logged("User interface session ended for user 'bob'"));
  std::ifstream in(debugLog);
  std::string const written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(written.find("Unexpected UI message"), std::string::npos) << written;
}

TEST_F(ServicePass, ASkipForTheChildUIIsADebugLineOnlyAtTheHighestDetail) {
  std::string const debugLog = m_root + "/debug.log";
  Actions({31});
  Pass();
  pass.accelerate = true;
  EMsg::Configure(9999, 1 << 20, FileLocation(UTF8Ref(debugLog)));
  Pass();
  EMsg::Configure(10000, 1 << 20, FileLocation(UTF8Ref(debugLog)));
  Pass();
  EMsg::Configure(0, 0, FileLocation());
  std::ifstream in(debugLog);
  std::string const written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t const first = written.find("Skipping action 31 for child UI acceleration.");
  ASSERT_NE(first, std::string::npos) << written;
  EXPECT_EQ(written.find("Skipping action 31 for child UI acceleration.", first + 1), std::string::npos)
      << "once, from the pass at detail 10000";
  EXPECT_EQ(manager.RunningAction(), nullptr);
}

TEST_F(ServicePass, AnAnswerWhoseHandlingFailsDropsThatAnswerOnly) {
  Actions({31});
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
  Pass();
  EXPECT_EQ(Taken(), 0u) << "prompted and held";
  EXPECT_TRUE(Item(31).held);
  auto accept = std::make_unique<UIActionData>();
  accept->actionID = 31;
  accept->userAccepted = true;
  Answer(std::move(accept));
  Pass();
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
  Answer(std::move(shutdown));
  Item(31).held = true;
  Item(32).held = true;
  Pass();
  EXPECT_EQ(manager.StagedRestart().actionId, 31u);
  EXPECT_EQ(manager.StagedRestart().commandType, 28u);
  // The walk found no accepted action left: restart-only mode.
  EXPECT_TRUE(manager.RestartOnlyState());
  EXPECT_FALSE(manager.RestartStaged());
  EXPECT_EQ(reports.forced, 1);
  EXPECT_TRUE(MacintoshPlatform::IsAnyRestartPending());
}

// ---- Restart-only mode

struct RestartCase {
  char const* name;
  std::uint32_t type;
  bool forced;
  std::vector<std::string> arguments;
};
void PrintTo(RestartCase const& c, std::ostream* out) { *out << c.name; }

class RestartOnly : public ServicePass, public ::testing::WithParamInterface<RestartCase> {
 protected:
  // Action 42 taken for the restart or shutdown, nobody logged in.
  void Enter(std::uint32_t type, bool forced) {
    Actions({42});
    List().Entry(IndexOf(42)).SetBeenTargeted();
    ASSERT_TRUE(Take(42, &Item(42), true, type, false, forced));
    ASSERT_TRUE(manager.RestartOnlyState());
  }
};

TEST_P(RestartOnly, RunsTheShutdownProgramOnceWithTheMessage) {
  RestartCase const& c = GetParam();
  Enter(c.type, c.forced);
  int const forcedBefore = reports.forced;
  Pass();
  EXPECT_GT(reports.forced, forcedBefore) << "the final report is forced before the first attempt";
  ASSERT_EQ(Runs().size(), 1u);
  EXPECT_EQ(Runs()[0], c.arguments);
  EXPECT_TRUE(Logged(c.arguments[2]));
  EXPECT_TRUE(busy.blocked.load());
  Pass();
  EXPECT_EQ(Runs().size(), 1u) << "no second attempt within 90 seconds";
  EXPECT_EQ(reports.forced, forcedBefore + 1) << "the final report is forced once";
  EXPECT_EQ(manager.RunningAction(), nullptr);
}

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
  ASSERT_TRUE(Take(42, &Item(42), true, 28));
  Pass();
  EXPECT_TRUE(Logged("Exiting restart only state; invalid ActionID: 42"));
  EXPECT_FALSE(manager.RestartOnlyState());
  EXPECT_FALSE(busy.blocked.load());
  EXPECT_TRUE(Runs().empty());
}

TEST_F(RestartOnly, ALoggedInUserGetsTheFirstAttemptAndNoSecondWithinTheWait) {
  Actions({42});
  List().Entry(IndexOf(42)).SetBeenTargeted();
  ASSERT_TRUE(Take(42, &Item(42), true, 28));
  login.local = true;
  Pass();
  EXPECT_EQ(Runs().size(), 1u);
  Pass();
  EXPECT_EQ(Runs().size(), 1u);
  EXPECT_TRUE(manager.RestartOnlyState());
}

TEST_F(RestartOnly, ARestartTheScriptAskedForWithADelayWaitsWholeMinutes) {
  Actions({42}, {"Post-Action-Shutdown: restart 180"});
  List().Entry(IndexOf(42)).SetBeenTargeted();
  ASSERT_EQ(Taken(), 42u);
  for (int i = 0; i < 20 && !manager.RestartOnlyState(); ++i) Pass();
  ASSERT_TRUE(manager.RestartOnlyState());
  Pass();
  ASSERT_EQ(Runs().size(), 1u);
  ASSERT_EQ(Runs()[0].size(), 3u);
  EXPECT_EQ(Runs()[0][0], "-r");
  EXPECT_EQ(Runs()[0][1], "+3");
}

// ---- What the walk keeps

// Waiting for the computer's restart keeps an action listed even when it failed for good: the
// walk takes it again to carry the restart out.
TEST_F(ServicePass, AnActionWaitingForARestartStaysListedEvenWhenItFailedForGood) {
  Actions({31, 32});
  Pass();
  for (std::uint64_t const id : {31ull, 32ull})
    List().Entry(IndexOf(id)).SetBeenTargeted();
  SetState(31, [](ActionState& state) { state.StateFlags |= ActionState::kRetriesExhausted; });
  SetState(32, [](ActionState& state) {
    state.StateFlags |= ActionState::kRetriesExhausted | kWaitingForComputer | kAwaitedIsRestart;
  });
  Pass();
  EXPECT_TRUE(manager.RestartOnlyState()) << "32 was taken for its restart";
  EXPECT_EQ(manager.StagedRestart().actionId, 32u);
  EXPECT_EQ(manager.StagedRestart().commandType, 28u);
  ASSERT_EQ(manager.RelevantActions().size(), 1u) << "31 failed for good and left the list";
  EXPECT_EQ(manager.RelevantActions().front().actionId, 32u);
}

// Only a group whose sub-action position is set logs its end.
TEST_F(ServicePass, AGroupThatIsNoLongerRelevantLogsItsEndOnlyWhenUnderWay) {
  AddSignedFile("groups.fxf", {Group(40, {}, {41}), Group(50, {}, {51})});
  Ready(40);
  Ready(50);
  SetState(40, [](ActionState& state) { state.ActiveLineNumber = 1; });
  Pass();
  List().Entry(IndexOf(40)).SetRelevant(false, IndexOf(40), 0);
  List().Entry(IndexOf(50)).SetRelevant(false, IndexOf(50), 0);
  Pass();
  EXPECT_TRUE(Logged("(action:40) ending group action (no longer relevant)")) << LogText();
  EXPECT_FALSE(Logged("(action:50) ending group action"));
  EXPECT_TRUE(manager.RelevantActions().empty());
}

// The walk reads its clock only now and then; with budget left it passes every item that may not
// run and takes the one after them.
TEST_F(ServicePass, APassWithBudgetLeftWalksPastEveryActionThatMayNotRun) {
  std::vector<std::uint64_t> ids;
  for (std::uint64_t id = 61; id <= 80; ++id) ids.push_back(id);
  Actions(ids);
  Pass();
  for (std::uint64_t id = 61; id < 80; ++id) Record(id, 213);
  Pass();
  EXPECT_EQ(RunningId(), 80u);
}

TEST_F(ServicePass, AGroupUnderWayThatIsNoLongerRelevantEnds) {
  AddSignedFile("group.fxf", {Group(40, {}, {41, 42})});
  Ready(40);
  SetState(40, [](ActionState& state) {
    state.ActiveLineNumber = 2;
    state.LastActiveLineNumber = 1;
  });
  Pass();
  List().Entry(IndexOf(40)).SetRelevant(false, IndexOf(40), 0);
  Pass();
  EXPECT_TRUE(Logged("(action:40) ending group action (no longer relevant)")) << LogText();
  EXPECT_EQ(State(40).LastActiveLineNumber, 0) << "the group's state is inactive";
  EXPECT_TRUE(manager.RelevantActions().empty());
  EXPECT_EQ(Queued<UIRemoveActionData>().size(), 1u);
}

TEST_F(ServicePass, AnActionWaitingForAShutdownIsTakenForIt) {
  Actions({31});
  SetState(31, [](ActionState& state) { state.StateFlags |= kWaitingForComputer; });
  Pass();
  Pass();
  EXPECT_EQ(manager.StagedRestart().commandType, 29u) << "without the restart bit the computer shuts down";
  EXPECT_EQ(manager.RunningAction(), nullptr);
}

TEST_F(ServicePass, AScriptThatFailsAsksForNoRestart) {
  Actions({42}, {"Post-Action-Shutdown: restart"});
  SetState(42, [](ActionState&) {});
  List().Entry(IndexOf(42)).SetBeenTargeted();
  readiness.adjust = [](ActionData& data) { data.script = "continue if {false}\r\n"; };
  ASSERT_EQ(Taken(), 42u);
  for (int i = 0; i < 20 && manager.RunningAction() != nullptr; ++i) Pass();
  ASSERT_EQ(manager.RunningAction(), nullptr);
  EXPECT_EQ(pass.completed, 1) << "the evaluation is told of the completion";
  EXPECT_FALSE(manager.RestartOnlyState());
  EXPECT_EQ(State(42).StateFlags & kWaitingForComputer, 0);
  EXPECT_TRUE(Runs().empty());
}

// ---- The page a UI asked for and the users' activity

TEST_F(ServicePass, OnlyTheLastPageRequestOfAPassIsServedOnce) {
  Actions({31});
  Pass();
  EXPECT_TRUE(pass.pages.empty());
  Answer(std::make_unique<UILoadRequestData>("first.html", "Mine", 3));
  Answer(std::make_unique<UIErrorMessageData>(1, "between"));
  Answer(std::make_unique<UILoadRequestData>("second.html", "Technician", 4));
  Pass();
  EXPECT_EQ(pass.pages, (std::vector<std::string>{"second.html|Technician|4"}));
  EXPECT_TRUE(Logged("UI FontError -- between"));
  Pass();
  EXPECT_EQ(pass.pages.size(), 1u);
}

TEST_F(ServicePass, ActivityAnswersReachThePowerHistory) {
  Instant const at(1'700'000'000'000'000);
  Answer(std::make_unique<UIActivityTracking>(at, 101, 7));
  Answer(std::make_unique<UIActivityTracking>(at + TimeInterval::FromSeconds(5), 102, 7));
  Answer(std::make_unique<UIActivityTracking>(at, 103, 7));
  Answer(std::make_unique<UIActivityTrackingLogOff>(8));
  Answer(std::make_unique<UIActivityTrackingLogOn>(9));
  Pass();
  EXPECT_EQ(pass.activity, (std::vector<std::string>{"active 1700000000000000 7", "idle 1700000005000000 7",
                                                     "log off 8", "log on 9"}));
}

// ---- A child UI's acceleration

TEST_F(ServicePass, WhileAChildUIAcceleratesOnlyItsRequestsAndNewOffersAreExamined) {
  Actions({31, 32, 33});
  Pass();  // the first walk takes urgent actions only
  List().Entry(IndexOf(32)).SetOffer(true);
  Item(33).childUIRequest = true;
  pass.accelerate = true;
  Pass();
  EXPECT_TRUE(WasExamined(32)) << "an offer not accepted yet is examined";
  EXPECT_TRUE(Item(32).held) << "and offered";
  Pass();
  EXPECT_FALSE(WasExamined(31)) << "an ordinary action is passed over";
  EXPECT_EQ(RunningId(), 33u);
}

struct SkipCase {
  char const* name;
  int passesFirst;
  std::int64_t minutesLater;
  bool taken;
};
void PrintTo(SkipCase const& c, std::ostream* out) { *out << c.name; }

class ChildUISkips : public ServicePass, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(ChildUISkips, EndAfterAHundredAndFiveMinutes) {
  SkipCase const& c = GetParam();
  SkipForChildUI::SetClock(&TestNow);
  Actions({31});
  Pass();
  pass.accelerate = true;
  for (int i = 0; i < c.passesFirst; ++i) Pass();
  ASSERT_EQ(manager.RunningAction(), nullptr);
  Advance(c.minutesLater * 60);
  Pass();
  EXPECT_EQ(RunningId() == 31u, c.taken);
}

INSTANTIATE_TEST_SUITE_P(Table, ChildUISkips,
                         ::testing::Values(SkipCase{"AHundredWithinFiveMinutes", 100, 4, false},
                                           SkipCase{"FiveMinutesWithFewerThanAHundred", 60, 6, false},
                                           SkipCase{"AHundredAndFiveMinutes", 100, 5, true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST_F(ServicePass, AnEndedAccelerationStartsTheSkipsAgain) {
  SkipForChildUI::SetClock(&TestNow);
  Actions({31});
  Pass();
  pass.accelerate = true;
  for (int i = 0; i < 100; ++i) Pass();
  Advance(5 * 60);
  Item(31).held = true;
  pass.accelerate = false;
  Pass();
  Item(31).held = false;
  pass.accelerate = true;
  Pass();
  EXPECT_EQ(manager.RunningAction(), nullptr) << "a new run of skips began";
}

// ---- The force and group-filter flags of an answer

TEST_F(ServicePass, AnEndUserRequestAnsweredForTheGroupLetsTheActionStart) {
  manager.SetClockForTesting(&TestNow);
  Actions({31}, {"Action-UI-End-User-Group: staff"});
  readiness.adjust = [](ActionData& data) { data.userRequirementRequireUser = true; };
  Pass();
  Pass();
  EXPECT_EQ(manager.RunningAction(), nullptr);
  ASSERT_EQ(Queued<UIActionData>().size(), 1u);
  ASSERT_TRUE(Queued<UIActionData>()[0]->availabilityCheckOnly);
  // The IO manager hands the request back accepted: a session of the group exists.
  auto const request = std::find_if(queue.items.begin(), queue.items.end(),
                                    [](auto const& item) { return dynamic_cast<UIActionData*>(item.get()) != nullptr; });
  std::unique_ptr<UIData> answered = std::move(*request);
  queue.items.erase(request);
  static_cast<UIActionData&>(*answered).userAccepted = true;
  Answer(std::move(answered));
  Advance(60);
  Pass();
  EXPECT_EQ(RunningId(), 31u);
  EXPECT_TRUE(Item(31).groupFilterSatisfied);
  EXPECT_EQ(Item(31).groupFilterTime, g_now);
  EXPECT_EQ(State(31).StateFlags & kUserAccepted, 0) << "no user accepted anything";
  EXPECT_FALSE(Logged("Action OK with user"));
}

// A restart notice with a delay carries its force flag back: the restart is forced, and goes on
// being attempted while a user is logged in.
TEST_F(ServicePass, AnAcceptedForcedRestartIsAttemptedAgainWhileAUserIsLoggedIn) {
  manager.SetClockForTesting(&TestNow);
  Actions({31});
  List().Entry(IndexOf(31)).SetBeenTargeted();
  auto restart = std::make_unique<UIActionData>();
  restart->actionID = 31;
  restart->userAccepted = true;
  restart->postActionCommand = 28;
  restart->forceRun = true;
  Answer(std::move(restart));
  Item(31).held = true;
  login.local = true;
  Pass();
  ASSERT_TRUE(manager.RestartOnlyState());
  EXPECT_TRUE(manager.StagedRestart().force);
  Pass();
  Advance(91);
  Pass();
  ASSERT_EQ(Runs().size(), 2u);
  EXPECT_EQ(Runs()[0][2], "Zelnor Restart (Force count:1) from ActionID 31");
  EXPECT_EQ(Runs()[1][2], "Zelnor Restart (Force count:2) from ActionID 31");
}

// ---- Restart-only mode over time

class RestartWait : public ServicePass {
 protected:
  // Action 42 taken for a restart (forced or not), with the manager on the test clock.
  void Enter(bool forced) {
    manager.SetClockForTesting(&TestNow);
    Actions({42});
    List().Entry(IndexOf(42)).SetBeenTargeted();
    ASSERT_TRUE(Take(42, &Item(42), true, 28, false, forced));
    ASSERT_TRUE(manager.RestartOnlyState());
    EXPECT_TRUE(pass.bypassSleep) << "the loop does not sleep while the agent waits";
  }
};

TEST_F(RestartWait, ALoggedInUserIsAskedAgainAfterNinetySecondsInsteadOfASecondAttempt) {
  Enter(false);
  login.local = true;
  Pass();
  ASSERT_EQ(Runs().size(), 1u);
  std::size_t const notices = Queued<UIActionData>().size();
  Advance(90);
  Pass();
  EXPECT_TRUE(manager.RestartOnlyState()) << "90 seconds are still the wait";
  Advance(1);
  Pass();
  EXPECT_EQ(Runs().size(), 1u) << "no second attempt";
  ASSERT_GT(Queued<UIActionData>().size(), notices) << "the restart is asked for again";
  EXPECT_EQ(Queued<UIActionData>().back()->postActionCommand, 28);
  EXPECT_FALSE(pass.bypassSleep);
}

TEST_F(RestartWait, AClockSetBackEndsTheWaitOfALoggedInUser) {
  Enter(false);
  login.remote = true;
  Pass();
  Advance(-10);
  Pass();
  EXPECT_EQ(Runs().size(), 1u);
  EXPECT_FALSE(manager.RestartOnlyState()) << "an attempt in the future did not happen";
}

TEST_F(RestartWait, NobodyLoggedInGetsAnAttemptEveryNinetySeconds) {
  Enter(false);
  Pass();
  Advance(60);
  Pass();
  EXPECT_EQ(Runs().size(), 1u);
  Advance(31);
  Pass();
  ASSERT_EQ(Runs().size(), 2u);
  EXPECT_EQ(Runs()[1][2], "Zelnor Restart from ActionID 42") << "not forced: no count";
  EXPECT_EQ(pass.sentNow, 1) << "the final report is sent once";
  EXPECT_EQ(pass.restartCommandCleared, 1);
}

TEST_F(RestartWait, ForcedAttemptsEndTheModeAtTheAbandonLimit) {
  SetNumeric("_ZLNClient_ActionManager_ForceShutdownAbandonMinutes", 2);
  Enter(true);
  login.local = true;
  Pass();
  Advance(91);
  Pass();
  ASSERT_EQ(Runs().size(), 2u);
  EXPECT_EQ(Runs()[1][2], "Zelnor Restart (Force count:2) from ActionID 42");
  Advance(91);
  Pass();
  EXPECT_EQ(Runs().size(), 2u) << "two forced attempts were the limit";
  EXPECT_FALSE(manager.RestartOnlyState());
  EXPECT_FALSE(pass.bypassSleep);
  SetNumeric("_ZLNClient_ActionManager_ForceShutdownAbandonMinutes", 60);
}

TEST_F(ServicePass, ABlockEndsAfterItsInterval) {
  manager.SetClockForTesting(&TestNow);
  SetNumeric("_ZLNClient_ActionManager_BlockActionIntervalSeconds", 120);
  Actions({31});
  Pass();
  Answer(std::make_unique<UIUserLogoutData>());
  Pass();
  Advance(119);
  Pass();
  EXPECT_EQ(manager.RunningAction(), nullptr);
  EXPECT_TRUE(busy.blocked.load());
  Advance(1);
  Pass();
  EXPECT_EQ(RunningId(), 31u) << "at the timer's own time the block is over";
  EXPECT_FALSE(busy.blocked.load());
  SetNumeric("_ZLNClient_ActionManager_BlockActionIntervalSeconds", 60);
}

}  // namespace
}  // namespace taking_test
