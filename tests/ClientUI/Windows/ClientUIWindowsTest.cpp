// The application's windows and notices: what Reveal, the popup clicks, the action request
// dialog, the main window, the message box and the tray item do with the session's state.

#include "tests/ClientUI/Windows/WindowsFixture.h"

namespace {

using namespace zln_test;

using ClientUIWindowsTest = WindowsTest;

TEST_F(ClientUIWindowsTest, RevealInQuietModeShowsOnlyTheNoticeBroughtToTheFront) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  AddRequest(1);
  dialogs.clear();
  QuietModeOn();
  windows->Reveal();
  ASSERT_TRUE(RunUntil([this] { return QuietVisible(); }));
  EXPECT_EQ(gtk_window_get_transient_for(QuietWindow()), nullptr) << "a free window, not a sheet";
  EXPECT_STREQ(gtk_window_get_title(QuietWindow()), "Entering Restricted Mode");
  EXPECT_TRUE(RunUntil([this] { return gtk_window_is_active(QuietWindow()) != FALSE; })) << "brought to the front";
  EXPECT_FALSE(mainController.window.Visible());
  EXPECT_FALSE(requestController.window.Visible());
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(ClientUIWindowsTest, RevealWithTheMainDialogShowsItAndForgetsTheOffersToAnnounce) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  OfferNotification offer;
  offer.id = 7;
  offer.title = UIText(UTF8Ref("An offer"));
  offer.announce = true;
  offer.relevant = true;
  Apply([&](XMLWriter& out) { Put(out, offer); });
  ASSERT_FALSE(session->Offers().OffersToAnnounce().empty());
  windows->Reveal();
  EXPECT_TRUE(mainController.window.Visible());
  EXPECT_TRUE(session->Offers().OffersToAnnounce().empty());
  EXPECT_TRUE(session->MainDialogVisible());
  EXPECT_TRUE(dialogs.empty());
  ASSERT_EQ(heldBack.md.size(), 1u);
  EXPECT_FALSE(heldBack.md[0]) << "a reveal is not forced";
}

TEST_F(ClientUIWindowsTest, RevealWithoutTheMainDialogOpensTheRequestDialogNotAskedByTheUser) {
  Start();
  windows->Reveal();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_FALSE(dialogs[0]->userAsked);
  EXPECT_TRUE(requestController.window.Visible());
  EXPECT_FALSE(mainController.window.Visible());
}

TEST_F(ClientUIWindowsTest, SelfServiceModeTwoKeepsTheMainWindowAwayButNotTheDialogOrTheTray) {
  Start([](InitialUISettings& settings) {
    settings.hasMainDialog = true;
    settings.trayMode = ActionsTray;
    settings.selfServiceApp = UIText(UTF8Ref("/opt/selfservice"));
    settings.ozkV2Mode = 2;
  });
  ASSERT_EQ(session->SelfServiceMode(), 2u);
  windows->CreateTray();
  windows->CreateMainDialog();
  windows->ShowMainDialog(true);
  windows->Reveal();
  EXPECT_FALSE(mainController.window.Visible());
  EXPECT_FALSE(session->MainDialogVisible());
  windows->ShowActionRequestDialog(false, false, true);
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(requestController.window.Visible());
  ASSERT_NE(tray, nullptr);
  AddRequest(3);
  EXPECT_TRUE(tray->showing);
  windows->DisplayMessageBox(UTF8Ref("t"), UTF8Ref("x"), false, false);
  EXPECT_EQ(messageBoxesMade, 1);
}

TEST_F(ClientUIWindowsTest, SelfServiceModeOneHandsTheDialogsTrayAndNoticesToTheChild) {
  Start([](InitialUISettings& settings) {
    settings.trayMode = ActionsTray;
    settings.selfServiceApp = UIText(UTF8Ref("/opt/selfservice"));
    settings.ozkV2Mode = 1;
  });
  windows->CreateTray();
  windows->ShowActionRequestDialog(false, true, true);
  windows->DisplayMessageBox(UTF8Ref("t"), UTF8Ref("x"), false, false);
  EXPECT_EQ(traysMade, 0);
  EXPECT_FALSE(session->TrayCreated());
  EXPECT_TRUE(dialogs.empty());
  EXPECT_EQ(messageBoxesMade, 0);
}

