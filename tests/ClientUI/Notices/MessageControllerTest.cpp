// The message controller keeping the real message window in step with the session's message
// store: one message, several merged, completion messages, the two passes with half balloons,
// expiry, the child program in charge; and the message dialog telling the window only changes.

#include "ClientUI/Notices/MessageController.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "ClientUI/Notices/MessageDialog.h"
#include "tests/ClientUI/Notices/NoticesFixture.h"

namespace {

using namespace zln_test;

struct ControllerCase {
  char const* name;
  std::uint32_t trayMode;
  std::uint32_t balloonMode;
  bool persist;
  bool topmost;
  std::vector<MessageRequest> messages;
  bool shown;
  char const* title;
  char const* body;
  bool dismissible;
  bool keptAbove;
};

void PrintTo(ControllerCase const& c, std::ostream* out) { *out << c.name; }

NullOr<TimeInterval> Seconds(std::int64_t seconds) { return NullOr<TimeInterval>(TimeInterval::FromSeconds(seconds)); }

class ControllerCases : public NoticesTest, public ::testing::WithParamInterface<ControllerCase> {};

TEST_P(ControllerCases, TheWindowShowsWhatTheStoreHolds) {
  ControllerCase const& c = GetParam();
  Start([&](InitialUISettings& settings) {
    settings.trayMode = c.trayMode;
    settings.balloonMode = c.balloonMode;
    settings.persistRunningMessage = c.persist;
    settings.topmostRunningMessage = c.topmost;
  });
  for (MessageRequest const& message : c.messages) session->Messages().AddMessage(message);
  EXPECT_EQ(window.MessageDialogShowing(), c.shown);
  if (!c.shown) return;
  EXPECT_EQ(window.Title(), c.title);
  EXPECT_EQ(window.Body(), c.body);
  EXPECT_EQ(window.DismissEnabled(), c.dismissible);
  EXPECT_EQ(gtk_widget_get_visible(window.DismissButton()), c.dismissible);
  EXPECT_EQ(gtk_window_get_deletable(GTK_WINDOW(window.Window())), c.dismissible);
  EXPECT_EQ(window.Topmost(), c.keptAbove);
}

INSTANTIATE_TEST_SUITE_P(
    Store, ControllerCases,
    ::testing::Values(
        ControllerCase{"OneRunningMessage", NoTray, NoBalloon, true, true, {Message(4, "Title", "Message")}, true,
                       "Title", "Message", false, true},
        ControllerCase{"OneRunningMessageNeitherPersistentNorTopmost", NoTray, NoBalloon, false, false,
                       {Message(4, "Title", "Message")}, true, "Title", "Message", true, false},
        ControllerCase{"OneCompletionMessage", NoTray, NoBalloon, true, true, {Message(4, "Patch", "unused", true)},
                       true, "Zelnor notification:", "Action \"Patch\" has completed.", true, false},
        ControllerCase{"ThreeInAscendingOrder", AlwaysTray, AlwaysBalloon, true, true,
                       {Message(7, "a", "b7"), Message(3, "c", "b3"), Message(5, "d", "b5", false, Seconds(30))},
                       true, "3 messages from Zelnor", "b3\n\nb5\n\nb7", false, true},
        ControllerCase{"ACompletionAmongThemClearsBothFlags", NoTray, NoBalloon, true, true,
                       {Message(2, "a", "b2"), Message(1, "Fix", "unused", true)}, true, "2 messages from Zelnor",
                       "Action \"Fix\" has completed.\n\nb2", true, false},
        // With a tray and half balloons the notification pass comes last and decides.
        ControllerCase{"HalfBalloonRunningThenAnEmptyNotificationPass", ActionsTray, HalfBalloon, false, false,
                       {Message(1, "Run", "running")}, false, "", "", true, false},
        ControllerCase{"HalfBalloonNotificationPassShowsLast", ActionsTray, HalfBalloon, true, true,
                       {Message(1, "Run", "running"), Message(2, "Note", "notified", false, Seconds(30))}, true, "Note",
                       "notified", false, true},
        ControllerCase{"HalfBalloonWithoutTrayIsOnePass", NoTray, HalfBalloon, false, false,
                       {Message(1, "Run", "running"), Message(2, "Note", "notified", false, Seconds(30))}, true,
                       "2 messages from Zelnor", "running\n\nnotified", true, false}));

TEST_F(NoticesTest, PopupModeFollowsTrayAndBalloon) {
  struct {
    std::uint32_t tray, balloon;
    bool popup;
  } const cases[] = {{NoTray, HalfBalloon, true},       {ActionsTray, NoBalloon, true},
                     {ActionsTray, AlwaysBalloon, true}, {ActionsTray, HalfBalloon, false},
                     {AlwaysTray, HalfBalloon, false},   {OffersTray, 7, false}};
  for (auto const& c : cases) {
    Start([&](InitialUISettings& settings) {
      settings.hasMainDialog = true;
      settings.trayMode = c.tray;
      settings.balloonMode = c.balloon;
    });
    EXPECT_EQ(notices->Messages().PopupMode(), c.popup) << c.tray << " " << c.balloon;
    notices.reset();
  }
}

TEST_F(NoticesTest, TheStoreEmptiedHidesTheWindow) {
  Start();
  session->Messages().AddMessage(Message(1, "t", "x"));
  session->Messages().AddMessage(Message(2, "u", "y"));
  ASSERT_TRUE(window.MessageDialogShowing());
  session->Messages().RemoveMessage(1);
  EXPECT_EQ(window.Title(), "u");
  EXPECT_TRUE(window.MessageDialogShowing());
  session->Messages().RemoveMessage(2);
  EXPECT_FALSE(window.MessageDialogShowing());
}

TEST_F(NoticesTest, ANotificationExpiringNowStaysUntilTheNextTick) {
  Start();
  session->Messages().AddMessage(Message(1, "t", "x", false, Seconds(30)));
  clock.now += TimeInterval::FromSeconds(30);
  MessageController::ExpireNotifications(session->Messages());
  EXPECT_TRUE(session->Messages().HasMessage(1));
  EXPECT_TRUE(window.MessageDialogShowing());
  clock.now += TimeInterval(1);
  MessageController::ExpireNotifications(session->Messages());
  EXPECT_FALSE(session->Messages().HasMessage(1));
  EXPECT_FALSE(window.MessageDialogShowing());
}

TEST_F(NoticesTest, TheChildProgramInChargeShowsNothing) {
  for (std::uint32_t const mode : {1u, 2u}) {
    Start([&](InitialUISettings& settings) {
      settings.selfServiceApp = NullOr<UIText>(UIText(UTF8Ref("/Applications/Self.app")));
      settings.ozkV2Mode = mode;
    });
    EXPECT_EQ(notices->Messages().Connected(), mode != 1);
    session->Messages().AddMessage(Message(mode, "t", "x"));
    EXPECT_EQ(window.MessageDialogShowing(), mode != 1) << mode;
    notices->DisplayMessageBox(UIText(UTF8Ref("direct")), UIText(UTF8Ref("box")), false, false);
    EXPECT_EQ(window.Title(), mode == 1 ? "" : "direct") << mode;
    window.HideMessageDialog();
    notices.reset();
  }
}

TEST_F(NoticesTest, TextsGoThroughTheTranslations) {
  Start({}, [](std::string_view english) { return UIText(UTF8Ref("<" + std::string(english) + ">")); });
  session->Messages().AddMessage(Message(1, "Fix", "unused", true));
  EXPECT_EQ(window.Title(), "Zelnor notification:") << "the completion title is not translated";
  EXPECT_EQ(window.Body(), "<Action \"Fix\" has completed.>");
  session->Messages().AddMessage(Message(2, "t", "x"));
  EXPECT_EQ(window.Title(), "<2 messages from Zelnor>");
  EXPECT_EQ(window.Body(), "<<<Action \"Fix\" has completed.>>\n\nx>");
}

TEST_F(NoticesTest, ASecondMessageBoxUpdatesTheShowingOneInPlace) {
  Start();
  notices->DisplayMessageBox(UIText(UTF8Ref("one")), UIText(UTF8Ref("first")), true, true);
  CMessageDialog* const box = notices->MessageBox();
  ASSERT_NE(box, nullptr);
  EXPECT_FALSE(window.DismissEnabled());
  EXPECT_TRUE(window.Topmost());
  notices->DisplayMessageBox(UIText(UTF8Ref("two")), UIText(UTF8Ref("second")), false, false);
  EXPECT_EQ(notices->MessageBox(), box);
  EXPECT_EQ(window.Title(), "two");
  EXPECT_EQ(window.Body(), "second");
  EXPECT_TRUE(window.DismissEnabled());
  EXPECT_FALSE(window.Topmost());
  EXPECT_TRUE(notices->ShowingMessageBox());
  notices->ClearPopup();
  EXPECT_FALSE(notices->ShowingMessageBox());
  // Hidden: the next one is a new dialog, starting dismissible whatever the window kept.
  notices->DisplayMessageBox(UIText(UTF8Ref("three")), UIText(UTF8Ref("third")), true, false);
  notices->ClearMessageBox();
  notices->DisplayMessageBox(UIText(UTF8Ref("four")), UIText(UTF8Ref("fourth")), false, false);
  EXPECT_TRUE(window.DismissEnabled());
  EXPECT_TRUE(gtk_widget_get_visible(window.DismissButton()));
}

TEST_F(NoticesTest, APersistentWindowRefusesToCloseAndDismissCloses) {
  Start();
  notices->DisplayMessageBox(UIText(UTF8Ref("stay")), UIText(UTF8Ref("here")), true, false);
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(window.Window())));
  gtk_window_close(GTK_WINDOW(window.Window()));
  SpinUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(window.MessageDialogShowing());
  notices->DisplayMessageBox(UIText(UTF8Ref("go")), UIText(UTF8Ref("now")), false, false);
  gtk_window_close(GTK_WINDOW(window.Window()));
  EXPECT_TRUE(SpinUntil([this] { return !window.MessageDialogShowing(); }));
  notices->DisplayMessageBox(UIText(UTF8Ref("again")), UIText(UTF8Ref("x")), false, false);
  ASSERT_TRUE(window.MessageDialogShowing());
  gtk_button_clicked(GTK_BUTTON(window.DismissButton()));
  EXPECT_FALSE(window.MessageDialogShowing());
}

