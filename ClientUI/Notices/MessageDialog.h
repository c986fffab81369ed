#pragma once
// The one message window that carries popups and message boxes. CMessageDialog keeps the texts
// and the two flags and tells its platform part only about changes; the platform part reaches
// the window through the bridge's message-window calls (MessageWindowBridge), which the
// application's window bridge provides (GtkMessageWindow.h is the toolkit's). Texts cross to the
// bridge as zero-terminated UTF-8. Main thread only.

#include "Client/UIChannel/Messages/UIMessageValues.h"

// The message window's calls of the window bridge.
class MessageWindowBridge {
 public:
  virtual ~MessageWindowBridge() = default;
  // Window title, body text, and the Dismiss button's caption (LocalizedStrings::Dismiss).
  virtual void UpdateMessageDialog(char const* title, char const* body) = 0;
  // Disabled: no Dismiss button, and the window cannot be closed, minimised or resized.
  virtual void EnableDismiss(bool enabled) = 0;
  // Above other windows (floating) or at the normal level.
  virtual void SetTopmost(bool topmost) = 0;
  virtual void BringMessageDialogToTop() = 0;
  // Makes the window closable again and closes it.
  virtual void HideMessageDialog() = 0;
  virtual bool MessageDialogShowing() = 0;
};

namespace MacintoshPlatform {

// The platform part: no state of its own.
class MessageDialogUI {
 public:
  explicit MessageDialogUI(MessageWindowBridge& bridge) : m_bridge(bridge) {}

  // Both hand the texts to the window and bring it to the front.
  void Init(UIText const& title, UIText const& text);
  void SetMessages(UIText const& title, UIText const& text);
  bool IsShowing();
  void ClearMessageBox();
  void EnableDismiss(bool enabled);
  void SetTopmost(bool topmost);

 private:
  MessageWindowBridge& m_bridge;
};

}  // namespace MacintoshPlatform

class CMessageDialog {
 public:
  CMessageDialog(MessageWindowBridge& bridge, UIText title, UIText text);
  virtual ~CMessageDialog() = default;
  CMessageDialog(CMessageDialog const&) = delete;
  CMessageDialog& operator=(CMessageDialog const&) = delete;

  virtual void DoDataExchange() {}
  // Shows the stored texts; true.
  virtual bool OnInitDialog();
  virtual void OnOK() {}
  virtual void OnCancel() {}

  void UpdateMessage(UIText const& title, UIText const& text);
  void SetMessages();
  bool IsShowing();
  void ClearMessageBox();
  // Each tells the window only when the value changes.
  void SetPersistent(bool persistent);
  void SetTopmost(bool topmost);

  UIText const& Title() const { return m_title; }
  UIText const& Text() const { return m_text; }
  bool Persistent() const { return m_persistent; }
  bool Topmost() const { return m_topmost; }

 private:
  UIText m_title;
  UIText m_text;
  bool m_persistent = false;
  bool m_topmost = false;
  MacintoshPlatform::MessageDialogUI m_platform;
};
