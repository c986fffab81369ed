// The application's windows and notices: what Reveal, the popup clicks, the action request
// dialog, the main window, the message box and the tray item do with the session's state.

#include <ostream>

#include "tests/ClientUI/Windows/WindowsFixture.h"

namespace {

using namespace zln_test;

using ClientUIWindowsTest = WindowsTest;

TEST_F(ClientUIWindowsTest, RevealInQuietModeShowsOnlyTheNoticeBroughtToTheFront) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  AddRequest(1);
  // Drops any dialog that the new request has opened, so that the empty list at the end speaks
  // only of what Reveal did.
  dialogs.clear();
  QuietModeOn();
  windows->Reveal();
  ASSERT_TRUE(RunUntil([this] { return QuietVisible(); }));
  EXPECT_EQ(gtk_window_get_transient_for(QuietWindow()), nullptr) << "a free window, not a sheet";
  EXPECT_STREQ(gtk_window_get_title(QuietWindow()), "Entering Restricted Mode");
  // Activation comes from the window system through events, so it is waited for and not read once.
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
  // The offer has to be pending before Reveal; without this check an empty list afterwards would
  // prove nothing.
  ASSERT_FALSE(session->Offers().OffersToAnnounce().empty());
  windows->Reveal();
  EXPECT_TRUE(mainController.window.Visible());
  EXPECT_TRUE(session->Offers().OffersToAnnounce().empty());
  EXPECT_TRUE(session->MainDialogVisible());
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(ClientUIWindowsTest, FullScreenWorkHoldsTheRevealedMainWindowBackUntilItIsReplayed) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  fullScreen = true;
  windows->Reveal();
  EXPECT_FALSE(mainController.window.Visible()) << "a reveal is not forced";
  // fullScreen is still true here, so the argument alone lets the window through.
  windows->ShowMainDialog(true);
  EXPECT_TRUE(mainController.window.Visible()) << "a user's click is";
}

TEST_F(ClientUIWindowsTest, RevealWithoutTheMainDialogOpensTheRequestDialogNotAskedByTheUser) {
  // No main dialog is asked for in the settings and none is created, which is why Reveal turns to
  // the request dialog.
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
  // The forced show and Reveal are both tried, since neither may bring the main window in this
  // mode. The forced one would pass a full-screen hold, so the mode is the stronger rule.
  windows->ShowMainDialog(true);
  windows->Reveal();
  EXPECT_FALSE(mainController.window.Visible());
  EXPECT_FALSE(session->MainDialogVisible());
  windows->ShowActionRequestDialog(false, false, true);
  EXPECT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(requestController.window.Visible());
  ASSERT_NE(windows->Notices()->Tray(), nullptr);
  // With ActionsTray a pending request is what makes the item show, so this proves that the tray
  // still follows the session in mode two.
  AddRequest(3);
  EXPECT_TRUE(windows->Notices()->Tray()->ShowingTray());
  windows->DisplayMessageBox(UIText(UTF8Ref("t")), UIText(UTF8Ref("x")), false, false);
  EXPECT_TRUE(messageWindow.MessageDialogShowing());
}

TEST_F(ClientUIWindowsTest, SelfServiceModeOneHandsTheDialogsTrayAndNoticesToTheChild) {
  Start([](InitialUISettings& settings) {
    settings.trayMode = ActionsTray;
    settings.selfServiceApp = UIText(UTF8Ref("/opt/selfservice"));
    settings.ozkV2Mode = 1;
  });
  windows->CreateTray();
  // The flags for an imminent power-off and for a user's request are both set. Either one passes a
  // full-screen hold, yet here no dialog is made, so the mode overrides them.
  windows->ShowActionRequestDialog(false, true, true);
  windows->DisplayMessageBox(UIText(UTF8Ref("t")), UIText(UTF8Ref("x")), false, false);
  EXPECT_EQ(windows->Notices()->Tray(), nullptr);
  EXPECT_FALSE(session->TrayCreated());
  EXPECT_TRUE(dialogs.empty());
  EXPECT_FALSE(messageWindow.MessageDialogShowing());
}

