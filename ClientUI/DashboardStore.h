#pragma once
// The dashboards of the session: pages the agent prepares for the user, each shown in a tab of
// the main window. The legacy page "_currentDashboard.html" and the technician page
// "_currentTechnician.html" lie directly in the base folder; every sub-folder holding a
// "_currentDashboard.html" at start is a folder dashboard named after it, whose label a
// translation file of the user's language ("{language}.xlat" in that folder) may override.
// Pages arriving later are written where their dashboard lives. A tab asks for one reload at a
// time; a reload whose page has not come within a minute lapses, so the agent failing to build
// a page does not stop the tab's reloads for good. Main thread only.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Client/UIChannel/Messages/StartupMessages.h"
#include "ClientUI/Stores/UIClock.h"
#include "Files/FileLocation.h"

struct ClientDashboard {
  // "Dashboard", "Technician" or the folder's name: also the tab's ID.
  UIText id;
  UIText displayName;
  // The page's file URL.
  UIText pageURL;
};

inline constexpr char kDashboardPage[] = "_currentDashboard.html";
inline constexpr char kTechnicianPage[] = "_currentTechnician.html";
inline constexpr char kLegacyDashboardID[] = "Dashboard";
inline constexpr char kTechnicianDashboardID[] = "Technician";
inline constexpr char kTranslateExt[] = ".xlat";

// A folder taken for a dashboard holds no "_currentDashboard.html".
class NotADashboardFolder : public DebuggableException {};

ClientDashboard MakeLegacyDashboard(FileLocation const& page);
ClientDashboard MakeTechnicianDashboard(FileLocation const& page);
// The label of a folder dashboard: the override of the folder's name in the translation file of
// the first language, else of the second, else the folder's name.
UIText DashboardDisplayName(FileLocation const& folder, NullOr<UIText> const& first, NullOr<UIText> const& second);
// Throws RequirementFailure unless the folder holds a "_currentDashboard.html".
ClientDashboard DashboardFromFolder(FileLocation const& folder, NullOr<UIText> const& first,
                                    NullOr<UIText> const& second);

class DashboardStore {
 public:
  // A reload not answered within this long may be asked again.
  static constexpr TimeInterval kReloadLapse = TimeInterval::FromSeconds(60);
  // The most folder dashboards taken from the base folder, in name order.
  static constexpr std::size_t kMaxFolderDashboards = 256;

  DashboardStore(UIClock clock, NullOr<UIText> firstLanguage, NullOr<UIText> secondLanguage);

  // Emitted with the dashboard whose page was just written.
  boost::signals2::signal<void(ClientDashboard const&)> Changed;

  // Once, after the support files are on disk.
  void Initialize(FileLocation const& baseFolder, InitializationInfo const& info);
  // Writes the page where its dashboard lives, tells of it and ends that tab's pending reload; a
  // page of no dashboard is dropped. A write failure propagates, the reload staying pending.
  void PageAvailable(FileTransfer const& page);
  // True, and the reload recorded, unless one for the tab is pending and younger than a minute.
  bool TryQueueRefresh(UIText const& tabID);

  NullOr<ClientDashboard> const& LegacyDashboard() const { return m_legacy; }
  NullOr<ClientDashboard> const& TechnicianDashboard() const { return m_technician; }
  std::vector<ClientDashboard> const& FolderDashboards() const { return m_folders; }
  FileLocation const& BaseFolder() const { return m_baseFolder; }

 private:
  void Written(ClientDashboard const& dashboard);

  UIClock m_clock;
  NullOr<UIText> m_firstLanguage;
  NullOr<UIText> m_secondLanguage;
  NullOr<ClientDashboard> m_legacy;
  NullOr<ClientDashboard> m_technician;
  std::vector<ClientDashboard> m_folders;
  FileLocation m_baseFolder;
  // Tab ID to the instant its reload was asked for.
  std::map<std::string, Instant> m_pendingReloads;
};
