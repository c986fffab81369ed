// Taking an action over the stand-in relay's action site: what goes wrong before anything runs,
// the user prompt and its texts, the restart that waits for nobody or is announced, the
// signature check made again for execution, the end-user group's filter, the files moved
// before the run, and the history and notices of a start.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

#include "Client/Actions/Manager/Manager/ActionDownloadErrors.h"
#include "Client/Actions/Records/ActionHistoryIO.h"
#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/ActionShellParser.h"
#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Client/Actions/Scripts/Downloads/PrefetchPlugIns.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/InspectorContexts/FipsMode/FipsModeConfiguration.h"
#include "Client/Settings/Options/OptionValues.h"
#include "tests/Client/Actions/Manager/Taking/TakingFixture.h"

namespace taking_test {

namespace {

constexpr char kScript[] = "// take me\r\n";

class TakeAction : public TakingScene {
 protected:
  // One signed action of id 31 with the headers.
  RelevantActionItem* OneAction(std::vector<std::string> const& headers, std::string const& script = kScript) {
    AddSignedFile("actions.fxf", {zln_test::TextMessage("30"), Action(31, headers, script)});
    return Listed(31);
  }
  UIActionData* OnlyRequest() {
    std::vector<UIActionData*> const requests = Queued<UIActionData>();
    if (requests.size() != 1) {
      ADD_FAILURE() << requests.size() << " action requests";
      return nullptr;
    }
    return requests.front();
  }
};

TEST_F(TakeAction, ANonLeafMessageThatLeadsNoGroupEndsAsABadlyFormedAction) {
  MessageFile* const file = SiteFile(m_actionSite, "odd.fxf", "unused");
  List().RestoreAdvice(*file, 0, 0, 100, 0, 0, InspectionFingerprint::Empty(), 1, false, false);
  List().RestoreAdvice(*file, 1, 10, 90, 1, kMessageComplete, InspectionFingerprint::Empty(), 44, false, false);
  EXPECT_THROW(Take(44, nullptr), ActionSyntaxError);
  ASSERT_NE(manager.RunningAction(), nullptr);
  EXPECT_EQ(manager.RunningAction()->State(), ActiveAction::EndedAtStart);
  EXPECT_EQ(manager.RunningAction()->ActionId(), 44u);
  // The failed start's state reaches the notation when the action is released.
  manager.SetActiveAction(nullptr);
  EXPECT_EQ(Code(44), 226);
  EXPECT_TRUE(Logged("ActionLogMessage: (action:44) Badly formed action."));
  EXPECT_TRUE(readiness.calls.empty());
}

TEST_F(TakeAction, AnUnconfirmedActionWithUserInterfaceFlagsIsPromptedAndHeld) {
  RelevantActionItem* const item =
      OneAction({"Action-UI-1: 1, 1, 1", "Action-UI-Name: Patch%20Now", "Action-UI-Short-Description: Fixes%20it",
                 "Action-UI-Confirmation-Message: Go%3F", "Action-UI-Allow-Postpone-Seconds: 600",
                 "Action-UI-Autorun-Seconds: 90", "Action-UI-End-User-Group: staff", "Action-UI-Request-Save: 1",
                 "Action-UI-Remote-Consoles: 1", "Site-Context: http://relay.example/cgi-bin/actionsite",
                 "Corvane-Context: 77"},
                "override wait\r\npassword=\"s3cret\"\r\nwait run.sh\r\n");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(Take(31, item));
  EXPECT_EQ(manager.RunningAction(), nullptr);
  EXPECT_TRUE(item->held);
  EXPECT_TRUE(item->signatureVerified);
  EXPECT_TRUE(Logged("(action:31) Action signature verified for UI"));
  UIActionData* const request = OnlyRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->actionID, 31u);
  EXPECT_EQ(request->title, "Patch Now");
  EXPECT_EQ(request->shortDescription, "Fixes it");
  EXPECT_EQ(request->preActionMessage, "Go?");
  // Literal passwords never reach the users' processes.
  EXPECT_EQ(request->previewText, "override wait\r\npassword=\"********\"\r\nwait run.sh\r\n");
  EXPECT_TRUE(request->cancellable);
  EXPECT_TRUE(request->hasPreview);
  EXPECT_EQ(request->deadlineDelay, 600u);
  EXPECT_EQ(request->forceRunDelay, 90u);
  EXPECT_EQ(request->userGroup, "staff");
  EXPECT_TRUE(request->requestSave);
  EXPECT_TRUE(request->includeRemoteSessions);
  EXPECT_TRUE(request->needsLoggedInUser);
  EXPECT_FALSE(request->hasDeadlineBehaviour);
  EXPECT_FALSE(request->availabilityCheckOnly);
  EXPECT_FALSE(request->useCannedStrings);
  EXPECT_EQ(request->contentID, 77u);
  EXPECT_EQ(request->siteURL, "http://relay.example/cgi-bin/actionsite");
  EXPECT_EQ(request->postActionCommand, 0);
  EXPECT_EQ(pending.pending, 1);
}


// The prompt's content id is the "Corvane-Context" header read as a whole decimal number; any other
// text gives 0.
struct ContentIdCase {
  char const* header;
  std::uint64_t id;
};

class TakeActionContentId : public TakeAction, public ::testing::WithParamInterface<ContentIdCase> {};

TEST_P(TakeActionContentId, IsTheWholeDecimalNumberOrZero) {
  RelevantActionItem* const item = OneAction({"Action-UI-1: 1, 1, 1", "Action-UI-Name: Patch", GetParam().header});
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(Take(31, item));
  UIActionData* const request = OnlyRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->contentID, GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Headers, TakeActionContentId,
                         ::testing::Values(ContentIdCase{"Corvane-Context: 1207", 1207},
                                           ContentIdCase{"Corvane-Context: 12a", 0},
                                           ContentIdCase{"Corvane-Context: a1", 0},
                                           ContentIdCase{"Corvane-Context: 1 2", 0},
                                           ContentIdCase{"Corvane-Context: 18446744073709551615",
                                                         18446744073709551615u},
                                           // Past the largest number: no wrap-around to a small one.
                                           ContentIdCase{"Corvane-Context: 18446744073709551617", 0},
                                           ContentIdCase{"Corvane-Context: 36893488147419103233", 0},
                                           ContentIdCase{"X-Other: 5", 0}));

struct PromptTextCase {
  char const* name;
  std::vector<std::string> headers;
  std::string messageTitle;
  std::string messageText;
  char const* title;
  char const* shortDescription;
  char const* preActionMessage;
};

void PrintTo(PromptTextCase const& c, std::ostream* out) { *out << c.name; }

class PromptTexts : public TakeAction, public ::testing::WithParamInterface<PromptTextCase> {};

// Without a name the message title and text stand in for the name, the short description and
// the confirmation message.
TEST_P(PromptTexts, ComeFromTheNameOrElseTheMessage) {
  PromptTextCase const& c = GetParam();
  readiness.adjust = [&c](ActionData& data) {
    data.uiMessageTitle = CopiedUString<UTF8>(UTF8Ref(c.messageTitle));
    data.uiMessageText = c.messageText;
  };
  std::vector<std::string> headers = c.headers;
  headers.push_back("Action-UI-1: 0, 0, 0");
  RelevantActionItem* const item = OneAction(headers);
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(Take(31, item));
  UIActionData* const request = OnlyRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(request->title, c.title);
  EXPECT_EQ(request->shortDescription, c.shortDescription);
  EXPECT_EQ(request->preActionMessage, c.preActionMessage);
  EXPECT_FALSE(request->needsLoggedInUser);
  EXPECT_TRUE(request->hasDeadlineBehaviour);
  EXPECT_FALSE(request->cancellable);
  EXPECT_FALSE(request->hasPreview);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PromptTexts,
    ::testing::Values(
        PromptTextCase{"a named action", {"Action-UI-Name: Name", "Action-UI-Short-Description: Short",
                                          "Action-UI-Confirmation-Message: Sure"},
                       "Message%20title", "Message%20text", "Name", "Short", "Sure"},
        PromptTextCase{"an action without a name", {"Action-UI-Short-Description: Short",
                                                    "Action-UI-Confirmation-Message: Sure"},
                       "Message%20title", "Message%20text", "Message title", "Message text", "Message text"}));

TEST_F(TakeAction, ADeadlineThatCannotBeReadLeavesTheRunAtTime) {
  for (char const* text : {"never ever", "Sat, 01 Jan 2028 10:00:00 +0000"}) {
    SCOPED_TRACE(text);
    queue.items.clear();
    AdviceList::ReleaseAll();
    manager.ClearRelevantActionList();
    RelevantActionItem* const item =
        OneAction({"Action-UI-1: 1, 0, 0", std::string("Action-UI-Deadline-To-Run: ") + text});
    ASSERT_NE(item, nullptr);
    Instant const runAt(Instant(TimeObject(DateRecord{2, Month::March, 2027}, TimeOfDay{8, 30, 0}, TimeZone(0))));
    {
      NotationReference notation(List().Entry(IndexOf(31)));
      notation.Mutable().SetActionTime(runAt);
    }
    EXPECT_TRUE(Take(31, item));
    UIActionData* const request = OnlyRequest();
    ASSERT_NE(request, nullptr);
    Instant const expected = std::strcmp(text, "never ever") == 0
                                 ? runAt
                                 : Instant(TimeObject(DateRecord{1, Month::January, 2028}, TimeOfDay{10, 0, 0},
                                                      TimeZone(0)));
    EXPECT_EQ(Instant(request->deadline), expected);
  }
}

// After the user accepted, the action starts and its history rows are those of an action with
// a user interface.
TEST_F(TakeAction, AConfirmedActionStartsWithItsHistoryAndStartNotice) {
  RelevantActionItem* const item =
      OneAction({"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-UI-1: 1, 0, 0",
                 "Action-UI-Name: Patch", "Action-Issuer-Name: Jane", "Site-Context: http://relay.example/cgi-bin/actionsite"},
                "override wait\r\n  Password = \"s3cret\"\r\nwait run.sh\r\n");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(Take(31, item));
  ASSERT_NE(item->headers, nullptr);
  EXPECT_FALSE(Row(31).found);
  manager.CreatePreliminaryActionHistory(*item);
  HistoryRow row = Row(31);
  ASSERT_TRUE(row.found);
  EXPECT_TRUE(row.hadUI);
  EXPECT_EQ(row.name, "Patch");
  EXPECT_TRUE(Constrained(31));
  EXPECT_EQ(Code(31), 0);

  queue.items.clear();
  SetEvalFipsContext(true, FIPSConfiguration(2), nullptr);
  EXPECT_TRUE(Take(31, item, true));
  SetEvalFipsContext(false, FIPSConfiguration(0), nullptr);
  EXPECT_TRUE(manager.DesiredFipsModeAtStart());
  EXPECT_EQ(manager.WinningFipsConfigurationAtStart(), 2);
  ASSERT_NE(manager.RunningAction(), nullptr);
  EXPECT_EQ(manager.RunningAction()->ActionId(), 31u);
  EXPECT_EQ(manager.RunningAction()->VerifiedMessageFile(),
            std::string(AsStringView(List().Entry(IndexOf(31)).File()->Location().Path())));
  EXPECT_TRUE(Logged("(action:31) Action signature verified for Execution"));
  EXPECT_TRUE(Logged("(action:31) starting action"));
  row = Row(31);
  EXPECT_TRUE(row.hadUI);
  EXPECT_EQ(row.script, "override wait\r\n  password=\"********\"\r\nwait run.sh\r\n");
  std::vector<UIActionStartActionProgressData*> const starts = Queued<UIActionStartActionProgressData>();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]->actionID, 31u);
  EXPECT_EQ(starts[0]->name, "Patch");
  EXPECT_EQ(starts[0]->issuer, "Jane");
  EXPECT_TRUE(starts[0]->showUI);
  EXPECT_FALSE(starts[0]->isGroup);
  EXPECT_TRUE(Queued<UIActionData>().empty());
  EXPECT_EQ(busy.runningActionId, 31u);
  EXPECT_EQ(manager.CreateDeleteCount(), 1u);
  EXPECT_EQ(evaluation.normal, 1);
  EXPECT_EQ(evaluation.updated, 1);
  EXPECT_EQ(evaluation.restarted, 1);
  EXPECT_EQ(control.savedSites, 1);
  EXPECT_EQ(manager.CurrentParameterTable(), nullptr);
}

