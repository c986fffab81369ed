#pragma once
// How the action request dialog's window object reaches the window's controller: each function
// sends the controller one message, and does nothing while none is installed (the application
// delegate installs the one it makes). Texts are zero-terminated UTF-8. Main thread only.

#include "Files/FileLocation.h"

class ActionRequestController;
class ActionRequestDialogLink;

namespace ActionRequestDialogBridge {

void SetController(ActionRequestController* controller);
ActionRequestController* Controller();

void LinkController(ActionRequestDialogLink* dialog);
void InitDialog(char const* title, FileLocation const& iconLocation, char const* takeAllActions,
                char const* previewAction);
void SnoozeListReset();
void SnoozeListAddItem(char const* text, int minutes);
void SnoozeListSetSelectionIndex(int index);
int GetSnoozeListSelectedItemData();
void SetSnoozeButtonTitle(char const* text);
void SetSnoozeCaptionText(char const* text);
void SetSnoozeButtonEnabled(bool enabled);
void SetSnoozeListEnabled(bool enabled);
void SetCancelActionText(char const* text);
void SetCancelActionEnabled(bool enabled);
void SetDetailsEnabled(bool enabled);
void SetDetailsVisible(bool visible);
void SetTakeAllEnabled(bool enabled);
void SetTakeActionText(char const* text);
void SetTakeActionEnabled(bool enabled);
void SetTitleText(char const* text);
void SetDescriptionText(char const* text);
void ShowPreview(char const* text);
void Confirm(char const* title, char const* message, char const* button);
void Close();
bool Visible();

}  // namespace ActionRequestDialogBridge
