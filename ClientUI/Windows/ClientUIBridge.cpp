#include "ClientUI/Windows/ClientUIBridge.h"

#include <gtk/gtk.h>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/Controls/MacModeledListCtrl.h"
#include "ClientUI/LocalizedStrings.h"
#include "ClientUI/RequestDialog/ActionRequestController.h"
#include "ClientUI/RequestDialog/ActionRequestDialogBridge.h"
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

// A window brought to the front before it was on the screen: a window manager stacks a new
// window by the state it finds when the window is mapped, and one that keeps the focus where it
// is places the window under the focused one; the same happens when the window leaves the front
// level before the user reached it. So the window keeps the front level until it has the focus
// (once mapped it is presented again with the server's time); then it goes back to the normal
// level, unless another level was set meanwhile.
gboolean BridgeFrontOnceMapped(GtkWidget* widget, GdkEvent*, gpointer);
void BridgeFrontUntilActive(GObject* object, GParamSpec*, gpointer);
void BridgeFrontUntilHidden(GtkWidget* widget, gpointer);

// The window leaves the front level (when no other level was set meanwhile) and is no longer
// watched.
void BridgeFrontLevelEnds(GtkWindow* window) {
  for (gpointer const handler : {reinterpret_cast<gpointer>(&BridgeFrontOnceMapped),
                                 reinterpret_cast<gpointer>(&BridgeFrontUntilActive),
                                 reinterpret_cast<gpointer>(&BridgeFrontUntilHidden)})
    g_signal_handlers_disconnect_by_func(window, handler, nullptr);
  if (WindowLevel(window) == kFrontWindowLevel) SetWindowLevel(window, kNormalWindowLevel);
}

void BridgeFrontUntilActive(GObject* object, GParamSpec*, gpointer) {
  if (gtk_window_is_active(GTK_WINDOW(object))) BridgeFrontLevelEnds(GTK_WINDOW(object));
}

// A window hidden before the user reached it leaves the front level too.
void BridgeFrontUntilHidden(GtkWidget* widget, gpointer) { BridgeFrontLevelEnds(GTK_WINDOW(widget)); }

gboolean BridgeFrontOnceMapped(GtkWidget* widget, GdkEvent*, gpointer) {
  GtkWindow* const window = GTK_WINDOW(widget);
  g_signal_handlers_disconnect_by_func(widget, reinterpret_cast<gpointer>(&BridgeFrontOnceMapped), nullptr);
  gtk_window_present_with_time(window, ServerTimeOf(window));
  if (gtk_window_is_active(window))
    BridgeFrontLevelEnds(window);
  else
    g_signal_connect(widget, "notify::is-active", G_CALLBACK(BridgeFrontUntilActive), nullptr);
  return FALSE;
}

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
  bool const mapped = gtk_widget_get_mapped(GTK_WIDGET(chosen));
  if (!mapped) {
    BridgeFrontLevelEnds(chosen);  // an earlier showing's watch ends
    g_signal_connect(chosen, "map-event", G_CALLBACK(BridgeFrontOnceMapped), nullptr);
    g_signal_connect(chosen, "hide", G_CALLBACK(BridgeFrontUntilHidden), nullptr);
  }
  SetWindowLevel(chosen, kFrontWindowLevel);
  gtk_widget_show(GTK_WIDGET(chosen));
  gtk_window_present_with_time(chosen, ServerTimeOf(chosen));
  if (mapped) SetWindowLevel(chosen, kNormalWindowLevel);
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

MacModeledListCtrl* AttachToActionRequestCtrl(CModeledListCtrl& control) {
  ActionRequestController* const controller = ActionRequestDialogBridge::Controller();
  if (controller == nullptr) return nullptr;
  return MacModeledListCtrl::MakerFor(controller->ActionRequestList(), true)(control);
}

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
