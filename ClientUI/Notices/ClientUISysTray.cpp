/*
 * Shows and hides the tray icon and runs a 30-second timer beside it. Both go through the platform
 * part, which reads back from the bridge whether the icon is really there, and that answer starts
 * or stops the timer. The timer's expiry goes to the host, whose update comes back as ShowTray or
 * HideTray.
 */
#include "ClientUI/Notices/ClientUISysTray.h"

#include "ClientUI/Notices/NoticeHost.h"

void ClientUISysTrayUI::ShowTray(bool& showing) {
  m_bridge.AddIconToTray();
  showing = m_bridge.IconInTray();
}

void ClientUISysTrayUI::HideTray(bool& showing) {
  m_bridge.RemoveIconFromTray();
  showing = m_bridge.IconInTray();
}

bool ClientUISysTrayUI::SysTrayDestroy(AppTimer&) { return false; }

ClientUISysTray::ClientUISysTray(TrayIconBridge& bridge, NoticeHost& host) : m_host(host), m_platform(bridge) {
  m_retryConnection = m_retryTimer.connect([this] { m_host.UpdateTrayVisibility(); });
  m_platform.SysTrayInit(m_showingTray);
}

ClientUISysTray::~ClientUISysTray() {
  m_platform.SysTrayDestroy(m_retryTimer);
  m_retryTimer.Stop();
}

void ClientUISysTray::ShowTray() {
  if (!m_showingTray) {
    m_platform.ShowTray(m_showingTray);
    // If the icon did not appear, m_showingTray is still false and no timer starts; the next
    // ShowTray call then tries again.
    ToggleRetryTimer(m_showingTray);
  } else if (m_retryTimer.TimerID() != 0) {
    m_retryTimer.Stop();
  }
}

void ClientUISysTray::HideTray() {
  if (m_showingTray) {
    m_platform.HideTray(m_showingTray);
    ToggleRetryTimer(m_showingTray);
  } else if (m_retryTimer.TimerID() != 0) {
    m_retryTimer.Stop();
  }
}

void ClientUISysTray::ToggleRetryTimer(bool on) {
  bool const running = m_retryTimer.TimerID() != 0;
  if (on && !running)
    m_retryTimer.Start(kRetryInterval);
  else if (!on && running)
    m_retryTimer.Stop();
}

void ClientUISysTray::SetShowingBalloon(bool showing) {
  m_showingBalloon = showing;
  m_host.UpdateTrayVisibility();
}

void ClientUISysTray::SetShowingTray(bool showing) {
  m_showingTray = showing;
  m_host.UpdateTrayVisibility();
}

void* ClientUISysTray::GetTrayHWnd() const { throw MustCreateClientUISysTrayFirst(); }
