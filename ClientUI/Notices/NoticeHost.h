#pragma once
// What the notices ask of the application object: the windows they open or replay, the popup and
// message box they fill, the reveal behind a click on the tray item and the tray's re-check. The
// application object implements it; the notices' tests serve it with doubles.

#include "Client/UIChannel/Messages/UIMessageValues.h"

class NoticeHost {
 public:
  virtual ~NoticeHost() = default;

  // Force: a user's click or a replay; never held back.
  virtual void ShowMainDialog(bool force) = 0;
  // (first flag, power-off imminent, user asked).
  virtual void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) = 0;
  virtual void DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost) = 0;
  virtual void DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost) = 0;
  virtual void ClearPopup() = 0;
  virtual void ClearMessageBox() = 0;
  // The quiet-mode notice, the main window or the action request dialog, and the application to
  // the front: what a click on the tray item does.
  virtual void Reveal() = 0;
  // The tray item shown or hidden by the session's rules.
  virtual void UpdateTrayVisibility() = 0;
  // The quiet-mode notice, brought to the front or not.
  virtual void EnterQuietMode(bool bringToFront) = 0;
};
