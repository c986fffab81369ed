#include "ClientUI/ProcessUIMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ClientUI/TakeOffer.h"
#include "tests/ClientUI/SessionFixture.h"

namespace {

using namespace zln_test;
namespace fs = std::filesystem;

ActionRequest Request(std::uint64_t id, char const* title = "") {
  ActionRequest request;
  request.id = id;
  request.title = Text(title);
  return request;
}

OfferNotification OfferOf(std::uint64_t id, char const* title, char const* category) {
  OfferNotification offer;
  offer.id = id;
  offer.title = Text(title);
  offer.category = Text(category);
  return offer;
}

ProgressNotification Notification(std::uint64_t id, std::uint16_t tryCount, bool isOffer) {
  ProgressNotification notification;
  notification.progressID = ProgressID{id, tryCount};
  notification.isOffer = isOffer;
  return notification;
}

MessageRequest Message(std::uint64_t id, char const* title, char const* text, bool completion = false) {
  MessageRequest message;
  message.id = id;
  message.title = Text(title);
  message.message = Text(text);
  message.isCompletionMessage = completion;
  return message;
}

RemoveRequest Removal(std::uint64_t id, std::uint32_t type, bool deleted) {
  RemoveRequest removal;
  removal.id = id;
  removal.type = type;
  removal.deleted = deleted;
  return removal;
}

// The dispatcher over the session, the documents written by the message library and read by the
// real reader; every store's signal counted.
class ProcessUIMessageTest : public ClientUISessionTest {
 protected:
  ProcessUIMessageTest() {
    session->ActionRequests().Changed.connect([this] { ++signals; });
    session->Offers().Changed.connect([this] { ++signals; });
    session->Messages().Changed.connect([this] { ++signals; });
    session->Progress().Changed.connect([this] { ++signals; });
    session->Dashboards().Changed.connect([this](ClientDashboard const&) { ++signals; });
  }

  InitializationInfo Started(std::uint32_t balloon = 0) {
    InitializationInfo info = Info(folder.PathOf("base"));
    info.settings.balloonMode = balloon;
    return info;
  }