TEST_F(ClientUIWindowsTest, TheDialogIsRemadeOnlyWhenItIsNotVisible) {
  Start();
  windows->ShowActionRequestDialog(true, false, false);
  // The request window is still on screen, so this call makes no second dialog, and the first one,
  // not asked for by the user, stays the current one.
  windows->ShowActionRequestDialog(false, false, true);
  ASSERT_EQ(dialogs.size(), 1u) << "already visible";
  EXPECT_TRUE(windows->ShowingActionRequestDialog());
  // Hiding the window is enough to count as not showing. The dialog object from the first call is
  // still in the list, but the next call makes a new one and ActionRequestDialog then answers with
  // that.
  gtk_widget_hide(GTK_WIDGET(requestController.window.window));
  EXPECT_FALSE(windows->ShowingActionRequestDialog());
  windows->ShowActionRequestDialog(false, false, true);
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_TRUE(dialogs[1]->userAsked);
  EXPECT_EQ(windows->ActionRequestDialog(), dialogs[1]);
}

TEST_F(ClientUIWindowsTest, HeldBackNoticesKeepTheDialogBackUnlessImminentOrAsked) {
  Start();
  fullScreen = true;
  // The second argument marks an imminent power-off and the third a request by the user; either
  // one passes the full-screen hold. The first argument does not: with it alone set, no dialog is
  // made.
  windows->ShowActionRequestDialog(true, false, false);
  EXPECT_TRUE(dialogs.empty());
  windows->ShowActionRequestDialog(false, true, false);
  EXPECT_EQ(dialogs.size(), 1u) << "power-off imminent";
  // A visible dialog would be kept and the count would stay at 1 whatever the hold decided, so the
  // window is hidden before the next call.
  gtk_widget_hide(GTK_WIDGET(requestController.window.window));
  windows->ShowActionRequestDialog(false, false, true);
  EXPECT_EQ(dialogs.size(), 2u) << "asked by the user";
}

TEST_F(ClientUIWindowsTest, QuietModeKeepsTheDialogAway) {
  Start();
  QuietModeOn();
  // Both flags that pass a full-screen hold are set, and quiet mode still wins.
  windows->ShowActionRequestDialog(false, true, true);
  EXPECT_TRUE(dialogs.empty());
}

// One click on the popup: the state before it and the window it should lead to. expectQuietNotice
// is judged by the title of the notice alone, because the notice is prepared but not visible in
// these cases.
struct PopupCase {
  char const* name;
  std::uint32_t trayMode;
  bool offer;
  bool quiet;
  bool expectMain;
  bool expectDialog;
  bool expectQuietNotice;
};
// GoogleTest finds this function by argument-dependent lookup and prints the name of the case
// where it would otherwise print the raw bytes of the struct.
void PrintTo(PopupCase const& c, std::ostream* out) { *out << c.name; }

// WindowsTest already is a GoogleTest fixture, so the parameter is added through
// WithParamInterface; TestWithParam would bring in a second Test base.
class PopupClickTest : public WindowsTest, public ::testing::WithParamInterface<PopupCase> {};

// A full-screen application is active throughout: only what the user's click asks for passes.
TEST_P(PopupClickTest, OpensWhatTheTrayModeSays) {
  PopupCase const& c = GetParam();
  Start([&](InitialUISettings& settings) {
    settings.hasMainDialog = true;
    settings.trayMode = c.trayMode;
  });
  windows->CreateMainDialog();
  fullScreen = true;
  if (c.offer) {
    OfferNotification offer;
    offer.id = 2;
    offer.title = UIText(UTF8Ref("Offer"));
    offer.announce = true;
    offer.relevant = true;
    Apply([&](XMLWriter& out) { Put(out, offer); });
  }
  // Comes after the offer is stored, so that the click finds a pending offer and quiet mode
  // together and has to choose between them.
  if (c.quiet) QuietModeOn();
  windows->PopupClicked();
  EXPECT_EQ(mainController.window.Visible(), c.expectMain);
  EXPECT_EQ(!dialogs.empty(), c.expectDialog);
  if (c.expectDialog) EXPECT_TRUE(dialogs[0]->userAsked);
  // No window has the focus, so the notice has nothing to attach to and is not brought up.
  EXPECT_FALSE(QuietVisible());
  if (c.expectQuietNotice) EXPECT_STREQ(gtk_window_get_title(QuietWindow()), "Entering Restricted Mode");
  // Opening the main window also uses up the announcement: the offer stored above must no longer
  // wait to be announced.
  if (c.expectMain) EXPECT_TRUE(session->Offers().OffersToAnnounce().empty());
}

