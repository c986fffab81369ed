#pragma once
// The action request dialog's window object, owned by the dialog: each operation hands its
// zero-terminated UTF-8 text or value to one bridge function (ActionRequestDialogBridge.h), which
// reaches the window's controller.

#include <cstdint>
#include <set>

#include "Files/FileLocation.h"

class ActionRequestDialogLink;
class ActionRequestDialogModel;

namespace MacintoshPlatform {

class ActionRequestDialogUI {
 public:
  // Links the controller to the dialog and sets the window's title, icon and fixed texts (an
  // empty location: the program's own icon).
  void AddUIElements(ActionRequestDialogLink* dialog, ::FileLocation const& iconLocation);
  void ResetSnoozeList();
  void SnoozeListAddItem(char const* text, int minutes);
  void SnoozeListSetSelectionIndex(int index);
  // The minutes of the chosen entry; 0 when none is chosen.
  int GetSnoozeSelection();
  void UpdateSnoozeButtonText(char const* text);
  void UpdateSnoozeCaptionText(char const* text);
  void UpdateSnoozeButtonEnabled(bool enabled);
  void UpdateSnoozeComboEnabled(bool enabled);
  void UpdateCancelActionText(char const* text);
  void UpdateCancelActionEnabled(bool enabled);
  void UpdateDetailsButtonEnabled(bool enabled);
  void UpdateDetailsButtonVisible(bool visible);
  void UpdateTakeAllActionsEnabled(bool enabled);
  void UpdateTakeActionText(char const* text);
  void UpdateTakeActionEnabled(bool enabled);
  void UpdateTitle(char const* text);
  void UpdateDescription(char const* text);
  void PreviewActionDetails(ActionRequestDialogLink* dialog, char const* text);
  // True when nothing is left to confirm; otherwise shows the confirmation of the lowest
  // unconfirmed id and answers false (the answer comes later through the dialog).
  bool ConfirmActions(std::set<std::uint64_t> const& unconfirmed, std::set<std::uint64_t> const& confirmed,
                      ActionRequestDialogLink* dialog, ActionRequestDialogModel const& model);
  // Closes the window; it always closes.
  bool OnClose();
  // Visible or minimised.
  bool IsVisible();
};

}  // namespace MacintoshPlatform
