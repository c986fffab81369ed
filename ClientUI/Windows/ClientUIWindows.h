#pragma once
// The application's windows and notices (installed with ClientUIPortableApp::SetWindows): the
// action request dialog, the main window, the notices (the tray item, the message box that
// carries popups and the notices held back during full-screen work, ClientUI/Notices), and the
// reveal that brings the UI to the front when the user asks for it. Every decision about whether
// something may be shown is made here, in the session, or in the held-back notices; the toolkit
// is reached through ClientUIBridge. Refusals (child UI program in charge, quiet mode, held-back
// notices, already visible) are silent. It is the host the notices and the main window call
// back. Main thread only.

#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "ClientUI/App/ApplicationWindows.h"
#include "ClientUI/MainWindow/MainWindowHost.h"
#include "ClientUI/Notices/NoticeHost.h"
#include "ClientUI/Notices/SuppressedUIEvents.h"
#include "ClientUI/RequestDialog/ActionRequestDialogPort.h"
#include "ClientUI/Windows/WindowsPorts.h"

class ApplicationNotices;
class ClientUISession;
class MessageWindowBridge;
class TrayIconBridge;

class ClientUIWindows : public ApplicationWindows, public NoticeHost, public MainWindowHost {
 public:
  // Builds and initialises the dialog over the session, with the user-asked flag.
  using MakeActionRequestDialog =
      std::function<std::unique_ptr<ActionRequestDialogPort>(ClientUISession& session, bool userAsked)>;
  // Makes the main window of the session, for this host.
  using MakeMainWindow = std::function<std::unique_ptr<MainWindowPort>(ClientUISession& session, MainWindowHost& host)>;

  // What the windows are made with; an empty maker: the real window of its folder.
  struct Parts {
    MakeActionRequestDialog makeDialog;
    MakeMainWindow makeMainWindow;
    FullScreenSource fullScreen = PlatformFullScreenSource();
  };

  // `session` gives the application's session (none before start-up made it).
  ClientUIWindows(std::function<ClientUISession*()> session, Parts parts);
  ~ClientUIWindows() override;
  ClientUIWindows(ClientUIWindows const&) = delete;
  ClientUIWindows& operator=(ClientUIWindows const&) = delete;

  // The message window and the tray icon the notices show on; they outlive this object and are
  // given before the session exists.
  void SetNoticeWindows(MessageWindowBridge& messageWindow, TrayIconBridge& trayIcon);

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

  // NoticeHost and MainWindowHost.
  void ShowMainDialog(bool force) override;
  bool ShowingMainDialog() override;
  void DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost) override;
  void DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost) override;
  void ClearPopup() override;
  void ClearMessageBox() override;
  void EnterQuietMode(bool bringToFront) override;
  void DisplayPopup(std::string const& title, std::string const& text) override;
  void DisplayAboutBox(std::string const& title, std::string const& version, std::string const& notice) override;

  bool ShowingActionRequestDialog();
  void About();
  void PopupClicked();
  void PopupActionDialogClicked();
  bool ShowingMessageBox();
  void OnProgressSignal();
  void CreateBalloon() {}
  // Closes the action request dialog when visible, then the main window when it is visible.
  void CloseAll();

  ClientUISession* Session() const { return m_session(); }
  // The notices, made over the session on first use; null before the session or the notice
  // windows exist.
  ApplicationNotices* Notices();
  ActionRequestDialogPort* ActionRequestDialog() { return m_actionRequestDialog.get(); }
  MainWindowPort* MainWindow() { return m_mainWindow.get(); }

 private:
  // The session hands its UI to the child UI program (a program named and mode 1).
  bool ChildInCharge() const;

  std::function<ClientUISession*()> m_session;
  Parts m_parts;
  MessageWindowBridge* m_messageWindow = nullptr;
  TrayIconBridge* m_trayIcon = nullptr;
  std::unique_ptr<ApplicationNotices> m_notices;
  std::unique_ptr<MainWindowPort> m_mainWindow;
  std::unique_ptr<ActionRequestDialogPort> m_actionRequestDialog;
  boost::signals2::scoped_connection m_offersConnection;
  boost::signals2::scoped_connection m_progressConnection;
};
