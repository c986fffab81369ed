#pragma once
// The action request dialog as the application holds it: recreated (with its list and dialog
// models) each time it is opened while not visible.

class ActionRequestDialogPort {
 public:
  virtual ~ActionRequestDialogPort() = default;
  // Visible or minimised.
  virtual bool Visible() = 0;
  // Closes the window (as CloseAll does).
  virtual void Close() = 0;
  // Ends the dialog's connections and timer (shut-down).
  virtual void OnDestroy() = 0;
};
