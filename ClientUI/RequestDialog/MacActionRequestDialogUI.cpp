#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/Models/ActionRequestDialogModel.h"
#include "ClientUI/PlatformString.h"
#include "ClientUI/RequestDialog/ActionRequestDialogBridge.h"
#include "ClientUI/RequestDialog/ActionRequestDialogUI.h"

namespace {

char const* WindowObjectChars(AutoNullTerminated<UTF8> const& text) { return reinterpret_cast<char const*>(text.Get()); }

}  // namespace

namespace MacintoshPlatform {

void ActionRequestDialogUI::AddUIElements(ActionRequestDialogLink* dialog, ::FileLocation const& iconLocation) {
  ActionRequestDialogBridge::LinkController(dialog);
  ActionRequestDialogBridge::InitDialog(WindowObjectChars(LocalizedStrings::ActionRequestTitle()), iconLocation,
                                        WindowObjectChars(LocalizedStrings::TakeAllActions()),
                                        WindowObjectChars(LocalizedStrings::PreviewAction()));
}

void ActionRequestDialogUI::ResetSnoozeList() { ActionRequestDialogBridge::SnoozeListReset(); }
void ActionRequestDialogUI::SnoozeListAddItem(char const* text, int minutes) {
  ActionRequestDialogBridge::SnoozeListAddItem(text, minutes);
}
void ActionRequestDialogUI::SnoozeListSetSelectionIndex(int index) {
  ActionRequestDialogBridge::SnoozeListSetSelectionIndex(index);
}
int ActionRequestDialogUI::GetSnoozeSelection() { return ActionRequestDialogBridge::GetSnoozeListSelectedItemData(); }
void ActionRequestDialogUI::UpdateSnoozeButtonText(char const* text) { ActionRequestDialogBridge::SetSnoozeButtonTitle(text); }
void ActionRequestDialogUI::UpdateSnoozeCaptionText(char const* text) { ActionRequestDialogBridge::SetSnoozeCaptionText(text); }
void ActionRequestDialogUI::UpdateSnoozeButtonEnabled(bool enabled) { ActionRequestDialogBridge::SetSnoozeButtonEnabled(enabled); }
void ActionRequestDialogUI::UpdateSnoozeComboEnabled(bool enabled) { ActionRequestDialogBridge::SetSnoozeListEnabled(enabled); }
void ActionRequestDialogUI::UpdateCancelActionText(char const* text) { ActionRequestDialogBridge::SetCancelActionText(text); }
void ActionRequestDialogUI::UpdateCancelActionEnabled(bool enabled) {
  ActionRequestDialogBridge::SetCancelActionEnabled(enabled);
}
void ActionRequestDialogUI::UpdateDetailsButtonEnabled(bool enabled) { ActionRequestDialogBridge::SetDetailsEnabled(enabled); }
void ActionRequestDialogUI::UpdateDetailsButtonVisible(bool visible) { ActionRequestDialogBridge::SetDetailsVisible(visible); }
void ActionRequestDialogUI::UpdateTakeAllActionsEnabled(bool enabled) { ActionRequestDialogBridge::SetTakeAllEnabled(enabled); }
void ActionRequestDialogUI::UpdateTakeActionText(char const* text) { ActionRequestDialogBridge::SetTakeActionText(text); }
void ActionRequestDialogUI::UpdateTakeActionEnabled(bool enabled) { ActionRequestDialogBridge::SetTakeActionEnabled(enabled); }
void ActionRequestDialogUI::UpdateTitle(char const* text) { ActionRequestDialogBridge::SetTitleText(text); }
void ActionRequestDialogUI::UpdateDescription(char const* text) { ActionRequestDialogBridge::SetDescriptionText(text); }

void ActionRequestDialogUI::PreviewActionDetails(ActionRequestDialogLink* /*dialog*/, char const* text) {
  ActionRequestDialogBridge::ShowPreview(text);
}

bool ActionRequestDialogUI::ConfirmActions(std::set<std::uint64_t> const& unconfirmed,
                                           std::set<std::uint64_t> const& /*confirmed*/,
                                           ActionRequestDialogLink* /*dialog*/, ActionRequestDialogModel const& model) {
  if (unconfirmed.empty()) return true;
  std::optional<ActionRequestDialogModel::PreActionMessage> const message = model.GetPreActionMessage(*unconfirmed.begin());
  if (!message) return true;
  ActionRequestDialogBridge::Confirm(WindowObjectChars(MakePlatformString(message->title.Ref())),
                                     WindowObjectChars(MakePlatformString(message->message.Ref())),
                                     WindowObjectChars(MakePlatformString(message->buttonText.Ref())));
  return false;
}

bool ActionRequestDialogUI::OnClose() {
  ActionRequestDialogBridge::Close();
  return true;
}

bool ActionRequestDialogUI::IsVisible() { return ActionRequestDialogBridge::Visible(); }

}  // namespace MacintoshPlatform
