/*
 * Keeps one GTK window for successive notices: the first call that needs it builds it hidden,
 * later calls change its text and flags, and BringMessageDialogToTop puts it on screen. Closing or
 * dismissing only hides it, so the widget pointers stay valid until the destructor. The callbacks
 * get the object as their data pointer, so it must outlive the window.
 */
#include "ClientUI/Notices/GtkMessageWindow.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include "ClientUI/LocalizedStrings.h"

namespace {

constexpr int kWidth = 420;
constexpr int kHeight = 180;

gboolean OnDelete(GtkWidget* window, GdkEvent*, gpointer data) {
  // Closing hides the one window, so that the next notice reuses it; a persistent one stays.
  if (static_cast<GtkMessageWindow*>(data)->DismissEnabled()) gtk_widget_hide(window);
  // TRUE stops GTK's default handling of the event, which would destroy the window and leave
  // m_window, m_text and m_dismiss dangling.
  return TRUE;
}

gboolean OnTextPressed(GtkWidget*, GdkEventButton* event, gpointer data) {
  // GTK reports a double click as two GDK_BUTTON_PRESS events plus one GDK_2BUTTON_PRESS; the type
  // test drops the last, so Clicked runs twice, not three times.
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
    static_cast<GtkMessageWindow*>(data)->Clicked();
  // FALSE lets the text view handle the press too, so text can still be selected.
  return FALSE;
}

void OnDismiss(GtkButton*, gpointer data) { static_cast<GtkMessageWindow*>(data)->HideMessageDialog(); }

}  // namespace

GtkMessageWindow::~GtkMessageWindow() {
  if (m_window != nullptr) gtk_widget_destroy(m_window);
}

void GtkMessageWindow::Make() {
  if (m_window != nullptr) return;
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_type_hint(GTK_WINDOW(m_window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_default_size(GTK_WINDOW(m_window), kWidth, kHeight);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDelete), this);

  GtkWidget* const box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(box), 12);
  GtkWidget* const scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  m_text = gtk_text_view_new();
  gtk_text_view_set_editable(GTK_TEXT_VIEW(m_text), FALSE);
  gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(m_text), FALSE);
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(m_text), GTK_WRAP_WORD_CHAR);
  g_signal_connect(m_text, "button-press-event", G_CALLBACK(OnTextPressed), this);
  gtk_container_add(GTK_CONTAINER(scroller), m_text);
  gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
  m_dismiss = gtk_button_new_with_label("");
  g_signal_connect(m_dismiss, "clicked", G_CALLBACK(OnDismiss), this);
  GtkWidget* const buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
  gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
  gtk_container_add(GTK_CONTAINER(buttons), m_dismiss);
  gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(m_window), box);
  // Only the box and its contents are shown, so the window itself stays hidden until it is
  // presented. This shows the Dismiss button as well, hence the next line puts back the
  // m_dismissEnabled state.
  gtk_widget_show_all(box);
  gtk_widget_set_visible(m_dismiss, m_dismissEnabled);
}

void GtkMessageWindow::UpdateMessageDialog(char const* title, char const* body) {
  Make();
  gtk_window_set_title(GTK_WINDOW(m_window), title);
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_text)), body, -1);
  // Make leaves the button's label empty, so the first update has to fill it in.
  LocalizedStrings::PlatformText const dismiss = LocalizedStrings::Dismiss();
  gtk_button_set_label(GTK_BUTTON(m_dismiss), reinterpret_cast<char const*>(dismiss.Get()));
}

void GtkMessageWindow::EnableDismiss(bool enabled) {
  Make();
  m_dismissEnabled = enabled;
  gtk_widget_set_visible(m_dismiss, enabled);
  gtk_widget_set_sensitive(m_dismiss, enabled);
  gtk_window_set_deletable(GTK_WINDOW(m_window), enabled);
  gtk_window_set_resizable(GTK_WINDOW(m_window), enabled);
}

void GtkMessageWindow::SetTopmost(bool topmost) {
  Make();
  m_topmost = topmost;
  gtk_window_set_keep_above(GTK_WINDOW(m_window), topmost);
}

void GtkMessageWindow::BringMessageDialogToTop() {
  Make();
  gtk_widget_show(m_window);
  // A window manager may refuse focus to a window presented without a fresh timestamp. The server
  // time needs a GdkWindow, which a new widget gets only when it is shown, hence the show first;
  // on other displays GDK_CURRENT_TIME stays.
  guint32 time = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
  GdkWindow* const window = gtk_widget_get_window(m_window);
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) time = gdk_x11_get_server_time(window);
#endif
  gtk_window_present_with_time(GTK_WINDOW(m_window), time);
}

void GtkMessageWindow::HideMessageDialog() {
  if (m_window == nullptr) return;
  gtk_window_set_deletable(GTK_WINDOW(m_window), TRUE);
  gtk_widget_hide(m_window);
}

bool GtkMessageWindow::MessageDialogShowing() { return m_window != nullptr && gtk_widget_get_visible(m_window); }

std::string GtkMessageWindow::Title() const {
  if (m_window == nullptr) return {};
  char const* const title = gtk_window_get_title(GTK_WINDOW(m_window));
  return title == nullptr ? std::string() : std::string(title);
}

std::string GtkMessageWindow::Body() const {
  if (m_text == nullptr) return {};
  GtkTextBuffer* const buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_text));
  GtkTextIter begin;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &begin, &end);
  // The buffer returns a newly allocated copy, which is the caller's to free with g_free.
  gchar* const text = gtk_text_buffer_get_text(buffer, &begin, &end, FALSE);
  std::string body(text);
  g_free(text);
  return body;
}
