#include "ClientUI/Windows/ClientUIBridge.h"

#include <gtk/gtk.h>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/Windows/ClientUIWindows.h"
#include "ClientUI/Toolkit/ServerTime.h"
#include "ClientUI/Windows/ZLNClientUIDelegate.h"

namespace {

constexpr char kBridgeAttentionKey[] = "zln-attention-watched";

char const* BridgeText(char const* text) { return text == nullptr ? "" : text; }
char const* BridgeChars(LocalizedStrings::PlatformText const& text) { return reinterpret_cast<char const*>(text.Get()); }

GtkWindow* BridgeRequestWindow(ZLNClientUIDelegate const* delegate) {
  if (delegate == nullptr || delegate->ActionRequestController() == nullptr) return nullptr;
  return delegate->ActionRequestController()->Window();
}

GtkWindow* BridgeMainWindow(ZLNClientUIDelegate const* delegate) {
  if (delegate == nullptr || delegate->ClientUIDialogController() == nullptr) return nullptr;
  return delegate->ClientUIDialogController()->Window();
}

GtkWindow* BridgeHistoryWindow(ZLNClientUIDelegate const* delegate) {
  if (delegate == nullptr || delegate->ActionHistoryController() == nullptr) return nullptr;
  return delegate->ActionHistoryController()->Window();
}

// The attention a window asked for ends when it gets the focus.
void BridgeAttentionSeen(GObject* object, GParamSpec*, gpointer) {
  GtkWindow* const window = GTK_WINDOW(object);
  if (gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, FALSE);
}

void BridgeRequestAttention(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), kBridgeAttentionKey) == nullptr) {
    g_object_set_data(G_OBJECT(window), kBridgeAttentionKey, GINT_TO_POINTER(1));
    g_signal_connect(window, "notify::is-active", G_CALLBACK(BridgeAttentionSeen), nullptr);
  }
  if (!gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
}

void BridgeAlertResponse(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

}  // namespace

void BringWindowToFront(GtkWindow* window) {
  if (window == nullptr || gtk_window_is_active(window)) return;
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  GtkWindow* chosen = window;
  if (delegate != nullptr) {
    GtkWindow* const quiet = delegate->QuietMode();
    if (window == BridgeMainWindow(delegate)) {
      if (WindowVisible(quiet))
        chosen = quiet;
      else if (WindowVisible(BridgeHistoryWindow(delegate)))
        chosen = BridgeHistoryWindow(delegate);
    } else if (window == BridgeRequestWindow(delegate)) {
      ActionRequestControllerPort* const controller = delegate->ActionRequestController();
      if (WindowVisible(quiet))
        chosen = quiet;
      else if (WindowVisible(controller->ConfirmationPanel()))
        chosen = controller->ConfirmationPanel();
      else if (WindowVisible(controller->PreviewPanel()))
        chosen = controller->PreviewPanel();
    }
  }
  SetWindowLevel(chosen, kFrontWindowLevel);
  gtk_widget_show(GTK_WIDGET(chosen));
  gtk_window_present_with_time(chosen, ServerTimeOf(chosen));
  SetWindowLevel(chosen, kNormalWindowLevel);
  BridgeRequestAttention(chosen);
}

GtkWindow* QuietModeSheetOwner() {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  return delegate == nullptr ? nullptr : delegate->QuietModeSheetOwner();
}

void CloseQuietModeSheet(int returnCode) {
  if (ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The()) delegate->CloseQuietModeSheet(returnCode);
}

bool ExitingFromQuietMode() {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  return delegate != nullptr && delegate->ExitingFromQuietMode();
}

namespace ClientUIBridge {

void ShowActionRequestDialog() {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  GtkWindow* const window = BridgeRequestWindow(delegate);
  if (window == nullptr) return;
  BringWindowToFront(window);
  if (delegate->ActionRequestController()->TopMost()) delegate->ActionRequestController()->EnforceOnScreen();
}

void HideActionRequestDialog() { PerformClose(BridgeRequestWindow(ZLNClientUIDelegate::The())); }

void ShowMainDialog() {
  if (GtkWindow* const window = BridgeMainWindow(ZLNClientUIDelegate::The())) BringWindowToFront(window);
}

void HideMainDialog() { PerformClose(BridgeMainWindow(ZLNClientUIDelegate::The())); }

bool MainDialogVisible() { return WindowVisible(BridgeMainWindow(ZLNClientUIDelegate::The())); }

void EnterQuietMode(bool bringToFront) {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate == nullptr || delegate->Application() == nullptr) return;
  ClientUISession* const session = delegate->Application()->Session();
  if (session == nullptr) return;
  gtk_window_set_title(delegate->QuietMode(), BridgeChars(LocalizedStrings::EnteringQuietModeTitle()));
  gtk_label_set_text(delegate->QuietModeText(),
                     BridgeChars(LocalizedStrings::EnteringQuietModeExplanation(session->QuietStart(), session->QuietEnd())));
  gtk_button_set_label(delegate->QuietModeOKButton(), BridgeChars(LocalizedStrings::OK()));
  if (bringToFront) {
    BringWindowToFront(delegate->QuietMode());
    return;
  }
  for (GtkWindow* window : {BridgeRequestWindow(delegate), BridgeMainWindow(delegate)}) {
    if (window != nullptr && gtk_window_is_active(window)) {
      delegate->WindowDidBecomeKeyInternal(window);
      return;
    }
  }
}

