#pragma once
// What the application's windows ask of the main window and its action history window, which
// are built in ClientUI/MainWindow (ProgramMainWindow.h holds them); the tests serve them with
// doubles.

typedef struct _GtkWindow GtkWindow;

// The controller of a window the delegate reaches (the main window, the action history window).
class WindowControllerPort {
 public:
  virtual ~WindowControllerPort() = default;
  virtual GtkWindow* Window() = 0;
  // The window is about to close.
  virtual void OnClose() = 0;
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
  // The controllers the application delegate reaches the window and its history window by.
  virtual WindowControllerPort* MainController() = 0;
  virtual WindowControllerPort* HistoryController() = 0;
};

