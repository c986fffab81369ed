/*
 * Connects the session's signals and settings to the windows that show notices. Session signals
 * are passed to the host, and the host's calls come back to the methods below. A message goes past
 * the held-back notices first and then reaches the one message box, which popups share. The tray
 * item follows the session's rules on each update, and UpdateTrayVisibility does nothing until
 * CreateTray has made the item.
 */
#include "ClientUI/Notices/ApplicationNotices.h"

#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/Notices/ClientUISysTray.h"
#include "ClientUI/Notices/MessageController.h"
#include "ClientUI/Notices/MessageDialog.h"
#include "ClientUI/Notices/NoticeHost.h"

namespace MacintoshPlatform {

bool IsScreenSaverRunning() { return false; }

}  // namespace MacintoshPlatform

ApplicationNotices::ApplicationNotices(ClientUISession& session, NoticeHost& host, MessageWindowBridge& messageWindow,
                                       TrayIconBridge& trayIcon, FullScreenSource fullScreen)
    : m_session(session),
      m_messageWindow(messageWindow),
      m_trayIcon(trayIcon),
      m_host(host),
      m_suppressed([&session] { return session.Now(); }, host, std::move(fullScreen)),
      m_controller(std::make_unique<MessageController>(session, host)) {
  m_clearPopupConnection = session.ClearPopupSignal.connect([this] { m_host.ClearPopup(); });
}

// Both signals are cut before anything is destroyed, so a change raised during teardown cannot
// call back into a half-dismantled object. The box and the tray then go before the controller.
ApplicationNotices::~ApplicationNotices() {
  m_clearPopupConnection.disconnect();
  m_trayConnection.disconnect();
  m_messageBox.reset();
  m_tray.reset();
  m_controller.reset();
}

bool ApplicationNotices::ChildInCharge() const {
  return !m_session.SelfServiceApp().IsNull() && m_session.SelfServiceMode() == 1;
}

void ApplicationNotices::CreateTray() {
  if (ChildInCharge()) return;
  m_session.SetTrayCreated(true);
  auto tray = std::make_unique<ClientUISysTray>(m_trayIcon, m_host);
  // The item is stored before it is created and shown, because UpdateTrayVisibility gives up while
  // m_tray is null.
  m_tray = std::move(tray);
  m_tray->Create();
  if (m_session.ShouldShowTray()) m_tray->ShowTray();
  m_trayConnection = m_session.ActionRequests().Changed.connect([this] { m_host.UpdateTrayVisibility(); });
  UpdateTrayVisibility();
}

void ApplicationNotices::UpdateTrayVisibility() {
  if (ChildInCharge() || m_session.GetTrayMode() == NoTray || !m_tray) return;
  // A balloon on show keeps the icon even when the session's rules no longer want it; once
  // SetShowingBalloon(false) has the host update the tray, the icon can go.
  if (m_session.ShouldShowTray() || m_tray->ShowingBalloon())
    m_tray->ShowTray();
  else
    m_tray->HideTray();
  if (m_session.QuietMode())
    m_tray->SetTipMessage(UIText(LocalizedStrings::QuietModeExplanation(m_session.QuietStart(), m_session.QuietEnd()).Ref()));
  else
    m_tray->SetTipMessage(UIText(LocalizedStrings::TrayTip(m_session.ActionRequests().Count()).Ref()));
}

void ApplicationNotices::DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost) {
  if (ChildInCharge()) return;
  // A held-back message returns before the box is touched, so a box already on screen keeps its
  // old text and flags.
  if (m_suppressed.SuppressedMessage(title, text)) return;
  if (m_messageBox && m_messageBox->IsShowing()) {
    m_messageBox->UpdateMessage(title, text);
  } else {
    auto box = std::make_unique<CMessageDialog>(m_messageWindow, title, text);
    m_messageBox = std::move(box);
    m_messageBox->OnInitDialog();
  }
  m_messageBox->SetPersistent(persistent);
  m_messageBox->SetTopmost(topmost);
}

void ApplicationNotices::DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost) {
  DisplayMessageBox(title, text, persistent, topmost);
}

void ApplicationNotices::ClearMessageBox() {
  if (m_messageBox && m_messageBox->IsShowing()) m_messageBox->ClearMessageBox();
}

void ApplicationNotices::ClearPopup() { ClearMessageBox(); }

void ApplicationNotices::PopupClicked() {
  // Quiet mode is tested first and uses up the click: neither the main dialog nor the action
  // request dialog is asked for here, even when ClickOpensMainDialog is true.
  if (m_session.QuietMode()) {
    m_host.EnterQuietMode(false);
  } else if (m_session.ClickOpensMainDialog()) {
    m_session.Offers().ClearOffersToAnnounce();
    m_host.ShowMainDialog(true);
  } else {
    m_host.ShowActionRequestDialog(false, false, true);
  }
}

void ApplicationNotices::PopupActionDialogClicked() {
  if (m_session.QuietMode())
    m_host.EnterQuietMode(false);
  else
    m_host.ShowActionRequestDialog(false, false, true);
}

bool ApplicationNotices::ShowingMessageBox() { return m_messageBox && m_messageBox->IsShowing(); }

bool ApplicationNotices::IsScreenSaverRunning() { return MacintoshPlatform::IsScreenSaverRunning(); }
