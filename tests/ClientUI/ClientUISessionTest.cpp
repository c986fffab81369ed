#include "ClientUI/ClientUISession.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientUI/SessionFolder.h"
#include "Files/SystemRoot.h"
#include "tests/ClientUI/SessionFixture.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"

namespace {

using namespace zln_test;
namespace fs = std::filesystem;

struct StartupCase {
  char const* name;
  bool hasMainDialog;
  bool selfServiceApp;
  std::uint32_t mode;
  std::uint32_t trayMode;
  bool expectEnabled;
  std::uint32_t expectTray;
};
void PrintTo(StartupCase const& value, std::ostream* out) { *out << value.name; }

class InitializeModesTest : public ClientUISessionTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(InitializeModesTest, MainDialogAndTrayMode) {
  StartupCase const& c = GetParam();
  InitializationInfo info = Info(folder.PathOf("base"));
  info.settings.hasMainDialog = c.hasMainDialog;
  if (c.selfServiceApp) info.settings.selfServiceApp = NullOr<UIText>(UIText(UTF8Ref("/Applications/Self.app")));
  info.settings.ozkV2Mode = c.mode;
  info.settings.trayMode = c.trayMode;
  session->Initialize(info);
  EXPECT_EQ(session->MainDialogEnabled(), c.expectEnabled);
  EXPECT_EQ(session->GetTrayMode(), c.expectTray);
  EXPECT_TRUE(session->Initialized());
}

INSTANTIATE_TEST_SUITE_P(
    StartupData, InitializeModesTest,
    ::testing::Values(StartupCase{"SelfServiceModeOneTakesTheMainDialog", true, true, 1, OffersTray, false, ActionsTray},
                      StartupCase{"AlwaysTrayBecomesActionsTray", true, true, 2, AlwaysTray, false, ActionsTray},
                      StartupCase{"ModeZeroKeepsTheMainDialog", true, true, 0, OffersTray, true, OffersTray},
                      StartupCase{"NoAppKeepsTheMainDialog", true, false, 1, AlwaysTray, true, AlwaysTray},
                      StartupCase{"NoMainDialogKeepsNoTray", false, false, 0, NoTray, false, NoTray},
                      StartupCase{"NoMainDialogKeepsActionsTray", false, false, 0, ActionsTray, false, ActionsTray}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(ClientUISessionTest, InitializeCopiesTheSettingsAndKeepsAPastRemindTimeWithoutOne) {
  InitializationInfo info = Info(folder.PathOf("base"));
  info.settings.remindInterval = TimeInterval::FromSeconds(900);
  info.settings.historyMode = 2;
  info.settings.techHistoryMode = 3;
  info.settings.maxHistoryAge = NullOr<TimeInterval>(TimeInterval::FromSeconds(86400));
  info.settings.balloonMode = AlwaysBalloon;
  info.settings.allowSnooze = false;
  info.settings.displaySingleActionSummary = false;
  info.settings.alwaysTopmost = info.settings.actionRunningTray = info.settings.hideProgressTab = true;
  info.settings.persistRunningMessage = info.settings.topmostRunningMessage = info.settings.ozkV3Enable = true;
  info.settings.mainDialogMinWidth = 640;
  info.settings.mainDialogMinHeight = 480;
  info.settings.initialTabID = NullOr<UIText>(UIText(UTF8Ref("Offers")));
  session->Initialize(info);
  EXPECT_EQ(session->RemindTime(), ClientUISession::kMinimumInstant);
  EXPECT_EQ(session->RemindInterval(), TimeInterval::FromSeconds(900));
  EXPECT_EQ(session->Progress().UserHistoryMode(), 2u);
  EXPECT_EQ(session->Progress().TechnicianHistoryMode(), 3u);
  ASSERT_FALSE(session->Progress().MaxHistoryAge().IsNull());
  EXPECT_EQ(*session->Progress().MaxHistoryAge(), TimeInterval::FromSeconds(86400));
  EXPECT_TRUE(session->Progress().MaxTechHistoryAge().IsNull());
  EXPECT_EQ(session->GetBalloonMode(), AlwaysBalloon);
  EXPECT_FALSE(session->AllowSnooze());
  EXPECT_FALSE(session->DisplaySingleActionSummary());
  EXPECT_TRUE(session->AlwaysTopmost() && session->ActionRunningTrayEnabled() && session->HideProgressTab());
  EXPECT_TRUE(session->PersistRunningMessage() && session->TopmostRunningMessage() && session->SelfServiceVersion3());
  EXPECT_EQ(session->MainDialogMinWidth(), 640u);
  EXPECT_EQ(session->MainDialogMinHeight(), 480u);
  ASSERT_FALSE(session->InitialTab().IsNull());
  EXPECT_EQ(TextOf(*session->InitialTab()), "Offers");
  EXPECT_EQ(PathText(session->Dashboards().BaseFolder()), folder.PathOf("base"));
  EXPECT_EQ(PathText(session->Offers().PageFolder()), folder.PathOf("base"));
  // Without a self-service mode nothing is kept for a child program.
  EXPECT_TRUE(session->TopLevelSupportFiles().empty());
}

TEST_F(ClientUISessionTest, InitializeTakesAGivenRemindTime) {
  InitializationInfo info = Info(folder.PathOf("base"));
  Instant const when(1'800'000'000'000'000);
  info.settings.remindTime = NullOr<TimeObject>(TimeObject(when, TimeZone(3600)));
  session->Initialize(info);
  EXPECT_EQ(session->RemindTime(), when);
}

TEST_F(ClientUISessionTest, SupportFilesAreWrittenIntoAnEmptiedBaseFolder) {
  folder.Write("base/old.txt", "earlier run");
  folder.Write("base/oldfolder/inner.txt", "earlier run");
  fs::create_directories(folder.PathOf("outside"));
  folder.Write("outside/keep.txt", "not ours to delete");
  fs::create_directory_symlink(folder.PathOf("outside"), folder.PathOf("base/link"));
  InitializationInfo info = Info(folder.PathOf("base"));
  info.supportFiles = {Support("_clientui.ico", "", "icon"), Support("_brand.xlat", "", "brand"),
                       Support("_brandGerman.xlat", "", "de"), Support("English.xlat", "", "en"),
                       Support("page.html", "dash", "<p>")};
  session->Initialize(info);
  EXPECT_FALSE(fs::exists(folder.PathOf("base/old.txt")));
  EXPECT_FALSE(fs::exists(folder.PathOf("base/oldfolder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder.PathOf("base/link"))));
  EXPECT_EQ(folder.Read("outside/keep.txt"), "not ours to delete");
  EXPECT_EQ(folder.Read("base/_clientui.ico"), "icon");
  EXPECT_EQ(folder.Read("base/dash/page.html"), "<p>");
  EXPECT_EQ(PathText(*session->BrandIcon()), folder.PathOf("base/_clientui.ico"));
  EXPECT_EQ(PathText(*session->BrandTranslation()), folder.PathOf("base/_brand.xlat"));
  EXPECT_EQ(PathText(*session->LocalizedBrandTranslation()), folder.PathOf("base/_brandGerman.xlat"));
  EXPECT_EQ(PathText(*session->GeneralLocalization()), folder.PathOf("base/English.xlat"));
  // Without a no-selection page of the agent's the session writes its own.
  EXPECT_EQ(PathText(session->NoSelectionPage()), folder.PathOf("base/_noselection.html"));
  EXPECT_EQ(folder.Read("base/_noselection.html"), ClientUISession::kNoSelectionPageText);
}

TEST_F(ClientUISessionTest, AMissingBaseFolderIsMadePrivateAndTheAgentsPageKept) {
  InitializationInfo info = Info(folder.PathOf("deep/er/base"));
  info.supportFiles = {Support("_NoSelection.HTML", "", "agent page")};
  session->Initialize(info);
  struct stat made {};
  ASSERT_EQ(::stat(folder.PathOf("deep/er/base").c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 07777, 0700u);
  EXPECT_EQ(PathText(session->NoSelectionPage()), folder.PathOf("deep/er/base/_NoSelection.HTML"));
  EXPECT_EQ(folder.Read("deep/er/base/_NoSelection.HTML"), "agent page");
  EXPECT_FALSE(fs::exists(folder.PathOf("deep/er/base/_noselection.html")));
  EXPECT_TRUE(session->BrandIcon().IsNull());
  EXPECT_TRUE(session->GeneralLocalization().IsNull());
}

TEST_F(ClientUISessionTest, AnEmptyBaseFolderNameUsesTheUsersOwnFolderNotTheSharedOne) {
  std::string const shared = folder.PathOf("root/var/tmp/ZLN/ClientUI");
  folder.Write("root/var/tmp/ZLN/ClientUI/.1000/socket", "another user's socket folder");
  std::string const own = shared + "/.ui-" + std::to_string(::geteuid());
  folder.Write("root/var/tmp/ZLN/ClientUI/.ui-" + std::to_string(::geteuid()) + "/stale", "x");
  ::chmod(own.c_str(), 0700);
  session->Initialize(Info(""));
  EXPECT_EQ(PathText(session->BaseFolder()), own);
  EXPECT_TRUE(fs::exists(shared + "/.1000/socket"));
  EXPECT_FALSE(fs::exists(own + "/stale"));
  EXPECT_TRUE(fs::exists(own + "/_noselection.html"));
}

TEST_F(ClientUISessionTest, ABaseFolderThatIsALinkOrAFileFailsStartUp) {
  fs::create_directories(folder.PathOf("target"));
  folder.Write("target/precious", "kept");
  fs::create_directory_symlink(folder.PathOf("target"), folder.PathOf("link"));
  EXPECT_THROW(session->Initialize(Info(folder.PathOf("link"))), SessionFolderError);
  EXPECT_EQ(folder.Read("target/precious"), "kept");
  EXPECT_FALSE(session->Initialized());

  folder.Write("plain", "a file");
  EXPECT_THROW(session->Initialize(Info(folder.PathOf("plain"))), SessionFolderError);
  EXPECT_EQ(folder.Read("plain"), "a file");
}

TEST_F(ClientUISessionTest, AnotherUsersBaseFolderFailsStartUpAndKeepsItsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a folder of another user needs root";
  folder.Write("theirs/file", "theirs");
  ASSERT_EQ(::chown(folder.PathOf("theirs").c_str(), 65534, 65534), 0);
  EXPECT_THROW(session->Initialize(Info(folder.PathOf("theirs"))), SessionFolderError);
  EXPECT_EQ(folder.Read("theirs/file"), "theirs");
  EXPECT_FALSE(session->Initialized());
}

TEST_F(ClientUISessionTest, ASupportFileNameThatLeadsOutFailsStartUp) {
  InitializationInfo info = Info(folder.PathOf("base"));
  info.supportFiles = {Support("x", "../out", "y")};
  EXPECT_THROW(session->Initialize(info), UnsafeTransferName);
  EXPECT_FALSE(fs::exists(folder.PathOf("out")));
  info.supportFiles = {Support("../x", "", "y")};
  EXPECT_THROW(session->Initialize(info), UnsafeTransferName);
  EXPECT_FALSE(fs::exists(folder.PathOf("x")));
}

TEST_F(ClientUISessionTest, SelfServiceModeListsTheFilesForTheChild) {
  InitializationInfo info = Info(folder.PathOf("base"));
  info.settings.selfServiceApp = NullOr<UIText>(UIText(UTF8Ref("/Applications/Self.app")));
  info.settings.ozkV2Mode = 1;
  info.settings.remindInterval = TimeInterval::FromSeconds(60);
  info.supportFiles = {Support("top.txt", "", "t"), Support("a.html", "dash", "a"), Support("b.html", "dash", "b")};
  session->Initialize(info);
  std::set<FileLocation> const top = session->TopLevelSupportFiles();
  EXPECT_EQ(top.size(), 2u);  // top.txt and the written no-selection page
  EXPECT_EQ(top.count(FileLocation(UTF8Ref(folder.PathOf("base/top.txt")))), 1u);
  std::set<std::pair<FileLocation, std::string>> const expected = {
      {FileLocation(UTF8Ref(folder.PathOf("base/dash/a.html"))), "dash"},
      {FileLocation(UTF8Ref(folder.PathOf("base/dash/b.html"))), "dash"}};
  EXPECT_EQ(session->SubfolderSupportFiles(), expected);
  EXPECT_EQ(PathText(session->PersistentStartupData().baseDirectory), folder.PathOf("base"));
  EXPECT_EQ(session->PersistentStartupData().settings.remindInterval, TimeInterval::FromSeconds(60));
  EXPECT_TRUE(session->PersistentStartupData().supportFiles.empty());

  Instant const when(1'800'000'000'000'000);
  session->UpdateRemindTime(when);
  session->UpdateRemindInterval(TimeInterval::FromSeconds(120));
  ASSERT_FALSE(session->PersistentStartupData().settings.remindTime.IsNull());
  EXPECT_EQ(static_cast<Instant>(*session->PersistentStartupData().settings.remindTime), when);
  EXPECT_EQ(session->PersistentStartupData().settings.remindInterval, TimeInterval::FromSeconds(120));
}

TEST_F(ClientUISessionTest, OfModeMessagesInOneDocumentTheRightOneCounts) {
  session->Initialize(Info(folder.PathOf("base")));
  bool changed = false;
  session->HandleMainDialogEnable({}, changed);
  EXPECT_FALSE(changed);
  session->HandleMainDialogEnable({MainDialogEnable{false}, MainDialogEnable{true}}, changed);
  EXPECT_TRUE(changed);
  EXPECT_TRUE(session->MainDialogEnabled());
  changed = false;
  session->HandleTraymodeMessage({TrayModeMessage{AlwaysTray}}, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(session->GetTrayMode(), AlwaysTray);
  session->HandleMainDialogEnable({MainDialogEnable{true}, MainDialogEnable{false}}, changed);
  EXPECT_FALSE(session->MainDialogEnabled());
  EXPECT_EQ(session->GetTrayMode(), ActionsTray);
  session->HandleTraymodeMessage({TrayModeMessage{OffersTray}}, changed);
  EXPECT_EQ(session->GetTrayMode(), ActionsTray);
  session->HandleTraymodeMessage({TrayModeMessage{OffersTray}, TrayModeMessage{NoTray}}, changed);
  EXPECT_EQ(session->GetTrayMode(), NoTray);
  changed = false;
  session->HandleBalloonModeMessage({BalloonModeMessage{AlwaysBalloon}, BalloonModeMessage{HalfBalloon}}, changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(session->GetBalloonMode(), HalfBalloon);
  session->HandleActionRunningTray({ActionRunningTray{true}, ActionRunningTray{false}});
  EXPECT_FALSE(session->ActionRunningTrayEnabled());

  int quietSignals = 0;
  session->QuietModeSignal.connect([&] { ++quietSignals; });
  session->HandleQuietModeStart({});
  EXPECT_EQ(quietSignals, 0);
  QuietModeStart first{TimeObject(Instant(1'000'000'000), TimeZone(0)), TimeObject(Instant(2'000'000'000), TimeZone(0))};
  QuietModeStart second{TimeObject(Instant(5'000'000'000), TimeZone(0)), TimeObject(Instant(6'000'000'000), TimeZone(0))};
  session->HandleQuietModeStart({first, second});
  EXPECT_TRUE(session->QuietMode());
  EXPECT_EQ(session->QuietStart(), Instant(1'000'000'000));
  EXPECT_EQ(session->QuietEnd(), Instant(2'000'000'000));
  EXPECT_EQ(quietSignals, 1);
  session->HandleQuietModeEnd({QuietModeEnd{}});
  EXPECT_FALSE(session->QuietMode());
  EXPECT_EQ(quietSignals, 2);

  int powerSignals = 0;
  session->PowerSaveSignal.connect([&] { ++powerSignals; });
  session->StartPowerSaveMode();
  EXPECT_TRUE(session->PowerSave());
  session->EndPowerSaveMode();
  EXPECT_FALSE(session->PowerSave());
  EXPECT_EQ(powerSignals, 2);
}

TEST_F(ClientUISessionTest, PostponeSendsTheTimeInUTCWithoutOriginator) {
  Instant const when(1'766'185'200'000'000);
  session->PostponeTo(when);
  EXPECT_EQ(session->RemindTime(), when);
  std::unique_ptr<XMLElement const> const document = NextDocument();
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(AsStringView(document->Name()), "UIToClient");
  ASSERT_EQ(document->Children().size(), 1u);
  XMLElement const& element = document->Children().front();
  EXPECT_EQ(AsStringView(element.Name()), "RemindTime");
  ASSERT_EQ(element.Children().size(), 1u);
  TimeObject sent;
  XMLLoad(element, "TimeObject", sent);
  EXPECT_EQ(static_cast<Instant>(sent), when);
  EXPECT_EQ(sent.zone.secondsEast, 0);

  session->SetRemindInterval(TimeInterval::FromSeconds(3600));
  EXPECT_EQ(session->RemindInterval(), TimeInterval::FromSeconds(3600));
  std::unique_ptr<XMLElement const> const interval = NextDocument();
  ASSERT_NE(interval, nullptr);
  XMLElement const& intervalElement = interval->Children().front();
  EXPECT_EQ(AsStringView(intervalElement.Name()), "RemindInterval");
  ASSERT_EQ(intervalElement.Children().size(), 1u);
  EXPECT_EQ(AsStringView(intervalElement.Children().front().Name()), "TimeInterval");
  TimeInterval sentInterval;
  XMLLoad(intervalElement, "TimeInterval", sentInterval);
  EXPECT_EQ(sentInterval, TimeInterval::FromSeconds(3600));
}

TEST_F(ClientUISessionTest, TheWindowIsReportedHiddenAtTheFirstTickAfterAMinute) {
  auto visibleIn = [](XMLElement const& document) {
    XMLElement const& element = document.Children().front();
    EXPECT_EQ(AsStringView(element.Name()), "ClientUIVisibility");
    EXPECT_EQ(AsStringView(element.GetChildElement(UTF8Ref("Originator")).GetValue()), "ClientUI");
    bool visible = false;
    XMLLoad(element, "visible", visible);
    return visible;
  };
  Instant const shown = clock.now;
  session->SetMainDialogVisible(true);
  EXPECT_TRUE(session->MainDialogVisible());
  EXPECT_EQ(session->VisibleSince(), shown);
  std::unique_ptr<XMLElement const> const first = NextDocument();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(visibleIn(*first));

  clock.now = shown + TimeInterval::FromSeconds(60);
  session->CheckMainDialogVisibility();
  EXPECT_TRUE(session->MainDialogVisible());
  EXPECT_TRUE(NothingSent());
  clock.now += TimeInterval::FromMilliseconds(50);
  session->CheckMainDialogVisibility();
  EXPECT_FALSE(session->MainDialogVisible());
  std::unique_ptr<XMLElement const> const hidden = NextDocument();
  ASSERT_NE(hidden, nullptr);
  EXPECT_FALSE(visibleIn(*hidden));
  session->CheckMainDialogVisibility();
  EXPECT_TRUE(NothingSent());
}

TEST_F(ClientUISessionTest, ScriptsLeaveOnlyWithADeletingRemoval) {
  session->Initialize(Info(folder.PathOf("base")));
  auto script = [](std::string const& body) {
    ActionScript value;
    value.id = 5;
    value.body = UIText(UTF8Ref(body));
    return value;
  };
  session->HandleActionScripts({script("A")});
  for (std::uint32_t type : {RemoveRequest::kOffer, RemoveRequest::kAll, RemoveRequest::kAction}) {
    session->HandleRemoveRequests({RemoveRequest{5, type, false}});
    EXPECT_TRUE(session->ActionScripts().HasActionScript(5));
  }
  session->HandleRemoveRequests({RemoveRequest{5, RemoveRequest::kAction, true}});
  EXPECT_TRUE(session->ActionScripts().HasActionScript(5));
  session->HandleActionScripts({script("B")});
  EXPECT_EQ(TextOf(session->ActionScripts().Scripts().at(5).body), "A");
  session->HandleRemoveRequests({RemoveRequest{5, RemoveRequest::kOffer, true}});
  EXPECT_FALSE(session->ActionScripts().HasActionScript(5));
  session->HandleActionScripts({script("B")});
  EXPECT_EQ(TextOf(session->ActionScripts().Scripts().at(5).body), "B");
}

TEST_F(ClientUISessionTest, ARemovalWithoutTypeRemovesFromEveryStore) {
  session->Initialize(Info(folder.PathOf("base")));
  OfferNotification offer;
  offer.id = 7;
  session->UpdateOffers({offer}, {});
  ActionRequest request;
  request.id = 7;
  session->HandleActionRequests({request});
  MessageRequest message;
  message.id = 7;
  session->Messages().AddMessage(message);
  int signals = 0;
  session->Offers().Changed.connect([&] { ++signals; });
  session->ActionRequests().Changed.connect([&] { ++signals; });
  session->Messages().Changed.connect([&] { ++signals; });
  session->HandleRemoveRequests({RemoveRequest{8, RemoveRequest::kAll, true}});
  EXPECT_EQ(signals, 0);
  session->HandleRemoveRequests({RemoveRequest{7, RemoveRequest::kAll, false}});
  EXPECT_EQ(signals, 3);
  EXPECT_FALSE(session->Offers().HasOffer(7));
  EXPECT_FALSE(session->ActionRequests().HasAction(7));
  EXPECT_FALSE(session->Messages().HasMessage(7));
}

TEST_F(ClientUISessionTest, WithVersionThreeOnlyADeletedOfferLeaves) {
  InitializationInfo info = Info(folder.PathOf("base"));
  info.settings.ozkV3Enable = true;
  session->Initialize(info);
  OfferNotification offer;
  offer.id = 3;
  session->UpdateOffers({offer}, {});
  session->HandleRemoveRequests({RemoveRequest{3, RemoveRequest::kOffer, false}});
  EXPECT_TRUE(session->Offers().HasOffer(3));
  session->HandleRemoveRequests({RemoveRequest{3, RemoveRequest::kMessage, true}});
  EXPECT_TRUE(session->Offers().HasOffer(3));
  session->HandleRemoveRequests({RemoveRequest{3, RemoveRequest::kOffer, true}});
  EXPECT_FALSE(session->Offers().HasOffer(3));
}

TEST_F(ClientUISessionTest, TheTrayFollowsItsModeRequestsOffersAndRunningActions) {
  session->Initialize(Info(folder.PathOf("base")));
  session->SetTrayMode(NoTray);
  EXPECT_FALSE(session->ShouldShowTray());
  session->SetTrayMode(AlwaysTray);
  EXPECT_TRUE(session->ShouldShowTray());
  EXPECT_TRUE(session->ClickOpensMainDialog());
  session->SetTrayMode(OffersTray);
  EXPECT_FALSE(session->ShouldShowTray());
  EXPECT_FALSE(session->ClickOpensMainDialog());
  OfferNotification offer;
  offer.id = 1;
  offer.hidden = true;
  session->UpdateOffers({offer}, {});
  EXPECT_FALSE(session->ShouldShowTray());
  EXPECT_TRUE(session->ClickOpensMainDialog());
  session->SetTrayMode(ActionsTray);
  EXPECT_FALSE(session->ShouldShowTray());
  EXPECT_FALSE(session->ClickOpensMainDialog());
  ActionRequest request;
  request.id = 2;
  session->HandleActionRequests({request});
  EXPECT_TRUE(session->ShouldShowTray());
  session->ActionRequests().RemoveAction(2);
  session->SetTrayMode(OffersTray);
  offer.hidden = false;
  session->UpdateOffers({offer}, {});
  EXPECT_TRUE(session->ShouldShowTray());

  session->SetTrayMode(NoTray);
  // An entry without a state yet is a running action.
  session->Progress().CreateProgress(PendingProgressID(5), UIText(), UIText(), false);
  EXPECT_FALSE(session->IsActionRunningTrayActive());
  EXPECT_FALSE(session->ShouldShowTray());
  session->SetActionRunningTray(true);
  EXPECT_TRUE(session->IsActionRunningTrayActive());
  EXPECT_TRUE(session->ShouldShowTray());
  EXPECT_TRUE(session->ClickOpensMainDialog());
  ProgressNotification done;
  done.progressID.id = 5;
  done.progressID.tryCount = 1;
  done.status.SetActionState(":fac=1:relevant=False:");
  session->Progress().ProcessBulkUpdate({}, {{done.progressID, &done}});
  EXPECT_FALSE(session->ShouldShowTray());
}

TEST_F(ClientUISessionTest, TheChildSessionGetsItsListsFirstAndBySelfServiceRule) {
  session->Initialize(Info(folder.PathOf("base")));
  bool changed = false;
  session->HandleMainDialogEnable({MainDialogEnable{true}}, changed);
  ASSERT_EQ(child, nullptr);
  session->InitializeChildUISession();
  ASSERT_NE(child, nullptr);
  session->RefreshChildUISession();
  session->HandleActionRequests({ActionRequest{}});
  session->HandleMainDialogEnable({MainDialogEnable{true}}, changed);
  session->HandlePageAvailable({PageAvailable("<p>", UIText(UTF8Ref("d.html")), UIText())});
  session->UpdateOffers({}, {});
  session->HandleRemoveRequests({});
  std::vector<ProgressNotification> notifications;
  session->HandleProgressNotifications(notifications);
  session->HandleMessageRequests({});
  int historyLines = 0;
  session->Progress().HistoryInfoReceived.connect([&](ActionHistoryInfo const&) { ++historyLines; });
  session->HandleActionHistoryInfos({ActionHistoryInfo{}});
  session->HandleQuietModeStart({});
  session->HandleActionScripts({});
  session->HandleActionProgress({ActionProgress{}});
  session->HandleOfferRelevanceChanges({OfferRelevanceChange{}});
  session->HandleDownloadProgress({});
  session->HandleStartingDownload({});
  session->HandleSiteCorvaneTagsNotifications({});
  session->HandleQuietModeEnd({});
  session->HandleActionProgress({});
  session->HandleOfferRelevanceChanges({});
  session->HandleDownloadProgress({DownloadProgress{}});
  session->HandleStartingDownload({StartingDownload{}});
  session->HandleSiteCorvaneTagsNotifications({SiteCorvaneTagsNotification{}});
  session->HandleActionScripts({ActionScript{}});
  session->HandleQuietModeStart({QuietModeStart{}});
  session->HandleQuietModeEnd({QuietModeEnd{}});
  std::vector<std::string> const withoutMode = {
      "Refresh",          "Process",          "Offers",   "RemoveRequest", "ProgressNotification", "MessageRequest", "ActionHistoryInfo", "ActionProgress",
      "OfferRelevanceChange", "DownloadProgress", "StartingDownload", "SiteTags", "ActionScript", "QuietModeStart",
      "QuietModeEnd"};
  EXPECT_EQ(child->calls, withoutMode);
  EXPECT_EQ(historyLines, 1);
}

TEST_F(ClientUISessionTest, InSelfServiceModeTheChildSeesRequestsAndModesBeforeTheSession) {
  InitializationInfo info = Info(folder.PathOf("base"));
  info.settings.ozkV2Mode = 2;
  session->Initialize(info);
  session->InitializeChildUISession();
  ChildDouble* const first = child;
  // The child saw the request before the store announced it.
  std::vector<std::string> seenAtSignal;
  session->ActionRequests().Changed.connect([&] { seenAtSignal = first->calls; });
  ActionRequest request;
  request.id = 1;
  session->HandleActionRequests({request});
  EXPECT_EQ(seenAtSignal, std::vector<std::string>{"ActionRequest"});
  bool changed = false;
  session->HandleTraymodeMessage({TrayModeMessage{NoTray}}, changed);
  session->HandleBalloonModeMessage({BalloonModeMessage{NoBalloon}}, changed);
  session->HandleActionRunningTray({ActionRunningTray{true}});
  session->HandleQuietModeStart({QuietModeStart{}});
  session->HandleQuietModeEnd({QuietModeEnd{}});
  session->HandleDownloadProgress({DownloadProgress{}});
  session->HandleStartingDownload({StartingDownload{}});
  session->HandleSiteCorvaneTagsNotifications({SiteCorvaneTagsNotification{}});
  session->HandleActionScripts({ActionScript{}});
  std::vector<std::string> const expected = {"ActionRequest",    "TrayModeMessage", "BalloonModeMessage",
                                             "ActionRunningTray", "QuietModeStart",  "QuietModeEnd",
                                             "DownloadProgress",  "StartingDownload", "SiteTags",
                                             "ActionScript"};
  EXPECT_EQ(first->calls, expected);
  session->InitializeChildUISession();
  EXPECT_NE(child, first);
  EXPECT_EQ(session->ChildUISession(), child);
}

// Without a translator of its own the session hands out the translation unexpanded, placeholders
// and all: the message window, for one, fills in the action's title itself.
TEST_F(ClientUISessionTest, TheBuiltInTranslatorLeavesPlaceholdersToTheCaller) {
  ClientUISession plain(NullOr<UIText>(UIText(UTF8Ref("en"))), NullOr<UIText>(UIText(UTF8Ref("en"))), writer,
                        ClientUISessionServices());
  for (char const* english : {"Action \"{actionTitle}\" has completed.", "{x} messages from Zelnor", "History"})
    EXPECT_EQ(AsStringView(plain.Translate(english).Ref()), english);
}

TEST_F(ClientUISessionTest, TheExitCheckEndsThroughTheHook) {
  ExitHookDouble hook;
  EXPECT_FALSE(session->CheckForExit());
  session->SetExitHook(&hook);
  hook.parentAlive = false;
  EXPECT_FALSE(session->CheckForExit());  // only tested when the minute is up
  hook.checkDue = true;
  hook.parentAlive = true;
  EXPECT_FALSE(session->CheckForExit());
  EXPECT_EQ(hook.exits, 0);
  hook.pipesAlive = false;
  EXPECT_TRUE(session->CheckForExit());
  EXPECT_EQ(hook.exits, 1);

  ExitHookDouble parentGone;
  parentGone.checkDue = true;
  parentGone.parentAlive = false;
  session->SetExitHook(&parentGone);
  EXPECT_TRUE(session->CheckForExit());
  EXPECT_EQ(parentGone.exits, 1);

  ExitHookDouble quiet;
  session->SetExitHook(&quiet);
  session->SetPipeClosed();
  EXPECT_TRUE(session->CheckForExit());
  EXPECT_EQ(quiet.exits, 1);
}

}  // namespace