  int signals = 0;
};

TEST_F(ProcessUIMessageTest, BeforeStartUpDataADocumentIsLost) {
  Apply([](XMLWriter& out) { Put(out, Request(1)); });
  EXPECT_FALSE(session->Initialized());
  EXPECT_EQ(session->ActionRequests().Count(), 0u);
  Apply([&](XMLWriter& out) {
    Put(out, Request(2));
    Put(out, Started(AlwaysBalloon));
    Put(out, Request(3));
  });
  EXPECT_TRUE(session->Initialized());
  std::vector<std::uint64_t> ids;
  for (auto const& [id, request] : session->ActionRequests().Actions()) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(session->GetBalloonMode(), NoBalloon) << "whatever the settings said";
  EXPECT_FALSE(balloonChanged);
}

TEST_F(ProcessUIMessageTest, LaterStartUpDataIsIgnoredAndTheRestApplied) {
  ApplyInitialization(Started());
  InitializationInfo other = Info(folder.PathOf("other"));
  other.settings.trayMode = AlwaysTray;
  Apply([&](XMLWriter& out) {
    Put(out, other);
    Put(out, Request(4));
  });
  EXPECT_EQ(PathText(session->BaseFolder()), folder.PathOf("base"));
  EXPECT_EQ(session->GetTrayMode(), NoTray);
  EXPECT_TRUE(session->ActionRequests().HasAction(4));
}

TEST_F(ProcessUIMessageTest, ATrayModeIsTestedAgainstTheMainWindowOfTheSameDocument) {
  ApplyInitialization(Started());
  Apply([](XMLWriter& out) {
    Put(out, TrayModeMessage{AlwaysTray});
    Put(out, MainDialogEnable{false});
  });
  EXPECT_EQ(session->GetTrayMode(), ActionsTray);
  EXPECT_TRUE(mainDialogChanged);
  EXPECT_TRUE(trayChanged);
  EXPECT_FALSE(balloonChanged);
}

TEST_F(ProcessUIMessageTest, OfSeveralModesTheLastCountsAndTheRunningTraySetsNoFlag) {
  ApplyInitialization(Started());
  Apply([](XMLWriter& out) {
    Put(out, TrayModeMessage{ActionsTray});
    Put(out, TrayModeMessage{NoTray});
    Put(out, ActionRunningTopmost{true});
  });
  EXPECT_EQ(session->GetTrayMode(), NoTray);
  EXPECT_TRUE(session->TopmostRunningMessage());
  trayChanged = false;
  Apply([](XMLWriter& out) { Put(out, ActionRunningTray{true}); });
  EXPECT_TRUE(session->ActionRunningTrayEnabled());
  EXPECT_FALSE(mainDialogChanged || trayChanged || balloonChanged);
  Apply([](XMLWriter& out) { Put(out, BalloonModeMessage{HalfBalloon}); });
  EXPECT_EQ(session->GetBalloonMode(), HalfBalloon);
  EXPECT_TRUE(balloonChanged);
}

TEST_F(ProcessUIMessageTest, OnlyDirectChildrenOfTheExactNameAreRead) {
  ApplyInitialization(Started());
  Apply([](XMLWriter& out) {
    Put(out, Request(5), "actionrequest");
    out.BeginElement("Wrapper");
    Put(out, Request(6));
    out.EndElement();
  });
  EXPECT_EQ(session->ActionRequests().Count(), 0u);
}

TEST_F(ProcessUIMessageTest, AnEmptyDocumentEmitsNothing) {
  ApplyInitialization(Started());
  signals = 0;
  Apply([](XMLWriter&) {});
  Apply([](XMLWriter& out) {
    Put(out, PowerHistoryEnable{true});
    Put(out, Removal(77, RemoveRequest::kAll, true));
  });
  EXPECT_EQ(signals, 0);
  EXPECT_FALSE(mainDialogChanged || trayChanged || balloonChanged);
}

TEST_F(ProcessUIMessageTest, TheFixedOrderDecidesBetweenKindsOfOneDocument) {
  ApplyInitialization(Started());
  int quiet = 0;
  int power = 0;
  session->QuietModeSignal.connect([&] { ++quiet; });
  session->PowerSaveSignal.connect([&] { ++power; });
  Apply([](XMLWriter& out) {
    Put(out, Removal(8, RemoveRequest::kAll, false));
    Put(out, Message(8, "m", "text"));
    Put(out, Request(8));
    Put(out, QuietModeStart{});
    Put(out, QuietModeEnd{});
    Put(out, PowerSaveModeStart{});
    Put(out, PowerSaveModeEnd{});
  });
  EXPECT_FALSE(session->ActionRequests().HasAction(8));
  EXPECT_TRUE(session->Messages().HasMessage(8));
  EXPECT_TRUE(session->QuietMode());
  EXPECT_TRUE(session->PowerSave());
  EXPECT_EQ(quiet, 2);
  EXPECT_EQ(power, 2);
}

TEST_F(ProcessUIMessageTest, AValueThatDoesNotConvertStopsTheDocumentThere) {
  ApplyInitialization(Started());
  UISender sender(agentWriter);
  Put(sender.Writer(), Request(9));
  sender.Writer().BeginElement("TrayModeMessage");
  XMLSave(sender.Writer(), "Mode", std::string("4294967296"));
  sender.Writer().EndElement();
  Put(sender.Writer(), ActionRunningTray{true});
  sender.SendBatch();
  std::unique_ptr<XMLElement const> document = NextFrom(uiReader);
  ASSERT_NE(document, nullptr);
  EXPECT_ANY_THROW(ProcessUIMessage(std::move(document), *session, mainDialogChanged, trayChanged, balloonChanged));
  EXPECT_TRUE(session->ActionRequests().HasAction(9));
  EXPECT_FALSE(trayChanged);
  EXPECT_FALSE(session->ActionRunningTrayEnabled());
}

TEST_F(ProcessUIMessageTest, ARemovalWithoutTypeLeavesTheScript) {
  ApplyInitialization(Started());
  ActionScript script;
  script.id = 7;
  Apply([&](XMLWriter& out) {
    Put(out, Request(7));
    Put(out, OfferOf(7, "o", "c"));
    Put(out, Message(7, "m", "text"));
    Put(out, script);
  });
  Apply([](XMLWriter& out) {
    out.BeginElement("RemoveRequest");
    XMLSave(out, "ID", std::uint64_t{7});
    out.EndElement();
  });
  EXPECT_FALSE(session->ActionRequests().HasAction(7));
  EXPECT_FALSE(session->Offers().HasOffer(7));
  EXPECT_FALSE(session->Messages().HasMessage(7));
  EXPECT_TRUE(session->ActionScripts().HasActionScript(7));
}

TEST_F(ProcessUIMessageTest, WithVersionThreeAnOfferLeavesOnlyDeletedAndTakesItsScript) {
  InitializationInfo info = Started();
  info.settings.ozkV3Enable = true;
  ApplyInitialization(info);
  ActionScript script;
  script.id = 7;
  Apply([&](XMLWriter& out) {
    Put(out, OfferOf(7, "o", "c"));
    Put(out, script);
  });
  Apply([](XMLWriter& out) { Put(out, Removal(7, RemoveRequest::kOffer, false)); });
  EXPECT_TRUE(session->Offers().HasOffer(7));
  Apply([](XMLWriter& out) { Put(out, Removal(7, RemoveRequest::kOffer, true)); });
  EXPECT_FALSE(session->Offers().HasOffer(7));
  EXPECT_FALSE(session->ActionScripts().HasActionScript(7));
}

TEST_F(ProcessUIMessageTest, AnAcceptedOffersReportReplacesItsPendingEntry) {
  ApplyInitialization(Started());
  Apply([](XMLWriter& out) { Put(out, OfferOf(9, "Browser", "Software")); });
  TakeOffer(writer, 9, *session);
  ASSERT_TRUE(session->Progress().InProgress(PendingProgressID(9)));
  ProgressNotification report = Notification(9, 2, true);
  report.name = NullOr<UIText>(Text("other name"));
  Apply([&](XMLWriter& out) { Put(out, report); });
  EXPECT_FALSE(session->Progress().InProgress(PendingProgressID(9)));
  ASSERT_TRUE(session->Progress().InProgress(ProgressID{9, 2}));
  ProgressInfo const& entry = session->Progress().GetProgress(ProgressID{9, 2});
  EXPECT_EQ(TextOf(entry.Title), "Browser");
  EXPECT_EQ(TextOf(entry.Category), "Software");
  EXPECT_FALSE(entry.IsHistory);
  EXPECT_EQ(session->Progress().All().size(), 1u);
}

TEST_F(ProcessUIMessageTest, AReportOfNoKnownActionIsHistoryOnlyWithAName) {
  ApplyInitialization(Started());
  Apply([](XMLWriter& out) { Put(out, OfferOf(3, "Offer three", "c")); });
  ProgressNotification named = Notification(2, 1, false);
  named.name = NullOr<UIText>(Text("Old patch"));
  ProgressNotification unnamed = Notification(3, 1, false);
  unnamed.status.SetActionState(":ac=1:");
  Apply([&](XMLWriter& out) {
    Put(out, named);
    Put(out, unnamed);
  });
  ASSERT_TRUE(session->Progress().InProgress(ProgressID{2, 1}));
  ProgressInfo const& history = session->Progress().GetProgress(ProgressID{2, 1});
  EXPECT_EQ(TextOf(history.Title), "Old patch");
  EXPECT_EQ(TextOf(history.Category), "[History]");
  EXPECT_TRUE(history.IsHistory);
  EXPECT_FALSE(session->Progress().InProgress(AnyTryProgressID(3)));
  EXPECT_EQ(TextOf(session->Offers().GetOffer(3).ActionStateString), ":ac=1:");
}

TEST_F(ProcessUIMessageTest, ASecondTryOfARequestIsASecondEntry) {
  ApplyInitialization(Started());
  ProgressNotification first = Notification(4, 1, false);
  ProgressNotification second = Notification(4, 2, false);
  Apply([&](XMLWriter& out) {
    Put(out, Request(4, "Restart service"));
    Put(out, first);
  });
  Apply([&](XMLWriter& out) { Put(out, second); });
  ASSERT_TRUE(session->Progress().InProgress(ProgressID{4, 1}));
  ASSERT_TRUE(session->Progress().InProgress(ProgressID{4, 2}));
  EXPECT_EQ(TextOf(session->Progress().GetProgress(ProgressID{4, 2}).Title), "Restart service");
  EXPECT_EQ(TextOf(session->Progress().GetProgress(ProgressID{4, 2}).Category), "[Administrative Action]");
  EXPECT_FALSE(session->Progress().GetProgress(ProgressID{4, 2}).IsHistory);
}

TEST_F(ProcessUIMessageTest, AReportForTheChildIsSkippedWithOrWithoutAChild) {
  ApplyInitialization(Started());
  ProgressNotification forChild = Notification(5, 1, false);
  forChild.name = NullOr<UIText>(Text("n"));
  forChild.destination = NullOr<UIText>(Text("ChildUI"));
  Apply([&](XMLWriter& out) { Put(out, forChild); });
  EXPECT_FALSE(session->Progress().InProgress(AnyTryProgressID(5)));
  forChild.destination = NullOr<UIText>(Text("ChildUIx"));
  Apply([&](XMLWriter& out) { Put(out, forChild); });
  EXPECT_TRUE(session->Progress().InProgress(AnyTryProgressID(5)));
  // With a child the relay has it, and the session still keeps out of it.
  session->InitializeChildUISession();
  forChild.progressID.id = 6;
  forChild.destination = NullOr<UIText>(Text("ChildUI"));
  Apply([&](XMLWriter& out) { Put(out, forChild); });
  EXPECT_EQ(std::count(child->calls.begin(), child->calls.end(), "ProgressNotification"), 1);
  EXPECT_FALSE(session->Progress().InProgress(AnyTryProgressID(6)));
}

TEST_F(ProcessUIMessageTest, ACompletionMessageNeedsAnEntryAndTakesItsTitle) {
  ApplyInitialization(Started());
  Apply([](XMLWriter& out) { Put(out, Message(6, "agent's title", "done", true)); });
  EXPECT_FALSE(session->Messages().HasMessage(6));
  ProgressNotification named = Notification(6, 3, false);
  named.name = NullOr<UIText>(Text("Entry title"));
  Apply([&](XMLWriter& out) {
    Put(out, named);
    Put(out, Message(6, "agent's title", "done", true));
  });
  ASSERT_TRUE(session->Messages().HasMessage(6));
  EXPECT_EQ(TextOf(session->Messages().GetTheMessage(6).title), "Entry title");
  EXPECT_EQ(TextOf(session->Messages().GetTheMessage(6).message), "done");
}

TEST_F(ProcessUIMessageTest, OfTwoMessagesWithOneIDTheSecondWins) {
  ApplyInitialization(Started());
  Apply([](XMLWriter& out) {
    Put(out, Message(7, "first", "one"));
    Put(out, Message(7, "second", "two"));
  });
  EXPECT_EQ(TextOf(session->Messages().GetTheMessage(7).title), "second");
}

TEST_F(ProcessUIMessageTest, PagesReachTheDashboardsAndHistoryLinesTheirListeners) {
  ApplyInitialization(Started());
  std::vector<std::string> changed;
  session->Dashboards().Changed.connect(
      [&](ClientDashboard const& dashboard) { changed.push_back(TextOf(dashboard.id)); });
  std::vector<std::uint64_t> lines;
  session->Progress().HistoryInfoReceived.connect(
      [&](ActionHistoryInfo const& info) { lines.push_back(info.progressID.id); });
  ActionHistoryInfo first;
  first.progressID.id = 1;
  ActionHistoryInfo second;
  second.progressID.id = 2;
  Apply([&](XMLWriter& out) {
    Put(out, PageAvailable("<p>page</p>", Text("_currentDashboard.html"), UIText()));
    Put(out, first);
    Put(out, second);
  });
  EXPECT_EQ(changed, std::vector<std::string>{"Dashboard"});
  EXPECT_TRUE(fs::exists(folder.PathOf("base") + "/_currentDashboard.html"));
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
