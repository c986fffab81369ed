#include "ClientUI/Windows/ZLNClientUIDelegate.h"

#include <gtk/gtk.h>

#include <string>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/RequestDialog/ActionRequestController.h"
#include "ClientUI/RequestDialog/ActionRequestDialogBridge.h"
#include "ClientUI/Toolkit/InterfaceFile.h"
#include "ClientUI/Windows/ClientUIBridge.h"
#include "ClientUI/Windows/ClientUIWindows.h"
#include "Core/ExceptionPL.h"

namespace {

ZLNClientUIDelegate* gDelegate = nullptr;

// The windows of the interface file live as long as the application: closing hides them.
gboolean DelegateHideOnDelete(GtkWidget* widget, GdkEvent*, gpointer) {
  gtk_widget_hide(widget);
  return TRUE;
}

// The quiet-mode window as a sheet cannot be closed on its own, only by its OK.
gboolean DelegateQuietModeDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* const delegate = static_cast<ZLNClientUIDelegate*>(data);
  if (delegate->QuietModeSheetOwner() == nullptr) gtk_widget_hide(widget);
  return TRUE;
}

void DelegateQuietModeOK(GtkButton*, gpointer data) { static_cast<ZLNClientUIDelegate*>(data)->QuietModeOKHandler(); }
void DelegateAboutItem(GtkMenuItem*, gpointer data) { static_cast<ZLNClientUIDelegate*>(data)->ShowAbout(); }
void DelegateQuitItem(GtkMenuItem*, gpointer data) { static_cast<ZLNClientUIDelegate*>(data)->HideAllWindows(); }
void DelegateCloseItem(GtkMenuItem*, gpointer) {
  GList* const windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* const window = GTK_WINDOW(item->data);
    if (gtk_window_is_active(window)) {
      gtk_window_close(window);
      break;
    }
  }
  g_list_free(windows);
}

void DelegateActiveChanged(GObject* object, GParamSpec*, gpointer data) {
  GtkWindow* const window = GTK_WINDOW(object);
  if (gtk_window_is_active(window)) static_cast<ZLNClientUIDelegate*>(data)->WindowDidBecomeKey(window);
}

gboolean DelegateWindowDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  static_cast<ZLNClientUIDelegate*>(data)->WindowWillClose(GTK_WINDOW(widget));
  gtk_widget_hide(widget);
  return TRUE;
}

gboolean DelegateWindowConfigure(GtkWidget* widget, GdkEvent*, gpointer data) {
  static_cast<ZLNClientUIDelegate*>(data)->WindowDidMove(GTK_WINDOW(widget));
  return FALSE;
}

void DelegateUnwatch(GtkWindow* window, ZLNClientUIDelegate* delegate) {
  if (window != nullptr) g_signal_handlers_disconnect_by_data(window, delegate);
}

}  // namespace

