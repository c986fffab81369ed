#pragma once
// The notices installed into the application's windows (ClientUIWindows): the tray item and the
// message box they make (MakeTray, MakeMessageBox, for the windows' factories), the held-back
// notices they consult (this object is their HeldBackNoticesPort), and the message controller,
// made once the windows have a session. The notices call the windows back through NoticeHost,
// which this object serves by forwarding to them. Main thread only.

#include <memory>

#include <boost/signals2/connection.hpp>

#include "ClientUI/Notices/NoticeHost.h"
#include "ClientUI/Notices/SuppressedUIEvents.h"
#include "ClientUI/Windows/WindowsPorts.h"

class ClientUIWindows;
class MessageController;
class MessageWindowBridge;
class TrayIconBridge;

class ApplicationNotices : public HeldBackNoticesPort, public NoticeHost {
 public:
  // The bridges are the toolkit's (GtkMessageWindow, StatusIconTray) unless a test gives others;
  // they and the windows must outlive this object.
  ApplicationNotices(ClientUIWindows& windows, MessageWindowBridge& messageWindow, TrayIconBridge& trayIcon,
                     FullScreenSource fullScreen = PlatformFullScreenSource());
  ~ApplicationNotices() override;
  ApplicationNotices(ApplicationNotices const&) = delete;
  ApplicationNotices& operator=(ApplicationNotices const&) = delete;

  // The windows' factories of the tray item and the message box.
  std::unique_ptr<TrayItemPort> MakeTray();
  std::unique_ptr<MessageBoxPort> MakeMessageBox(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text);
  // The factories over the notices the pointer names once they exist (they are made after the
  // windows, which take the factories).
  static WindowFactories Factories(ApplicationNotices* const& notices, WindowFactories others = {});

  // HeldBackNoticesPort. The first call with a session makes the message controller, which shows
  // what the store already holds.
  bool SuppressedARD(bool passes) override;
  bool SuppressedMD(bool force) override;
  bool SuppressedMessage(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text) override;
  void TryPassiveReplaySuppressed() override;
  bool IsScreenSaverRunning() override;

  // NoticeHost: the windows' operations.
  void ShowMainDialog(bool force) override;
  void ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) override;
  void DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost) override;
  void DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost) override;
  void ClearPopup() override;
  void ClearMessageBox() override;
  void Reveal() override;
  void UpdateTrayVisibility() override;

  SuppressedUIEvents& Suppressed() { return m_suppressed; }
  // Null until the windows have a session and a port call made it.
  MessageController* Messages() { return m_controller.get(); }
  // Makes the message controller now when the windows have a session, and lets the session's
  // request to close the popup (an offer accepted) reach the windows.
  void StartMessages();

 private:
  ClientUIWindows& m_windows;
  MessageWindowBridge& m_messageWindow;
  TrayIconBridge& m_trayIcon;
  SuppressedUIEvents m_suppressed;
  std::unique_ptr<MessageController> m_controller;
  boost::signals2::scoped_connection m_clearPopupConnection;
};

// The screen saver is never seen running on this platform.
namespace MacintoshPlatform {
bool IsScreenSaverRunning();
}
