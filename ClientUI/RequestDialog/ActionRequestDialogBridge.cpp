/*
 * Passes free-function calls on to one ActionRequestController, held in a file-local pointer that
 * SetController sets. Operations without a result go through the Send template, which tests the
 * pointer at each call; the two queries test it themselves, as they must answer something. Nothing
 * is queued: a text or link sent before a controller is installed is lost and must be sent again.
 */
#include "ClientUI/RequestDialog/ActionRequestDialogBridge.h"

#include <utility>

#include "ClientUI/RequestDialog/ActionRequestController.h"

namespace {

// Borrowed: nothing here deletes it, so it has to be replaced or set to null before the controller
// is destroyed, or the next call would go through a dangling pointer.
ActionRequestController* gActionRequestController = nullptr;

// One message to the installed controller; nothing while none is.
template <typename... Parameters, typename... Arguments>
void Send(void (ActionRequestController::*message)(Parameters...), Arguments&&... arguments) {
  // Parameters come from the method and Arguments from the call, as two packs, because they
  // differ: a text passed by name deduces as char const*&, while the method takes char const*. One
  // shared pack would not compile.
  if (gActionRequestController != nullptr) (gActionRequestController->*message)(std::forward<Arguments>(arguments)...);
}

}  // namespace

namespace ActionRequestDialogBridge {

void SetController(ActionRequestController* controller) { gActionRequestController = controller; }
ActionRequestController* Controller() { return gActionRequestController; }

// Null unlinks: the controller's TopMost then answers false.
void LinkController(ActionRequestDialogLink* dialog) { Send(&ActionRequestController::LinkToDialog, dialog); }
void InitDialog(char const* title, FileLocation const& iconLocation, char const* takeAllActions,
                char const* previewAction) {
  Send(&ActionRequestController::InitDialog, title, iconLocation, takeAllActions, previewAction);
}
void SnoozeListReset() { Send(&ActionRequestController::SnoozeListReset); }
void SnoozeListAddItem(char const* text, int minutes) {
  Send(&ActionRequestController::SnoozeListAddItem, text, minutes);
}
void SnoozeListSetSelectionIndex(int index) { Send(&ActionRequestController::SnoozeListSetSelectionIndex, index); }
void SetSnoozeButtonTitle(char const* text) { Send(&ActionRequestController::SetSnoozeButtonTitle, text); }
void SetSnoozeCaptionText(char const* text) { Send(&ActionRequestController::SetSnoozeCaptionText, text); }
void SetSnoozeButtonEnabled(bool enabled) { Send(&ActionRequestController::SetSnoozeButtonEnabled, enabled); }
void SetSnoozeListEnabled(bool enabled) { Send(&ActionRequestController::SetSnoozeListEnabled, enabled); }
void SetCancelActionText(char const* text) { Send(&ActionRequestController::SetCancelActionText, text); }
void SetCancelActionEnabled(bool enabled) { Send(&ActionRequestController::SetCancelActionEnabled, enabled); }
void SetDetailsEnabled(bool enabled) { Send(&ActionRequestController::SetDetailsEnabled, enabled); }
void SetDetailsVisible(bool visible) { Send(&ActionRequestController::SetDetailsVisible, visible); }
void SetTakeAllEnabled(bool enabled) { Send(&ActionRequestController::SetTakeAllEnabled, enabled); }
void SetTakeActionText(char const* text) { Send(&ActionRequestController::SetTakeActionText, text); }
void SetTakeActionEnabled(bool enabled) { Send(&ActionRequestController::SetTakeActionEnabled, enabled); }
void SetTitleText(char const* text) { Send(&ActionRequestController::SetTitleText, text); }
void SetDescriptionText(char const* text) { Send(&ActionRequestController::SetDescriptionText, text); }
void ShowPreview(char const* text) { Send(&ActionRequestController::ShowPreviewPanelWithText, text); }
void Confirm(char const* title, char const* message, char const* button) {
  // Returns no answer; the user's choice has to come back through the linked dialog.
  Send(&ActionRequestController::ShowConfirmation, title, message, button);
}
void Close() { Send(&ActionRequestController::Close); }
int GetSnoozeListSelectedItemData() {
  // 0 without a controller, the same value as when no entry is chosen, so callers can't tell the
  // two apart.
  return gActionRequestController != nullptr ? gActionRequestController->GetSnoozeListSelectedItemData() : 0;
}
bool Visible() { return gActionRequestController != nullptr && gActionRequestController->Visible(); }

}  // namespace ActionRequestDialogBridge
