/*
 * Passes a title and a text to the single message window through the bridge, converting both to
 * platform strings on the way. CMessageDialog compares and stores, then calls its platform part,
 * which turns each call into one or more bridge calls. OnInitDialog belongs before the flag
 * setters, because Init resets the window's flags but not the stored ones.
 */
#include "ClientUI/Notices/MessageDialog.h"

#include <utility>

#include "ClientUI/PlatformString.h"

namespace MacintoshPlatform {

void MessageDialogUI::Init(UIText const& title, UIText const& text) {
  // The window outlives the dialog objects: a new one starts dismissible and not topmost, as its
  // flags do, whatever the one before left.
  m_bridge.EnableDismiss(true);
  m_bridge.SetTopmost(false);
  SetMessages(title, text);
}

void MessageDialogUI::SetMessages(UIText const& title, UIText const& text) {
  // The copies are named locals because the bridge gets bare pointers into them; both must live
  // until UpdateMessageDialog returns.
  AutoNullTerminated<UTF8> const platformTitle = MakePlatformString(title.Ref());
  AutoNullTerminated<UTF8> const platformText = MakePlatformString(text.Ref());
  m_bridge.UpdateMessageDialog(reinterpret_cast<char const*>(platformTitle.Get()), reinterpret_cast<char const*>(platformText.Get()));
  m_bridge.BringMessageDialogToTop();
}

bool MessageDialogUI::IsShowing() { return m_bridge.MessageDialogShowing(); }
void MessageDialogUI::ClearMessageBox() { m_bridge.HideMessageDialog(); }
void MessageDialogUI::EnableDismiss(bool enabled) { m_bridge.EnableDismiss(enabled); }
void MessageDialogUI::SetTopmost(bool topmost) { m_bridge.SetTopmost(topmost); }

}  // namespace MacintoshPlatform

CMessageDialog::CMessageDialog(MessageWindowBridge& bridge, UIText title, UIText text)
    : m_title(std::move(title)), m_text(std::move(text)), m_platform(bridge) {}

bool CMessageDialog::OnInitDialog() {
  m_platform.Init(m_title, m_text);
  return true;
}

void CMessageDialog::UpdateMessage(UIText const& title, UIText const& text) {
  m_title = title;
  m_text = text;
  SetMessages();
}

void CMessageDialog::SetMessages() { m_platform.SetMessages(m_title, m_text); }
bool CMessageDialog::IsShowing() { return m_platform.IsShowing(); }
void CMessageDialog::ClearMessageBox() { m_platform.ClearMessageBox(); }

void CMessageDialog::SetPersistent(bool persistent) {
  // The comparison relies on the window agreeing with m_persistent: after SetPersistent(true), a
  // second true sends nothing.
  if (persistent == m_persistent) return;
  m_persistent = persistent;
  m_platform.EnableDismiss(!persistent);
}

void CMessageDialog::SetTopmost(bool topmost) {
  if (topmost == m_topmost) return;
  m_topmost = topmost;
  m_platform.SetTopmost(topmost);
}