void ExitQuietMode() {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate == nullptr || !WindowVisible(delegate->QuietMode())) return;
  if (delegate->QuietModeSheetOwner() != nullptr) {
    delegate->CloseQuietModeSheet(1);
    return;
  }
  // The notice goes first: while it is visible, bringing a window to the front brings it instead.
  gtk_widget_hide(GTK_WIDGET(delegate->QuietMode()));
  delegate->Reveal();
}

bool QuietModeVisible() {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  return delegate != nullptr && WindowVisible(delegate->QuietMode());
}

void UpdateMessageDialog(char const* title, char const* body) {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate == nullptr) return;
  gtk_window_set_title(delegate->MessageDialog(), BridgeText(title));
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(delegate->MessageDialogBody()), BridgeText(body), -1);
  gtk_button_set_label(delegate->MessageDialogDismiss(), BridgeChars(LocalizedStrings::Dismiss()));
}

void EnableDismiss(bool enabled) {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate == nullptr) return;
  GtkWindow* const window = delegate->MessageDialog();
  gtk_widget_set_visible(GTK_WIDGET(delegate->MessageDialogDismiss()), enabled);
  gtk_widget_set_sensitive(GTK_WIDGET(delegate->MessageDialogDismiss()), enabled);
  gtk_window_set_deletable(window, enabled);
  gtk_window_set_resizable(window, enabled);
  gtk_window_set_type_hint(window, enabled ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_DIALOG);
  g_object_set_data(G_OBJECT(window), kDismissDisabled, enabled ? nullptr : GINT_TO_POINTER(1));
}

void SetTopmost(bool topmost) {
  if (ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The())
    SetWindowLevel(delegate->MessageDialog(), topmost ? kFloatingWindowLevel : kNormalWindowLevel);
}

void BringMessageDialogToTop() {
  if (ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The()) BringWindowToFront(delegate->MessageDialog());
}

void HideMessageDialog() {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate == nullptr) return;
  GtkWindow* const window = delegate->MessageDialog();
  gtk_window_set_deletable(window, TRUE);
  g_object_set_data(G_OBJECT(window), kDismissDisabled, nullptr);
  PerformClose(window);
}

bool MessageDialogShowing() {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  return delegate != nullptr && WindowVisible(delegate->MessageDialog());
}

void DisplayAboutBox(char const* title, char const* version, char const* notice) {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate == nullptr) return;
  gtk_window_set_title(delegate->AboutBox(), BridgeText(title));
  gtk_label_set_text(delegate->AboutBoxVersion(), BridgeText(version));
  gtk_label_set_text(delegate->AboutBoxCopyright(), BridgeText(notice));
  BringWindowToFront(delegate->AboutBox());
}

void SetActionHistoryTitle(char const* title) {
  if (GtkWindow* const window = BridgeHistoryWindow(ZLNClientUIDelegate::The()))
    gtk_window_set_title(window, BridgeText(title));
}

void NoDetailedInformationModal(char const* text, char const* title) {
  GtkWindow* const owner = BridgeMainWindow(ZLNClientUIDelegate::The());
  GtkWidget* const alert = gtk_message_dialog_new(owner, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                                  GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", BridgeText(title));
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(alert), "%s", BridgeText(text));
  g_signal_connect(alert, "response", G_CALLBACK(BridgeAlertResponse), nullptr);
  gtk_widget_show(alert);
}

void BringAppToFront() {
  // An application is in front when one of its windows has the focus: the first visible one of
  // the quiet-mode notice, the action request window and the main window is presented unless a
  // window of the application already has it.
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate == nullptr) return;
  GList* const windows = gtk_window_list_toplevels();
  bool active = false;
  for (GList* item = windows; item != nullptr; item = item->next) active = active || gtk_window_is_active(GTK_WINDOW(item->data));
  g_list_free(windows);
  if (active) return;
  for (GtkWindow* window : {delegate->QuietMode(), BridgeRequestWindow(delegate), BridgeMainWindow(delegate)}) {
    if (WindowVisible(window)) {
      gtk_window_present_with_time(window, ServerTimeOf(window));
      return;
    }
  }
}

void LocalizePlatformSpecific() {
  ZLNClientUIDelegate* const delegate = ZLNClientUIDelegate::The();
  if (delegate == nullptr) return;
  gtk_menu_item_set_label(delegate->AboutZelnorItem(), BridgeChars(LocalizedStrings::AboutTitle()));
  gtk_menu_item_set_label(delegate->CloseWindowItem(), BridgeChars(LocalizedStrings::CloseWindow()));
  gtk_menu_item_set_label(delegate->QuitItem(), BridgeChars(LocalizedStrings::QuitZelnorSupportCenter()));
}

}  // namespace ClientUIBridge
