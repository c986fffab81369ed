#pragma once
// The application object's notices in one place: the held-back notices, the message controller,
// the message box and the tray item, with the application's operations over them (creating and
// updating the tray, showing and clearing the popup and the message box, the tick's replay).
// The application owns one and forwards these operations to it; it is the host of the notices
// (NoticeHost), which they call back for the windows they open and the reveal.
//
// Below, the child program is in charge when the session names a self-service program and its
// self-service mode is 1: then no tray is made and no popup or message box is shown.

#include <memory>

#include <boost/signals2/connection.hpp>

#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "ClientUI/Notices/SuppressedUIEvents.h"

class ClientUISession;
class ClientUISysTray;
class CMessageDialog;
class MessageController;
class MessageWindowBridge;
class NoticeHost;
class TrayIconBridge;

class ApplicationNotices {
 public:
  // The bridges are the toolkit's (GtkMessageWindow, StatusIconTray) unless a test gives others;
  // they must outlive this object.
  ApplicationNotices(ClientUISession& session, NoticeHost& host, MessageWindowBridge& messageWindow,
                     TrayIconBridge& trayIcon, FullScreenSource fullScreen = PlatformFullScreenSource());
  ~ApplicationNotices();
  ApplicationNotices(ApplicationNotices const&) = delete;
  ApplicationNotices& operator=(ApplicationNotices const&) = delete;

  // The session's tray marked made, the item made and shown when the rules want it, and kept up
  // to date with the action requests.
  void CreateTray();
  // Nothing with the child program in charge or with the tray mode NoTray.
  void UpdateTrayVisibility();

  // The held-back notices may keep the pair for the replay; a box that shows is updated in place,
  // else a new one is made. Persistent, then topmost, follow every call.
  void DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost);
  void DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost);
  void ClearMessageBox();
  void ClearPopup();
  bool ShowingMessageBox();

  // A click on a popup: the quiet-mode notice in quiet mode; else the main window, forced (full
  // screen or not), when the session's click opens it, with the offers to announce emptied; else
  // the action request dialog as the user asked for it.
  void PopupClicked();
  // The same, always with the action request dialog.
  void PopupActionDialogClicked();

  // The tick's steps (UpdateSession): a snoozed dialog forgotten, the held-back replayed.
  void ClearSuppressedActionRequestDialog() { m_suppressed.SuppressedARD(true); }
  void TryPassiveReplaySuppressed() { m_suppressed.TryPassiveReplaySuppressed(); }
  static bool IsScreenSaverRunning();

  SuppressedUIEvents& Suppressed() { return m_suppressed; }
  MessageController& Messages() { return *m_controller; }
  // Null before CreateTray (and after it, with the child program in charge).
  ClientUISysTray* Tray() { return m_tray.get(); }
  CMessageDialog* MessageBox() { return m_messageBox.get(); }

 private:
  bool ChildInCharge() const;

  ClientUISession& m_session;
  MessageWindowBridge& m_messageWindow;
  TrayIconBridge& m_trayIcon;
  NoticeHost& m_host;
  SuppressedUIEvents m_suppressed;
  std::unique_ptr<MessageController> m_controller;
  std::unique_ptr<ClientUISysTray> m_tray;
  std::unique_ptr<CMessageDialog> m_messageBox;
  boost::signals2::scoped_connection m_trayConnection;
  boost::signals2::scoped_connection m_clearPopupConnection;
};

// The screen saver is never seen running on this platform.
namespace MacintoshPlatform {
bool IsScreenSaverRunning();
}
