#pragma once
// The toolkit's tray icon: one process-wide status icon (the XEmbed system tray the panel
// hosts). Its image is "ZelnorIcons.png" in the folder "Resources" beside the executable's
// folder, scaled to the size the icon reports; a click ("activate") reveals the UI. Without a panel that embeds it the icon is still made and shown; it just appears nowhere.

#include <functional>
#include <string>

#include "ClientUI/Notices/ClientUISysTray.h"

typedef struct _GtkStatusIcon GtkStatusIcon;

class StatusIconTray : public TrayIconBridge {
 public:
  static constexpr char kImageName[] = "ZelnorIcons.png";

  // What a click does (the application's Reveal), and the image file; empty: the one beside the
  // executable's folder (DefaultImagePath).
  explicit StatusIconTray(std::function<void()> activate, std::string imagePath = {});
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
  void Activate() {
    if (m_activate) m_activate();
  }
  std::string const& ImagePath() const { return m_imagePath; }

 private:
  std::function<void()> m_activate;
  std::string m_imagePath;
  GtkStatusIcon* m_icon = nullptr;
};
