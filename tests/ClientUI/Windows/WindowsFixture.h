/*
 * Builds what a window test needs around the real windows object and the real delegate. The
 * fixture's constructor hands over factories that create recording doubles, keeps a raw pointer to
 * what they made, and attaches its own controllers to the delegate. A test calls Start with its
 * settings, feeds elements in through AddRequest or the quiet mode helpers, and lets the main loop
 * run with RunUntil or Settle. It then reads the counters, flags and call lists of the doubles,
 * whose answers come from plain fields that the test may set beforehand.
 */
#pragma once
// The application's windows over a session fed by the dispatcher, with the delegate loaded from
// the source tree's interface resources and doubles for the windows built in other folders (the
// tray item, the message box, the main window, the action history window, the held-back notices
// and the action request dialog). Real widgets on the test's display; no window manager runs, so
// focus goes where the toolkit puts it.

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/Windows/ClientUIBridge.h"
#include "ClientUI/Windows/ClientUIWindows.h"
#include "ClientUI/Toolkit/ServerTime.h"
#include "ClientUI/Windows/ZLNClientUIDelegate.h"
#include "tests/ClientUI/SessionFixture.h"

namespace zln_test {

// Runs the main loop until the condition holds, for at most five seconds.
inline bool RunUntil(std::function<bool()> const& condition) {
  // A steady clock keeps the bound at five seconds even when the system time is changed during the
  // run.
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    // The condition comes before the deadline, so it is tested at least once, and one that became
    // true in the last pass still counts as success.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    // The short sleep gives timers and other threads a chance to produce new events without
    // keeping the processor busy.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
// Runs the main loop until nothing is pending for a short while.
inline void Settle() {
  // There is no early exit, so a call takes at least 50 ms (five sleeps of 10 ms). Events that
  // arrive during one sleep are handled by the next pass; those of the last sleep stay pending.
  for (int pass = 0; pass < 5; ++pass) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A plain toplevel window of the test, destroyed with it.
struct TestWindow {
  explicit TestWindow(char const* title) : window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
    // GTK holds its own reference to a toplevel, so this takes a second one. The pointer stays
    // valid even when the code under test destroys the window first.
    g_object_ref_sink(window);
    gtk_window_set_title(window, title);
    gtk_window_set_default_size(window, 300, 200);
  }
  ~TestWindow() {
    // Destroying makes GTK drop its reference; the one from the constructor goes afterwards, so
    // the object is still alive throughout the destroy.
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
  }
  // A copy would destroy and release the same window a second time.
  TestWindow(TestWindow const&) = delete;
  TestWindow& operator=(TestWindow const&) = delete;
  bool Visible() const { return gtk_widget_get_visible(GTK_WIDGET(window)); }
  bool Active() const { return gtk_window_is_active(window); }
  GtkWindow* window;
};

// Gives the window the keyboard focus as a user's click would.
inline bool Focus(GtkWindow* window) {
  gtk_widget_show(GTK_WIDGET(window));
  gtk_window_present_with_time(window, ServerTimeOf(window));
  // Activation arrives as an event, so it can only be seen by running the loop; false means that
  // the focus did not come within the bound.
  return RunUntil([window] { return gtk_window_is_active(window) != FALSE; });
}

// The confirmation and preview panels are reported as null until a test fills the two pointers,
// which is how a test chooses whether such a panel is open.
struct RequestControllerDouble : ActionRequestControllerPort {
  GtkWindow* Window() override { return window.window; }
  void OnClose() override { ++closes; }
  GtkWindow* ConfirmationPanel() override { return confirmation ? confirmation->window : nullptr; }
  GtkWindow* PreviewPanel() override { return preview ? preview->window : nullptr; }
  bool TopMost() override { return topMost; }
  void EnforceOnScreen() override { ++enforced; }

  TestWindow window{"Zelnor Action Requests"};
  std::unique_ptr<TestWindow> confirmation;
  std::unique_ptr<TestWindow> preview;
  bool topMost = false;
  int closes = 0;
  int enforced = 0;
};

// Stands in for both the main dialog's and the history window's controller. OnClose only counts,
// and leaves the window as it is.
struct WindowControllerDouble : WindowControllerPort {
  explicit WindowControllerDouble(char const* title) : window(title) {}
  GtkWindow* Window() override { return window.window; }
  void OnClose() override { ++closes; }
  TestWindow window;
  int closes = 0;
};

// The dialog as the application holds it, over the request window of the controller double.
struct DialogDouble : ActionRequestDialogPort {
  // Holds the controller by reference, so the controller must outlive the dialog. Dialogs over the
  // same controller share one window: Visible answers for that window, not for the single dialog.
  DialogDouble(RequestControllerDouble& controller, bool userAsked) : controller(controller), userAsked(userAsked) {}
  bool Visible() override { return WindowVisible(controller.Window()); }
  void Close() override { PerformClose(controller.Window()); }
  void OnDestroy() override { ++destroyed; }
  RequestControllerDouble& controller;
  bool userAsked;
  int destroyed = 0;
};

// Records the calls in order, so a test can compare a whole sequence and not just the final state.
// The balloon flag is changed by no method here; a test sets it.
struct TrayDouble : TrayItemPort {
  bool Create() override {
    calls.push_back("Create");
    return true;
  }
  void ShowTray() override {
    calls.push_back("ShowTray");
    showing = true;
  }
  void HideTray() override {
    calls.push_back("HideTray");
    showing = false;
  }
  bool ShowingBalloon() const override { return balloon; }
  // The text goes into the entry itself: a tip of "Ready" is recorded as "Tip:Ready".
  void SetTipMessage(UStringRef<UTF8> const& text) override { calls.push_back("Tip:" + std::string(AsStringView(text))); }
  std::vector<std::string> calls;
  bool showing = false;
  bool balloon = false;
};

// Copies the texts into its own strings, since the references passed in need not outlive the call.
struct MessageBoxDouble : MessageBoxPort {
  MessageBoxDouble(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text)
      : title(AsStringView(title)), text(AsStringView(text)) {}
  void Show() override { showing = true; }
  bool Showing() const override { return showing; }
  void UpdateMessage(UStringRef<UTF8> const& newTitle, UStringRef<UTF8> const& newText) override {
    title = AsStringView(newTitle);
    text = AsStringView(newText);
    ++updates;
  }
  // Title and text are kept, so a test can still read what was last shown after the box was
  // cleared.
  void ClearMessageBox() override {
    showing = false;
    ++clears;
  }
  void SetPersistent(bool value) override { persistent = value; }
  void SetTopmost(bool value) override { topmost = value; }
  std::string title;
  std::string text;
  bool showing = false;
  bool persistent = false;
  bool topmost = false;
  int updates = 0;
  int clears = 0;
};

struct MainWindowDouble : MainWindowPort {
  void DisplayProgress() override { ++progress; }
  void About() override { ++about; }
  void Destroy() override { ++destroyed; }
  int progress = 0;
  int about = 0;
  int destroyed = 0;
};

struct HeldBackDouble : HeldBackNoticesPort {
  // Records the argument first, then decides. With holdDialog set, passes = false is held back and
  // passes = true goes through; without it nothing is held.
  bool SuppressedARD(bool passes) override {
    ard.push_back(passes);
    return holdDialog && !passes;
  }
  bool SuppressedMD(bool force) override {
    md.push_back(force);
    return holdMain && !force;
  }
  // Has no argument that gets past the hold: while holdMessages is set each message is held back.
  // Only the title is recorded.
  bool SuppressedMessage(UStringRef<UTF8> const& title, UStringRef<UTF8> const&) override {
    messages.push_back(std::string(AsStringView(title)));
    return holdMessages;
  }
  void TryPassiveReplaySuppressed() override { ++replays; }
  bool IsScreenSaverRunning() override { return screenSaver; }
  bool holdDialog = false;
  bool holdMain = false;
  bool holdMessages = false;
  bool screenSaver = false;
  std::vector<bool> ard;
  std::vector<bool> md;
  std::vector<std::string> messages;
  int replays = 0;
};

class WindowsTest : public ClientUISessionTest {
 protected:
  WindowsTest() : delegate(FileLocation(UTF8Ref(ZLN_CLIENTUI_RESOURCES))) {
    delegate.AwakeFromNib();
    WindowFactories factories;
    factories.makeTray = [this] {
      auto made = std::make_unique<TrayDouble>();
      // The raw pointer is taken before ownership moves to the caller. It names the latest tray
      // only, and the count shows whether another one was made.
      tray = made.get();
      ++traysMade;
      return made;
    };
    factories.makeMessageBox = [this](UStringRef<UTF8> const& title, UStringRef<UTF8> const& text) {
      auto made = std::make_unique<MessageBoxDouble>(title, text);
      messageBox = made.get();
      ++messageBoxesMade;
      return made;
    };
    factories.makeMainWindow = [this](ClientUISession&) {
      auto made = std::make_unique<MainWindowDouble>();
      mainWindow = made.get();
      // The delegate learns of the dialog controller only when the main window is made, so until
      // then a test sees a delegate without one.
      delegate.SetClientUIDialogController(&mainController);
      return made;
    };
    windows = std::make_unique<ClientUIWindows>(
        [this] { return session.get(); }, std::move(factories), [this](ClientUISession&, bool userAsked) {
          auto made = std::make_unique<DialogDouble>(requestController, userAsked);
          // Entries stay in the list after their dialog is gone, so only those of dialogs still
          // held may be dereferenced.
          dialogs.push_back(made.get());
          return made;
        });
    windows->SetHeldBackNotices(&heldBack);
    delegate.SetApplication(windows.get());
    delegate.SetActionRequestController(&requestController);
    delegate.SetActionHistoryController(&historyController);
  }
  ~WindowsTest() override {
    // The windows go first, while the delegate, controllers and doubles they use still exist. The
    // delegate is declared before the controllers and so outlives them, which is why its pointers
    // to them are cleared here.
    windows.reset();
    delegate.SetActionRequestController(nullptr);
    delegate.SetClientUIDialogController(nullptr);
    delegate.SetActionHistoryController(nullptr);
    Settle();
  }

  // Starts the session with these display settings.
  void Start(std::function<void(InitialUISettings&)> const& settings = {}) {
    InitializationInfo info = Info(folder.PathOf("base"));
    // Set before the caller's function runs, so a test that wants the main dialog can turn it on
    // again.
    info.settings.hasMainDialog = false;
    if (settings) settings(info.settings);
    ApplyInitialization(info);
    // Connected after the initialization, so a change signalled during it does not reach the
    // windows. Assigning to the scoped connection drops the former one, so a second Start does not
    // double the calls.
    quietConnection = session->QuietModeSignal.connect([this] { windows->OnQuietModeChange(); });
  }
  void AddRequest(std::uint64_t id) {
    ActionRequest request;
    // Id and title are enough to tell requests apart: id 7 is titled "Request 7".
    request.id = id;
    request.title = UIText(UTF8Ref("Request " + std::to_string(id)));
    Apply([&](XMLWriter& out) { Put(out, request); });
  }
  void QuietModeOn() {
    QuietModeStart start{TimeObject(Instant(1'000'000'000), TimeZone(0)),
                         TimeObject(Instant(2'000'000'000), TimeZone(0))};
    Apply([&](XMLWriter& out) { Put(out, start); });
  }
  void QuietModeOff() {
    // The end of quiet mode carries no values, so an empty element is the whole message.
    Apply([&](XMLWriter& out) {
      out.BeginElement(QuietModeEnd::kElement);
      out.EndElement();
    });
  }
  GtkWindow* QuietWindow() { return delegate.QuietMode(); }
  bool QuietVisible() { return gtk_widget_get_visible(GTK_WIDGET(QuietWindow())) != FALSE; }

  ZLNClientUIDelegate delegate;
  RequestControllerDouble requestController;
  WindowControllerDouble mainController{"Zelnor Support Center"};
  WindowControllerDouble historyController{"Action History"};
  HeldBackDouble heldBack;
  TrayDouble* tray = nullptr;
  MessageBoxDouble* messageBox = nullptr;
  MainWindowDouble* mainWindow = nullptr;
  std::vector<DialogDouble*> dialogs;
  int traysMade = 0;
  int messageBoxesMade = 0;
  std::unique_ptr<ClientUIWindows> windows;
  boost::signals2::scoped_connection quietConnection;
};

}  // namespace zln_test
