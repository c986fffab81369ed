#include "ClientUI/RequestDialog/ActionRequestDialogBridge.h"

#include "ClientUI/RequestDialog/ActionRequestController.h"

namespace {

ActionRequestController* gActionRequestController = nullptr;

}  // namespace

namespace ActionRequestDialogBridge {

void SetController(ActionRequestController* controller) { gActionRequestController = controller; }
ActionRequestController* Controller() { return gActionRequestController; }

void LinkController(ActionRequestDialogLink* dialog) {
  if (gActionRequestController != nullptr) gActionRequestController->LinkToDialog(dialog);
}
void InitDialog(char const* title, FileLocation const& iconLocation, char const* takeAllActions,
                char const* previewAction) {
  if (gActionRequestController != nullptr) gActionRequestController->InitDialog(title, iconLocation, takeAllActions, previewAction);
}
void SnoozeListReset() {
  if (gActionRequestController != nullptr) gActionRequestController->SnoozeListReset();
}
void SnoozeListAddItem(char const* text, int minutes) {
  if (gActionRequestController != nullptr) gActionRequestController->SnoozeListAddItem(text, minutes);
}
void SnoozeListSetSelectionIndex(int index) {
  if (gActionRequestController != nullptr) gActionRequestController->SnoozeListSetSelectionIndex(index);
}
void SetSnoozeButtonTitle(char const* text) {
  if (gActionRequestController != nullptr) gActionRequestController->SetSnoozeButtonTitle(text);
}
void SetSnoozeCaptionText(char const* text) {
  if (gActionRequestController != nullptr) gActionRequestController->SetSnoozeCaptionText(text);
}
void SetSnoozeButtonEnabled(bool enabled) {
  if (gActionRequestController != nullptr) gActionRequestController->SetSnoozeButtonEnabled(enabled);
}
void SetSnoozeListEnabled(bool enabled) {
  if (gActionRequestController != nullptr) gActionRequestController->SetSnoozeListEnabled(enabled);
}
void SetCancelActionText(char const* text) {
  if (gActionRequestController != nullptr) gActionRequestController->SetCancelActionText(text);
}
void SetCancelActionEnabled(bool enabled) {
  if (gActionRequestController != nullptr) gActionRequestController->SetCancelActionEnabled(enabled);
}
void SetDetailsEnabled(bool enabled) {
  if (gActionRequestController != nullptr) gActionRequestController->SetDetailsEnabled(enabled);
}
void SetDetailsVisible(bool visible) {
  if (gActionRequestController != nullptr) gActionRequestController->SetDetailsVisible(visible);
}
void SetTakeAllEnabled(bool enabled) {
  if (gActionRequestController != nullptr) gActionRequestController->SetTakeAllEnabled(enabled);
}
void SetTakeActionText(char const* text) {
  if (gActionRequestController != nullptr) gActionRequestController->SetTakeActionText(text);
}
void SetTakeActionEnabled(bool enabled) {
  if (gActionRequestController != nullptr) gActionRequestController->SetTakeActionEnabled(enabled);
}
void SetTitleText(char const* text) {
  if (gActionRequestController != nullptr) gActionRequestController->SetTitleText(text);
}
void SetDescriptionText(char const* text) {
  if (gActionRequestController != nullptr) gActionRequestController->SetDescriptionText(text);
}
void ShowPreview(char const* text) {
  if (gActionRequestController != nullptr) gActionRequestController->ShowPreviewPanelWithText(text);
}
void Confirm(char const* title, char const* message, char const* button) {
  if (gActionRequestController != nullptr) gActionRequestController->ShowConfirmation(title, message, button);
}
void Close() {
  if (gActionRequestController != nullptr) gActionRequestController->Close();
}
int GetSnoozeListSelectedItemData() {
  return gActionRequestController != nullptr ? gActionRequestController->GetSnoozeListSelectedItemData() : 0;
}
bool Visible() { return gActionRequestController != nullptr && gActionRequestController->Visible(); }

}  // namespace ActionRequestDialogBridge