// The first and the last row differ only in quiet: the same pending offer leads to the main window
// in one and to the notice in the other. In the middle row there is no offer, and ActionsTray
// leads to the request dialog.
INSTANTIATE_TEST_SUITE_P(Cases, PopupClickTest,
                         ::testing::Values(PopupCase{"OffersTrayWithOffers", OffersTray, true, false, true, false, false},
                                           PopupCase{"ActionsTray", ActionsTray, false, false, false, true, false},
                                           PopupCase{"QuietMode", OffersTray, true, true, false, false, true}));

TEST_F(ClientUIWindowsTest, ThePopupsActionDialogClickOpensTheDialogAsAsked) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  // The hold would keep back a dialog that is neither imminent nor asked for, so its appearance
  // already shows that the click counts as the user's request.
  fullScreen = true;
  windows->PopupActionDialogClicked();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_TRUE(dialogs[0]->userAsked);
}

TEST_F(ClientUIWindowsTest, ASecondMessageBoxUpdatesTheShowingOneInPlace) {
  Start();
  // With both flags true the box is persistent and topmost, and its Dismiss is disabled.
  windows->DisplayMessageBox(UIText(UTF8Ref("first")), UIText(UTF8Ref("one")), true, true);
  // Kept to compare addresses later: the second message must reuse this very object.
  CMessageDialog* const box = windows->Notices()->MessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(messageWindow.MessageDialogShowing());
  EXPECT_TRUE(windows->ShowingMessageBox());
  EXPECT_TRUE(box->Persistent());
  EXPECT_TRUE(box->Topmost());
  EXPECT_FALSE(messageWindow.DismissEnabled());
  // A popup goes to the same box as a message. It replaces the texts and also both flags, so
  // nothing of the first message's persistent or topmost state carries over to the second.
  windows->DisplayPopup(UIText(UTF8Ref("second")), UIText(UTF8Ref("two")), false, false);
  EXPECT_EQ(windows->Notices()->MessageBox(), box) << "updated in place";
  EXPECT_EQ(messageWindow.Title(), "second");
  EXPECT_EQ(messageWindow.Body(), "two");
  EXPECT_FALSE(box->Persistent());
  EXPECT_FALSE(box->Topmost());
  EXPECT_FALSE(messageWindow.Topmost());
  windows->ClearMessageBox();
  EXPECT_FALSE(windows->ShowingMessageBox());
}

TEST_F(ClientUIWindowsTest, AHeldBackMessageIsNotShown) {
  Start();
  fullScreen = true;
  // With both flags false, a full-screen application is enough to keep the message box off the
  // screen.
  windows->DisplayMessageBox(UIText(UTF8Ref("kept")), UIText(UTF8Ref("back")), false, false);
  EXPECT_FALSE(messageWindow.MessageDialogShowing());
}

TEST_F(ClientUIWindowsTest, NoNoticesWithoutASessionOrTheWindowsToShowThemOn) {
  Start();
  // Notices need two things: a session from the callable and the windows given through
  // SetNoticeWindows. Each of the two objects here lacks one of them, and Notices then answers
  // null.
  ClientUIWindows withoutSession([] { return static_cast<ClientUISession*>(nullptr); }, ClientUIWindows::Parts());
  withoutSession.SetNoticeWindows(messageWindow, *trayIcon);
  EXPECT_EQ(withoutSession.Notices(), nullptr);
  ClientUIWindows withoutWindows([this] { return session.get(); }, ClientUIWindows::Parts());
  EXPECT_EQ(withoutWindows.Notices(), nullptr);
  // Asking about the message box must work with null notices too, and answers false.
  EXPECT_FALSE(withoutWindows.ShowingMessageBox());
  EXPECT_NE(windows->Notices(), nullptr) << "made with both";
}

