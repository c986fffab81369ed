// Full-screen detection on the virtual display: the test plays the window manager on a
// connection of its own, setting the root window's "_NET_ACTIVE_WINDOW" and a window's
// "_NET_WM_STATE" with XChangeProperty, and the watcher follows through the toolkit's events.

#include "ClientUI/Notices/FullScreen.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <vector>

#include "tests/ClientUI/Notices/NoticesFixture.h"

// Xlib last: its macros would clash with names of the test framework.
#include <gdk/gdkx.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef None
constexpr unsigned long kNone = 0;

namespace {

using zln_test::SpinUntil;

// The window manager's side.
class WindowManager {
 public:
  WindowManager() : m_display(XOpenDisplay(nullptr)) {
    if (m_display == nullptr) return;
    m_root = DefaultRootWindow(m_display);
    m_active = XInternAtom(m_display, "_NET_ACTIVE_WINDOW", False);
    m_state = XInternAtom(m_display, "_NET_WM_STATE", False);
    m_fullScreen = XInternAtom(m_display, "_NET_WM_STATE_FULLSCREEN", False);
    m_above = XInternAtom(m_display, "_NET_WM_STATE_ABOVE", False);
  }
  ~WindowManager() {
    if (m_display == nullptr) return;
    for (Window window : m_windows) XDestroyWindow(m_display, window);
    XDeleteProperty(m_display, m_root, m_active);
    XCloseDisplay(m_display);
  }

  bool Open() const { return m_display != nullptr; }

  Window NewWindow() {
    Window const window = XCreateSimpleWindow(m_display, m_root, 0, 0, 100, 100, 0, 0, 0);
    m_windows.push_back(window);
    XFlush(m_display);
    return window;
  }
  // The window's states: full screen and, for the other cases, another state beside it.
  void SetState(Window window, bool fullScreen) {
    std::vector<Atom> states{m_above};
    if (fullScreen) states.push_back(m_fullScreen);
    XChangeProperty(m_display, window, m_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(states.data()), int(states.size()));
    XFlush(m_display);
  }
  void Activate(Window window) {
    XChangeProperty(m_display, m_root, m_active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char const*>(&window), 1);
    XFlush(m_display);
  }
  // Waits until the server has handled everything sent on this connection.
  void Sync() { XSync(m_display, False); }

 private:
  Display* m_display;
  Window m_root = kNone;
  Atom m_active = kNone;
  Atom m_state = kNone;
  Atom m_fullScreen = kNone;
  Atom m_above = kNone;
  std::vector<Window> m_windows;
};

class FullScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) GTEST_SKIP() << "the display is not an X11 display";
    ASSERT_TRUE(manager.Open());
  }
  // Lets the toolkit take in every event the server sent so far, then a while longer.
  void Settle() {
    manager.Sync();
    gdk_display_sync(gdk_display_get_default());
    SpinUntil([] { return false; }, std::chrono::milliseconds(150));
  }

  WindowManager manager;
};

TEST_F(FullScreenTest, TheActiveWindowInFullScreenSetsTheFlagAndAnyOtherChangeClearsIt) {
  MacintoshPlatform::FullScreenWatcher watcher;
  ASSERT_TRUE(watcher.Register());
  Window const first = manager.NewWindow();
  Window const second = manager.NewWindow();
  manager.SetState(first, true);
  manager.SetState(second, false);
  manager.Activate(first);
  EXPECT_TRUE(SpinUntil([&] { return watcher.IsFullScreen(); }));

  // Another active window, without the state.
  manager.Activate(second);
  EXPECT_TRUE(SpinUntil([&] { return !watcher.IsFullScreen(); }));
  // That window goes full screen.
  manager.SetState(second, true);
  EXPECT_TRUE(SpinUntil([&] { return watcher.IsFullScreen(); }));
  // And leaves it while it stays active.
  manager.SetState(second, false);
  EXPECT_TRUE(SpinUntil([&] { return !watcher.IsFullScreen(); }));
  // The full-screen window that is no longer active changes nothing.
  manager.SetState(first, true);
  Settle();
  EXPECT_FALSE(watcher.IsFullScreen());
  // No active window at all.
  manager.Activate(first);
  EXPECT_TRUE(SpinUntil([&] { return watcher.IsFullScreen(); }));
  manager.Activate(kNone);
  EXPECT_TRUE(SpinUntil([&] { return !watcher.IsFullScreen(); }));
}

TEST_F(FullScreenTest, AFullScreenWindowActiveAtStartIsSeenOnlyAtTheNextChange) {
  Window const window = manager.NewWindow();
  manager.SetState(window, true);
  manager.Activate(window);
  Settle();
  MacintoshPlatform::FullScreenWatcher watcher;
  ASSERT_TRUE(watcher.Register());
  Settle();
  EXPECT_FALSE(watcher.IsFullScreen());
  // The next change of that window's state is watched already.
  manager.SetState(window, true);
  EXPECT_TRUE(SpinUntil([&] { return watcher.IsFullScreen(); }));
}

TEST_F(FullScreenTest, TheUIsOwnWindowsNeverCount) {
  MacintoshPlatform::FullScreenWatcher watcher;
  ASSERT_TRUE(watcher.Register());
  GtkWidget* const own = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(own);
  Window const ownWindow = GDK_WINDOW_XID(gtk_widget_get_window(own));
  Window const other = manager.NewWindow();
  manager.SetState(other, true);
  manager.SetState(ownWindow, true);
  manager.Activate(other);
  ASSERT_TRUE(SpinUntil([&] { return watcher.IsFullScreen(); }));
  manager.Activate(ownWindow);
  EXPECT_TRUE(SpinUntil([&] { return !watcher.IsFullScreen(); }));
  manager.SetState(ownWindow, true);
  Settle();
  EXPECT_FALSE(watcher.IsFullScreen());
  gtk_widget_destroy(own);
}

TEST_F(FullScreenTest, AnActiveWindowThatIsGoneClearsTheFlag) {
  MacintoshPlatform::FullScreenWatcher watcher;
  ASSERT_TRUE(watcher.Register());
  Window const window = manager.NewWindow();
  manager.SetState(window, true);
  manager.Activate(window);
  ASSERT_TRUE(SpinUntil([&] { return watcher.IsFullScreen(); }));
  // A window id that names no window: reading its state fails and the flag is cleared.
  manager.Activate(Window(0x3fffffff));
  EXPECT_TRUE(SpinUntil([&] { return !watcher.IsFullScreen(); }));
}

TEST_F(FullScreenTest, TheProcessDetectionAnswersThroughThePortableFunctions) {
  RegisterForFullScreenEvents();
  RegisterForFullScreenEvents();
  Window const window = manager.NewWindow();
  manager.SetState(window, true);
  manager.Activate(window);
  EXPECT_TRUE(SpinUntil([] { return HasActiveFullScreenApp(); }));
  EXPECT_TRUE(MacintoshPlatform::HasActiveFullScreenApp());
  manager.Activate(kNone);
  EXPECT_TRUE(SpinUntil([] { return !HasActiveFullScreenApp(); }));
}

}  // namespace
