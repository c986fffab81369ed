// The quiet-mode notice and the window bridge: the notice as a sheet on the focused window and
// its moves, OK closing every window for good, bringing windows to the front, the message
// window's levels and Dismiss.

#include "tests/ClientUI/Windows/WindowsFixture.h"

namespace {

using namespace zln_test;

// Starts each test with a session and a created main dialog, so that both windows able to carry
// the sheet, the request window and the main window, are at hand.
class QuietModeSheetTest : public WindowsTest {
 protected:
  void SetUp() override {
    Start([](InitialUISettings& settings) { settings.hasMainDialog = true; });
    windows->CreateMainDialog();
  }
  GtkWindow* RequestWindow() { return requestController.window.window; }
  GtkWindow* MainWindow() { return mainController.window.window; }
  // Attached means that all four hold: the delegate names the owner, the notice is visible, GTK
  // has it transient for that owner, and it is modal. A free notice has no owner and is transient
  // for nothing, so it fails here.
  bool SheetOn(GtkWindow* owner) {
    return delegate.QuietModeSheetOwner() == owner && QuietVisible() &&
           gtk_window_get_transient_for(QuietWindow()) == owner && gtk_window_get_modal(QuietWindow());
  }
};

TEST_F(QuietModeSheetTest, TheNoticeAttachesToTheFocusedWindowAndMovesWithTheFocus) {
  // The focus comes first, because the notice attaches to the window that has it when quiet mode
  // begins.
  ASSERT_TRUE(Focus(RequestWindow()));
  QuietModeOn();
  ASSERT_TRUE(SheetOn(RequestWindow()));
  EXPECT_STREQ(gtk_window_get_title(QuietWindow()), "Entering Restricted Mode");
  EXPECT_STREQ(gtk_button_get_label(delegate.QuietModeOKButton()), "OK");
  std::string const explanation = gtk_label_get_text(delegate.QuietModeText());
  EXPECT_EQ(explanation, std::string(AsStringView(LocalizedStrings::EnteringQuietModeExplanation(
                             session->QuietStart(), session->QuietEnd()).Ref())));
  // The code is -1 until a sheet has ended. Afterwards it is 1 when the sheet moved or quiet mode
  // ended, which closes no window, and 0 when OK was clicked, which closes them.
  EXPECT_EQ(delegate.LastSheetReturnCode(), -1);

  ASSERT_TRUE(Focus(MainWindow()));
  EXPECT_TRUE(RunUntil([this] { return SheetOn(MainWindow()); }));
  EXPECT_EQ(delegate.LastSheetReturnCode(), 1) << "the first sheet ends with code 1";
  EXPECT_TRUE(requestController.window.Visible()) << "ending a moved sheet closes nothing";
}

TEST_F(QuietModeSheetTest, NoSheetOutsideQuietModeOrOnOtherWindows) {
  TestWindow other("Other");
  ASSERT_TRUE(Focus(RequestWindow()));
  EXPECT_EQ(delegate.QuietModeSheetOwner(), nullptr);
  QuietModeOn();
  ASSERT_TRUE(SheetOn(RequestWindow()));
  // Calls the delegate's handler directly instead of moving the focus, so the result depends on
  // its choice of windows and not on events of the window system.
  delegate.WindowDidBecomeKeyInternal(other.window);
  EXPECT_TRUE(SheetOn(RequestWindow())) << "a window of neither kind takes no sheet";
}

TEST_F(QuietModeSheetTest, OKClosesEveryWindowAndLaterFocusAttachesNothing) {
  ASSERT_TRUE(Focus(MainWindow()));
  // Shown without taking the focus, so that OK has a second window to close besides the owner of
  // the sheet.
  gtk_widget_show(GTK_WIDGET(RequestWindow()));
  QuietModeOn();
  ASSERT_TRUE(SheetOn(MainWindow()));
  gtk_button_clicked(delegate.QuietModeOKButton());
  Settle();
  EXPECT_FALSE(QuietVisible());
  EXPECT_EQ(delegate.QuietModeSheetOwner(), nullptr);
  EXPECT_EQ(delegate.LastSheetReturnCode(), 0);
  EXPECT_FALSE(mainController.window.Visible());
  EXPECT_FALSE(requestController.window.Visible());
  EXPECT_EQ(mainController.closes, 1);
  EXPECT_EQ(requestController.closes, 1);
  EXPECT_TRUE(delegate.ExitingFromQuietMode());

  // Quiet mode is still on and the window has the focus, which would normally attach the sheet;
  // only the earlier OK prevents it.
  ASSERT_TRUE(Focus(RequestWindow()));
  EXPECT_EQ(delegate.QuietModeSheetOwner(), nullptr);
  // Ends the quiet period and begins another, to show that the OK lasts beyond the period in which
  // it was clicked.
  QuietModeOff();
  QuietModeOn();
  ASSERT_TRUE(Focus(MainWindow()));
  Settle();
  EXPECT_EQ(delegate.QuietModeSheetOwner(), nullptr) << "not even in a new quiet period";
  EXPECT_FALSE(QuietVisible());
}

TEST_F(QuietModeSheetTest, OKOnTheFreeNoticeClosesOnlyTheNotice) {
  ASSERT_TRUE(Focus(MainWindow()));
  QuietModeOn();
  // Code 1 ends the sheet without closing its owner. Reveal can then show the notice as a free
  // window while the main window stays open.
  CloseQuietModeSheet(1);
  windows->Reveal();
  ASSERT_TRUE(QuietVisible());
  ASSERT_EQ(delegate.QuietModeSheetOwner(), nullptr);
  // The same button as on a sheet, but with no owner it leaves the main window alone. The exiting
  // state is set in both cases.
  gtk_button_clicked(delegate.QuietModeOKButton());
  Settle();
  EXPECT_FALSE(QuietVisible());
  EXPECT_TRUE(mainController.window.Visible());
  EXPECT_TRUE(ExitingFromQuietMode());
}

TEST_F(QuietModeSheetTest, TheEndOfQuietModeEndsTheSheetAndKeepsTheWindows) {
  ASSERT_TRUE(Focus(RequestWindow()));
  QuietModeOn();
  ASSERT_TRUE(SheetOn(RequestWindow()));
  // Unlike OK, the end of quiet mode ends the sheet with code 1, so the window that carried it
  // stays open.
  QuietModeOff();
  EXPECT_FALSE(QuietVisible());
  EXPECT_EQ(delegate.LastSheetReturnCode(), 1);
  EXPECT_TRUE(requestController.window.Visible());
}

TEST_F(QuietModeSheetTest, TheEndOfQuietModeRevealsTheUIBehindAFreeNotice) {
  // No window has been given the focus, so there is nothing to attach to, and Reveal shows the
  // notice alone in place of the main window.
  QuietModeOn();
  windows->Reveal();
  ASSERT_TRUE(QuietVisible());
  EXPECT_FALSE(mainController.window.Visible());
  QuietModeOff();
  EXPECT_FALSE(QuietVisible());
  EXPECT_TRUE(mainController.window.Visible()) << "the reveal the notice stood for";
}

TEST_F(QuietModeSheetTest, TheMainWindowBringsTheHistoryWindowWhenThatIsVisible) {
  gtk_widget_show(GTK_WIDGET(historyController.window.window));
  // Even a forced show gives way to a history window that is already visible.
  windows->ShowMainDialog(true);
  EXPECT_FALSE(mainController.window.Visible()) << "the history window came instead";
  EXPECT_TRUE(RunUntil([this] { return historyController.window.Active(); }));
  // Coming to the front must not leave the window at a raised level.
  EXPECT_EQ(WindowLevel(historyController.window.window), kNormalWindowLevel);
}

TEST_F(QuietModeSheetTest, TheRequestWindowBringsItsSheetsFirst) {
  requestController.confirmation = std::make_unique<TestWindow>("Confirmation");
  requestController.preview = std::make_unique<TestWindow>("Preview");
  // Both sheets exist, but only visible ones count. First the preview is shown alone and gets the
  // focus; then the confirmation is shown as well and goes ahead of the preview, which is still
  // visible.
  gtk_widget_show(GTK_WIDGET(requestController.preview->window));
  ClientUIBridge::ShowActionRequestDialog();
  EXPECT_TRUE(RunUntil([this] { return requestController.preview->Active(); }));
  gtk_widget_show(GTK_WIDGET(requestController.confirmation->window));
  ClientUIBridge::ShowActionRequestDialog();
  EXPECT_TRUE(RunUntil([this] { return requestController.confirmation->Active(); }));
  EXPECT_FALSE(requestController.window.Visible());
  EXPECT_EQ(requestController.enforced, 0);
  // The two calls before left the count at 0. With topMost set the third call adds 1, even though
  // sheets are showing.
  requestController.topMost = true;
  ClientUIBridge::ShowActionRequestDialog();
  EXPECT_EQ(requestController.enforced, 1) << "a topmost dialog is kept on screen";
}

TEST_F(QuietModeSheetTest, AWindowWithTheFocusIsLeftAsItIs) {
  ASSERT_TRUE(Focus(MainWindow()));
  // A visible history window is the one that could take the main window's place, so it is put
  // there to show that a focused main window keeps the focus.
  gtk_widget_show(GTK_WIDGET(historyController.window.window));
  BringWindowToFront(MainWindow());
  Settle();
  EXPECT_TRUE(mainController.window.Active());
  EXPECT_FALSE(historyController.window.Active());
}

TEST_F(QuietModeSheetTest, AnUnfocusedWindowAsksForAttention) {
  TestWindow other("Other");
  ASSERT_TRUE(Focus(other.window));
  BringWindowToFront(MainWindow());
  EXPECT_TRUE(mainController.window.Visible());
  EXPECT_TRUE(RunUntil([this] { return mainController.window.Active(); }));
  // Read only after the window has become active, since the hint has to be cleared by then.
  EXPECT_FALSE(gtk_window_get_urgency_hint(MainWindow())) << "the attention ends with the focus";
}

using MessageWindowTest = WindowsTest;

TEST_F(MessageWindowTest, TopmostKeepsTheWindowAboveAndNonTopmostClearsIt) {
  GtkWindow* const window = delegate.MessageDialog();
  ClientUIBridge::UpdateMessageDialog("Title", "Body");
  gtk_widget_show(GTK_WIDGET(window));
  // The flag is seen as a window level: floating while topmost, normal again after false. The same
  // window serves later messages, so clearing matters as much as setting.
  ClientUIBridge::SetTopmost(true);
  EXPECT_EQ(WindowLevel(window), kFloatingWindowLevel);
  ClientUIBridge::SetTopmost(false);
  EXPECT_EQ(WindowLevel(window), kNormalWindowLevel);
  EXPECT_STREQ(gtk_window_get_title(window), "Title");
  GtkTextBuffer* const buffer = gtk_text_view_get_buffer(delegate.MessageDialogBody());
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  // GTK returns a new string that the caller has to free. EXPECT_STREQ does not leave the test
  // when it fails, so g_free is reached either way.
  char* const text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  EXPECT_STREQ(text, "Body");
  g_free(text);
  EXPECT_STREQ(gtk_button_get_label(delegate.MessageDialogDismiss()), "Dismiss");
  EXPECT_TRUE(ClientUIBridge::MessageDialogShowing());
  ClientUIBridge::HideMessageDialog();
  EXPECT_FALSE(ClientUIBridge::MessageDialogShowing());
}

TEST_F(MessageWindowTest, WithoutDismissTheWindowCannotBeClosed) {
  GtkWindow* const window = delegate.MessageDialog();
  gtk_widget_show(GTK_WIDGET(window));
  // Hides the button and also takes away the close control. The latter is only a request to the
  // window manager, so refusing the delete event is what really keeps the window open.
  ClientUIBridge::EnableDismiss(false);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(delegate.MessageDialogDismiss())));
  EXPECT_FALSE(gtk_window_get_deletable(window));
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_EQ(gtk_window_get_type_hint(window), GDK_WINDOW_TYPE_HINT_DIALOG);
  PerformClose(window);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window))) << "its delete event is refused";
  // Hiding all windows respects the missing Dismiss as well; only HideMessageDialog, tried at the
  // end, gets past it.
  delegate.HideAllWindows();
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

  ClientUIBridge::EnableDismiss(true);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(delegate.MessageDialogDismiss())));
  EXPECT_TRUE(gtk_widget_get_sensitive(GTK_WIDGET(delegate.MessageDialogDismiss())));
  EXPECT_TRUE(gtk_window_get_deletable(window));
  PerformClose(window);
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));

  // PerformClose has just hidden the window, so it is shown again before the last case.
  gtk_widget_show(GTK_WIDGET(window));
  ClientUIBridge::EnableDismiss(false);
  ClientUIBridge::HideMessageDialog();
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window))) << "the program itself may hide it";
}