TEST_F(TakeAction, AMailboxActionWhoseDistributorIsAContentSiteIsHeldAndLeavesThePendingList) {
  Site* const mailbox = Site::CreateSite(SiteType(std::string_view(">Mailbox Site")),
                                         URL(UTF8Ref("http://relay.example/cgi-bin/mailbox")), "Mailbox", "");
  ASSERT_NE(mailbox, nullptr);
  for (char const* distributor : {"Content", "", "ActionSite"}) {
    SCOPED_TRACE(distributor);
    AdviceList::ReleaseAll();
    manager.ClearRelevantActionList();
    std::string const bytes = zln_test::DigestFile(
        {Action(31, {"X-Zelnor-Minimum-Required-Client-Version: 7.0", std::string("Action-Distributor: ") + distributor},
                kScript)});
    MessageFile* const file = SiteFile(mailbox, std::string("mail-") + distributor + ".fxf", bytes);
    file->SetFileMissing(false);
    NotationHolder holder;
    MergeAdvisoryReceiver receiver(holder, List(), *file);
    ASSERT_TRUE(List().ReadAdviceFile(receiver));
    RelevantActionItem* const item = Listed(31);
    ASSERT_NE(item, nullptr);
    RelevantDownloadItem download;
    download.hash = "sha1:00";
    manager.AddToDownloadPendingList(31, TimeInterval::FromSeconds(60), {download}, PendingDownloadStatus{});
    bool const refused = std::strcmp(distributor, "ActionSite") != 0;
    readiness.calls.clear();
    Take(31, item);
    Instant since;
    TimeInterval waited;
    bool triggered = false;
    bool ready = false;
    EXPECT_EQ(PendingList::InList(31, since, waited, triggered, ready), !refused);
    EXPECT_EQ(Code(31) == 235, refused);
    EXPECT_EQ(item->constraint.Code() == 235, refused);
    EXPECT_EQ(readiness.calls.empty(), refused);
    PendingList::Cleanup();
  }
}

