#pragma once
// The UI start-up (UIInit), once on the main thread after the action history is open and
// before the service loop: the UI folder below which every session's base folder lies, the UI
// cache (the sites' UI support files merged over the reference files that come with the agent,
// the dashboard pages preprocessed, the action site's brand icon), the UI's start-up settings,
// the action manager's permission to display offers, and then the IO manager.
//
// The UI folder is named by a setting and emptied as root. Every folder on the way to it is
// opened from the one above (`OwnedFolders`), never through a link another user could have made
// and never into a folder that is not root's: what another user planted in a folder open to
// everyone is moved aside and named in the client log, so it neither leads the agent elsewhere
// nor keeps the UI from starting. The folder's contents go without a link being followed, the
// folders made on the way get the mode 0755 (a setting naming "/tmp" leaves "/tmp" alone), and
// the UI folder itself is made the agent's, 01777 like "/tmp", so that every user's UI can make
// its base folder there and none can remove another's.

#include <cstdint>
#include <string_view>

#include "Client/UIChannel/Messages/StartupMessages.h"
#include "Files/FileLocation.h"

class ActionManager;
class ClientBusyTracker;
class Site;

// History modes: 0 "None", 1 "UI", 2 "NonTrivial", 3 "All", ASCII case ignored; an empty or
// unknown text gives 1.
std::uint32_t StringToHistoryMode(std::string_view text);

// Whether a support or reference file goes into the cache: a name without a leading "_" does;
// of the others only "_clientui.ico", "_noselection.html", "_dashboard.html" and
// "_technician.html" (case ignored) and names that begin with "_brand" and end with ".xlat"
// (case kept).
bool ShouldPlaceFileInCache(FileLocation const& file);

// Copies the source folder's files that belong in the cache, and those of its subfolders one
// level down, where the cache has no entry of that name yet: a file in the cache is never
// replaced. Links in the source are not followed, files above kMaxCacheFileBytes are left out,
// and the first failure ends the copy of this source silently.
void CopyFilesIntoMergedCache(FileLocation const& source, FileLocation const& cache);
inline constexpr std::uint64_t kMaxCacheFileBytes = 64u << 20;

// The action site's "_clientui.ico", when it is a regular file there (a link is not followed),
// over the cache's. Failures are absorbed.
void CopyBrandIcon(FileLocation const& siteFolder, FileLocation const& cache);

// The UI folder the settings name: the child "ClientUI" of "_ZLNClient_ActionManager_UISessionDirectory"
// (under the system root), or "/var/tmp/ZLN/ClientUI" when that is empty.
FileLocation UIFolderLocation();
// Empties and makes the UI folder as described above; failures are absorbed.
void PrepareUIFolder(FileLocation const& folder);

// The 25 start-up settings as the agent's settings give them.
InitialUISettings ReadInitialUISettings();

// The whole start-up. The first flag starts the UI processes, the second opens the action
// history in the IO manager. A failure to make the UI cache or to read the settings leaves by
// exception.
void UIInit(Site const* actionSite, bool startFlag, bool openHistory, ClientBusyTracker* busyTracker);
// As above, telling the given action manager (tests give their own).
void UIInit(Site const* actionSite, bool startFlag, bool openHistory, ClientBusyTracker* busyTracker,
            ActionManager& actions);