ZLNClientUIDelegate::ZLNClientUIDelegate(FileLocation const& resources) : m_resources(resources) {
  m_builder = LoadInterfaceFile(resources, kInterfaceFile);
  try {
    m_quietMode = InterfaceObject<GtkWindow>(m_builder, "mQuietMode");
    m_aboutBox = InterfaceObject<GtkWindow>(m_builder, "mAboutBox");
    m_aboutBoxVersion = InterfaceObject<GtkLabel>(m_builder, "mAboutBoxVersion");
    m_aboutBoxCopyright = InterfaceObject<GtkLabel>(m_builder, "mAboutBoxCopyright");
    m_quietModeOKButton = InterfaceObject<GtkButton>(m_builder, "mQuietModeOKButton");
    m_quietModeText = InterfaceObject<GtkLabel>(m_builder, "mQuietModeText");
    m_aboutZelnorItem = InterfaceObject<GtkMenuItem>(m_builder, "mAboutZelnorItem");
    m_closeWindowItem = InterfaceObject<GtkMenuItem>(m_builder, "mCloseWindowItem");
    m_quitItem = InterfaceObject<GtkMenuItem>(m_builder, "mQuitItem");
    m_applicationMenu = InterfaceObject<GtkWidget>(m_builder, "mApplicationMenu");
  } catch (...) {
    g_object_unref(m_builder);
    m_builder = nullptr;
    throw;
  }
  // Toplevel windows made by a builder belong to the toolkit; the delegate keeps one reference
  // of each so that they go with it.
  for (GtkWindow* window : {m_quietMode, m_aboutBox}) g_object_ref(window);
  g_object_ref_sink(m_applicationMenu);
  g_signal_connect(m_aboutBox, "delete-event", G_CALLBACK(DelegateHideOnDelete), this);
  g_signal_connect(m_quietMode, "delete-event", G_CALLBACK(DelegateQuietModeDelete), this);
  g_signal_connect(m_quietModeOKButton, "clicked", G_CALLBACK(DelegateQuietModeOK), this);
  g_signal_connect(m_aboutZelnorItem, "activate", G_CALLBACK(DelegateAboutItem), this);
  g_signal_connect(m_closeWindowItem, "activate", G_CALLBACK(DelegateCloseItem), this);
  g_signal_connect(m_quitItem, "activate", G_CALLBACK(DelegateQuitItem), this);
}

ZLNClientUIDelegate::~ZLNClientUIDelegate() {
  if (gDelegate == this) gDelegate = nullptr;
  if (m_ownActionRequestController != nullptr) {
    if (ActionRequestDialogBridge::Controller() == m_ownActionRequestController.get())
      ActionRequestDialogBridge::SetController(nullptr);
    SetActionRequestController(nullptr);
  }
  if (m_actionRequestController != nullptr) DelegateUnwatch(m_actionRequestController->Window(), this);
  if (m_clientUIDialogController != nullptr) DelegateUnwatch(m_clientUIDialogController->Window(), this);
  for (GtkWindow* window : {m_quietMode, m_aboutBox}) {
    g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(GTK_WIDGET(window));
    g_object_unref(window);
  }
  gtk_widget_destroy(m_applicationMenu);
  g_object_unref(m_applicationMenu);
  g_object_unref(m_builder);
}

ZLNClientUIDelegate* ZLNClientUIDelegate::The() { return gDelegate; }

void ZLNClientUIDelegate::AwakeFromNib() { gDelegate = this; }

void ZLNClientUIDelegate::Watch(GtkWindow* window) {
  if (window == nullptr) return;
  // A group of its own, so that its sheet holds back input to this window only.
  GtkWindowGroup* const group = gtk_window_group_new();
  gtk_window_group_add_window(group, window);
  g_object_unref(group);
  g_signal_connect(window, "notify::is-active", G_CALLBACK(DelegateActiveChanged), this);
  g_signal_connect(window, "delete-event", G_CALLBACK(DelegateWindowDelete), this);
  g_signal_connect(window, "configure-event", G_CALLBACK(DelegateWindowConfigure), this);
}

void ZLNClientUIDelegate::SetActionRequestController(ActionRequestControllerPort* controller) {
  if (m_actionRequestController != nullptr) DelegateUnwatch(m_actionRequestController->Window(), this);
  m_actionRequestController = controller;
  if (controller != nullptr) Watch(controller->Window());
}

void ZLNClientUIDelegate::CreateActionRequestController() {
  if (m_ownActionRequestController != nullptr) return;
  m_ownActionRequestController = std::make_unique<::ActionRequestController>(m_resources);
  ActionRequestDialogBridge::SetController(m_ownActionRequestController.get());
  SetActionRequestController(m_ownActionRequestController.get());
}

void ZLNClientUIDelegate::SetClientUIDialogController(WindowControllerPort* controller) {
  if (m_clientUIDialogController != nullptr) DelegateUnwatch(m_clientUIDialogController->Window(), this);
  m_clientUIDialogController = controller;
  if (controller != nullptr) Watch(controller->Window());
}

