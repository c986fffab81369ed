#pragma once
// The tray item: the UI's icon in the panel, shown and hidden by the session's tray rules and
// clicked to reveal the UI. Thirty seconds after the icon appeared the application looks at the
// rules once more (the retry timer): the icon then stays and the timer stops, or it goes. The
// icon itself is one process-wide item of the window bridge (TrayIconBridge; StatusIcon.h is the
// toolkit's). Main thread only.

#include "ClientUI/App/AppTimer.h"
#include "Client/UIChannel/Messages/UIMessageValues.h"
#include "Core/Exceptions/Exceptions.h"

class NoticeHost;

// The bridge's calls for the process-wide icon.
class TrayIconBridge {
 public:
  virtual ~TrayIconBridge() = default;
  virtual bool IconInTray() = 0;
  // Creates the icon when there is none.
  virtual void AddIconToTray() = 0;
  virtual void RemoveIconFromTray() = 0;
};

// There is no tray window handle on this platform.
class MustCreateClientUISysTrayFirst : public DebuggableException {};

// The platform part.
class ClientUISysTrayUI {
 public:
  explicit ClientUISysTrayUI(TrayIconBridge& bridge) : m_bridge(bridge) {}

  void SysTrayInit(bool& showing) { showing = m_bridge.IconInTray(); }
  void ShowTray(bool& showing);
  void HideTray(bool& showing);
  // The icon is not removed: it goes with the process. False.
  bool SysTrayDestroy(AppTimer& timer);

 private:
  TrayIconBridge& m_bridge;
};

class ClientUISysTray {
 public:
  static constexpr TimeInterval kRetryInterval = TimeInterval::FromSeconds(30);

  // The icon handle of other platforms is not taken. The retry timer's expiry asks the host to
  // bring the tray up to date.
  ClientUISysTray(TrayIconBridge& bridge, NoticeHost& host);
  ~ClientUISysTray();
  ClientUISysTray(ClientUISysTray const&) = delete;
  ClientUISysTray& operator=(ClientUISysTray const&) = delete;

  bool Create() { return true; }
  void ShowTray();
  void HideTray();
  void ToggleRetryTimer(bool on);
  // No tip on this platform.
  void SetTipMessage(UIText const&) {}
  // Each stores the flag and asks the host to bring the tray up to date.
  void SetShowingBalloon(bool showing);
  void SetShowingTray(bool showing);
  // Always throws MustCreateClientUISysTrayFirst.
  [[noreturn]] void* GetTrayHWnd() const;

  bool ShowingTray() const { return m_showingTray; }
  bool ShowingBalloon() const { return m_showingBalloon; }
  AppTimer& RetryTimer() { return m_retryTimer; }

 private:
  NoticeHost& m_host;
  bool m_showingTray = false;
  bool m_showingBalloon = false;
  AppTimer m_retryTimer;
  boost::signals2::scoped_connection m_retryConnection;
  ClientUISysTrayUI m_platform;
};