class Restarts : public TakeAction {
 protected:
  void SetUp() override {
    TakeAction::SetUp();
    item = OneAction({"Action-UI-Name: Patch", "Post-Action-Shutdown: restart 60"});
    ASSERT_NE(item, nullptr);
  }
  RelevantActionItem* item = nullptr;
};

TEST_F(Restarts, WithNobodyLoggedInEnterTheRestartOnlyStateAtOnce) {
  for (std::uint32_t const type : {28u, 29u}) {
    SCOPED_TRACE(type);
    manager.SetRestartOnlyState(false);
    EXPECT_TRUE(Take(31, nullptr, false, type, false, true, 60));
    EXPECT_TRUE(manager.RestartOnlyState());
    EXPECT_EQ(manager.StagedRestart().actionId, 31u);
    EXPECT_EQ(manager.StagedRestart().commandType, type);
    EXPECT_TRUE(manager.StagedRestart().force);
    ActionState const state = State(31);
    EXPECT_TRUE(state.StateFlags & ActionState::kWaiting);
    EXPECT_EQ(state.Status, 220);
    EXPECT_TRUE(state.StateFlags & 0x1000);
    EXPECT_EQ((state.StateFlags & 0x2000) != 0, type == 28);
    NotationReference notation(List().Entry(IndexOf(31)));
    EXPECT_EQ(notation->ActionTime(), Instant(0));
  }
  EXPECT_EQ(reports.forced, 2);
  EXPECT_TRUE(queue.items.empty());
  EXPECT_EQ(manager.RunningAction(), nullptr);
  // Only the restart was looked at, read-only.
  ASSERT_FALSE(readiness.calls.empty());
  EXPECT_TRUE(readiness.calls.back().readOnly);
}

TEST_F(Restarts, WithAUserLoggedInAreAnnouncedAndWait) {
  login.local = true;
  EXPECT_TRUE(Take(31, nullptr, false, 28, false, true, 60));
  EXPECT_FALSE(manager.RestartOnlyState());
  EXPECT_EQ(reports.forced, 0);
  EXPECT_EQ(Code(31), 220);
  EXPECT_TRUE(Constrained(31));
  EXPECT_TRUE(item->held);
  UIActionData* const notice = OnlyRequest();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->useCannedStrings);
  EXPECT_EQ(notice->title, "");
  EXPECT_EQ(notice->sourceActionTitle, "Patch");
  EXPECT_EQ(notice->postActionCommand, 28);
  EXPECT_EQ(notice->includedCommand, 0);
  EXPECT_EQ(notice->forceRunDelay, 60u);
  EXPECT_TRUE(notice->forceRun);
  EXPECT_EQ(notice->deadlineDelay, 0u);
  EXPECT_TRUE(notice->needsLoggedInUser);
  EXPECT_TRUE(notice->requestSave);
  EXPECT_FALSE(notice->availabilityCheckOnly);
}

// Without a login state of its own the manager asks the one the UI channel installed.
TEST_F(Restarts, SeeTheLoginStateTheChannelInstalled) {
  manager.SetTakingServices({&readiness, &files, &reports, &evaluation, &offers, nullptr, &doubles.context, 45, false});
  login.local = true;
  InstallUILoginState(&login);
  EXPECT_TRUE(Take(31, nullptr, false, 28, false, true, 60));
  InstallUILoginState(nullptr);
  EXPECT_FALSE(manager.RestartOnlyState());
  EXPECT_NE(OnlyRequest(), nullptr);
}

TEST_F(Restarts, AskedForByTheScriptAreAnnouncedEvenWithAPostActionTitle) {
  login.remote = true;
  readiness.adjust = [](ActionData& data) {
    data.postActionMessageTitle = CopiedUString<UTF8>(UTF8Ref("Restart%20soon"));
  };
  EXPECT_TRUE(Take(31, nullptr, false, 28, false, true, 120, true));
  UIActionData* const notice = OnlyRequest();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->useCannedStrings);
  // The action's own restart line gives the wait, which a script's restart also offers as its
  // postponement.
  EXPECT_EQ(notice->deadlineDelay, 60u);
  EXPECT_EQ(notice->forceRunDelay, 60u);
}

// With a post-action title the restart is a prompt of its own; taken again it offers no
// postponement.
TEST_F(Restarts, TakenAgainOfferNoPostponement) {
  login.local = true;
  readiness.adjust = [](ActionData& data) {
    data.postActionMessageTitle = CopiedUString<UTF8>(UTF8Ref("Restart%20soon"));
    data.postActionMessageText = CopiedUString<UTF8>(UTF8Ref("Save%20your%20work"));
    data.postActionShutdownPostponeSeconds = 600;
    data.postActionShutdownAllowCancel = 1;
  };
  for (bool const retry : {false, true}) {
    SCOPED_TRACE(retry);
    queue.items.clear();
    EXPECT_TRUE(Take(31, nullptr, false, 28, retry, false, 0));
    UIActionData* const notice = OnlyRequest();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->useCannedStrings);
    EXPECT_EQ(notice->title, "Restart soon");
    EXPECT_EQ(notice->preActionMessage, "Save your work");
    EXPECT_EQ(notice->sourceActionTitle, "Patch");
    EXPECT_TRUE(notice->cancellable);
    EXPECT_EQ(notice->deadlineDelay, retry ? 0u : 600u);
    EXPECT_EQ(notice->deadline, TimeObject());
    // The restart line's own delay becomes the wait.
    EXPECT_EQ(notice->forceRunDelay, 60u);
    EXPECT_TRUE(notice->forceRun);
  }
}

class Groups : public TakeAction {
 protected:
  void MakeGroup(std::vector<std::string> const& headers) {
    // An action after the group is none of its members.
    AddSignedFile("groups.fxf", {zln_test::TextMessage("9"), Group(10, headers, {11, 12, 13}), Action(20, {}, kScript)});
    leader = Listed(10);
    ASSERT_NE(leader, nullptr);
    ASSERT_TRUE(List().IsMultiActionGroupLeader(IndexOf(10)));
    ASSERT_TRUE(List().IsSubAction(IndexOf(12)));
  }
  RelevantActionItem* leader = nullptr;
};