TEST_F(ClientUIWindowsTest, TheDialogIsRemadeOnlyWhenItIsNotVisible) {
  Start();
  windows->ShowActionRequestDialog(true, false, false);
  windows->ShowActionRequestDialog(false, false, true);
  ASSERT_EQ(dialogs.size(), 1u) << "already visible";
  EXPECT_TRUE(windows->ShowingActionRequestDialog());
  gtk_widget_hide(GTK_WIDGET(requestController.window.window));
  EXPECT_FALSE(windows->ShowingActionRequestDialog());
  windows->ShowActionRequestDialog(false, false, true);
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_TRUE(dialogs[1]->userAsked);
  EXPECT_EQ(windows->ActionRequestDialog(), dialogs[1]);
}

TEST_F(ClientUIWindowsTest, HeldBackNoticesKeepTheDialogBackUnlessImminentOrAsked) {
  Start();
  heldBack.holdDialog = true;
  windows->ShowActionRequestDialog(true, false, false);
  EXPECT_TRUE(dialogs.empty());
  windows->ShowActionRequestDialog(false, true, false);
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(heldBack.ard, (std::vector<bool>{false, true}));
}

TEST_F(ClientUIWindowsTest, QuietModeKeepsTheDialogAway) {
  Start();
  QuietModeOn();
  windows->ShowActionRequestDialog(false, true, true);
  EXPECT_TRUE(dialogs.empty());
}

struct PopupCase {
  char const* name;
  std::uint32_t trayMode;
  bool offer;
  bool quiet;
  bool expectMain;
  bool expectDialog;
  bool expectQuietNotice;
};
void PrintTo(PopupCase const& c, std::ostream* out) { *out << c.name; }

class PopupClickTest : public WindowsTest, public ::testing::WithParamInterface<PopupCase> {};

// A full-screen application is active throughout: only what the user's click asks for passes.
TEST_P(PopupClickTest, OpensWhatTheTrayModeSays) {
  PopupCase const& c = GetParam();
  Start([&](InitialUISettings& settings) {
    settings.hasMainDialog = true;
    settings.trayMode = c.trayMode;
  });
  windows->CreateMainDialog();
  heldBack.holdDialog = true;
  heldBack.holdMain = true;
  if (c.offer) {
    OfferNotification offer;
    offer.id = 2;
    offer.title = UIText(UTF8Ref("Offer"));
    offer.announce = true;
    offer.relevant = true;
    Apply([&](XMLWriter& out) { Put(out, offer); });
  }
  if (c.quiet) QuietModeOn();
  windows->PopupClicked();
  EXPECT_EQ(mainController.window.Visible(), c.expectMain);
  EXPECT_EQ(!dialogs.empty(), c.expectDialog);
  if (c.expectDialog) EXPECT_TRUE(dialogs[0]->userAsked);
  // No window has the focus, so the notice has nothing to attach to and is not brought up.
  EXPECT_FALSE(QuietVisible());
  if (c.expectQuietNotice) EXPECT_STREQ(gtk_window_get_title(QuietWindow()), "Entering Restricted Mode");
  if (c.expectMain) EXPECT_TRUE(session->Offers().OffersToAnnounce().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PopupClickTest,
                         ::testing::Values(PopupCase{"OffersTrayWithOffers", OffersTray, true, false, true, false, false},
                                           PopupCase{"ActionsTray", ActionsTray, false, false, false, true, false},
                                           PopupCase{"QuietMode", OffersTray, true, true, false, false, true}));

TEST_F(ClientUIWindowsTest, ThePopupsActionDialogClickOpensTheDialogAsAsked) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  heldBack.holdDialog = true;
  windows->PopupActionDialogClicked();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0]->userAsked);
}

TEST_F(ClientUIWindowsTest, ASecondMessageBoxUpdatesTheShowingOneInPlace) {
  Start();
  windows->DisplayMessageBox(UTF8Ref("first"), UTF8Ref("one"), true, true);
  ASSERT_NE(messageBox, nullptr);
  EXPECT_TRUE(messageBox->showing);
  EXPECT_TRUE(messageBox->persistent);
  EXPECT_TRUE(messageBox->topmost);
  windows->DisplayPopup(UTF8Ref("second"), UTF8Ref("two"), false, false);
  EXPECT_EQ(messageBoxesMade, 1);
  EXPECT_EQ(messageBox->updates, 1);
  EXPECT_EQ(messageBox->title, "second");
  EXPECT_EQ(messageBox->text, "two");
  EXPECT_FALSE(messageBox->persistent);
  EXPECT_FALSE(messageBox->topmost);
  windows->ClearMessageBox();
  EXPECT_FALSE(windows->ShowingMessageBox());
  windows->DisplayMessageBox(UTF8Ref("third"), UTF8Ref("three"), false, true);
  EXPECT_EQ(messageBoxesMade, 2) << "a cleared box is replaced";
  EXPECT_EQ(messageBox->title, "third");
  EXPECT_TRUE(messageBox->topmost);
}

