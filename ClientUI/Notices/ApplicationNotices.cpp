#include "ClientUI/Notices/ApplicationNotices.h"

#include <utility>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/Notices/ClientUISysTray.h"
#include "ClientUI/Notices/MessageController.h"
#include "ClientUI/Notices/MessageDialog.h"
#include "ClientUI/Windows/ClientUIWindows.h"

namespace MacintoshPlatform {

bool IsScreenSaverRunning() { return false; }

}  // namespace MacintoshPlatform

ApplicationNotices::ApplicationNotices(ClientUIWindows& windows, MessageWindowBridge& messageWindow,
                                       TrayIconBridge& trayIcon, FullScreenSource fullScreen)
    : m_windows(windows),
      m_messageWindow(messageWindow),
      m_trayIcon(trayIcon),
      m_suppressed(
          [&windows] {
            ClientUISession* const session = windows.Session();
            return session != nullptr ? session->Now() : Instant::Now();
          },
          *this, std::move(fullScreen)) {}

ApplicationNotices::~ApplicationNotices() {
  m_clearPopupConnection.disconnect();
  m_controller.reset();
}

std::unique_ptr<TrayItemPort> ApplicationNotices::MakeTray() {
  return std::make_unique<ClientUISysTray>(m_trayIcon, *this);
}

std::unique_ptr<MessageBoxPort> ApplicationNotices::MakeMessageBox(UStringRef<UTF8> const& title,
                                                                   UStringRef<UTF8> const& text) {
  return std::make_unique<CMessageDialog>(m_messageWindow, UIText(title), UIText(text));
}

WindowFactories ApplicationNotices::Factories(ApplicationNotices* const& notices, WindowFactories others) {
  others.makeTray = [&notices]() -> std::unique_ptr<TrayItemPort> {
    return notices != nullptr ? notices->MakeTray() : nullptr;
  };
  others.makeMessageBox = [&notices](UStringRef<UTF8> const& title,
                                     UStringRef<UTF8> const& text) -> std::unique_ptr<MessageBoxPort> {
    return notices != nullptr ? notices->MakeMessageBox(title, text) : nullptr;
  };
  return others;
}

void ApplicationNotices::StartMessages() {
  if (m_controller) return;
  ClientUISession* const session = m_windows.Session();
  if (session == nullptr) return;
  m_controller = std::make_unique<MessageController>(*session, *this);
  m_clearPopupConnection = session->ClearPopupSignal.connect([this] { m_windows.ClearPopup(); });
  // What came before the controller is shown as if it had just come.
  MessageStore const& store = session->Messages();
  if (m_controller->Connected() &&
      (!store.GetRunningMessageIDSet().empty() || !store.GetNotificationIDSet().empty()))
    m_controller->UpdateMessages();
}

bool ApplicationNotices::SuppressedARD(bool passes) {
  StartMessages();
  return m_suppressed.SuppressedARD(passes);
}

bool ApplicationNotices::SuppressedMD(bool force) {
  StartMessages();
  return m_suppressed.SuppressedMD(force);
}

bool ApplicationNotices::SuppressedMessage(UStringRef<UTF8> const& title, UStringRef<UTF8> const& text) {
  return m_suppressed.SuppressedMessage(UIText(title), UIText(text));
}

void ApplicationNotices::TryPassiveReplaySuppressed() {
  StartMessages();
  m_suppressed.TryPassiveReplaySuppressed();
}

bool ApplicationNotices::IsScreenSaverRunning() { return MacintoshPlatform::IsScreenSaverRunning(); }

void ApplicationNotices::ShowMainDialog(bool force) { m_windows.ShowMainDialog(force); }
void ApplicationNotices::ShowActionRequestDialog(bool first, bool powerOffImminent, bool userAsked) {
  m_windows.ShowActionRequestDialog(first, powerOffImminent, userAsked);
}
void ApplicationNotices::DisplayPopup(UIText const& title, UIText const& text, bool persistent, bool topmost) {
  m_windows.DisplayPopup(title.Ref(), text.Ref(), persistent, topmost);
}
void ApplicationNotices::DisplayMessageBox(UIText const& title, UIText const& text, bool persistent, bool topmost) {
  m_windows.DisplayMessageBox(title.Ref(), text.Ref(), persistent, topmost);
}
void ApplicationNotices::ClearPopup() { m_windows.ClearPopup(); }
void ApplicationNotices::ClearMessageBox() { m_windows.ClearMessageBox(); }
void ApplicationNotices::Reveal() { m_windows.Reveal(); }
void ApplicationNotices::UpdateTrayVisibility() { m_windows.UpdateTrayVisibility(); }
