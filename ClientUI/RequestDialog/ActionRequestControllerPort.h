#pragma once
// The action request window as the application delegate and its bridge see it: the window, its
// two sheets, the rule that keeps it on screen, and what happens when it is about to close.

typedef struct _GtkWindow GtkWindow;

class ActionRequestControllerPort {
 public:
  virtual ~ActionRequestControllerPort() = default;
  virtual GtkWindow* Window() = 0;
  // The window is about to close, for whatever reason.
  virtual void OnClose() = 0;
  // The sheets over the window; null: none.
  virtual GtkWindow* ConfirmationPanel() = 0;
  virtual GtkWindow* PreviewPanel() = 0;
  // Whether the dialog keeps the window on screen, and the rule that does it.
  virtual bool TopMost() = 0;
  virtual void EnforceOnScreen() = 0;
};