TEST_F(Groups, ALeaderWhoseRestartIsPendingGetsThirtySecondsWithoutDelayOrDeadline) {
  MakeGroup({"Action-UI-Name: Bundle", "Post-Action-UI-Message-Title: Restart"});
  login.local = true;
  SetState(10, [](ActionState& state) {
    state.StateFlags |= ActionState::kWaiting;
    state.Status = 220;
    state.LastActiveLineNumber = 2;
  });
  {
    NotationReference notation(List().Entry(IndexOf(10)));
    notation.Mutable().SetActionTime(Instant::Now() + TimeInterval::FromSeconds(3600));
  }
  readiness.group.runningId = 12;
  readiness.group.runningIndex = IndexOf(12);
  readiness.adjust = [](ActionData& data) {
    data.postActionMessageTitle = CopiedUString<UTF8>(UTF8Ref("Restart"));
  };
  EXPECT_TRUE(Take(10, nullptr, false, 28, false, true, 600));
  UIActionData* const notice = OnlyRequest();
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->useCannedStrings);
  EXPECT_EQ(notice->forceRunDelay, 30u);
  EXPECT_FALSE(notice->forceRun);
  EXPECT_EQ(notice->deadline, TimeObject());
  EXPECT_TRUE(leader->held);
  EXPECT_EQ(Code(10), 220);
}

TEST_F(Groups, AFinishedGroupWhoseHeadersAskForARestartTakesItInTheSameCall) {
  MakeGroup({"Action-UI-Name: Bundle", "Post-Action-Shutdown: restart 45"});
  readiness.verdicts = {false, true};
  readiness.group.groupFinished = true;
  readiness.group.firstRun = false;
  EXPECT_FALSE(Take(10, leader));
  EXPECT_TRUE(Logged("(action:10) ending group action (completed)"));
  EXPECT_TRUE(manager.RestartOnlyState());
  EXPECT_EQ(manager.StagedRestart().actionId, 10u);
  EXPECT_EQ(manager.StagedRestart().commandType, 28u);
  EXPECT_TRUE(manager.StagedRestart().force);
  ActionState const state = State(10);
  EXPECT_TRUE(state.StateFlags & 0x1000);
  EXPECT_TRUE(state.StateFlags & 0x2000);
  ASSERT_EQ(readiness.calls.size(), 2u);
  EXPECT_TRUE(readiness.calls[1].readOnly);
  // Without completion texts the group's message is removed.
  std::vector<UIRemoveMessageData*> const removals = Queued<UIRemoveMessageData>();
  ASSERT_EQ(removals.size(), 1u);
  EXPECT_EQ(removals[0]->id, 10u);
  EXPECT_FALSE(removed);
}

// A group that ran to its end is not started over at the next pass while it stays relevant: its
// retries are exhausted there and then once its runs pass its retry limit (none: 0), unless it is
// an offer of the newer offer mode, which stays open.
struct FinishedGroupCase {
  char const* name;
  std::vector<std::string> headers;
  std::uint16_t runs;
  bool offerV3;
  bool exhausted;
};

class FinishedGroups : public Groups, public ::testing::WithParamInterface<FinishedGroupCase> {};

TEST_P(FinishedGroups, HaveTheirRetriesExhaustedOnceTheirRunsPassTheirLimit) {
  FinishedGroupCase const& c = GetParam();
  std::vector<std::string> headers{"Action-UI-Name: Bundle"};
  headers.insert(headers.end(), c.headers.begin(), c.headers.end());
  MakeGroup(headers);
  offers.v3 = c.offerV3;
  SetState(10, [&c](ActionState& state) { state.ActiveCount = c.runs; });
  readiness.verdicts = {false};
  readiness.group.groupFinished = true;
  readiness.group.firstRun = false;
  EXPECT_FALSE(Take(10, leader));
  EXPECT_TRUE(Logged("(action:10) ending group action (completed)"));
  EXPECT_EQ((State(10).StateFlags & ActionState::kRetriesExhausted) != 0, c.exhausted);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, FinishedGroups,
    ::testing::Values(FinishedGroupCase{"NoLimitOneRun", {}, 1, false, true},
                      FinishedGroupCase{"LimitTwoOneRun", {"Action-Retry-Limit: 2"}, 1, false, false},
                      FinishedGroupCase{"LimitTwoTwoRuns", {"Action-Retry-Limit: 2"}, 2, false, false},
                      FinishedGroupCase{"LimitOneTwoRuns", {"Action-Retry-Limit: 1"}, 2, false, true},
                      FinishedGroupCase{"OfferNewerMode", {"X-Offer: 1"}, 1, true, false},
                      FinishedGroupCase{"OfferOlderMode", {"X-Offer: 1"}, 1, false, true}),
    [](::testing::TestParamInfo<FinishedGroupCase> const& info) { return std::string(info.param.name); });

// With a user logged in the finished group's own restart is asked for as the group declares it:
// not as a script's restart, not as a retry.
TEST_F(Groups, AFinishedGroupsRestartIsAskedOfALoggedInUser) {
  MakeGroup({"Action-UI-Name: Bundle", "Post-Action-Shutdown: restart 45"});
  login.local = true;
  readiness.verdicts = {false, true};
  readiness.group.groupFinished = true;
  readiness.group.firstRun = false;
  readiness.adjust = [](ActionData& data) {
    data.postActionMessageTitle = CopiedUString<UTF8>(UTF8Ref("Restart%20now"));
    data.postActionShutdownPostponeSeconds = 600;
  };
  EXPECT_FALSE(Take(10, leader));
  EXPECT_FALSE(manager.RestartOnlyState());
  std::vector<UIActionData*> const requests = Queued<UIActionData>();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(requests[0]->useCannedStrings);
  EXPECT_EQ(requests[0]->title, "Restart now");
  EXPECT_EQ(requests[0]->deadlineDelay, 600u);
  EXPECT_EQ(requests[0]->postActionCommand, 28);
  EXPECT_EQ(Code(10), 220);
}

// A finished offer's analysis is sampled again.
TEST_F(Groups, AFinishedOfferIsResampled) {
  MakeGroup({"Action-UI-Name: Bundle", "X-Offer: 1"});
  ASSERT_TRUE(List().Entry(IndexOf(10)).Flag(kMessageOffer));
  readiness.ready = false;
  readiness.group.groupFinished = true;
  readiness.group.firstRun = false;
  EXPECT_FALSE(Take(10, leader));
  EXPECT_EQ(reports.resampled, (std::vector<std::pair<std::uint32_t, bool>>{{IndexOf(10), false}}));
}

TEST_F(Groups, AFinishedGroupThatNeverRanAsksToBeDropped) {
  MakeGroup({"Action-UI-Name: Bundle"});
  readiness.ready = false;
  readiness.group.groupFinished = true;
  readiness.group.firstRun = true;
  EXPECT_FALSE(Take(10, leader));
  EXPECT_TRUE(removed);
  EXPECT_FALSE(Logged("ending group action"));
}