TEST_F(NoticesTest, AMessageDuringFullScreenWorkIsReplayedAMinuteLater) {
  Start();
  fullScreen = true;
  session->Messages().AddMessage(Message(1, "t", "x"));
  EXPECT_FALSE(window.MessageDialogShowing());
  fullScreen = false;
  clock.now += TimeInterval::FromSeconds(30);
  notices->TryPassiveReplaySuppressed();
  EXPECT_FALSE(window.MessageDialogShowing());
  clock.now += TimeInterval::FromSeconds(31);
  notices->TryPassiveReplaySuppressed();
  EXPECT_TRUE(window.MessageDialogShowing());
  EXPECT_EQ(window.Title(), "t");
  EXPECT_EQ(window.Body(), "x");
}

TEST_F(NoticesTest, TheScreenSaverIsNeverRunning) {
  EXPECT_FALSE(ApplicationNotices::IsScreenSaverRunning());
  EXPECT_FALSE(MacintoshPlatform::IsScreenSaverRunning());
}

// Records what the dialog tells the window.
struct WindowBridgeDouble : MessageWindowBridge {
  void UpdateMessageDialog(char const* title, char const* body) override {
    calls.push_back(std::string("Update(") + title + "|" + body + ")");
  }
  void EnableDismiss(bool enabled) override { calls.push_back(enabled ? "EnableDismiss(1)" : "EnableDismiss(0)"); }
  void SetTopmost(bool topmost) override { calls.push_back(topmost ? "SetTopmost(1)" : "SetTopmost(0)"); }
  void BringMessageDialogToTop() override { calls.push_back("ToTop"); }
  void HideMessageDialog() override { calls.push_back("Hide"); }
  bool MessageDialogShowing() override { return true; }
  std::vector<std::string> calls;
};

