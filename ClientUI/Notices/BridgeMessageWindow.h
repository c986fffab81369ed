#pragma once
// The message window of the application's interface resources, reached through the window
// bridge (ClientUIBridge): the message dialog's platform calls as the program makes them.

#include "ClientUI/Notices/MessageDialog.h"

class BridgeMessageWindow : public MessageWindowBridge {
 public:
  void UpdateMessageDialog(char const* title, char const* body) override;
  void EnableDismiss(bool enabled) override;
  void SetTopmost(bool topmost) override;
  void BringMessageDialogToTop() override;
  void HideMessageDialog() override;
  bool MessageDialogShowing() override;
};
