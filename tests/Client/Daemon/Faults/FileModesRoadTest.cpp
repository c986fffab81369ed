// What another local user may read of a running agent's files: the agent registers, gathers its
// action site and tries its key exchange, then stops; the files that hold its keys, its
// credentials, its settings, its logs and its relay records are root's alone (no bit for the
// group or others, on the folder and on every file in it), and so are its stores. The site's
// files, the caches' folders and the UI's cache may be read by others (the relay serves the
// site files to every agent; the UI runs as the user).

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/Client/Daemon/Faults/RoadScene.h"

namespace file_modes_road_test {
namespace {

namespace fs = std::filesystem;

std::string Mode(std::string const& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "missing";
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(info.st_mode & 07777));
  return text;
}

bool OwnersAlone(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid == 0 && (info.st_mode & 077) == 0;
}

using AgentFileModes = road_faults::RoadScene;

TEST_F(AgentFileModes, KeysCredentialsSettingsLogsAndStoresAreRootsAlone) {
  WriteSettings();
  pid_t const child = Launch({});
  ASSERT_TRUE(WaitForLog(child, "Successful Synchronization with site 'actionsite' (version 1)", std::chrono::seconds(90)))
      << ClientLog();
  ASSERT_TRUE(WaitForLog(child, "key exchange", std::chrono::seconds(30))) << ClientLog();
  ::kill(child, SIGTERM);
  ASSERT_EQ(Wait(child, std::chrono::seconds(20)), 0);

  // The folders whose every file is secret or says what the machine did, each with the files
  // it must hold at least.
  struct Held {
    std::string folder;
    std::size_t files;
  };
  std::vector<Held> const folders = {{Data("/KeyStorage"), 1},
                                     {Data("/__ZLNData/__Global/Logs"), 1},
                                     {Data("/__ZLNData/__Global/RelayChain"), 1}};
  for (Held const& held : folders) {
    EXPECT_TRUE(OwnersAlone(held.folder)) << held.folder << " has mode " << Mode(held.folder);
    std::size_t files = 0;
    std::error_code error;
    for (auto const& entry : fs::recursive_directory_iterator(held.folder, error)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      EXPECT_TRUE(OwnersAlone(entry.path().string())) << entry.path() << " has mode " << Mode(entry.path().string());
    }
    EXPECT_GE(files, held.files) << held.folder;
  }
  // The settings store and the stores.
  std::vector<std::string> const files = {m_root + "/Library/Preferences/com.zelnor.ZLNAgent.plist",
                                          Data("/__ZLNData/SiteData.db"), Data("/__ZLNData/KintraDB.db"),
                                          Data("/__ZLNData/__Global/UserSettings.db"),
                                          Data("/__ZLNData/__Global/ActionHistory.db")};
  for (std::string const& file : files) EXPECT_TRUE(OwnersAlone(file)) << file << " has mode " << Mode(file);
  // The caches only the agent reads; the download folder stays open to the users an action may
  // run its downloaded program as.
  for (char const* cache : {"/__ZLNData/__Global/__Cache", "/__ZLNData/__Global/__Cache/Downloads",
                            "/__ZLNData/__Global/__Cache/Utilities", "/__ZLNData/__Global/__PeerCache"})
    EXPECT_TRUE(OwnersAlone(Data(cache))) << cache << " has mode " << Mode(Data(cache));
}

}  // namespace
}  // namespace file_modes_road_test