TEST(CMessageDialogTest, TellsTheWindowOnlyWhatChanged) {
  WindowBridgeDouble bridge;
  CMessageDialog dialog(bridge, UIText(UTF8Ref("t")), UIText(UTF8Ref("x")));
  EXPECT_TRUE(bridge.calls.empty());
  EXPECT_TRUE(dialog.OnInitDialog());
  dialog.SetPersistent(false);
  dialog.SetTopmost(false);
  dialog.SetPersistent(true);
  dialog.SetPersistent(true);
  dialog.SetTopmost(true);
  dialog.SetTopmost(true);
  dialog.UpdateMessage(UIText(UTF8Ref("u")), UIText(UTF8Ref("y")));
  dialog.SetPersistent(false);
  dialog.ClearMessageBox();
  EXPECT_EQ(bridge.calls, (std::vector<std::string>{"EnableDismiss(1)", "SetTopmost(0)", "Update(t|x)", "ToTop",
                                                    "EnableDismiss(0)", "SetTopmost(1)", "Update(u|y)", "ToTop",
                                                    "EnableDismiss(1)", "Hide"}));
  EXPECT_EQ(zln_test::Bytes(dialog.Title()), "u");
  EXPECT_TRUE(dialog.Topmost());
  EXPECT_FALSE(dialog.Persistent());
}

TEST(CMessageDialogTest, ATextWithAZeroByteShowsTheInvalidText) {
  WindowBridgeDouble bridge;
  std::string const zero("a\0b", 3);
  CMessageDialog dialog(bridge, UIText(UTF8Ref("t")), UIText(UTF8Ref(zero)));
  dialog.SetMessages();
  EXPECT_EQ(bridge.calls, (std::vector<std::string>{"Update(t|<Invalid String>)", "ToTop"}));
}

}  // namespace
