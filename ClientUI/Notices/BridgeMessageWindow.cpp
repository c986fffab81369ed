/*
 * Passes each message-window call unchanged to the function of the same name in ClientUIBridge;
 * the class holds no state of its own, so whether the dialog is showing is the bridge's answer.
 */
#include "ClientUI/Notices/BridgeMessageWindow.h"

#include "ClientUI/Windows/ClientUIBridge.h"

void BridgeMessageWindow::UpdateMessageDialog(char const* title, char const* body) {
  ClientUIBridge::UpdateMessageDialog(title, body);
}
void BridgeMessageWindow::EnableDismiss(bool enabled) { ClientUIBridge::EnableDismiss(enabled); }
void BridgeMessageWindow::SetTopmost(bool topmost) { ClientUIBridge::SetTopmost(topmost); }
void BridgeMessageWindow::BringMessageDialogToTop() { ClientUIBridge::BringMessageDialogToTop(); }
void BridgeMessageWindow::HideMessageDialog() { ClientUIBridge::HideMessageDialog(); }
bool BridgeMessageWindow::MessageDialogShowing() { return ClientUIBridge::MessageDialogShowing(); }
