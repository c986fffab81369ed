#include "ClientUI/Notices/StatusIcon.h"

#include <gtk/gtk.h>

#include <utility>

#include "ClientUI/App/ClientUIMain.h"
#include "ClientUI/Notices/NoticeHost.h"
#include "Files/FileErrors.h"

namespace {

// The status icon is deprecated in the toolkit but still what the XEmbed tray hosts.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void OnActivate(GtkStatusIcon*, gpointer data) { static_cast<StatusIconTray*>(data)->Host().Reveal(); }

// The size of a panel's icon before a panel has said what it wants (none embeds it yet).
constexpr gint kUnembeddedSize = 22;

gboolean OnSizeChanged(GtkStatusIcon* icon, gint size, gpointer data) {
  auto* const tray = static_cast<StatusIconTray*>(data);
  if (tray->ImagePath().empty()) return FALSE;
  if (size <= 0) size = kUnembeddedSize;
  GdkPixbuf* const image = gdk_pixbuf_new_from_file_at_size(tray->ImagePath().c_str(), size, size, nullptr);
  // An image that cannot be read leaves the icon without one.
  if (image == nullptr) return FALSE;
  gtk_status_icon_set_from_pixbuf(icon, image);
  g_object_unref(image);
  return TRUE;
}

}  // namespace

StatusIconTray::StatusIconTray(NoticeHost& host, std::string imagePath)
    : m_host(host), m_imagePath(imagePath.empty() ? DefaultImagePath() : std::move(imagePath)) {}

StatusIconTray::~StatusIconTray() { RemoveIconFromTray(); }

void StatusIconTray::AddIconToTray() {
  if (m_icon != nullptr) return;
  m_icon = gtk_status_icon_new();
  g_signal_connect(m_icon, "activate", G_CALLBACK(OnActivate), this);
  g_signal_connect(m_icon, "size-changed", G_CALLBACK(OnSizeChanged), this);
  OnSizeChanged(m_icon, gtk_status_icon_get_size(m_icon), this);
  gtk_status_icon_set_visible(m_icon, TRUE);
}

void StatusIconTray::RemoveIconFromTray() {
  if (m_icon == nullptr) return;
  gtk_status_icon_set_visible(m_icon, FALSE);
  g_signal_handlers_disconnect_by_data(m_icon, this);
  g_object_unref(m_icon);
  m_icon = nullptr;
}

G_GNUC_END_IGNORE_DEPRECATIONS

std::string StatusIconTray::DefaultImagePath() {
  FileLocation const executable = Main::LocationOfAppExecutable();
  if (executable.Path().SizeInUnits() == 0) return {};
  try {
    FileLocation const resources(executable.Parent().Parent(), UTF8Ref("Resources"));
    FileLocation const image(resources, UTF8Ref(kImageName));
    return std::string(AsStringView(image.Path()));
  } catch (FileIOError const&) {
    return {};
  }
}
