#pragma once
// The toolkit's tray icon: one process-wide status icon (the XEmbed system tray the panel
// hosts). Its image is "ZelnorIcons.png" in the folder "Resources" beside the executable's
// folder, scaled to the size the icon reports; a click ("activate") reveals the UI through the
// host. Without a panel that embeds it the icon is still made and shown; it just appears nowhere.

#include <string>

#include "ClientUI/Notices/ClientUISysTray.h"

typedef struct _GtkStatusIcon GtkStatusIcon;

class StatusIconTray : public TrayIconBridge {
 public:
  static constexpr char kImageName[] = "ZelnorIcons.png";

  // The image file; empty: the one beside the executable's folder (DefaultImagePath).
  StatusIconTray(NoticeHost& host, std::string imagePath = {});
  ~StatusIconTray() override;
  StatusIconTray(StatusIconTray const&) = delete;
  StatusIconTray& operator=(StatusIconTray const&) = delete;

  bool IconInTray() override { return m_icon != nullptr; }
  void AddIconToTray() override;
  void RemoveIconFromTray() override;

  // The executable's location, its parent, that folder's parent, "Resources", the image.
  static std::string DefaultImagePath();

  // Null while there is no icon.
  GtkStatusIcon* Icon() const { return m_icon; }
  NoticeHost& Host() { return m_host; }
  std::string const& ImagePath() const { return m_imagePath; }

 private:
  NoticeHost& m_host;
  std::string m_imagePath;
  GtkStatusIcon* m_icon = nullptr;
};