// Messages the session holds before the notices are first made (they came with the start-up
// data) are shown when the notices are made: a running message, a notification, each alone.
struct StoredMessageCase {
  char const* name;
  bool notification;
  bool stored;
};
void PrintTo(StoredMessageCase const& c, std::ostream* out) { *out << c.name; }

class StoredMessageCases : public WindowsTest, public ::testing::WithParamInterface<StoredMessageCase> {};

TEST_P(StoredMessageCases, AreShownWhenTheNoticesAreMade) {
  StoredMessageCase const& c = GetParam();
  Start();
  if (c.stored) {
    MessageRequest message;
    message.id = 3;
    message.title = UIText(UTF8Ref("Stored"));
    message.message = UIText(UTF8Ref("came before"));
    // A timeout makes it a notification; without one it is a running message.
    if (c.notification) message.timeout = NullOr<TimeInterval>(TimeInterval::FromSeconds(30));
    // Goes straight into the session's store, with nothing having asked for the notices yet. That
    // order is the point of the test: the message has to wait there until they are made.
    session->Messages().AddMessage(message);
    ASSERT_EQ(session->Messages().GetNotificationIDSet().size(), c.notification ? 1u : 0u);
    ASSERT_EQ(session->Messages().GetRunningMessageIDSet().size(), c.notification ? 0u : 1u);
  }
  EXPECT_FALSE(messageWindow.MessageDialogShowing()) << "nothing is shown before the notices exist";
  // More than a check: this is the first call to Notices, which makes them and shows the stored
  // message. It has to stay after the check that nothing is showing.
  ASSERT_NE(windows->Notices(), nullptr);
  EXPECT_EQ(messageWindow.MessageDialogShowing(), c.stored);
  if (!c.stored) return;
  EXPECT_EQ(messageWindow.Title(), "Stored");
  EXPECT_EQ(messageWindow.Body(), "came before");
}

INSTANTIATE_TEST_SUITE_P(Store, StoredMessageCases,
                         ::testing::Values(StoredMessageCase{"ARunningMessage", false, true},
                                           StoredMessageCase{"ANotification", true, true},
                                           StoredMessageCase{"Nothing", false, false}));

TEST_F(ClientUIWindowsTest, TheTrayFollowsTheRequestsAndNoTrayChangesNothing) {
  Start([](InitialUISettings& settings) { settings.trayMode = ActionsTray; });
  windows->CreateTray();
  ClientUISysTray* const tray = windows->Notices()->Tray();
  ASSERT_NE(tray, nullptr);
  EXPECT_TRUE(session->TrayCreated());
  // The item exists but is hidden, because ActionsTray shows it only while there is a request.
  EXPECT_FALSE(tray->ShowingTray());
  AddRequest(1);
  EXPECT_TRUE(tray->ShowingTray());
  // Set before the only request is removed. Under ActionsTray the item would be hidden with no
  // request left, as checked before AddRequest; under NoTray it keeps the state it had.
  session->SetTrayMode(NoTray);
  Apply([](XMLWriter& out) {
    RemoveRequest removal;
    removal.id = 1;
    removal.type = RemoveRequest::kAction;
    Put(out, removal);
  });
  windows->UpdateTrayVisibility();
  EXPECT_TRUE(tray->ShowingTray()) << "NoTray changes nothing, even with the item made";
}

