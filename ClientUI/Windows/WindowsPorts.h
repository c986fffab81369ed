#pragma once
// What the application's windows ask of the windows built beside them: the tray item, the
// message box of popups and message boxes, the main window and its action history window, and
// the notices held back while a full-screen application is active. Each is a port the program
// fills when the window exists; while one is not installed, what it would show stays away.

#include <functional>
#include <memory>

#include "Core/StringFamily/UStringRef.h"

class ClientUISession;
typedef struct _GtkWindow GtkWindow;

// The tray item (its icon in the panel).
class TrayItemPort {
 public:
  virtual ~TrayItemPort() = default;
  virtual bool Create() = 0;
  virtual void ShowTray() = 0;
  virtual void HideTray() = 0;
  virtual bool ShowingBalloon() const = 0;
  virtual void SetTipMessage(UStringRef<UTF8> const& text) = 0;
};

// The one message window of popups and message boxes.
class MessageBoxPort {
 public:
  virtual ~MessageBoxPort() = default;
  // Makes the window visible with the texts it was made with.
  virtual void Show() = 0;
  virtual bool Showing() const = 0;
  virtual void UpdateMessage(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text) = 0;
  virtual void ClearMessageBox() = 0;
  virtual void SetPersistent(bool persistent) = 0;
  virtual void SetTopmost(bool topmost) = 0;
};

// The main window.
class MainWindowPort {
 public:
  virtual ~MainWindowPort() = default;
  // Its progress tab, when progress arrives.
  virtual void DisplayProgress() = 0;
  virtual void About() = 0;
  // At shut-down.
  virtual void Destroy() = 0;
};

// The notices held back while the user works in a full-screen application. Each Suppressed
// call answers whether the notice is kept back (to be replayed later).
class HeldBackNoticesPort {
 public:
  virtual ~HeldBackNoticesPort() = default;
  // The action request dialog; `passes` (power-off imminent or asked by the user) is never kept
  // back, and forgets one held back before.
  virtual bool SuppressedARD(bool passes) = 0;
  // The main window; `force` (a user's click) is never kept back.
  virtual bool SuppressedMD(bool force) = 0;
  virtual bool SuppressedMessage(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text) = 0;
  virtual void TryPassiveReplaySuppressed() = 0;
  virtual bool IsScreenSaverRunning() = 0;
};

// The controller of a window the delegate reaches (the main window, the action history window).
class WindowControllerPort {
 public:
  virtual ~WindowControllerPort() = default;
  virtual GtkWindow* Window() = 0;
  // The window is about to close.
  virtual void OnClose() = 0;
};

// How the windows of the other folders are made, installed by the program.
struct WindowFactories {
  std::function<std::unique_ptr<TrayItemPort>()> makeTray;
  std::function<std::unique_ptr<MessageBoxPort>(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text)>
      makeMessageBox;
  // Makes and initialises the main window of the session.
  std::function<std::unique_ptr<MainWindowPort>(ClientUISession&)> makeMainWindow;
};
