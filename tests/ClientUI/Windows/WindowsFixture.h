#pragma once
// The application's windows over a session fed by the dispatcher, with the delegate loaded from
// the source tree's interface resources, the real notices on the toolkit's message window and
// tray icon with a full-screen flag the test switches, and doubles for the main window with its
// history window and for the action request dialog. Real widgets on the test's display; no
// window manager runs, so focus goes where the toolkit puts it.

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
#include "ClientUI/Notices/ApplicationNotices.h"
#include "ClientUI/Notices/ClientUISysTray.h"
#include "ClientUI/Notices/GtkMessageWindow.h"
#include "ClientUI/Notices/StatusIcon.h"
#include "tests/ClientUI/SessionFixture.h"

namespace zln_test {

// Runs the main loop until the condition holds, for at most five seconds.
inline bool RunUntil(std::function<bool()> const& condition) {
  auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}
// Runs the main loop until nothing is pending for a short while.
inline void Settle() {
  for (int pass = 0; pass < 5; ++pass) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The whole text of a text view.
inline std::string BufferText(GtkTextView* view) {
  GtkTextBuffer* const buffer = gtk_text_view_get_buffer(view);
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* const text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
  std::string const copy(text);
  g_free(text);
  return copy;
}

// A plain toplevel window of the test, destroyed with it.
struct TestWindow {
  explicit TestWindow(char const* title) : window(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
    g_object_ref_sink(window);
    gtk_window_set_title(window, title);
    gtk_window_set_default_size(window, 300, 200);
  }
  ~TestWindow() {
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
  }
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
  return RunUntil([window] { return gtk_window_is_active(window) != FALSE; });
}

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

struct WindowControllerDouble : WindowControllerPort {
  explicit WindowControllerDouble(char const* title) : window(title) {}
  GtkWindow* Window() override { return window.window; }
  void OnClose() override { ++closes; }
  TestWindow window;
  int closes = 0;
};

// The dialog as the application holds it, over the request window of the controller double.
struct DialogDouble : ActionRequestDialogPort {
  DialogDouble(RequestControllerDouble& controller, bool userAsked) : controller(controller), userAsked(userAsked) {}
  bool Visible() override { return WindowVisible(controller.Window()); }
  void Close() override { PerformClose(controller.Window()); }
  void OnDestroy() override { ++destroyed; }
  RequestControllerDouble& controller;
  bool userAsked;
  int destroyed = 0;
};

struct MainWindowDouble : MainWindowPort {
  MainWindowDouble(WindowControllerPort& main, WindowControllerPort& history) : main(main), history(history) {}
  void DisplayProgress() override { ++progress; }
  void About() override { ++about; }
  void Destroy() override { ++destroyed; }
  WindowControllerPort* MainController() override { return &main; }
  WindowControllerPort* HistoryController() override { return &history; }
  WindowControllerPort& main;
  WindowControllerPort& history;
  int progress = 0;
  int about = 0;
  int destroyed = 0;
};

class WindowsTest : public ClientUISessionTest {
 protected:
  WindowsTest() : delegate(FileLocation(UTF8Ref(ZLN_CLIENTUI_RESOURCES))) {
    delegate.AwakeFromNib();
    ClientUIWindows::Parts parts;
    parts.makeMainWindow = [this](ClientUISession&, MainWindowHost&) {
      auto made = std::make_unique<MainWindowDouble>(mainController, historyController);
      mainWindow = made.get();
      return made;
    };
    parts.makeDialog = [this](ClientUISession&, bool userAsked) {
      auto made = std::make_unique<DialogDouble>(requestController, userAsked);
      dialogs.push_back(made.get());
      return made;
    };
    parts.fullScreen = FullScreenSource{{}, [this] { return fullScreen; }};
    windows = std::make_unique<ClientUIWindows>([this] { return session.get(); }, std::move(parts));
    trayIcon = std::make_unique<StatusIconTray>(*windows, "/nonexistent/ZelnorIcons.png");
    windows->SetNoticeWindows(messageWindow, *trayIcon);
    delegate.SetApplication(windows.get());
    delegate.SetActionRequestController(&requestController);
  }
  ~WindowsTest() override {
    windows.reset();
    trayIcon.reset();
    delegate.SetActionRequestController(nullptr);
    delegate.SetClientUIDialogController(nullptr);
    delegate.SetActionHistoryController(nullptr);
    Settle();
  }

  // Starts the session with these display settings.
  void Start(std::function<void(InitialUISettings&)> const& settings = {}) {
    InitializationInfo info = Info(folder.PathOf("base"));
    info.settings.hasMainDialog = false;
    if (settings) settings(info.settings);
    ApplyInitialization(info);
    quietConnection = session->QuietModeSignal.connect([this] { windows->OnQuietModeChange(); });
  }
  void AddRequest(std::uint64_t id) {
    ActionRequest request;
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
  GtkMessageWindow messageWindow;
  bool fullScreen = false;
  MainWindowDouble* mainWindow = nullptr;
  std::vector<DialogDouble*> dialogs;
  std::unique_ptr<ClientUIWindows> windows;
  std::unique_ptr<StatusIconTray> trayIcon;
  boost::signals2::scoped_connection quietConnection;
};

}  // namespace zln_test