TEST_F(ClientUIWindowsTest, TheMainWindowIsTheDelegatesUntilTheWindowsGo) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  EXPECT_EQ(delegate.ClientUIDialogController(), &mainController);
  EXPECT_EQ(delegate.ActionHistoryController(), &historyController);
  trayIcon.reset();
  // The delegate outlives the windows object and hands out plain pointers to both controllers, so
  // the destruction has to take them back; otherwise callers would still be given controllers
  // whose windows object is gone.
  windows.reset();
  EXPECT_EQ(delegate.ClientUIDialogController(), nullptr);
  EXPECT_EQ(delegate.ActionHistoryController(), nullptr);
}

TEST_F(ClientUIWindowsTest, ProgressShowsTheProgressTabOutsideQuietMode) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  ASSERT_NE(mainWindow, nullptr);
  // The signal is raised on the session and reaches the main window from there. The count goes to
  // 1 here and stays at 1 after the second signal, which comes in quiet mode.
  session->ProgressSignal();
  EXPECT_EQ(mainWindow->progress, 1);
  QuietModeOn();
  session->ProgressSignal();
  EXPECT_EQ(mainWindow->progress, 1);
  // Quiet mode is still on, and the about call reaches the main window all the same.
  windows->About();
  EXPECT_EQ(mainWindow->about, 1);
}

TEST_F(ClientUIWindowsTest, ClosingAndShuttingDown) {
  Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
  windows->CreateMainDialog();
  windows->ShowActionRequestDialog(false, false, true);
  windows->ShowMainDialog(true);
  windows->DisplayMessageBox(UIText(UTF8Ref("t")), UIText(UTF8Ref("x")), false, false);
  ASSERT_EQ(dialogs.size(), 1u);
  // CloseAll runs the close handler of each controller once but leaves everything usable, as the
  // new dialog below shows. CloseWindows goes further and destroys the dialog and the main window.
  windows->CloseAll();
  EXPECT_FALSE(requestController.window.Visible());
  EXPECT_FALSE(mainController.window.Visible());
  EXPECT_EQ(requestController.closes, 1) << "the window's close handler ran";
  EXPECT_EQ(mainController.closes, 1);
  windows->ShowActionRequestDialog(false, false, true);
  // The first dialog's window was closed, so a second dialog was made; dialogs[1] is the current
  // one and the one that CloseWindows must destroy.
  ASSERT_EQ(dialogs.size(), 2u);
  windows->CloseWindows();
  EXPECT_EQ(dialogs[1]->destroyed, 1);
  EXPECT_EQ(mainWindow->destroyed, 1);
  EXPECT_FALSE(messageWindow.MessageDialogShowing());
}

TEST_F(ClientUIWindowsTest, AHeldBackDialogIsReplayedAMinuteAfterFullScreenWorkUnlessSnoozed) {
  Start();
  EXPECT_FALSE(windows->IsScreenSaverRunning());
  fullScreen = true;
  // Held back but remembered, so that it can be replayed once the full-screen work is over.
  windows->ShowActionRequestDialog(false, false, false);
  fullScreen = false;
  windows->TryPassiveReplaySuppressed();
  EXPECT_TRUE(dialogs.empty()) << "within the minute";
  // The test moves its own clock, so the minute passes without waiting; 61 seconds keeps the
  // result off the exact boundary.
  clock.now = clock.now + TimeInterval::FromSeconds(61);
  windows->TryPassiveReplaySuppressed();
  EXPECT_EQ(dialogs.size(), 1u);

  // The replayed dialog has to be hidden: while it is visible no further dialog is made, and the
  // final count of 1 would hold for the wrong reason.
  gtk_widget_hide(GTK_WIDGET(requestController.window.window));
  fullScreen = true;
  windows->ShowActionRequestDialog(false, false, false);
  fullScreen = false;
  // Forgets the held-back dialog, so after the same 61 seconds there is nothing to replay and the
  // count still is the one dialog of the first round.
  windows->ClearSuppressedActionRequestDialog();
  clock.now = clock.now + TimeInterval::FromSeconds(61);
  windows->TryPassiveReplaySuppressed();
  EXPECT_EQ(dialogs.size(), 1u) << "a snoozed dialog is not replayed";
}

}  // namespace