// A group's first run writes the group's row with its sub-actions, then the running one's.
TEST_F(Groups, AFirstRunRecordsTheGroupWithItsSubActionsAndStartsTheFirst) {
  MakeGroup({"Action-UI-Name: Bundle"});
  readiness.group.runningId = 11;
  readiness.group.runningIndex = IndexOf(11);
  readiness.group.subActionNumber = 0;
  readiness.group.firstRun = true;
  readiness.group.subject = "Monthly";
  readiness.adjust = [](ActionData& data) { data.uiName = CopiedUString<UTF8>(UTF8Ref("Bundle")); };
  List().Entry(IndexOf(12)).SetFailedValid(true);
  EXPECT_TRUE(Take(10, leader));
  ASSERT_NE(manager.RunningAction(), nullptr);
  EXPECT_EQ(manager.RunningAction()->ActionId(), 11u);
  ASSERT_EQ(readiness.calls.size(), 1u);
  EXPECT_FALSE(readiness.calls[0].readOnly);
  EXPECT_FALSE(readiness.calls[0].preCache);
  EXPECT_FALSE(readiness.calls[0].continueWhenDiskLimited);
  // A first run starts the group's members afresh.
  EXPECT_FALSE(List().Entry(IndexOf(12)).Flag(kMessageFailedValid));
  HistoryRow const group = Row(10);
  ASSERT_TRUE(group.found);
  EXPECT_TRUE(group.group);
  EXPECT_EQ(group.subIds, "11,12,13");
  EXPECT_EQ(group.name, "Bundle");
  HistoryRow const sub = Row(11);
  ASSERT_TRUE(sub.found);
  EXPECT_FALSE(sub.group);
  EXPECT_EQ(sub.name, "Bundle - Monthly");
  EXPECT_TRUE(Logged("(action:10) starting group action"));
  EXPECT_TRUE(Logged("(group:10,action11) starting sub action"));
  std::vector<UIActionStartActionProgressData*> const starts = Queued<UIActionStartActionProgressData>();
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0]->actionID, 10u);
  EXPECT_TRUE(starts[0]->isGroup);
  EXPECT_EQ(starts[0]->subactionIDs, "11,12,13");
  EXPECT_EQ(starts[1]->actionID, 11u);
  EXPECT_FALSE(starts[1]->isGroup);
  EXPECT_EQ(starts[1]->name, "Bundle - Monthly");
  // The group is active, its first sub-action running.
  ActionState const state = State(10);
  EXPECT_TRUE(state.StateFlags & ActionState::kStarted);
  EXPECT_EQ(state.LastActiveLineNumber, 1);
}

// The pre-cache stage: the group's "action-download-during-precachestage" with the stage's two
// options decides the flags the evaluation of a group, and of an action with 7.0 content, gets.
struct PreCacheCase {
  char const* name;
  bool group;
  char const* header;
  bool stageEnabled;
  bool continueWhenDiskLimited;
  bool preCache;
  bool continues;
};

void PrintTo(PreCacheCase const& c, std::ostream* out) { *out << c.name; }

class PreCacheStage : public Groups, public ::testing::WithParamInterface<PreCacheCase> {
 protected:
  void TearDown() override {
    MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_PreCacheStageEnabled, true);
    MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_PreCacheStageContinueWhenDiskLimited,
                                             false);
    Groups::TearDown();
  }
};

TEST_P(PreCacheStage, DecidesTheFlagsOfTheEvaluation) {
  PreCacheCase const& c = GetParam();
  MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_PreCacheStageEnabled, c.stageEnabled);
  MacintoshPlatform::SetOptionValueBoolean(BooleanOptionId::ZLNClient_Download_PreCacheStageContinueWhenDiskLimited,
                                           c.continueWhenDiskLimited);
  std::vector<std::string> headers{"Action-UI-Name: Bundle"};
  if (*c.header != '\0') headers.push_back(std::string("Action-Download-During-PreCacheStage: ") + c.header);
  readiness.ready = false;
  if (c.group) {
    MakeGroup(headers);
    Take(10, leader);
  } else {
    headers.push_back("X-Zelnor-Minimum-Required-Client-Version: 7.0");
    AddSignedFile("actions.fxf", {zln_test::TextMessage("30"), Action(31, headers, kScript)});
    RelevantActionItem* const item = Listed(31);
    ASSERT_NE(item, nullptr);
    Take(31, item);
  }
  ASSERT_EQ(readiness.calls.size(), 1u);
  EXPECT_EQ(readiness.calls[0].preCache, c.preCache);
  EXPECT_EQ(readiness.calls[0].continueWhenDiskLimited, c.continues);
}

INSTANTIATE_TEST_SUITE_P(
    Options, PreCacheStage,
    ::testing::Values(PreCacheCase{"group", true, "1", true, false, true, false},
                      PreCacheCase{"groupContinuing", true, "1", true, true, true, true},
                      PreCacheCase{"groupNotAsking", true, "0", true, true, false, false},
                      PreCacheCase{"groupWithoutHeader", true, "", true, true, false, false},
                      PreCacheCase{"stageOff", true, "1", false, true, false, false},
                      PreCacheCase{"singleAction", false, "2", true, true, true, true}),
    [](::testing::TestParamInfo<PreCacheCase> const& info) { return std::string(info.param.name); });

// The user who answered the run's request is known to the script as a parameter.
TEST_F(TakeAction, TheEndUserWhoAnsweredBecomesAParameter) {
  RelevantActionItem* const item = OneAction({});
  ASSERT_NE(manager.History(), nullptr);
  // The run about to start is the first: the history's answer for run 1 names the user.
  manager.History()->UpdatePerActionInstantiationUserResponse(31, 1, kActionAccepted, UTF8Ref("j%41doe"));
  EXPECT_TRUE(Take(31, item));
  ASSERT_NE(manager.RunningAction(), nullptr);
  ActionParameterTable const* const parameters = manager.RunningAction()->Parameters();
  ASSERT_NE(parameters, nullptr);
  UStringRef<UTF8> value;
  bool secure = false;
  ASSERT_TRUE(parameters->Find(UTF8Ref("action end user name"), value, secure));
  // The name is taken as it stands, escapes and all.
  EXPECT_EQ(std::string(AsStringView(value)), "j%41doe");
}

