// Compiled alone: the X11 headers define macros (None, Bool, Status) that other sources' names
// would meet.
#include "ClientUI/Toolkit/ServerTime.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

std::uint32_t ServerTimeOf(GtkWindow* window) {
#ifdef GDK_WINDOWING_X11
  gtk_widget_realize(GTK_WIDGET(window));
  GdkWindow* const gdkWindow = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdkWindow != nullptr && GDK_IS_X11_WINDOW(gdkWindow)) return gdk_x11_get_server_time(gdkWindow);
#endif
  return GDK_CURRENT_TIME;
}