TEST_F(MessageWindowTest, TheAboutBoxAndTheMenuTakeTheirTexts) {
  ClientUIBridge::DisplayAboutBox("About", "Version 1", "Notice");
  EXPECT_STREQ(gtk_window_get_title(delegate.AboutBox()), "About");
  EXPECT_STREQ(gtk_label_get_text(delegate.AboutBoxVersion()), "Version 1");
  EXPECT_STREQ(gtk_label_get_text(delegate.AboutBoxCopyright()), "Notice");
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(delegate.AboutBox())));
  ClientUIBridge::LocalizePlatformSpecific();
  EXPECT_STREQ(gtk_menu_item_get_label(delegate.AboutZelnorItem()), "About Zelnor Support Center");
  EXPECT_STREQ(gtk_menu_item_get_label(delegate.CloseWindowItem()), "Close Window");
  EXPECT_STREQ(gtk_menu_item_get_label(delegate.QuitItem()), "Quit Zelnor Support Center");
  ClientUIBridge::SetActionHistoryTitle("History of 4");
  EXPECT_STREQ(gtk_window_get_title(historyController.window.window), "History of 4");
}

TEST_F(MessageWindowTest, ADelegateWithoutItsInterfaceFileIsAnError) {
  // A try block is used instead of EXPECT_THROW because the text of the error counts too: it has
  // to name the interface file that could not be loaded.
  try {
    ZLNClientUIDelegate missing(FileLocation(UTF8Ref(folder.PathOf("nowhere"))));
    FAIL() << "loaded without a file";
  } catch (ExceptionPL const& error) {
    EXPECT_NE(std::string(error.what()).find("ClientUI.ui"), std::string::npos) << error.what();
  }
}

}  // namespace
