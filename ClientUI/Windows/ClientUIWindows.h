#pragma once
// The application's windows and notices (installed with ClientUIPortableApp::SetWindows): the
// action request dialog, the main window, the message box that carries popups, the tray item,
// and the reveal that brings the UI to the front when the user asks for it. Every decision about
// whether something may be shown is made here, in the session, or in the held-back notices; the
// toolkit is reached through ClientUIBridge. Refusals (child UI program in charge, quiet mode,
// held-back notices, already visible) are silent. Main thread only.

#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

#include "ClientUI/App/ApplicationWindows.h"
#include "ClientUI/Windows/WindowsPorts.h"

class ClientUISession;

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

class ClientUIWindows : public ApplicationWindows {
 public:
  // Builds and initialises the dialog over the session, with the user-asked flag.
  using MakeActionRequestDialog =
      std::function<std::unique_ptr<ActionRequestDialogPort>(ClientUISession& session, bool userAsked)>;

  // `session` gives the application's session (none before start-up made it).
  ClientUIWindows(std::function<ClientUISession*()> session, WindowFactories factories,
                  MakeActionRequestDialog makeDialog);
  ~ClientUIWindows() override;
  ClientUIWindows(ClientUIWindows const&) = delete;
  ClientUIWindows& operator=(ClientUIWindows const&) = delete;

  // The held-back notices; none: nothing is held back.
  void SetHeldBackNotices(HeldBackNoticesPort* notices) { m_heldBack = notices; }

  // ApplicationWindows.
  void CreateTray() override;
  void CreateMainDialog() override;
  void Reveal() override;
  void OnQuietModeChange() override;
  void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) override;
  void UpdateMainDialogAvailability() override {}
  void UpdateTrayVisibility() override;
  void UpdateBalloonState() override {}
  bool IsScreenSaverRunning() override;
  void ClearSuppressedActionRequestDialog() override;
  void TryPassiveReplaySuppressed() override;
  // The action request dialog's destroy handler when it is visible, the main window destroyed,
  // the message box cleared.
  void CloseWindows() override;

  bool ShowingActionRequestDialog();
  void ShowMainDialog(bool force);
  bool ShowingMainDialog();
  void About();
  void PopupClicked();
  void PopupActionDialogClicked();
  void DisplayMessageBox(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text, bool persistent, bool topmost);
  void DisplayPopup(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text, bool persistent, bool topmost);
  void ClearMessageBox();
  void ClearPopup() { ClearMessageBox(); }
  bool ShowingMessageBox();
  void OnProgressSignal();
  void CreateBalloon() {}
  // Closes the action request dialog when visible, then the main window when it is visible.
  void CloseAll();

  ClientUISession* Session() const { return m_session(); }
  ActionRequestDialogPort* ActionRequestDialog() { return m_actionRequestDialog.get(); }
  MainWindowPort* MainWindow() { return m_mainWindow.get(); }
  TrayItemPort* Tray() { return m_tray.get(); }
  MessageBoxPort* MessageBox() { return m_messageBox.get(); }

 private:
  // The session hands its UI to the child UI program (a program named and mode 1).
  bool ChildInCharge() const;

  std::function<ClientUISession*()> m_session;
  WindowFactories m_factories;
  MakeActionRequestDialog m_makeDialog;
  HeldBackNoticesPort* m_heldBack = nullptr;
  std::unique_ptr<TrayItemPort> m_tray;
  std::unique_ptr<MessageBoxPort> m_messageBox;
  std::unique_ptr<MainWindowPort> m_mainWindow;
  std::unique_ptr<ActionRequestDialogPort> m_actionRequestDialog;
  boost::signals2::scoped_connection m_trayConnection;
  boost::signals2::scoped_connection m_offersConnection;
  boost::signals2::scoped_connection m_progressConnection;
};
