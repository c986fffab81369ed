/*
 * Keeps a window's level as data on the GTK object itself and closes windows by sending them a
 * delete event.
 */
#include "ClientUI/Toolkit/WindowToolkit.h"

#include <gtk/gtk.h>

namespace {

constexpr char kToolkitLevelKey[] = "zln-window-level";

}  // namespace

int WindowLevel(GtkWindow* window) {
  if (window == nullptr) return kNormalWindowLevel;
  // A key never set reads as null, which converts to 0, the normal level.
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), kToolkitLevelKey));
}

void SetWindowLevel(GtkWindow* window, int level) {
  if (window == nullptr) return;
  g_object_set_data(G_OBJECT(window), kToolkitLevelKey, GINT_TO_POINTER(level));
  gtk_window_set_keep_above(window, level > kNormalWindowLevel ? TRUE : FALSE);
}

bool WindowVisible(GtkWindow* window) { return window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window)); }

void PerformClose(GtkWindow* window) {
  if (window == nullptr || !gtk_widget_get_visible(GTK_WIDGET(window)) || !gtk_widget_get_realized(GTK_WIDGET(window)))
    return;
  // Keeps the window valid until the last line, even if a handler destroys it.
  g_object_ref(window);
  GdkEvent* const event = gdk_event_new(GDK_DELETE);
  // gdk_event_free releases the event's window, so the event needs its own reference.
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window))));
  event->any.send_event = TRUE;
  if (!gtk_widget_event(GTK_WIDGET(window), event)) gtk_widget_destroy(GTK_WIDGET(window));
  gdk_event_free(event);
  g_object_unref(window);
}