class Signatures : public TakeAction {
 protected:
  // The action file with one byte of its script changed, the length kept.
  void Tamper() {
    std::string const path = std::string(AsStringView(List().Entry(IndexOf(31)).File()->Location().Path()));
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    original = bytes;
    std::size_t const at = bytes.find("take me");
    ASSERT_NE(at, std::string::npos);
    bytes[at] = 'b';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  void Restore() {
    std::string const path = std::string(AsStringView(List().Entry(IndexOf(31)).File()->Location().Path()));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << original;
  }
  std::string original;
};

TEST_F(Signatures, AFileWithOneByteChangedFailsForExecution) {
  RelevantActionItem* const item = OneAction({});
  Tamper();
  SetState(31, [](ActionState& state) { state.LastActiveLineNumber = 3; });
  EXPECT_FALSE(Take(31, item));
  EXPECT_EQ(manager.RunningAction(), nullptr);
  EXPECT_EQ(Code(31), 222);
  EXPECT_TRUE(Constrained(31));
  EXPECT_EQ(State(31).LastActiveLineNumber, 0);
  EXPECT_TRUE(Logged("(action:31) action failed signature verification for Execution"));
  EXPECT_FALSE(item->signatureVerified);
  EXPECT_EQ(pending.pending, 1);
  Restore();
  EXPECT_TRUE(Take(31, item));
  EXPECT_NE(manager.RunningAction(), nullptr);
  // The refusal is over once the file verifies.
  EXPECT_EQ(Code(31), 0);
  EXPECT_FALSE(Constrained(31));
}

// A check made for the prompt does not stand for the run: the file is checked again.
TEST_F(Signatures, AFileReplacedAfterThePromptFailsForExecution) {
  RelevantActionItem* const item = OneAction({"Action-UI-1: 0, 0, 0"});
  EXPECT_TRUE(Take(31, item));
  EXPECT_TRUE(item->signatureVerified);
  Tamper();
  EXPECT_FALSE(Take(31, item, true));
  EXPECT_EQ(manager.RunningAction(), nullptr);
  EXPECT_EQ(Code(31), 222);
  Restore();
  EXPECT_TRUE(Take(31, item, true));
  ASSERT_NE(manager.RunningAction(), nullptr);
  EXPECT_EQ(manager.RunningAction()->ActionId(), 31u);
}

TEST_F(Signatures, AFileThatFailsBeforeThePromptIsNotShown) {
  RelevantActionItem* const item = OneAction({"Action-UI-1: 0, 0, 0"});
  Tamper();
  EXPECT_FALSE(Take(31, item));
  EXPECT_TRUE(queue.items.empty());
  EXPECT_EQ(Code(31), 222);
  EXPECT_TRUE(Logged("(action:31) action failed signature verification for UI"));
}

struct FilterCase {
  char const* name;
  bool satisfied;
  std::int64_t minutesAgo;
  bool starts;
};

void PrintTo(FilterCase const& c, std::ostream* out) { *out << c.name; }

class EndUserGroupFilter : public TakeAction, public ::testing::WithParamInterface<FilterCase> {};

TEST_P(EndUserGroupFilter, MustHaveBeenSatisfiedWithinHalfAnHour) {
  FilterCase const& c = GetParam();
  RelevantActionItem* const item = OneAction({"Action-UI-End-User-Group: staff", "Action-UI-Remote-Consoles: 1"});
  readiness.adjust = [](ActionData& data) { data.userRequirementRequireUser = true; };
  item->groupFilterSatisfied = c.satisfied;
  item->groupFilterTime = Instant::Now() - TimeInterval::FromSeconds(c.minutesAgo * 60);
  EXPECT_EQ(Take(31, item), c.starts);
  EXPECT_EQ(manager.RunningAction() != nullptr, c.starts);
  if (c.starts) return;
  EXPECT_TRUE(item->held);
  EXPECT_FALSE(item->groupFilterSatisfied);
  UIActionData* const request = OnlyRequest();
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(request->availabilityCheckOnly);
  EXPECT_EQ(request->userGroup, "staff");
  EXPECT_TRUE(request->needsLoggedInUser);
  EXPECT_TRUE(request->includeRemoteSessions);
  EXPECT_EQ(request->title, "");
  EXPECT_FALSE(request->cancellable);
  EXPECT_FALSE(request->hasPreview);
  EXPECT_FALSE(request->forceRun);
  EXPECT_FALSE(request->useCannedStrings);
  EXPECT_FALSE(request->requestSave);
  EXPECT_EQ(request->deadlineDelay, 0u);
  EXPECT_EQ(request->forceRunDelay, 0u);
  EXPECT_EQ(request->postActionCommand, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, EndUserGroupFilter,
                         ::testing::Values(FilterCase{"reported 31 minutes ago", true, 31, false},
                                           FilterCase{"reported 31 minutes ahead", true, -31, false},
                                           FilterCase{"never reported", false, 0, false},
                                           FilterCase{"reported 29 minutes ago", true, 29, true}));

class Files : public TakeAction {
 protected:
  void SetUp() override {
    TakeAction::SetUp();
    item = OneAction({});
    ASSERT_NE(item, nullptr);
    item->reparseDownloads = false;
    item->hasDownloadLines = true;
  }
  RelevantActionItem* item = nullptr;
};

TEST_F(Files, AreMovedIntoTheDownloadFolderBeforeTheRun) {
  std::string const folder = std::string(AsStringView(m_actionSite->DownloadFolder().Path()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/stale") << "left over";
  EXPECT_TRUE(Take(31, item));
  EXPECT_FALSE(std::filesystem::exists(folder + "/stale"));
  ASSERT_EQ(files.moved.size(), 1u);
  EXPECT_EQ(files.moved[0].first, 31u);
  EXPECT_EQ(files.moved[0].second, m_actionSite->Name());
  EXPECT_NE(manager.RunningAction(), nullptr);
}

TEST_F(Files, AFailedMoveEndsTheActionAsADownloadFailure) {
  files.moveSucceeds = false;
  EXPECT_THROW(Take(31, item), DownloadJobFailed);
  ASSERT_NE(manager.RunningAction(), nullptr);
  EXPECT_EQ(manager.RunningAction()->State(), ActiveAction::EndedAtStart);
  EXPECT_TRUE(Logged("(action:31) MoveFiles before running action failed"));
  EXPECT_TRUE(Logged("(action:31) DownloadJobFailed"));
  ASSERT_EQ(downloads.cancelled.size(), 1u);
  EXPECT_EQ(downloads.cancelled[0].first, 31u);
  manager.SetActiveAction(nullptr);
  EXPECT_EQ(Code(31), 213);
}

TEST_F(Files, WithoutDownloadLinesTheFolderIsOnlyMade) {
  item->hasDownloadLines = false;
  std::string const folder = std::string(AsStringView(m_actionSite->DownloadFolder().Path()));
  std::filesystem::remove_all(folder);
  EXPECT_TRUE(Take(31, item));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_TRUE(files.moved.empty());
}

// A file the system will not delete, so that the download folder cannot be emptied; the flag is
// taken off again when the test ends.
class ImmutableFile {
 public:
  explicit ImmutableFile(std::string path) : m_path(std::move(path)) {
    std::ofstream(m_path) << "kept";
    int const fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags |= FS_IMMUTABLE_FL;
      m_set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    if (fd >= 0) ::close(fd);
  }
  ~ImmutableFile() {
    if (!m_set) return;
    int const fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_IMMUTABLE_FL;
      ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) ::close(fd);
  }
  bool Set() const { return m_set; }

 private:
  std::string m_path;
  bool m_set = false;
};

class StuckDownloadFolder : public TakeAction {
 protected:
  void SetUp() override {
    TakeAction::SetUp();
    std::string const folder = std::string(AsStringView(m_actionSite->DownloadFolder().Path()));
    std::filesystem::create_directories(folder);
    stuck = std::make_unique<ImmutableFile>(folder + "/stuck");
    if (!stuck->Set()) GTEST_SKIP() << "this file system or user cannot make a file immutable";
  }
  void TearDown() override {
    stuck.reset();
    TakeAction::TearDown();
  }
  std::unique_ptr<ImmutableFile> stuck;
};

TEST_F(StuckDownloadFolder, BeforeAPromptSendsNoNotice) {
  RelevantActionItem* const item = OneAction({"Action-UI-1: 1, 0, 0"});
  EXPECT_FALSE(Take(31, item));
  EXPECT_TRUE(queue.items.empty());
  EXPECT_EQ(Code(31), 227);
  EXPECT_TRUE(Constrained(31));
  EXPECT_TRUE(Logged("(action:31) Cannot empty _Download directory"));
  EXPECT_FALSE(item->held);
}

TEST_F(StuckDownloadFolder, BeforeMovingFilesStartsNothing) {
  RelevantActionItem* const item = OneAction({});
  item->reparseDownloads = false;
  item->hasDownloadLines = true;
  EXPECT_FALSE(Take(31, item));
  EXPECT_EQ(manager.RunningAction(), nullptr);
  EXPECT_EQ(Code(31), 227);
  EXPECT_TRUE(files.moved.empty());
}

// For a group the sub-action about to run is held too.
TEST_F(StuckDownloadFolder, BeforeAGroupsPromptHoldsItsRunningSubAction) {
  AddSignedFile("groups.fxf", {zln_test::TextMessage("9"), Group(10, {"Action-UI-Name: Bundle"}, {11, 12})});
  RelevantActionItem* const leader = Listed(10);
  ASSERT_NE(leader, nullptr);
  readiness.group.runningId = 12;
  readiness.group.runningIndex = IndexOf(12);
  readiness.group.firstRun = true;
  readiness.adjust = [](ActionData& data) { data.uiSettingsRead = true; };
  EXPECT_FALSE(Take(10, leader));
  EXPECT_TRUE(queue.items.empty());
  EXPECT_EQ(Code(10), 227);
  EXPECT_EQ(Code(12), 227);
  EXPECT_EQ(Code(11), 0);
}

struct FailureCase {
  char const* name;
  std::function<void()> thrower;
  std::uint8_t state;
  char const* logged;
};

void PrintTo(FailureCase const& c, std::ostream* out) { *out << c.name; }

class StartFailures : public TakeAction, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailures, EndTheActionAtItsStartWithTheirState) {
  FailureCase const& c = GetParam();
  RelevantActionItem* const item = OneAction({});
  readiness.thrower = c.thrower;
  EXPECT_ANY_THROW(Take(31, item));
  ASSERT_NE(manager.RunningAction(), nullptr);
  EXPECT_EQ(manager.RunningAction()->State(), ActiveAction::EndedAtStart);
  EXPECT_TRUE(Logged(std::string("(action:31) ") + c.logged));
  manager.SetActiveAction(nullptr);
  EXPECT_EQ(Code(31), c.state);
  EXPECT_EQ(manager.CurrentParameterTable(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartFailures,
    ::testing::Values(FailureCase{"a failed download", [] { throw DownloadJobFailed(); }, 213, "DownloadJobFailed"},
                      FailureCase{"a hash mismatch", [] { throw DownloadJobHashMismatch(); }, 236,
                                  "DownloadJobHashMismatch"},
                      FailureCase{"a configuration error", [] { throw DownloadConfigurationError(); }, 215,
                                  "DownloadConfigurationError"},
                      FailureCase{"an interrupted plug-in", [] { throw ExecutePrefetchPlugInInterrupted(4); }, 240,
                                  "PluginInterruptedError"},
                      FailureCase{"a syntax error", [] { throw UnknownCommand(3); }, 226, "Unknown action command."}));

TEST_F(TakeAction, AnyOtherFailureIsLoggedAndPassedOn) {
  RelevantActionItem* const item = OneAction({});
  readiness.thrower = [] { throw std::runtime_error("disk on fire"); };
  EXPECT_THROW(Take(31, item), std::runtime_error);
  EXPECT_EQ(manager.RunningAction(), nullptr);
  EXPECT_TRUE(Logged("(action:31) Unspecified action exception: disk on fire"));
}

TEST_F(TakeAction, AMessageFileErrorMarksTheFileProblematic) {
  RelevantActionItem* const item = OneAction({});
  MessageFile* const file = List().Entry(IndexOf(31)).File();
  readiness.thrower = [file] { throw MessageFileError(file); };
  std::uint32_t const before = List().EntryCount();
  EXPECT_FALSE(Take(31, item));
  EXPECT_TRUE(Logged("ActionManager::TakeAction Problematic file actions.fxf corvane 31"));
  EXPECT_LT(List().EntryCount(), before);
}

TEST_F(TakeAction, AnOfferNotYetAcceptedIsAnnouncedAndHeld) {
  AddSignedFile("offers.fxf", {zln_test::TextMessage("30"),
                               Action(31, {"X-Offer: 1", "Action-UI-Name: Get%20it", "Corvane-Context: 30"}, kScript)});
  RelevantActionItem* const item = Listed(31);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(List().Entry(IndexOf(31)).Flag(kMessageOffer));
  for (bool const v3 : {false, true}) {
    SCOPED_TRACE(v3);
    queue.items.clear();
    item->held = false;
    offers.v3 = v3;
    EXPECT_TRUE(Take(31, item));
    EXPECT_EQ(manager.RunningAction(), nullptr);
    std::vector<UIOfferData*> const offered = Queued<UIOfferData>();
    EXPECT_EQ(offered.size(), v3 ? 0u : 1u);
    EXPECT_EQ(item->held, !v3);
    if (!offered.empty()) {
      EXPECT_EQ(offered[0]->offerID, 31u);
      EXPECT_EQ(offered[0]->title, "Get it");
      EXPECT_EQ(offered[0]->contentID, 30u);
    }
  }
  EXPECT_TRUE(readiness.calls.back().offer);
  EXPECT_EQ(pending.pending, 2);
  // Once accepted it is taken like any action.
  SetState(31, [](ActionState& state) { state.StateFlags |= ActionState::kOfferAccepted; });
  EXPECT_TRUE(Take(31, item, true));
  EXPECT_NE(manager.RunningAction(), nullptr);
}

// A group held by a constraint holds its sub-actions, from the one in progress on, with code 8;
// a retry count (code 5) holds none of them.
TEST_F(Groups, HeldByAConstraintMarkTheirRemainingSubActions) {
  MakeGroup({"Action-UI-Name: Bundle"});
  for (std::uint8_t const code : {210, 5}) {
    SCOPED_TRACE(int(code));
    for (std::uint64_t const id : {10u, 11u, 12u, 13u})
      SetState(id, [](ActionState& state) {
        state.StateFlags = 0;
        state.Status = 0;
      });
    SetState(10, [](ActionState& state) { state.LastActiveLineNumber = 2; });
    readiness.ready = false;
    readiness.adjust = [code](ActionData& data) {
      data.constrained = true;
      data.constraintCode = code;
    };
    EXPECT_FALSE(Take(10, leader));
    EXPECT_EQ(Code(10), code);
    EXPECT_TRUE(Constrained(10));
    EXPECT_EQ(Code(11), 0) << "a finished sub-action keeps its state";
    for (std::uint64_t const id : {12u, 13u}) {
      EXPECT_EQ(Code(id), code == 5 ? 0 : 8) << id;
      EXPECT_EQ(Constrained(id), code != 5) << id;
    }
  }
}

// A group whose state the evaluation left as the notation had it changes no member.
TEST_F(Groups, WhoseStateIsUnchangedLeaveTheirMembersAlone) {
  MakeGroup({"Action-UI-Name: Bundle"});
  SetState(10, [](ActionState& state) {
    state.StateFlags = ActionState::kWaiting;
    state.Status = 0;
  });
  readiness.ready = false;
  EXPECT_FALSE(Take(10, leader));
  for (std::uint64_t const id : {11u, 12u, 13u}) EXPECT_EQ(Code(id), 0) << id;
  EXPECT_TRUE(Constrained(10));
}

// Users who are logged in see the action's progress message once it starts.
TEST_F(TakeAction, AStartWithProgressTextsPostsTheProgressMessage) {
  login.local = true;
  RelevantActionItem* const item = OneAction({"Action-UI-Progress-Title: Installing", "Action-UI-Progress-Text: Wait%20a%20bit",
                                              "Action-UI-End-User-Group: staff"});
  EXPECT_TRUE(Take(31, item));
  std::vector<UIMessageData*> const messages = Queued<UIMessageData>();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->messageID, 31u);
  EXPECT_EQ(messages[0]->title, "Installing");
  EXPECT_EQ(messages[0]->text, "Wait a bit");
  EXPECT_EQ(messages[0]->timeoutSeconds, 0u);
  EXPECT_FALSE(messages[0]->completionMessage);
  EXPECT_EQ(messages[0]->userGroup, "staff");
  // The progress texts are what the completion shows.
  EXPECT_EQ(item->completionTitle, "Installing");
  EXPECT_EQ(item->completionText, "Wait a bit");
}

// The failure of a sub-action ends the group unless its retry limit allows another run.
TEST_F(Groups, AFailedSubActionEndsTheGroupUnlessItMayRetry) {
  MakeGroup({"Action-UI-Name: Bundle", "Action-Retry-Limit: 2"});
  readiness.ready = false;
  Take(10, leader);
  ASSERT_NE(leader->headers, nullptr);
  ASSERT_TRUE(leader->headers->hasRetryLimit);
  for (std::uint16_t const runs : {2, 3}) {
    SCOPED_TRACE(runs);
    queue.items.clear();
    SetState(10, [](ActionState& state) {
      state.StateFlags = ActionState::kWaiting;
      state.Status = 214;
      state.LastActiveLineNumber = 2;
    });
    SetState(12, [runs](ActionState& state) { state.ActiveCount = runs; });
    manager.UpdateActionState(IndexOf(12), true, false, true, true, false);
    bool const retriable = runs <= 2;
    EXPECT_EQ(Code(10), retriable ? 0 : 228);
    EXPECT_EQ(State(10).LastActiveLineNumber, 0);
    EXPECT_TRUE(Logged(retriable ? "(action:10) ending group action (retriable)" : "(action:10) ending group action (aborted)"));
    EXPECT_EQ(Queued<UIRemoveMessageData>().size(), retriable ? 0u : 1u);
    EXPECT_TRUE(List().Entry(IndexOf(12)).Flag(kMessageFailed));
  }
  // Without the update of the failed flag the location keeps its own.
  List().Entry(IndexOf(13)).SetFailed(false);
  manager.UpdateActionState(IndexOf(13), true, true, false, false, false);
  EXPECT_FALSE(List().Entry(IndexOf(13)).Flag(kMessageFailed));
  // A success moves the group on.
  SetState(10, [](ActionState& state) { state.LastActiveLineNumber = 2; });
  reports.resampled.clear();
  manager.UpdateActionState(IndexOf(12), false, false, true, true, false);
  EXPECT_EQ(State(10).LastActiveLineNumber, 3);
  EXPECT_FALSE(List().Entry(IndexOf(12)).Flag(kMessageFailed));
  EXPECT_EQ(reports.resampled, (std::vector<std::pair<std::uint32_t, bool>>{{IndexOf(12), false}, {IndexOf(10), true}}));
}

// A later run writes no group row and leaves the members' failures as they were.
TEST_F(Groups, ALaterRunStartsTheNextSubActionAlone) {
  MakeGroup({"Action-UI-Name: Bundle"});
  readiness.group.runningId = 12;
  readiness.group.runningIndex = IndexOf(12);
  readiness.group.subActionNumber = 1;
  readiness.group.firstRun = false;
  List().Entry(IndexOf(13)).SetFailedValid(true);
  EXPECT_TRUE(Take(10, leader));
  ASSERT_NE(manager.RunningAction(), nullptr);
  EXPECT_EQ(manager.RunningAction()->ActionId(), 12u);
  EXPECT_TRUE(List().Entry(IndexOf(13)).Flag(kMessageFailedValid));
  EXPECT_FALSE(Row(10).found);
  EXPECT_FALSE(Logged("starting group action"));
  EXPECT_TRUE(Logged("(group:10,action12) starting sub action"));
  EXPECT_EQ(Queued<UIActionStartActionProgressData>().size(), 1u);
  EXPECT_EQ(State(10).LastActiveLineNumber, 2);
}

// A member's restart waits on the group's leader too.
TEST_F(Groups, AMembersRestartHoldsItsLeader) {
  MakeGroup({"Action-UI-Name: Bundle"});
  Listed(12);
  EXPECT_TRUE(Take(12, nullptr, false, 28, false, false, 0));
  EXPECT_TRUE(manager.RestartOnlyState());
  EXPECT_EQ(Code(12), 220);
  EXPECT_EQ(Code(10), 220);
  EXPECT_TRUE(Constrained(10));
  EXPECT_EQ(Code(11), 0);
}

// The "ends on" time of the headers is read in the local zone unless they say UTC.
TEST_F(TakeAction, TheEndsOnTimeIsLocalUnlessTheHeadersSayUTC) {
  std::string const zone = ::getenv("TZ") != nullptr ? ::getenv("TZ") : "";
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  for (char const* utc : {"0", "1"}) {
    SCOPED_TRACE(utc);
    queue.items.clear();
    AdviceList::ReleaseAll();
    manager.ClearRelevantActionList();
    RelevantActionItem* const item =
        OneAction({"X-Zelnor-Minimum-Required-Client-Version: 7.0", "Action-UI-1: 0, 0, 0",
                   "Action-End-Time: Sat, 01 Jan 2028 10:00:00", std::string("Action-Use-UTC: ") + utc});
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(Take(31, item));
    UIActionData* const request = OnlyRequest();
    ASSERT_NE(request, nullptr);
    int const hour = std::strcmp(utc, "1") == 0 ? 10 : 15;
    EXPECT_EQ(request->endsOn, Instant(TimeObject(DateRecord{1, Month::January, 2028}, TimeOfDay{hour, 0, 0}, TimeZone(0))));
  }
  if (zone.empty())
    ::unsetenv("TZ");
  else
    ::setenv("TZ", zone.c_str(), 1);
  ::tzset();
}

}  // namespace

}  // namespace taking_test
