#pragma once
// How the platform-neutral code drives the application's windows: each function reaches the
// window through the one application delegate (ZLNClientUIDelegate::The) and does nothing while
// there is none. Texts are zero-terminated UTF-8. Main thread only.
// Window levels are those of WindowToolkit.h.

#include "ClientUI/Toolkit/WindowToolkit.h"

namespace ClientUIBridge {

// Set on the message window while EnableDismiss(false) holds.
inline constexpr char kDismissDisabled[] = "zln-dismiss-disabled";

void ShowActionRequestDialog();
void HideActionRequestDialog();
void ShowMainDialog();
void HideMainDialog();
// Visible or minimised.
bool MainDialogVisible();

// The quiet-mode notice with its texts for the session's quiet period: brought to the front, or
// attached as a sheet to the action request window or the main window when one has the focus.
void EnterQuietMode(bool bringToFront);
void ExitQuietMode();
bool QuietModeVisible();

void UpdateMessageDialog(char const* title, char const* body);
void EnableDismiss(bool enabled);
void SetTopmost(bool topmost);
void BringMessageDialogToTop();
void HideMessageDialog();
bool MessageDialogShowing();

void DisplayAboutBox(char const* title, char const* version, char const* notice);
void SetActionHistoryTitle(char const* title);
// An alert with the title as its message and the text below it, as a sheet on the main window.
void NoDetailedInformationModal(char const* text, char const* title);

void BringAppToFront();
void LocalizePlatformSpecific();

}  // namespace ClientUIBridge

// Brings the window (or the sheet or window that stands for it) to the front and asks for the
// user's attention; nothing when it already has the keyboard focus.
void BringWindowToFront(GtkWindow* window);
GtkWindow* QuietModeSheetOwner();
void CloseQuietModeSheet(int returnCode);
bool ExitingFromQuietMode();
