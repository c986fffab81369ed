// Taking an action over the stand-in relay's action site: what goes wrong before anything runs,
// the user prompt and its texts, the restart that waits for nobody or is announced, the
// signature check made again for execution, the end-user group's filter, the files moved
// before the run, and the history and notices of a start.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "Client/ActionManager/Manager/ActionDownloadErrors.h"
#include "Client/ActionScripts/ActionParameterTable.h"
#include "Client/ActionScripts/ActionSyntaxErrors.h"
#include "Client/ContentStore/MessageFile.h"
#include "tests/Client/ActionManager/Taking/TakingFixture.h"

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
  EXPECT_TRUE(Take(31, item, true));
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

}  // namespace

}  // namespace taking_test