void ZLNClientUIDelegate::Reveal() {
  if (m_application != nullptr) m_application->Reveal();
}

void ZLNClientUIDelegate::ShowAbout() {
  if (m_application != nullptr) m_application->About();
}

void ZLNClientUIDelegate::HideAllWindows() {
  GList* const windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) g_object_ref(item->data);
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWindow* const window = GTK_WINDOW(item->data);
    if (gtk_window_get_window_type(window) == GTK_WINDOW_TOPLEVEL) PerformClose(window);
  }
  for (GList* item = windows; item != nullptr; item = item->next) g_object_unref(item->data);
  g_list_free(windows);
}

void ZLNClientUIDelegate::QuietModeOKHandler() {
  m_exitingFromQuietMode = true;
  if (m_sheetOwner != nullptr)
    CloseQuietModeSheet(0);
  else
    gtk_widget_hide(GTK_WIDGET(m_quietMode));
}

void ZLNClientUIDelegate::WindowWillClose(GtkWindow* window) {
  if (m_actionRequestController != nullptr && window == m_actionRequestController->Window())
    m_actionRequestController->OnClose();
  else if (m_clientUIDialogController != nullptr && window == m_clientUIDialogController->Window())
    m_clientUIDialogController->OnClose();
}

void ZLNClientUIDelegate::WindowDidBecomeKey(GtkWindow* window) { WindowDidBecomeKeyInternal(window); }

void ZLNClientUIDelegate::WindowDidBecomeKeyInternal(GtkWindow* window) {
  ClientUISession* const session = m_application != nullptr ? m_application->Session() : nullptr;
  if (session == nullptr || !session->QuietMode() || m_exitingFromQuietMode) return;
  bool const requestWindow = m_actionRequestController != nullptr && window == m_actionRequestController->Window();
  bool const mainWindow = m_clientUIDialogController != nullptr && window == m_clientUIDialogController->Window();
  if (!requestWindow && !mainWindow) return;
  if (m_sheetOwner != nullptr) CloseQuietModeSheet(1);
  BeginQuietModeSheet(window);
}

void ZLNClientUIDelegate::BeginQuietModeSheet(GtkWindow* owner) {
  gtk_window_group_add_window(gtk_window_get_group(owner), m_quietMode);
  gtk_window_set_transient_for(m_quietMode, owner);
  gtk_window_set_modal(m_quietMode, TRUE);
  m_sheetOwner = owner;
  gtk_window_present(m_quietMode);
}

void ZLNClientUIDelegate::DidEndSheet(GtkWindow* sheet, int returnCode) {
  gtk_widget_hide(GTK_WIDGET(sheet));
  gtk_window_set_modal(sheet, FALSE);
  GtkWindow* const owner = gtk_window_get_transient_for(sheet);
  // Let go of the owner first: the toolkit then takes the sheet out of the owner's group itself
  // when it put it there with the owner; taken out before, the toolkit would remove it from no
  // group at all (a critical). What is left is the group the sheet was added to by hand.
  gtk_window_set_transient_for(sheet, nullptr);
  if (owner != nullptr && gtk_window_has_group(sheet)) gtk_window_group_remove_window(gtk_window_get_group(sheet), sheet);
  if (sheet == m_quietMode) m_lastSheetReturnCode = returnCode;
  if (returnCode == 0) HideAllWindows();
}

void ZLNClientUIDelegate::CloseQuietModeSheet(int returnCode) {
  if (m_sheetOwner == nullptr) return;
  m_sheetOwner = nullptr;
  DidEndSheet(m_quietMode, returnCode);
}

void ZLNClientUIDelegate::WindowDidMove(GtkWindow* window) {
  if (m_actionRequestController != nullptr && window == m_actionRequestController->Window() &&
      m_actionRequestController->TopMost())
    m_actionRequestController->EnforceOnScreen();
}