TEST_F(ClientUIWindowsTest, AHeldBackMessageIsNotShown) {
  Start();
  heldBack.holdMessages = true;
  windows->DisplayMessageBox(UTF8Ref("kept"), UTF8Ref("back"), false, false);
  EXPECT_EQ(messageBoxesMade, 0);
  EXPECT_EQ(heldBack.messages, std::vector<std::string>{"kept"});
}

TEST_F(ClientUIWindowsTest, TheTrayFollowsTheRequestsAndNoTrayChangesNothing) {
  Start([](InitialUISettings& settings) { settings.trayMode = ActionsTray; });
  windows->CreateTray();
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(session->TrayCreated());
  EXPECT_FALSE(tray->showing);
  EXPECT_EQ(tray->calls.front(), "Create");
  AddRequest(1);
  EXPECT_TRUE(tray->showing);
  EXPECT_EQ(tray->calls.back(), "Tip:" + std::string(AsStringView(LocalizedStrings::TrayTip(1).Ref())));
  session->SetTrayMode(NoTray);
  tray->calls.clear();
  windows->UpdateTrayVisibility();
  AddRequest(2);
  EXPECT_TRUE(tray->calls.empty());
  EXPECT_TRUE(tray->showing);
}

TEST_F(ClientUIWindowsTest, TheTrayTipExplainsQuietMode) {
  Start([](InitialUISettings& settings) {
    settings.trayMode = AlwaysTray;
    settings.hasMainDialog = true;
  });
  windows->CreateTray();
  ASSERT_NE(tray, nullptr);
  QuietModeOn();
  EXPECT_EQ(tray->calls.back(),
            "Tip:" + std::string(AsStringView(
                         LocalizedStrings::QuietModeExplanation(session->QuietStart(), session->QuietEnd()).Ref())));
  EXPECT_TRUE(tray->showing);
}

TEST_F(ClientUIWindowsTest, ProgressShowsTheProgressTabOutsideQuietMode) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  ASSERT_NE(mainWindow, nullptr);
  session->ProgressSignal();
  EXPECT_EQ(mainWindow->progress, 1);
  QuietModeOn();
  session->ProgressSignal();
  EXPECT_EQ(mainWindow->progress, 1);
  windows->About();
  EXPECT_EQ(mainWindow->about, 1);
}

TEST_F(ClientUIWindowsTest, ClosingAndShuttingDown) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  windows->ShowActionRequestDialog(false, false, true);
  windows->ShowMainDialog(true);
  windows->DisplayMessageBox(UTF8Ref("t"), UTF8Ref("x"), false, false);
  ASSERT_EQ(dialogs.size(), 1u);
  windows->CloseAll();
  EXPECT_FALSE(requestController.window.Visible());
  EXPECT_FALSE(mainController.window.Visible());
  EXPECT_EQ(requestController.closes, 1) << "the window's close handler ran";
  EXPECT_EQ(mainController.closes, 1);
  windows->ShowActionRequestDialog(false, false, true);
  ASSERT_EQ(dialogs.size(), 2u);
  windows->CloseWindows();
  EXPECT_EQ(dialogs[1]->destroyed, 1);
  EXPECT_EQ(mainWindow->destroyed, 1);
  EXPECT_EQ(messageBox->clears, 1);
}

TEST_F(ClientUIWindowsTest, TheScreenSaverAndTheReplayAreTheHeldBackNotices) {
  Start();
  EXPECT_FALSE(windows->IsScreenSaverRunning());
  heldBack.screenSaver = true;
  EXPECT_TRUE(windows->IsScreenSaverRunning());
  windows->TryPassiveReplaySuppressed();
  EXPECT_EQ(heldBack.replays, 1);
  windows->ClearSuppressedActionRequestDialog();
  EXPECT_EQ(heldBack.ard, std::vector<bool>{true});
}

}  // namespace
