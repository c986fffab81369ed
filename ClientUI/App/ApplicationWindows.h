#pragma once
// What the application asks of its windows, its tray item and its held-back notices. The
// program installs ClientUIWindows (ClientUI/Windows) with ClientUIPortableApp::SetWindows; while
// none is installed the application's members that forward here do nothing and the screen saver
// counts as not running.

class ApplicationWindows {
 public:
  virtual ~ApplicationWindows() = default;

  virtual void CreateTray() = 0;
  virtual void CreateMainDialog() = 0;
  // The quiet-mode notice in quiet mode, else the main window when it is enabled, else the
  // action request dialog; and the application to the front.
  virtual void Reveal() = 0;
  virtual void OnQuietModeChange() = 0;
  // (first flag, power-off imminent, user asked).
  virtual void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) = 0;
  virtual void UpdateMainDialogAvailability() = 0;
  virtual void UpdateTrayVisibility() = 0;
  virtual void UpdateBalloonState() = 0;
  virtual bool IsScreenSaverRunning() = 0;
  // Forgets the action request dialog held back during full-screen work.
  virtual void ClearSuppressedActionRequestDialog() = 0;
  virtual void TryPassiveReplaySuppressed() = 0;
  // At shut-down: the dialogs and the main window closed, the message box cleared.
  virtual void CloseWindows() = 0;
};
